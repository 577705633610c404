// The member path guard: where a member of an archive may be written.
#pragma once

#include "zip_service.h"

#include <string>
#include <string_view>
#include <vector>

namespace zip_service {

// The absolute path, with every link already on disk followed, at which the
// member `member_name` (UTF-8, "/" or "\" as separators) may be written below
// `base_directory`: that folder itself or a path inside it. Throws
// InvalidValueError for a name that is unsafe in itself or that leads outside
// the folder; writes and creates nothing.
Path _safe_destination(const Path& base_directory, std::string_view member_name);

namespace detail {

// The same guard for a base that resolve_path has resolved already: the extraction resolves its output folder once, not per member.
Path safe_destination_below(const Path& resolved_base, std::string_view member_name);

// The guard in its two halves, for callers that walk the components
// themselves. First the tests on the name alone: the components left after
// the clean-up (UTF-8, none empty, "." or ".."); throws for an unsafe name.
std::vector<std::string> member_name_components(std::string_view member_name);

// A name's components with "/" alone as the separator, without the empty
// and "." ones; ".." stays, for the caller to judge.
std::vector<std::string> split_at_slashes(std::string_view name);

// Then the links on disk: the resolved base joined with `components`, every
// link along the way followed; throws InvalidValueError naming member_name
// when the result is not the base or below it.
Path resolve_inside(const Path& resolved_base, const std::vector<std::string>& components,
                    std::string_view member_name);

} // namespace detail

} // namespace zip_service
