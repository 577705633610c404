// The operating-system services the engine needs beyond std::filesystem:
// status with owner, link count, inode and a nanosecond time; account names;
// local calendar time; plain file handles that report errno; open folders
// that name their entries relative to themselves, so that paths of any depth
// work and no link is followed where none may be.
#pragma once

#include "zip_service.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <system_error>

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

// Which file an entry is, whatever path reaches it (a bind mount, a linked
// folder, another letter case): the device and inode number on POSIX, the
// volume serial number and file index on Windows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what `path` leads to, links followed; nothing when nothing
// is there. Throws filesystem_error when the path cannot be examined.
std::optional<FileIdentity> file_identity(const Path& path);

// What the link at `path` holds, as stored in it, when `path` is a symbolic
// link (or, on Windows, a junction or another reparse point that stands for
// a name); nothing when it is anything else or when nothing is there.
// Throws filesystem_error when the path cannot be examined, or when it is a
// link whose target cannot be read.
std::optional<Path> read_link(const Path& path);

// Windows only: the target held in a reparse point's data (as
// FSCTL_GET_REPARSE_POINT hands it out) of the entry at `path`, the way
// read_link reports it; nothing for a reparse point that stands for no name.
// Throws filesystem_error naming `path` when the data is cut short.
std::optional<Path> link_target(const Path& path, const unsigned char* data, std::size_t size);

// True when `path` is a link in the sense of read_link; false on any error.
bool is_link(const Path& path);

// True when one component of a member name cannot be stored safely as a
// name of its own on this system: on Windows a device name (CON, NUL, COM1,
// with or without an extension), a name holding a colon (a data stream),
// one of < > " | ? * or a control character, or one ending in a dot or a
// space (which Windows drops). Never on other systems.
bool is_unsafe_name_component(std::string_view component);

// The longest name one entry may have in `folder` (which exists), counted in
// the units of Path::native(): bytes as the file system's NAME_MAX on POSIX,
// UTF-16 units (255) on Windows. Nothing when the system sets no limit.
std::optional<std::size_t> longest_name(const Path& folder);

// Account database names; empty when the database has no entry.
std::string user_name(std::uint32_t uid);
std::string group_name(std::uint32_t gid);

// The user's home folder: the environment's choice first, then the account
// database. Safe to call from several threads at once.
Path home_directory();

// The system's own description of an error, in the user's language where the
// system has it (UTF-8, no trailing line break).
std::string system_error_text(const std::error_code& error);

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
constexpr unsigned ZIP_HOST_SYSTEM = 0; // MS-DOS and compatibles
#else
constexpr unsigned ZIP_HOST_SYSTEM = 3; // Unix
#endif

// Whether a backslash separates folders in a path, as "/" does everywhere.
#ifdef _WIN32
constexpr bool BACKSLASH_SEPARATES = true;
#else
constexpr bool BACKSLASH_SEPARATES = false;
#endif

// Whether the file system takes names that differ only in letter case for
// one and the same entry.
#ifdef _WIN32
constexpr bool NAMES_IGNORE_CASE = true;
#else
constexpr bool NAMES_IGNORE_CASE = false;
#endif

// Whether file names are Unicode text, so that bytes which are not UTF-8
// name no file.
#ifdef _WIN32
constexpr bool NAMES_ARE_UNICODE = true;
#else
constexpr bool NAMES_ARE_UNICODE = false;
#endif

// Whether libarchive's names are read as wide text (on Windows, where no
// locale is UTF-8 and names it decoded are kept as UTF-16); else through the
// C library's multibyte conversions.
#ifdef _WIN32
constexpr bool ARCHIVE_LIBRARY_WIDE_NAMES = true;
#else
constexpr bool ARCHIVE_LIBRARY_WIDE_NAMES = false;
#endif

// While it lives, the calling thread's C library converts multibyte text in
// one known way, whatever locale the process has (a program started under
// "C", or under the user's own): libarchive converts names through it.
// POSIX: UTF-8. Windows: "C", where a name libarchive has no encoding for
// keeps its bytes, and one it decoded keeps its UTF-16.
class ArchiveNameLocale {
public:
    ArchiveNameLocale();
    ~ArchiveNameLocale();
    ArchiveNameLocale(const ArchiveNameLocale&) = delete;
    ArchiveNameLocale& operator=(const ArchiveNameLocale&) = delete;

private:
    void* _locale = nullptr;
    void* _previous = nullptr;
};

// The program's arguments as UTF-8 text. On Windows argv is in the ANSI code
// page, which holds no Korean outside Korean Windows: the system's own wide
// command line is read instead. Elsewhere argv as given.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Makes a console show the UTF-8 text the program writes (Windows consoles
// read bytes in their own code page otherwise); nothing elsewhere.
void use_utf8_console();

// Calls `handler` with the signal's number when the user asks the program
// to stop (Ctrl-C, kill, a closed terminal). A signal the program was started
// to ignore stays ignored; after its first call the handler goes back to the
// default, so a second signal ends the program at once.
void on_stop_signals(void (*handler)(int));

// Standard input is a terminal; one line read from it with echo off (the
// prompt on standard error), echo restored whatever happens.
bool input_is_terminal();
std::optional<std::string> read_hidden_line(std::string_view prompt);

// Fills the buffer from the system's cryptographic random source; throws
// system_error when the system gives none.
void system_random(void* buffer, std::size_t size);

// The C library's buffered stream, for reading a whole archive: opened by
// path (nullptr with errno set on failure) and positioned by 64-bit offsets
// (0 on success, else -1 with errno set, as fseek and ftell).
std::FILE* open_stream(const Path& path);
int seek_stream(std::FILE* file, std::int64_t offset, int origin);
std::int64_t tell_stream(std::FILE* file);

class Folder;

// A file opened for reading. Opening never blocks, even on a FIFO, and the
// caller checks status() before reading.
class InputFile {
public:
    explicit InputFile(const Path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;

    FileStatus status() const;
    FileIdentity identity() const;
    // Reads up to size bytes; 0 at the end of the file.
    std::size_t read(void* buffer, std::size_t size);

private:
    friend class Folder;
    InputFile(Path path, int fd) : _path(std::move(path)), _fd(fd) {}

    Path _path;
    int _fd = -1;
};

// The permission bits a new file gets (0666 less the creation mask), where
// the system tells them without changing anything; nothing elsewhere.
std::optional<std::uint32_t> new_file_permissions();

// A file for writing. Through the path constructor a new file: it fails when
// something already exists at the path, so a link planted there is never
// followed. Folder::create_file gives one that may also empty an existing file.
class OutputFile {
public:
    explicit OutputFile(const Path& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;

    void write(const void* data, std::size_t size);
    void write_at(std::uint64_t offset, const void* data, std::size_t size);
    // Sets the size; a file made longer gets a hole at its end.
    void resize(std::uint64_t size);
    // Permission bits and times of the open file; false where the system
    // refuses (the caller decides whether that matters).
    bool set_mode(std::uint32_t mode);
    bool set_times(std::int64_t seconds, std::uint32_t nanoseconds);
    void close();
    FileIdentity identity() const;

    const Path& path() const { return _path; }
    // Made by Folder::create_file just now, rather than an existing file emptied.
    bool made_new() const { return _made_new; }

private:
    friend class Folder;
    OutputFile(Path path, int fd, bool made_new = false)
        : _path(std::move(path)),
          _fd(fd),
          _made_new(made_new)
    {
    }

    Path _path;
    int _fd = -1;
    bool _made_new = false;
};

// A file without a name for the engine's own scratch data, made in `folder`
// so that it lives on that folder's file system. Its space is given back
// when it is closed, or when the process ends however it ends.
class ScratchFile {
public:
    explicit ScratchFile(const Path& folder);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Appends at the end.
    void write(const void* data, std::size_t size);
    // Reads up to size bytes at offset; 0 at the end of the file.
    std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t size);

private:
    Path _path;
    int _fd = -1;
};

// What a folder holds under one name, as open_folder found it.
enum class ChildKind { folder, missing, link, other };

struct FolderEntry {
    Path name;
    FileType type = FileType::other; // the entry itself; a link is not followed
};

// An open folder. Every name given to it is one component, looked up in this
// folder alone: deep paths never pass the system's path length limit, and a
// link at the name is never followed.
class Folder {
public:
    // Opens the folder at a path; links in the path are followed.
    explicit Folder(const Path& path);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;

    // Where the folder was when it was opened: for messages.
    const Path& path() const { return _path; }

    // The sub-folder `name`, or nothing with `found` telling what is there
    // instead. Other failures (no permission, a name the system refuses)
    // throw filesystem_error naming the path.
    std::optional<Folder> open_folder(const Path& name, ChildKind& found) const;

    // Creates the sub-folder `name` with the default permissions of a new
    // folder; false when something exists under that name already.
    bool make_folder(const Path& name) const;

    // Status of the entry `name` itself; nothing when there is none.
    std::optional<FileStatus> status(const Path& name) const;

    // Identity of the entry `name` itself, a link not followed; nothing when
    // there is none.
    std::optional<FileIdentity> identity(const Path& name) const;

    // Every entry but "." and "..", in the order the file system gives them.
    std::vector<FolderEntry> list() const;

    // The regular file `name` for writing: created with the default
    // permissions of a new file, or emptied. A link at the name is refused,
    // not followed; a FIFO or device is refused, never waited on. Nothing,
    // and the file left as it is, when the file found there is `kept` (an
    // archive being read is never opened for writing).
    std::optional<OutputFile> create_file(const Path& name,
                                          const std::optional<FileIdentity>& kept = std::nullopt) const;

    // The file `name` for reading, opened as InputFile opens a path.
    InputFile open_file(const Path& name) const;

    // The folder's own access and modification times; false where refused.
    bool set_times(std::int64_t seconds, std::uint32_t nanoseconds) const;

private:
    Folder(Path path, int fd) : _path(std::move(path)), _fd(fd) {}

    Path _path;
    int _fd = -1;
};

} // namespace zip_service::platform
