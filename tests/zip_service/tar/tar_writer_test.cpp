// The TAR writer, read back by Python's tarfile, a raw header parser, and
// peer tools.
#include "packing_support.h"
#include "tar/tar_writer.h"
#include "zip_service.h"

#include <gtest/gtest.h>

#include <ctime>
#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#endif

using namespace zip_service;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Field positions of a TAR_LIST_SCRIPT line.
enum Field { NAME, TYPE, MODE, UID, GID, UNAME, GNAME, SIZE, MTIME, LINK, PAX, DATA };

// Names come back in archive order, so a comparison checks the order of the members as well. The
// "x" headers are left out because they hold records about the next member and are no members
// themselves.
std::vector<std::string> raw_names(const Path& archive)
{
    std::vector<std::string> names;
    for (const auto& h : parse_raw_tar(read_file(archive)).headers)
        if (h.type != 'x') names.push_back(h.name);
    return names;
}

TEST(TarWriter, MembersFollowTheWalkWithFoldersInPlace)
{
    ScratchDir dir;
    write_file(dir / "notes.txt", "hello");
    write_file(dir / "Photos/a.jpg", "jpeg");
    fs::create_directories(dir / "Photos/empty");

    Recorder progress;
    _create_tar_archive({dir / "notes.txt", dir / "Photos"}, dir / "out.tar", "tar", progress.callback());
    // Inside a folder its subfolders come before its files: "Photos/empty/" stands ahead of
    // "Photos/a.jpg", although the latter sorts first by name. Folders carry a final "/" in the
    // raw header.
    EXPECT_EQ(raw_names(dir / "out.tar"),
              (std::vector<std::string>{"notes.txt", "Photos/", "Photos/empty/", "Photos/a.jpg"}));
    // Four members make steps of 25 percent. The second 100 is one more call after the last
    // member's own.
    EXPECT_EQ(progress.values, (std::vector<int>{25, 50, 75, 100, 100}));

    // The walk goes depth first: all of A, down to "A/s/f", is written before B begins.
    fs::create_directories(dir / "A/s");
    write_file(dir / "A/s/f", "f");
    fs::create_directories(dir / "B/t");
    _create_tar_archive({dir / "A", dir / "B"}, dir / "ab.tar", "tar");
    EXPECT_EQ(raw_names(dir / "ab.tar"), (std::vector<std::string>{"A/", "A/s/", "A/s/f", "B/", "B/t/"}));

    // The member list itself: folder names without the final "/".
    const ExcludedPaths excluded{dir / "ab.tar", dir / "ab.tar.part"};
    // The same folder is given twice on purpose. The second gets the root name "A_2", and that new
    // root has to reach every name below it, or two members would share one name.
    const TarMemberList members = _collect_tar_entries({dir.path() / "A", dir.path() / "A"}, excluded);
    std::vector<std::string> names;
    for (const auto& [path, name] : members) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A/s", "A/s/f", "A_2", "A_2/s", "A_2/s/f"}));
    // The first half of each pair is the path on disk, which stays the real one whatever the
    // member is called in the archive.
    EXPECT_EQ(members[2].first, dir.path() / "A/s/f");

    // The smallest archive has a single member: one of one gives 100 at once, followed by the
    // closing 100.
    Recorder single;
    fs::create_directories(dir / "lonely");
    _create_tar_archive({dir / "lonely"}, dir / "lonely.tar", "tar", single.callback());
    EXPECT_EQ(raw_names(dir / "lonely.tar"), std::vector<std::string>{"lonely/"});
    EXPECT_EQ(single.values, (std::vector<int>{100, 100}));
}

TEST(TarWriter, HeadersArePaxWithTheExactTime)
{
    SKIP_WITHOUT_MODES(); // the headers carry them, and owners from the account database
    ScratchDir dir;
    // A ustar name field holds 100 bytes, so a last path component of 120 cannot fit there, not
    // even with "src/" moved to the prefix field. Such a name needs a pax "path" record.
    const std::string long_name(120, 'n');
    write_file(dir / "src/short.txt", "abc");
    write_file(dir / ("src/" + long_name), "long");
    write_file(dir / "src/한글.txt", "k");
    write_file(dir / "src/old.txt", "1975");
    fs::create_directories(dir / "src/sub");
    // The mode has the set-user-ID bit (04000) on top of 0751, so the test notices a writer that
    // keeps only the nine permission bits.
    fs::permissions(dir / "src/short.txt", fs::perms(04751));
    fs::permissions(dir / "src/sub", fs::perms(0710));
    // Times are set after all contents are written, since a later write would move them again. The
    // three files cover nine digits of fraction, a fraction with trailing zeros, and none.
    set_mtime(dir / "src/short.txt", 1700000000, 123456789);
    set_mtime(dir / "src/한글.txt", 1700000000, 500000000);
    set_mtime(dir / "src/old.txt", 168000000); // 1975: stored as it is
    set_mtime(dir / "src/sub", 1600000000);

    _create_tar_archive({dir / "src"}, dir / "h.tar", "tar");
    const std::string bytes = read_file(dir / "h.tar");
    // 10240 bytes are 20 blocks of 512, the customary tar record; the archive is padded with zeros
    // up to a full one.
    EXPECT_EQ(bytes.size() % 10240, 0u);
    const RawTar raw = parse_raw_tar(bytes);
    // Two zero blocks at least after the last member, nothing else.
    EXPECT_GE(raw.total_size - raw.end_offset, 1024u);
    EXPECT_EQ(bytes.substr(raw.end_offset), std::string(raw.total_size - raw.end_offset, '\0'));

    // Every member is an "x" header followed by its ustar header.
    ASSERT_EQ(raw.headers.size() % 2, 0u);
    // Looked up below are only names that are short and ASCII, which the ustar header holds as
    // they are. The long and the Korean one are checked through Python instead.
    std::map<std::string, std::pair<RawTarHeader, std::string>> by_name; // ustar header, pax records
    // The headers are taken in pairs. The even count asserted above keeps i + 1 in range for the
    // last pair.
    for (std::size_t i = 0; i < raw.headers.size(); i += 2) {
        const RawTarHeader& x = raw.headers[i];
        const RawTarHeader& member = raw.headers[i + 1];
        EXPECT_EQ(x.type, 'x');
        EXPECT_NE(member.type, 'x');
        for (const auto* h : {&x, &member}) {
            // The length is given because the magic ends in a NUL, at which a plain literal would
            // stop after five characters.
            EXPECT_EQ(h->magic, std::string("ustar\0", 6));
            EXPECT_EQ(h->version, "00");
            EXPECT_TRUE(h->checksum_ok) << h->name;
        }
        // The space before "mtime=" is the one that ends a record's length, so the match is a
        // whole key and not the tail of a longer one.
        EXPECT_NE(x.data.find(" mtime="), std::string::npos) << member.name;
        by_name[member.name] = {member, x.data};
    }

    const auto records = [&](const std::string& name) { return by_name.at(name).second; };
    // A pax record starts with its own length, counting these digits and the newline too: 3 for
    // "30 ", 6 for "mtime=", 20 for the time and 1 for the newline make 30.
    EXPECT_EQ(records("src/short.txt"), "30 mtime=1700000000.123456789\n");
    EXPECT_EQ(by_name.at("src/short.txt").first.mode, "0004751");
    // The ustar field has whole seconds only; the fraction lives in the pax record.
    EXPECT_EQ(by_name.at("src/short.txt").first.mtime, 1700000000u);
    EXPECT_EQ(by_name.at("src/sub/").first.type, '5');
    EXPECT_EQ(by_name.at("src/sub/").first.mode, "0000710");
    EXPECT_EQ(records("src/sub/"), "20 mtime=1600000000\n");
    // One digit less in the time makes the record 19 bytes long: 3 + 6 + 9 + 1.
    EXPECT_EQ(records("src/old.txt"), "19 mtime=168000000\n");

    // Python: the long and the Korean names come from "path" records.
    TarListing listing = list_tar(dir / "h.tar");
    std::map<std::string, std::vector<std::string>> members;
    // Python gives folder names without the final "/", unlike the raw headers above.
    for (const auto& e : listing.entries) members[e[NAME]] = e;
    ASSERT_TRUE(members.contains("src/" + long_name));
    EXPECT_NE(members["src/" + long_name][PAX].find("path=src/" + long_name), std::string::npos);
    ASSERT_TRUE(members.contains("src/한글.txt"));
    // Half a second, 500000000 nanoseconds, is written as ".5": trailing zeros of the fraction are
    // dropped.
    EXPECT_EQ(members["src/한글.txt"][PAX], "mtime=1700000000.5,path=src/한글.txt");
    // The DATA field is the content in hexadecimal: "k" is 6b, and "abc" further down is 616263.
    EXPECT_EQ(members["src/한글.txt"][DATA], "6b");
    EXPECT_EQ(members["src/short.txt"][PAX], "mtime=1700000000.123456789");
    EXPECT_EQ(members["src/short.txt"][DATA], "616263");
    EXPECT_EQ(members["src/short.txt"][TYPE], "0");
    EXPECT_EQ(members["src/old.txt"][MTIME], "168000000.0"); // Python reads pax times as float

    // Owner fields from the account database.
#ifndef _WIN32
    const auto& owner = members["src/short.txt"];
    EXPECT_EQ(owner[UID], std::to_string(::getuid()));
    EXPECT_EQ(owner[GID], std::to_string(::getgid()));
    // A user or group without an entry in the account database gives a null pointer here, as can
    // happen in a container. The archive then has to carry an empty name beside the number.
    const passwd* pw = ::getpwuid(::getuid());
    EXPECT_EQ(owner[UNAME], pw ? pw->pw_name : "");
    const group* gr = ::getgrgid(::getgid());
    EXPECT_EQ(owner[GNAME], gr ? gr->gr_name : "");
#endif
}

TEST(TarWriter, SecondNamesOfOneFileBecomeHardLinks)
{
    if (ON_WINDOWS)
        GTEST_SKIP() << "file identities are not read on Windows yet: second names are packed as files";
    ScratchDir dir;
    write_file(dir / "src/first.txt", "shared data");
    // Both names now lead to the same file on disk, while single.txt has only one name and must
    // stay an ordinary member.
    fs::create_hard_link(dir / "src/first.txt", dir / "src/second.txt");
    write_file(dir / "src/single.txt", "one name");

    _create_tar_archive({dir / "src"}, dir / "links.tar", "tar");
    TarListing listing = list_tar(dir / "links.tar");
    std::vector<std::string> regular, linked;
    std::string link_target;
    for (const auto& e : listing.entries) {
        if (e[TYPE] == "1") {
            linked.push_back(e[NAME]);
            link_target = e[LINK];
            // A link member stores no data of its own, so the shared content is in the archive
            // once.
            EXPECT_EQ(e[SIZE], "0");
        } else if (e[TYPE] == "0") {
            regular.push_back(e[NAME]);
        }
    }
    // An assertion that ends the test, because linked[0] is read below.
    ASSERT_EQ(linked.size(), 1u);
    // Whichever name the walk met first holds the data; the other points to it.
    EXPECT_TRUE(link_target == "src/first.txt" || link_target == "src/second.txt");
    EXPECT_NE(linked[0], link_target);
    // The regular members are single.txt and whichever of the two names came first. The link
    // target must be among them, or the link would point to nothing in the archive.
    EXPECT_EQ(regular.size(), 2u);
    EXPECT_NE(std::find(regular.begin(), regular.end(), link_target), regular.end());

    // A Korean link target travels in a "linkpath" record.
    write_file(dir / "k/원본", "data");
    fs::create_hard_link(dir / "k/원본", dir / "k/사본");
    // The two names are separate sources here, so the link has to be found across sources and not
    // just within one folder's walk. They are packed in the order given, which makes the second
    // entry the link.
    _create_tar_archive({dir / "k/원본", dir / "k/사본"}, dir / "k.tar", "tar");
    TarListing korean = list_tar(dir / "k.tar");
    ASSERT_EQ(korean.entries.size(), 2u);
    EXPECT_EQ(korean.entries[1][TYPE], "1");
    EXPECT_EQ(korean.entries[1][LINK], "원본");
    EXPECT_NE(korean.entries[1][PAX].find("linkpath=원본"), std::string::npos);
}

// 64 bytes cover the ten fixed ones and the names used here with their closing NUL; the longest,
// "caf\xe9.tar.gz.part", ends at byte 27.
std::string gzip_header_bytes(const Path& archive) { return read_file(archive).substr(0, 64); }

TEST(TarWriter, GzipHeaderNamesTheTemporaryFileOnlyInLatin1)
{
    ScratchDir dir;
    write_file(dir / "src/a.txt", "a");
    // The clock is read on both sides of the packing, and the header's time has to lie between the
    // two readings, ends included.
    const std::time_t before = std::time(nullptr);
    _create_tar_archive({dir / "src"}, dir / "backup.tgz", "tgz");
    const std::time_t after = std::time(nullptr);

    const std::string h = gzip_header_bytes(dir / "backup.tgz");
    // The two magic bytes of gzip, then method 8, deflate.
    EXPECT_EQ(h.substr(0, 3), "\x1f\x8b\x08");
    EXPECT_EQ(static_cast<unsigned char>(h[3]), 0x08); // FNAME only
    // The time is little-endian. The top byte is widened to unsigned before its shift, since a
    // value of 0x80 or more moved up by 24 does not fit a signed int.
    const std::uint32_t mtime = static_cast<unsigned char>(h[4]) | static_cast<unsigned char>(h[5]) << 8 |
                                static_cast<unsigned char>(h[6]) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(h[7])) << 24;
    EXPECT_GE(mtime, static_cast<std::uint32_t>(before));
    EXPECT_LE(mtime, static_cast<std::uint32_t>(after));
    EXPECT_EQ(static_cast<unsigned char>(h[8]), 2); // XFL: maximum compression
    EXPECT_EQ(static_cast<unsigned char>(h[9]), 255); // OS: unknown
    // The name begins right after the ten fixed bytes and runs to its NUL. It is the temporary
    // file's name because the stream is written there before the rename.
    EXPECT_EQ(std::string(h.c_str() + 10), "backup.tgz.part");

    _create_tar_archive({dir / "src"}, dir / "café.tar.gz", "tar.gz");
    const std::string latin = gzip_header_bytes(dir / "café.tar.gz");
    // The é is the single Latin-1 byte E9, not the two bytes C3 A9 that UTF-8 has for it.
    EXPECT_EQ(std::string(latin.c_str() + 10), "caf\xe9.tar.gz.part");

    _create_tar_archive({dir / "src"}, dir / "백업.tgz", "tgz");
    const std::string korean = gzip_header_bytes(dir / "백업.tgz");
    // Hangul has no Latin-1 form, so the FNAME flag is off and the field is left out altogether.
    EXPECT_EQ(static_cast<unsigned char>(korean[3]), 0x00); // no name field
    EXPECT_EQ(static_cast<unsigned char>(korean[9]), 255);

    for (const char* name : {"backup.tgz", "café.tar.gz", "백업.tgz"}) {
        CommandResult r = run_command("gzip -t " + shell_quote(dir / name) + " 2>&1");
        EXPECT_EQ(r.exit_code, 0) << name << r.output;
        EXPECT_EQ(list_tar(dir / name).names, (std::vector<std::string>{"src", "src/a.txt"})) << name;
    }
}

TEST(TarWriter, PeerToolsAcceptEveryCompression)
{
    ScratchDir dir;
    write_file(dir / "자료/보고서.txt", std::string(300000, 'x') + "끝");
    write_file(dir / "자료/sub/empty.bin");
    // 150 letters exceed the ustar name field, so each tool has to understand the pax "path"
    // record to show this name in full.
    write_file(dir / ("자료/" + std::string(150, 'L')), "long name");
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"p.tar", "tar"}, {"p.tgz", "tgz"}, {"p.tbz2", "tbz2"}};
    for (const auto& [file, key] : kinds) {
        _create_tar_archive({dir / "자료"}, dir / file, key);
        const std::string archive = shell_quote(dir / file);
        std::vector<std::string> checks = {"bsdtar -tf " + archive, "tar -tf " + archive, "7zz t " + archive};
        if (key == "tgz") checks.push_back("gzip -t " + archive);
        if (key == "tbz2") checks.push_back("bzip2 -t " + archive);
        for (const std::string& check : checks) {
            CommandResult r = run_command(check + " 2>&1");
            EXPECT_EQ(r.exit_code, 0) << check << "\n" << r.output;
            // This also matches "bsdtar -tf", so both listing tools have their output checked; the
            // others are judged by their exit code alone.
            if (check.find("tar -tf") != std::string::npos) {
                EXPECT_NE(r.output.find("자료/보고서.txt"), std::string::npos) << check << "\n" << r.output;
                EXPECT_NE(r.output.find("자료/" + std::string(150, 'L')), std::string::npos) << check;
            }
        }
        TarListing listing = list_tar(dir / file);
        // The folder, its text file, "sub", "sub/empty.bin" and the long name make five.
        EXPECT_EQ(listing.entries.size(), 5u) << file;
    }
}

TEST(TarWriter, FailuresAndWhatRemains)
{
    ScratchDir dir;
    write_file(dir / "src/a.txt", "a");
    // This older archive is the target of several failing runs below and must keep its content
    // through all of them.
    write_file(dir / "out/x.tar", "old");

    try {
        _create_tar_archive({dir / "src", dir / "gone"}, dir / "new/x.tar", "tar");
        ADD_FAILURE();
    } catch (const NotFoundError& e) {
        EXPECT_EQ(std::string(e.what()), "파일 또는 폴더를 찾을 수 없습니다:\n" + (dir / "gone").string());
    }
    // Sources are looked for before the target's folder is made, so a missing one leaves no new
    // folder behind.
    EXPECT_FALSE(fs::exists(dir / "new"));

    try {
        _create_tar_archive({dir / "out/x.tar"}, dir / "out/x.tar", "tar");
        ADD_FAILURE();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "압축 대상과 저장할 압축 파일이 같습니다.");
    }

    // Only the temporary file itself as a source: nothing to pack, and that
    // file is left alone; the target's folder stays.
    write_file(dir / "x.tar.part", "mine");
    try {
        _create_tar_archive({dir / "x.tar.part"}, dir / "x.tar", "tar");
        ADD_FAILURE();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "압축할 수 있는 파일이나 폴더가 없습니다.");
    }
    EXPECT_EQ(read_file(dir / "x.tar.part"), "mine");
    if (!ON_WINDOWS) { // Windows has no FIFOs
        ASSERT_EQ(make_fifo(dir / "pipe", 0600), 0);
        // A FIFO exists, so it passes the search for missing sources, but it cannot be packed. The
        // empty member list is noticed after the target's folder is made, which is why "made"
        // remains.
        EXPECT_THROW(_create_tar_archive({dir / "pipe"}, dir / "made/p.tar", "tar"), InvalidValueError);
        EXPECT_TRUE(fs::is_directory(dir / "made"));
    }

    // A failing callback: the temporary file goes, the old target stays.
    for (const char* key : {"tar", "tgz", "tbz2"}) {
        // The callback throws at its first call. Its exception has to arrive with its own type,
        // after the temporary file is removed.
        EXPECT_THROW(_create_tar_archive({dir / "src"}, dir / "out/x.tar", key,
                                         [](int) { throw std::runtime_error("stop"); }),
                     std::runtime_error);
        EXPECT_FALSE(fs::exists(dir / "out/x.tar.part")) << key;
        EXPECT_EQ(read_file(dir / "out/x.tar"), "old");
    }

    // A member that vanished before its turn.
    write_file(dir / "src/b.txt", "b");
    // The list of members is complete before the first progress call, and both files are deleted
    // in it, so whichever comes next is gone when it is opened. Later calls would do no harm:
    // fs::remove just returns false for a missing path.
    EXPECT_THROW(_create_tar_archive({dir / "src"}, dir / "out/x.tar", "tar",
                                     [&](int) {
                                         fs::remove(dir / "src/a.txt");
                                         fs::remove(dir / "src/b.txt");
                                     }),
                 fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "out/x.tar.part"));
    EXPECT_EQ(read_file(dir / "out/x.tar"), "old");

    // A folder at the target's path: the rename fails.
    write_file(dir / "src/a.txt", "a");
    fs::create_directories(dir / "out/d.tar/inner");
    // All members are packed without trouble here; the failure comes at the very last step and
    // must still clean up the temporary file.
    EXPECT_THROW(_create_tar_archive({dir / "src"}, dir / "out/d.tar", "tar"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "out/d.tar.part"));
}

TEST(TarWriter, SpecialFilesAndNonUtf8NamesInWalks)
{
    SKIP_WITHOUT_FIFOS(); // and a name that is not UTF-8 is no name there
    ScratchDir dir;
    write_file(dir / "src/a.txt", "a");
    // Met during a walk, the FIFO and the symbolic link are passed over in silence, whereas a FIFO
    // as the only source is an error.
    ASSERT_EQ(make_fifo(dir / "src/pipe", 0600), 0);
    make_link(dir / "src/a.txt", dir / "src/link", false);
    _create_tar_archive({dir / "src"}, dir / "s.tar", "tar");
    EXPECT_EQ(raw_names(dir / "s.tar"), (std::vector<std::string>{"src/", "src/a.txt"}));

    // The byte FF occurs nowhere in UTF-8. Such a name is not skipped like the special files: it
    // stops the whole packing.
    write_file(dir.path() / "bad" / std::string("\xff.txt"), "x");
    EXPECT_THROW(_create_tar_archive({dir / "bad"}, dir / "b.tar", "tar"), InvalidValueError);
    EXPECT_FALSE(fs::exists(dir / "b.tar.part"));
}

} // namespace
