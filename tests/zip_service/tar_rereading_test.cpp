// The second reading of a compressed TAR: from the decoded stream kept during
// the first when there is room for it, else by decoding the archive again.
// The archive is emptied between the readings, so only a kept copy can
// give the members a second time.
#include "archive_builder.h"
#include "tar/tar_reader.h"
#include "unpacking_support.h"

using namespace zip_service;
using namespace test_support;
namespace ab = archive_builder;

namespace {

struct Member {
    std::string name;
    std::string data;
};

class Collect : public DataSink {
public:
    void write_at(std::uint64_t offset, const unsigned char* data, std::size_t size) override
    {
        if (text.size() < offset + size) text.resize(offset + size);
        text.replace(offset, size, reinterpret_cast<const char*>(data), size);
    }
    std::string text;
};

std::vector<Member> read_members(TarReader& reader, bool with_data)
{
    std::vector<Member> members;
    while (auto member = reader.next()) {
        Collect sink;
        if (with_data) reader.read_data(sink);
        members.push_back({member->name, sink.text});
    }
    return members;
}

TEST(TarRereading, TheSecondReadingComesFromTheKeptCopyOrFromTheArchiveAgain)
{
    // Small streams are kept in memory; this one is past the memory bound
    // and goes to a scratch file.
    const std::string large(9 * 1024 * 1024 + 123, 'L');
    struct Case {
        const char* label;
        std::string content;
        bool scratch_folder_exists;
        bool kept;
        int gzip_level = 6;
    } cases[] = {
        {"small, kept in memory", "small content", true, true},
        {"large, kept in a scratch file", large, true, true},
        {"large, no scratch file can be made there", large, false, false},
        // Decoding stored data again costs less than a copy on disk.
        {"large, stored without compression: decoded again", large, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch scratch;
        const fs::path archive = scratch / "a.tgz";
        write_file(archive,
                   ab::gzip(ab::tar({ab::tentry("first.txt", "one"), ab::tentry("big.bin", c.content),
                                     ab::tentry("last.txt", "three")}),
                            c.gzip_level));
        const fs::path folder = scratch / "out";
        if (c.scratch_folder_exists) fs::create_directory(folder);

        {
            TarReader reader(archive, TarCompression::gzip, folder);
            const std::vector<Member> listed = read_members(reader, false);
            ASSERT_EQ(listed.size(), 3u);
            write_file(archive, "");
            reader.restart();
            if (!c.kept) {
                EXPECT_THROW(read_members(reader, true), InvalidValueError);
                continue;
            }
            const std::vector<Member> again = read_members(reader, true);
            ASSERT_EQ(again.size(), 3u);
            EXPECT_EQ(again[0].name, "first.txt");
            EXPECT_EQ(again[0].data, "one");
            EXPECT_EQ(again[1].name, "big.bin");
            EXPECT_TRUE(again[1].data == c.content);
            EXPECT_EQ(again[2].data, "three");
            // POSIX systems give the scratch file no name at all; Windows
            // deletes it when it is closed.
            if (!ON_WINDOWS) {
                EXPECT_TRUE(fs::is_empty(folder));
            }
        }
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

TEST(TarRereading, APlainTarIsReadAgainFromItsStart)
{
    Scratch scratch;
    const fs::path archive = scratch / "a.tar";
    // Members smaller and larger than the reader's buffer, skipped in the
    // first reading.
    const std::string middle(200 * 1024, 'm');
    write_file(archive, ab::tar({ab::tentry("a", "x"), ab::tentry("b", middle),
                                 ab::tentry("c", std::string(700, 'c'))}));
    TarReader reader(archive, TarCompression::none, scratch.path());
    ASSERT_EQ(read_members(reader, false).size(), 3u);
    reader.restart();
    const std::vector<Member> again = read_members(reader, true);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0].data, "x");
    EXPECT_TRUE(again[1].data == middle);
    EXPECT_EQ(again[2].data, std::string(700, 'c'));
}

TEST(TarRereading, TheSecondReadingReadsTheFileThatTheFirstChecked)
{
    if (ON_WINDOWS) GTEST_SKIP() << "Windows does not rename over a file that is open";
    // bzip2 blocks are decoded side by side whenever there are threads for it.
    set_environment("TAVIMOR_TEST_THREADS", "3");
    const struct {
        const char* label;
        TarCompression compression;
        std::string (*compress)(const std::string&);
    } cases[] = {
        {"gzip", TarCompression::gzip, [](const std::string& tar) { return ab::gzip(tar); }},
        {"bzip2, blocks decoded side by side", TarCompression::bzip2,
         [](const std::string& tar) { return ab::bzip2(tar); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch scratch;
        const fs::path archive = scratch / "a.tar.x";
        write_file(archive, c.compress(ab::tar({ab::tentry("a.txt", "checked")})));
        TarReader reader(archive, c.compression); // no copy kept: decoded again
        ASSERT_EQ(read_members(reader, false).size(), 1u);
        write_file(scratch / "other", c.compress(ab::tar({ab::tentry("a.txt", "swapped, and longer")})));
        fs::rename(scratch / "other", archive);
        reader.restart();
        const std::vector<Member> again = read_members(reader, true);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].data, "checked");
    }
    set_environment("TAVIMOR_TEST_THREADS", nullptr);
}

// Decoded a second time, an xz stream is checked a second time: the same
// size and time are no proof that the bytes are the same.
TEST(TarRereading, AnXzCheckIsVerifiedOnEveryDecoding)
{
    const std::string tar = ab::tar({ab::tentry("a.txt", "content")});
    const std::string sound = ab::xz(tar);
    // A single block's check (8 bytes of CRC-64) lies right before the index,
    // whose size the stream footer gives.
    const auto footer = [&](std::size_t i) {
        return static_cast<unsigned char>(sound[sound.size() - 8 + i]);
    };
    const std::uint32_t backward_size = footer(0) | footer(1) << 8 | footer(2) << 16 | footer(3) << 24;
    std::string damaged = sound;
    damaged[sound.size() - 12 - (backward_size + 1) * 4 - 1] ^= 0x55;

    for (const bool time_put_back : {false, true}) {
        SCOPED_TRACE(time_put_back ? "changed in place, the old time put back" : "changed, with a new time");
        Scratch scratch;
        const fs::path archive = scratch / "a.txz";
        write_file(archive, sound);
        const auto old_time = fs::last_write_time(archive) - std::chrono::hours(1);
        fs::last_write_time(archive, old_time);
        TarReader reader(archive, TarCompression::xz);
        ASSERT_EQ(read_members(reader, false).size(), 1u);
        write_file(archive, damaged);
        if (time_put_back) fs::last_write_time(archive, old_time);
        reader.restart();
        EXPECT_THROW(read_members(reader, true), InvalidValueError);
    }
    // The damage itself is found by a first reading.
    Scratch scratch;
    write_file(scratch / "b.txz", damaged);
    TarReader reader(scratch / "b.txz", TarCompression::xz);
    EXPECT_THROW(read_members(reader, false), InvalidValueError);
}

} // namespace
