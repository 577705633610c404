// Windows implementation of platform.h, kept small: the CRT's wide-character
// calls. Windows has no owner names or inode numbers to offer here, so TAR
// members carry none and hard links are not detected.
#include "platform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace fs = std::filesystem;

namespace zip_service::platform {

namespace {

// For calls that report through errno. The value is passed in because building the exception could
// change errno.
[[noreturn]] void throw_errno(const char* what, const Path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// uid, gid, device, inode and the nanoseconds keep their FileStatus defaults, since this structure
// has nothing useful for them here. There is no link case either: status_no_follow adds that from
// another source.
FileStatus from_stat(const struct _stat64& st)
{
    FileStatus status;
    if ((st.st_mode & _S_IFMT) == _S_IFREG) status.type = FileType::regular;
    else if ((st.st_mode & _S_IFMT) == _S_IFDIR) status.type = FileType::directory;
    else status.type = FileType::other;
    status.mode = static_cast<std::uint32_t>(st.st_mode);
    status.nlink = static_cast<std::uint64_t>(st.st_nlink);
    status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.mtime_seconds = static_cast<std::int64_t>(st.st_mtime);
    return status;
}

// For failures that this code detects itself, where no system call has set errno.
[[noreturn]] void throw_code(const char* what, const Path& path, std::errc error)
{
    throw fs::filesystem_error(what, path, std::make_error_code(error));
}

// Reports a link only when given the result of symlink_status, as list() does; a status that
// followed the link no longer shows it.
FileType type_of(const fs::file_status& status)
{
    if (fs::is_symlink(status)) return FileType::symlink;
    if (fs::is_directory(status)) return FileType::directory;
    if (fs::is_regular_file(status)) return FileType::regular;
    return FileType::other;
}

// A name given to a Folder must stay in it: one plain component.
void check_component(const Path& folder, const Path& name)
{
    // "a\b" has a parent path, while "C:x" and "\x" have a root path. "." and ".." pass those
    // tests as single components, so they are compared by name.
    if (name.empty() || name.has_root_path() || name.has_parent_path() || name == "." || name == "..")
        throw_code("open", folder / name, std::errc::invalid_argument);
}

// Reports failure through the result instead of throwing, so a caller can treat the time as
// optional.
bool set_file_times(const Path& path, std::int64_t seconds, std::uint32_t nanoseconds)
{
    std::error_code error;
    const auto since_epoch = std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
    // The system clock and the file clock have different epochs, hence from_sys. The cast then
    // drops what the file clock cannot hold: with its 100 ns steps, 250 ns becomes 200 ns.
    const auto time = std::chrono::time_point_cast<fs::file_time_type::duration>(
        std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(since_epoch)));
    fs::last_write_time(path, time, error);
    return !error;
}

} // namespace

FileStatus status_no_follow(const Path& path)
{
    struct _stat64 st {};
    if (::_wstat64(path.c_str(), &st) != 0) throw_errno("stat", path, errno);
    FileStatus status = from_stat(st);
    // _wstat64 follows links and its mode has no link type, so the type is corrected from
    // symlink_status. The other fields still come from _wstat64.
    if (fs::is_symlink(fs::symlink_status(path))) status.type = FileType::symlink;
    return status;
}

std::string user_name(std::uint32_t) { return {}; }
std::string group_name(std::uint32_t) { return {}; }

Path home_directory()
{
    // A variable that is set but empty counts as missing and gives the fallback below.
    if (const wchar_t* profile = ::_wgetenv(L"USERPROFILE"); profile && *profile) return Path(profile);
    return Path(L"C:\\");
}

std::string system_error_text(const std::error_code& error)
{
    // Win32 codes: the system's text in the user's language. errno values
    // (generic category) have only the C library's text.
    if (error.category() != std::system_category()) return error.message();
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text itself and stores its
    // address here, which is why the pointer's own address is cast below and the text is released
    // with LocalFree. IGNORE_INSERTS leaves marks such as %1 as they are, since no arguments are
    // given for them.
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return error.message();
    std::wstring wide(text, length);
    ::LocalFree(text);
    // System messages usually end in a line break, which would upset text that is put after them.
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' '))
        wide.pop_back();
    // This first call has no output buffer and only returns the number of bytes needed. The length
    // is passed explicitly, so no terminator is counted and the string gets exactly the converted
    // text.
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
    // Takes its arguments in the opposite order to POSIX localtime_r and returns an error code. A
    // time it rejects becomes year -1 if negative, otherwise 1073741824, the same marks as in the
    // POSIX version.
    if (::_localtime64_s(&parts, &value) != 0) {
        CalendarTime out;
        out.year = seconds < 0 ? -1 : 1 << 30;
        return out;
    }
    // Years count from 1900 and months from 0 in struct tm, so 124 and 11 become 2024 and 12.
    return CalendarTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                        parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::int64_t current_time()
{
    return static_cast<std::int64_t>(::_time64(nullptr));
}

InputFile::InputFile(const Path& path) : path_(path)
{
    // Without _O_BINARY the CRT could turn CR LF into LF and treat a Ctrl-Z byte as the end of the
    // file. _O_NOINHERIT keeps the descriptor out of child processes.
    fd_ = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0) throw_errno("open", path, errno);
}

InputFile::~InputFile()
{
    if (fd_ >= 0) ::_close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_)
{
    // The destructor skips negative descriptors, so only the new owner closes the file.
    other.fd_ = -1;
}

FileStatus InputFile::status() const
{
    struct _stat64 st {};
    if (::_fstat64(fd_, &st) != 0) throw_errno("fstat", path_, errno);
    return from_stat(st);
}

std::size_t InputFile::read(void* buffer, std::size_t size)
{
    // _read takes an unsigned int and returns an int, so one call is capped at 1073741824 bytes. A
    // 3 GiB request therefore yields at most 1 GiB; callers must go on until they get 0.
    const unsigned int piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
    const int n = ::_read(fd_, buffer, piece);
    if (n < 0) throw_errno("read", path_, errno);
    return static_cast<std::size_t>(n);
}

OutputFile::OutputFile(const Path& path) : path_(path)
{
    // _O_EXCL makes the open fail when the path exists. Folder::create_file is the way that
    // replaces an existing file.
    fd_ = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
    if (fd_ < 0) throw_errno("open", path, errno);
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0) ::_close(fd_);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_)
{
    other.fd_ = -1;
}

void OutputFile::write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // Split for the same int limit as in read: 2.5 GiB goes out as 1 GiB, 1 GiB and 0.5 GiB,
        // or in more steps if a call writes less.
        const unsigned int piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
        const int n = ::_write(fd_, p, piece);
        if (n < 0) throw_errno("write", path_, errno);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t size)
{
    // There is one file position, shared with write(), so the end is noted first and restored
    // last. In a 1000-byte file, 4 bytes at offset 14 replace bytes 14 to 17, and the next write()
    // continues at 1000. The range must lie within what is already written, and a throw on the way
    // leaves the position moved.
    const __int64 end = ::_lseeki64(fd_, 0, SEEK_END);
    if (end < 0 || ::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0)
        throw_errno("seek", path_, errno);
    write(data, size);
    if (::_lseeki64(fd_, end, SEEK_SET) < 0) throw_errno("seek", path_, errno);
}

void OutputFile::resize(std::uint64_t size)
{
    // Returns the error code directly, so errno is not consulted.
    const errno_t error = ::_chsize_s(fd_, static_cast<__int64>(size));
    if (error != 0) throw_errno("resize", path_, error);
}

// Windows keeps only a read-only flag, and owner write is always wanted.
bool OutputFile::set_mode(std::uint32_t)
{
    // The argument is ignored and the file left as it is; true lets callers carry on as if the
    // mode had been applied.
    return true;
}

bool OutputFile::set_times(std::int64_t seconds, std::uint32_t)
{
    __utimbuf64 times{};
    // The structure always carries both times, so the access time is set to the modification time.
    // Only whole seconds fit; the nanoseconds are dropped.
    times.actime = static_cast<__time64_t>(seconds);
    times.modtime = static_cast<__time64_t>(seconds);
    return ::_futime64(fd_, &times) == 0;
}

void OutputFile::close()
{
    if (fd_ < 0) return;
    const int fd = fd_;
    // Given up before the close, so neither a second close() nor the destructor, after a throw,
    // closes the number again.
    fd_ = -1;
    if (::_close(fd) != 0) throw_errno("close", path_, errno);
}

// Folders by path: Windows offers no descriptor-relative calls in its C
// library, so each name is joined to the folder's path and checked first.
ScratchFile::ScratchFile(const Path& folder) : path_(folder)
{
    // _O_TEMPORARY: the file is deleted when its last handle closes, also
    // when the process is ended.
    static std::atomic<unsigned> counter{0};
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id separates running processes, and the atomic counter separates threads and
        // attempts within one process.
        const Path name = folder / (L".tavimorzip-scratch-" + std::to_wstring(::_getpid()) + L"-" +
                                    std::to_wstring(counter.fetch_add(1)));
        // _O_EXCL turns a name already in use into EEXIST instead of sharing that file.
        // _O_SHORT_LIVED asks the system to avoid flushing the data to disk if it can.
        fd_ = ::_wopen(name.c_str(),
                       _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY | _O_SHORT_LIVED,
                       _S_IREAD | _S_IWRITE);
        if (fd_ >= 0) return;
        error = errno;
        // Only a taken name is worth another try; other errors, such as a missing folder, would
        // come back with each new name.
        if (error != EEXIST) break;
    }
    throw_errno("create scratch file", folder, error);
}

ScratchFile::~ScratchFile()
{
    if (fd_ >= 0) ::_close(fd_);
}

void ScratchFile::write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    // read_at moves the same file position, so each write goes to the end first; otherwise it
    // could overwrite earlier data.
    if (::_lseeki64(fd_, 0, SEEK_END) < 0) throw_errno("write", path_, errno);
    while (size > 0) {
        const unsigned int piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
        const int n = ::_write(fd_, p, piece);
        if (n < 0) throw_errno("write", path_, errno);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::size_t ScratchFile::read_at(std::uint64_t offset, void* buffer, std::size_t size)
{
    // Seek and read are two steps on one shared position, so calls on the same object must not
    // overlap between threads. The result may be shorter than size, and is 0 at or past the end.
    if (::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) throw_errno("read", path_, errno);
    const unsigned int piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
    const int n = ::_read(fd_, buffer, piece);
    if (n < 0) throw_errno("read", path_, errno);
    return static_cast<std::size_t>(n);
}

Folder::Folder(const Path& path) : path_(path)
{
    std::error_code error;
    // Follows a link, so the starting folder may be reached through one, whereas open_folder
    // refuses links below it. A missing path fails one of the two tests that follow.
    const fs::file_status status = fs::status(path, error);
    if (error) throw fs::filesystem_error("open folder", path, error);
    if (!fs::is_directory(status)) throw_code("open folder", path, std::errc::not_a_directory);
}

// A folder is only a path here, with no open handle to release.
Folder::~Folder() = default;

Folder::Folder(Folder&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_)
{
    other.fd_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept
{
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.fd_ = -1;
    return *this;
}

// found is set whenever this returns, and tells why there is no folder when the result is empty.
std::optional<Folder> Folder::open_folder(const Path& name, ChildKind& found) const
{
    check_component(path_, name);
    const auto entry = status(name);
    if (!entry) found = ChildKind::missing;
    else if (entry->type == FileType::symlink) found = ChildKind::link;
    else if (entry->type == FileType::directory) found = ChildKind::folder;
    else found = ChildKind::other;
    if (found != ChildKind::folder) return std::nullopt;
    return Folder(path_ / name, -1);
}

bool Folder::make_folder(const Path& name) const
{
    check_component(path_, name);
    if (::_wmkdir((path_ / name).c_str()) == 0) return true;
    // False means that the name is taken, by a file as well as by a folder; open_folder tells
    // which.
    if (errno == EEXIST) return false;
    throw_errno("create folder", path_ / name, errno);
}

std::optional<FileStatus> Folder::status(const Path& name) const
{
    check_component(path_, name);
    const Path path = path_ / name;
    std::error_code error;
    const fs::file_status link_status = fs::symlink_status(path, error);
    // A missing entry may come with or without an error code, so both forms are turned into an
    // empty result. Other errors are thrown.
    if (error && link_status.type() == fs::file_type::not_found) return std::nullopt;
    if (error) throw fs::filesystem_error("status", path, error);
    if (link_status.type() == fs::file_type::not_found) return std::nullopt;
    if (fs::is_symlink(link_status)) {
        // Only the type is filled in. status_no_follow would call _wstat64, which follows the link
        // and fails when its target is missing.
        FileStatus out;
        out.type = FileType::symlink;
        return out;
    }
    return status_no_follow(path);
}

// Gives the whole listing or throws; a partial list is not returned.
std::vector<FolderEntry> Folder::list() const
{
    std::vector<FolderEntry> entries;
    std::error_code error;
    fs::directory_iterator it(path_, error);
    if (error) throw fs::filesystem_error("list folder", path_, error);
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        std::error_code type_error;
        const fs::file_status status = it->symlink_status(type_error);
        if (type_error) {
            error = type_error;
            break;
        }
        // Only the last component is kept, so an entry's name can be passed straight back to
        // status(), open_folder or open_file.
        entries.push_back({it->path().filename(), type_of(status)});
    }
    // A failed increment turns the iterator into the end one, so the loop stops without reaching
    // its own check and the error is caught here.
    if (error) throw fs::filesystem_error("list folder", path_, error);
    return entries;
}

OutputFile Folder::create_file(const Path& name) const
{
    // Also runs check_component, so the name is checked before anything is opened.
    const auto entry = status(name);
    const Path path = path_ / name;
    // Opening would follow the link and truncate its target, so links are refused first.
    if (entry && entry->type == FileType::symlink) throw_code("create file", path, std::errc::too_many_symbolic_link_levels);
    if (entry && entry->type != FileType::regular && entry->type != FileType::directory)
        throw_code("create file", path, std::errc::no_such_device_or_address);
    // With _O_TRUNC and no _O_EXCL, an existing regular file is emptied and reused. A folder gets
    // past the type test above, and this call reports the error for it.
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) throw_errno("create file", path, errno);
    return OutputFile(path, fd);
}

InputFile Folder::open_file(const Path& name) const
{
    check_component(path_, name);
    return InputFile(path_ / name);
}

bool Folder::set_times(std::int64_t seconds, std::uint32_t nanoseconds) const
{
    return set_file_times(path_, seconds, nanoseconds);
}

} // namespace zip_service::platform
