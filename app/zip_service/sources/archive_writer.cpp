#include "sources/archive_writer.h"

#include "core/progress_percent.h"
#include "core/stopping.h"
#include "core/temporary_file.h"
#include "sources/packing_plan.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace zip_service {

void pack_archive(const PackingFormat& format, const std::vector<Path>& source_paths, const Path& output_path,
                  const ProgressCallback& report_progress)
{
    const PackingPlan plan = prepare_packing(source_paths, output_path, format.same_target_message());
    std::vector<SourceEntry> entries = collect_source_entries(plan.sources, plan.excluded_paths);
    // Sources were given, yet none holds anything an archive can keep (a
    // FIFO, the archive itself): there is nothing to make.
    if (entries.empty() && (!source_paths.empty() || !format.packs_empty_source_list()))
        throw InvalidValueError("압축할 수 있는 파일이나 폴더가 없습니다.");
    format.arrange(entries);

    const std::size_t total_count = std::max<std::size_t>(1, entries.size());
    std::size_t completed_count = 0;

    remove_leftover_temporary(plan.temporary);
    TemporaryFileGuard guard(plan.temporary);
    {
        const auto writer = format.open(plan.temporary, entries, [&] {
            ++completed_count;
            if (report_progress) report_progress(progress_percent(completed_count, total_count));
        });
        SourceFolders folders;
        for (const SourceEntry& entry : entries) {
            stop_point();
            if (entry.is_directory)
                writer->add_directory(entry, folders);
            else
                writer->add_file(entry, folders);
        }
        writer->finish();
    }
    // A stop that came while the last pieces were written still counts:
    // the archive is not put in place, and an old one stays.
    stop_point();
    fs::rename(plan.temporary, plan.target);
    guard.commit();
    if (report_progress) report_progress(100);
}

} // namespace zip_service
