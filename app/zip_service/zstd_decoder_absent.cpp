// The Windows build has no libzstd yet: a zstd stream is not one this build
// decodes, so TAR.ZST and .zst files are reported as unsupported there.
#include "decoder_input.h"

namespace zip_service::decoding {

std::unique_ptr<ByteSource> make_zstd_decoder(ByteSource&) { throw DecodeError(MESSAGE_CORRUPT); }

} // namespace zip_service::decoding
