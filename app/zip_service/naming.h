// Naming helpers private to the engine.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace zip_service {

// Case-folded names already given to the top-level sources of one archive.
using RootNameSet = std::unordered_set<std::string>;

// Splits a name into stem and last extension; the extension is empty when the
// name's last dot is its first or last character, or when it has no dot.
std::pair<std::string, std::string> split_last_extension(std::string_view name);

// A name for one top-level source that no earlier source of the same archive
// uses, compared after case folding; records the name it gives out.
std::string _unique_root_name(std::string_view name, RootNameSet& used_names);

} // namespace zip_service
