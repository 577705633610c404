// Path helpers shared by the writers, the guard and the extraction.
#pragma once

#include "zip_service.h"

#include <deque>

namespace zip_service {

// The user's home folder.
Path home_directory();

// Makes the path absolute and follows every link as far as the path exists,
// also a link whose target does not exist yet; a part that does not exist
// stays as written. "." and ".." are removed.
Path resolve_path(const Path& path);

// Walks `pending` onto the already resolved `result` component by component,
// following links on disk the same way.
Path follow_links(Path result, std::deque<Path> pending);

// expand_user, then resolve_path.
Path normalize_source(const Path& path);

// Whole-path comparison: without regard to letter case on Windows, exactly elsewhere.
bool same_path(const Path& a, const Path& b);

// The path with ".part" appended to its whole final component.
Path temporary_path_for(const Path& target);

} // namespace zip_service
