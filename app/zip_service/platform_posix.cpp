// POSIX implementation of platform.h.
#include "platform.h"

#include <cerrno>
#include <ctime>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zip_service::platform {

namespace {

// The error comes in as an argument, so errno is read at the call site, before building the
// exception can overwrite it.
[[noreturn]] void throw_errno(const char* what, const Path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Shared by status_no_follow and InputFile::status, so a path and an open file are described by
// the same rules. FIFOs, sockets and devices all end up as other.
FileStatus from_stat(const struct stat& st)
{
    FileStatus status;
    if (S_ISREG(st.st_mode)) status.type = FileType::regular;
    else if (S_ISDIR(st.st_mode)) status.type = FileType::directory;
    else if (S_ISLNK(st.st_mode)) status.type = FileType::symlink;
    else status.type = FileType::other;
    // Keeps the file type bits along with the permission bits, so mask it before using it as plain
    // permissions.
    status.mode = static_cast<std::uint32_t>(st.st_mode);
    status.uid = static_cast<std::uint32_t>(st.st_uid);
    status.gid = static_cast<std::uint32_t>(st.st_gid);
    status.nlink = static_cast<std::uint64_t>(st.st_nlink);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    // st_size is signed; a negative value becomes 0 instead of wrapping to a huge unsigned size.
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

// getpwuid_r and getgrgid_r want a caller buffer whose needed size is only a hint.
template <typename Entry, typename Lookup>
std::string lookup_name(std::uint32_t id, Lookup lookup)
{
    // The passwd hint also serves group lookups. sysconf gives -1 when it has no value, and the
    // buffer then starts at 1024 bytes.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        int error = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small. From 1024 it doubles to 2048, 4096 and so on up
        // to 1048576, where this test fails and the lookup gives up with an empty name.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown id and a failed lookup both give an empty string, so callers cannot tell them
        // apart.
        if (error != 0 || found == nullptr) return {};
        // The name points into buffer, so it has to be copied into the returned string before
        // buffer is destroyed.
        if constexpr (std::is_same_v<Entry, passwd>) return found->pw_name ? found->pw_name : "";
        else return found->gr_name ? found->gr_name : "";
    }
}

} // namespace

FileStatus status_no_follow(const Path& path)
{
    struct stat st {};
    // lstat describes a link itself, so a link whose target is missing still has a status.
    if (::lstat(path.c_str(), &st) != 0) throw_errno("lstat", path, errno);
    return from_stat(st);
}

std::string user_name(std::uint32_t uid)
{
    return lookup_name<passwd>(uid, [](std::uint32_t id, passwd* entry, char* buf, std::size_t size,
                                       passwd** found) {
        return getpwuid_r(static_cast<uid_t>(id), entry, buf, size, found);
    });
}

std::string group_name(std::uint32_t gid)
{
    return lookup_name<group>(gid, [](std::uint32_t id, group* entry, char* buf, std::size_t size,
                                      group** found) {
        return getgrgid_r(static_cast<gid_t>(id), entry, buf, size, found);
    });
}

CalendarTime local_time(std::int64_t seconds)
{
    const time_t value = static_cast<time_t>(seconds);
    struct tm parts {};
    if (::localtime_r(&value, &parts) == nullptr) {
        // Out of the C library's range: report a year no archive format takes.
        CalendarTime out;
        // The shift binds tighter than the conditional: times before 1970 give -1, later ones
        // 1073741824.
        out.year = seconds < 0 ? -1 : 1 << 30;
        return out;
    }
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return CalendarTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                        parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::int64_t current_time()
{
    return static_cast<std::int64_t>(::time(nullptr));
}

InputFile::InputFile(const Path& path) : path_(path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, so a caller can
    // open first and then check the type through status().
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) throw_errno("open", path, errno);
}

InputFile::~InputFile()
{
    if (fd_ >= 0) ::close(fd_);
}

FileStatus InputFile::status() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw_errno("fstat", path_, errno);
    return from_stat(st);
}

// May return fewer bytes than asked for, and 0 at the end of the file, so callers loop. Only an
// interrupted call is retried here.
std::size_t InputFile::read(void* buffer, std::size_t size)
{
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw_errno("read", path_, errno);
    }
}

OutputFile::OutputFile(const Path& path) : path_(path)
{
    // O_EXCL fails with EEXIST when anything is already at the path, even a dangling link, so an
    // existing file is not overwritten. The umask reduces 0666.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) throw_errno("open", path, errno);
}

OutputFile::~OutputFile()
{
    // A failure here goes unreported; call close() first to learn of it.
    if (fd_ >= 0) ::close(fd_);
}

void OutputFile::write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // The system may take only part of the data: with 10 bytes left and 4 written, p moves on
        // by 4 and the loop goes round for the other 6.
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("write", path_, errno);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // pwrite leaves the file position alone, so a later write() continues where the last one
        // stopped.
        ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("write", path_, errno);
        }
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::close()
{
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared before closing, so that after a throw the destructor does not close the same number
    // again, which might by then belong to another file.
    fd_ = -1;
    // A failed close can be the first report of a failed write (e.g. NFS quota).
    if (::close(fd) != 0 && errno != EINTR) throw_errno("close", path_, errno);
}

} // namespace zip_service::platform
