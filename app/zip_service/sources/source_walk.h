// The walk of the source folders both writers pack, through open folder
// handles.
#pragma once

#include "platform/platform.h"
#include "sources/packing_plan.h"
#include "zip_service.h"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zip_service {

// Where an entry is on disk: its name in the folder that holds it, or, for a
// source, its whole resolved path.
struct SourcePlace {
    std::shared_ptr<const SourcePlace> folder; // none for a source
    Path name;
};

struct SourceEntry {
    std::string name; // entry name, "/" between components, no final "/"
    bool is_directory = false;
    std::shared_ptr<const SourcePlace> place; // how to reach it

    // Where it is on disk, for messages: made from the place when asked. A
    // path kept for every entry of a large tree cost more memory than all
    // the rest of the walk (about 20 MB for 23,586 files).
    Path path() const;
};

// Reaches entries through their open folders, one name at a time, so that a
// path longer than the system's limit still works; the folders used last
// stay open.
class SourceFolders {
public:
    std::shared_ptr<platform::Folder> folder(const std::shared_ptr<const SourcePlace>& place);
    // Status of the entry itself, a link not followed. Throws filesystem_error.
    platform::FileStatus status(const SourcePlace& place);
    platform::InputFile open_file(const SourcePlace& place);

private:
    using Open = std::pair<std::shared_ptr<const SourcePlace>, std::shared_ptr<platform::Folder>>;
    void remember(const std::shared_ptr<const SourcePlace>& place, std::shared_ptr<platform::Folder> folder);

    std::list<Open> _open; // the most recently used first
    std::unordered_map<const SourcePlace*, std::list<Open>::iterator> _index;
};

// Every folder and file to pack, in walk order: per source, its root folder,
// then for each folder the walk visits its sub-folders and then its files;
// sub-folders are entered after the listing, depth-first. Links inside
// folders, special files and excluded paths are left out; a folder that
// cannot be listed contributes nothing. A name that is not UTF-8 fails.
std::vector<SourceEntry> collect_source_entries(const std::vector<Path>& resolved_sources,
                                                const ExcludedPaths& excluded_paths);

} // namespace zip_service
