// The decoder chosen by codec; each filter lives in a file of its own.
#include "codecs/decompress_stream.h"

#include "codecs/decoder_input.h"

namespace zip_service {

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
    return nullptr;
}

} // namespace zip_service
