// Record signatures and field values of the ZIP container (PKWARE APPNOTE),
// shared by the writer, the reader and the kind test.
#pragma once

#include <cstdint>

namespace zip_service::zip_format {

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_RECORD_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_END_RECORD_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;

// Extra field holding the 64-bit sizes and offset of an entry.
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;

// General-purpose flag: the name (and comment) is UTF-8.
constexpr std::uint16_t FLAG_UTF8_NAME = 1u << 11;

} // namespace zip_service::zip_format
