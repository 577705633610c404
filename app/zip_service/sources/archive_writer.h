// Packing, for every format: one driver (pack_archive) plans the job,
// walks the sources, refuses an empty result, guards the ".part" file,
// reports progress and renames; a format adds only what differs, its order
// and checks, and a writer that turns folders and files into its archive.
#pragma once

#include "sources/source_walk.h"
#include "zip_service.h"

#include <functional>
#include <memory>
#include <vector>

namespace zip_service {

class ArchiveWriter {
public:
    virtual ~ArchiveWriter() = default;
    // Entry names carry no final "/" for folders; the writer adds what its
    // format wants.
    virtual void add_directory(const SourceEntry& entry, SourceFolders& folders) = 0;
    virtual void add_file(const SourceEntry& entry, SourceFolders& folders) = 0;
    // Writes what the format has at its end and closes the file.
    virtual void finish() = 0;
};

class PackingFormat {
public:
    virtual ~PackingFormat() = default;
    // The failure for a source that is the target.
    virtual const char* same_target_message() const = 0;
    // Whether an empty source list still makes an (empty) archive; sources
    // that give no entry never do.
    virtual bool packs_empty_source_list() const = 0;
    // Puts the walked entries in the format's order and refuses what it
    // cannot store, before any file is touched.
    virtual void arrange(std::vector<SourceEntry>& entries) const = 0;
    // The writer on the temporary file, for the arranged entries it will be
    // given in order; it calls entry_done once per entry, on this thread,
    // when that entry is in the file.
    virtual std::unique_ptr<ArchiveWriter> open(const Path& temporary,
                                                const std::vector<SourceEntry>& entries,
                                                std::function<void()> entry_done) const = 0;
};

// The shared skeleton around a format's writer.
void pack_archive(const PackingFormat& format, const std::vector<Path>& source_paths, const Path& output_path,
                  const ProgressCallback& report_progress);

} // namespace zip_service
