// The ZIP writer: Deflate entries in a ZIP archive written beside the target
// and renamed onto it when complete.
#pragma once

#include "zip_service.h"

#include <vector>

namespace zip_service {

void create_zip(const std::vector<Path>& source_paths, const Path& output_path,
                const ProgressCallback& report_progress = {});

} // namespace zip_service
