// Record signatures and field values of the ZIP container (PKWARE APPNOTE),
// shared by the writer, the reader and the kind test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zip_service::zip_format {

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_RECORD_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_END_RECORD_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;

// Fixed parts of the records, before their variable-length fields.
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t ZIP64_END_RECORD_SIZE = 56;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;

// Compression methods this system reads; it writes Deflate.
constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;
constexpr std::uint16_t METHOD_BZIP2 = 12;
constexpr std::uint16_t METHOD_LZMA = 14;

// WinZip AES: the method recorded for encrypted members, and the extra field
// (version, vendor "AE", strength, the real method) that goes with it.
constexpr std::uint16_t METHOD_AES = 99;
constexpr std::uint16_t AES_EXTRA_ID = 0x9901;
constexpr std::size_t AES_EXTRA_SIZE = 7;

// General-purpose flags: encrypted data, and PKWARE's strong encryption.
constexpr std::uint16_t FLAG_ENCRYPTED = 1u << 0;
constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 1u << 6;
// General-purpose flag: CRC-32 and sizes follow the data.
constexpr std::uint16_t FLAG_DATA_DESCRIPTOR = 1u << 3;

// Extra field holding the 64-bit sizes and offset of an entry.
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;

// Info-ZIP Unicode Path field: the entry's name in UTF-8 beside a legacy one.
constexpr std::uint16_t UNICODE_PATH_EXTRA_ID = 0x7075;

// General-purpose flag: the name (and comment) is UTF-8.
constexpr std::uint16_t FLAG_UTF8_NAME = 1u << 11;
// General-purpose flag: LZMA data ends with an end-of-stream marker.
constexpr std::uint16_t FLAG_LZMA_EOS_MARKER = 1u << 1;
// General-purpose flag: compressed patched data, which no common tool writes.
constexpr std::uint16_t FLAG_PATCHED_DATA = 1u << 5;

// Little-endian fields, as every ZIP record stores them.
inline std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const unsigned char* p)
{
    return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// The data of the first extra field with this id. A field that claims more
// bytes than are left ends the walk, and one too short for its own header is
// tolerated, as other readers do.
inline std::optional<std::span<const unsigned char>> find_extra_field(const unsigned char* extra,
                                                                      std::size_t size, std::uint16_t id)
{
    std::size_t p = 0;
    while (size - p >= 4) {
        const std::uint16_t field_id = le16(extra + p);
        const std::uint16_t length = le16(extra + p + 2);
        p += 4;
        if (length > size - p) break;
        if (field_id == id) return std::span<const unsigned char>(extra + p, length);
        p += length;
    }
    return std::nullopt;
}

} // namespace zip_service::zip_format
