// The decoder chosen by codec; each filter lives in a file of its own.
#include "decompress_stream.h"

#include "decoder_input.h"

#include <algorithm>

namespace zip_service {

// Turns a source's partial reads into whole skips and fills, and picks the decoder for a codec;
// both loops go on after a short read, because only a read of 0 means the end.
std::uint64_t ByteSource::skip(std::uint64_t count)
{
    unsigned char scratch[64 * 1024];
    std::uint64_t skipped = 0;
    while (skipped < count) {
        // The minimum is taken in 64 bits before narrowing, so a huge count cannot wrap; skipping
        // 100,000 bytes reads 65,536, then 34,464.
        std::size_t n =
            read(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, count - skipped)));
        if (n == 0) break;
        skipped += n;
    }
    return skipped;
}

std::size_t read_full(ByteSource& source, unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        std::size_t n = source.read(buffer + done, size - done);
        // A result below size therefore means the source ended early.
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::unique_ptr<ByteSource> make_decoder(Codec codec, ByteSource& input, bool zip_lzma_eos_marker)
{
    switch (codec) {
    case Codec::raw_deflate: return decoding::make_deflate_decoder(input, false);
    case Codec::gzip: return decoding::make_deflate_decoder(input, true);
    case Codec::bzip2: return decoding::make_bzip2_decoder(input);
    case Codec::xz: return decoding::make_xz_decoder(input);
    case Codec::zip_lzma: return decoding::make_zip_lzma_decoder(input, zip_lzma_eos_marker);
    case Codec::lzma_alone: return decoding::make_lzma_alone_decoder(input);
    case Codec::zstd: return decoding::make_zstd_decoder(input);
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return nullptr;
}

} // namespace zip_service
