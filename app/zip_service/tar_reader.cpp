/*
 * Reads a TAR archive as a forward-only stream, plain or through a gzip, bzip2 or xz decoder, and
 * hands out one member at a time. Detection tries each compression until the first block passes as
 * TAR, and a reader is then opened with the result. next() steps over the rest of the previous
 * member, gathers extension headers, merges them with the member's own header and checks any
 * sparse map. read_data() copies the current member to a sink and must come before the following
 * next(). The counts of data and padding left link the two: they tell how far away the next header
 * is.
 */
#include "tar_reader.h"

#include "text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zip_service {

namespace {

constexpr std::size_t BLOCK_SIZE = 512;
// The largest piece read_data reads, and passes to the sink, at a time.
constexpr std::size_t DATA_PIECE_SIZE = 1024 * 1024;

// Sanity limits. An extended header (pax records, GNU long names) is read
// into memory whole, and a sparse map is kept for the member being read; a
// hostile header could otherwise make us allocate gigabytes. The header bound
// leaves room for what real archives carry there (large extended attributes
// and ACLs, the long sparse maps of big disk images) while capping what one
// header can cost; GNU tar's own sparse maps rarely reach a few thousand entries.
constexpr std::uint64_t MAX_EXTENDED_HEADER_SIZE = 64 * 1024 * 1024;
constexpr std::size_t MAX_SPARSE_ENTRIES = 1024 * 1024;

const std::string MESSAGE_NOT_TAR = "올바른 TAR 계열 압축 파일이 아닙니다.";
const std::string MESSAGE_DATA_CUT = "TAR 파일이 항목의 데이터 중간에서 끝납니다.";
const std::string MESSAGE_HEADER_CUT = "TAR 파일이 확장 헤더 중간에서 끝납니다.";
const std::string MESSAGE_BAD_HEADER = "TAR 파일의 항목 헤더가 손상되어 읽을 수 없습니다.";
const std::string MESSAGE_HEADER_BLOCK_CUT = "TAR 파일이 항목 헤더 중간에서 끝납니다.";
const std::string MESSAGE_DANGLING_HEADER = "TAR 파일의 확장 헤더 뒤에 항목이 없습니다.";
const std::string MESSAGE_BAD_PAX = "TAR 파일의 pax 확장 헤더가 손상되어 읽을 수 없습니다.";
const std::string MESSAGE_HEADER_TOO_LARGE = "TAR 파일의 확장 헤더가 너무 커서 읽지 않습니다.";
const std::string MESSAGE_BAD_SPARSE = "TAR 파일의 스파스 파일 정보가 손상되어 읽을 수 없습니다.";

std::string with_member(const std::string& message, const std::string& name)
{
    return message + "\n항목: " + name;
}

std::string field_text(const unsigned char* field, std::size_t size)
{
    // A field filled to its last byte has no NUL, so a name of exactly 100 bytes is taken whole.
    const auto* end = static_cast<const unsigned char*>(std::memchr(field, 0, size));
    return std::string(reinterpret_cast<const char*>(field), end ? static_cast<std::size_t>(end - field) : size);
}

std::string cut_at_nul(std::string text)
{
    // GNU tar counts the closing NUL in the size of a long name, so it would otherwise end up in
    // the file name.
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

// A number field: octal text padded with spaces or NULs (all padding reads
// as 0), or GNU base-256 when the top bit of the first byte is set.
std::optional<std::int64_t> parse_number(const unsigned char* field, std::size_t size)
{
    // The top bit marks base-256 and the next one is the sign. A negative number is read with its
    // bytes inverted and inverted back at the end: twelve bytes of 0xFF give 0, and ~0 is -1. A
    // field of 0x80, six zero bytes, 0x02 and four zero bytes is 2 * 2^32, or 8 GiB.
    if (size > 0 && (field[0] & 0x80)) {
        const unsigned char invert = (field[0] & 0x40) ? 0xFF : 0x00;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            unsigned char c = field[i] ^ invert;
            if (i == 0) c &= 0x7F;
            // Shifting now would push bits out of the top, so a number wider than 64 bits is
            // refused rather than cut.
            if ((value >> 56) != 0) return std::nullopt;
            value = (value << 8) | c;
        }
        // The magnitude must also fit the signed result.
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
    std::uint64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (field[i] < '0' || field[i] > '7') return std::nullopt;
        // A value below 2^60 stays below 2^63 after times 8 plus a digit, so the signed result
        // cannot turn negative. "0000644" followed by a NUL comes out as 420.
        if ((value >> 60) != 0) return std::nullopt;
        value = value * 8 + (field[i] - '0');
    }
    return static_cast<std::int64_t>(value);
}

std::int64_t number(const unsigned char* block, std::size_t offset, std::size_t size)
{
    // next() calls this after is_readable_tar_header has parsed the same fields, so the fallback
    // to 0 does not hide a damaged number there.
    return parse_number(block + offset, size).value_or(0);
}

bool is_zero_block(const unsigned char* block)
{
    return std::all_of(block, block + BLOCK_SIZE, [](unsigned char c) { return c == 0; });
}

std::optional<std::uint64_t> parse_decimal(std::string_view text)
{
    // Leading zeros are allowed in any number ("000000000000000000000999").
    while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
    // Nineteen digits are at most 9999999999999999999, which fits in 64 unsigned bits, so the loop
    // needs no overflow check. The result can still exceed the signed range. The loop above keeps
    // the last digit, so "000" is read as 0, while empty text is refused.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// pax time: [-]seconds[.fraction]
bool parse_pax_time(std::string_view text, std::int64_t& seconds, std::uint32_t& nanoseconds)
{
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    // Without a point, find returns npos and the whole text is taken. ".5" has an empty whole
    // part, which parse_decimal refuses.
    std::string_view whole = text.substr(0, text.find('.'));
    std::string_view fraction = whole.size() < text.size() ? text.substr(whole.size() + 1) : std::string_view{};
    auto value = parse_decimal(whole);
    // The margin leaves room for the extra second taken off below for negative times.
    if (!value || *value > static_cast<std::uint64_t>(INT64_MAX) - 1) return false;
    std::uint32_t nanos = 0;
    // Missing digits count as 0, so ".5" is 500000000 nanoseconds. Digits after the ninth are
    // dropped, but the next loop still requires them to be digits.
    for (std::size_t i = 0; i < 9; ++i) {
        char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9') return false;
        nanos = nanos * 10 + static_cast<std::uint32_t>(c - '0');
    }
    for (std::size_t i = 9; i < fraction.size(); ++i)
        if (fraction[i] < '0' || fraction[i] > '9') return false;
    seconds = static_cast<std::int64_t>(*value);
    if (negative) {
        seconds = -seconds;
        // Nanoseconds always count forward from the second, so a negative time with a fraction
        // moves to the second before: -1.25 becomes -2 seconds and 750000000 nanoseconds.
        if (nanos > 0) {
            seconds -= 1;
            nanos = 1000000000u - nanos;
        }
    }
    nanoseconds = nanos;
    return true;
}

using PaxRecords = std::vector<std::pair<std::string, std::string>>;

// "<length> <key>=<value>\n", repeated; any malformed record spoils the header.
PaxRecords parse_pax_records(const std::string& data)
{
    // A list in file order rather than a map, because the pax sparse 0.0 form repeats the same
    // keys and pairs them by their order.
    PaxRecords records;
    std::size_t p = 0;
    while (p < data.size()) {
        std::size_t space = data.find(' ', p);
        if (space == std::string::npos) throw InvalidValueError(MESSAGE_BAD_PAX);
        auto length = parse_decimal(std::string_view(data).substr(p, space - p));
        // The length counts the whole record, its own digits included: "11 path=ab" and its
        // newline are 11 bytes. The lower bound leaves room for the space, the "=" and the
        // newline, which keeps the record view below from getting a negative length. The upper
        // bound keeps the record inside the data.
        if (!length || *length < space - p + 3 || *length > data.size() - p) throw InvalidValueError(MESSAGE_BAD_PAX);
        const std::size_t end = p + static_cast<std::size_t>(*length);
        if (data[end - 1] != '\n') throw InvalidValueError(MESSAGE_BAD_PAX);
        std::string_view record(data.data() + space + 1, end - 1 - (space + 1));
        // The first "=" splits the record, so a value may contain more of them.
        std::size_t equals = record.find('=');
        if (equals == std::string_view::npos || equals == 0) throw InvalidValueError(MESSAGE_BAD_PAX);
        records.emplace_back(std::string(record.substr(0, equals)), std::string(record.substr(equals + 1)));
        p = end;
    }
    return records;
}

bool header_numbers_readable(const unsigned char* block)
{
    // Mode, uid, gid, size, time and the two device numbers, by offset and length in the ustar
    // layout.
    static constexpr std::pair<std::size_t, std::size_t> fields[] = {
        {100, 8}, {108, 8}, {116, 8}, {124, 12}, {136, 12}, {329, 8}, {337, 8}};
    for (auto [offset, size] : fields)
        if (!parse_number(block + offset, size)) return false;
    // Base-256 can express negative sizes, and next() converts the size to unsigned, where one
    // would become enormous.
    if (*parse_number(block + 124, 12) < 0) return false;
    if (block[156] == 'S') {
        // old GNU sparse: four map entries and the real size
        for (std::size_t i = 0; i < 4; ++i)
            if (!parse_number(block + 386 + i * 24, 12) || !parse_number(block + 398 + i * 24, 12)) return false;
        if (!parse_number(block + 483, 12)) return false;
    }
    return true;
}

std::uint64_t padding_for(std::uint64_t size)
{
    // The outer remainder turns 512 into 0 for sizes that already fill their blocks: 1300 needs
    // 236 bytes, 1024 needs none.
    return (BLOCK_SIZE - size % BLOCK_SIZE) % BLOCK_SIZE;
}

std::unique_ptr<ByteSource> decoder_for(TarCompression compression, ByteSource& input)
{
    switch (compression) {
    case TarCompression::gzip: return make_decoder(Codec::gzip, input);
    case TarCompression::bzip2: return make_decoder(Codec::bzip2, input);
    case TarCompression::xz: return make_decoder(Codec::xz, input);
    case TarCompression::none: break;
    }
    // Null means no decoder: the callers then read the file itself.
    return nullptr;
}

} // namespace

// Accepts a block when its checksum matches and its number fields can be parsed. Bytes that are
// not a header are unlikely to pass both, and next() relies on this to tell damage from members.
bool is_readable_tar_header(const unsigned char* block)
{
    auto recorded = parse_number(block + 148, 8);
    if (!recorded) return false;
    std::int64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
    for (std::size_t i = 0; i < BLOCK_SIZE; ++i) {
        // The checksum was computed with its own field filled with spaces, so those eight bytes
        // count as spaces here.
        const unsigned char c = (i >= 148 && i < 156) ? ' ' : block[i];
        unsigned_sum += c;
        // Some old writers summed the bytes as signed characters, which differs as soon as a byte
        // is above 127, as in a non-ASCII name. Either sum is accepted.
        signed_sum += static_cast<signed char>(c);
    }
    // A block of zeros fails here, since the eight spaces alone add up to 256 while the field
    // reads as 0. Callers therefore test for zero blocks separately.
    if (*recorded != unsigned_sum && *recorded != signed_sum) return false;
    return header_numbers_readable(block);
}

std::optional<TarCompression> detect_tar_compression(const Path& archive_path)
{
    for (TarCompression compression :
         {TarCompression::gzip, TarCompression::bzip2, TarCompression::xz, TarCompression::none}) {
        // Opened anew for each try, because the previous decoder has already consumed bytes from
        // its file.
        FileSource file(archive_path);
        unsigned char block[BLOCK_SIZE];
        std::size_t n = 0;
        try {
            auto decoder = decoder_for(compression, file);
            n = read_full(decoder ? *decoder : file, block, BLOCK_SIZE);
        } catch (const DecodeError&) {
            // Data the decoder rejects just means another compression; the next one is tried.
            continue;
        }
        // A zero block first is an archive without members. Data that ends before one full block
        // is not accepted under any compression.
        if (n == BLOCK_SIZE && (is_zero_block(block) || is_readable_tar_header(block))) return compression;
    }
    return std::nullopt;
}

TarReader::TarReader(const Path& archive_path, TarCompression compression)
    : _file(std::make_unique<FileSource>(archive_path))
{
    try {
        _decoder = decoder_for(compression, *_file);
    } catch (const DecodeError& error) {
        // Decoder errors become InvalidValueError here, in read_stream and in skip_rest_of_member,
        // so callers of the reader see one type for damaged input.
        throw InvalidValueError(error.what());
    }
    // Decoding runs ahead on a helper thread while headers are parsed and
    // files are written; a plain archive is read straight from the file.
    if (_decoder) _prefetch = make_prefetching(*_decoder);
    // From here on all reading goes through _stream, whichever source that is. Reading _decoder or
    // _file directly as well would take bytes away from it.
    _stream = _prefetch ? _prefetch.get() : static_cast<ByteSource*>(_file.get());
}

TarReader::~TarReader() = default;

std::size_t TarReader::read_stream(unsigned char* buffer, std::size_t size)
{
    try {
        // Callers take a count below `size` as the end of the archive and decide for themselves
        // whether that is an error.
        return read_full(*_stream, buffer, size);
    } catch (const DecodeError& error) {
        throw InvalidValueError(error.what());
    }
}

std::size_t TarReader::read_block(unsigned char* block)
{
    return read_stream(block, BLOCK_SIZE);
}

std::string TarReader::read_extended_data(std::uint64_t size, const std::string&)
{
    // The size comes straight from a header, so it is checked before any memory is reserved for
    // it.
    if (size > MAX_EXTENDED_HEADER_SIZE) throw InvalidValueError(MESSAGE_HEADER_TOO_LARGE);
    std::string data(static_cast<std::size_t>(size), '\0');
    if (read_stream(reinterpret_cast<unsigned char*>(data.data()), data.size()) != data.size())
        throw InvalidValueError(MESSAGE_HEADER_CUT);
    unsigned char padding[BLOCK_SIZE];
    // At most 511 bytes, so it fits the buffer. The padding has to be consumed for the next read
    // to begin at a header.
    const std::size_t pad = static_cast<std::size_t>(padding_for(size));
    if (read_stream(padding, pad) != pad) throw InvalidValueError(MESSAGE_HEADER_CUT);
    return data;
}

// Moves the stream to the next header, whether the member's data was read in full, in part or not
// at all. read_data lowers _data_left as it goes but leaves the padding to this method.
void TarReader::skip_rest_of_member()
{
    try {
        if (_data_left > 0) {
            const std::uint64_t skipped = _stream->skip(_data_left);
            if (skipped < _data_left) throw InvalidValueError(with_member(MESSAGE_DATA_CUT, _current_name));
        }
        // Padding that is cut off simply ends the list at the next header.
        if (_padding_left > 0) _stream->skip(_padding_left);
    } catch (const DecodeError& error) {
        throw InvalidValueError(error.what());
    }
    // Cleared so that a further next() at the end of the archive does not skip the same bytes
    // twice.
    _data_left = 0;
    _padding_left = 0;
}

// Returns the next member, or nothing at the end of the archive. Extension headers are collected
// in the loop until an ordinary header arrives, which stays in `block` for the second half. There
// the name and stored size are settled first, then the data counters, and the sparse map last,
// because its check depends on those counters.
std::optional<TarMember> TarReader::next()
{
    skip_rest_of_member();
    _sparse_map.clear();
    _current_sparse = false;

    // Local to this call, since these extensions describe only the member that follows them.
    PaxRecords pax;
    std::optional<std::string> long_name;
    bool pending_extension = false;
    unsigned char block[BLOCK_SIZE];

    while (true) {
        // At the very end `n` is 0 and the test below holds for the empty range, so an archive
        // without its closing zero blocks still ends normally. A short tail of zeros is accepted
        // in the same way.
        const std::size_t n = read_block(block);
        // Only a zero block or the end of the data ends the archive. Any
        // other bytes where a header belongs are damage: taking them as the
        // end would silently drop every member behind them.
        const bool at_end = std::all_of(block, block + n, [](unsigned char c) { return c == 0; });
        if (at_end) {
            // A pax or long-name header promises a member. A global header does not set the flag,
            // so an archive may end after one.
            if (pending_extension) throw InvalidValueError(MESSAGE_DANGLING_HEADER);
            _first_block = false;
            return std::nullopt;
        }
        // Before any block was accepted, the likely cause is that the file is no TAR at all; later
        // it is a damaged or cut archive, so the messages differ.
        if (n < BLOCK_SIZE) throw InvalidValueError(_first_block ? MESSAGE_NOT_TAR : MESSAGE_HEADER_BLOCK_CUT);
        if (!is_readable_tar_header(block))
            throw InvalidValueError(_first_block ? MESSAGE_NOT_TAR : MESSAGE_BAD_HEADER);
        _first_block = false;
        const char type = static_cast<char>(block[156]);
        // The header check has refused negative sizes, so the conversion to unsigned keeps the
        // value.
        const auto header_size = static_cast<std::uint64_t>(number(block, 124, 12));
        if (type == 'x' || type == 'X') { // 'X': the same records as written by Solaris tar
            // A later pax header replaces an earlier one, as GNU tar and
            // libarchive read a run of them.
            pax = parse_pax_records(read_extended_data(header_size, "pax"));
            pending_extension = true;
            continue;
        }
        if (type == 'g') {
            // Global records would rename or re-date every later member; they
            // are checked for damage and otherwise left alone.
            parse_pax_records(read_extended_data(header_size, "pax"));
            continue;
        }
        if (type == 'L') {
            long_name = cut_at_nul(read_extended_data(header_size, "long name"));
            pending_extension = true;
            continue;
        }
        if (type == 'K') {
            // The link target is not kept, but its blocks must be read to reach the next header.
            read_extended_data(header_size, "long link");
            pending_extension = true;
            continue;
        }
        break;
    }

    TarMember member;
    member.type_flag = static_cast<char>(block[156]);
    member.mode = static_cast<std::uint32_t>(number(block, 100, 8)) & 07777;
    member.mtime_seconds = number(block, 136, 12);
    std::uint64_t data_size = static_cast<std::uint64_t>(number(block, 124, 12));

    // The name: pax path, else GNU long name, else the header's name joined
    // to the POSIX prefix (star keeps times after a shorter prefix; GNU has none).
    std::string name = field_text(block, 100);
    // POSIX headers have a NUL after "ustar" where GNU ones have a space. GNU uses the prefix area
    // for other fields, such as the sparse entries read below, so joining it would spoil the name.
    // With the prefix "a/b", "c.txt" becomes "a/b/c.txt".
    const bool posix_ustar = std::memcmp(block + 257, "ustar\0", 6) == 0;
    if (posix_ustar) {
        const bool star = std::memcmp(block + 508, "tar\0", 4) == 0;
        std::string prefix = field_text(block + 345, star ? 131 : 155);
        if (!prefix.empty()) name = prefix + "/" + name;
    }
    if (long_name) name = *long_name;

    std::optional<std::uint64_t> sparse_real_size;
    std::optional<std::uint64_t> sparse_major;
    std::optional<std::string> sparse_name;
    std::vector<SparseChunk> pax_map;
    std::optional<std::uint64_t> pending_offset;
    auto decimal_or_fail = [](const std::string& value) {
        auto parsed = parse_decimal(value);
        if (!parsed) throw InvalidValueError(MESSAGE_BAD_PAX);
        return *parsed;
    };
    // Records are applied in file order over the values from the header, so the last one with a
    // given key wins.
    for (const auto& [key, value] : pax) {
        if (key == "path") {
            name = value;
        } else if (key == "size") {
            // This replaces the header's size before _data_left is set. A file too big for the
            // octal field depends on it, or the next header would be looked for in the wrong
            // place.
            data_size = decimal_or_fail(value);
        } else if (key == "mtime") {
            if (!parse_pax_time(value, member.mtime_seconds, member.mtime_nanoseconds))
                throw InvalidValueError(MESSAGE_BAD_PAX);
        } else if (key == "GNU.sparse.name") {
            sparse_name = value;
        } else if (key == "GNU.sparse.size" || key == "GNU.sparse.realsize") {
            sparse_real_size = decimal_or_fail(value);
        } else if (key == "GNU.sparse.major") {
            sparse_major = decimal_or_fail(value);
        } else if (key == "GNU.sparse.offset") {
            pending_offset = decimal_or_fail(value);
        } else if (key == "GNU.sparse.numbytes") {
            // Each length needs an offset of its own just before it; the reset below makes a
            // second length without a new offset an error.
            if (!pending_offset || pax_map.size() >= MAX_SPARSE_ENTRIES) throw InvalidValueError(MESSAGE_BAD_SPARSE);
            pax_map.push_back({*pending_offset, decimal_or_fail(value)});
            pending_offset.reset();
        } else if (key == "GNU.sparse.map") {
            std::vector<std::uint64_t> numbers;
            std::size_t p = 0;
            // "0,512,4096,512" gives the chunks 0+512 and 4096+512. Because p may equal the
            // length, a trailing comma yields one more, empty number, which is refused; an empty
            // value gives an empty map.
            while (p <= value.size() && !value.empty()) {
                std::size_t comma = value.find(',', p);
                if (comma == std::string::npos) comma = value.size();
                numbers.push_back(decimal_or_fail(value.substr(p, comma - p)));
                // Checked while collecting, so that the list cannot grow far past the limit before
                // it is refused.
                if (numbers.size() > 2 * MAX_SPARSE_ENTRIES) throw InvalidValueError(MESSAGE_BAD_SPARSE);
                p = comma + 1;
            }
            if (numbers.size() % 2 != 0) throw InvalidValueError(MESSAGE_BAD_SPARSE);
            // A complete map replaces chunks gathered from earlier records instead of adding to
            // them.
            pax_map.clear();
            for (std::size_t i = 0; i < numbers.size(); i += 2) pax_map.push_back({numbers[i], numbers[i + 1]});
        }
    }
    // Applied after the loop so that it wins over "path" in whichever order they came. Sparse
    // writers put a substitute name in the ordinary fields for readers that do not know the
    // format.
    if (sparse_name) name = *sparse_name;

    switch (member.type_flag) {
    case '0':
    case '7':
    case 'S': member.type = TarMemberType::file; break;
    // The oldest TAR format has no type for folders and marks them with a final slash in the name.
    case '\0': member.type = !name.empty() && name.back() == '/' ? TarMemberType::folder : TarMemberType::file; break;
    case '5': member.type = TarMemberType::folder; break;
    case '2': member.type = TarMemberType::symlink; break;
    case '1': member.type = TarMemberType::hardlink; break;
    case '3': member.type = TarMemberType::char_device; break;
    case '4': member.type = TarMemberType::block_device; break;
    case '6': member.type = TarMemberType::fifo; break;
    default: member.type = TarMemberType::other; break;
    }
    if (member.type == TarMemberType::folder) {
        // A folder named "/" alone becomes "", the output folder itself:
        // nothing is written outside it.
        std::size_t end = name.size();
        while (end > 0 && name[end - 1] == '/') --end;
        name.resize(end);
    }
    // Composed, so that names from decomposing systems (macOS) land as
    // whole syllables; bytes that are not UTF-8 stay as they are.
    name = to_nfc(name);
    member.name = name;
    // Kept for the error messages of read_data and of the skip in the next call.
    _current_name = name;

    // Links, devices, FIFOs and folders carry no data, whatever their size field says.
    const bool has_data = member.type == TarMemberType::file || member.type == TarMemberType::other;
    // An unknown type keeps its size, so its data is stepped over instead of being parsed as
    // headers.
    _data_left = has_data ? data_size : 0;
    // Based on the stored bytes, not on the expanded size a sparse member reports further down.
    _padding_left = padding_for(_data_left);
    member.size = _data_left;

    if (member.type_flag == 'S') {
        // Old GNU sparse: four entries in the header, then extension blocks
        // of 21 entries each for as long as the "extended" byte is set.
        auto add_entries = [&](const unsigned char* entries, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned char* entry = entries + i * 24;
                // An unused entry starts with NUL and ends the list of this block.
                if (entry[0] == 0) break;
                auto offset = parse_number(entry, 12);
                auto size = parse_number(entry + 12, 12);
                // The limit counts the whole map, so a long chain of extension blocks cannot get
                // around it.
                if (!offset || !size || *offset < 0 || *size < 0 || _sparse_map.size() >= MAX_SPARSE_ENTRIES)
                    throw InvalidValueError(with_member(MESSAGE_BAD_SPARSE, name));
                _sparse_map.push_back({static_cast<std::uint64_t>(*offset), static_cast<std::uint64_t>(*size)});
            }
        };
        add_entries(block + 386, 4);
        bool extended = block[482] != 0;
        const auto real_size = parse_number(block + 483, 12);
        if (!real_size || *real_size < 0) throw InvalidValueError(with_member(MESSAGE_BAD_SPARSE, name));
        while (extended) {
            unsigned char extension[BLOCK_SIZE];
            // Extension blocks sit between the header and the data and are not part of the
            // header's size, so _data_left is not lowered for them.
            if (read_block(extension) != BLOCK_SIZE) throw InvalidValueError(with_member(MESSAGE_DATA_CUT, name));
            add_entries(extension, 21);
            // The flag follows the 21 entries of 24 bytes each, at byte 504.
            extended = extension[504] != 0;
        }
        _current_sparse = true;
        // The reported size includes the holes, while _data_left keeps counting what is stored.
        member.size = static_cast<std::uint64_t>(*real_size);
    } else if (member.type == TarMemberType::file && sparse_major && *sparse_major == 1) {
        // pax sparse 1.0: the map opens the data area.
        _current_sparse = true;
        // Without a real size the file counts as empty, and the check below then refuses a map
        // with any data in it.
        member.size = sparse_real_size.value_or(0);
        // Must run before the check below: it fills the map and takes the map's own blocks off
        // _data_left.
        read_sparse_map_in_data(member);
    } else if (member.type == TarMemberType::file && (!pax_map.empty() || sparse_real_size)) {
        // pax sparse 0.0 and 0.1: the map came with the records.
        _current_sparse = true;
        // A real size with no chunks is accepted too: such a file is one hole.
        _sparse_map = std::move(pax_map);
        member.size = sparse_real_size.value_or(data_size);
    }

    if (_current_sparse) {
        std::uint64_t stored = 0;
        std::uint64_t previous_end = 0;
        for (const SparseChunk& chunk : _sparse_map) {
            // Chunks must be in order, must not overlap, must lie inside the file and need no more
            // than the stored bytes. With a size of 10000, chunk 0+512 followed by 4096+512 passes
            // if 1024 bytes are stored; 256+512 after the first fails, since 256 is below 512. The
            // tests use subtraction, each on values already checked, so huge numbers cannot wrap
            // around. An empty chunk at the file's very end is allowed.
            if (chunk.offset < previous_end || chunk.offset > member.size || chunk.size > member.size - chunk.offset ||
                chunk.size > _data_left - stored)
                throw InvalidValueError(with_member(MESSAGE_BAD_SPARSE, name));
            stored += chunk.size;
            previous_end = chunk.offset + chunk.size;
        }
        member.sparse = true;
    }
    _data_read = false;
    return member;
}

std::uint64_t TarReader::read_sparse_map_in_data(const TarMember& member)
{
    // Decimal numbers one per line: the count, then offset and size pairs.
    // The map fills whole blocks. Lines starting with "#" are comments that
    // some writers put in front.
    std::string buffer;
    // The start of the text not yet handed out; everything before it is dropped when another block
    // is added.
    std::size_t position = 0;
    std::uint64_t consumed = 0;
    auto next_line = [&]() -> std::string {
        while (true) {
            std::size_t newline = buffer.find('\n', position);
            if (newline != std::string::npos) {
                std::string line = buffer.substr(position, newline - position);
                position = newline + 1;
                return line;
            }
            // A line that has no end after more than 512 bytes is no number, and refusing it
            // bounds the buffer. The second test stops a map that would run past the member into
            // the next header.
            if (buffer.size() - position > 512 || _data_left < BLOCK_SIZE)
                throw InvalidValueError(with_member(MESSAGE_BAD_SPARSE, member.name));
            unsigned char block[BLOCK_SIZE];
            if (read_block(block) != BLOCK_SIZE) throw InvalidValueError(with_member(MESSAGE_DATA_CUT, member.name));
            // What remains afterwards is the chunks' data alone, which next() compares the map
            // with.
            _data_left -= BLOCK_SIZE;
            consumed += BLOCK_SIZE;
            buffer.erase(0, position);
            position = 0;
            buffer.append(reinterpret_cast<const char*>(block), BLOCK_SIZE);
        }
    };
    auto next_number = [&]() {
        auto value = parse_decimal(next_line());
        if (!value) throw InvalidValueError(with_member(MESSAGE_BAD_SPARSE, member.name));
        return *value;
    };
    std::string line = next_line();
    while (!line.empty() && line[0] == '#') line = next_line();
    auto count = parse_decimal(line);
    // The count is checked before the loop, so it cannot ask for more entries than the limit.
    if (!count || *count > MAX_SPARSE_ENTRIES) throw InvalidValueError(with_member(MESSAGE_BAD_SPARSE, member.name));
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::uint64_t offset = next_number();
        const std::uint64_t size = next_number();
        _sparse_map.push_back({offset, size});
    }
    _padding_left = padding_for(_data_left);
    return consumed;
}

void TarReader::read_data(TarDataSink& sink)
{
    // The stream cannot go back, so a second call for the same member does nothing. The flag is
    // set before copying, so a failed copy is not resumed either.
    if (_data_read) return;
    _data_read = true;
    // A small member gets a buffer of its own size, a larger one is copied in pieces: 2.5 MiB
    // takes two reads of 1 MiB and one of half that.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(DATA_PIECE_SIZE, std::max<std::uint64_t>(_data_left, 1))));
    auto copy = [&](std::uint64_t offset, std::uint64_t count) {
        while (count > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
            const std::size_t got = read_stream(buffer.data(), want);
            // Lowered by what was really taken before a short read is reported, so the counter
            // matches the stream even after an error. The short piece itself does not reach the
            // sink.
            _data_left -= got;
            if (got < want) throw InvalidValueError(with_member(MESSAGE_DATA_CUT, _current_name));
            sink.write_at(offset, buffer.data(), got);
            offset += got;
            count -= got;
        }
    };
    if (_current_sparse) {
        // The chunks are stored back to back, so reading them in map order follows the stream
        // while the offsets jump over the holes. Holes are not passed to the sink; one at the end
        // of the file shows only in the member's size.
        for (const SparseChunk& chunk : _sparse_map) copy(chunk.offset, chunk.size);
    } else {
        // The count is passed by value, because the copy lowers _data_left itself as it goes.
        copy(0, _data_left);
    }
}

} // namespace zip_service
