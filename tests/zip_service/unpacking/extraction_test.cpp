// extract_archive: kind by content, clean-up, the TAR data rules, ZIP file
// times and permissions, progress.
#include "archive_builder.h"
#include "codecs/decompress_stream.h"
#include "formats/libarchive_reader.h"
#include "unpacking/extraction.h"
#include "unpacking_support.h"

#include <chrono>
#include <functional>
#include <fcntl.h>
#include <map>
#include <typeinfo>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

using namespace zip_service;
using namespace test_support;
namespace ab = archive_builder;

namespace {

using ab::tentry;
using ab::zentry;

// Returns the progress values in the order they arrived. When extract_archive throws, the vector
// is lost with the exception, so a test that checks the reports of a failing run has to collect
// them itself.
std::vector<int> extract_recording(const fs::path& archive, const fs::path& out)
{
    std::vector<int> reports;
    extract_archive(archive, out, [&](int value) { reports.push_back(value); });
    return reports;
}

// Goes through the command-line tool, which must be installed, and the shell. `tool` is not
// quoted, so it may carry options, as in "xz --lzma2=dict=4KiB". Both temporary names are fixed:
// each call overwrites the files of the one before, which is why the result is returned as bytes
// and not as a path.
std::string compress_with(const Scratch& scratch, const std::string& tool, const std::string& data)
{
    const fs::path plain = scratch / "plain.tmp";
    write_file(plain, data);
    EXPECT_EQ(run(tool + " -c " + shell_quote(plain) + " > " + shell_quote(scratch / "packed.tmp")), 0);
    return read_file(scratch / "packed.tmp");
}

TEST(ExtractionKind, ContentDecidesNeverTheName)
{
    Scratch scratch;
    const std::string tar = ab::tar({tentry("inside.txt", "tar content")});
    struct Case {
        std::string file_name;
        std::string bytes;
    };
    // Each name contradicts or hides its content: a gzip stream and a bare TAR called .zip, a
    // bzip2 stream called .tar.gz, and an xz stream without an extension. A reader that trusted
    // the extension would fail on them.
    const std::vector<Case> tars = {
        {"photo.zip", ab::gzip(tar)},
        {"x.zip", tar},
        {"a.tar.gz", compress_with(scratch, "bzip2", tar)},
        {"noext", compress_with(scratch, "xz", tar)},
    };
    for (const Case& c : tars) {
        SCOPED_TRACE(c.file_name);
        write_file(scratch / c.file_name, c.bytes);
        const fs::path out = scratch / ("out-" + c.file_name);
        // One member gives one report of 100 for itself, and the end of the job adds another 100.
        EXPECT_EQ(extract_recording(scratch / c.file_name, out), (std::vector<int>{100, 100}));
        EXPECT_EQ(read_file(out / "inside.txt"), "tar content");
    }
    // A ZIP named like a TAR is still a ZIP.
    write_file(scratch / "really.tgz", ab::zip({zentry("z.txt", "zip content")}));
    extract_archive(scratch / "really.tgz", scratch / "out-zip");
    EXPECT_EQ(read_file(scratch / "out-zip" / "z.txt"), "zip content");
}

TEST(ExtractionKind, CompressedStreamsMayBeConcatenated)
{
    Scratch scratch;
    const std::string tar = ab::tar({tentry("a.txt", "first part"), tentry("b.txt", std::string(3000, 'b'))});
    // TAR works in 512-byte blocks, so the cut at 1024 falls between two blocks and not inside
    // one. Neither half is a whole archive: unpacking needs the decompressor to go on into the
    // second stream as if there were no seam.
    const std::string head = tar.substr(0, 1024);
    const std::string rest = tar.substr(1024);
    // Each part compressed on its own and the streams put one after the
    // other, as gzip -d, bzip2 -d and xz -d accept them; gzip and bzip2 also
    // ignore junk after the last stream.
    for (const std::string tool : {"gzip", "bzip2", "xz"}) {
        SCOPED_TRACE(tool);
        std::string bytes = compress_with(scratch, tool, head) + compress_with(scratch, tool, rest);
        if (tool != "xz") bytes += "trailing junk";
        write_file(scratch / ("split." + tool), bytes);
        const fs::path out = scratch / ("out-" + tool);
        extract_archive(scratch / ("split." + tool), out);
        EXPECT_EQ(read_file(out / "a.txt"), "first part");
        EXPECT_EQ(read_file(out / "b.txt"), std::string(3000, 'b'));
    }
}

TEST(ExtractionKind, EmptyArchivesSucceedAndLeaveAnEmptyFolder)
{
    Scratch scratch;
    write_file(scratch / "empty.zip", ab::zip({}));
    // 22 bytes is a ZIP end record without a comment. The check makes sure the fixture is that
    // record and nothing else.
    ASSERT_EQ(fs::file_size(scratch / "empty.zip"), 22u);
    // Exactly one TAR block of zeros, the smallest input taken as an empty TAR here. The same
    // zeros one byte shorter are refused in NeitherZipNorTarIsUnsupportedAndTheEmptyFolderGoes.
    write_file(scratch / "zeros.bin", std::string(512, '\0'));
    write_file(scratch / "zeros.gz", ab::gzip(std::string(10240, '\0')));
    for (const char* name : {"empty.zip", "zeros.bin", "zeros.gz"}) {
        SCOPED_TRACE(name);
        const fs::path out = scratch / (std::string("out-") + name);
        // Without members there is nothing to report on the way, so only the closing 100 arrives.
        EXPECT_EQ(extract_recording(scratch / name, out), (std::vector<int>{100}));
        EXPECT_TRUE(fs::is_directory(out));
        EXPECT_TRUE(fs::is_empty(out));
    }
}

TEST(ExtractionKind, APlainTarEndingWithAZipMemberIsStillATar)
{
    Scratch scratch;
    // The inner ZIP brings its own end record, which then lies close to the end of the small TAR.
    // Finding that record in the tail is therefore not enough to call the file a ZIP.
    const std::string jar = ab::zip({zentry("inner.txt", "inside the jar")});
    write_file(scratch / "dist.tar", ab::tar({tentry("readme.txt", "hello"), tentry("lib.jar", jar)}));
    extract_archive(scratch / "dist.tar", scratch / "out-tar");
    EXPECT_EQ(listing(scratch / "out-tar"), (std::set<std::string>{"readme.txt", "lib.jar"}));
    EXPECT_EQ(read_file(scratch / "out-tar" / "lib.jar"), jar);

    // The reverse: a ZIP whose first member is a stored TAR stays a ZIP.
    const std::string tar = ab::tar({tentry("t.txt", "in the tar")});
    // Here the TAR header is inside the file, behind the ZIP's own local header, so it must not
    // count as the start of the archive.
    write_file(scratch / "wrapped.zip", ab::zip({zentry("a.tar", tar)}));
    extract_archive(scratch / "wrapped.zip", scratch / "out-zip");
    EXPECT_EQ(listing(scratch / "out-zip"), (std::set<std::string>{"a.tar"}));
    EXPECT_EQ(read_file(scratch / "out-zip" / "a.tar"), tar);
}

TEST(ExtractionKind, ACompressedTarWithAZipEndRecordInItsTailIsStillATar)
{
    // The last member ends in a ZIP end record. Stored gzip blocks keep it
    // verbatim near the file's end; after the stream, it is junk that gzip
    // and bzip2 stop before and that xz rejects. None of them is a ZIP.
    Scratch scratch;
    const std::string tar = ab::tar({tentry("readme.txt", "hello"), tentry("empty.zip", ab::zip({}))});
    struct Case {
        std::string name;
        std::string bytes;
        std::string failure; // empty: unpacks
    };
    // Level 0 makes gzip store the TAR uncompressed, which leaves the inner end record readable in
    // the packed bytes. The other three cases append a bare end record after the finished stream,
    // where it is the very last thing in the file.
    const std::vector<Case> cases = {
        {"stored.tgz", ab::gzip(tar, 0), ""},
        {"tail.tgz", ab::gzip(tar) + ab::zip({}), ""},
        {"tail.tbz2", compress_with(scratch, "bzip2", tar) + ab::zip({}), ""},
        {"tail.txz", compress_with(scratch, "xz", tar) + ab::zip({}),
         "압축된 데이터가 손상되어 풀 수 없습니다."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the fixture: if the 22 bytes of the record did not appear unbroken in the file,
        // for example because a block boundary split them, the case would pass without testing
        // anything.
        ASSERT_NE(c.bytes.find(ab::zip({})), std::string::npos);
        write_file(scratch / c.name, c.bytes);
        const fs::path out = scratch / ("out-" + c.name);
        if (c.failure.empty()) {
            extract_archive(scratch / c.name, out);
            EXPECT_EQ(listing(out), (std::set<std::string>{"readme.txt", "empty.zip"}));
            EXPECT_EQ(read_file(out / "readme.txt"), "hello");
        } else {
            try {
                extract_archive(scratch / c.name, out);
                ADD_FAILURE() << "accepted";
            } catch (const InvalidValueError& error) {
                EXPECT_EQ(error.what(), c.failure);
            }
            // The bad tail comes after a complete TAR, yet the failed job must not leave an output
            // folder behind.
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST(ExtractionKind, TheEndRecordCountsWithin65558BytesOfTheEnd)
{
    // An empty ZIP (only its end record) followed by zero bytes: found while
    // the record's signature starts within the last 65,558 bytes.
    Scratch scratch;
    // The record is 22 bytes long, so its signature starts 22 + trailing bytes before the end.
    // 65,535 gives 65,557 and 65,536 gives 65,558, both within reach; 65,537 gives 65,559, one
    // byte too far.
    for (const std::size_t trailing : {65535u, 65536u, 65537u}) {
        SCOPED_TRACE(trailing);
        const fs::path archive = scratch / ("tail-" + std::to_string(trailing));
        write_file(archive, ab::zip({}) + std::string(trailing, '\0'));
        const fs::path out = scratch / ("out-" + std::to_string(trailing));
        if (trailing <= 65536) {
            EXPECT_EQ(extract_recording(archive, out), (std::vector<int>{100}));
            EXPECT_TRUE(fs::is_directory(out) && fs::is_empty(out));
        } else {
            // With the record out of reach the file counts as unknown, not as a damaged ZIP: it
            // begins with an end record and not with a member's header.
            EXPECT_THROW(extract_archive(archive, out), UnsupportedArchiveError);
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST(ExtractionKind, NeitherZipNorTarIsUnsupportedAndTheEmptyFolderGoes)
{
    Scratch scratch;
    // Near misses as well as plain text: 511 zeros are one byte short of a TAR block, 21 bytes are
    // one short of an end record, and the gzip stream breaks off after 12 bytes, barely past its
    // fixed 10-byte header.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"notes.zip", "just some text\n"},
        {"short.tar", std::string(511, '\0')},
        {"empty.tgz", ""},
        {"broken.gz", ab::gzip("not a tar header at all").substr(0, 12)},
        {"eocd-cut.zip", ab::zip({}).substr(0, 21)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        write_file(scratch / name, bytes);
        // Neither "made" nor "for" exists before the first extraction, so the job has to create
        // the parents too. On failure only the last folder of the path is taken away.
        const fs::path out = scratch / "made" / "for" / name;
        try {
            extract_archive(scratch / name, out);
            ADD_FAILURE() << "accepted";
        } catch (const UnsupportedArchiveError& error) {
            EXPECT_STREQ(error.what(), UNSUPPORTED.c_str());
        }
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(fs::is_directory(scratch / "made" / "for")) << "parents created on the way stay";
    }
}

// Valid archives that ask for more than the usual: what the formats allow unpacks.
#ifdef __linux__
// How often each of some files is opened, whoever opens it, as Linux's
// inotify reports it: the engine needs no hook for the count. The kernel
// folds an event into an identical one queued just before it, so reads and
// closings are watched too and keep two openings of a file apart.
class OpenCount {
public:
    // IN_NONBLOCK is what ends the loop in take(): once the queue is empty, read returns -1
    // instead of waiting for the next event. IN_CLOEXEC keeps the descriptor out of programs the
    // test starts. The files must exist already, because a watch is attached to the file itself
    // and not to a name.
    explicit OpenCount(const std::vector<fs::path>& files) : _inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // A constructor cannot use the ASSERT macros, since they return from the function, so a
        // failure is recorded here and the test goes on.
        EXPECT_GE(_inotify, 0);
        for (const fs::path& file : files)
            _files[inotify_add_watch(_inotify, file.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE)] = file;
    }
    // Closing the descriptor also drops its watches and any events still queued.
    ~OpenCount() { close(_inotify); }
    // A copy would hold the same descriptor and close it a second time.
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

    // The openings of each file since the last call; the kernel has queued
    // an opening's event by the time the opening returns.
    std::map<fs::path, int> take()
    {
        std::map<fs::path, int> counts;
        // Every watched file starts at zero, so a volume that was never opened appears in the
        // result and fails the comparison with 1 instead of being absent from it.
        for (const auto& [watch, file] : _files) counts[file] = 0;
        // The bytes are read in place as inotify_event records, so the buffer needs that type's
        // alignment. One read can return many records.
        alignas(inotify_event) char events[4096];
        ssize_t size = 0;
        while ((size = read(_inotify, events, sizeof events)) > 0) {
            for (char* at = events; at < events + size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // The mask is tested before the lookup. The kernel's queue overflow event carries
                // the watch number -1 and no IN_OPEN, so it never reaches at(), which would throw
                // for an unknown number.
                if (event->mask & IN_OPEN) ++counts[_files.at(event->wd)];
                // Records vary in length: `len` counts the bytes of a name that follows the fixed
                // part. Stepping by the fixed size alone would lose the place after any record
                // with a name.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return counts;
    }

private:
    int _inotify;
    std::map<int, fs::path> _files;
};
#endif

// Telling an archive's kind and reading it take one opening of the file,
// whichever reader bids for it, and one of each further volume.
TEST(ExtractionKind, EveryEntryPointOpensTheArchiveOnce)
{
#ifndef __linux__
    GTEST_SKIP() << "openings are counted through Linux's inotify";
#else
    Scratch scratch;
    // Each archive: its volumes, the first one first.
    std::vector<std::vector<fs::path>> archives;
    const auto made = [&](const std::string& name, const std::string& bytes) {
        write_file(scratch / name, bytes);
        archives.push_back({scratch / name});
    };
    const std::string tar = ab::tar({tentry("a.txt", "alpha"), tentry("b/c.txt", "gamma")});
    made("a.zip", ab::zip({zentry("a.txt", "alpha"), zentry("b/c.txt", "gamma")}));
    made("a.tar", tar);
    made("a.tgz", ab::gzip(tar));
    made("a.tbz2", ab::bzip2(tar));
    made("a.txz", ab::xz(tar));
    made("a.txt.gz", ab::gzip("alpha"));
    write_file(scratch / "src" / "a.txt", "alpha");
    // The encrypted ZIP is made by the engine itself, before an OpenCount watches it, so the
    // openings that creating it takes are not counted.
    create_archive({scratch / "src"}, scratch / "locked.zip", "zip",
                   PackingPassword{ZipEncryption::aes256, "password"});
    archives.push_back({scratch / "locked.zip"});
    // Peers' archives, copied so that no other reader of the fixtures counts.
    const fs::path fixtures(TAVIMOR_FIXTURES_DIR);
    std::vector<std::vector<std::string>> peers = {
        {"egg-alz/defaults.egg"}, {"egg-alz/defaults.alz"}, {"egg-alz/lorem_long_aes128.egg"}};
    // These formats are added only when the libarchive reader offers any kinds; without it they
    // could not be opened and would show up as failures.
    if (!libarchive_reader_kinds().empty())
        peers.insert(peers.end(),
                     {{"formats/7z/made-7zz-korean-lzma2.7z"},
                      {"formats/7z/made-7zz-korean-split.7z.001", "formats/7z/made-7zz-korean-split.7z.002"},
                      {"formats/rar/test_rar_multivolume_single_file.part1.rar",
                       "formats/rar/test_rar_multivolume_single_file.part2.rar",
                       "formats/rar/test_rar_multivolume_single_file.part3.rar"},
                      {"formats/iso/made-xorriso-rr-joliet-korean.iso"},
                      {"formats/single/hangul-doc.txt.xz"}});
    const bool with_peers = fs::is_directory(fixtures);
    // The empty vector of the same type lets the loop simply run zero times when the fixture
    // folder is absent; the archives made above are still counted.
    for (const auto& volumes : with_peers ? peers : decltype(peers){}) {
        archives.emplace_back();
        for (const std::string& volume : volumes) {
            // Only the file name is kept, so the volumes of a set end up side by side in the
            // scratch folder under their own names.
            const fs::path copy = scratch / fs::path(volume).filename();
            fs::copy_file(fixtures / volume, copy);
            archives.back().push_back(copy);
        }
    }

    for (const auto& volumes : archives) {
        const fs::path& archive = volumes.front();
        SCOPED_TRACE(archive.filename().string());
        const bool encrypted =
            archive.filename() == "locked.zip" || archive.filename() == "lorem_long_aes128.egg";
        // Built after all files are written and copied, one for each archive, so that only the
        // openings of the entry points below are seen.
        OpenCount opens(volumes);
        std::vector<ArchiveEntry> entries;
        // Evaluated when the last entry point runs, not here, because `entries` is still empty at
        // this point. Choosing the last member makes the reader get past all the others within its
        // single opening.
        const auto last_member = [&] {
            ExtractOptions options;
            options.members = MemberSelection{{entries.at(entries.size() - 1).name}, false};
            return options;
        };
        // "list" has to stay first: it fills `entries`, from which last_member() takes the name.
        // The two extractions write to different folders, "out" and "one", so neither finds the
        // files of the other.
        const std::vector<std::pair<std::string, std::function<void()>>> entry_points = {
            {"list", [&] { entries = list_archive(archive); }},
            {"test", [&] { (void)test_archive(archive); }},
            {"needs a password", [&] { (void)archive_needs_password(archive); }},
            {"password opens", [&] { (void)password_opens_archive(archive, "wrong"); }},
            {"extract", [&] { extract_archive(archive, scratch / "out" / archive.filename()); }},
            {"extract one member",
             [&] { extract_archive(archive, scratch / "one" / archive.filename(), last_member()); }},
        };
        for (const auto& [name, run] : entry_points) {
            SCOPED_TRACE(name);
            try {
                run();
            } catch (const ArchiveError& failure) {
                // Encrypted members are refused without a password, after
                // the reading that is counted.
                if (!encrypted) ADD_FAILURE() << failure.what();
            }
            // take() empties the queue, so the next entry point starts from zero again. The check
            // stands after the catch and therefore also covers runs that ended in a refusal.
            for (const auto& [file, count] : opens.take()) EXPECT_EQ(count, 1) << file.filename();
        }
    }
    // Skipping comes last on purpose: the archives made in this test have been counted by now, and
    // a failure among them still fails the test.
    if (!with_peers) GTEST_SKIP() << "peers' archives not counted: no fixture folder at " << fixtures;
#endif
}

TEST(ExtractionBounds, AnXzStreamDeclaringA512MebibyteDictionaryUnpacks)
{
    Scratch scratch;
    const std::string tar = ab::tar({tentry("x.txt", "xz content")});
    std::string xz = compress_with(scratch, "xz --lzma2=dict=4KiB", tar);
    // The stream header (12 bytes), then the first block header: its size,
    // its flags, the sizes the flags announce, then the filter flags (ID,
    // size of the properties, properties) and a CRC-32 over the rest.
    const std::size_t block = 12;
    // The stored byte counts four-byte units beyond the first: a value of 2 means (2 + 1) * 4 = 12
    // bytes. The size includes this byte and the closing CRC.
    const std::size_t header_size = (static_cast<unsigned char>(xz[block]) + 1) * 4;
    const auto flags = static_cast<unsigned char>(xz[block + 1]);
    // The low two bits hold the number of filters minus one, so zero means a single filter, whose
    // flags then come right after the optional sizes.
    ASSERT_EQ(flags & 0x03, 0) << "one filter";
    std::size_t p = block + 2;
    // Bit 0x40 announces the compressed size and bit 0x80 the uncompressed one. Both are
    // variable-length numbers in which a set high bit means another byte follows, so the inner
    // loop stops just behind the last byte of each.
    for (unsigned char announced : {0x40, 0x80})
        if (flags & announced)
            while (static_cast<unsigned char>(xz[p++]) & 0x80) {}
    ASSERT_EQ(xz.substr(p, 2), std::string("\x21\x01", 2)) << "LZMA2 with one byte of properties";
    // The property byte codes the size as (2 | low bit) << (value / 2 + 11). For 34 that is 2 <<
    // 28 = 2^29 bytes, or 512 MiB.
    xz[p + 2] = 34; // a dictionary of 2^29 bytes
    // The changed property makes the header's checksum stale, and a decoder would reject the block
    // before looking at the dictionary. The CRC covers all of the header except its own last four
    // bytes.
    const std::uint32_t crc = ab::crc32_of(xz.substr(block, header_size - 4));
    // The format stores the CRC with its lowest byte first, whatever the byte order of the
    // machine.
    for (int i = 0; i < 4; ++i) xz[block + header_size - 4 + i] = static_cast<char>(crc >> (8 * i));

    write_file(scratch / "big-dictionary.txz", xz);
    // Lets xz itself confirm the patch: were the wrong byte changed, the extraction below could
    // succeed without ever meeting a large dictionary.
    ASSERT_EQ(run("xz -lvv " + shell_quote(scratch / "big-dictionary.txz") + " | grep -q 'dict=512MiB'"), 0);
    extract_archive(scratch / "big-dictionary.txz", scratch / "out");
    EXPECT_EQ(read_file(scratch / "out" / "x.txt"), "xz content");
}

TEST(ExtractionBounds, ATwoMebibytePaxHeaderUnpacks)
{
    Scratch scratch;
    ab::TarEntry big = tentry("big.txt", "content");
    // The value alone is 2 << 20 = 2,097,152 bytes, all of which the reader has to pass before it
    // reaches the member's own header. The second member shows that it finds the right block again
    // afterwards.
    big.pax = {{"SCHILY.xattr.user.blob", std::string(2 << 20, 'x')}};
    write_file(scratch / "big.tar", ab::tar({big, tentry("after.txt", "next")}));
    extract_archive(scratch / "big.tar", scratch / "out");
    EXPECT_EQ(listing(scratch / "out"), (std::set<std::string>{"big.txt", "after.txt"}));
    EXPECT_EQ(read_file(scratch / "out" / "big.txt"), "content");
}

TEST(ExtractionCleanUp, AFileThatCannotBeSeekedIsClosedAgain)
{
    // A FIFO with a writer opens at once but cannot seek.
    SKIP_WITHOUT_FIFOS();
#ifndef _WIN32
    Scratch scratch;
    const fs::path pipe = scratch / "pipe";
    ASSERT_EQ(make_fifo(pipe, 0600), 0);
    // Opening for reading and writing does not wait for a peer on Linux, and the descriptor then
    // serves as the writer, so FileSource's own opening does not block either.
    const int writer = ::open(pipe.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // Walking the folder opens a descriptor of its own, which is listed too. It is in both counts
    // and cancels out.
    auto open_descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = open_descriptors();
    // The constructor throws, so FileSource's destructor never runs and the descriptor has to be
    // released some other way. Three rounds would make a leak show as a difference of three.
    for (int i = 0; i < 3; ++i) EXPECT_THROW(FileSource{pipe}, fs::filesystem_error);
    EXPECT_EQ(open_descriptors(), before);
    ::close(writer);
#endif
}

TEST(ExtractionCleanUp, OnlyAnEmptyOutputFolderIsRemoved)
{
    Scratch scratch;
    write_file(scratch / "text.zip", "plain text");
    // Existing and empty: removed as well.
    fs::create_directories(scratch / "existing-empty");
    EXPECT_THROW(extract_archive(scratch / "text.zip", scratch / "existing-empty"), UnsupportedArchiveError);
    EXPECT_FALSE(fs::exists(scratch / "existing-empty"));
    // Existing with something in it: stays untouched.
    write_file(scratch / "existing-full" / "keep.txt", "keep");
    EXPECT_THROW(extract_archive(scratch / "text.zip", scratch / "existing-full"), UnsupportedArchiveError);
    EXPECT_EQ(read_file(scratch / "existing-full" / "keep.txt"), "keep");
}

// A stop is the user's "I do not want this": what the job made goes again,
// what stood in the output folder before stays.
TEST(ExtractionCleanUp, AStoppedUnpackingTakesBackOnlyWhatItMade)
{
    Scratch scratch;
    const std::string payload(3u << 20, 'x'); // several pieces: a stop can come inside it
    write_file(scratch / "a.zip", ab::zip({zentry("old/one.txt", "1"), zentry("new/two.txt", "2"),
                                           zentry("new/deep/big.bin", payload), zentry("last.txt", "3")}));
    write_file(scratch / "a.tar", ab::tar({tentry("old/one.txt", "1"), tentry("new/two.txt", "2"),
                                           tentry("new/deep/big.bin", payload), tentry("last.txt", "3")}));
    for (const char* archive : {"a.zip", "a.tar"}) {
        // Stopping after the first report catches the job when it has written into a folder that
        // was there before; after the second it has also created "new/". The members are in the
        // same order in both archives, so the two stops mean the same for each.
        for (const int stop_after : {1, 2}) {
            SCOPED_TRACE(std::string(archive) + " stop after " + std::to_string(stop_after));
            const fs::path out = scratch / ("out-" + std::string(archive) + std::to_string(stop_after));
            write_file(out / "keep.txt", "before");
            write_file(out / "old" / "mine.txt", "before");
            int reports = 0;
            EXPECT_THROW(extract_archive(scratch / archive, out,
                                         [&](int) {
                                             // The request is made from inside the progress
                                             // callback, right after a member was reported, which
                                             // fixes the moment of the stop without threads or
                                             // timing.
                                             if (++reports == stop_after) request_stop();
                                         }),
                         StoppedError);
            // Cleared before the next extraction, which must not find the request of this one.
            clear_stop_request();
            // Once the stop is asked for, no further report may arrive, not even the closing 100.
            EXPECT_EQ(reports, stop_after);
            // "old/" stays because it existed before, but the job's own old/one.txt is gone from
            // it, and so is all of "new/".
            EXPECT_EQ(listing(out), (std::set<std::string>{"keep.txt", "old/", "old/mine.txt"}));
            EXPECT_EQ(read_file(out / "old" / "mine.txt"), "before");

            // Into a folder of its own: nothing at all stays.
            const fs::path fresh = scratch / ("fresh-" + std::string(archive) + std::to_string(stop_after));
            reports = 0;
            EXPECT_THROW(extract_archive(scratch / archive, fresh,
                                         [&](int) {
                                             if (++reports == stop_after) request_stop();
                                         }),
                         StoppedError);
            clear_stop_request();
            EXPECT_FALSE(fs::exists(fresh));
        }
    }
}

// A download cut short keeps the ZIP's first bytes but loses its end record:
// that is a damaged ZIP, not an unknown format.
TEST(ExtractionKind, AZipWithoutItsEndRecordIsDamagedNotUnsupported)
{
    Scratch scratch;
    const std::string whole = ab::zip({zentry("a.txt", std::string(4000, 'a')), zentry("b.txt", "b")});
    // The first half still starts with a member's local header, while the end record at the very
    // end is lost.
    write_file(scratch / "cut.zip", whole.substr(0, whole.size() / 2));
    // Extracting, probing and listing must give the same verdict with the same text, so each goes
    // through the same handlers.
    for (const auto& attempt : std::vector<std::function<void()>>{
             [&] { extract_archive(scratch / "cut.zip", scratch / "out"); },
             [&] { probe_archive(scratch / "cut.zip"); }, [&] { (void)list_archive(scratch / "cut.zip"); }}) {
        try {
            attempt();
            ADD_FAILURE() << "accepted";
        } catch (const UnsupportedArchiveError& error) {
            ADD_FAILURE() << "called unsupported: " << error.what();
        } catch (const InvalidValueError& error) {
            EXPECT_STREQ(
                error.what(),
                "ZIP 압축 파일이 손상되었거나 완전하지 않습니다.\n파일을 다시 받거나 복사해 주세요.");
        }
    }
    EXPECT_FALSE(fs::exists(scratch / "out"));

    // The probe agrees with extract_archive on the other kinds.
    write_file(scratch / "notes.zip", "just some text\n");
    EXPECT_THROW(probe_archive(scratch / "notes.zip"), UnsupportedArchiveError);
    EXPECT_THROW(probe_archive(scratch / "missing.zip"), NotFoundError);
    write_file(scratch / "good.zip", whole);
    write_file(scratch / "good.tgz", ab::gzip(ab::tar({tentry("t.txt")})));
    EXPECT_NO_THROW(probe_archive(scratch / "good.zip"));
    EXPECT_NO_THROW(probe_archive(scratch / "good.tgz"));
}

TEST(ExtractionCleanUp, AMissingArchiveFailsBeforeAnythingIsCreated)
{
    Scratch scratch;
    // A folder with an archive's name counts as a missing archive, the same as a path that does
    // not exist.
    fs::create_directories(scratch / "a-folder.zip");
    for (const fs::path& archive : {scratch / "missing.zip", scratch / "a-folder.zip"}) {
        SCOPED_TRACE(archive.string());
        try {
            extract_archive(archive, scratch / "out");
            ADD_FAILURE() << "accepted";
        } catch (const NotFoundError& error) {
            EXPECT_EQ(error.what(), "압축 파일을 찾을 수 없습니다:\n" + archive.string());
        }
        // The archive is looked for before the output folder is made, so there is nothing to clean
        // up.
        EXPECT_FALSE(fs::exists(scratch / "out"));
    }
}

TEST(ExtractionCleanUp, ALeadingTildeInEitherPathMeansTheHomeFolder)
{
    Scratch scratch;
    write_file(scratch / "a.zip", ab::zip({zentry("z.txt", "zip content")}));
    // The home folder comes from HOME, on Windows from USERPROFILE.
    const HomeOverride home(scratch.path());
    // "~//a.zip" is the home folder followed by "//a.zip", not "/a.zip".
    for (const std::string archive : {"~/a.zip", "~//a.zip"}) {
        SCOPED_TRACE(archive);
        // The length of the path keeps the outputs apart: "~/a.zip" has 7 characters and unpacks
        // to "~/out7", "~//a.zip" has 8 and unpacks to "~/out8".
        const std::string out = "~/out" + std::to_string(archive.size());
        EXPECT_NO_THROW(extract_archive(archive, out));
        // substr(2) cuts off "~/", so the file is looked for under the scratch folder that stands
        // in as home.
        EXPECT_EQ(read_file(scratch / out.substr(2) / "z.txt"), "zip content");
    }
}

TEST(ExtractionTarData, PermissionBitsFollowTheDataRules)
{
    Scratch scratch;
    // The expected values follow from three steps: keep only the bits in 0755, drop every execute
    // bit if the owner has none, then add read and write for the owner. For 0070 that gives 0050,
    // then 0040, then 0640; for 0100 it gives 0100, unchanged, then 0700.
    const std::vector<std::pair<std::uint32_t, unsigned>> modes = {
        {04777, 0755}, {0777, 0755}, {0640, 0640},  {0070, 0640}, {0, 0600},
        {0666, 0644},  {0444, 0644}, {02755, 0755}, {0064, 0644}, {0100, 0700},
    };
    std::vector<ab::TarEntry> entries;
    for (const auto& [mode, expected] : modes)
        entries.push_back(tentry("m" + std::to_string(mode), "x", mode));
    entries.push_back(tentry("private-folder", "", 0700, '5'));
    write_file(scratch / "modes.tar", ab::tar(entries));
    // An existing file is emptied and gets the member's bits too, whatever it had.
    write_file(scratch / "out" / "m438", "old");
    fs::permissions(scratch / "out" / "m438", static_cast<fs::perms>(0600));

    // A fixed mask makes the folder check below independent of the environment: a default folder
    // gets 0777 without 022, which is 0755.
    const mode_t mask = ::umask(022);
    extract_archive(scratch / "modes.tar", scratch / "out");
    ::umask(mask);
    for (const auto& [mode, expected] : modes) {
        SCOPED_TRACE(mode);
        if (KEEPS_MODES) {
            EXPECT_EQ(file_mode(scratch / "out" / ("m" + std::to_string(mode))), expected);
        }
        // The rule itself is checked on every platform, including those where the file system does
        // not keep the bits.
        EXPECT_EQ(detail::tar_file_mode(mode), expected);
    }
    if (KEEPS_MODES) {
        EXPECT_EQ(file_mode(scratch / "out" / "private-folder"), 0755u) << "folders get default permissions";
    }
}

TEST(ExtractionTarData, AnExistingFolderKeepsItsOwnPermissions)
{
    Scratch scratch;
    fs::create_directories(scratch / "out" / "d");
    // 0750 differs from the 0777 the archive asks for, so applying the member's mode to the
    // existing folder would be noticed.
    fs::permissions(scratch / "out" / "d", static_cast<fs::perms>(0750));
    write_file(scratch / "d.tar", ab::tar({tentry("d", "", 0777, '5'), tentry("d/f", "x", 0600)}));
    extract_archive(scratch / "d.tar", scratch / "out");
    if (KEEPS_MODES) {
        EXPECT_EQ(file_mode(scratch / "out" / "d"), 0750u);
    }
}

TEST(ExtractionTarData, TimesAreTheMembersModificationTime)
{
    Scratch scratch;
    ab::TarEntry precise = tentry("precise.txt");
    // The plain TAR header has room for whole seconds only; the fraction has to come from the pax
    // record, which takes precedence.
    precise.pax = {{"mtime", "1234567890.123456789"}};
    ab::TarEntry old = tentry("old.txt");
    // A time before 1970, close to the lower limit of a signed 32-bit count of seconds,
    // -2,147,483,648.
    old.pax = {{"mtime", "-2146608000"}};
    ab::TarEntry plain = tentry("plain.txt");
    plain.mtime = 1000000000;
    // No member lies inside this folder: writing a file into it would change its modification
    // time.
    ab::TarEntry folder = tentry("lonely", "", 0755, '5');
    folder.mtime = 900000000;
    write_file(scratch / "times.tar", ab::tar({precise, old, plain, folder}));
    extract_archive(scratch / "times.tar", scratch / "out");

    const auto p = file_mtime(scratch / "out" / "precise.txt");
    EXPECT_EQ(p.tv_sec, 1234567890);
    EXPECT_EQ(p.tv_nsec, ON_WINDOWS ? 123456700 : 123456789); // Windows keeps 100 ns steps
    EXPECT_EQ(file_mtime(scratch / "out" / "old.txt").tv_sec, -2146608000);
    EXPECT_EQ(file_mtime(scratch / "out" / "plain.txt").tv_sec, 1000000000);
    EXPECT_EQ(file_mtime(scratch / "out" / "lonely").tv_sec, 900000000);
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(
        ::GetFileAttributesExW((scratch / "out" / "plain.txt").c_str(), GetFileExInfoStandard, &data));
    // Windows splits the time into two 32-bit halves counting 100 ns steps since 1601. Dividing by
    // 10,000,000 gives seconds, and 11,644,473,600 is the number of seconds from 1601 to 1970.
    const long long access =
        static_cast<long long>((static_cast<unsigned long long>(data.ftLastAccessTime.dwHighDateTime) << 32) |
                               data.ftLastAccessTime.dwLowDateTime);
    EXPECT_EQ(access / 10000000 - 11644473600LL, 1000000000) << "access time too";
#else
    struct stat st {};
    ASSERT_EQ(::stat((scratch / "out" / "plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000) << "access time too";
#endif
}

TEST(ExtractionTarData, SparseMembersAreWrittenWithHolesAsZeros)
{
    Scratch scratch;
    // pax sparse 0.1: data at 0 (3 bytes) and at 1 MiB (2 bytes), real size 2 MiB.
    ab::TarEntry sparse = tentry("sparse.bin", "abcde");
    // The map lists pairs of offset and length, so the five stored bytes are dealt out as "abc" at
    // 0 and "de" at 1,048,576. The size record is needed for the hole behind the last piece, which
    // no pair describes.
    sparse.pax = {{"GNU.sparse.map", "0,3,1048576,2"}, {"GNU.sparse.size", "2097152"}};
    write_file(scratch / "sparse.tar", ab::tar({sparse}));
    extract_archive(scratch / "sparse.tar", scratch / "out");
    const std::string content = read_file(scratch / "out" / "sparse.bin");
    ASSERT_EQ(content.size(), 2097152u);
    std::string expected(2097152, '\0');
    expected.replace(0, 3, "abc");
    expected.replace(1048576, 2, "de");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 2 MiB.
    EXPECT_TRUE(content == expected);
}

TEST(ExtractionZipData, FilesGetDefaultPermissionsAndTheTimeOfExtraction)
{
    Scratch scratch;
    ab::ZipEntry executable = zentry("run.sh", "#!/bin/sh\n");
    // The upper 16 bits of the attributes hold the Unix mode, here a regular file with 0755. The
    // extraction must not apply it.
    executable.external_attributes = 0100755u << 16;
    ab::ZipEntry folder = zentry("dir/", "");
    folder.external_attributes = 040700u << 16;
    write_file(scratch / "a.zip",
               ab::zip({executable, folder, zentry("dir/same", "first"), zentry("dir/same", "second")}));

    // The file's time is read in whole seconds below, so a file written at 12.9 s shows 12. The
    // two seconds of slack keep that from looking earlier than the start.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
    // With this mask default permissions are 0666 without 027 = 0640 for files and 0777 without
    // 027 = 0750 for folders, both different from the 0755 and 0700 the archive records.
    const mode_t mask = ::umask(027);
    extract_archive(scratch / "a.zip", scratch / "out");
    ::umask(mask);
    if (KEEPS_MODES) {
        EXPECT_EQ(file_mode(scratch / "out" / "run.sh"), 0640u);
    }
    if (KEEPS_MODES) {
        EXPECT_EQ(file_mode(scratch / "out" / "dir"), 0750u);
    }
    const auto written =
        std::chrono::system_clock::from_time_t(file_mtime(scratch / "out" / "run.sh").tv_sec);
    EXPECT_GE(written, before) << "the archive records 1980; the file carries the time it was written";
    EXPECT_EQ(read_file(scratch / "out" / "dir" / "same"), "second") << "the later member wins";
}

TEST(ExtractionProgress, EveryMemberReportsThenOneHundredOnceMore)
{
    Scratch scratch;
    write_file(scratch / "three.zip", ab::zip({zentry("a", "1"), zentry("b/", ""), zentry("c", "3")}));
    // The folder "b/" counts as a member too. The shares are cut down, not rounded: 1/3 gives 33,
    // 2/3 gives 66, and the last member gives 100 before the closing 100.
    EXPECT_EQ(extract_recording(scratch / "three.zip", scratch / "o1"), (std::vector<int>{33, 66, 100, 100}));

    std::vector<ab::TarEntry> hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(tentry("f" + std::to_string(i)));
    write_file(scratch / "hundred.tar", ab::tar(hundred));
    const std::vector<int> reports = extract_recording(scratch / "hundred.tar", scratch / "o2");
    ASSERT_EQ(reports.size(), 101u);
    // Index 28 is the twenty-ninth member. The share is divided first and multiplied afterwards,
    // and cutting off the fraction then yields 28; integer arithmetic such as 29 * 100 / 100 would
    // report 29.
    EXPECT_EQ(reports[28], 28) << "29 / 100 * 100 falls just below 29";
    EXPECT_EQ(reports[99], 100);
    EXPECT_EQ(reports[100], 100);

    // No callback at all is fine too.
    EXPECT_NO_THROW(extract_archive(scratch / "three.zip", scratch / "o3"));
}

TEST(ExtractionProgress, AFailureStopsTheReports)
{
    Scratch scratch;
    // Type '2' is a symbolic link, here without a target, and it stands last so that two ordinary
    // members are unpacked before the failure.
    write_file(scratch / "t.tar", ab::tar({tentry("a"), tentry("b"), tentry("l", "", 0777, '2')}));
    std::vector<int> reports;
    EXPECT_THROW(extract_archive(scratch / "t.tar", scratch / "out", [&](int v) { reports.push_back(v); }),
                 InvalidValueError);
    // The two good members report 1/3 and 2/3. The refused one adds nothing, and the closing 100
    // is left out as well, so a final 100 means the job succeeded.
    EXPECT_EQ(reports, (std::vector<int>{33, 66}));
}

} // namespace
