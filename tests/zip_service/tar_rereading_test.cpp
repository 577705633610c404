// The second reading of a compressed TAR: from the decoded stream kept during
// the first when there is room for it, else by decoding the archive again.
// The archive is emptied between the readings, so only a kept copy can
// give the members a second time.
#include "archive_builder.h"
#include "tar_reader.h"
#include "unpacking_support.h"

using namespace zip_service;
using namespace test_support;
namespace ab = archive_builder;

namespace {

struct Member {
    std::string name;
    std::string data;
};

class Collect : public TarDataSink {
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

} // namespace
