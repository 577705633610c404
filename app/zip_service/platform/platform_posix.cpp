// POSIX implementation of platform.h.
#include "platform/platform.h"

#include "text/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/random.h>
#endif

namespace fs = std::filesystem;

namespace zip_service::platform {

namespace {

// Takes the error number as an argument instead of reading errno itself, so callers can save it
// before cleanup calls such as close overwrite it. Never returns, which lets callers end on it
// without a return value.
[[noreturn]] void throw_errno(const char* what, const Path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The whole buffer, however many calls it takes.
void write_all(int fd, const void* data, std::size_t size, const Path& path)
{
    // A write may accept only part of the data: of 10000 bytes it might take 4096, and the next
    // round then offers the remaining 5904 from the advanced pointer. EINTR means that nothing was
    // written, so the same range is tried again.
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("write", path, errno);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Shared by the path, descriptor and folder lookups, so all of them report alike. Whether a link
// shows up as symlink depends on the caller: only lstat, or fstatat with AT_SYMLINK_NOFOLLOW,
// delivers one here.
FileStatus from_stat(const struct stat& st)
{
    FileStatus status;
    if (S_ISREG(st.st_mode))
        status.type = FileType::regular;
    else if (S_ISDIR(st.st_mode))
        status.type = FileType::directory;
    else if (S_ISLNK(st.st_mode))
        status.type = FileType::symlink;
    else
        status.type = FileType::other;
    // The whole st_mode is kept, file type bits included, not just the permissions.
    status.mode = static_cast<std::uint32_t>(st.st_mode);
    status.uid = static_cast<std::uint32_t>(st.st_uid);
    status.gid = static_cast<std::uint32_t>(st.st_gid);
    status.nlink = static_cast<std::uint64_t>(st.st_nlink);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    // st_size is signed; a negative value becomes 0 rather than wrapping to a huge unsigned size.
    status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
#if defined(__APPLE__)
    status.mtime_seconds = st.st_mtimespec.tv_sec;
    status.mtime_nanoseconds = static_cast<std::uint32_t>(st.st_mtimespec.tv_nsec);
#else
    status.mtime_seconds = st.st_mtim.tv_sec;
    status.mtime_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
#endif
    return status;
}

// Device and inode are only meaningful as a pair, since inode numbers repeat across file systems.
// Two paths or descriptors with equal pairs refer to the same existing file, whatever their names.
FileIdentity identity_of(const struct stat& st)
{
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// getpwuid_r and getgrgid_r want a caller buffer whose needed size is only a
// hint; `field` picks the text wanted from the entry found.
template <typename Entry, typename Lookup, typename Field>
std::string lookup_account(std::uint32_t id, Lookup lookup, Field field)
{
    // The password hint also sizes the group lookup. That is harmless because the loop enlarges
    // the buffer when it proves too small; sysconf may also return -1, which selects 1024.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        int error = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means that the entry did not fit. The buffer doubles, 1024 to 2048 and so on,
        // until it has reached 1 MiB; an ERANGE at that size falls through and yields an empty
        // string.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A null `found` without an error means that no such id exists. Callers see the same empty
        // string for that and for a failed lookup.
        if (error != 0 || found == nullptr) return {};
        // The entry's strings point into `buffer`, so the text has to be copied into the returned
        // string before the buffer goes away.
        const char* text = field(*found);
        return text ? text : "";
    }
}

// Sets access time and modification time to the same value. Failure is returned, not thrown, which
// leaves it to the caller whether lost times matter.
bool set_descriptor_times(int fd, std::int64_t seconds, std::uint32_t nanoseconds)
{
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = static_cast<long>(nanoseconds);
    times[1] = times[0];
    return ::futimens(fd, times) == 0;
}

// A folder without read permission can still be entered and written into;
// where the system offers it, such a folder is opened as a bare location.
int open_folder_at(int at, const char* name, int flags)
{
    // `flags` is added to both attempts, so a caller's O_NOFOLLOW also holds for the fallback. On
    // failure errno is left from the last openat for the caller to read.
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
#ifdef O_PATH
    if (fd < 0 && errno == EACCES) fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
#endif
    return fd;
}

// O_NOFOLLOW at a link fails with ELOOP (EMLINK on some BSDs).
bool is_link_refusal(int error) { return error == ELOOP || error == EMLINK; }

// Gives getpwuid_r the plain id type that lookup_account passes; find_group does the same for
// getgrgid_r.
int find_user(std::uint32_t id, passwd* entry, char* buffer, std::size_t size, passwd** found)
{
    return getpwuid_r(static_cast<uid_t>(id), entry, buffer, size, found);
}

int find_group(std::uint32_t id, group* entry, char* buffer, std::size_t size, group** found)
{
    return getgrgid_r(static_cast<gid_t>(id), entry, buffer, size, found);
}

// strerror_r comes in two shapes, GNU's and XSI's.
[[maybe_unused]] const char* strerror_text(const char* text, const char*) { return text; }
// Overload resolution on the type strerror_r returns picks the right variant. The XSI form returns
// a status and fills the buffer, so any nonzero status becomes null; the GNU form returns the text
// itself, which need not lie in the buffer.
[[maybe_unused]] const char* strerror_text(int result, const char* buffer)
{
    return result == 0 ? buffer : nullptr;
}

} // namespace

FileStatus status_no_follow(const Path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw_errno("lstat", path, errno);
    return from_stat(st);
}

// Follows links, unlike Folder::identity: a link yields the identity of its target, and a dangling
// link yields nullopt just as a missing path does.
std::optional<FileIdentity> file_identity(const Path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return identity_of(st);
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw_errno("stat", path, errno);
}

// Returns nullopt for a missing path and for anything that is not a link. The target is returned
// as stored, without being resolved against the link's folder.
std::optional<Path> read_link(const Path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw_errno("cannot resolve path", path, errno);
    }
    if (!S_ISLNK(st.st_mode)) return std::nullopt;
    // One byte more than the reported length, so that a complete read leaves room to spare. Some
    // links, such as those in /proc, report size 0 and start with 256.
    std::vector<char> buffer(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) throw_errno("cannot resolve path", path, errno);
        // readlink neither terminates the text nor reports truncation, so only a result shorter
        // than the buffer proves it complete. A 10 byte target in an 11 byte buffer returns at
        // once; a result of 11 would force a larger retry.
        if (static_cast<std::size_t>(n) < buffer.size())
            return Path(std::string(buffer.data(), static_cast<std::size_t>(n)));
        buffer.resize(buffer.size() * 2); // the link grew since lstat
    }
}

// Any lstat failure counts as "not a link", so false does not prove that the path exists.
bool is_link(const Path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_unsafe_name_component(std::string_view) { return false; }

std::optional<std::size_t> longest_name(const Path& folder)
{
    errno = 0;
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest > 0) return static_cast<std::size_t>(longest);
    return std::nullopt; // no limit, or none that the system tells
}

std::string user_name(std::uint32_t uid)
{
    return lookup_account<passwd>(uid, find_user, [](const passwd& entry) { return entry.pw_name; });
}

std::string group_name(std::uint32_t gid)
{
    return lookup_account<group>(gid, find_group, [](const group& entry) { return entry.gr_name; });
}

// An empty HOME is treated like an unset one. Next comes the account database entry of the real
// user id, and "/" if that has no folder either.
Path home_directory()
{
    if (const char* home = std::getenv("HOME"); home && *home) return Path(home);
    const std::string folder = lookup_account<passwd>(static_cast<std::uint32_t>(::getuid()), find_user,
                                                      [](const passwd& entry) { return entry.pw_dir; });
    return folder.empty() ? Path("/") : Path(folder);
}

std::string system_error_text(const std::error_code& error)
{
    // Only these two categories carry errno values here; a number from any other category would
    // mean something else to strerror_r.
    if (error.category() != std::generic_category() && error.category() != std::system_category())
        return error.message();
    // strerror_r speaks the language of the locale the program set up
    // (setlocale at start); text in a legacy encoding gives way to the C
    // locale's English, since every message is UTF-8.
    char buffer[512];
    const char* text = strerror_text(::strerror_r(error.value(), buffer, sizeof buffer), buffer);
    if (text && is_valid_utf8(text)) return text;
    if (locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{})) {
        // Copied into a string before freelocale, because the text returned by strerror_l may
        // belong to that locale.
        std::string english = ::strerror_l(error.value(), c_locale);
        ::freelocale(c_locale);
        return english;
    }
    return error.message();
}

CalendarTime local_time(std::int64_t seconds)
{
    const time_t value = static_cast<time_t>(seconds);
    struct tm parts {};
    if (::localtime_r(&value, &parts) == nullptr) {
        // Out of the C library's range: report a year no archive format takes.
        CalendarTime out;
        // The sign shows which end of the range was passed: -1 for times before it, 1073741824 for
        // times after it.
        out.year = seconds < 0 ? -1 : 1 << 30;
        return out;
    }
    // struct tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes
    // year 2024, month 1.
    return CalendarTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                        parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::int64_t current_time() { return static_cast<std::int64_t>(::time(nullptr)); }

// Copies the arguments byte for byte; nothing here converts them or checks that they are UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void use_utf8_console() {}

void on_stop_signals(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    // SA_RESETHAND restores the default action once the handler has been entered, so a second
    // signal of the same kind ends the program even if the orderly stop hangs. SA_RESTART lets
    // interrupted system calls resume where they support it.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A signal that was already ignored at start, as nohup does with SIGHUP, stays ignored.
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(number, &action, nullptr);
    }
}

bool input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

// Prompts on stderr, which keeps stdout free for data. Returns nullopt only when input ends before
// any character; a bare newline gives an empty string, and a last line without a newline is still
// returned.
std::optional<std::string> read_hidden_line(std::string_view prompt)
{
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
    std::fflush(stderr);
    termios saved{};
    // Fails when stdin is a pipe or file; then there is no echo to turn off and the line is simply
    // read.
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHO off, ECHONL still shows the newline, so later output does not continue on the
        // prompt's line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool ended = true;
    char c;
    // One byte at a time straight from the descriptor, so nothing after the newline is consumed
    // and later readers of stdin still get it.
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        if (c == '\n') {
            ended = false;
            break;
        }
        line += c;
    }
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (ended && line.empty()) return std::nullopt;
    // Drops the carriage return of a CRLF line ending, as piped input may have.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A request for 600 bytes is served as 256, 256 and 88. Failure throws, so a normal return means
// that the whole buffer was filled.
void system_random(void* buffer, std::size_t size)
{
    // getentropy gives at most 256 bytes a call, on Linux and macOS alike.
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const std::size_t n = std::min<std::size_t>(size, 256);
        if (::getentropy(out, n) != 0) throw std::system_error(errno, std::generic_category(), "getentropy");
        out += n;
        size -= n;
    }
}

std::FILE* open_stream(const Path& path) { return std::fopen(path.c_str(), "rb"); }

// fseeko takes an off_t where fseek takes a long, which matters for large files where long has 32
// bits.
int seek_stream(std::FILE* file, std::int64_t offset, int origin)
{
    return ::fseeko(file, static_cast<off_t>(offset), origin);
}

std::int64_t tell_stream(std::FILE* file) { return static_cast<std::int64_t>(::ftello(file)); }

InputFile::InputFile(const Path& path) : _path(path)
{
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer, and
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal. Links are followed
    // here, unlike in Folder::open_file.
    _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (_fd < 0) throw_errno("open", path, errno);
}

InputFile::~InputFile()
{
    if (_fd >= 0) ::close(_fd);
}

InputFile::InputFile(InputFile&& other) noexcept : _path(std::move(other._path)), _fd(other._fd)
{
    // -1 marks an object without a descriptor; the destructor skips it, so the descriptor is
    // closed only once, by its new owner.
    other._fd = -1;
}

FileStatus InputFile::status() const
{
    struct stat st {};
    if (::fstat(_fd, &st) != 0) throw_errno("fstat", _path, errno);
    return from_stat(st);
}

FileIdentity InputFile::identity() const
{
    struct stat st {};
    if (::fstat(_fd, &st) != 0) throw_errno("fstat", _path, errno);
    return identity_of(st);
}

// May return fewer bytes than asked for; 0 for a nonzero size means the end of the file. Callers
// that need a full buffer have to loop.
std::size_t InputFile::read(void* buffer, std::size_t size)
{
    for (;;) {
        ssize_t n = ::read(_fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw_errno("read", _path, errno);
    }
}

// Returns nullopt where /proc is absent or the status file has no Umask line, so callers need a
// fallback.
std::optional<std::uint32_t> new_file_permissions()
{
    // Linux shows the creation mask; umask() alone would change it, for a
    // moment, for every thread.
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return std::nullopt;
    std::optional<std::uint32_t> permissions;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned mask = 0;
        if (std::sscanf(line, "Umask: %o", &mask) == 1) {
            // Mask 022 gives 0666 & ~022 = 0644, the mode an ordinary new file ends up with.
            permissions = 0666 & ~mask;
            break;
        }
    }
    std::fclose(status);
    return permissions;
}

// O_EXCL makes this fail when anything already has the name, a dangling link included, so an
// existing file is never opened or emptied. The umask reduces 0666.
OutputFile::OutputFile(const Path& path) : _path(path)
{
    _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (_fd < 0) throw_errno("open", path, errno);
}

OutputFile::~OutputFile()
{
    if (_fd >= 0) ::close(_fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : _path(std::move(other._path)),
      _fd(other._fd),
      _made_new(other._made_new)
{
    other._fd = -1;
}

void OutputFile::write(const void* data, std::size_t size) { write_all(_fd, data, size, _path); }

// Does not use or move the file position, so a later write() continues where the last write()
// ended, for instance after patching earlier bytes.
void OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(_fd, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("write", _path, errno);
        }
        p += n;
        // The offset advances together with the pointer; otherwise the rest of a short write would
        // land on top of its first part.
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::resize(std::uint64_t size)
{
    while (::ftruncate(_fd, static_cast<off_t>(size)) != 0)
        if (errno != EINTR) throw_errno("resize", _path, errno);
}

bool OutputFile::set_mode(std::uint32_t mode) { return ::fchmod(_fd, static_cast<mode_t>(mode)) == 0; }

bool OutputFile::set_times(std::int64_t seconds, std::uint32_t nanoseconds)
{
    return set_descriptor_times(_fd, seconds, nanoseconds);
}

FileIdentity OutputFile::identity() const
{
    struct stat st {};
    if (::fstat(_fd, &st) != 0) throw_errno("fstat", _path, errno);
    return identity_of(st);
}

// Call this to learn of errors: the destructor also closes the descriptor but ignores the result.
// A second call does nothing.
void OutputFile::close()
{
    if (_fd < 0) return;
    int fd = _fd;
    // Cleared before the close, so that the destructor does not close the same number again when
    // this throws. EINTR is not retried either, as the number may already be free and reused by
    // another thread.
    _fd = -1;
    // A failed close can be the first report of a failed write (e.g. NFS quota).
    if (::close(fd) != 0 && errno != EINTR) throw_errno("close", _path, errno);
}

// The file has no name once construction is done, so the system frees its space when the
// descriptor closes, even after a crash. `_path` holds the folder, which is what error messages
// then show.
ScratchFile::ScratchFile(const Path& folder) : _path(folder)
{
#ifdef O_TMPFILE
    _fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (_fd >= 0) return;
#endif
    // Where O_TMPFILE is missing (or the file system refuses it): a fresh
    // name, removed as soon as the file is open.
    static std::atomic<unsigned> counter{0};
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id separates processes and the shared atomic counter separates threads and
        // objects within one. A name can still be taken, for example by a leftover of an earlier
        // process with the same id.
        const Path name = folder / (".tavimorzip-scratch-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(counter.fetch_add(1)));
        _fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (_fd >= 0) {
            ::unlink(name.c_str());
            return;
        }
        error = errno;
        // Only a taken name is worth another try; errors such as a missing folder or a full disk
        // would repeat for each name.
        if (error != EEXIST) break;
    }
    throw_errno("create scratch file", folder, error);
}

ScratchFile::~ScratchFile()
{
    if (_fd >= 0) ::close(_fd);
}

void ScratchFile::write(const void* data, std::size_t size) { write_all(_fd, data, size, _path); }

// pread leaves the position alone, so reads can be mixed with write(), which keeps appending. The
// result may be short, and is 0 at or past the end.
std::size_t ScratchFile::read_at(std::uint64_t offset, void* buffer, std::size_t size)
{
    for (;;) {
        ssize_t n = ::pread(_fd, buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw_errno("read", _path, errno);
    }
}

// The descriptor pins the folder itself: members work relative to it, so they stay in the same
// folder even if its path is renamed or replaced meanwhile. `_path` serves for messages and for
// the paths of children.
Folder::Folder(const Path& path) : _path(path)
{
    _fd = open_folder_at(AT_FDCWD, path.c_str(), 0);
    if (_fd < 0) throw_errno("open folder", path, errno);
}

Folder::~Folder()
{
    if (_fd >= 0) ::close(_fd);
}

Folder::Folder(Folder&& other) noexcept : _path(std::move(other._path)), _fd(other._fd) { other._fd = -1; }

Folder& Folder::operator=(Folder&& other) noexcept
{
    // Without this check, assigning a folder to itself would close the descriptor it is about to
    // keep.
    if (this != &other) {
        if (_fd >= 0) ::close(_fd);
        _path = std::move(other._path);
        _fd = other._fd;
        other._fd = -1;
    }
    return *this;
}

// On success `found` is folder; otherwise the result is nullopt and `found` says what holds the
// name. Links are refused, not followed. Errors such as a lack of permission throw instead.
std::optional<Folder> Folder::open_folder(const Path& name, ChildKind& found) const
{
    const int fd = open_folder_at(_fd, name.c_str(), O_NOFOLLOW);
    if (fd >= 0) {
        found = ChildKind::folder;
        return Folder(_path / name, fd);
    }
    // Saved first, because the status call further down overwrites errno.
    const int error = errno;
    if (error == ENOENT) {
        found = ChildKind::missing;
        return std::nullopt;
    }
    // With O_DIRECTORY and O_NOFOLLOW together, a link may be reported as ENOTDIR as well as
    // ELOOP, so both lead to the closer look below.
    if (!is_link_refusal(error) && error != ENOTDIR) throw_errno("open folder", _path / name, error);
    // Something that is no folder: say what.
    const auto entry = status(name);
    // The entry can vanish between the failed open and this look, hence `missing` once more.
    found = !entry                             ? ChildKind::missing
            : entry->type == FileType::symlink ? ChildKind::link
                                               : ChildKind::other;
    return std::nullopt;
}

// False means that the name is taken, not that a folder is there: a file or a link gives the same
// EEXIST. Use open_folder to find out which.
bool Folder::make_folder(const Path& name) const
{
    if (::mkdirat(_fd, name.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return false;
    throw_errno("create folder", _path / name, errno);
}

std::optional<FileStatus> Folder::status(const Path& name) const
{
    struct stat st {};
    if (::fstatat(_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return from_stat(st);
    if (errno == ENOENT) return std::nullopt;
    throw_errno("status", _path / name, errno);
}

// Describes the entry itself: for a link this is the link's own identity, where file_identity
// would give the target's.
std::optional<FileIdentity> Folder::identity(const Path& name) const
{
    struct stat st {};
    if (::fstatat(_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return identity_of(st);
    if (errno == ENOENT) return std::nullopt;
    throw_errno("status", _path / name, errno);
}

std::vector<FolderEntry> Folder::list() const
{
    // Opening "." anew gives a separate read position, so each call lists from the start, and
    // closedir does not close `_fd`. It also gives a readable descriptor when `_fd` is a bare
    // location, provided that permissions allow it.
    const int fd = ::openat(_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw_errno("list folder", _path, errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // Until fdopendir succeeds, the descriptor still belongs to this function and has to be
        // closed here, with errno saved beforehand.
        const int error = errno;
        ::close(fd);
        throw_errno("list folder", _path, error);
    }
    std::vector<FolderEntry> entries;
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared before the
        // call tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry out{Path(std::string(name)), FileType::other};
        switch (entry->d_type) {
        case DT_DIR: out.type = FileType::directory; break;
        case DT_REG: out.type = FileType::regular; break;
        case DT_LNK: out.type = FileType::symlink; break;
        // Some file systems do not fill in d_type, so the type has to be asked for separately,
        // without following links.
        case DT_UNKNOWN: {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue; // gone since it was listed
                error = errno;
                // Leaves only the switch; the check of `error` after it ends the loop, so that
                // closedir still runs before the throw.
                break;
            }
            out.type = from_stat(st).type;
            break;
        }
        default: break;
        }
        if (error != 0) break;
        entries.push_back(std::move(out));
    }
    ::closedir(dir);
    if (error != 0) throw_errno("list folder", _path, error);
    return entries;
}

// Opens `name` for writing, new or emptied. Returns nullopt, with the content untouched, when the
// name already leads to the file identified by `kept`, which also catches a hard link under
// another name. Links and anything but regular files throw.
std::optional<OutputFile> Folder::create_file(const Path& name, const std::optional<FileIdentity>& kept) const
{
    // A file that did not exist is made new, and is a regular file without
    // asking: one system call. Only one found there is opened and checked.
    const int made = ::openat(_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (made >= 0) return OutputFile(_path / name, made, true);
    // Both link refusal codes are reported as ELOOP, so callers need to test for only one.
    if (errno != EEXIST) throw_errno("create file", _path / name, is_link_refusal(errno) ? ELOOP : errno);
    // O_NONBLOCK: opening a FIFO without a reader fails at once (ENXIO)
    // instead of waiting for one. Emptied only once it is known to be a
    // plain file other than `kept`.
    const int fd = ::openat(_fd, name.c_str(),
                            O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) throw_errno("create file", _path / name, is_link_refusal(errno) ? ELOOP : errno);
    struct stat st {};
    // Checked on the open descriptor, not on the name, so the file examined is the very one that
    // gets emptied. Anything but a regular file becomes ENXIO, the error a FIFO without a reader
    // gives.
    int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : ENXIO;
    if (error == 0 && kept && identity_of(st) == *kept) {
        ::close(fd);
        return std::nullopt;
    }
    while (error == 0 && ::ftruncate(fd, 0) != 0)
        if (errno != EINTR) error = errno;
    if (error != 0) {
        // A FIFO that had a reader, or a device: refused like one without.
        ::close(fd);
        throw_errno("create file", _path / name, error);
    }
    return OutputFile(_path / name, fd);
}

// Fails with ELOOP when `name` itself is a link. O_NONBLOCK avoids waiting on a FIFO, but the type
// is not checked here; callers can ask status() on the result.
InputFile Folder::open_file(const Path& name) const
{
    const int fd = ::openat(_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) throw_errno("open", _path / name, is_link_refusal(errno) ? ELOOP : errno);
    return InputFile(_path / name, fd);
}

bool Folder::set_times(std::int64_t seconds, std::uint32_t nanoseconds) const
{
    return set_descriptor_times(_fd, seconds, nanoseconds);
}

// Switches only the calling thread to a UTF-8 character locale for the lifetime of the object, so
// it must be destroyed on the thread that made it. Other categories, such as number formats, are
// those of the C locale meanwhile.
ArchiveNameLocale::ArchiveNameLocale()
{
    // C.UTF-8 is built into glibc from 2.35 on; en_US.UTF-8 where it is not.
    locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8) utf8 = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    // With neither locale installed the thread keeps its current one, and the destructor has
    // nothing to undo.
    if (!utf8) return;
    _locale = utf8;
    _previous = ::uselocale(utf8);
}

ArchiveNameLocale::~ArchiveNameLocale()
{
    // The previous locale is put back before the UTF-8 one is freed, because a locale must not be
    // freed while a thread still uses it.
    if (!_locale) return;
    ::uselocale(static_cast<locale_t>(_previous));
    ::freelocale(static_cast<locale_t>(_locale));
}

} // namespace zip_service::platform
