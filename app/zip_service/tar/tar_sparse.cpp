/*
 * Turns the sparse forms of TAR (old GNU, and pax 0.0, 0.1 and 1.0) into one list of chunks plus
 * the file's full size. The pax records must go through take_pax_record first; read_layout then
 * picks the form and, where the map lies in the stream, pulls its blocks through the caller's
 * read_block. That works only while the stream stands right behind the member's header. Each map
 * passes check_map before it is returned, so the caller can write chunks at their offsets without
 * checking them again.
 */
#include "tar/tar_sparse.h"

#include "tar/tar_format.h"
#include "tar/tar_reader_messages.h"
#include "zip_service.h"

namespace zip_service {

using tar_messages::with_member;

namespace tar_sparse {

namespace {

std::uint64_t decimal_or_fail(const std::string& value)
{
    auto parsed = tar_format::parse_decimal(value);
    if (!parsed) throw InvalidValueError(tar_messages::BAD_PAX);
    return *parsed;
}

// The pax 1.0 map: decimal numbers one per line, the count, then offset and
// size pairs, filling whole blocks at the start of the data. Lines starting
// with "#" are comments that some writers put in front. Returns the bytes
// of data it took.
std::uint64_t read_map_in_data(Map& map, std::uint64_t stored_size, const std::string& member_name,
                               const ReadBlock& read_block)
{
    const std::uint64_t block_size = tar_format::BLOCK_SIZE;
    // Grows by whole blocks and never passes stored_size, so the subtraction below cannot wrap.
    std::uint64_t taken = 0;
    std::string buffer;
    std::size_t position = 0;
    // Blocks are read only when no complete line is left in the buffer. A number may straddle two
    // blocks, so the unread tail is kept and the next block is appended to it.
    auto next_line = [&]() -> std::string {
        while (true) {
            std::size_t newline = buffer.find('\n', position);
            if (newline != std::string::npos) {
                std::string line = buffer.substr(position, newline - position);
                position = newline + 1;
                return line;
            }
            // Without the first limit, data with no newline would be gathered into memory to the
            // end of the member. The second keeps the map inside the member: with 1000 bytes
            // stored, a second block is refused because only 488 are left.
            if (buffer.size() - position > 512 || stored_size - taken < block_size)
                throw InvalidValueError(with_member(tar_messages::BAD_SPARSE, member_name));
            unsigned char block[tar_format::BLOCK_SIZE];
            if (read_block(block) != tar_format::BLOCK_SIZE)
                throw InvalidValueError(with_member(tar_messages::DATA_CUT, member_name));
            taken += block_size;
            buffer.erase(0, position);
            position = 0;
            buffer.append(reinterpret_cast<const char*>(block), tar_format::BLOCK_SIZE);
        }
    };
    auto next_number = [&]() {
        auto value = tar_format::parse_decimal(next_line());
        if (!value) throw InvalidValueError(with_member(tar_messages::BAD_SPARSE, member_name));
        return *value;
    };
    // Comment lines are accepted only here; after the count, each line must be a number.
    std::string line = next_line();
    while (!line.empty() && line[0] == '#') line = next_line();
    auto count = tar_format::parse_decimal(line);
    // Checked before the loop, so a huge count fails without reading its entries.
    if (!count || *count > MAX_ENTRIES)
        throw InvalidValueError(with_member(tar_messages::BAD_SPARSE, member_name));
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::uint64_t offset = next_number();
        const std::uint64_t size = next_number();
        map.push_back({offset, size});
    }
    return taken;
}

} // namespace

// Called once per record, in order, with the state between calls held in sparse. Keys not named
// here are ignored.
void take_pax_record(PaxSparse& sparse, const std::string& key, const std::string& value)
{
    if (key == "GNU.sparse.name") {
        sparse.name = value;
    } else if (key == "GNU.sparse.size" || key == "GNU.sparse.realsize") {
        sparse.real_size = decimal_or_fail(value);
    } else if (key == "GNU.sparse.major") {
        sparse.major = decimal_or_fail(value);
    } else if (key == "GNU.sparse.offset") {
        // 0.0: one offset and one numbytes record per chunk
        sparse.pending_offset = decimal_or_fail(value);
    } else if (key == "GNU.sparse.numbytes") {
        // An offset must come before its numbytes. As the pending offset is cleared after use, two
        // numbytes in a row fail too.
        if (!sparse.pending_offset || sparse.map.size() >= MAX_ENTRIES)
            throw InvalidValueError(tar_messages::BAD_SPARSE);
        sparse.map.push_back({*sparse.pending_offset, decimal_or_fail(value)});
        sparse.pending_offset.reset();
    } else if (key == "GNU.sparse.map") {
        // 0.1: the whole map in one record, "offset,size,offset,size,..."
        std::vector<std::uint64_t> numbers;
        std::size_t p = 0;
        // "0,512,4096,512" has 14 characters: p goes 0, 2, 6, 11 and then 15, which ends the loop,
        // leaving chunks {0, 512} and {4096, 512}. The <= lets a trailing comma yield an empty
        // last number instead of being overlooked.
        while (p <= value.size() && !value.empty()) {
            std::size_t comma = value.find(',', p);
            if (comma == std::string::npos) comma = value.size();
            numbers.push_back(decimal_or_fail(value.substr(p, comma - p)));
            if (numbers.size() > 2 * MAX_ENTRIES) throw InvalidValueError(tar_messages::BAD_SPARSE);
            p = comma + 1;
        }
        if (numbers.size() % 2 != 0) throw InvalidValueError(tar_messages::BAD_SPARSE);
        // A whole map replaces chunks collected so far, rather than adding to them.
        sparse.map.clear();
        for (std::size_t i = 0; i < numbers.size(); i += 2)
            sparse.map.push_back({numbers[i], numbers[i + 1]});
    }
}

void add_old_gnu_entries(Map& map, const unsigned char* entries, std::size_t count,
                         const std::string& member_name)
{
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = entries + i * tar_format::SPARSE_ENTRY_SIZE;
        // An unused entry ends this table only; whether another block follows is decided by the
        // "extended" byte in read_layout.
        if (entry[0] == 0) break;
        auto offset = tar_format::parse_number(entry, tar_format::SPARSE_ENTRY_OFFSET);
        auto size = tar_format::parse_number(entry, tar_format::SPARSE_ENTRY_NUMBYTES);
        // Negative values are refused before the cast, which would turn them into huge offsets.
        if (!offset || !size || *offset < 0 || *size < 0 || map.size() >= MAX_ENTRIES)
            throw InvalidValueError(with_member(tar_messages::BAD_SPARSE, member_name));
        map.push_back({static_cast<std::uint64_t>(*offset), static_cast<std::uint64_t>(*size)});
    }
}

// Chunks must ascend without overlapping, lie within the file and together need no more than the
// stored bytes. Gaps between them are the holes.
void check_map(const Map& map, std::uint64_t file_size, std::uint64_t stored_size,
               const std::string& member_name)
{
    std::uint64_t stored = 0;
    std::uint64_t previous_end = 0;
    for (const Chunk& chunk : map) {
        // The order of the tests matters: the offset is known to be within file_size before it is
        // subtracted. With a file of 1000 bytes, {900, 200} fails because 200 exceeds the 100
        // left. Comparing by subtraction also avoids an overflowing offset + size.
        if (chunk.offset < previous_end || chunk.offset > file_size ||
            chunk.size > file_size - chunk.offset || chunk.size > stored_size - stored)
            throw InvalidValueError(with_member(tar_messages::BAD_SPARSE, member_name));
        stored += chunk.size;
        previous_end = chunk.offset + chunk.size;
    }
}

// Returns nothing for a member that is not sparse, and in that case has read nothing from the
// stream.
std::optional<Layout> read_layout(const unsigned char* header, bool regular_file, PaxSparse& pax,
                                  std::uint64_t stored_size, const std::string& member_name,
                                  const ReadBlock& read_block)
{
    Layout layout;
    if (header[tar_format::TYPE_FLAG] == 'S') {
        // Old GNU sparse: four entries in the header, then extension blocks
        // of 21 entries each for as long as the "extended" byte is set.
        add_old_gnu_entries(layout.map, header + tar_format::SPARSE_HEADER_MAP,
                            tar_format::SPARSE_HEADER_ENTRIES, member_name);
        bool extended = header[tar_format::SPARSE_HEADER_EXTENDED] != 0;
        const auto real_size = tar_format::parse_number(header, tar_format::SPARSE_REAL_SIZE);
        if (!real_size || *real_size < 0)
            throw InvalidValueError(with_member(tar_messages::BAD_SPARSE, member_name));
        // These blocks lie between the header and the data and are not part of stored_size, so
        // map_size stays 0 for this form.
        while (extended) {
            unsigned char extension[tar_format::BLOCK_SIZE];
            if (read_block(extension) != tar_format::BLOCK_SIZE)
                throw InvalidValueError(with_member(tar_messages::DATA_CUT, member_name));
            add_old_gnu_entries(layout.map, extension, tar_format::SPARSE_EXTENSION_ENTRIES, member_name);
            extended = extension[tar_format::SPARSE_EXTENSION_EXTENDED] != 0;
        }
        layout.file_size = static_cast<std::uint64_t>(*real_size);
    } else if (regular_file && pax.major && *pax.major == 1) {
        // pax sparse 1.0: the map opens the data area.
        layout.file_size = pax.real_size.value_or(0);
        // Here the map counts as member data, so its size is reported for the caller to take off
        // what is left to read.
        layout.map_size = read_map_in_data(layout.map, stored_size, member_name, read_block);
    } else if (regular_file && (!pax.map.empty() || pax.real_size)) {
        // pax sparse 0.0 and 0.1: the map came with the records.
        layout.map = std::move(pax.map);
        // Without a recorded size the stored size stands in, so a chunk reaching beyond it is
        // refused below. A size without a map gives a file that is one hole.
        layout.file_size = pax.real_size.value_or(stored_size);
    } else {
        return std::nullopt;
    }
    // Only what remains after the map can fill chunks: of 1536 stored bytes with a 512-byte map,
    // they may use 1024.
    check_map(layout.map, layout.file_size, stored_size - layout.map_size, member_name);
    return layout;
}

} // namespace tar_sparse

} // namespace zip_service
