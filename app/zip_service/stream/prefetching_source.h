// Decoding on a helper thread, ahead of the reader.
#pragma once

#include "codecs/byte_source.h"

#include <memory>

namespace zip_service {

// Reads `inner` ahead on a helper thread, a few pieces of 1 MiB at most, so
// that decoding and the caller's work (writing files) overlap. `inner` must
// outlive the result and must not be used by anyone else meanwhile. A
// failure of `inner` reaches the caller after the bytes read before it.
std::unique_ptr<ByteSource> make_prefetching(ByteSource& inner);

} // namespace zip_service
