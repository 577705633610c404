// The ZIP writer, read back by Python's zipfile and by peer tools.
#include "packing_support.h"
#include "sources/source_walk.h"
#include "zip/zip_writer.h"
#include "zip_service.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <thread>

using namespace zip_service;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> zip_names(const Path& archive)
{
    ZipListing listing = list_zip(archive);
    EXPECT_TRUE(listing.crc_ok);
    return listing.names;
}

// Field positions of a ZIP_LIST_SCRIPT line.
enum Field {
    NAME,
    FLAGS,
    CREATE_VERSION,
    CREATE_SYSTEM,
    EXTRACT_VERSION,
    ATTR_HIGH,
    ATTR_LOW,
    METHOD,
    TIME,
    SIZE,
    COMPRESSED_SIZE,
    CRC,
    DATA
};

TEST(ZipWriter, WritesDirectoriesFirstAndReportsEveryEntry)
{
    ScratchDir dir;
    write_file(dir / "Photos/a.jpg", "jpeg");
    fs::create_directories(dir / "Photos/empty");
    write_file(dir / "notes.txt", "hello");

    Recorder progress;
    create_zip({dir / "Photos", dir / "notes.txt"}, dir / "out.zip", progress.callback());
    EXPECT_EQ(zip_names(dir / "out.zip"),
              (std::vector<std::string>{"Photos/", "Photos/empty/", "Photos/a.jpg", "notes.txt"}));
    EXPECT_EQ(progress.values, (std::vector<int>{25, 50, 75, 100, 100}));

    create_zip({dir / "notes.txt", dir / "Photos"}, dir / "second.zip");
    EXPECT_EQ(zip_names(dir / "second.zip"),
              (std::vector<std::string>{"Photos/", "Photos/empty/", "notes.txt", "Photos/a.jpg"}));

    fs::create_directories(dir / "A/s");
    write_file(dir / "A/s/f", "f");
    fs::create_directories(dir / "B/t");
    create_zip({dir / "A", dir / "B"}, dir / "ab.zip");
    EXPECT_EQ(zip_names(dir / "ab.zip"), (std::vector<std::string>{"A/", "A/s/", "B/", "B/t/", "A/s/f"}));
}

// Listing order is the file system's; the expected order is rebuilt here
// from the same listings: sub-folders together, before any of their own.
TEST(ZipWriter, WalksDepthFirstAfterEachListing)
{
    ScratchDir dir;
    for (const char* folder : {"P/trip/jan", "P/work/feb", "P/x/y/z"}) fs::create_directories(dir / folder);
    for (const char* file :
         {"P/f1", "P/f2", "P/trip/t1", "P/trip/jan/j1", "P/work/w1", "P/work/feb/b1", "P/x/y/z/deep"})
        write_file(dir / file, file);

    std::vector<std::string> dirs{"P/"}, files;
    std::function<void(const fs::path&, const std::string&)> visit = [&](const fs::path& folder,
                                                                         const std::string& name) {
        std::vector<std::pair<fs::path, std::string>> subfolders;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string child = name + "/" + entry.path().filename().string();
            if (entry.is_directory()) {
                dirs.push_back(child + "/");
                subfolders.emplace_back(entry.path(), child);
            } else {
                files.push_back(child);
            }
        }
        for (const auto& [path, child] : subfolders) visit(path, child);
    };
    visit(dir / "P", "P");
    std::vector<std::string> expected = dirs;
    expected.insert(expected.end(), files.begin(), files.end());

    create_zip({dir / "P"}, dir / "p.zip");
    EXPECT_EQ(zip_names(dir / "p.zip"), expected);
}

TEST(ZipWriter, EmptyInputsStillMakeValidArchives)
{
    ScratchDir dir;
    Recorder none;
    create_zip({}, dir / "empty.zip", none.callback());
    EXPECT_EQ(fs::file_size(dir / "empty.zip"), 22u);
    EXPECT_EQ(none.values, std::vector<int>{100});
    EXPECT_TRUE(zip_names(dir / "empty.zip").empty());

    fs::create_directories(dir / "nothing");
    Recorder one;
    create_zip({dir / "nothing"}, dir / "one.zip", one.callback());
    EXPECT_EQ(zip_names(dir / "one.zip"), std::vector<std::string>{"nothing/"});
    EXPECT_EQ(one.values, (std::vector<int>{100, 100}));
}

TEST(ZipWriter, ProgressDividesBeforeScaling)
{
    ScratchDir dir;
    for (int i = 0; i < 99; ++i) write_file(dir / ("many/f" + std::to_string(i)));
    Recorder progress;
    create_zip({dir / "many"}, dir / "many.zip", progress.callback());
    ASSERT_EQ(progress.values.size(), 101u);
    EXPECT_EQ(progress.values[28], 28);
    EXPECT_EQ(progress.values[56], 56);
    EXPECT_EQ(progress.values[57], 57);
    EXPECT_EQ(progress.values[99], 100);
    EXPECT_EQ(progress.values[100], 100);
}

TEST(ZipWriter, RootNamesAreUniqueAndLinksAndExcludedFilesStayOut)
{
    ScratchDir dir;
    write_file(dir / "one/data/a", "1");
    write_file(dir / "two/DATA/b", "2");
    write_file(dir / "outside.txt", "x");
    fs::create_directories(dir / "linked/inner");
    write_file(dir / "linked/inner/secret", "s");
    write_file(dir / "Photos/keep.jpg", "k");
    make_link(dir / "linked", dir / "Photos/folder-link");
    make_link(dir / "outside.txt", dir / "Photos/file-link", false);
    make_link(dir / "nowhere", dir / "Photos/dangling", false);
    // Saving into the folder being packed: neither the old archive nor a
    // left-over temporary file may end up inside the new one.
    write_file(dir / "Photos/Photos.zip", "old archive");
    write_file(dir / "Photos/Photos.zip.part", "left over");

    create_zip({dir / "one/data", dir / "two/DATA", dir / "Photos"}, dir / "Photos/Photos.zip");
    // Wine shows a link to a file as the file itself.
    std::vector<std::string> expected{"data/", "DATA_2/", "Photos/", "data/a", "DATA_2/b", "Photos/keep.jpg"};
    if (under_wine()) expected.insert(expected.end() - 1, "Photos/file-link");
    EXPECT_EQ(zip_names(dir / "Photos/Photos.zip"), expected);
    EXPECT_FALSE(fs::exists(dir / "Photos/Photos.zip.part"));

    // A source given through a link is packed as what it points to, by that name.
    make_link(dir / "outside.txt", dir / "alias.txt", false);
    write_file(dir / "x.zip.part", "not me");
    create_zip({dir / "alias.txt", dir / "x.zip.part"}, dir / "x.zip");
    EXPECT_EQ(zip_names(dir / "x.zip"), std::vector<std::string>{under_wine() ? "alias.txt" : "outside.txt"});
}

TEST(ZipWriter, TheTargetAndItsTemporaryFileStayOutUnderAnyPathToTheirFolder)
{
    // A bind mount of the target's folder inside a source is a path the
    // path text does not show; a linked folder given unresolved stands for
    // it here. The walk must know both files by what they are.
    ScratchDir dir;
    write_file(dir / "out/x.zip", "old archive");
    write_file(dir / "out/x.zip.part", "left over");
    write_file(dir / "out/kept.txt", "k");
    fs::create_directories(dir / "src");
    make_link(dir / "out", dir / "src/alias");
    const ExcludedPaths excluded{dir / "out/x.zip", dir / "out/x.zip.part"};
    std::vector<std::string> names;
    for (const SourceEntry& entry : collect_source_entries({dir / "src/alias"}, excluded))
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alias", "alias/kept.txt"}));
    std::vector<std::string> top_level;
    for (const SourceEntry& entry : collect_source_entries({dir / "src/alias/x.zip.part"}, excluded))
        top_level.push_back(entry.name);
    EXPECT_TRUE(top_level.empty());
}

TEST(ZipWriter, AFileIsPackedAtTheSizeItHadWhenOpened)
{
    // What is appended to a file while it is read is not packed: the
    // archive keeps the file as it was when its reading began. The first
    // entry's report comes while the second, of more pieces than are ever
    // in flight at once, is still being read.
    ScratchDir dir;
    write_file(dir / "src/a.txt", "first");
    const std::string grown(12u << 20, 'g');
    write_file(dir / "src/b.bin", grown);
    bool appended = false;
    create_zip({dir / "src/a.txt", dir / "src/b.bin"}, dir / "out.zip", [&](int) {
        if (appended) return;
        appended = true;
        std::ofstream(dir / "src/b.bin", std::ios::binary | std::ios::app) << std::string(3u << 20, 'n');
    });
    ASSERT_TRUE(appended);
    EXPECT_EQ(fs::file_size(dir / "src/b.bin"), 15u << 20);
    const ZipListing listing = list_zip(dir / "out.zip");
    EXPECT_TRUE(listing.crc_ok);
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[1][SIZE], std::to_string(12u << 20));
}

TEST(ZipWriter, HeaderFieldsMatchTheFilesAndTheRulesForFolders)
{
    SKIP_WITHOUT_MODES(); // the headers carry them
    ScratchDir dir;
    write_file(dir / "src/plain.txt", std::string(1000, 'a'));
    write_file(dir / "src/사진.txt", "k");
    fs::permissions(dir / "src/plain.txt", fs::perms(0640));
    fs::permissions(dir / "src", fs::perms(0700));
    // Odd second: stored as the even one below it.
    const long long mtime = 1700000001; // 2023-11-14 (any zone)
    set_mtime(dir / "src/plain.txt", mtime, 900000000);
    set_mtime(dir / "src/사진.txt", mtime + 2);

    const std::time_t before = std::time(nullptr);
    create_zip({dir / "src"}, dir / "h.zip");
    const std::time_t after = std::time(nullptr);

    ZipListing listing = list_zip(dir / "h.zip");
    ASSERT_TRUE(listing.crc_ok);
    ASSERT_EQ(listing.entries.size(), 3u);
    const auto& folder = listing.entries[0];
    EXPECT_EQ(folder[NAME], "src/");
    EXPECT_EQ(folder[FLAGS], "0");
    EXPECT_EQ(folder[CREATE_VERSION], "20");
    EXPECT_EQ(folder[CREATE_SYSTEM], "3");
    EXPECT_EQ(folder[EXTRACT_VERSION], "20");
    EXPECT_EQ(folder[ATTR_HIGH], "40775"); // whatever the folder's own mode
    EXPECT_EQ(folder[ATTR_LOW], "10");
    EXPECT_EQ(folder[METHOD], "8");
    EXPECT_EQ(folder[SIZE], "0");
    EXPECT_EQ(folder[COMPRESSED_SIZE], "2");
    EXPECT_EQ(folder[CRC], "00000000");
    // The folder carries the time of packing, not its own time.
    const std::string low = local_stamp(before - before % 2 - 2), high = local_stamp(after);
    EXPECT_GE(folder[TIME], low);
    EXPECT_LE(folder[TIME], high);

    for (std::size_t i = 1; i < 3; ++i) {
        const auto& e = listing.entries[i];
        EXPECT_EQ(e[METHOD], "8");
        EXPECT_EQ(e[CREATE_VERSION], "20");
        EXPECT_EQ(e[EXTRACT_VERSION], "20");
        EXPECT_EQ(e[ATTR_LOW], "0");
        if (e[NAME] == "src/plain.txt") {
            EXPECT_EQ(e[FLAGS], "0");
            EXPECT_EQ(e[ATTR_HIGH], "100640");
            EXPECT_EQ(e[TIME], local_stamp(mtime - 1));
            EXPECT_EQ(e[SIZE], "1000");
            EXPECT_EQ(e[CRC], "9a38da03"); // CRC-32 of 1000 x "a"
        } else {
            EXPECT_EQ(e[NAME], "src/사진.txt");
            EXPECT_EQ(e[FLAGS], "2048"); // bit 11: UTF-8 name
            EXPECT_EQ(e[TIME], local_stamp(mtime + 1));
            EXPECT_EQ(e[DATA], "6b");
        }
    }
}

TEST(ZipWriter, FailuresLeaveNoTemporaryFileAndKeepTheOldTarget)
{
    ScratchDir dir;
    write_file(dir / "src/ok.txt", "ok");
    write_file(dir / "out/x.zip", "old");

    // Missing source: not-found naming its resolved path; nothing created.
    try {
        create_zip({dir / "src", dir / "new/../missing.txt"}, dir / "fresh/x.zip");
        ADD_FAILURE();
    } catch (const NotFoundError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "파일 또는 폴더를 찾을 수 없습니다:\n" + (dir / "missing.txt").string());
    }
    EXPECT_FALSE(fs::exists(dir / "fresh"));

    // The target as a source: refused before any folder is created.
    write_file(dir / "self.zip", "me");
    try {
        create_zip({dir / "self.zip"}, dir / "fresh/../self.zip");
        ADD_FAILURE();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "압축 대상 파일과 저장할 ZIP 파일이 같습니다.");
    }

    // A time ZIP cannot hold, deep in a folder.
    write_file(dir / "src/old.txt", "1979");
    set_mtime(dir / "src/old.txt", 252460800 - 86400 * 2); // late December 1977
    try {
        create_zip({dir / "src"}, dir / "out/x.zip");
        ADD_FAILURE();
    } catch (const InvalidValueError& e) {
        EXPECT_EQ(std::string(e.what()), "ZIP 형식은 1980년 이전의 수정 시각을 저장할 수 없습니다:\n" +
                                             (dir / "src" / "old.txt").string());
    }
    EXPECT_EQ(read_file(dir / "out/x.zip"), "old");
    EXPECT_FALSE(fs::exists(dir / "out/x.zip.part"));

    // Under Wine a time in 2108 was read back earlier and packed; left to
    // Windows itself.
    if (!under_wine()) {
        set_mtime(dir / "src/old.txt", 4354819200LL); // 2108
        EXPECT_THROW(create_zip({dir / "src"}, dir / "out/x.zip"), InvalidValueError);
        EXPECT_FALSE(fs::exists(dir / "out/x.zip.part"));
    }
    fs::remove(dir / "src/old.txt");

    // The callback's own failure passes through.
    EXPECT_THROW(create_zip({dir / "src"}, dir / "out/x.zip", [](int) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(dir / "out/x.zip.part"));
    EXPECT_EQ(read_file(dir / "out/x.zip"), "old");

    // A file that vanished after the entries were collected fails at its turn.
    write_file(dir / "src/later.txt", "l");
    EXPECT_THROW(create_zip({dir / "src"}, dir / "out/x.zip",
                            [&](int) {
                                fs::remove(dir / "src/ok.txt");
                                fs::remove(dir / "src/later.txt");
                            }),
                 fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "out/x.zip.part"));
    EXPECT_EQ(read_file(dir / "out/x.zip"), "old");
    write_file(dir / "src/ok.txt", "ok");

    // A folder at the target: the rename fails, the temporary file goes.
    fs::create_directories(dir / "out/folder.zip/inside");
    EXPECT_THROW(create_zip({dir / "src"}, dir / "out/folder.zip"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "out/folder.zip.part"));

    // A folder where the temporary file goes cannot be removed.
    fs::create_directories(dir / "out/y.zip.part");
    EXPECT_THROW(create_zip({dir / "src"}, dir / "out/y.zip"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(dir / "out/y.zip.part"));

    // A left-over temporary file is replaced, and the target folder is made.
    write_file(dir / "deep/er/z.zip.part", "stale");
    create_zip({dir / "src"}, dir / "deep/er/z.zip");
    EXPECT_FALSE(fs::exists(dir / "deep/er/z.zip.part"));
    EXPECT_EQ(zip_names(dir / "deep/er/z.zip"), (std::vector<std::string>{"src/", "src/ok.txt"}));
}

TEST(ZipWriter, SpecialFilesAndUnreadableFoldersAreSkipped)
{
    SKIP_WITHOUT_FIFOS();
    ScratchDir dir;
    write_file(dir / "src/a.txt", "a");
    ASSERT_EQ(make_fifo(dir / "src/pipe", 0600), 0);
    ASSERT_EQ(make_fifo(dir / "top-pipe", 0600), 0);
    fs::create_directories(dir / "src/locked/inner");
    write_file(dir / "src/locked/hidden.txt", "h");
    fs::permissions(dir / "src/locked", fs::perms::none);
    const bool can_lock = !running_as_root();

    // A FIFO would block a reader forever; it is passed over, in a folder and on top.
    create_zip({dir / "src", dir / "top-pipe"}, dir / "s.zip");
    std::vector<std::string> expected{"src/", "src/locked/", "src/a.txt"};
    if (!can_lock)
        expected = {"src/", "src/locked/", "src/locked/inner/", "src/a.txt", "src/locked/hidden.txt"};
    auto names = zip_names(dir / "s.zip");
    if (can_lock) {
        EXPECT_EQ(names, expected);
    } else
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
                  std::set<std::string>(expected.begin(), expected.end()));
}

TEST(ZipWriter, SourcesWithNothingToPackFailAsForTar)
{
    // A FIFO, or only the temporary file itself: sources were given, and
    // nothing of them can be packed. No archive and no temporary file.
    ScratchDir dir;
    write_file(dir / "x.zip.part", "mine");
    std::vector<std::pair<Path, Path>> cases = {{dir / "x.zip.part", dir / "x.zip"}};
    if (!ON_WINDOWS) { // Windows has no FIFOs
        ASSERT_EQ(make_fifo(dir / "pipe", 0600), 0);
        cases.push_back({dir / "pipe", dir / "made/p.zip"});
    }
    for (const auto& [source, target] : cases) {
        SCOPED_TRACE(source);
        try {
            create_zip({source}, target);
            ADD_FAILURE() << "packed";
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(), "압축할 수 있는 파일이나 폴더가 없습니다.");
        }
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_FALSE(fs::exists(dir / "made/p.zip.part"));
    EXPECT_EQ(read_file(dir / "x.zip.part"), "mine");
}

#ifndef _WIN32
// A chain of folders below `top`, made and removed relative to open folder
// handles: deeper than the system lets a whole path reach.
void make_nested(const Path& top, const std::string& name, int depth)
{
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
}

void remove_nested(const Path& top, const std::string& name, int depth)
{
    std::vector<int> fds{::open(top.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < depth && fds.back() >= 0; ++i)
        fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
    for (std::size_t i = fds.size() - 1; i > 0; --i) {
        ::close(fds[i]);
        ::unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
    }
    ::close(fds[0]);
}
#endif

TEST(ZipWriter, ANameLongerThanItsLengthFieldIsRefused)
{
    // "deep/" and 263 folders of 250 bytes: the deepest names pass 65,535 bytes.
    if (ON_WINDOWS) GTEST_SKIP() << "Windows paths stop at 32,767 characters: no name reaches 65,535 bytes";
#ifndef _WIN32
    ScratchDir dir;
    const std::string level(250, 'n');
    constexpr int depth = 263;
    fs::create_directory(dir / "deep");
    make_nested(dir / "deep", level, depth);
    std::string failure;
    try {
        create_zip({dir / "deep"}, dir / "deep.zip");
    } catch (const InvalidValueError& e) {
        failure = e.what();
    }
    std::size_t longest = 0;
    if (failure.empty())
        for (const std::string& name : zip_names(dir / "deep.zip")) longest = std::max(longest, name.size());
    remove_nested(dir / "deep", level, depth);

    if (failure.empty() && longest < 65000)
        GTEST_SKIP() << "the walk stops at the system's path limit; no name came near 65,535 bytes";
    EXPECT_TRUE(failure.starts_with("이름이 65,535바이트보다 길어서 ZIP에 저장할 수 없습니다:\n"))
        << (failure.empty() ? "a name of " + std::to_string(longest) + " bytes was written"
                            : failure.substr(0, 200));
    EXPECT_FALSE(fs::exists(dir / "deep.zip"));
    EXPECT_FALSE(fs::exists(dir / "deep.zip.part"));
#endif
}

TEST(ZipWriter, NamesThatAreNotUtf8AreRefused)
{
    if (ON_WINDOWS) GTEST_SKIP() << "Windows names are Unicode: none can fail to be UTF-8";
    ScratchDir dir;
    const fs::path bad = dir.path() / "src" / std::string("caf\xE9.txt");
    write_file(bad, "latin-1 name");
    try {
        create_zip({dir / "src"}, dir / "bad.zip");
        ADD_FAILURE();
    } catch (const InvalidValueError& e) {
        EXPECT_EQ(std::string(e.what()), "이름이 올바른 UTF-8 문자열이 아니어서 압축할 수 없습니다:\n" +
                                             (dir / "src").string() + "/caf\xEF\xBF\xBD.txt");
    }
    EXPECT_FALSE(fs::exists(dir / "bad.zip"));
    EXPECT_FALSE(fs::exists(dir / "bad.zip.part"));
}

TEST(ZipWriter, PeerToolsAcceptTheArchive)
{
    ScratchDir dir;
    write_file(dir / "자료/보고서.txt", std::string(200000, 'x') + "끝");
    write_file(dir / "자료/sub/empty.bin");
    std::string noise;
    std::mt19937 rng(7);
    for (int i = 0; i < 300000; ++i) noise += static_cast<char>(rng());
    write_file(dir / "자료/sub/noise.bin", noise);
    create_zip({dir / "자료"}, dir / "peer.zip");
    const std::string archive = shell_quote(dir / "peer.zip");

    const std::vector<std::string> expected{"자료/", "자료/sub/", "자료/보고서.txt", "자료/sub/empty.bin",
                                            "자료/sub/noise.bin"};
    const auto names = zip_names(dir / "peer.zip");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              std::set<std::string>(expected.begin(), expected.end()));

    for (const std::string& check :
         {"unzip -t " + archive, "7zz t " + archive, "7zz l " + archive, "bsdtar -tf " + archive}) {
        CommandResult r = run_command(check + " 2>&1");
        EXPECT_EQ(r.exit_code, 0) << check << "\n" << r.output;
        // unzip started from Wine printed no names here; its verdict still counts.
        if (check.rfind("7zz t", 0) != 0 && !(under_wine() && check.rfind("unzip", 0) == 0)) {
            EXPECT_NE(r.output.find("자료/보고서.txt"), std::string::npos) << check << "\n" << r.output;
        }
    }
}

// A link whose target does not exist yet is still followed: the archive goes
// where the link points (its folder made), and the link itself stays.
TEST(ZipWriter, DanglingLinksOnTheWayAreFollowed)
{
    if (under_wine()) GTEST_SKIP() << "Wine hides links that lead nowhere: there are none to follow";
    ScratchDir dir;
    write_file(dir / "src/a.txt", "a");
    make_link(dir / "elsewhere/real.zip", dir / "link.zip", false);
    make_link(dir / "later", dir / "folder-link");
    create_zip({dir / "src"}, dir / "link.zip");
    create_zip({dir / "src"}, dir / "folder-link/sub/x.zip");
    EXPECT_TRUE(fs::is_symlink(dir / "link.zip"));
    EXPECT_EQ(zip_names(dir / "elsewhere/real.zip"), (std::vector<std::string>{"src/", "src/a.txt"}));
    EXPECT_TRUE(fs::is_regular_file(dir / "later/sub/x.zip"));

    // A missing source is named by where its link leads.
    make_link(dir / "gone.txt", dir / "alias.txt", false);
    try {
        create_zip({dir / "alias.txt"}, dir / "y.zip");
        ADD_FAILURE();
    } catch (const NotFoundError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "파일 또는 폴더를 찾을 수 없습니다:\n" + (dir / "gone.txt").string());
    }
    // Every source is resolved before any is tested: a link loop later in
    // the list fails the call ahead of an earlier missing source.
    make_link("loop", dir / "loop", false);
    EXPECT_THROW(create_zip({dir / "missing.txt", dir / "loop"}, dir / "z.zip"), fs::filesystem_error);
}

// More than 65,535 entries need the ZIP64 end records.
TEST(ZipWriter, ManyEntriesUseZip64EndRecords)
{
    if (under_wine()) GTEST_SKIP() << "Wine makes and walks 65,600 files too slowly (over ten minutes here)";
    ScratchDir dir;
    fs::create_directories(dir / "many");
    const int count = 65600;
    for (int i = 0; i < count; ++i) {
        std::ofstream empty(dir / ("many/" + std::to_string(i)));
        ASSERT_TRUE(empty.good());
    }
    create_zip({dir / "many"}, dir / "many.zip");
    const std::string script = R"PY(
import sys, zipfile, struct
z = zipfile.ZipFile(sys.argv[1])
data = open(sys.argv[1], "rb").read()
end = data[-22:]
print(len(z.infolist()), struct.unpack("<H", end[10:12])[0], data.rfind(b"PK\x06\x06") > 0, data.rfind(b"PK\x06\x07") > 0)
)PY";
    EXPECT_EQ(run_python(script, {host_text(dir / "many.zip")}),
              std::to_string(count + 1) + " 65535 True True\n");
    CommandResult r = run_command("unzip -tq " + shell_quote(dir / "many.zip") + " 2>&1");
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

// A member past 4 GiB: its sizes need ZIP64 fields in both headers.
TEST(ZipWriter, LargeMemberUsesZip64Fields)
{
    ScratchDir dir;
    const std::uint64_t size = (std::uint64_t{1} << 32) + 4096;
    write_file(dir / "huge.bin");
    fs::resize_file(dir / "huge.bin", size); // sparse: zeros cost no disk
    write_file(dir / "small.txt", "after the big one");
    create_zip({dir / "huge.bin", dir / "small.txt"}, dir / "big.zip");

    // Read the headers only; inflating 4 GiB again would double the time.
    const std::string script = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print(i.filename, i.file_size, i.extract_version, i.create_version, i.header_offset > 0xFFFFFFFF)
print(z.read("small.txt").decode())
)PY";
    const std::string out = run_python(script, {host_text(dir / "big.zip")});
    EXPECT_NE(out.find("huge.bin " + std::to_string(size) + " 45 45 False"), std::string::npos) << out;
    EXPECT_NE(out.find("small.txt 17 20 20 False"), std::string::npos) << out;
    EXPECT_NE(out.find("after the big one"), std::string::npos) << out;
}

} // namespace
