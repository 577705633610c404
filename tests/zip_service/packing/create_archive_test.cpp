// create_archive: key normalisation, the fixed target, and dispatch.
#include "core/paths.h"
#include "deep_tree.h"
#include "packing_support.h"
#include "sources/source_walk.h"
#include "zip_service.h"

#include <gtest/gtest.h>

using namespace zip_service;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

TEST(CreateArchive, NormalisesTheKeyAndReturnsTheFixedTarget)
{
    ScratchDir dir;
    write_file(dir / "src/a.txt", "a");
    struct Case {
        const char* key;
        const char* target;
        const char* written;
        const char* magic; // first bytes of the archive
    };
    const Case cases[] = {
        {" TGZ ", "backup", "backup.tgz", "\x1f\x8b"}, {"tar.gz", "backup", "backup.tar.gz", "\x1f\x8b"},
        {"Tar.Bz2", "b2", "b2.tar.bz2", "BZh9"},       {"TBZ2", "b3.tar.bz2", "b3.tbz2", "BZh9"},
        {"ZIP", "x.ZIP", "x.ZIP", "PK\x03\x04"},       {"tar", "plain.tar.gz", "plain.tar", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<int> progress;
        const Path result =
            create_archive({dir / "src"}, dir / c.target, c.key, [&](int v) { progress.push_back(v); });
        EXPECT_EQ(result, dir / c.written) << c.key;
        ASSERT_TRUE(fs::is_regular_file(dir / c.written)) << c.key;
        const std::string bytes = read_file(dir / c.written);
        const std::string expected_magic = c.magic ? c.magic : std::string("ustar\0", 6);
        EXPECT_EQ(bytes.substr(c.magic ? 0 : 257, expected_magic.size()), expected_magic) << c.key;
        EXPECT_EQ(progress, (std::vector<int>{50, 100, 100})) << c.key;
    }
}

// A stop asked for when the last member has been reported (a small pack
// reports everything while it finishes) still keeps the archive from being
// put in place: the old one stays and no ".part" is left.
TEST(CreateArchive, AStopAtTheLastReportLeavesNoArchive)
{
    ScratchDir dir;
    write_file(dir / "src/a.txt", "a");
    for (const char* key : {"zip", "tar", "tgz", "tbz2"}) {
        SCOPED_TRACE(key);
        const Path target = dir / (std::string("out.") + key);
        write_file(target, "old");
        int reports = 0;
        EXPECT_THROW(create_archive({dir / "src/a.txt"}, target, key,
                                    [&](int value) {
                                        ++reports;
                                        if (value == 100) request_stop();
                                    }),
                     StoppedError);
        clear_stop_request();
        EXPECT_GE(reports, 1);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_FALSE(fs::exists(dir / (std::string("out.") + key + ".part")));
    }
}

TEST(CreateArchive, TheTargetKeepsItsRelativeForm)
{
    ScratchDir dir;
    write_file(dir / "src/a.txt", "a");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());
    const Path result = create_archive({Path("src")}, Path("sub/../out"), "zip");
    fs::current_path(old_cwd);
    EXPECT_EQ(result, Path("sub/../out.zip"));
    EXPECT_TRUE(fs::is_regular_file(dir / "out.zip"));
}

TEST(CreateArchive, UnknownKeysFailBeforeAnythingIsLookedAt)
{
    ScratchDir dir;
    for (const auto& [key, shown] :
         std::vector<std::pair<std::string, std::string>>{{"rar", "rar"}, {" RAR ", "rar"}, {"7Z", "7z"}}) {
        try {
            create_archive({dir / "missing"}, dir / "new/out", key);
            ADD_FAILURE() << key;
        } catch (const NotFoundError&) {
            ADD_FAILURE() << "sources were looked at for " << key;
        } catch (const InvalidValueError& e) {
            EXPECT_EQ(std::string(e.what()), "지원하지 않는 압축 생성 형식입니다:\n" + shown);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "new"));
}

// A name as macOS gives it (decomposed Hangul): the ZIP stores it composed,
// so that it opens with whole syllables everywhere; the TAR keeps the bytes.
TEST(CreateArchive, DecomposedNamesAreComposedInZipOnly)
{
    ScratchDir dir;
    const std::string decomposed = "\u1112\u1161\u11ab\u1100\u1173\u11af"; // 한글
    write_file(dir / ("src/" + decomposed + ".txt"), "k");
    create_archive({dir / "src"}, dir / "out.zip", "zip");
    create_archive({dir / "src"}, dir / "out.tar", "tar");

    const ZipListing zip = list_zip(dir / "out.zip");
    EXPECT_EQ(zip.names, (std::vector<std::string>{"src/", "src/한글.txt"}));
    ASSERT_EQ(zip.entries.size(), 2u);
    EXPECT_EQ(zip.entries[1][1], "2048"); // bit 11: UTF-8
    EXPECT_EQ(list_tar(dir / "out.tar").names,
              (std::vector<std::string>{"src", "src/" + decomposed + ".txt"}));
}

// The walk comes before the first member, and takes a while on a large tree.
TEST(CreateArchive, TheSourceWalkStopsWhenAStopIsRequested)
{
    ScratchDir dir;
    write_file(dir / "src/d/a.txt", "a");
    request_stop();
    EXPECT_THROW(collect_source_entries({resolve_path(dir / "src")}, {}), StoppedError);
    clear_stop_request();
    EXPECT_EQ(collect_source_entries({resolve_path(dir / "src")}, {}).size(), 3u);
}

TEST(CreateArchive, PathsPastTheSystemLimitArePackedWhole)
{
    // 20 nested folders of 250 bytes: the deepest paths pass the system's
    // 4,096-byte limit, and a walk by whole paths left them out.
    ScratchDir dir;
    const deep_tree::Removal removal{dir / "src"};
    fs::create_directories(dir / "src");
    std::vector<std::string> folders;
    std::vector<std::string> names{"src"};
    // Under Wine 12 of them (3 KB), past Windows' 260 characters but within
    // the host's limit.
    const int count = deep_tree::host_paths_stop_at_4096() ? 12 : 20;
    for (char c = 'a'; c < 'a' + count; ++c) {
        folders.push_back(std::string(250, c));
        names.push_back(names.back() + "/" + folders.back());
    }
    deep_tree::make(dir / "src", folders, "leaf.txt", "deep");
    const std::string leaf = names.back() + "/leaf.txt";

    for (const std::string key : {"zip", "tar"}) {
        SCOPED_TRACE(key);
        const Path archive = create_archive({dir / "src"}, dir / "out", key);
        std::vector<std::string> expected;
        for (const std::string& name : names) expected.push_back(key == "zip" ? name + "/" : name);
        expected.push_back(leaf);
        if (key == "zip") {
            const ZipListing listing = list_zip(archive);
            EXPECT_EQ(listing.names, expected);
            ASSERT_FALSE(listing.entries.empty());
            EXPECT_EQ(listing.entries.back().back(), "64656570"); // "deep"
        } else {
            const TarListing listing = list_tar(archive);
            EXPECT_EQ(listing.names, expected);
            ASSERT_FALSE(listing.entries.empty());
            EXPECT_EQ(listing.entries.back().back(), "64656570");
        }
    }
}

} // namespace
