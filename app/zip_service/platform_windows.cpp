// Windows implementation of platform.h, kept small: the CRT's wide-character
// calls. Windows has no owner names or inode numbers to offer here, so TAR
// members carry none and hard links are not detected.
#include "platform.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace fs = std::filesystem;

namespace zip_service::platform {

namespace {

[[noreturn]] void throw_errno(const char* what, const Path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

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

} // namespace

FileStatus status_no_follow(const Path& path)
{
    struct _stat64 st {};
    if (::_wstat64(path.c_str(), &st) != 0) throw_errno("stat", path, errno);
    FileStatus status = from_stat(st);
    if (fs::is_symlink(fs::symlink_status(path))) status.type = FileType::symlink;
    return status;
}

std::string user_name(std::uint32_t) { return {}; }
std::string group_name(std::uint32_t) { return {}; }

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
                        parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::int64_t current_time()
{
    return static_cast<std::int64_t>(::_time64(nullptr));
}

InputFile::InputFile(const Path& path) : path_(path)
{
    fd_ = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0) throw_errno("open", path, errno);
}

InputFile::~InputFile()
{
    if (fd_ >= 0) ::_close(fd_);
}

FileStatus InputFile::status() const
{
    struct _stat64 st {};
    if (::_fstat64(fd_, &st) != 0) throw_errno("fstat", path_, errno);
    return from_stat(st);
}

std::size_t InputFile::read(void* buffer, std::size_t size)
{
    const unsigned int piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
    const int n = ::_read(fd_, buffer, piece);
    if (n < 0) throw_errno("read", path_, errno);
    return static_cast<std::size_t>(n);
}

OutputFile::OutputFile(const Path& path) : path_(path)
{
    fd_ = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
    if (fd_ < 0) throw_errno("open", path, errno);
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0) ::_close(fd_);
}

void OutputFile::write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const unsigned int piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
        const int n = ::_write(fd_, p, piece);
        if (n < 0) throw_errno("write", path_, errno);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t size)
{
    const __int64 end = ::_lseeki64(fd_, 0, SEEK_END);
    if (end < 0 || ::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0)
        throw_errno("seek", path_, errno);
    write(data, size);
    if (::_lseeki64(fd_, end, SEEK_SET) < 0) throw_errno("seek", path_, errno);
}

void OutputFile::close()
{
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::_close(fd) != 0) throw_errno("close", path_, errno);
}

} // namespace zip_service::platform
