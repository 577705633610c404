// A lone compressed file (.gz, .bz2, .xz, .zst, .lzma) that holds no TAR:
// an archive of one member, named as gzip stored it, or else after the
// archive less its last extension. Read through the same decoded stream
// as a compressed TAR. (Lone LZ4 streams go through libarchive.)
#pragma once

#include "core/archive_reader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zip_service {

// Each bids only after the TAR test, and only when the decoder reads the
// stream's start without a failure.
std::vector<ReaderKind> lone_stream_reader_kinds();

// True when the file starts with a gzip, bzip2, xz or zstd frame signature.
bool starts_with_stream_signature(FileSource& file);

// The size a lone LZ4 file unpacks to, when it is one frame whose header
// gives its content size; nothing otherwise. Reads at offsets: a reading
// under way puts the position back itself.
std::optional<std::uint64_t> lz4_stated_size(FileSource& file);

} // namespace zip_service
