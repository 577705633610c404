/*
 * Default behaviour for byte sources, built on read() alone, plus a helper that repeats short
 * reads until a buffer is full.
 */
#include "codecs/byte_source.h"

#include <algorithm>
#include <stdexcept>

namespace zip_service {

std::uint64_t ByteSource::skip(std::uint64_t count)
{
    unsigned char scratch[64 * 1024];
    std::uint64_t skipped = 0;
    while (skipped < count) {
        // Skipping 100,000 bytes reads 65,536 and then 34,464.
        std::size_t n =
            read(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, count - skipped)));
        if (n == 0) break;
        skipped += n;
    }
    return skipped;
}

std::size_t ByteSource::borrow(const unsigned char*&, std::size_t)
{
    throw std::logic_error("this source does not lend its buffers");
}

std::size_t read_full(ByteSource& source, unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        std::size_t n = source.read(buffer + done, size - done);
        // A short read is not the end; only 0 is, so a result below `size` means the source ran
        // out.
        if (n == 0) break;
        done += n;
    }
    return done;
}

} // namespace zip_service
