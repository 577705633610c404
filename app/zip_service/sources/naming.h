// Naming helpers private to the engine.
#pragma once

#include "zip_service.h"

#include <string>
#include <string_view>
#include <unordered_set>

namespace zip_service {

// Case-folded names already given to the top-level sources of one archive.
using RootNameSet = std::unordered_set<std::string>;

// A name for one top-level source that no earlier source of the same archive
// uses, compared after case folding; records the name it gives out.
std::string _unique_root_name(std::string_view name, RootNameSet& used_names);

// ensure_archive_extension for a kind already resolved.
Path ensure_archive_extension(const Path& output_path, const ArchiveKind& kind);

} // namespace zip_service
