/*
 * Translates between the raw bytes of TAR headers and pax records and the numbers, texts and times
 * they hold. The reading functions check what they parse and report malformed input by an empty
 * optional or false, without throwing for it themselves. The writing functions fill a block the
 * caller provides and trust its values, so a number is tested with fits_octal() before
 * put_octal(), and put_checksum() comes last because it sums the other fields. The functions share
 * no state.
 */
#include "tar/tar_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zip_service::tar_format {

namespace {

struct Checksums {
    std::int64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
};

// The sum of all bytes with the checksum field taken as spaces.
Checksums checksums_of(const unsigned char* block)
{
    Checksums sums;
    for (std::size_t i = 0; i < BLOCK_SIZE; ++i) {
        const bool in_field = i >= CHECKSUM.offset && i < CHECKSUM.offset + CHECKSUM.size;
        const unsigned char c = in_field ? ' ' : block[i];
        sums.unsigned_sum += c;
        // The two sums part at bytes above 0x7F: 0xC3 adds 195 to one and -61 to the other.
        sums.signed_sum += static_cast<signed char>(c);
    }
    return sums;
}

bool header_numbers_readable(const unsigned char* block)
{
    for (Field field : {MODE, UID, GID, SIZE, MTIME, DEVICE_MAJOR, DEVICE_MINOR})
        if (!parse_number(block, field)) return false;
    // Base-256 can hold a negative number, which a time may be but a size may not.
    if (*parse_number(block, SIZE) < 0) return false;
    // For other types these bytes lie inside PREFIX and are text, so they are read as numbers only
    // for 'S'.
    if (block[TYPE_FLAG] == 'S') {
        for (std::size_t i = 0; i < SPARSE_HEADER_ENTRIES; ++i) {
            const unsigned char* entry = block + SPARSE_HEADER_MAP + i * SPARSE_ENTRY_SIZE;
            if (!parse_number(entry, SPARSE_ENTRY_OFFSET) || !parse_number(entry, SPARSE_ENTRY_NUMBYTES))
                return false;
        }
        if (!parse_number(block, SPARSE_REAL_SIZE)) return false;
    }
    return true;
}

} // namespace

std::optional<std::int64_t> parse_number(const unsigned char* field, std::size_t size)
{
    if (size > 0 && (field[0] & 0x80)) {
        // The second bit is the sign. A negative number is read through its inverted bytes and
        // turned back at the end: a field of all 0xFF gives 0, and ~0 is -1.
        const unsigned char invert = (field[0] & 0x40) ? 0xFF : 0x00;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            unsigned char c = field[i] ^ invert;
            if (i == 0) c &= 0x7F;
            // The shift would push out a top byte that is in use. A 12-byte field can spell more
            // than 63 bits, so such a number is refused, not cut.
            if ((value >> 56) != 0) return std::nullopt;
            value = (value << 8) | c;
        }
        if ((value >> 63) != 0) return std::nullopt;
        return invert ? ~static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    }
    std::size_t begin = 0;
    std::size_t end = size;
    while (begin < end && (field[begin] == ' ' || field[begin] == 0)) ++begin;
    // The text ends at its first NUL; some writers leave bytes behind it.
    if (const void* nul = std::memchr(field + begin, 0, end - begin))
        end = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - field);
    while (end > begin && field[end - 1] == ' ') --end;
    // "0000644" gives 6 * 64 + 4 * 8 + 4 = 420; a field of padding alone skips the loop and gives
    // 0.
    std::uint64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (field[i] < '0' || field[i] > '7') return std::nullopt;
        // From below 2^60, one more octal digit stays below 2^63, so the result fits the signed
        // type.
        if ((value >> 60) != 0) return std::nullopt;
        value = value * 8 + (field[i] - '0');
    }
    return static_cast<std::int64_t>(value);
}

std::string field_text(const unsigned char* block, Field field)
{
    const unsigned char* start = block + field.offset;
    // A text may fill its field with no NUL, as a name of exactly 100 bytes does.
    const auto* end = static_cast<const unsigned char*>(std::memchr(start, 0, field.size));
    return std::string(reinterpret_cast<const char*>(start),
                       end ? static_cast<std::size_t>(end - start) : field.size);
}

bool is_zero_block(const unsigned char* block)
{
    return std::all_of(block, block + BLOCK_SIZE, [](unsigned char c) { return c == 0; });
}

bool is_readable_header(const unsigned char* block)
{
    auto recorded = parse_number(block, CHECKSUM);
    if (!recorded) return false;
    const Checksums sums = checksums_of(block);
    // An all-zero block is refused here: its field reads as 0, while the eight assumed spaces sum
    // to 256.
    if (*recorded != sums.unsigned_sum && *recorded != sums.signed_sum) return false;
    return header_numbers_readable(block);
}

bool fits_octal(std::uint64_t value, std::size_t size)
{
    // The last byte is left for the NUL and each other byte holds 3 bits: size 8 takes up to
    // 2,097,151, size 12 anything below 8 GiB. A shift by 64 or more is undefined, hence the first
    // test below. The size must be at least 1.
    const unsigned bits = static_cast<unsigned>(3 * (size - 1));
    return bits >= 64 || value < (std::uint64_t{1} << bits);
}

void put_octal(unsigned char* block, Field field, std::uint64_t value)
{
    // Fills from the right, with zeros to the left: 420 in 8 bytes becomes "0000644". High digits
    // that do not fit are dropped silently.
    for (std::size_t i = field.size - 1; i-- > 0;) {
        block[field.offset + i] = static_cast<unsigned char>('0' + (value & 7));
        value >>= 3;
    }
    block[field.offset + field.size - 1] = 0;
}

void put_text(unsigned char* block, Field field, std::string_view text)
{
    std::memcpy(block + field.offset, text.data(), std::min(field.size, text.size()));
}

void put_checksum(unsigned char* block)
{
    // Six digits, NUL, space: the form every reader accepts.
    const auto sum = static_cast<unsigned>(checksums_of(block).unsigned_sum);
    char digits[8];
    // The largest sum is 504 * 255 + 8 * 32 = 128,776, below the 262,144 that six octal digits can
    // count.
    std::snprintf(digits, sizeof digits, "%06o", sum);
    std::memcpy(block + CHECKSUM.offset, digits, 6);
    block[CHECKSUM.offset + 6] = 0;
    block[CHECKSUM.offset + 7] = ' ';
}

std::optional<std::uint64_t> parse_decimal(std::string_view text)
{
    // Leading zeros are allowed in any number ("000000000000000000000999").
    while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
    // Any 19 digits stay below 10^19 and so fit 64 bits without an overflow check in the loop.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

bool parse_pax_time(std::string_view text, std::int64_t& seconds, std::uint32_t& nanoseconds)
{
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    std::string_view whole = text.substr(0, text.find('.'));
    std::string_view fraction =
        whole.size() < text.size() ? text.substr(whole.size() + 1) : std::string_view{};
    auto value = parse_decimal(whole);
    if (!value || *value > static_cast<std::uint64_t>(INT64_MAX) - 1) return false;
    std::uint32_t nanos = 0;
    // Missing digits count as zeros, so ".5" gives 500,000,000. Digits past the ninth are checked
    // further down but dropped.
    for (std::size_t i = 0; i < 9; ++i) {
        char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9') return false;
        nanos = nanos * 10 + static_cast<std::uint32_t>(c - '0');
    }
    for (std::size_t i = 9; i < fraction.size(); ++i)
        if (fraction[i] < '0' || fraction[i] > '9') return false;
    seconds = static_cast<std::int64_t>(*value);
    // Nanoseconds count forward from the second: "-1.25" starts as -1 and 250,000,000 and becomes
    // -2 and 750,000,000.
    if (negative) {
        seconds = -seconds;
        if (nanos > 0) {
            seconds -= 1;
            nanos = 1000000000u - nanos;
        }
    }
    nanoseconds = nanos;
    return true;
}

std::optional<PaxRecords> parse_pax_records(const std::string& data)
{
    PaxRecords records;
    std::size_t p = 0;
    while (p < data.size()) {
        std::size_t space = data.find(' ', p);
        if (space == std::string::npos) return std::nullopt;
        auto length = parse_decimal(std::string_view(data).substr(p, space - p));
        // The length covers its own digits, the space and the newline. Asking for digits + 3
        // leaves at least one byte between space and newline, so the subtraction for the record
        // cannot wrap.
        if (!length || *length < space - p + 3 || *length > data.size() - p) return std::nullopt;
        const std::size_t end = p + static_cast<std::size_t>(*length);
        if (data[end - 1] != '\n') return std::nullopt;
        std::string_view record(data.data() + space + 1, end - 1 - (space + 1));
        // The first '=' splits the record, so a value may hold more of them, and newlines too,
        // since the length sets the end.
        std::size_t equals = record.find('=');
        if (equals == std::string_view::npos || equals == 0) return std::nullopt;
        records.emplace_back(std::string(record.substr(0, equals)), std::string(record.substr(equals + 1)));
        p = end;
    }
    return records;
}

std::string pax_record(std::string_view keyword, std::string_view value)
{
    const std::size_t base = keyword.size() + value.size() + 3; // ' ', '=', '\n'
    // The length is guessed and corrected until it agrees with its own digit count: "path" and
    // "ab" have base 9, the guess 10 has two digits and gives 11, and 9 + 2 confirms "11 path=ab".
    std::size_t length = base + 1;
    while (length != base + std::to_string(length).size()) length = base + std::to_string(length).size();
    std::string record = std::to_string(length);
    record += ' ';
    record += keyword;
    record += '=';
    record += value;
    record += '\n';
    return record;
}

std::string pax_time(std::int64_t seconds, std::uint32_t nanoseconds)
{
    std::string sign;
    std::uint64_t whole;
    std::uint32_t fraction = nanoseconds;
    if (seconds < 0) {
        // Kept apart from the number, since -1 s + 0.5 s has whole 0 and would lose its sign in
        // "-0.5".
        sign = "-";
        // -2 s + 0.75 s is -1.25 s.
        if (fraction > 0) {
            whole = static_cast<std::uint64_t>(-(seconds + 1));
            fraction = 1000000000u - fraction;
        } else {
            whole = static_cast<std::uint64_t>(-seconds);
        }
    } else {
        whole = static_cast<std::uint64_t>(seconds);
    }
    std::string out = sign + std::to_string(whole);
    if (fraction > 0) {
        char digits[16];
        // Leading zeros hold the decimal place: 5,000,000 ns becomes "005000000" and is trimmed to
        // ".005".
        std::snprintf(digits, sizeof digits, "%09u", fraction);
        std::string tail(digits);
        while (!tail.empty() && tail.back() == '0') tail.pop_back();
        out += '.' + tail;
    }
    return out;
}

} // namespace zip_service::tar_format
