// The member path guard: where a member of an archive may be written.
#pragma once

#include "zip_service.h"

#include <string_view>

namespace zip_service {

// The absolute path, with every link already on disk followed, at which the
// member `member_name` (UTF-8, "/" or "\" as separators) may be written below
// `base_directory`: that folder itself or a path inside it. Throws
// InvalidValueError for a name that is unsafe in itself or that leads outside
// the folder; writes and creates nothing.
Path _safe_destination(const Path& base_directory, std::string_view member_name);

// The same guard for a base that resolve_path has resolved already: the extraction resolves its output folder once, not per member.
Path _safe_destination_below(const Path& resolved_base, std::string_view member_name);

} // namespace zip_service
