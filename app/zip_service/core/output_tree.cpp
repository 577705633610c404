#include "core/output_tree.h"

#include "core/path_guard.h"
#include "core/paths.h"

#include <system_error>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

// Folders kept open at once, besides the output folder: those members went
// to lately, with the last few above each. Enough for members that come
// folder by folder, or alternate between a few folders, far below the
// limit of open files.
constexpr std::size_t OPEN_FOLDERS = 64;
constexpr std::size_t KEPT_ABOVE = 16;
// A walk down a deep chain of folders keeps one folder in so many open
// besides, apart from the others, so that reopening a folder never walks
// down more than that many levels again, and a deep walk does not close the
// folders other members use.
constexpr std::size_t WAYPOINT_STRIDE = 32;
constexpr std::size_t WAYPOINTS = 64;

[[noreturn]] void fail(const char* what, const Path& path, std::errc error)
{
    throw fs::filesystem_error(what, path, std::make_error_code(error));
}

// What stands where a folder should be, as the file system would word it.
[[noreturn]] void not_a_folder(const Path& path, platform::ChildKind found)
{
    switch (found) {
    case platform::ChildKind::link: fail("create folder", path, std::errc::too_many_symbolic_link_levels);
    case platform::ChildKind::missing: fail("create folder", path, std::errc::no_such_file_or_directory);
    default: fail("create folder", path, std::errc::not_a_directory);
    }
}

// The components of `path` below `base`; `path` lies at or below `base`, as
// the guard's containment test compares them (whole non-empty components).
std::vector<std::string> components_below(const Path& path, const Path& base)
{
    std::size_t skip = 0;
    for (const Path& part : base)
        if (!part.empty()) ++skip;
    std::vector<std::string> parts;
    for (const Path& part : path) {
        if (part.empty()) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        parts.push_back(path_to_utf8(part));
    }
    return parts;
}

} // namespace

struct OutputTree::Node {
    Node* parent = nullptr;
    Path name; // within the parent; empty for the output folder
    std::unordered_map<std::string, std::unique_ptr<Node>>
        children; // real folders, made or checked; by UTF-8 name
    std::size_t depth = 0; // below the output folder
    std::shared_ptr<platform::Folder> folder; // while open
    std::list<Node*>* open_list = nullptr; // which of the tree's lists holds it, while open
    std::list<Node*>::iterator open_position;
    // Made by this job (or empty when it began): nothing in it was there
    // before the job, so whatever it holds that the job did not write was
    // put there since, and is refused rather than followed.
    bool fresh = false;
};

OutputTree::OutputTree(const Path& resolved_base, std::optional<platform::FileIdentity> kept)
    : _base(resolved_base),
      _kept(kept),
      _root(std::make_unique<Node>())
{
    _root->folder = std::make_shared<platform::Folder>(_base);
    _root->fresh = _root->folder->list().empty();
}

OutputTree::~OutputTree() = default;

OutputTree::Place OutputTree::check(std::string_view member_name, MemberNames names, bool is_folder)
{
    const std::vector<std::string> components = detail::member_name_components(member_name);
    if (names == MemberNames::zip || platform::BACKSLASH_SEPARATES)
        return locate(member_name, components, is_folder, false);

    // A TAR name is written with its backslashes, but judged as the guard
    // judges every name; only such a name needs both.
    if (member_name.find('\\') != std::string_view::npos && !components.empty())
        detail::resolve_inside(_base, components, member_name);
    return locate(member_name, detail::split_at_slashes(member_name), is_folder, false);
}

// Walks the components from the output folder. A component known as a real
// folder costs nothing; an unknown one is opened without following a link.
// The first link met hands the whole name to the guard's link-following
// resolution (follow); in `strict` mode, on the path that resolution gave,
// a link can only have been planted since, and is refused.
OutputTree::Place OutputTree::locate(std::string_view member_name, const std::vector<std::string>& components,
                                     bool is_folder, bool strict)
{
    Place place;
    place.folder = _root.get();
    place.is_folder = is_folder;
    const std::size_t folders = is_folder || components.empty() ? components.size() : components.size() - 1;
    std::size_t index = 0;

    // Members mostly come folder by folder: the folder of the last one is
    // tried first.
    if (!strict) {
        for (std::size_t i = 0; i < folders; ++i) {
            if (i > 0) place.key += '/';
            place.key += components[i];
        }
        place.remembered = true;
        place.depth = folders;
        if (_last_folder != nullptr && place.key.starts_with(_last_key) &&
            (_last_count == 0 || place.key.size() == _last_key.size() ||
             place.key[_last_key.size()] == '/') &&
            _last_count <= folders) {
            place.folder = _last_folder;
            index = _last_count;
        }
    }

    // The name as a path component; one the platform reads as more than a
    // name (a drive on Windows) is left to the guard's own joining and test.
    bool more_than_a_name = false;
    const auto part_of = [&](const std::string& component) {
        Path part = path_from_utf8(component);
        more_than_a_name = more_than_a_name || part.has_root_path() || part.has_parent_path();
        return part;
    };

    std::shared_ptr<platform::Folder> opened; // place.folder's, where this walk opened it
    for (; index < folders; ++index) {
        Node* node = place.folder;
        if (auto known = node->children.find(components[index]); known != node->children.end()) {
            place.folder = known->second.get();
            opened.reset();
            continue;
        }
        const Path part = part_of(components[index]);
        if (more_than_a_name) break;
        // A folder this job made holds no folder it does not know: making
        // the folder will tell what was put there since, if anything.
        if (node->fresh) break;
        platform::ChildKind found;
        const std::shared_ptr<platform::Folder> parent = opened ? opened : handle(node);
        ++_folders_opened;
        std::optional<platform::Folder> folder = parent->open_folder(part, found);
        if (folder) {
            opened = std::make_shared<platform::Folder>(std::move(*folder));
            place.folder = add_child(node, components[index], opened, false, folders - index <= KEPT_ABOVE);
            continue;
        }
        if (found == platform::ChildKind::link) {
            if (strict) fail("create folder", path_of(node) / part, std::errc::too_many_symbolic_link_levels);
            return follow(member_name, components, is_folder);
        }
        // Nothing there, or no folder: nothing below it exists, and making
        // the folders will say what is in the way.
        break;
    }
    // Where the walk ends, members go next.
    if (opened && !place.folder->folder) remember(place.folder, opened, true);
    for (std::size_t i = index; i < folders && !more_than_a_name; ++i)
        place.missing.emplace_back(components[i], part_of(components[i]));
    if (!is_folder && !components.empty()) place.name = part_of(components.back());
    if (more_than_a_name) {
        if (strict) fail("create", _base / path_from_utf8(member_name), std::errc::invalid_argument);
        return follow(member_name, components, is_folder);
    }

    // In a folder that held something before this job a link may stand at
    // the file's name; in a fresh one it cannot, short of being planted.
    if (!place.name.empty() && place.missing.empty() && !place.folder->fresh) {
        const auto status = handle(place.folder)->status(place.name);
        if (status && status->type == platform::FileType::symlink) {
            if (strict) fail("create file", path_of(place), std::errc::too_many_symbolic_link_levels);
            return follow(member_name, components, is_folder);
        }
    }
    return place;
}

OutputTree::Place OutputTree::follow(std::string_view member_name, const std::vector<std::string>& components,
                                     bool is_folder)
{
    const Path destination = detail::resolve_inside(_base, components, member_name);
    return locate(member_name, components_below(destination, _base), is_folder, true);
}

void OutputTree::make_folders(Place& place)
{
    std::shared_ptr<platform::Folder> parent;
    for (std::size_t i = 0; i < place.missing.size(); ++i) {
        const auto& [component, part] = place.missing[i];
        if (!parent) parent = handle(place.folder);
        const bool made = parent->make_folder(part);
        platform::ChildKind found;
        ++_folders_opened;
        std::optional<platform::Folder> folder = parent->open_folder(part, found);
        if (!folder) not_a_folder(path_of(place.folder) / part, found);
        parent = std::make_shared<platform::Folder>(std::move(*folder));
        place.folder =
            add_child(place.folder, component, parent, made, place.missing.size() - i <= KEPT_ABOVE);
        if (made) _made.emplace_back(place.folder, Path());
    }
    place.missing.clear();
    if (place.remembered) {
        _last_key = place.key;
        _last_folder = place.folder;
        _last_count = place.depth;
    }
}

std::optional<platform::OutputFile> OutputTree::create_file(Place& place)
{
    const FileSpot spot = file_spot(place);
    std::optional<platform::OutputFile> file = spot.folder->create_file(spot.name, _kept);
    if (file && file->made_new()) made_file(spot);
    return file;
}

OutputTree::FileSpot OutputTree::file_spot(Place& place)
{
    make_folders(place);
    if (place.name.empty()) fail("create file", path_of(place.folder), std::errc::is_a_directory);
    return {handle(place.folder), place.name, place.folder};
}

void OutputTree::made_file(const FileSpot& spot) { _made.emplace_back(spot.node, spot.name); }

void OutputTree::remove_made() noexcept
{
    // Windows removes no folder that a handle still holds open: every handle
    // of the tree is closed first.
    std::vector<Node*> nodes{_root.get()};
    while (!nodes.empty()) {
        Node* node = nodes.back();
        nodes.pop_back();
        node->folder.reset();
        node->open_list = nullptr;
        for (auto& child : node->children) nodes.push_back(child.second.get());
    }
    _open.clear();
    _waypoints.clear();
    _last_folder = nullptr;
    _last_key.clear();
    // Folders made here hold only what this job made, which goes first.
    for (auto made = _made.rbegin(); made != _made.rend(); ++made) {
        try {
            Path path = path_of(made->first);
            if (!made->second.empty()) path /= made->second;
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        } catch (...) {
            // No memory left for the path: that one stays.
        }
    }
}

bool OutputTree::set_folder_times(Place& place, std::int64_t seconds, std::uint32_t nanoseconds)
{
    make_folders(place);
    return handle(place.folder)->set_times(seconds, nanoseconds);
}

Path OutputTree::path_of(const Place& place) const
{
    Path path = path_of(place.folder);
    for (const auto& missing : place.missing) path /= missing.second;
    if (!place.name.empty()) path /= place.name;
    return path;
}

Path OutputTree::path_of(const Node* node) const
{
    std::vector<const Path*> names;
    for (; node != _root.get(); node = node->parent) names.push_back(&node->name);
    Path path = _base;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path /= **it;
    return path;
}

// The node's folder, opened again from the nearest open folder above it when
// it has been closed to make room; a folder replaced meanwhile is refused.
std::shared_ptr<platform::Folder> OutputTree::handle(Node* node)
{
    if (node->folder) {
        if (node != _root.get()) remember(node, node->folder, true);
        return node->folder;
    }
    std::vector<Node*> closed;
    Node* open = node;
    for (; !open->folder; open = open->parent) closed.push_back(open);
    std::shared_ptr<platform::Folder> current = open->folder;
    for (std::size_t i = closed.size(); i-- > 0;) {
        platform::ChildKind found;
        ++_folders_opened;
        std::optional<platform::Folder> folder = current->open_folder(closed[i]->name, found);
        if (!folder) not_a_folder(path_of(closed[i]), found);
        current = std::make_shared<platform::Folder>(std::move(*folder));
        remember(closed[i], current, i < KEPT_ABOVE);
    }
    return current;
}

OutputTree::Node* OutputTree::add_child(Node* parent, const std::string& component,
                                        std::shared_ptr<platform::Folder> folder, bool fresh, bool near)
{
    std::unique_ptr<Node>& slot = parent->children[component];
    if (!slot) {
        slot = std::make_unique<Node>();
        slot->parent = parent;
        slot->name = path_from_utf8(component);
        slot->fresh = fresh;
        slot->depth = parent->depth + 1;
    }
    remember(slot.get(), std::move(folder), near);
    return slot.get();
}

void OutputTree::remember(Node* node, std::shared_ptr<platform::Folder> folder, bool near)
{
    if (node->open_list) node->open_list->erase(node->open_position);
    node->open_list = nullptr;
    node->folder.reset();
    // Any other folder on the way down is closed once the walk has passed it.
    std::list<Node*>* list = near ? &_open : node->depth % WAYPOINT_STRIDE == 0 ? &_waypoints : nullptr;
    if (!list) return;
    node->folder = std::move(folder);
    list->push_front(node);
    node->open_list = list;
    node->open_position = list->begin();
    while (list->size() > (list == &_open ? OPEN_FOLDERS : WAYPOINTS)) {
        list->back()->folder.reset();
        list->back()->open_list = nullptr;
        list->pop_back();
    }
}

} // namespace zip_service
