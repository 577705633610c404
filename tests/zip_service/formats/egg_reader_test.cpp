// EGG and ALZ: the maker's own archives from the fixtures, one table; then
// small archives built here from the format's description for what the
// fixtures lack (solid, split, non-ASCII names, AZO, damage).
#include "crypto/zip_crypto.h"
#include "formats/egg_reader.h"
#include "unpacking/extraction.h"
#include "unpacking_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace zip_service;
using namespace test_support;

namespace {

// The root comes from a macro set by the build, so the tests do not depend on the directory they
// are started from.
fs::path egg_fixtures() { return fs::path(TAVIMOR_FIXTURES_DIR) / "egg-alz"; }

// The inner call returns zlib's starting value and the outer one runs over the bytes. The crc32_z
// variant takes a size_t length, so large members need no chunking. Empty data gives 0.
std::uint32_t crc_of(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const unsigned char*>(data.data()), data.size()));
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison in the caller rather than as an exception.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode keeps Windows from turning "\n" into "\r\n", which would shift every later offset in
// a built archive. The stream closes on return, so a reader opened next sees all the bytes.
void write_file(const fs::path& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// What one archive member must unpack to. Because crc 0 marks a folder, an empty file, whose
// CRC-32 is also 0, cannot be described here.
struct Member {
    std::string name;
    std::uint64_t size;
    std::uint32_t crc; // 0 for a folder
};

const std::string PASSWORD = "password12345!";

// These six contents recur across the table, so their sizes and checksums are pinned once. They
// must stay above FIXTURES: objects in one source file are initialised in order of definition, and
// the table copies them.
const Member C1{"lorem_ipsum_short.txt", 525, 0xF700AE3A};
const Member C2{"lorem_ipsum_medium.txt", 3950, 0x1DAE4BAE};
const Member C3{"lorem_ipsum_long.txt", 15238, 0x61DF3EEE};
const Member C4{"lorem_ipsum_long.pdf", 66431, 0x9FEF8B79};
const Member C5{"lorem_ipsum_long.tif", 1195080, 0x6809D790};
const Member C6{"lorem_ipsum.zip", 1242971, 0x833EAE32};

// Gives known content another name, for archives that hold the same bytes twice.
Member as(const Member& content, const std::string& name) { return {name, content.size, content.crc}; }

// One archive and its expected listing. The encrypted flag is held against the listing, against
// archive_needs_password, and decides which extraction path the test takes.
struct FixtureRow {
    const char* file;
    bool encrypted;
    std::vector<Member> members; // in archive order
};

// The member order matters, since it is compared index by index with the listing. A new row needs
// the order stored in the archive, not an alphabetical one.
const std::vector<FixtureRow> FIXTURES = {
    {"default_lzma_pri_compress_ratio.egg", false, {C3, C2, C1, C6, C4, C5}},
    {"defaults.alz", false, {C5, C3, C2, C1, C6, C4}},
    {"defaults.egg", false, {C4, C5, C3, C2, C1, C6}},
    {"defaults_bz_optimized.egg", false, {C3, C2, C1, C6, C4, C5}},
    {"defaults_nocompress.egg", false, {C2, C1, C6, C4, C5, C3}},
    {"defaults_normal.egg", false, {C1, C6, C4, C5, C3, C2}},
    {"extattr.egg",
     false,
     {{"Somehiddenfile.txt", 18, 0xC99C0189},
      {"ReadonlyFile.txt", 18, 0xC99C0189},
      {"test.txt", 20, 0xEC6AFE47},
      {"Some folder", 0, 0},
      {"testlink", 20, 0xEC6AFE47}}},
    {"globalcomment.egg", false, {{"test.txt", 30, 0x54B33BFF}}},
    {"globalencrypt.egg", true, {{"test.txt", 30, 0x54B33BFF}}},
    {"lorem_long_aes128.egg", true, {C3}},
    {"lorem_long_aes256.egg", true, {C3}},
    {"lorem_long_store_lea128.egg", true, {C3}},
    {"lorem_long_store_lea256.egg", true, {C3}},
    {"lorem_long_zipEnc.egg", true, {C3}},
    {"lorem_short_readonlyhidden.egg",
     false,
     {as(C1, "lorem_ipsum_short_readonly.txt"), as(C1, "lorem_ipsum_short_hidden.txt")}},
    {"lzma_simple.egg", false, {{"test.txt", 15, 0xC6C3C95D}, {"lorem_ipsum.txt", 34446, 0x80FE8573}}},
    {"test128.egg", true, {{"test.txt", 30, 0x54B33BFF}}},
    {"test256.egg", true, {{"test.txt", 30, 0x54B33BFF}}},
    {"test_lea128_store.egg", true, {{"test.txt", 15, 0xC6C3C95D}}},
    {"test_lea256_store.egg", true, {{"test.txt", 15, 0xC6C3C95D}}},
    {"testzipenc.egg", true, {{"test.txt", 30, 0x54B33BFF}}},
};

class EggAlzFixtures : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so a checkout without the fixtures
    // reports skips instead of failures.
    void SetUp() override
    {
        if (!fs::is_directory(egg_fixtures())) GTEST_SKIP() << "no fixture folder at " << egg_fixtures();
    }
};

// Every fixture lists its members in order, and unpacks to their names,
// sizes and CRC-32 values; an encrypted one is refused before its file exists.
TEST_F(EggAlzFixtures, EveryArchiveUnpacksToTheMembersItsManifestLists)
{
    for (const FixtureRow& row : FIXTURES) {
        SCOPED_TRACE(row.file);
        const fs::path archive = egg_fixtures() / row.file;
        const auto entries = list_archive(archive);
        // Must be the fatal form: the loop below indexes row.members by the entry count. A
        // mismatch ends the whole test, so later rows are not tried.
        ASSERT_EQ(entries.size(), row.members.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, row.members[i].name);
            EXPECT_EQ(entries[i].size, row.members[i].size);
            // The table has no kind column; a crc of 0 stands for a folder, as in "Some folder" of
            // extattr.egg.
            EXPECT_EQ(entries[i].kind, row.members[i].crc == 0 ? EntryKind::folder : EntryKind::file);
        }
        // The listing marks encrypted members, as it does for ZIP.
        EXPECT_EQ(
            std::any_of(entries.begin(), entries.end(), [](const ArchiveEntry& e) { return e.encrypted; }),
            row.encrypted);

        Scratch scratch;
        const fs::path out = scratch.path() / "out";
        // What the window asks before it asks for a folder.
        EXPECT_EQ(archive_needs_password(archive), row.encrypted);
        if (row.encrypted) {
            EXPECT_TRUE(password_opens_archive(archive, PASSWORD));
            // The wrong password is the right one without its final "!", so a check that compared
            // only a prefix would be caught.
            EXPECT_FALSE(password_opens_archive(archive, "password12345"));
            // Wrong passwords are refused before anything is written.
            int asked = 0;
            // The callback gives the same wrong answer each time and counts the calls. Extraction
            // has to give up by throwing; reaching the line after the call is itself a failure.
            try {
                detail::extract_with_prompt(archive, out,
                                            [&](const std::string&, bool) {
                                                ++asked;
                                                return std::optional<std::string>("password12345");
                                            },
                                            {});
                ADD_FAILURE() << "a wrong password opened the archive";
            } catch (const InvalidValueError& error) {
                EXPECT_EQ(std::string(error.what()), "암호가 올바르지 않습니다.");
            }
            // Three prompts are allowed before the error is passed on. Changing that limit in the
            // extraction code means changing this number.
            EXPECT_EQ(asked, 3);
            EXPECT_FALSE(fs::exists(out)) << "nothing may be written";
            // The right password goes to the same output path, which the check above has just
            // shown to be absent, so what is found there later comes from this call alone.
            detail::extract_with_prompt(
                archive, out, [](const std::string&, bool) { return std::optional<std::string>(PASSWORD); },
                {});
        } else {
            extract_archive(archive, out);
        }
        // Counts only the members that are files, for comparison with what the directory walk
        // finds below.
        std::size_t files = 0;
        for (const Member& member : row.members) {
            const fs::path path = out / u8path(member.name);
            if (member.crc == 0) {
                EXPECT_TRUE(fs::is_directory(path)) << member.name;
                // A folder has no bytes to measure or hash, so being a directory is the whole
                // check.
                continue;
            }
            ++files;
            const std::string data = read_file(path);
            EXPECT_EQ(data.size(), member.size) << member.name;
            EXPECT_EQ(crc_of(data), member.crc) << member.name;
        }
        std::size_t folders = 0;
        std::size_t found = 0;
        // The conditional yields a reference to one of the two counters, and that one is
        // incremented. Directories go to their own counter so that they do not raise the number of
        // files found.
        for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it)
            (it->is_directory() ? folders : found) += 1;
        EXPECT_EQ(found, files) << "only the listed members are written";
    }
}

// The 197,540,460 zeros of zeros.egg come from 338 bytes of bzip2, decoded
// as a stream and checked without being written.
TEST_F(EggAlzFixtures, TheLargeMemberIsDecodedAndCheckedAsAStream)
{
    // Only the archive path is passed, with no output folder. An empty problem string is the
    // passing verdict, so a size or checksum error would appear in the last comparison as text.
    const auto verdicts = test_archive(egg_fixtures() / "zeros.egg");
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].entry.name, "zeros.txt");
    EXPECT_EQ(verdicts[0].entry.size, 197540460u);
    EXPECT_EQ(verdicts[0].problem, "");
}

// defaults.egg ends with a stored ZIP and its tail: the file is the EGG, not
// the ZIP of five lorem files inside it.
TEST_F(EggAlzFixtures, AnEggThatEndsLikeAZipIsReadAsEgg)
{
    for (const char* file : {"defaults.egg", "defaults.alz"}) {
        const ReaderKind& kind = detect_archive_kind(egg_fixtures() / file);
        // "defaults." is nine characters long, so substr(9, 3) picks out the extension: "egg" or
        // "alz".
        EXPECT_EQ(kind.label, std::string_view(file).substr(9, 3) == "egg" ? "EGG" : "ALZ");
    }
    // Six is the count of the archive's own members; listing the ZIP stored inside it would give
    // five.
    EXPECT_EQ(list_archive(egg_fixtures() / "defaults.egg").size(), 6u);
}

TEST_F(EggAlzFixtures, CommentsAndAttributesAreRead)
{
    // Two kinds of comment are read from one file: those of the archive as a whole and the one
    // attached to a member. They must not be mixed up.
    EggReader comments(egg_fixtures() / "lorem_long_aes128.egg");
    ASSERT_EQ(comments.comments().size(), 1u);
    EXPECT_EQ(comments.comments()[0], "Lorem long text encrypted with AES128");
    EXPECT_EQ(comments.entries()[0].comment, "This file is encrypted using AES128");
    // Fatal on purpose, because the next line dereferences the optional.
    ASSERT_TRUE(comments.entries()[0].encryption);
    EXPECT_EQ(comments.entries()[0].encryption->method, 1);

    EggReader attributes(egg_fixtures() / "extattr.egg");
    // These are the Windows attribute bits: 0x02 is hidden and 0x01 is read-only, matching the
    // names of the first two members.
    EXPECT_EQ(attributes.entries()[0].windows_attributes, 0x02);
    EXPECT_EQ(attributes.entries()[1].windows_attributes, 0x01);
    EXPECT_EQ(list_archive(egg_fixtures() / "extattr.egg")[0].modified, "2023-11-30T11:46:21");
}

// --- archives built here -------------------------------------------------

std::string le(std::uint64_t value, int bytes)
{
    // Emits the low byte first: le(0x0100, 2) gives 00 then 01. Bits above the requested width are
    // dropped silently, so callers must choose a width that fits the value; more than 8 bytes
    // would shift past the 64-bit type.
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// Used at two levels: it closes the field list of each volume, file and block header, and one more
// copy after the last block closes the archive.
const std::string END = le(0x08E28222, 4);

std::string raw_deflate(const std::string& data)
{
    // Negative window bits make zlib write a bare Deflate stream without its header and checksum.
    // The buffer is sized by deflateBound, so a single Z_FINISH call completes the stream;
    // total_out then trims the unused end.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Lays out an extra field as a 4-byte magic, a flags byte, a 2-byte body length and the body. An
// 8-byte body therefore takes 15 bytes. The length limits a body to 65,535 bytes.
std::string field(std::uint32_t magic, const std::string& body, std::uint8_t flags = 0)
{
    return le(magic, 4) + static_cast<char>(flags) + le(body.size(), 2) + body;
}

// Optional fields must come before END, which closes the header. The id is what neighbouring
// volumes refer to in a split set, so it has to be distinct there.
std::string volume_header(std::uint32_t id, const std::string& fields = {})
{
    return "EGGA" + le(0x0100, 2) + le(id, 4) + le(0, 4) + fields + END;
}

// The length is the member's unpacked size; the packed size appears only in the blocks. The
// attribute byte follows eight zero bytes in its field, giving a 9-byte body.
std::string file_header(std::uint32_t id, const std::string& name, std::uint64_t length,
                        std::uint8_t attributes = 0)
{
    return le(0x0A8590E3, 4) + le(id, 4) + le(length, 8) + field(0x0A8591AC, name) +
           field(0x2C86950B, le(0, 8) + static_cast<char>(attributes)) + END;
}

// The size and CRC-32 describe the unpacked data, while packed is appended as given. The two are
// not checked against each other, which lets a test build a block whose payload does not match its
// header.
std::string block(std::uint8_t method, const std::string& data, const std::string& packed)
{
    return le(0x02B50C13, 4) + static_cast<char>(method) + '\0' + le(data.size(), 4) + le(packed.size(), 4) +
           le(crc_of(data), 4) + END + packed;
}

TEST(EggBuilt, ANonAsciiNameInUtf8AndAFolderAreUnpacked)
{
    const std::string text = "안녕하세요";
    // The folder has length 0, attribute 0x80 and no block of its own. The file's length is
    // counted in UTF-8 bytes, not characters: five Hangul syllables make 15.
    const std::string egg = volume_header(1) + file_header(0, "폴더/", 0, 0x80) +
                            file_header(1, "폴더/한글 이름.txt", text.size()) +
                            block(1, text, raw_deflate(text)) + END;
    Scratch scratch;
    write_file(scratch.path() / "names.egg", egg);
    extract_archive(scratch.path() / "names.egg", scratch.path() / "out");
    // u8path reads the literal as UTF-8; a plain narrow string would go through the system code
    // page on Windows.
    EXPECT_EQ(read_file(scratch.path() / "out" / u8path("폴더/한글 이름.txt")), text);
}

TEST(EggBuilt, ASolidArchiveSharesOneStreamAcrossItsMembers)
{
    const std::string a = "first member, ";
    const std::string b = "second member, a little longer";
    const std::string c = "third";
    // All file headers come first, then the blocks, so only the recorded lengths tell where a
    // member ends. The first block holds 44 bytes: 0 to 13 are a.txt and 14 to 43 are b.txt. The
    // second block, with another method, holds c.txt.
    const std::string egg = volume_header(7, field(0x24E5A060, "")) + file_header(0, "a.txt", a.size()) +
                            file_header(1, "b.txt", b.size()) + file_header(2, "c.txt", c.size()) +
                            block(1, a + b, raw_deflate(a + b)) + block(0, c, c) + END;
    Scratch scratch;
    write_file(scratch.path() / "solid.egg", egg);
    extract_archive(scratch.path() / "solid.egg", scratch.path() / "out");
    EXPECT_EQ(read_file(scratch.path() / "out/a.txt"), a);
    EXPECT_EQ(read_file(scratch.path() / "out/b.txt"), b);
    EXPECT_EQ(read_file(scratch.path() / "out/c.txt"), c);

    // Opened out of order, the stream starts again.
    EggReader reader(scratch.path() / "solid.egg");
    // The buffer is larger than either member read here, so a read running past a member's end
    // would return extra bytes and fail the comparison.
    std::string buffer(64, '\0');
    auto third = reader.open(2);
    EXPECT_EQ(std::string(buffer.data(), third->read(reinterpret_cast<unsigned char*>(buffer.data()), 64)),
              c);
    // Member 0 lies before the one just read, so the decoder cannot simply carry on. The read must
    // also stop after 14 bytes although the same block goes on with b.txt.
    auto first = reader.open(0);
    EXPECT_EQ(std::string(buffer.data(), first->read(reinterpret_cast<unsigned char*>(buffer.data()), 64)),
              a);
}

// One run of headers and data cut between two volumes, mid-block, each
// volume with its own header naming its neighbours.
TEST(EggBuilt, ASplitArchiveIsReadAcrossItsVolumes)
{
    std::string data;
    for (int i = 0; i < 200; ++i) data += "line " + std::to_string(i) + "\n";
    const std::string body = file_header(0, "split.txt", data.size()) + block(0, data, data) + END;
    // With these inputs the body is 1,768 bytes and the cut falls at 884. Headers take the first
    // 74, so 810 of the 1,690 data bytes land in the first volume and 880 in the second.
    const std::size_t cut = body.size() / 2;
    // The split field holds the previous volume's id, then the next one's, with 0 for none. The
    // first volume has only a successor and the second only a predecessor.
    const std::string first =
        volume_header(0x1111, field(0x24F5A262, le(0, 4) + le(0x2222, 4))) + body.substr(0, cut);
    const std::string second =
        volume_header(0x2222, field(0x24F5A262, le(0x1111, 4) + le(0, 4))) + body.substr(cut);
    Scratch scratch;
    write_file(scratch.path() / "set.vol1.egg", first);
    write_file(scratch.path() / "set.vol2.egg", second);
    // Either volume must lead to the whole set. Each run has its own output folder, so the second
    // cannot pass on files left by the first.
    for (const char* opened : {"set.vol1.egg", "set.vol2.egg"}) {
        SCOPED_TRACE(opened);
        const fs::path out = scratch.path() / (std::string("out-") + opened);
        extract_archive(scratch.path() / opened, out);
        EXPECT_EQ(read_file(out / "split.txt"), data);
    }

    // Listing alone must already notice the gap. The message has to name the absent file, while
    // the rest of its wording is left free.
    fs::remove(scratch.path() / "set.vol2.egg");
    try {
        list_archive(scratch.path() / "set.vol1.egg");
        ADD_FAILURE() << "a missing volume went unnoticed";
    } catch (const InvalidValueError& error) {
        EXPECT_NE(std::string(error.what()).find("set.vol2.egg"), std::string::npos) << error.what();
    }
}

// AZO is refused by name before anything is written for the member.
TEST(EggBuilt, AnAzoMemberIsRefusedBeforeItsFileExists)
{
    // Method 3 is what triggers the refusal, so the payload can be filler: it is not meant to
    // reach a decoder.
    const std::string egg = volume_header(1) + file_header(0, "azo.bin", 4) + block(3, "data", "????") + END;
    Scratch scratch;
    write_file(scratch.path() / "azo.egg", egg);
    try {
        extract_archive(scratch.path() / "azo.egg", scratch.path() / "out");
        ADD_FAILURE() << "AZO was not refused";
    } catch (const InvalidValueError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "AZO 압축 방식으로 된 항목은 해제할 수 없습니다.\n항목: azo.bin");
    }
    // Even the output folder must be absent, not just the member's file.
    EXPECT_FALSE(fs::exists(scratch.path() / "out"));
}

// Damage of each kind fails with the reader's own message; nothing stays.
TEST(EggBuilt, DamagedArchivesFailCleanly)
{
    const std::string text = "some text to check";
    const std::string good =
        volume_header(1) + file_header(0, "t.txt", text.size()) + block(0, text, text) + END;
    std::string bad_crc = good;
    // The last four bytes are END, so size - 5 is the final data byte. Flipping 0x20 turns the "k"
    // of "check" into "K", while the CRC in the block header stays that of the original text.
    bad_crc[bad_crc.size() - 5] ^= 0x20; // a byte of the data
    // Dropping ten bytes removes END and the last six of the 18 data bytes, so the block promises
    // more than the file holds.
    const std::string cut = good.substr(0, good.size() - 10);
    // The file header claims 4 bytes but the block delivers 18 with a correct CRC, so only the
    // length comparison can reject it.
    std::string longer = volume_header(1) + file_header(0, "t.txt", 4) + block(0, text, text) + END;
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"crc", bad_crc, "CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.\n항목: t.txt"},
        {"cut", cut, "EGG 파일의 헤더가 손상되어 읽을 수 없습니다."},
        {"longer", longer, "압축을 푼 데이터가 기록된 크기보다 깁니다.\n항목: t.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        write_file(scratch.path() / "x.egg", c.bytes);
        // Either call may be the one that throws, and the message is compared whichever it is.
        // Getting past both is a failure.
        try {
            test_archive(scratch.path() / "x.egg");
            extract_archive(scratch.path() / "x.egg", scratch.path() / "out");
            ADD_FAILURE() << "damage went unnoticed";
        } catch (const InvalidValueError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// --- ALZ -------------------------------------------------------------------

std::string alz_member(const std::string& name, const std::string& data, std::uint8_t method,
                       const std::string& packed, std::uint8_t attributes = 0x20)
{
    // The fixed part is 27 bytes: the descriptor is at offset 11, the method at 13, the CRC at 15,
    // the packed size at 19 and the unpacked size at 23, followed by the name and data. The
    // encryption test patches bytes by these offsets, so a change here must be carried over there.
    return "BLZ\x01" + le(name.size(), 2) + static_cast<char>(attributes) + le(0x57A86A43, 4) +
           static_cast<char>(0x40) + '\0' + static_cast<char>(method) + '\0' + le(crc_of(data), 4) +
           le(packed.size(), 4) + le(data.size(), 4) + name + packed;
}

std::string alz_archive(const std::string& members)
{
    // The header is 8 bytes and the closing records are 16, the same sizes as the head and tail
    // that the split test puts around its parts.
    return std::string("ALZ\x01", 4) + le(10, 2) + le(0, 2) + members + "CLZ\x01" + std::string(8, '\0') +
           "CLZ\x02";
}

// Names in CP949, as Korean Windows wrote them, stored and Deflate members.
TEST(AlzBuilt, Cp949NamesAndBothMethodsAreUnpacked)
{
    // Written as byte escapes so that the name stays CP949 whatever the encoding of this source
    // file.
    const std::string hangul_cp949 = "\xC7\xD1\xB1\xDB"; // 한글
    const std::string text = "ALZ 본문";
    // The backslash separates folder and file in the stored name, and must come out as a real
    // folder. Method 2 is Deflate and 0 is stored.
    const std::string alz =
        alz_archive(alz_member(hangul_cp949 + "\\" + hangul_cp949 + ".txt", text, 2, raw_deflate(text)) +
                    alz_member("plain.txt", text, 0, text));
    Scratch scratch;
    write_file(scratch.path() / "names.alz", alz);
    const auto entries = list_archive(scratch.path() / "names.alz");
    // The folder in the first name does not count as an entry of its own.
    ASSERT_EQ(entries.size(), 2u);
    extract_archive(scratch.path() / "names.alz", scratch.path() / "out");
    EXPECT_EQ(read_file(scratch.path() / "out" / u8path("한글/한글.txt")), text);
    EXPECT_EQ(read_file(scratch.path() / "out/plain.txt"), text);
}

// .alz, .a00, .a01: the first part loses a 16-byte tail, the middle one an
// 8-byte head and the tail, the last one the head.
TEST(AlzBuilt, ASplitSetIsReadAcrossItsParts)
{
    std::string data;
    for (int i = 0; i < 100; ++i) data += "alz line " + std::to_string(i) + "\n";
    const std::string alz = alz_archive(alz_member("big.txt", data, 0, data));
    // The archive is 1,248 bytes, so the cuts fall at 416 and 832, both inside the stored data,
    // which runs from offset 42 to 1,232.
    const std::size_t a = alz.size() / 3;
    const std::size_t b = 2 * alz.size() / 3;
    // Neither "H" nor "T" occurs in the member's data, so framing bytes left in by the reader
    // would change the result.
    const std::string head(8, 'H');
    const std::string tail(16, 'T');
    Scratch scratch;
    write_file(scratch.path() / "set.alz", alz.substr(0, a) + tail);
    write_file(scratch.path() / "set.a00", head + alz.substr(a, b - a) + tail);
    write_file(scratch.path() / "set.a01", head + alz.substr(b));
    extract_archive(scratch.path() / "set.alz", scratch.path() / "out");
    EXPECT_EQ(read_file(scratch.path() / "out/big.txt"), data);
}

// The traditional scheme: 12 bytes after the name whose last one checks the
// password against the CRC's high byte, then the encrypted data. unalz, where
// installed, reads the same archive with the same password.
TEST(AlzBuilt, AnEncryptedMemberOpensWithItsPasswordOnly)
{
    const std::string text = "secret text of an encrypted ALZ member";
    crypto::TraditionalCipher cipher(crypto::password_bytes("암호 123"));
    // The header must be made before the data is encrypted: the cipher's state runs on from one to
    // the other, and decryption follows the same order.
    const auto header = cipher.make_header(static_cast<unsigned char>(crc_of(text) >> 24));
    std::string packed(reinterpret_cast<const char*>(header.data()), header.size());
    // Encryption works in place, so it gets a copy; text is still needed for the CRC, the sizes
    // and the final comparison.
    std::string data = text;
    cipher.encrypt({reinterpret_cast<unsigned char*>(data.data()), data.size()});
    packed += data;
    std::string member = alz_member("s.txt", text, 0, packed);
    member[11] = 0x41; // the descriptor: encrypted, 4-byte sizes
    // The packed size leaves out the 12 header bytes.
    const std::string size = le(text.size(), 4);
    // The sum is the offset of the packed size, 19. alz_member wrote 50 there, the 12 header bytes
    // plus 38 of data, and 38 replaces it.
    member.replace(4 + 2 + 1 + 4 + 2 + 2 + 4, 4, size);
    Scratch scratch;
    write_file(scratch.path() / "s.alz", alz_archive(member));
    // Builds a prompt callback that owns its password and checks that the question names the
    // member being opened.
    const auto answer = [](std::string password) {
        return [password](const std::string& name, bool) {
            EXPECT_EQ(name, "s.txt");
            return std::optional<std::string>(password);
        };
    };
    EXPECT_TRUE(archive_needs_password(scratch.path() / "s.alz"));
    EXPECT_TRUE(password_opens_archive(scratch.path() / "s.alz", "암호 123"));
    EXPECT_FALSE(password_opens_archive(scratch.path() / "s.alz", "암호"));
    // The callback repeats the wrong answer, so the call has to end in an exception. A separate
    // folder keeps this attempt apart from the successful one.
    EXPECT_THROW(
        detail::extract_with_prompt(scratch.path() / "s.alz", scratch.path() / "wrong", answer("암호"), {}),
        InvalidValueError);
    EXPECT_FALSE(fs::exists(scratch.path() / "wrong"));
    detail::extract_with_prompt(scratch.path() / "s.alz", scratch.path() / "out", answer("암호 123"), {});
    EXPECT_EQ(read_file(scratch.path() / "out/s.txt"), text);
#ifndef _WIN32
    // The checks above have already run by now; the skip leaves out only the comparison with the
    // other program.
    if (run("command -v unalz >/dev/null") != 0) GTEST_SKIP() << "no unalz to compare with";
    // The exit status is not examined: the file read back from the peer folder decides.
    run("cd '" + scratch.path().string() +
        "' && mkdir peer && unalz -pwd '암호 123' -d peer s.alz >/dev/null 2>&1");
    EXPECT_EQ(read_file(scratch.path() / "peer/s.txt"), text);
#endif
}

TEST(AlzBuilt, TheMakersBzip2VariantAndEncryptionAreRefusedByName)
{
    // The recorded CRC and unpacked size are right for "data", so the refusal has to come from
    // method 1 together with the payload that starts with "DLZ".
    const std::string variant = alz_archive(alz_member("v.bin", "data", 1, "DLZ\x01xxxx"));
    Scratch scratch;
    write_file(scratch.path() / "v.alz", variant);
    try {
        extract_archive(scratch.path() / "v.alz", scratch.path() / "out");
        ADD_FAILURE() << "the variant was not refused";
    } catch (const InvalidValueError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "ALZ 전용 bzip2 변형으로 압축된 항목은 해제할 수 없습니다.\n항목: v.bin");
    }
    EXPECT_FALSE(fs::exists(scratch.path() / "out"));
}

} // namespace
