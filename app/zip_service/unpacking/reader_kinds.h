// Which kind an archive is, told by its content: every kind's row, in the
// order they bid. Sits above the readers, which know only their own row.
#pragma once

#include "core/archive_reader.h"

#include <vector>

namespace zip_service {

// The kinds read through ArchiveReader, in the order they bid.
const std::vector<ReaderKind>& reader_kinds();

// The first kind of reader_kinds() which bids for the archive's file, if
// any; what its bid found is left in `archive.found` for its reader.
const ReaderKind* reader_kind_of(ArchiveFile& archive);

} // namespace zip_service
