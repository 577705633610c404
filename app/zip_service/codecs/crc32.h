// CRC-32 as ZIP and gzip use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zip_service {

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
// The CRC-32 of A followed by B, from the CRC-32 of each and the length of B.
std::uint32_t crc32_join(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t size_b);

} // namespace zip_service
