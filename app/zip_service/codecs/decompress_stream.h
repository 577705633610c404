// The decoders that the readers put on top of a byte source.
//
// Each decoder keeps one input buffer and the codec's own state, so memory
// does not grow with the data.
#pragma once

#include "codecs/byte_source.h"
// The readers put the decoders on the archive file.
#include "codecs/file_source.h"

#include <memory>

namespace zip_service {

enum class Codec {
    raw_deflate, // ZIP method 8
    gzip, // one or more gzip members, like gzip -d; junk after them is ignored
    bzip2, // one or more bzip2 streams (also ZIP method 12)
    xz, // concatenated .xz streams
    zip_lzma, // ZIP method 14: small header, then raw LZMA1
    lzma_alone, // .lzma files (LZMA-alone)
    zstd, // one or more zstd frames
};

// A decoder reading from `input`, which must outlive it. The decoder ends
// where its stream ends; input that ends before that raises DecodeError.
// zip_lzma_eos_marker: the ZIP entry says its LZMA data ends with an end
// marker (general purpose flag bit 1).
std::unique_ptr<ByteSource> make_decoder(Codec codec, ByteSource& input, bool zip_lzma_eos_marker = false);

} // namespace zip_service
