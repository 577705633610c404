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
#include <optional>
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

// A file of no kind the engine reads.
class UnsupportedArchiveError : public InvalidValueError {
public:
    using InvalidValueError::InvalidValueError;
};

// The task stopped because a stop was requested (request_stop below).
class StoppedError : public ArchiveError {
public:
    using ArchiveError::ArchiveError;
};

// The password given for an encrypted member does not open it.
class WrongPasswordError : public InvalidValueError {
public:
    WrongPasswordError();
};

// The user declined to give a password; nothing was created for the task.
class PasswordCancelledError : public ArchiveError {
public:
    PasswordCancelledError();
};

// --- passwords ---------------------------------------------------------------
//
// Encrypted ZIP members are opened with a password the caller is asked for
// when the first one is met, and again when it does not open a later member
// (members of one archive may have different passwords). The engine keeps a
// password no longer than the operation and puts it in no message.

struct PasswordRequest {
    std::string archive_name; // the archive's file name, for the question
    std::string member_name; // the member that needs it
    bool previous_failed = false; // the last answer did not open this member
};

// Returns the password as UTF-8 text, or nothing when the user cancels.
using PasswordProvider = std::function<std::optional<std::string>(const PasswordRequest&)>;

// How packing to ZIP encrypts every member; none for the other formats.
enum class ZipEncryption { none, aes256, traditional };

struct PackingPassword {
    ZipEncryption method = ZipEncryption::none;
    std::string password; // UTF-8
};

// --- archive kinds ----------------------------------------------------------
//
// Every kind of archive the program knows by name, in the order the user sees
// them. The save and open dialogs, the command-line help, the registration
// with the system, the desktop entry and the macOS plist are all made from
// this one table; which archives can actually be unpacked is decided by their
// content.

// `other`: a kind read through libarchive or a lone compressed file; `lone`
// in ArchiveCompression marks the latter (one file, no container).
enum class ArchiveContainer { zip, tar, other };
enum class ArchiveCompression { none, gzip, bzip2, xz, zstd, lone };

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

inline constexpr std::array<ArchiveKind, 28> ARCHIVE_KINDS{{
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
     ".tar.xz",
     "TAR.XZ",
     ArchiveContainer::tar,
     ArchiveCompression::xz,
     "XZ",
     {"application/x-xz-compressed-tar"},
     {"org.tukaani.xz-archive"}},
    {"",
     ".txz",
     "TXZ",
     ArchiveContainer::tar,
     ArchiveCompression::xz,
     "TXZ",
     {"application/x-xz-compressed-tar"},
     {}},
    {"",
     ".tar.zst",
     "TAR.ZST",
     ArchiveContainer::tar,
     ArchiveCompression::zstd,
     "ZST",
     {"application/x-zstd-compressed-tar"},
     {}},
    {"",
     ".tzst",
     "TZST",
     ArchiveContainer::tar,
     ArchiveCompression::zstd,
     "TZST",
     {"application/x-zstd-compressed-tar"},
     {}},
    {"",
     ".7z",
     "7Z",
     ArchiveContainer::other,
     ArchiveCompression::none,
     "7Z",
     {"application/x-7z-compressed"},
     {"org.7-zip.7-zip-archive"}},
    {"",
     ".rar",
     "RAR",
     ArchiveContainer::other,
     ArchiveCompression::none,
     "RAR",
     {"application/vnd.rar", "application/x-rar"},
     {"com.rarlab.rar-archive"}},
    {"",
     ".lzh",
     "LZH",
     ArchiveContainer::other,
     ArchiveCompression::none,
     "LZH",
     {"application/x-lha", "application/x-lzh-compressed"},
     {}},
    {"",
     ".lha",
     "LHA",
     ArchiveContainer::other,
     ArchiveCompression::none,
     "LZH",
     {"application/x-lha", "application/x-lzh-compressed"},
     {}},
    {"",
     ".cab",
     "CAB",
     ArchiveContainer::other,
     ArchiveCompression::none,
     "CAB",
     {"application/vnd.ms-cab-compressed"},
     {}},
    {"",
     ".iso",
     "ISO",
     ArchiveContainer::other,
     ArchiveCompression::none,
     "ISO",
     {"application/x-cd-image", "application/vnd.efi.iso"},
     {"public.iso-image"}},
    {"",
     ".cpio",
     "CPIO",
     ArchiveContainer::other,
     ArchiveCompression::none,
     "CPIO",
     {"application/x-cpio"},
     {"public.cpio-archive"}},
    {"",
     ".xar",
     "XAR",
     ArchiveContainer::other,
     ArchiveCompression::none,
     "XAR",
     {"application/x-xar"},
     {"com.apple.xar-archive"}},
    {"", ".alz", "ALZ", ArchiveContainer::other, ArchiveCompression::none, "ALZ", {"application/x-alz"}, {}},
    {"", ".egg", "EGG", ArchiveContainer::other, ArchiveCompression::none, "EGG", {}, {}},
    {"",
     ".gz",
     "GZ",
     ArchiveContainer::other,
     ArchiveCompression::lone,
     "TAR.GZ",
     {"application/gzip"},
     {"org.gnu.gnu-zip-archive"}},
    {"",
     ".bz2",
     "BZ2",
     ArchiveContainer::other,
     ArchiveCompression::lone,
     "TAR.BZ2",
     {"application/x-bzip2", "application/x-bzip"},
     {"public.bzip2-archive"}},
    {"",
     ".xz",
     "XZ",
     ArchiveContainer::other,
     ArchiveCompression::lone,
     "XZ",
     {"application/x-xz"},
     {"org.tukaani.xz-archive"}},
    {"", ".zst", "ZST", ArchiveContainer::other, ArchiveCompression::lone, "ZST", {"application/zstd"}, {}},
    {"",
     ".lzma",
     "LZMA",
     ArchiveContainer::other,
     ArchiveCompression::lone,
     "LZMA",
     {"application/x-lzma"},
     {"org.tukaani.lzma-archive"}},
    {"", ".lz4", "LZ4", ArchiveContainer::other, ArchiveCompression::lone, "LZ4", {"application/x-lz4"}, {}},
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
// The same, every member encrypted when the format is ZIP; InvalidValueError
// for a password with another format or an empty password.
Path create_archive(const std::vector<Path>& source_paths, const Path& output_path,
                    std::string_view archive_format, const PackingPassword& encryption,
                    const ProgressCallback& report_progress = {});

// Unpacks an archive of any kind the table names (ZIP/JAR, the TAR family,
// 7z, RAR, LZH, CAB, ISO, CPIO, XAR, a lone compressed file), recognised by
// content, into output_directory, which is created when missing.
void extract_archive(const Path& archive_path, const Path& output_directory,
                     const ProgressCallback& report_progress = {});
// The same, asking `ask_password` for encrypted members. A member the
// password does not open fails with WrongPasswordError when the provider is
// not asked again (a check that cannot tell is caught by the member's
// CRC-32 or authentication code, and its file is removed); a cancelled
// question fails with PasswordCancelledError. Either way nothing is written
// for that member, and an output folder left empty is removed.
void extract_archive(const Path& archive_path, const Path& output_directory,
                     const PasswordProvider& ask_password, const ProgressCallback& report_progress = {});

// Which members an unpacking takes. Each name is a member's full name as
// list_archive shows it ("문서/보고서.txt"; a folder's with or without its
// trailing "/"), or a pattern where `*` stands for any run of characters,
// "/" included, and `?` for one character, as unzip and tar take them. A
// folder's name takes everything below it; the folders above a taken member
// come along. A name that matches no member fails the unpacking with
// InvalidValueError naming it, before any member is written (an output
// folder left empty goes, as on every failure). No names: every member.
struct MemberSelection {
    std::vector<std::string> names; // UTF-8
    // False: `*` and `?` are the names' own characters (names picked from a
    // listing, not typed).
    bool wildcards = true;
};

struct ExtractOptions {
    MemberSelection members;
    PasswordProvider ask_password;
    ProgressCallback report_progress;
};

// extract_archive with the members chosen; the members left out are
// neither checked nor written.
void extract_archive(const Path& archive_path, const Path& output_directory, const ExtractOptions& options);

// Whether the archive holds encrypted members that a password opens (ZIP,
// EGG, ALZ). Writes nothing.
bool archive_needs_password(const Path& archive_path);

// Whether the password passes the check of the archive's first encrypted
// member (the traditional scheme's check lets one wrong password in 256
// through; EGG and ALZ decrypt at most the member's first piece). False
// when nothing is encrypted.
bool password_opens_archive(const Path& archive_path, std::string_view password);

// The cheap part of extract_archive's first step: the archive exists and its
// kind is known by its first and last bytes. Fails as extract_archive would
// for a missing, unsupported or visibly cut-short archive; damage further in
// shows only when it is read.
void probe_archive(const Path& archive_path);

// --- stopping and messages ---------------------------------------------------

// Asks the running operation, on whatever thread, to stop at its next safe
// point: between members and between pieces of a member's data. It then fails
// with StoppedError and takes back what it made: no ".part" file and no new
// archive stay; an unpacking removes the files and folders it made and keeps
// what stood in the output folder before. Safe in a signal handler. The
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
    // Bytes once unpacked, as the archive declares them (not read here);
    // 0 for folders and links. Nothing when the archive states no size a
    // file is held to: a lone .gz or .bz2 file, or a lone .xz, .zst, .lzma
    // or .lz4 file whose maker left it out.
    std::optional<std::uint64_t> size = 0;
    // ISO 8601. TAR records UTC ("2024-05-01T09:30:00Z"); ZIP records the
    // maker's local time without a zone ("2024-05-01T18:30:00"). Empty when
    // the archive records none, or one that no date of the years 1 to 9999
    // stands for (a TAR time of 2^62 seconds, a ZIP date in month 13).
    std::string modified;
    bool encrypted = false; // the data needs a password; the name never does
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
// The same, asking for passwords as extract_archive does; a member whose
// password is wrong gets WrongPasswordError's message as its verdict, and a
// cancelled question fails the call.
std::vector<MemberVerdict> test_archive(const Path& archive_path, const PasswordProvider& ask_password);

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

// Whether standard input is a terminal (a console on Windows).
bool input_is_terminal();

// Shows the prompt on the terminal and reads one line typed there without
// showing it; nothing when the input ends first. UTF-8 on every system.
std::optional<std::string> read_hidden_line(std::string_view prompt);

} // namespace zip_service
