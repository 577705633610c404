// The ZIP writer: Deflate entries in a ZIP archive, under the packing driver
// of archive_writer.h.
#pragma once

#include "zip_service.h"

#include <vector>

namespace zip_service {

inline void create_zip(const std::vector<Path>& source_paths, const Path& output_path,
                       const ProgressCallback& report_progress = {});

// With a password every file's data is encrypted (folders have none); names
// stay readable, as the format has them.
void create_zip(const std::vector<Path>& source_paths, const Path& output_path,
                const PackingPassword& encryption, const ProgressCallback& report_progress = {});

inline void create_zip(const std::vector<Path>& source_paths, const Path& output_path,
                       const ProgressCallback& report_progress)
{
    create_zip(source_paths, output_path, PackingPassword{}, report_progress);
}

} // namespace zip_service
