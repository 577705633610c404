// Before any change on disk: the sources and the target resolved, and the
// checks that must pass first.
#pragma once

#include "zip_service.h"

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

} // namespace zip_service
