// Where unpacked members land: deep folders and paths past the system's
// limit in both families, names the file system refuses, and what a member's
// file is opened over (a FIFO, a link planted after the guard ran).
#include "archive_builder.h"
#include "core/output_tree.h"
#include "core/paths.h"
#include "deep_tree.h"
#include "unpacking_support.h"

#include <functional>

#include <sys/stat.h>

using namespace zip_service;
using namespace test_support;
namespace ab = archive_builder;

namespace {

using ab::tentry;
using ab::zentry;

std::string repeat(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// Every folder on the way to `folder` ("a/b/c/"), each ending in "/".
std::set<std::string> folders_along(const std::string& folder)
{
    std::set<std::string> out;
    for (std::size_t slash = folder.find('/'); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        out.insert(folder.substr(0, slash + 1));
    return out;
}

TEST(OutputDepth, DeepFoldersUnpackInBothFamilies)
{
    // Per member, the old walk resolved the whole path again component by
    // component: these two took about a minute and half a minute.
    Scratch scratch;
    const deep_tree::Removal tar_removal{scratch / "tar-out"}, zip_removal{scratch / "zip-out"};
    // Under Wine, which reaches each file through its whole path, 150 levels
    // (300 characters, past Windows' 260) and 100 files; 1,000 of each took
    // longer than ten minutes there.
    const int levels = under_wine() ? 150 : 1000;
    const std::string deep = repeat("d/", levels);

    std::vector<ab::TarEntry> files;
    std::set<std::string> tar_expected = folders_along(deep);
    for (int i = 0; i < (under_wine() ? 100 : 1000); ++i) {
        files.push_back(tentry(deep + "f" + std::to_string(i), "x"));
        tar_expected.insert(deep + "f" + std::to_string(i));
    }
    write_file(scratch / "deep.tar.gz", ab::gzip(ab::tar(files)));
    extract_archive(scratch / "deep.tar.gz", scratch / "tar-out");
    EXPECT_EQ(deep_tree::listing(scratch / "tar-out"), tar_expected);
    EXPECT_EQ(deep_tree::read(scratch / "tar-out", deep + "f99"), "x");

    std::vector<ab::ZipEntry> folders;
    for (int level = 1; level <= levels; ++level) folders.push_back(zentry(repeat("d/", level), ""));
    folders.push_back(zentry(deep + "f", "zip"));
    write_file(scratch / "deep.zip", ab::zip(folders));
    extract_archive(scratch / "deep.zip", scratch / "zip-out");
    std::set<std::string> zip_expected = folders_along(deep);
    zip_expected.insert(deep + "f");
    EXPECT_EQ(deep_tree::listing(scratch / "zip-out"), zip_expected);
    EXPECT_EQ(deep_tree::read(scratch / "zip-out", deep + "f"), "zip");
}

TEST(OutputDepth, MembersPastThePathLimitUnpack)
{
    // 1,001 short folders (about 2 KB), and 20 folders of 250 bytes, which
    // pass the system's 4,096-byte path limit with the output folder's path.
    const std::vector<std::string> names = {
        repeat("d/", 1001) + "f.txt",
        [] {
            std::string name;
            // Under Wine, whose host paths stop at 4,096 bytes, 12 (3 KB).
            const int count = deep_tree::host_paths_stop_at_4096() ? 12 : 20;
            for (char c = 'a'; c < 'a' + count; ++c) name += std::string(250, c) + "/";
            return name + "f.txt";
        }(),
    };
    for (const std::string& name : names) {
        for (const bool zip : {true, false}) {
            SCOPED_TRACE(std::to_string(name.size()) + (zip ? " zip" : " tgz"));
            Scratch scratch;
            const deep_tree::Removal removal{scratch / "out"};
            write_file(scratch / "a",
                       zip ? ab::zip({zentry(name, "deep")}) : ab::gzip(ab::tar({tentry(name, "deep")})));
            ASSERT_NO_THROW(extract_archive(scratch / "a", scratch / "out"));
            EXPECT_EQ(deep_tree::read(scratch / "out", name), "deep");
        }
    }
}

TEST(OutputDepth, ANameTheFileSystemRefusesFailsNamingThePath)
{
    const std::string too_long(300, 'x'); // one component longer than the 255 bytes names may have
    for (const bool zip : {true, false}) {
        SCOPED_TRACE(zip ? "zip" : "tar");
        Scratch scratch;
        const std::string name = "ok/" + too_long + "/f.txt";
        write_file(scratch / "a", zip ? ab::zip({zentry("first.txt", "1"), zentry(name, "2")})
                                      : ab::tar({tentry("first.txt", "1"), tentry(name, "2")}));
        try {
            extract_archive(scratch / "a", scratch / "out");
            ADD_FAILURE() << "accepted";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::filename_too_long);
            EXPECT_NE(std::string(error.what()).find((scratch / "out" / "ok" / too_long).string()),
                      std::string::npos)
                << error.what();
        }
        EXPECT_EQ(listing(scratch / "out"), (std::set<std::string>{"first.txt", "ok/"}));
    }
}

// Past the folders kept open, a member's folder is opened again from an
// open folder above it: never more than a few levels, whatever the depth
// and the order of the members.
TEST(OutputDepth, FoldersOpenedPerMemberDoNotGrowWithDepthOrOrder)
{
    constexpr int DEPTH = 200;
    const std::string a = repeat("a/", DEPTH);
    const std::string b = repeat("b/", DEPTH);
    const struct {
        const char* label;
        std::function<std::string(int member)> name;
        int members;
    } cases[] = {
        {"alternating between two deep folders",
         [&](int i) { return (i % 2 ? b : a) + "f" + std::to_string(i); }, 400},
        // Files only, so that each folder on the way up is opened again.
        {"a file on every level, the deepest first",
         [&](int i) { return a.substr(0, 2 * static_cast<std::size_t>(DEPTH - i)) + "f"; }, DEPTH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch scratch;
        fs::create_directory(scratch / "out");
        OutputTree tree(resolve_path(scratch / "out"));
        std::size_t after_first_two = 0;
        for (int i = 0; i < c.members; ++i) {
            OutputTree::Place place = tree.check(c.name(i), MemberNames::tar, false);
            tree.create_file(place)->close();
            if (i == 1) after_first_two = tree.folders_opened();
        }
        EXPECT_TRUE(fs::exists(scratch / "out" / path_from_utf8(c.name(c.members - 1))));
        EXPECT_LE(tree.folders_opened() - after_first_two, 2u * static_cast<std::size_t>(c.members));
    }
}

TEST(OutputSafeOpen, AFifoWhereAMemberGoesIsRefusedNotWaitedOn)
{
    SKIP_WITHOUT_FIFOS();
    for (const bool zip : {true, false}) {
        SCOPED_TRACE(zip ? "zip" : "tar");
        Scratch scratch;
        fs::create_directories(scratch / "out");
        ASSERT_EQ(make_fifo(scratch / "out" / "f", 0644), 0);
        write_file(scratch / "a", zip ? ab::zip({zentry("f", "data")}) : ab::tar({tentry("f", "data")}));
        try {
            extract_archive(scratch / "a", scratch / "out");
            ADD_FAILURE() << "accepted";
        } catch (const fs::filesystem_error& error) {
            EXPECT_NE(std::string(error.what()).find((scratch / "out" / "f").string()), std::string::npos)
                << error.what();
        }
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(scratch / "out" / "f")));
    }
}

// Planted between the guard's check and the write, in the output layer
// itself: what the open finds is refused, and nothing outside changes.
TEST(OutputSafeOpen, WhatIsPlantedAfterTheCheckIsRefused)
{
    struct Case {
        std::string label;
        std::string member;
        std::function<void(const fs::path& out, const fs::path& elsewhere)> plant;
    };
    std::vector<Case> cases = {
        {"link at the file's name", "f",
         [](const fs::path& out, const fs::path& elsewhere) {
             make_link(elsewhere / "victim", out / "f", false);
         }},
        {"link to a missing file", "f",
         [](const fs::path& out, const fs::path& elsewhere) {
             make_link(elsewhere / "new", out / "f", false);
         }},
        {"link in a folder made meanwhile", "a/f",
         [](const fs::path& out, const fs::path& elsewhere) {
             fs::create_directory(out / "a");
             make_link(elsewhere / "victim", out / "a" / "f", false);
         }},
        {"link in place of a folder", "a/f",
         [](const fs::path& out, const fs::path& elsewhere) { make_link(elsewhere, out / "a"); }},
    };
    if (!ON_WINDOWS) // Windows has no FIFOs
        cases.push_back({"FIFO at the file's name", "f", [](const fs::path& out, const fs::path&) {
                             ASSERT_EQ(make_fifo(out / "f", 0644), 0);
                         }});
    for (const bool zip : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label + (zip ? " (zip)" : " (tar)"));
            Scratch scratch;
            const fs::path out = scratch / "out";
            const fs::path elsewhere = scratch / "elsewhere";
            fs::create_directories(out);
            write_file(elsewhere / "victim", "keep");

            OutputTree tree(out);
            OutputTree::Place place = tree.check(c.member, zip ? MemberNames::zip : MemberNames::tar, false);
            c.plant(out, elsewhere);
            EXPECT_THROW(tree.create_file(place)->write("evil", 4), fs::filesystem_error);
            EXPECT_EQ(listing(elsewhere), (std::set<std::string>{"victim"}));
            EXPECT_EQ(read_file(elsewhere / "victim"), "keep");
        }
    }
}

TEST(OutputSafeOpen, ALinkOnDiskBeforeTheCheckIsStillFollowedInside)
{
    // The guard's rule stays: a link already inside the output folder is
    // followed when it leads to a place inside it.
    Scratch scratch;
    const fs::path out = scratch / "out";
    fs::create_directories(out / "real");
    make_link("real", out / "alias");
    make_link("real/target.txt", out / "file-alias", false);
    if (under_wine()) {
        // Wine shows a link to a file as the file itself: the member is
        // refused when its file is created, and nothing is written through it.
        write_file(scratch / "a.tar", ab::tar({tentry("alias/x", "1"), tentry("file-alias", "2")}));
        EXPECT_THROW(extract_archive(scratch / "a.tar", out), fs::filesystem_error);
        EXPECT_FALSE(fs::exists(out / "real" / "target.txt"));
        return;
    }
    write_file(scratch / "a.tar",
               ab::tar({tentry("alias/x", "1"), tentry("file-alias", "2"), tentry("alias/y", "3")}));
    extract_archive(scratch / "a.tar", out);
    EXPECT_EQ(listing(out), (std::set<std::string>{"alias@", "file-alias@", "real/", "real/target.txt",
                                                   "real/x", "real/y"}));
    EXPECT_EQ(read_file(out / "real" / "target.txt"), "2");
}

} // namespace
