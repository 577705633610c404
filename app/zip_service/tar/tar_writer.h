// The TAR writer: pax members, plain or inside one gzip or bzip2 stream,
// under the packing driver of archive_writer.h.
#pragma once

#include "core/progress_percent.h"
#include "core/temporary_file.h"
#include "sources/packing_plan.h"
#include "sources/source_walk.h"
#include "zip_service.h"

#include <string>
#include <utility>
#include <vector>

namespace zip_service {

using TarMemberList = std::vector<std::pair<Path, std::string>>;

// archive_format is one of the TAR keys, already trimmed and folded.
void _create_tar_archive(const std::vector<Path>& source_paths, const Path& output_path,
                         std::string_view archive_format, const ProgressCallback& report_progress = {});
// The same for a kind already resolved (one of the TAR family).
void _create_tar_archive(const std::vector<Path>& source_paths, const Path& output_path,
                         const ArchiveKind& kind, const ProgressCallback& report_progress = {});

// Members in walk order, each folder at its place; folder names carry no
// final "/" here.
TarMemberList _collect_tar_entries(const std::vector<Path>& source_paths,
                                   const ExcludedPaths& excluded_paths);

} // namespace zip_service
