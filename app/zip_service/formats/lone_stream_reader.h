// A lone compressed file (.gz, .bz2, .xz, .zst, .lzma) that holds no TAR:
// an archive of one member, named as gzip stored it, or else after the
// archive less its last extension. Read through the same decoded stream
// as a compressed TAR. (Lone LZ4 streams go through libarchive.)
#pragma once

#include "core/archive_reader.h"

#include <vector>

namespace zip_service {

// Each bids only after the TAR test, and only when the decoder reads the
// stream's start without a failure.
std::vector<ReaderKind> lone_stream_reader_kinds();

// True when the file starts with a gzip, bzip2, xz or zstd frame signature.
bool starts_with_stream_signature(FileSource& file);

} // namespace zip_service
