// The one entry for packing: normalises the key, fixes the target's
// extension, and hands the work to the ZIP or the TAR writer.
#include "paths.h"
#include "tar_writer.h"
#include "text.h"
#include "zip_service.h"
#include "zip_writer.h"

namespace zip_service {

Path create_archive(const std::vector<Path>& source_paths, const Path& output_path,
                    std::string_view archive_format, const ProgressCallback& report_progress)
{
    const std::string key = casefold(trim(archive_format));
    const Path target = ensure_archive_extension(output_path, key);
    if (key == "zip")
        create_zip(source_paths, target, report_progress);
    else
        _create_tar_archive(source_paths, target, key, report_progress);
    return target;
}

} // namespace zip_service
