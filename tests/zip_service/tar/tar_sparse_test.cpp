// The map of a sparse TAR member in each of its encodings, and the damaged
// maps that must stop the reading rather than place data wrongly.
#include "tar/tar_format.h"
#include "tar/tar_reader_messages.h"
#include "tar/tar_sparse.h"
#include "zip_service.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace zip_service;
namespace tf = zip_service::tar_format;

namespace {

using Block = std::array<unsigned char, tf::BLOCK_SIZE>;

// Writes width - 1 zero-padded octal digits, and snprintf's closing NUL fills the last byte: 3 in
// a field of 12 becomes "00000000003" and NUL. A value with more digits than that would be cut
// short.
void put_octal(unsigned char* field, std::size_t width, std::uint64_t value)
{
    std::snprintf(reinterpret_cast<char*>(field), width, "%0*llo", static_cast<int>(width - 1),
                  static_cast<unsigned long long>(value));
}

// Sets nothing but the type. Name and checksum stay zero, which is enough because the block goes
// straight to read_layout().
Block header(char type)
{
    Block block{};
    block[tf::TYPE_FLAG] = static_cast<unsigned char>(type);
    return block;
}

// Old GNU entries written into `at`, `count` of them at most.
void put_entries(unsigned char* at, const tar_sparse::Map& map)
{
    // The whole map is written, so it must fit the area behind `at`; entries left over stay zero
    // from the block's initialisation.
    for (std::size_t i = 0; i < map.size(); ++i) {
        unsigned char* entry = at + i * tf::SPARSE_ENTRY_SIZE;
        put_octal(entry + tf::SPARSE_ENTRY_OFFSET.offset, tf::SPARSE_ENTRY_OFFSET.size, map[i].offset);
        put_octal(entry + tf::SPARSE_ENTRY_NUMBYTES.offset, tf::SPARSE_ENTRY_NUMBYTES.size, map[i].size);
    }
}

// `real_size` is the length of the file with its holes, not of the stored data. `extended`
// announces that the map goes on in the next block.
Block old_gnu_header(const tar_sparse::Map& map, std::uint64_t real_size, bool extended)
{
    Block block = header('S');
    put_entries(block.data() + tf::SPARSE_HEADER_MAP, map);
    put_octal(block.data() + tf::SPARSE_REAL_SIZE.offset, tf::SPARSE_REAL_SIZE.size, real_size);
    // The flag is a binary 1, not the digit '1'.
    block[tf::SPARSE_HEADER_EXTENDED] = extended ? 1 : 0;
    return block;
}

// Carries on the map from its first byte and has a continuation flag of its own, at another offset
// than the header's.
Block extension_block(const tar_sparse::Map& map, bool extended)
{
    Block block{};
    put_entries(block.data(), map);
    block[tf::SPARSE_EXTENSION_EXTENDED] = extended ? 1 : 0;
    return block;
}

// The text must fit in one block; the rest stays NUL, as padding.
Block text_block(const std::string& text)
{
    Block block{};
    std::memcpy(block.data(), text.data(), text.size());
    return block;
}

// Version 1.0 keeps the map at the front of the member's data, so only version and size are set
// here, and the map comes from a text_block().
tar_sparse::PaxSparse pax_1_0(std::uint64_t real_size)
{
    tar_sparse::PaxSparse pax;
    pax.major = 1;
    pax.real_size = real_size;
    return pax;
}

// Version 0.1 has the map in the records themselves, so this goes through take_pax_record() and
// tests its parsing too.
tar_sparse::PaxSparse pax_0_1(const std::string& map, std::uint64_t real_size)
{
    tar_sparse::PaxSparse pax;
    tar_sparse::take_pax_record(pax, "GNU.sparse.map", map);
    tar_sparse::take_pax_record(pax, "GNU.sparse.size", std::to_string(real_size));
    return pax;
}

// `stored_size` is what the archive holds for the member. For pax 1.0 that includes the map's own
// block, hence 512 + 9 below.
struct Case {
    const char* what;
    Block header;
    tar_sparse::PaxSparse pax;
    std::uint64_t stored_size;
    std::vector<Block> following; // the blocks behind the header
    bool regular_file = true;
};

// `blocks_read` shows how far the reader went into the blocks behind the header: one too many
// would swallow data, one too few would leave map in front of it.
struct Result {
    std::optional<tar_sparse::Layout> layout;
    std::size_t blocks_read = 0;
};

// Feeds `following` to read_layout() one block at a time. The name "m" is what the error messages
// must contain.
Result read(Case& c)
{
    Result result;
    result.layout = tar_sparse::read_layout(
        c.header.data(), c.regular_file, c.pax, c.stored_size, "m", [&](unsigned char* block) -> std::size_t {
            // Running out of blocks looks like the end of the archive: 0 bytes.
            if (result.blocks_read == c.following.size()) return 0;
            std::memcpy(block, c.following[result.blocks_read++].data(), tf::BLOCK_SIZE);
            return tf::BLOCK_SIZE;
        });
    return result;
}

bool same_map(const tar_sparse::Map& a, const tar_sparse::Map& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].offset != b[i].offset || a[i].size != b[i].size) return false;
    return true;
}

constexpr std::uint64_t MIB = 1024 * 1024;

} // namespace

TEST(TarSparse, ReadsTheMapInEachEncoding)
{
    // Three chunks of 3, 2 and 4 bytes, which is where the stored size of 9 in the cases comes
    // from.
    const tar_sparse::Map three{{0, 3}, {MIB, 2}, {2 * MIB, 4}};
    struct Expected {
        tar_sparse::Map map;
        std::uint64_t file_size;
        std::uint64_t map_size;
        std::size_t blocks_read;
    };
    std::vector<std::pair<Case, Expected>> cases;
    // Two chunks sit in the header and the third in the extension block. That block is read but
    // not counted in the stored size, so map_size stays 0.
    cases.push_back({{"old GNU, one extension block",
                      old_gnu_header({{0, 3}, {MIB, 2}}, 3 * MIB, true),
                      {},
                      9,
                      {extension_block({{2 * MIB, 4}}, false)}},
                     {three, 3 * MIB, 0, 1}});
    cases.push_back({{"old GNU, map in the header alone", old_gnu_header(three, 3 * MIB, false), {}, 9, {}},
                     {three, 3 * MIB, 0, 0}});
    // Lines starting with "#" are passed over, then come the count 3 and three pairs of offset and
    // size in decimal. The map takes one padded block, so map_size is 512.
    cases.push_back({{"pax 1.0, comments before the count",
                      header('0'),
                      pax_1_0(3 * MIB),
                      512 + 9,
                      {text_block("# written by a tool\n#\n3\n0\n3\n1048576\n2\n2097152\n4\n")}},
                     {three, 3 * MIB, 512, 1}});
    cases.push_back({{"pax 0.1", header('0'), pax_0_1("0,3,1048576,2,2097152,4", 3 * MIB), 9, {}},
                     {three, 3 * MIB, 0, 0}});
    for (auto& [c, expected] : cases) {
        SCOPED_TRACE(c.what);
        const Result result = read(c);
        // Must be an ASSERT, as the lines below dereference the layout.
        ASSERT_TRUE(result.layout);
        EXPECT_TRUE(same_map(result.layout->map, expected.map));
        EXPECT_EQ(result.layout->file_size, expected.file_size);
        EXPECT_EQ(result.layout->map_size, expected.map_size);
        EXPECT_EQ(result.blocks_read, expected.blocks_read);
    }
}

TEST(TarSparse, OtherMembersHaveNoMap)
{
    std::vector<Case> cases;
    cases.push_back({"a plain file", header('0'), {}, 10, {}});
    // The records alone would ask for a map; the last field, false for a folder, is what rules it
    // out. No block may be read in looking for one.
    cases.push_back({"pax 1.0 records on a folder", header('5'), pax_1_0(MIB), 0, {}, false});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result result = read(c);
        EXPECT_FALSE(result.layout);
        EXPECT_EQ(result.blocks_read, 0u);
    }
}

TEST(TarSparse, DamagedMapsAreRefusedWithTheMemberNamed)
{
    // Two kinds of damage are told apart: the archive ends before the map does, or the map is
    // there but its numbers cannot be right.
    const std::string bad = tar_messages::with_member(tar_messages::BAD_SPARSE, "m");
    const std::string cut = tar_messages::with_member(tar_messages::DATA_CUT, "m");
    std::vector<std::pair<Case, std::string>> cases;
    cases.push_back(
        {{"old GNU, extension block missing", old_gnu_header({{0, 3}}, MIB, true), {}, 3, {}}, cut});
    // The chunks need 3 + 2 = 5 bytes, but only 4 are stored.
    cases.push_back(
        {{"old GNU, more data than stored", old_gnu_header({{0, 3}, {MIB, 2}}, 2 * MIB, false), {}, 4, {}},
         bad});
    // The count promises two chunks and the block holds one. The stored size of 1024 allows a
    // second block, so the reader asks for it and meets the end.
    cases.push_back(
        {{"pax 1.0, map cut off", header('0'), pax_1_0(MIB), 1024, {text_block("2\n0\n3\n")}}, cut});
    // The map fills a block of 512 bytes, more than the 100 stored for the member.
    cases.push_back(
        {{"pax 1.0, map longer than the data", header('0'), pax_1_0(MIB), 100, {text_block("1\n0\n3\n")}},
         bad});
    cases.push_back(
        {{"pax 1.0, count not a number", header('0'), pax_1_0(MIB), 1024, {text_block("two\n0\n3\n")}}, bad});
    // The chunks cover 0 to 10 and 5 to 15. Their sum, 20, matches the stored size, so the overlap
    // alone must be noticed.
    cases.push_back({{"pax 0.1, chunks overlap", header('0'), pax_0_1("0,10,5,10", MIB), 20, {}}, bad});
    // The second chunk starts at 1048576, exactly where the file ends, and runs 2 bytes past it;
    // the stored size, 5, is right again.
    cases.push_back(
        {{"pax 0.1, chunk past the file's end", header('0'), pax_0_1("0,3,1048576,2", MIB), 5, {}}, bad});
    for (auto& [c, message] : cases) {
        SCOPED_TRACE(c.what);
        try {
            read(c);
            ADD_FAILURE() << "no error";
        } catch (const InvalidValueError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}
