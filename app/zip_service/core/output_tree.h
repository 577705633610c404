// Where unpacked members are written: the output folder as a tree of open
// folders. Each member's name passes the path guard; then its folders are
// looked up one component at a time from the folder above, so the work per
// member does not grow with the depth of the folders already made, and paths
// longer than the system's limit work. Folders this job has made or checked
// are remembered; a link met on the way is followed, as the guard follows
// it, and refused when it leads outside.
#pragma once

#include "platform/platform.h"
#include "zip_service.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zip_service {

// How a member's name splits into folders. ZIP names split at "/" and "\"
// everywhere; TAR names at "/", and at "\" only where the platform says so.
enum class MemberNames { zip, tar };

class OutputTree {
    struct Node;

public:
    // `resolved_base`: the output folder, existing, absolute and resolved.
    // `kept`: a file never to be opened for writing (the archive being read).
    explicit OutputTree(const Path& resolved_base, std::optional<platform::FileIdentity> kept = std::nullopt);
    ~OutputTree();
    OutputTree(const OutputTree&) = delete;
    OutputTree& operator=(const OutputTree&) = delete;

    // Where one member goes, as check() found it.
    struct Place {
        Node* folder = nullptr; // the deepest folder that exists
        std::vector<std::pair<std::string, Path>> missing; // the folders still to make below it
        Path name; // a file's name in its folder; empty for a folder
        bool is_folder = false;
        std::string key; // the folders' names as the member gave them, "/" between
        std::size_t depth = 0; // how many names the key holds
        bool remembered = false; // reached by those names, no link in between
    };

    // The path guard for one member: the tests on its name, then the links
    // on disk along the way, followed, the result tested against the output
    // folder. Throws as the guard does; creates and changes nothing.
    Place check(std::string_view member_name, MemberNames names, bool is_folder);

    // Makes the folders the place still lacks; for a folder member the
    // folder itself too, an existing one accepted.
    void make_folders(Place& place);

    // Makes the folders and opens the member's file: created, or emptied if
    // it exists. A link or FIFO found there now was planted after check():
    // it is refused, not followed or waited on. Nothing, and nothing
    // changed, when the file there is the one the tree keeps.
    std::optional<platform::OutputFile> create_file(Place& place);

    // For a file opened on another thread: the place's folders made, the
    // handle of the folder the file goes in and its name there. A file made
    // new through it is told back with made_file(), so that remove_made()
    // takes it back too. Not for a folder member.
    struct FileSpot {
        std::shared_ptr<platform::Folder> folder;
        Path name;
        Node* node = nullptr;
    };
    FileSpot file_spot(Place& place);
    void made_file(const FileSpot& spot);
    // The file never to be opened for writing, as create_file() is given it.
    const std::optional<platform::FileIdentity>& kept() const { return _kept; }

    // The folder's own times (a folder member, after make_folders); false
    // where the system refuses.
    bool set_folder_times(Place& place, std::int64_t seconds, std::uint32_t nanoseconds);

    // The full path of a place, for messages.
    Path path_of(const Place& place) const;

    // Removes the files and folders this tree made, newest first, and leaves
    // whatever stood there before: what a stopped job takes back. A file
    // that existed and was written over stays as it now is.
    void remove_made() noexcept;

    // The permission bits a file made in this job got, where the system tells.
    std::optional<std::uint32_t> new_file_permissions() const { return _new_file_permissions; }

    // How many folders it has opened so far, the work that its members cost
    // beyond their own files.
    std::size_t folders_opened() const { return _folders_opened; }

private:
    Place locate(std::string_view member_name, const std::vector<std::string>& components, bool is_folder,
                 bool strict);
    Place follow(std::string_view member_name, const std::vector<std::string>& components, bool is_folder);
    std::shared_ptr<platform::Folder> handle(Node* node);
    // `near`: the folder is one of the last few of a walk down, so members
    // are likely to go there; otherwise it stays open only as a waypoint.
    Node* add_child(Node* parent, const std::string& component, std::shared_ptr<platform::Folder> folder,
                    bool fresh, bool near);
    void remember(Node* node, std::shared_ptr<platform::Folder> folder, bool near);
    Path path_of(const Node* node) const;

    Path _base;
    std::optional<platform::FileIdentity> _kept;
    std::optional<std::uint32_t> _new_file_permissions = platform::new_file_permissions();
    // What this job made, in the order made: a folder as its node (with no
    // name), a file as its folder's node and its name. Not full paths: an
    // archive of a hundred thousand files would keep tens of megabytes of
    // them for a clean-up that rarely comes.
    std::vector<std::pair<const Node*, Path>> _made;
    std::unique_ptr<Node> _root;
    std::list<Node*> _open; // nodes holding a folder, the most recently used first
    std::list<Node*> _waypoints; // the same for folders kept open on long walks down
    std::size_t _folders_opened = 0;
    std::string _last_key; // the folder of the last member, by its names
    Node* _last_folder = nullptr;
    std::size_t _last_count = 0;
};

} // namespace zip_service
