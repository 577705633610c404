// What both writers share before and around writing: resolving the sources
// and the target, the checks that precede any change on disk, the walk of the
// source folders, the percentage, and the temporary file's clean-up.
#pragma once

#include "platform.h"
#include "zip_service.h"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zip_service {

// The resolved target and its temporary file: nothing at these paths is packed.
using ExcludedPaths = std::vector<Path>;

bool is_excluded(const Path& resolved, const ExcludedPaths& excluded_paths);

struct PackingPlan {
    std::vector<Path> sources; // resolved, in the caller's order
    Path target; // resolved
    Path temporary; // the target's path with ".part" appended
    ExcludedPaths excluded_paths;
};

// Resolves sources and target, fails on a missing source (not-found) or on a
// source that is the target (invalid-value with same_target_message), each
// source tested in order, and only then creates the target's folder.
PackingPlan prepare_packing(const std::vector<Path>& source_paths, const Path& output_path,
                            const char* same_target_message);

// Where an entry is on disk: its name in the folder that holds it, or, for a
// source, its whole resolved path.
struct SourcePlace {
    std::shared_ptr<const SourcePlace> folder; // none for a source
    Path name;
};

struct SourceEntry {
    Path path; // where it is on disk, for messages and comparisons
    std::string name; // entry name, "/" between components, no final "/"
    bool is_directory = false;
    std::shared_ptr<const SourcePlace> place; // how to reach it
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

// Whole percentage of done out of total (at least 1): the quotient is taken
// in double precision before the scaling, then truncated.
int progress_percent(std::size_t done, std::size_t total);

// Removes the temporary file when writing ends without commit().
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(Path path) : _path(std::move(path)) {}
    ~TemporaryFileGuard();
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    void commit() { _armed = false; }

private:
    Path _path;
    bool _armed = true;
};

// Removes a file or link left at the temporary path by an earlier run; a
// folder there is an error, reported as the file system reports it.
void remove_leftover_temporary(const Path& temporary);

} // namespace zip_service
