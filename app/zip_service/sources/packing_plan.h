// Before any change on disk: the sources and the target resolved, and the
// checks that must pass first.
#pragma once

#include "platform/platform.h"
#include "zip_service.h"

#include <initializer_list>
#include <optional>
#include <vector>

namespace zip_service {

// The resolved target and its temporary file: nothing at these paths is
// packed, nor the same files reached by another path that the path text does
// not show (a bind mount of their folder): those are known by identity,
// taken when the list is made.
class ExcludedPaths {
public:
    ExcludedPaths() = default;
    ExcludedPaths(std::initializer_list<Path> resolved_paths);

    bool has_path(const Path& resolved) const;
    // Whether a file of this name may be one of them under another path:
    // another path to a folder keeps the names in it. Only such files are
    // worth the cost of their identity.
    bool may_be_named(const Path& file_name) const;
    bool has_file(const std::optional<platform::FileIdentity>& identity) const;

private:
    std::vector<Path> _paths;
    std::vector<Path> _names;
    std::vector<platform::FileIdentity> _files;
};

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

} // namespace zip_service
