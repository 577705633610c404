// Format table lookups and the names the engine proposes for archives,
// extraction folders and archive roots.
#include "sources/naming.h"

#include "core/paths.h"
#include "text/text.h"
#include "zip_service.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

constexpr std::string_view FALLBACK_ARCHIVE_NAME = "TavimorArchive";
constexpr std::string_view FALLBACK_FOLDER_NAME = "압축해제";
constexpr std::string_view FALLBACK_ROOT_NAME = "item";

// The creatable extensions without repetition, longest first, so that a
// compound ending such as ".tar.gz" is matched before ".gz"-like tails.
std::vector<std::string_view> known_extensions_longest_first()
{
    std::vector<std::string_view> extensions;
    for (const auto& format : CREATE_ARCHIVE_FORMATS)
        if (std::find(extensions.begin(), extensions.end(), format.extension) == extensions.end())
            extensions.push_back(format.extension);
    // A stable sort keeps extensions of equal length in table order, so the result doesn't vary
    // between calls.
    std::stable_sort(extensions.begin(), extensions.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    return extensions;
}

std::string file_name_utf8(const Path& path) { return path_to_utf8(path.filename()); }

} // namespace

// Trims and case-folds the request, then compares it exactly with each table key, so a key has to
// be stored already folded to be found. An unknown format throws, quoting the text as the caller
// gave it.
const ArchiveKind& creatable_archive_kind(std::string_view archive_format)
{
    const std::string key = casefold(trim(archive_format));
    for (const auto& format : CREATE_ARCHIVE_FORMATS)
        if (format.key == key) return format;
    throw InvalidValueError("지원하지 않는 압축 생성 형식입니다:\n" + std::string(archive_format));
}

std::string archive_extension(std::string_view archive_format)
{
    return std::string(creatable_archive_kind(archive_format).extension);
}

Path ensure_archive_extension(const Path& output_path, std::string_view archive_format)
{
    return ensure_archive_extension(output_path, creatable_archive_kind(archive_format));
}

// Expands the path first, then works on the file name alone. With ".zip" wanted, "a.ZIP" is
// returned with its case kept, while "notes.txt" becomes "notes.txt.zip" unless ".txt" is itself a
// creatable extension; a known ending is replaced instead of being added to.
Path ensure_archive_extension(const Path& output_path, const ArchiveKind& kind)
{
    const std::string extension(kind.extension);
    const Path path = expand_user(output_path);
    std::string name = file_name_utf8(path);
    const std::string folded = casefold(name);
    if (folded.ends_with(extension)) return path;

    for (std::string_view known : known_extensions_longest_first()) {
        if (folded.ends_with(known)) {
            // Extensions are ASCII, so their length in bytes is their length
            // in code points; the name itself may hold any letters.
            name = drop_last_code_points(name, code_point_count(known));
            break;
        }
    }
    // Empty when the name was nothing but another known extension, or when the path ends in a
    // separator: "out/" gives the fallback name inside "out".
    if (name.empty()) name = FALLBACK_ARCHIVE_NAME;
    return path.parent_path() / path_from_utf8(name + extension);
}

std::string default_extract_folder_name(const Path& archive_path)
{
    const std::string name = file_name_utf8(archive_path);
    const std::string folded = casefold(name);
    // The first match wins and nothing is sorted here, so the table must list a compound ending
    // before its own tail; otherwise "backup.tar.gz" could give "backup.tar".
    for (std::string_view extension : SUPPORTED_ARCHIVE_EXTENSIONS) {
        if (folded.ends_with(extension)) {
            std::string rest = drop_last_code_points(name, code_point_count(extension));
            return rest.empty() ? std::string(FALLBACK_FOLDER_NAME) : rest;
        }
    }
    // No supported extension matched, so whatever follows the last dot is cut: "data.bin" gives
    // "data". The stem is empty only if the file name was.
    std::string stem = split_last_extension(name).first;
    return stem.empty() ? std::string(FALLBACK_FOLDER_NAME) : stem;
}

// Compares file names only, so a change in the folder part alone gives false.
bool replaces_unnamed_file(const Path& given, const Path& fixed)
{
    if (fixed.filename() == given.filename()) return false;
    std::error_code error;
    // A link counts as present even if its target is missing. An error other than "not found"
    // yields another file type, so a path that can't be examined is reported as occupied.
    return fs::symlink_status(fixed, error).type() != fs::file_type::not_found;
}

// The number goes after the whole name, as in "a.b_2", and nothing is created here.
Path unique_output_directory(const Path& path)
{
    // fs::exists follows links and treats "not found" and "not a directory"
    // as absent; every other error is thrown to the caller.
    if (!fs::exists(path)) return path;
    const Path parent = path.parent_path();
    const std::string name = file_name_utf8(path);
    for (unsigned long long n = 2;; ++n) {
        Path candidate = parent / path_from_utf8(name + "_" + std::to_string(n));
        if (!fs::exists(candidate)) return candidate;
    }
}

// The extension keeps its dot, so joining both parts restores the name: "a.tar.gz" gives "a.tar"
// and ".gz". A leading or final dot starts no extension.
std::pair<std::string, std::string> split_last_extension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {std::string(name), std::string()};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string _unique_root_name(std::string_view name, RootNameSet& used_names)
{
    std::string candidate = name.empty() ? std::string(FALLBACK_ROOT_NAME) : std::string(name);
    // Split once, before the loop, so retries give "a_2.txt" then "a_3.txt", not "a_2_3.txt".
    const auto [stem, extension] = split_last_extension(candidate);
    std::string folded = casefold(candidate);
    // Numbered candidates are tested too: with "a.txt" and "a_2.txt" taken, "A.txt" becomes
    // "A_3.txt". The set holds the folded form; the caller gets the original case.
    for (unsigned long long n = 2; used_names.contains(folded); ++n) {
        candidate = stem + "_" + std::to_string(n) + extension;
        folded = casefold(candidate);
    }
    used_names.insert(std::move(folded));
    return candidate;
}

} // namespace zip_service
