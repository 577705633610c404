// Archives made at test time by other archivers (Info-ZIP, 7-Zip, bsdtar,
// GNU tar, Python) and by our own writers unpack to the same bytes and
// names, and, for TAR, to the permission bits and times the data rules give.
#include "unpacking/extraction.h"
#include "unpacking_support.h"
#include "zip/zip_reader.h"

#include <fcntl.h>
#include <random>

using namespace zip_service;
using namespace test_support;

namespace {

// The same records drive both sides of a test: make_tree() writes them to disk and
// expect_same_tree() checks the extracted files against them.
struct SourceFile {
    std::string path; // below the tree's root folder
    std::string content;
    unsigned mode;
    std::int64_t mtime;
};

// About one byte in seven takes an arbitrary value and the rest are a to d, so the data shrinks
// under compression without being trivial. The result depends only on size and seed; it has to,
// because source_files() builds the content anew for each call and the copies are compared.
std::string noise(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random() % 7 == 0 ? random() & 0xFF : 'a' + random() % 4);
    return data;
}

// 60 + 1 + 60 = 121 bytes, which makes the full member path 171 bytes. That is past the 100-byte
// name field of a TAR header, so each TAR format has to use its own way of storing long names.
const std::string LONG_FOLDER = std::string(60, 'L') + "/" + std::string(60, 'M');

std::vector<SourceFile> source_files()
{
    return {
        {"tree/readme.txt", "hello from the tree\n", 0644, 1500000000},
        {"tree/empty", "", 0600, 1500000100},
        {"tree/bin/run.sh", "#!/bin/sh\necho hi\n", 0755, 1500000200},
        {"tree/data/blob.bin", noise(300000, 1), 0640, 1500000300},
        {"tree/한글 폴더/문서.txt", "한국어 내용\n", 0644, 1500000400},
        {"tree/" + LONG_FOLDER + "/" + std::string(40, 'n') + ".txt", "long\n", 0644, 1500000500},
    };
}

// The time is set last, since writing the content afterwards would replace it with the current
// time.
void make_tree(const fs::path& root)
{
    for (const SourceFile& f : source_files()) {
        const fs::path path = root / path_from_utf8(f.path);
        write_file(path, f.content);
        fs::permissions(path, static_cast<fs::perms>(f.mode));
        fs::last_write_time(
            path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(f.mtime))));
    }
    // No file lies in this folder, so it reaches the output only if the archive carries an entry
    // for the folder itself.
    fs::create_directories(root / "tree" / "empty-folder");
}

// The extracted tree holds exactly the source's files and folders, byte for byte.
void expect_same_tree(const fs::path& out, bool tar_metadata)
{
    // The empty folder is listed by hand because the loop below derives folders only from the
    // files in them.
    std::set<std::string> expected = {"tree/", "tree/empty-folder/"};
    for (const SourceFile& f : source_files()) {
        expected.insert(f.path);
        // Climbs to the root: tree/data/blob.bin adds tree/data/, then tree/, and stops at the
        // empty parent of tree. The set absorbs repeats.
        for (fs::path parent = path_from_utf8(f.path).parent_path(); !parent.empty();
             parent = parent.parent_path())
            expected.insert(path_to_utf8(parent) + "/");
    }
    EXPECT_EQ(listing(out), expected);
    for (const SourceFile& f : source_files()) {
        SCOPED_TRACE(f.path);
        const fs::path path = out / path_from_utf8(f.path);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing 300,000 bytes of binary
        // data.
        EXPECT_TRUE(read_file(path) == f.content);
        if (tar_metadata) {
            if (KEEPS_MODES) {
                // The expected bits are what the unpacking rule makes of the source mode, not
                // necessarily the source mode itself.
                EXPECT_EQ(file_mode(path), detail::tar_file_mode(f.mode));
            }
            EXPECT_EQ(file_mtime(path).tv_sec, f.mtime);
        }
    }
}

struct Peer {
    std::string label;
    std::string tool;
    std::string command; // run in the source folder; ARCHIVE is replaced
    // Picks the archive's suffix and whether modes and times are checked. Compressed TARs are also
    // named .tar, so the name gives no hint of gzip, bzip2 or xz.
    bool tar;
    // The unset value is -1 because 0 is a real method, expected by the stored case.
    int zip_method = -1; // when set, the large member must use it
};

TEST(InteropRead, ArchivesOfOtherArchiversUnpackToTheSameTree)
{
    // Opens a double-quoted shell string that each Python command closes before ARCHIVE, so the
    // script itself may use only single quotes and finds the archive in sys.argv[1].
    const std::string py = "python3 -c \"import sys, zipfile, tarfile; ";
    const std::vector<Peer> peers = {
        // Info-ZIP 3.0 never sets the UTF-8 flag; its names are UTF-8 all the
        // same, and every flagless name of the archive being UTF-8 says so.
        {"Info-ZIP", "zip", "zip -qr -X ARCHIVE tree", false, 8},
        {"7-Zip bzip2", "7zz", "7zz a -tzip -m0=BZip2 ARCHIVE tree > /dev/null", false, 12},
        {"7-Zip LZMA", "7zz", "7zz a -tzip -m0=LZMA ARCHIVE tree > /dev/null", false, 14},
        {"Python zipfile stored", "python3",
         py + "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED); "
              "[z.write(p) for p in __import__('glob').glob('tree/**', recursive=True)]; z.close()\" ARCHIVE",
         false, 0},
        {"Python zipfile LZMA", "python3",
         py + "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_LZMA); "
              "[z.write(p) for p in __import__('glob').glob('tree/**', recursive=True)]; z.close()\" ARCHIVE",
         false, 14},
        {"bsdtar", "bsdtar", "bsdtar -cf ARCHIVE tree", true},
        {"bsdtar gzip", "bsdtar", "bsdtar -czf ARCHIVE tree", true},
        {"GNU tar gnu", "tar", "tar --format=gnu -cf ARCHIVE tree", true},
        {"GNU tar pax gzip", "tar", "tar --format=pax -czf ARCHIVE tree", true},
        {"GNU tar ustar bzip2", "tar", "tar --format=ustar -cjf ARCHIVE tree", true},
        {"GNU tar pax xz", "tar", "tar --format=pax -cJf ARCHIVE tree", true},
        {"Python tarfile pax bzip2", "python3",
         py + "t = tarfile.open(sys.argv[1], 'w:bz2', format=tarfile.PAX_FORMAT); t.add('tree'); t.close()\" "
              "ARCHIVE",
         true},
    };
    Scratch scratch;
    make_tree(scratch / "src");
    int index = 0;
    for (const Peer& peer : peers) {
        SCOPED_TRACE(peer.label);
        if (!tool_available(peer.tool)) {
            // A missing tool fails the test, but the remaining peers still run.
            ADD_FAILURE() << peer.tool << " is missing (scripts/setup-deps installs it)";
            continue;
        }
        // Info-ZIP appends ".zip" to a name without it.
        const fs::path archive =
            scratch / ("archive-" + std::to_string(index++) + (peer.tar ? ".tar" : ".zip"));
        std::string command = peer.command;
        // Replaces only the first ARCHIVE, 7 characters long. A command without the word would
        // make replace() throw, as find() then returns npos.
        command.replace(command.find("ARCHIVE"), 7, shell_quote(archive));
        ASSERT_EQ(run("cd " + shell_quote(scratch / "src") + " && " + command), 0) << command;
        if (peer.zip_method >= 0) {
            // Small members may be stored uncompressed whatever method was requested, so only the
            // large one shows that the intended decoder is exercised.
            ZipReader reader(archive);
            for (const ZipMember& member : reader.members()) {
                if (member.name == "tree/data/blob.bin") {
                    EXPECT_EQ(member.method, peer.zip_method);
                }
            }
        }
        // The index has already moved on, so archive-0 unpacks into out-1; the folders still
        // differ for each peer.
        const fs::path out = scratch / ("out-" + std::to_string(index));
        extract_archive(archive, out);
        expect_same_tree(out, peer.tar);
    }
}

TEST(InteropRead, GnuTarSparseFilesKeepTheirContent)
{
    if (!tool_available("tar")) GTEST_SKIP() << "GNU tar missing";
    Scratch scratch;
    const fs::path sparse = scratch / "src" / "sparse.img";
    fs::create_directories(sparse.parent_path());
    {
        std::ofstream out(sparse, std::ios::binary);
        out << "start";
        // Seeking past the end leaves a hole from byte 5 to 3 MiB. The enclosing block closes the
        // stream, so the data is written out before the file is resized.
        out.seekp(3 << 20);
        out << "middle";
        ASSERT_TRUE(out.good());
    }
    // Growing to 8 MiB adds a hole at the end, with no data after it to reveal the file's full
    // length.
    fs::resize_file(sparse, 8 << 20);
    const std::string original = read_file(sparse);
    // Each string is pasted after --format=, so the longer ones also pass a --sparse-version
    // option.
    for (const std::string format : {"gnu", "pax", "pax --sparse-version=1.0", "pax --sparse-version=0.1"}) {
        SCOPED_TRACE(format);
        const fs::path archive = scratch / "sparse.tar";
        ASSERT_EQ(run("cd " + shell_quote(scratch / "src") + " && tar --sparse --format=" + format + " -cf " +
                      shell_quote(archive) + " sparse.img"),
                  0);
        const fs::path out = scratch / "out";
        // The output path is shared by all formats; without this, a file left from the previous
        // round could hide a failed extraction.
        fs::remove_all(out);
        extract_archive(archive, out);
        EXPECT_EQ(fs::file_size(out / "sparse.img"), 8u << 20);
        EXPECT_TRUE(read_file(out / "sparse.img") == original);
    }
}

TEST(InteropRead, OurOwnArchivesRoundTrip)
{
    Scratch scratch;
    make_tree(scratch / "src");
    for (const char* format : {"zip", "tar", "tgz", "tar.gz", "tbz2", "tar.bz2"}) {
        SCOPED_TRACE(format);
        const Path written =
            create_archive({scratch / "src" / "tree"}, scratch / (std::string("ours.") + format), format);
        const fs::path out = scratch / (std::string("out-") + format);
        std::vector<int> reports;
        extract_archive(written, out, [&](int v) { reports.push_back(v); });
        // The formats are C strings, so one side becomes a std::string to compare text rather than
        // pointers. ZIP is held to names and contents only.
        expect_same_tree(out, std::string(format) != "zip");
        // Must stop the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), 100);
    }
}

} // namespace
