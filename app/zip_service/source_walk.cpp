#include "source_walk.h"

#include "naming.h"
#include "path_guard.h"
#include "paths.h"
#include "text.h"

#include <system_error>

#include <unicode/utf8.h>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

// Shows a name that is not UTF-8 with U+FFFD in place of the bad bytes, so
// the message itself stays readable text.
std::string displayable(const Path& path)
{
    const std::string raw = path_to_utf8(path);
    const auto* s = reinterpret_cast<const uint8_t*>(raw.data());
    const int32_t length = static_cast<int32_t>(raw.size());
    std::string out;
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(raw, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

// Entry names are stored as UTF-8 in both formats; a name made of other bytes
// would be stored mangled, so it is refused instead.
std::string checked_name(const Path& component, const Path& full_path)
{
    std::string name = path_to_utf8(component);
    if (!is_valid_utf8(name))
        throw InvalidValueError("이름이 올바른 UTF-8 문자열이 아니어서 압축할 수 없습니다:\n" +
                                displayable(full_path));
    return name;
}

struct Listing {
    std::vector<Path> folders;
    std::vector<Path> files;
};

// One folder's names in the order the file system gives them. Any error while
// listing drops the whole listing.
bool list_folder(const Path& folder, Listing& listing)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        const fs::file_status link_status = entry.symlink_status(type_ec);
        if (type_ec) return false;
        if (fs::is_symlink(link_status)) {
            // Links are never packed nor followed, whether they point to a
            // folder or a file, or nowhere.
            continue;
        }
        if (fs::is_directory(link_status)) listing.folders.push_back(entry.path());
        else if (fs::is_regular_file(link_status)) listing.files.push_back(entry.path());
        // FIFOs, sockets and devices: reading a FIFO would block the job for
        // good, and the others have no data to store.
    }
    if (ec) return false;
    return true;
}

void walk_folder(const Path& root, const std::string& root_name, const ExcludedPaths& excluded_paths,
                 std::vector<SourceEntry>& out)
{
    struct Pending {
        Path path;
        std::string name;
    };
    // Explicit stack instead of recursion: deep trees must not exhaust the
    // worker thread's stack. Sub-folders are pushed in reverse so that they
    // are entered in listing order.
    std::vector<Pending> stack{{root, root_name}};
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        Listing listing;
        if (!list_folder(current.path, listing)) continue;

        std::vector<Pending> children;
        children.reserve(listing.folders.size());
        for (const Path& folder : listing.folders) {
            std::string name = current.name + "/" + checked_name(folder.filename(), folder);
            out.push_back({folder, name, true});
            children.push_back({folder, std::move(name)});
        }
        for (const Path& file : listing.files) {
            // The walked folders are canonical (the source is resolved and
            // linked sub-folders are not entered), and the file itself is no
            // link, so its path is already its resolved path.
            if (is_excluded(file, excluded_paths)) continue;
            out.push_back({file, current.name + "/" + checked_name(file.filename(), file), false});
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
    }
}

} // namespace

bool is_excluded(const Path& resolved, const ExcludedPaths& excluded_paths)
{
    for (const Path& excluded : excluded_paths)
        if (same_path(resolved, excluded)) return true;
    return false;
}

PackingPlan prepare_packing(const std::vector<Path>& source_paths, const Path& output_path,
                            const char* same_target_message)
{
    // Links are followed even when their target is missing, so that a link
    // at the target's place leads the archive to where it points and stays.
    const auto resolve = [](const Path& path) { return normalize_source(path); };
    PackingPlan plan;
    plan.target = resolve(output_path);
    plan.temporary = temporary_path_for(plan.target);
    plan.excluded_paths = {plan.target, plan.temporary};
    // Every path is resolved before any is tested, so a path that cannot be
    // resolved fails the call whatever its place in the list.
    plan.sources.reserve(source_paths.size());
    for (const Path& source : source_paths) plan.sources.push_back(resolve(source));
    for (const Path& resolved : plan.sources) {
        if (!fs::exists(resolved))
            throw NotFoundError("파일 또는 폴더를 찾을 수 없습니다:\n" + path_to_utf8(resolved));
        if (same_path(resolved, plan.target)) throw InvalidValueError(same_target_message);
    }
    fs::create_directories(plan.target.parent_path());
    return plan;
}

std::vector<SourceEntry> collect_source_entries(const std::vector<Path>& resolved_sources,
                                                const ExcludedPaths& excluded_paths)
{
    RootNameSet used_names;
    std::vector<SourceEntry> entries;
    for (const Path& source : resolved_sources) {
        // The name is taken first, so a source skipped below still holds it.
        const std::string root_name =
            _unique_root_name(checked_name(source.filename(), source), used_names);
        const fs::file_status status = fs::status(source);
        if (fs::is_regular_file(status)) {
            if (!is_excluded(source, excluded_paths)) entries.push_back({source, root_name, false});
        } else if (fs::is_directory(status)) {
            entries.push_back({source, root_name, true});
            walk_folder(source, root_name, excluded_paths, entries);
        }
        // A top-level FIFO, socket or device is passed over like an excluded
        // file: there is nothing in it that an archive could keep.
    }
    return entries;
}

int progress_percent(std::size_t done, std::size_t total)
{
    if (total == 0) total = 1;
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

TemporaryFileGuard::~TemporaryFileGuard()
{
    if (!armed_) return;
    std::error_code ignored;
    const fs::file_status status = fs::symlink_status(path_, ignored);
    if (fs::exists(status) && !fs::is_directory(status)) fs::remove(path_, ignored);
}

void remove_leftover_temporary(const Path& temporary)
{
    const fs::file_status status = fs::symlink_status(temporary);
    if (!fs::exists(status)) return;
    if (fs::is_directory(status))
        throw fs::filesystem_error("remove", temporary,
                                   std::make_error_code(std::errc::is_a_directory));
    fs::remove(temporary);
}

} // namespace zip_service
