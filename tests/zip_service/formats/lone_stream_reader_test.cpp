// The size a lone compressed file lists for its one member: the size its
// stream states for the whole file, or none; never 0 for data. Testing and
// unpacking hold the data to a size that is stated.
#include "archive_builder.h"
#include "unpacking_support.h"

#include <lzma.h>

#include <cstdint>
#include <functional>
#include <optional>

using namespace zip_service;
using namespace test_support;
namespace ab = archive_builder;

namespace {

fs::path single_dir() { return fs::path(TAVIMOR_FIXTURES_DIR) / "formats" / "single"; }

std::string fixture(const std::string& name) { return read_file(single_dir() / name); }

std::string from_hex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Bytes that do not compress, so that an .lzma's end lies past the first
// 64 KiB that the kind test decodes.
std::string noise(std::size_t size)
{
    std::string data(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return data;
}

// LZMA-alone as liblzma writes it (size unknown, end marker), with the
// header's size then set to `stated` when there is one.
std::string lzma_alone(const std::string& data, std::optional<std::uint64_t> stated)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
    std::string out(data.size() + data.size() / 2 + 1024, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(stream.total_out);
    lzma_end(&stream);
    if (stated)
        for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<char>(*stated >> (8 * i));
    return out;
}

// zstd frames as the zstd tool writes them: "hello\n" from a pipe, so
// without its content size; and a skippable frame of 4 bytes.
const std::string ZSTD_FRAME_WITHOUT_SIZE = from_hex("28b52ffd045831000068656c6c6f0a5388bd91");
const std::string ZSTD_SKIPPABLE_FRAME = from_hex("502a4d1804000000abcdef01");

// LZ4 frames as `lz4 --content-size` writes them (one stored block, a
// content checksum): the header stating 10 bytes, then "hello lz4\n"; and
// the header of an 11-byte file, then "hello lz4!\n".
const std::string LZ4_HEADER_10 = from_hex("04224d186c400a00000000000000fa");
const std::string LZ4_BODY_10 = from_hex("0a00008068656c6c6f206c7a340a000000009c4d7f66");
const std::string LZ4_HEADER_11 = from_hex("04224d186c400b000000000000007c");
const std::string LZ4_BODY_11 = from_hex("0b00008068656c6c6f206c7a34210a00000000f2df3d6f");

struct SizeCase {
    std::string file; // named so, in a scratch folder
    std::function<std::string()> bytes;
    std::optional<std::uint64_t> listed; // nothing: not known
    std::uint64_t unpacked;
};

class LoneStreamSizes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::is_directory(single_dir())) GTEST_SKIP() << "no fixture folder at " << single_dir();
    }
};

} // namespace

TEST_F(LoneStreamSizes, EachListsTheSizeItsStreamStatesOrNone)
{
    const auto same = [](const std::string& name) { return [name] { return fixture(name); }; };
    const std::vector<SizeCase> cases = {
        // gzip states only the last member's size, modulo 2^32; bzip2 none.
        {"hangul-doc.txt.gz", same("hangul-doc.txt.gz"), std::nullopt, 906},
        {"hangul-doc-noname.txt.gz", same("hangul-doc-noname.txt.gz"), std::nullopt, 906},
        {"two-members.txt.gz", same("two-members.txt.gz"), std::nullopt, 3813},
        {"hangul-doc.txt.bz2", same("hangul-doc.txt.bz2"), std::nullopt, 906},
        {"hangul-doc.txt.xz", same("hangul-doc.txt.xz"), 906, 906},
        {"hangul-doc.txt.zst", same("hangul-doc.txt.zst"), 906, 906},
        // The lz4 and lzma tools leave the size out.
        {"hangul-doc.txt.lz4", same("hangul-doc.txt.lz4"), std::nullopt, 906},
        {"hangul-doc.txt.lzma", same("hangul-doc.txt.lzma"), std::nullopt, 906},
        // Every stream's index counts, and the padding between them is none.
        {"two.xz", [] { return ab::xz("alpha") + std::string(4, '\0') + ab::xz("beta!"); }, 10, 10},
        {"frames.zst",
         [] { return fixture("hangul-doc.txt.zst") + ZSTD_SKIPPABLE_FRAME + fixture("hangul-doc.txt.zst"); },
         1812, 1812},
        // pzstd opens its files with a skippable frame.
        {"skippable-first.zst", [] { return ZSTD_SKIPPABLE_FRAME + fixture("hangul-doc.txt.zst"); }, 906,
         906},
        {"unsized.zst", [] { return fixture("hangul-doc.txt.zst") + ZSTD_FRAME_WITHOUT_SIZE; }, std::nullopt,
         912},
        {"sized.lzma", [] { return lzma_alone(noise(100000), 100000); }, 100000, 100000},
        {"sized.lz4", [] { return LZ4_HEADER_10 + LZ4_BODY_10; }, 10, 10},
        // A second frame: the first one's size is not the file's.
        {"twice.lz4", [] { return LZ4_HEADER_10 + LZ4_BODY_10 + LZ4_HEADER_10 + LZ4_BODY_10; }, std::nullopt,
         20},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.file);
        Scratch scratch;
        const fs::path archive = scratch / c.file;
        write_file(archive, c.bytes());
        const std::vector<ArchiveEntry> entries = list_archive(archive);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].size, c.listed);
        const std::vector<MemberVerdict> verdicts = test_archive(archive);
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].problem, "");
        EXPECT_EQ(verdicts[0].entry.size, c.listed);
        extract_archive(archive, scratch / "out");
        EXPECT_EQ(fs::file_size(scratch / "out" / path_from_utf8(entries[0].name)), c.unpacked);
    }
}

// A stated size the data does not reach, or goes past, is damage: testing
// says so, and unpacking leaves no file filled up or cut to the size.
TEST_F(LoneStreamSizes, DataThatDisagreesWithTheStatedSizeIsDamage)
{
    const std::string data = noise(100000);
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"long.lzma", lzma_alone(data, data.size() + 1),
         "압축된 데이터가 손상되어 풀 수 없습니다.\n항목: long"},
        {"short.lzma", lzma_alone(data, data.size() - 1),
         "압축된 데이터가 손상되어 풀 수 없습니다.\n항목: short"},
        // libarchive reads LZ4 without a look at the stated size.
        {"long.txt.lz4", LZ4_HEADER_11 + LZ4_BODY_10,
         "항목의 데이터가 손상되어 풀 수 없습니다.\n항목: long.txt"},
        {"short.txt.lz4", LZ4_HEADER_10 + LZ4_BODY_11,
         "항목의 데이터가 손상되어 풀 수 없습니다.\n항목: short.txt"},
    };
    for (const auto& [file, bytes, problem] : cases) {
        SCOPED_TRACE(file);
        Scratch scratch;
        const fs::path archive = scratch / file;
        write_file(archive, bytes);
        const std::vector<MemberVerdict> verdicts = test_archive(archive);
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].problem, problem);
        std::string failure;
        try {
            extract_archive(archive, scratch / "out");
        } catch (const std::exception& error) {
            failure = error.what();
        }
        EXPECT_EQ(failure, problem);
        EXPECT_FALSE(fs::exists(scratch / "out"));
    }
}
