// Windows implementation of platform.h, kept small: the CRT's wide-character
// calls, and Win32 for reparse points. Windows has no owner names or inode
// numbers to offer here, so TAR members carry none and hard links are not
// detected.
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <clocale>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>
#include <shellapi.h>
#include <bcrypt.h>

namespace fs = std::filesystem;

namespace zip_service::platform {

namespace {

// Every failure leaves this file as a filesystem_error naming the path; the
// C library reports in errno values, Win32 in its own codes.
[[noreturn]] void throw_error(const char* what, const Path& path, std::error_code error)
{
    throw fs::filesystem_error(what, path, error);
}

std::error_code errno_code(int error) { return {error, std::generic_category()}; }

// The whole buffer, in calls of at most 1 GiB (the C runtime takes an int).
void write_all(int fd, const char* p, std::size_t size, const Path& path)
{
    while (size > 0) {
        const unsigned int piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
        const int n = ::_write(fd, p, piece);
        if (n < 0) throw_error("write", path, errno_code(errno));
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::error_code win32_code(DWORD error) { return {static_cast<int>(error), std::system_category()}; }

FileStatus from_stat(const struct _stat64& st)
{
    FileStatus status;
    if ((st.st_mode & _S_IFMT) == _S_IFREG)
        status.type = FileType::regular;
    else if ((st.st_mode & _S_IFMT) == _S_IFDIR)
        status.type = FileType::directory;
    else
        status.type = FileType::other;
    status.mode = static_cast<std::uint32_t>(st.st_mode);
    status.nlink = static_cast<std::uint64_t>(st.st_nlink);
    status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.mtime_seconds = static_cast<std::int64_t>(st.st_mtime);
    return status;
}

// The form in which a path reaches the system: past the classic length limit
// (260 characters, 248 for a folder) only the extended-length form
// ("\\?\C:\...", "\\?\UNC\host\share\...") is taken whole.
std::wstring native(const Path& path)
{
    const std::wstring& text = path.native();
    // The system counts a path's length in 16 bits: longer ones are cut short
    // by some implementations (Wine) and would then name another file.
    // Components are limited to 255 characters by every Windows file system.
    constexpr std::size_t LONGEST_PATH = 32767 - 8, LONGEST_NAME = 255;
    bool too_long = text.size() > LONGEST_PATH;
    for (const Path& part : path) too_long = too_long || part.native().size() > LONGEST_NAME;
    if (too_long) throw_error("path", path, std::make_error_code(std::errc::filename_too_long));
    if (text.size() < 240 || text.rfind(L"\\\\?\\", 0) == 0) return text;
    std::wstring full = fs::absolute(path).lexically_normal().make_preferred().native();
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// A name given to a Folder must stay in it: one plain component.
void check_component(const Path& folder, const Path& name)
{
    if (name.empty() || name.has_root_path() || name.has_parent_path() || name == "." || name == "..")
        throw_error("open", folder / name, std::make_error_code(std::errc::invalid_argument));
}

// Windows counts file times in 100 ns steps from 1601 in 63 bits, and reads
// 0 and all ones as "leave unchanged": a time outside that range is set to
// the nearest one it can hold instead of overflowing.
FILETIME file_time(std::int64_t seconds, std::uint32_t nanoseconds)
{
    constexpr std::int64_t TICKS_PER_SECOND = 10000000;
    constexpr std::int64_t SECONDS_BEFORE_1970 = 11644473600;
    constexpr std::int64_t LAST_SECOND = INT64_MAX / TICKS_PER_SECOND - SECONDS_BEFORE_1970 - 1;
    std::int64_t ticks = 1;
    if (seconds > LAST_SECOND)
        ticks = INT64_MAX;
    else if (seconds >= -SECONDS_BEFORE_1970)
        ticks =
            std::max<std::int64_t>(1, (seconds + SECONDS_BEFORE_1970) * TICKS_PER_SECOND + nanoseconds / 100);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFF);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return time;
}

bool set_handle_times(HANDLE handle, std::int64_t seconds, std::uint32_t nanoseconds)
{
    const FILETIME time = file_time(seconds, nanoseconds);
    return ::SetFileTime(handle, nullptr, &time, &time) != 0;
}

// Closes a handle on every way out.
class Handle {
public:
    explicit Handle(HANDLE handle) : _handle(handle) {}
    ~Handle()
    {
        if (_handle != INVALID_HANDLE_VALUE) ::CloseHandle(_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return _handle; }
    bool valid() const { return _handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE _handle;
};

// The layout of FSCTL_GET_REPARSE_POINT's answer for the two kinds of link
// (the SDK keeps REPARSE_DATA_BUFFER in the driver headers).
struct ReparseHeader {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
};
constexpr ULONG RELATIVE_LINK_FLAG = 1;

// "\??\C:\x" and "\??\UNC\host\share" as the paths they stand for.
std::wstring without_nt_prefix(std::wstring text)
{
    if (text.rfind(L"\\??\\UNC\\", 0) == 0) return L"\\\\" + text.substr(8);
    if (text.rfind(L"\\??\\", 0) == 0) return text.substr(4);
    if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + text.substr(8);
    if (text.rfind(L"\\\\?\\", 0) == 0) return text.substr(4);
    return text;
}

bool attributes_of(const Path& path, DWORD& attributes)
{
    attributes = ::GetFileAttributesW(native(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
        error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME || error == ERROR_DIRECTORY)
        return false;
    throw_error("cannot resolve path", path, win32_code(error));
}

// Where the system says an open handle really is; empty when it will not say.
std::wstring final_path_of(HANDLE handle)
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                     FILE_NAME_NORMALIZED);
    if (length == 0 || length >= buffer.size()) return {};
    return std::wstring(buffer.data(), length);
}

Handle open_for_query(const Path& path)
{
    return Handle(::CreateFileW(native(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Whether the entry `name` in `folder` is reached without passing through a
// link: opened, it must be where the folder says it is. Wine shows a link to
// a file as the file itself, with no reparse point to see.
bool is_where_named(const Path& folder, const Path& name)
{
    Handle parent = open_for_query(folder);
    Handle entry = open_for_query(folder / name);
    if (!parent.valid() || !entry.valid()) return false;
    const std::wstring parent_path = final_path_of(parent.get());
    const std::wstring entry_path = final_path_of(entry.get());
    if (parent_path.empty() || entry_path.empty()) return false;
    const std::wstring expected = (Path(parent_path) / name).wstring();
    return ::CompareStringOrdinal(expected.c_str(), static_cast<int>(expected.size()), entry_path.c_str(),
                                  static_cast<int>(entry_path.size()), TRUE) == CSTR_EQUAL;
}

// The volume serial number and file index of an open file.
std::optional<FileIdentity> identity_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &information))
        return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                            information.nFileIndexLow};
}

std::optional<FileIdentity> identity_of_descriptor(int fd)
{
    return identity_of(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

// The identity of the entry at `path`; `flags` says whether a link is followed.
std::optional<FileIdentity> identity_at(const Path& path, DWORD flags)
{
    Handle entry(::CreateFileW(native(path).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
    if (!entry.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
            error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME || error == ERROR_DIRECTORY)
            return std::nullopt;
        throw_error("stat", path, win32_code(error));
    }
    const auto identity = identity_of(entry.get());
    if (!identity) throw_error("stat", path, win32_code(::GetLastError()));
    return identity;
}

} // namespace

std::optional<FileIdentity> file_identity(const Path& path) { return identity_at(path, 0); }

std::optional<Path> link_target(const Path& path, const unsigned char* data, std::size_t size)
{
    ReparseHeader header;
    if (size < sizeof header) throw_error("cannot resolve path", path, win32_code(ERROR_INVALID_DATA));
    std::memcpy(&header, data, sizeof header);
    std::size_t names = sizeof header;
    ULONG flags = 0;
    if (header.tag == IO_REPARSE_TAG_SYMLINK) {
        if (size < names + sizeof flags)
            throw_error("cannot resolve path", path, win32_code(ERROR_INVALID_DATA));
        std::memcpy(&flags, data + names, sizeof flags);
        names += sizeof flags;
    } else if (header.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        // Cloud placeholders, deduplicated files and the like stand for
        // data, not for another name: they are ordinary entries here.
        if (!IsReparseTagNameSurrogate(header.tag)) return std::nullopt;
        throw_error("cannot resolve path", path, win32_code(ERROR_NOT_SUPPORTED));
    }
    // The print name is what the user made; the substitute name is what the
    // system follows and is always there.
    if (names + header.substitute_offset + header.substitute_length > size)
        throw_error("cannot resolve path", path, win32_code(ERROR_INVALID_DATA));
    std::wstring target(header.substitute_length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), data + names + header.substitute_offset, target.size() * sizeof(wchar_t));
    if (!(flags & RELATIVE_LINK_FLAG)) target = without_nt_prefix(target);
    return Path(target);
}

std::optional<Path> read_link(const Path& path)
{
    DWORD attributes = 0;
    if (!attributes_of(path, attributes) || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;

    Handle link(::CreateFileW(native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!link.valid()) throw_error("cannot resolve path", path, win32_code(::GetLastError()));
    std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD size = 0;
    if (::DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                          static_cast<DWORD>(buffer.size()), &size, nullptr))
        return link_target(path, buffer.data(), size);
    const DWORD error = ::GetLastError();
    if (error != ERROR_NOT_A_REPARSE_POINT && error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED)
        throw_error("cannot resolve path", path, win32_code(error));

    // A link the system shows as a reparse point but whose data it will not
    // hand out (Wine shows the host's symbolic links so): where it leads is
    // asked of the system by opening through it.
    Handle followed(::CreateFileW(native(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!followed.valid()) throw_error("cannot resolve path", path, win32_code(::GetLastError()));
    std::vector<wchar_t> final_path(32768);
    const DWORD length = ::GetFinalPathNameByHandleW(
        followed.get(), final_path.data(), static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= final_path.size())
        throw_error("cannot resolve path", path, win32_code(::GetLastError()));
    return Path(without_nt_prefix(std::wstring(final_path.data(), length)));
}

bool is_link(const Path& path)
{
    try {
        return read_link(path).has_value();
    } catch (const fs::filesystem_error&) {
        // A reparse point that cannot be read is still no plain file or folder.
        const DWORD attributes = ::GetFileAttributesW(native(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
}

bool is_unsafe_name_component(std::string_view name)
{
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
            return true;
    if (name.back() == '.' || name.back() == ' ') return true;

    // Device names, whatever follows the first dot ("nul.txt" is NUL too);
    // spaces before the dot do not count either.
    std::string base(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static const std::array<const char*, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find_if(plain.begin(), plain.end(), [&](const char* device) { return base == device; }) !=
        plain.end())
        return true;
    if (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) {
        const std::string digit = base.substr(3);
        // Windows also reserves the superscript digits one to three.
        if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
        if (digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3") return true;
    }
    return false;
}

// Every Windows file system takes 255 UTF-16 units per name.
std::optional<std::size_t> longest_name(const Path&) { return 255; }

FileStatus status_no_follow(const Path& path)
{
    FileStatus status;
    const std::wstring system_path = native(path);
    if (system_path == path.native()) {
        struct _stat64 st {};
        if (::_wstat64(path.c_str(), &st) != 0) throw_error("stat", path, errno_code(errno));
        status = from_stat(st);
    } else {
        // The C runtime takes no extended-length path: the same facts from
        // the system, with the mode the runtime would have made of them.
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(system_path.c_str(), GetFileExInfoStandard, &data))
            throw_error("stat", path, win32_code(::GetLastError()));
        const bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        const bool read_only = data.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
        status.type = folder ? FileType::directory : FileType::regular;
        status.mode = (folder ? _S_IFDIR | 0111 : _S_IFREG) | (read_only ? 0444 : 0666);
        status.nlink = 1;
        status.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        const std::int64_t ticks = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
            data.ftLastWriteTime.dwLowDateTime);
        const std::int64_t since_1970 = ticks - 116444736000000000LL;
        status.mtime_seconds =
            since_1970 >= 0 ? since_1970 / 10000000 : -((-since_1970 + 9999999) / 10000000);
        status.mtime_nanoseconds =
            static_cast<std::uint32_t>((since_1970 - status.mtime_seconds * 10000000) * 100);
    }
    if (is_link(path)) status.type = FileType::symlink;
    return status;
}

std::string user_name(std::uint32_t) { return {}; }
std::string group_name(std::uint32_t) { return {}; }

Path home_directory()
{
    if (const wchar_t* profile = ::_wgetenv(L"USERPROFILE"); profile && *profile) return Path(profile);
    return Path(L"C:\\");
}

std::string system_error_text(const std::error_code& error)
{
    // Win32 codes: the system's text in the user's language. errno values
    // (generic category) have only the C library's text.
    if (error.category() != std::system_category()) return error.message();
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return error.message();
    std::wstring wide(text, length);
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' '))
        wide.pop_back();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                          nullptr);
    return utf8;
}

CalendarTime local_time(std::int64_t seconds)
{
    const __time64_t value = static_cast<__time64_t>(seconds);
    struct tm parts {};
    if (::_localtime64_s(&parts, &value) != 0) {
        CalendarTime out;
        out.year = seconds < 0 ? -1 : 1 << 30;
        return out;
    }
    return CalendarTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                        parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::int64_t current_time() { return static_cast<std::int64_t>(::_time64(nullptr)); }

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const auto u8 = Path(wide[i]).u8string();
        arguments.emplace_back(u8.begin(), u8.end());
    }
    ::LocalFree(wide);
    return arguments;
}

void use_utf8_console() { ::SetConsoleOutputCP(CP_UTF8); }

// Windows knows no SIGHUP; the C library resets a handler to the default
// before it calls it.
void on_stop_signals(void (*handler)(int))
{
    for (int number : {SIGINT, SIGTERM})
        if (std::signal(number, handler) == SIG_IGN) std::signal(number, SIG_IGN);
}

bool input_is_terminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::optional<std::string> read_hidden_line(std::string_view prompt)
{
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
    std::fflush(stderr);
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (!::GetConsoleMode(input, &saved)) {
        // Not a console: bytes, as a pipe gives them.
        std::string line;
        char c;
        DWORD read = 0;
        bool ended = true;
        while (::ReadFile(input, &c, 1, &read, nullptr) && read == 1) {
            if (c == '\n') {
                ended = false;
                break;
            }
            if (c != '\r') line += c;
        }
        if (ended && line.empty()) return std::nullopt;
        return line;
    }
    ::SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::wstring line;
    bool ended = true;
    wchar_t c;
    DWORD read = 0;
    while (::ReadConsoleW(input, &c, 1, &read, nullptr) && read == 1) {
        if (c == L'\n') {
            ended = false;
            break;
        }
        if (c != L'\r') line += c;
    }
    ::SetConsoleMode(input, saved);
    std::fputs("\n", stderr);
    if (ended && line.empty()) return std::nullopt;
    const std::u8string text = fs::path(line).u8string();
    return std::string(text.begin(), text.end());
}

void system_random(void* buffer, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 20));
        const NTSTATUS status = ::BCryptGenRandom(nullptr, out, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0)
            throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
        out += n;
        size -= n;
    }
}

std::FILE* open_stream(const Path& path) { return ::_wfopen(native(path).c_str(), L"rb"); }

int seek_stream(std::FILE* file, std::int64_t offset, int origin)
{
    return ::_fseeki64(file, offset, origin);
}

std::int64_t tell_stream(std::FILE* file) { return ::_ftelli64(file); }

InputFile::InputFile(const Path& path) : _path(path)
{
    _fd = ::_wopen(native(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (_fd < 0) throw_error("open", path, errno_code(errno));
}

InputFile::~InputFile()
{
    if (_fd >= 0) ::_close(_fd);
}

InputFile::InputFile(InputFile&& other) noexcept : _path(std::move(other._path)), _fd(other._fd)
{
    other._fd = -1;
}

FileStatus InputFile::status() const
{
    struct _stat64 st {};
    if (::_fstat64(_fd, &st) != 0) throw_error("fstat", _path, errno_code(errno));
    return from_stat(st);
}

FileIdentity InputFile::identity() const
{
    const auto identity = identity_of_descriptor(_fd);
    if (!identity) throw_error("fstat", _path, win32_code(::GetLastError()));
    return *identity;
}

std::size_t InputFile::read(void* buffer, std::size_t size)
{
    const unsigned int piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
    const int n = ::_read(_fd, buffer, piece);
    if (n < 0) throw_error("read", _path, errno_code(errno));
    return static_cast<std::size_t>(n);
}

// Windows has read-only flags, not permission bits.
std::optional<std::uint32_t> new_file_permissions() { return std::nullopt; }

OutputFile::OutputFile(const Path& path) : _path(path)
{
    _fd = ::_wopen(native(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
    if (_fd < 0) throw_error("open", path, errno_code(errno));
}

OutputFile::~OutputFile()
{
    if (_fd >= 0) ::_close(_fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : _path(std::move(other._path)),
      _fd(other._fd),
      _made_new(other._made_new)
{
    other._fd = -1;
}

void OutputFile::write(const void* data, std::size_t size)
{
    write_all(_fd, static_cast<const char*>(data), size, _path);
}

void OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t size)
{
    const __int64 end = ::_lseeki64(_fd, 0, SEEK_END);
    if (end < 0 || ::_lseeki64(_fd, static_cast<__int64>(offset), SEEK_SET) < 0)
        throw_error("seek", _path, errno_code(errno));
    write(data, size);
    if (::_lseeki64(_fd, end, SEEK_SET) < 0) throw_error("seek", _path, errno_code(errno));
}

void OutputFile::resize(std::uint64_t size)
{
    const errno_t error = ::_chsize_s(_fd, static_cast<__int64>(size));
    if (error != 0) throw_error("resize", _path, errno_code(error));
}

// Windows keeps only a read-only flag, and owner write is always wanted.
bool OutputFile::set_mode(std::uint32_t) { return true; }

bool OutputFile::set_times(std::int64_t seconds, std::uint32_t nanoseconds)
{
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(_fd));
    return handle != INVALID_HANDLE_VALUE && set_handle_times(handle, seconds, nanoseconds);
}

FileIdentity OutputFile::identity() const
{
    const auto identity = identity_of_descriptor(_fd);
    if (!identity) throw_error("fstat", _path, win32_code(::GetLastError()));
    return *identity;
}

void OutputFile::close()
{
    if (_fd < 0) return;
    const int fd = _fd;
    _fd = -1;
    if (::_close(fd) != 0) throw_error("close", _path, errno_code(errno));
}

// Folders by path: Windows offers no descriptor-relative calls in its C
// library, so each name is joined to the folder's path and checked first.
ScratchFile::ScratchFile(const Path& folder) : _path(folder)
{
    // _O_TEMPORARY: the file is deleted when its last handle closes, also
    // when the process is ended.
    static std::atomic<unsigned> counter{0};
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Path name = folder / (L".tavimorzip-scratch-" + std::to_wstring(::_getpid()) + L"-" +
                                    std::to_wstring(counter.fetch_add(1)));
        _fd =
            ::_wopen(native(name).c_str(),
                     _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY | _O_SHORT_LIVED,
                     _S_IREAD | _S_IWRITE);
        if (_fd >= 0) return;
        error = errno;
        if (error != EEXIST) break;
    }
    throw_error("create scratch file", folder, errno_code(error));
}

ScratchFile::~ScratchFile()
{
    if (_fd >= 0) ::_close(_fd);
}

void ScratchFile::write(const void* data, std::size_t size)
{
    if (::_lseeki64(_fd, 0, SEEK_END) < 0) throw_error("write", _path, errno_code(errno));
    write_all(_fd, static_cast<const char*>(data), size, _path);
}

std::size_t ScratchFile::read_at(std::uint64_t offset, void* buffer, std::size_t size)
{
    if (::_lseeki64(_fd, static_cast<__int64>(offset), SEEK_SET) < 0)
        throw_error("read", _path, errno_code(errno));
    const unsigned int piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
    const int n = ::_read(_fd, buffer, piece);
    if (n < 0) throw_error("read", _path, errno_code(errno));
    return static_cast<std::size_t>(n);
}

Folder::Folder(const Path& path) : _path(path)
{
    DWORD attributes = 0;
    if (!attributes_of(path, attributes))
        throw_error("open folder", path, std::make_error_code(std::errc::no_such_file_or_directory));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw_error("open folder", path, std::make_error_code(std::errc::not_a_directory));
}

Folder::~Folder() = default;

Folder::Folder(Folder&& other) noexcept : _path(std::move(other._path)), _fd(other._fd) { other._fd = -1; }

Folder& Folder::operator=(Folder&& other) noexcept
{
    _path = std::move(other._path);
    _fd = other._fd;
    other._fd = -1;
    return *this;
}

std::optional<Folder> Folder::open_folder(const Path& name, ChildKind& found) const
{
    check_component(_path, name);
    const auto entry = status(name);
    if (!entry)
        found = ChildKind::missing;
    else if (entry->type == FileType::symlink)
        found = ChildKind::link;
    else if (entry->type == FileType::directory)
        found = ChildKind::folder;
    else
        found = ChildKind::other;
    if (found != ChildKind::folder) return std::nullopt;
    return Folder(_path / name, -1);
}

bool Folder::make_folder(const Path& name) const
{
    check_component(_path, name);
    if (::_wmkdir(native(_path / name).c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    throw_error("create folder", _path / name, errno_code(errno));
}

std::optional<FileStatus> Folder::status(const Path& name) const
{
    check_component(_path, name);
    const Path path = _path / name;
    DWORD attributes = 0;
    if (!attributes_of(path, attributes)) return std::nullopt;
    // The library's own status goes through links and junctions.
    if (is_link(path)) {
        FileStatus out;
        out.type = FileType::symlink;
        return out;
    }
    return status_no_follow(path);
}

std::optional<FileIdentity> Folder::identity(const Path& name) const
{
    check_component(_path, name);
    return identity_at(_path / name, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::vector<FolderEntry> Folder::list() const
{
    // Straight from the system: the C runtime's folder listing stops at the
    // classic path length.
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW(native(_path / L"*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) throw_error("list folder", _path, win32_code(::GetLastError()));
    DWORD error = ERROR_NO_MORE_FILES;
    for (;;) {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            FileType type =
                found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileType::directory : FileType::regular;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link(_path / name))
                type = FileType::symlink;
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
                type = FileType::other;
            entries.push_back({Path(name), type});
        }
        if (!::FindNextFileW(search, &found)) {
            error = ::GetLastError();
            break;
        }
    }
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) throw_error("list folder", _path, win32_code(error));
    return entries;
}

std::optional<OutputFile> Folder::create_file(const Path& name, const std::optional<FileIdentity>& kept) const
{
    check_component(_path, name);
    const Path path = _path / name;
    // Exclusive creation first: Wine hides a link that leads nowhere from
    // every status call, yet an ordinary create would write where it points.
    int fd = ::_wopen(native(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno != EEXIST) throw_error("create file", path, errno_code(errno));
    if (fd >= 0) return OutputFile(path, fd, true);
    // Something is there: only a plain file is emptied and reused, and only
    // once it is known not to be `kept`.
    const auto entry = status(name);
    if (!entry || entry->type == FileType::symlink)
        throw_error("create file", path, std::make_error_code(std::errc::too_many_symbolic_link_levels));
    if (entry->type != FileType::regular)
        throw_error("create file", path, std::make_error_code(std::errc::is_a_directory));
    if (!is_where_named(_path, name))
        throw_error("create file", path, std::make_error_code(std::errc::too_many_symbolic_link_levels));
    fd = ::_wopen(native(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) throw_error("create file", path, errno_code(errno));
    OutputFile file(path, fd);
    if (kept) {
        const auto identity = identity_of_descriptor(fd);
        if (!identity) throw_error("create file", path, win32_code(::GetLastError()));
        if (*identity == *kept) return std::nullopt;
    }
    file.resize(0);
    return file;
}

InputFile Folder::open_file(const Path& name) const
{
    check_component(_path, name);
    return InputFile(_path / name);
}

bool Folder::set_times(std::int64_t seconds, std::uint32_t nanoseconds) const
{
    Handle folder(::CreateFileW(native(_path).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return folder.valid() && set_handle_times(folder.get(), seconds, nanoseconds);
}

namespace {

// The thread's own locale setting and what it was before.
struct ThreadLocale {
    int mode;
    std::string previous;
};

} // namespace

ArchiveNameLocale::ArchiveNameLocale()
{
    const int mode = ::_configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (mode == -1) return;
    const char* current = std::setlocale(LC_ALL, nullptr);
    auto* state = new ThreadLocale{mode, current ? current : "C"};
    if (!std::setlocale(LC_ALL, "C")) {
        ::_configthreadlocale(mode);
        delete state;
        return;
    }
    _previous = state;
}

ArchiveNameLocale::~ArchiveNameLocale()
{
    if (!_previous) return;
    auto* state = static_cast<ThreadLocale*>(_previous);
    std::setlocale(LC_ALL, state->previous.c_str());
    ::_configthreadlocale(state->mode);
    delete state;
}

} // namespace zip_service::platform
