// The per-family member loops behind extract_archive (declared in
// zip_service.h). Private to the engine; here so that tests can reach them.
#pragma once

#include "zip_reader.h"
#include "zip_service.h"

namespace zip_service {

// Both paths already absolute and resolved; the output folder exists.
void _extract_zip_family(const Path& archive_path, const Path& output_directory,
                         const ProgressCallback& report_progress);
void _extract_tar_family(const Path& archive_path, const Path& output_directory,
                         const ProgressCallback& report_progress);

// True when the upper 16 bits of the external attributes, read as a Unix
// mode, have the type "symbolic link", whichever system made the entry.
bool _zip_member_is_symlink(const ZipMember& member);

// The TAR data rules for a file's permission bits: the bits of 0o755, no
// execute bits unless the owner may execute, and always owner read/write.
std::uint32_t _tar_file_mode(std::uint32_t member_mode);

} // namespace zip_service
