// The archive engine's public interface. Plain C++ over std::filesystem: no Qt.
//
// Every operation runs on the calling thread and fails by throwing one of the
// failure kinds below, whose what() is the finished UTF-8 message the user
// reads. File-system errors (std::filesystem::filesystem_error and friends)
// pass through with their own text.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zip_service {

using Path = std::filesystem::path;

// Receives whole percentages; called synchronously on the engine's thread.
using ProgressCallback = std::function<void(int)>;

// Base of every failure the engine raises itself.
class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(const std::string& message) : std::runtime_error(message) {}
};

// A missing source or archive.
class NotFoundError : public ArchiveError {
public:
    using ArchiveError::ArchiveError;
};

// A bad format key, a source that is the target, nothing to pack, an unsafe
// or refused member, a damaged archive.
class InvalidValueError : public ArchiveError {
public:
    using ArchiveError::ArchiveError;
};

// A file that no reader of the engine knows.
class UnsupportedArchiveError : public InvalidValueError {
public:
    using InvalidValueError::InvalidValueError;
};

// The job stopped because a stop was requested (request_stop below).
class StoppedError : public ArchiveError {
public:
    using ArchiveError::ArchiveError;
};

// --- archive kinds ----------------------------------------------------------
//
// Every kind of archive the program knows by name, in the order the user sees
// them. The save and open dialogs, the command-line help, the registration
// with the system, the desktop entry and the macOS plist are all made from
// this one table; which archives can actually be unpacked is decided by their
// content.

// other: a format with a reader of its own (EGG, ALZ), unpacked only.
enum class ArchiveContainer { zip, tar, other };
enum class ArchiveCompression { none, gzip, bzip2, xz };

struct ArchiveKind {
    // The Format key when the program can create this kind; empty when it
    // only unpacks it.
    std::string_view key;
    // In lower case; empty for a kind that is only recognised by content.
    std::string_view extension;
    // The kind's name in the texts the user reads ("TAR.GZ").
    std::string_view label;
    ArchiveContainer container = ArchiveContainer::zip;
    ArchiveCompression compression = ArchiveCompression::none;
    // The document type of the macOS bundle the kind is offered under.
    // Launch Services types a file by its last extension alone and, where a
    // document type names system types, ignores its extensions; so ".tar.gz"
    // goes with ".tgz" under gzip, and ".tbz2", which has no system type,
    // goes with ".tbz" rather than with ".tar.bz2".
    std::string_view document_type;
    std::array<std::string_view, 2> mime_types;
    std::array<std::string_view, 2> system_types; // macOS uniform type identifiers
};

inline constexpr std::array<ArchiveKind, 11> ARCHIVE_KINDS{{
    {"zip",
     ".zip",
     "ZIP",
     ArchiveContainer::zip,
     ArchiveCompression::none,
     "ZIP",
     {"application/zip"},
     {"public.zip-archive"}},
    {"",
     ".jar",
     "JAR",
     ArchiveContainer::zip,
     ArchiveCompression::none,
     "JAR",
     {"application/java-archive", "application/x-java-archive"},
     {"com.sun.java-archive"}},
    {"tar",
     ".tar",
     "TAR",
     ArchiveContainer::tar,
     ArchiveCompression::none,
     "TAR",
     {"application/x-tar"},
     {"public.tar-archive"}},
    {"tgz",
     ".tgz",
     "TGZ",
     ArchiveContainer::tar,
     ArchiveCompression::gzip,
     "TAR.GZ",
     {"application/x-compressed-tar"},
     {"org.gnu.gnu-zip-tar-archive"}},
    {"tar.gz",
     ".tar.gz",
     "TAR.GZ",
     ArchiveContainer::tar,
     ArchiveCompression::gzip,
     "TAR.GZ",
     {"application/x-compressed-tar"},
     {"org.gnu.gnu-zip-archive"}},
    // Both names of TAR with bzip2: shared-mime-info renamed it in 2.2 and
    // keeps the old one as an alias, so older and newer desktops each find theirs.
    {"",
     ".tbz",
     "TBZ",
     ArchiveContainer::tar,
     ArchiveCompression::bzip2,
     "TBZ",
     {"application/x-bzip-compressed-tar", "application/x-bzip2-compressed-tar"},
     {}},
    {"tbz2",
     ".tbz2",
     "TBZ2",
     ArchiveContainer::tar,
     ArchiveCompression::bzip2,
     "TBZ",
     {"application/x-bzip-compressed-tar", "application/x-bzip2-compressed-tar"},
     {}},
    {"tar.bz2",
     ".tar.bz2",
     "TAR.BZ2",
     ArchiveContainer::tar,
     ArchiveCompression::bzip2,
     "TAR.BZ2",
     {"application/x-bzip-compressed-tar", "application/x-bzip2-compressed-tar"},
     {"public.bzip2-archive"}},
    {"",
     "",
     "TAR.XZ",
     ArchiveContainer::tar,
     ArchiveCompression::xz,
     "",
     {"application/x-xz-compressed-tar"},
     {}},
    // The Korean formats, unpacked only.
    {"", ".alz", "ALZ", ArchiveContainer::other, ArchiveCompression::none, "ALZ", {"application/x-alz"}, {}},
    {"", ".egg", "EGG", ArchiveContainer::other, ArchiveCompression::none, "EGG", {"application/x-egg"}, {}},
}};

namespace archive_kinds_detail {

template <typename Keep>
constexpr std::size_t count_kinds(Keep keep)
{
    std::size_t count = 0;
    for (const ArchiveKind& kind : ARCHIVE_KINDS)
        if (keep(kind)) ++count;
    return count;
}

constexpr bool creatable(const ArchiveKind& kind) { return !kind.key.empty(); }
constexpr bool named(const ArchiveKind& kind) { return !kind.extension.empty(); }

} // namespace archive_kinds_detail

// The kinds that can be created, in the table's order.
inline constexpr auto CREATE_ARCHIVE_FORMATS = [] {
    std::array<ArchiveKind, archive_kinds_detail::count_kinds(archive_kinds_detail::creatable)> formats{};
    std::size_t at = 0;
    for (const ArchiveKind& kind : ARCHIVE_KINDS)
        if (archive_kinds_detail::creatable(kind)) formats[at++] = kind;
    return formats;
}();

// The extensions the program offers to open, in the table's order.
inline constexpr auto OPEN_ARCHIVE_EXTENSIONS = [] {
    std::array<std::string_view, archive_kinds_detail::count_kinds(archive_kinds_detail::named)> extensions{};
    std::size_t at = 0;
    for (const ArchiveKind& kind : ARCHIVE_KINDS)
        if (archive_kinds_detail::named(kind)) extensions[at++] = kind.extension;
    return extensions;
}();

// Extensions cut off an archive's name to name its extraction folder, longest
// first, so that ".tar.gz" goes as a whole.
inline constexpr auto SUPPORTED_ARCHIVE_EXTENSIONS = [] {
    auto extensions = OPEN_ARCHIVE_EXTENSIONS;
    // Insertion sort: stable, and std::stable_sort is not constexpr.
    for (std::size_t i = 1; i < extensions.size(); ++i)
        for (std::size_t j = i; j > 0 && extensions[j - 1].size() < extensions[j].size(); --j)
            std::swap(extensions[j - 1], extensions[j]);
    return extensions;
}();

// The creatable kind of a Format key, trimmed and case-folded first; fails
// with InvalidValueError for a key the table lacks.
const ArchiveKind& creatable_archive_kind(std::string_view archive_format);

// --- naming ---------------------------------------------------------------

std::string archive_extension(std::string_view archive_format);
Path ensure_archive_extension(const Path& output_path, std::string_view archive_format);
// True when the archive goes to a name other than the one given (keep.tar.gz
// packed as ZIP is keep.zip) and something already stands there: a file the
// user never named, to be replaced only when they say so.
bool replaces_unnamed_file(const Path& given, const Path& fixed);
// Splits a name into stem and last extension; the extension is empty when the
// name's last dot is its first or last character, or when it has no dot.
std::pair<std::string, std::string> split_last_extension(std::string_view name);
std::string default_extract_folder_name(const Path& archive_path);
Path unique_output_directory(const Path& path);

// --- packing and unpacking --------------------------------------------------

// Packs the sources into one archive of the given format; returns the target
// path with its extension fixed.
Path create_archive(const std::vector<Path>& source_paths, const Path& output_path,
                    std::string_view archive_format, const ProgressCallback& report_progress = {});

// Unpacks a ZIP/JAR, TAR-family, ALZ or EGG archive, recognised by content, into
// output_directory, which is created when missing.
void extract_archive(const Path& archive_path, const Path& output_directory,
                     const ProgressCallback& report_progress = {});

// --- stopping and messages ---------------------------------------------------

// Asks the running operation, on whatever thread, to stop at its next safe
// point: between members and between pieces of a member's data. It then fails
// with StoppedError and cleans up as after any failure (no ".part" file stays;
// an output folder keeps what was written). Safe in a signal handler. The
// request holds for the whole process until it is cleared.
void request_stop() noexcept;
void clear_stop_request() noexcept;

// The text the user reads for a failure of an engine operation: the engine's
// own failures as they are; an error of the file system or of the system as
// the system's own description in the user's language, then each path
// concerned on a line of its own; anything else its what().
std::string failure_message(const std::exception& failure);

// --- looking into an archive without unpacking it ----------------------------
//
// Both read the archive with the same readers, kind detection and member
// checks as extract_archive, so what they report is what it will do.

enum class EntryKind { file, folder, symlink, hardlink, device, fifo, other };

struct ArchiveEntry {
    std::string name; // decoded, as the reader presents it
    EntryKind kind = EntryKind::file;
    std::uint64_t size = 0; // bytes once unpacked; 0 for folders and links
    // ISO 8601. TAR records UTC ("2024-05-01T09:30:00Z"); ZIP records the
    // maker's local time without a zone ("2024-05-01T18:30:00"). Empty when
    // the archive records none.
    std::string modified;
};

// The members in archive order. Writes nothing. Fails as extract_archive
// does for a missing, unsupported or damaged archive.
std::vector<ArchiveEntry> list_archive(const Path& archive_path);

struct MemberVerdict {
    ArchiveEntry entry;
    // Empty when the member would be unpacked; otherwise the message with
    // which extract_archive would stop at this member.
    std::string problem;
};

// Reads every member through the checks of an unpacking into a new, empty
// folder: the path guard, the refusal of links, special members and
// encryption, the decompression with its size and CRC-32 tests, and names
// that clash with one another on disk. Writes nothing. A damaged archive
// that extract_archive would refuse before its first member fails the same
// way; otherwise every member gets its verdict.
std::vector<MemberVerdict> test_archive(const Path& archive_path);

// --- text and paths ---------------------------------------------------------

// Paths and UTF-8 text; on POSIX systems a path's bytes are taken as UTF-8.
std::string path_to_utf8(const Path& path);
Path path_from_utf8(std::string_view text);

// The text with each ill-formed UTF-8 sequence (a maximal subpart, as
// Unicode recommends) replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Replaces a leading "~" (alone or followed by a separator) with the user's
// home folder.
Path expand_user(const Path& path);

// --- for a command-line program ----------------------------------------------

// The program's arguments as UTF-8 text, whatever the system's own encoding.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Makes a console show the UTF-8 text the program writes.
void use_utf8_console();

// Calls `handler` with the signal's number when the user asks the program to
// stop (Ctrl-C, kill, a closed terminal); a second request ends it at once.
void on_stop_signals(void (*handler)(int));

} // namespace zip_service
