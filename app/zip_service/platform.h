// The few operating-system services the writers need beyond std::filesystem:
// status with owner, link count, inode and a nanosecond time; account names;
// local calendar time; plain file handles that report errno.
#pragma once

#include "zip_service.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zip_service::platform {

enum class FileType { regular, directory, symlink, other };

struct FileStatus {
    FileType type = FileType::other;
    std::uint32_t mode = 0; // the whole mode word: type and permission bits
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint64_t nlink = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_seconds = 0;
    std::uint32_t mtime_nanoseconds = 0;
};

// Status of the entry itself, a link not followed. Throws filesystem_error.
FileStatus status_no_follow(const Path& path);

// Account database names; empty when the database has no entry.
std::string user_name(std::uint32_t uid);
std::string group_name(std::uint32_t gid);

struct CalendarTime {
    int year = 0; // e.g. 2024
    int month = 0; // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// POSIX seconds in the local time zone.
CalendarTime local_time(std::int64_t seconds);
std::int64_t current_time();

// The value written as "version made by" host system in ZIP headers.
#ifdef _WIN32
constexpr unsigned kZipHostSystem = 0; // MS-DOS and compatibles
#else
constexpr unsigned kZipHostSystem = 3; // Unix
#endif

// A file opened for reading. Opening never blocks, even on a FIFO, and the
// caller checks status() before reading.
class InputFile {
public:
    explicit InputFile(const Path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    FileStatus status() const;
    // Reads up to size bytes; 0 at the end of the file.
    std::size_t read(void* buffer, std::size_t size);

private:
    Path path_;
    int fd_ = -1;
};

// A new file for writing; fails when something already exists at the path,
// so a link planted there is never followed.
class OutputFile {
public:
    explicit OutputFile(const Path& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* data, std::size_t size);
    void write_at(std::uint64_t offset, const void* data, std::size_t size);
    void close();

private:
    Path path_;
    int fd_ = -1;
};

} // namespace zip_service::platform
