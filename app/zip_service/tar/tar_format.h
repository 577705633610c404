// The TAR header block (ustar, and the GNU and star variants readers meet)
// and pax extended records: field layout, numbers, checksum. Shared by the
// reader, the writer and the kind test, as zip_format.h is for ZIP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zip_service::tar_format {

constexpr std::size_t BLOCK_SIZE = 512;
// Writers end an archive on a whole record of 20 blocks, as tar does.
constexpr std::size_t RECORD_SIZE = 20 * BLOCK_SIZE;

struct Field {
    std::size_t offset;
    std::size_t size;
};

// ustar
constexpr Field NAME{0, 100};
constexpr Field MODE{100, 8};
constexpr Field UID{108, 8};
constexpr Field GID{116, 8};
constexpr Field SIZE{124, 12};
constexpr Field MTIME{136, 12};
constexpr Field CHECKSUM{148, 8};
constexpr std::size_t TYPE_FLAG = 156;
constexpr Field LINK_NAME{157, 100};
constexpr Field MAGIC{257, 6};
constexpr Field VERSION{263, 2};
constexpr Field USER_NAME{265, 32};
constexpr Field GROUP_NAME{297, 32};
constexpr Field DEVICE_MAJOR{329, 8};
constexpr Field DEVICE_MINOR{337, 8};
constexpr Field PREFIX{345, 155};
constexpr std::string_view USTAR_MAGIC{"ustar\0", 6};
constexpr std::string_view USTAR_VERSION{"00", 2};

// star keeps times after a shorter prefix and marks its blocks at the end.
constexpr Field STAR_PREFIX{345, 131};
constexpr Field STAR_MAGIC{508, 4};
constexpr std::string_view STAR_MAGIC_TEXT{"tar\0", 4};

// Old GNU sparse headers (type 'S'): map entries of an offset and a size, a
// flag saying that extension blocks follow, and the file's real size.
constexpr std::size_t SPARSE_ENTRY_SIZE = 24;
constexpr Field SPARSE_ENTRY_OFFSET{0, 12};
constexpr Field SPARSE_ENTRY_NUMBYTES{12, 12};
constexpr std::size_t SPARSE_HEADER_MAP = 386;
constexpr std::size_t SPARSE_HEADER_ENTRIES = 4;
constexpr std::size_t SPARSE_HEADER_EXTENDED = 482;
constexpr Field SPARSE_REAL_SIZE{483, 12};
constexpr std::size_t SPARSE_EXTENSION_ENTRIES = 21;
constexpr std::size_t SPARSE_EXTENSION_EXTENDED = 504;

// Bytes after `size` up to the next block boundary.
constexpr std::uint64_t padding_for(std::uint64_t size)
{
    return (BLOCK_SIZE - size % BLOCK_SIZE) % BLOCK_SIZE;
}

// --- reading ------------------------------------------------------------------

// A number field: octal text padded with spaces or NULs (all padding reads
// as 0), or GNU base-256 when the top bit of the first byte is set.
std::optional<std::int64_t> parse_number(const unsigned char* field, std::size_t size);
inline std::optional<std::int64_t> parse_number(const unsigned char* block, Field field)
{
    return parse_number(block + field.offset, field.size);
}

// A text field up to its first NUL.
std::string field_text(const unsigned char* block, Field field);

bool is_zero_block(const unsigned char* block);

// True when a block is a header that can be read: its checksum matches
// (unsigned or signed sum, both written in the wild) and its number fields
// are readable.
bool is_readable_header(const unsigned char* block);

// --- writing ------------------------------------------------------------------

// Whether octal digits filling all but the field's last byte hold the value.
bool fits_octal(std::uint64_t value, std::size_t size);
// Octal digits, the last byte NUL.
void put_octal(unsigned char* block, Field field, std::uint64_t value);
// Text cut to the field; the rest stays as it is (zeros in a fresh block).
void put_text(unsigned char* block, Field field, std::string_view text);
// Fills the checksum field of an otherwise finished header.
void put_checksum(unsigned char* block);

// --- pax extended records -----------------------------------------------------

using PaxRecords = std::vector<std::pair<std::string, std::string>>;

// A decimal number as pax records write them; leading zeros are allowed.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

// pax time: [-]seconds[.fraction]
bool parse_pax_time(std::string_view text, std::int64_t& seconds, std::uint32_t& nanoseconds);

// "<length> <key>=<value>\n", repeated; nothing when any record is malformed.
std::optional<PaxRecords> parse_pax_records(const std::string& data);

// One "length keyword=value\n" record; the length counts its own digits.
std::string pax_record(std::string_view keyword, std::string_view value);

// POSIX seconds with the fraction, without trailing zeros: 1700000000.5,
// 1700000000 for a whole second, -1.25 before 1970.
std::string pax_time(std::int64_t seconds, std::uint32_t nanoseconds);

} // namespace zip_service::tar_format
