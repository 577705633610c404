// libdeflate's CRC-32 is several times faster than zlib's; zlib joins two.
#include "codecs/crc32.h"

#include <libdeflate.h>
#include <zlib.h>

namespace zip_service {

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    return libdeflate_crc32(crc, data, size);
}

// Pieces are far below the 2 GiB that z_off_t holds on every system.
std::uint32_t crc32_join(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t size_b)
{
    return static_cast<std::uint32_t>(crc32_combine(crc_a, crc_b, static_cast<z_off_t>(size_b)));
}

} // namespace zip_service
