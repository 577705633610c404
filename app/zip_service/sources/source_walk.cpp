#include "sources/source_walk.h"

#include "core/path_guard.h"
#include "core/paths.h"
#include "core/stopping.h"
#include "platform/platform.h"
#include "sources/naming.h"
#include "text/text.h"

#include <system_error>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

// Shows a name that is not UTF-8 with U+FFFD in place of the bad bytes, so
// the message itself stays readable text.
std::string displayable(const Path& path) { return to_valid_utf8(path_to_utf8(path)); }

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

// Folders kept open at once while walking and reading the sources.
constexpr std::size_t OPEN_FOLDERS = 32;

struct Listing {
    std::vector<Path> folders;
    std::vector<Path> files;
};

// One folder's names in the order the file system gives them. Any error while
// listing drops the whole listing.
bool list_folder(SourceFolders& folders, const std::shared_ptr<const SourcePlace>& place, Listing& listing)
{
    std::vector<platform::FolderEntry> entries;
    try {
        entries = folders.folder(place)->list();
    } catch (const fs::filesystem_error&) {
        return false;
    }
    for (platform::FolderEntry& entry : entries) {
        // Links are never packed nor followed, whether they point to a
        // folder or a file, or nowhere. FIFOs, sockets and devices: reading
        // a FIFO would block the job for good, and the others have no data
        // to store.
        if (entry.type == platform::FileType::directory)
            listing.folders.push_back(std::move(entry.name));
        else if (entry.type == platform::FileType::regular)
            listing.files.push_back(std::move(entry.name));
    }
    return true;
}

// The target or its temporary file, also when the walk reaches their folder
// under another path. A file that cannot be examined is passed over as one
// whose path cannot be resolved.
bool is_excluded_file(SourceFolders& folders, const std::shared_ptr<const SourcePlace>& folder,
                      const Path& path, const Path& name, const ExcludedPaths& excluded_paths)
{
    if (excluded_paths.has_path(path)) return true;
    if (!excluded_paths.may_be_named(name)) return false;
    try {
        return excluded_paths.has_file(folders.folder(folder)->identity(name));
    } catch (const fs::filesystem_error&) {
        return true;
    }
}

void walk_folder(const std::shared_ptr<const SourcePlace>& root, const Path& root_path,
                 const std::string& root_name, const ExcludedPaths& excluded_paths,
                 std::vector<SourceEntry>& out)
{
    struct Pending {
        std::shared_ptr<const SourcePlace> place;
        Path path;
        std::string name;
    };
    SourceFolders folders;
    // Explicit stack instead of recursion: deep trees must not exhaust the
    // worker thread's stack. Sub-folders are pushed in reverse so that they
    // are entered in listing order.
    std::vector<Pending> stack{{root, root_path, root_name}};
    while (!stack.empty()) {
        stop_point(); // a walk of a large tree takes a while before the first member
        Pending current = std::move(stack.back());
        stack.pop_back();
        Listing listing;
        if (!list_folder(folders, current.place, listing)) continue;

        const auto place_of = [&](const Path& name) {
            return std::make_shared<const SourcePlace>(SourcePlace{current.place, name});
        };
        std::vector<Pending> children;
        children.reserve(listing.folders.size());
        for (const Path& folder : listing.folders) {
            Path path = current.path / folder;
            std::string name = current.name + "/" + checked_name(folder, path);
            auto place = place_of(folder);
            out.push_back({name, true, place});
            children.push_back({std::move(place), std::move(path), std::move(name)});
        }
        for (const Path& file : listing.files) {
            // The walked folders are canonical (the source is resolved and
            // linked sub-folders are not entered), and the file itself is no
            // link, so its path is already its resolved path.
            Path path = current.path / file;
            if (is_excluded_file(folders, current.place, path, file, excluded_paths)) continue;
            std::string name = current.name + "/" + checked_name(file, path);
            out.push_back({std::move(name), false, place_of(file)});
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
    }
}

} // namespace

std::vector<SourceEntry> collect_source_entries(const std::vector<Path>& resolved_sources,
                                                const ExcludedPaths& excluded_paths)
{
    RootNameSet used_names;
    std::vector<SourceEntry> entries;
    for (const Path& source : resolved_sources) {
        // The name is taken first, so a source skipped below still holds it.
        const std::string root_name = _unique_root_name(checked_name(source.filename(), source), used_names);
        const fs::file_status status = fs::status(source);
        auto place = std::make_shared<const SourcePlace>(SourcePlace{nullptr, source});
        if (fs::is_regular_file(status)) {
            if (!excluded_paths.has_path(source) && !excluded_paths.has_file(platform::file_identity(source)))
                entries.push_back({root_name, false, place});
        } else if (fs::is_directory(status)) {
            entries.push_back({root_name, true, place});
            walk_folder(place, source, root_name, excluded_paths, entries);
        }
        // A top-level FIFO, socket or device is passed over like an excluded
        // file: there is nothing in it that an archive could keep.
    }
    return entries;
}

Path SourceEntry::path() const
{
    std::vector<const Path*> names;
    for (const SourcePlace* at = place.get(); at != nullptr; at = at->folder.get())
        names.push_back(&at->name);
    Path path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path /= **it;
    return path;
}

std::shared_ptr<platform::Folder> SourceFolders::folder(const std::shared_ptr<const SourcePlace>& place)
{
    if (auto known = _index.find(place.get()); known != _index.end()) {
        _open.splice(_open.begin(), _open, known->second);
        return known->second->second;
    }
    // The nearest folder above that is open, or the source itself by its
    // path; then down again one name at a time.
    std::vector<std::shared_ptr<const SourcePlace>> closed;
    std::shared_ptr<platform::Folder> current;
    for (std::shared_ptr<const SourcePlace> at = place; !current; at = at->folder) {
        if (auto known = _index.find(at.get()); known != _index.end()) {
            current = known->second->second;
        } else if (!at->folder) {
            current = std::make_shared<platform::Folder>(at->name);
            remember(at, current);
        } else {
            closed.push_back(at);
        }
    }
    for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
        platform::ChildKind found;
        std::optional<platform::Folder> next = current->open_folder((*it)->name, found);
        if (!next) {
            // Replaced since the walk saw a folder there.
            const std::errc error =
                found == platform::ChildKind::missing ? std::errc::no_such_file_or_directory
                : found == platform::ChildKind::link  ? std::errc::too_many_symbolic_link_levels
                                                      : std::errc::not_a_directory;
            throw fs::filesystem_error("open folder", current->path() / (*it)->name,
                                       std::make_error_code(error));
        }
        current = std::make_shared<platform::Folder>(std::move(*next));
        remember(*it, current);
    }
    return current;
}

platform::FileStatus SourceFolders::status(const SourcePlace& place)
{
    if (!place.folder) return platform::status_no_follow(place.name);
    const std::shared_ptr<platform::Folder> parent = folder(place.folder);
    if (auto found = parent->status(place.name)) return *found;
    throw fs::filesystem_error("status", parent->path() / place.name,
                               std::make_error_code(std::errc::no_such_file_or_directory));
}

platform::InputFile SourceFolders::open_file(const SourcePlace& place)
{
    if (!place.folder) return platform::InputFile(place.name);
    return folder(place.folder)->open_file(place.name);
}

void SourceFolders::remember(const std::shared_ptr<const SourcePlace>& place,
                             std::shared_ptr<platform::Folder> folder)
{
    _open.emplace_front(place, std::move(folder));
    _index[place.get()] = _open.begin();
    while (_open.size() > OPEN_FOLDERS) {
        _index.erase(_open.back().first.get());
        _open.pop_back();
    }
}

} // namespace zip_service
