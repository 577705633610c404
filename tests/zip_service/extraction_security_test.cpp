// Hostile and damaged archives, made here byte by byte. Each row says how the
// extraction must fail (or succeed), what the output folder holds afterwards,
// and checks that nothing appeared or vanished anywhere else.
#include "archive_builder.h"
#include "unpacking_support.h"
#include "zip/zip_reader.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <typeinfo>

using namespace zip_service;
using namespace test_support;
namespace ab = archive_builder;

namespace {

// How an extraction ended, as the table test sees it. The test starts from success and changes it
// only in its two catch clauses, so an exception of another kind is not mapped to a value here: it
// escapes and fails the test.
enum class Outcome { success, invalid_value, filesystem_error };

using Listing = std::set<std::string>;
// A marker, not a real listing: a row whose output_after equals it expects the output folder
// itself to be gone. That differs from an empty Listing, which expects the folder to be there with
// nothing in it.
const Listing REMOVED = {"<removed>"};

// One line of the table. The archive is a function of the scratch folder rather than a finished
// string because some member names hold an absolute path that is known only when the test runs.
// The test calls prepare first, then archive, and only then records the surroundings, so whatever
// prepare creates counts as present from the start.
struct Row {
    std::string label;
    std::function<std::string(const fs::path& scratch)> archive;
    Outcome outcome;
    std::string message; // exact; empty for file-system errors
    Listing output_after;
    std::function<void(const fs::path& scratch)> prepare = {};
    std::string output_root = "sandbox/out"; // where the written members really land
};

// The seed is fixed and the generator's sequence is set by the C++ standard, so the same size
// gives the same bytes on every run. The bytes use the full range of values, so compression hardly
// shrinks them; the rows that cut a compressed stream rely on that to land in the middle of the
// data.
std::string noise(std::size_t size)
{
    std::mt19937 random(12345);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random() & 0xFF);
    return data;
}

// An entry with only its name and data set; the callers then change single fields to make one
// thing wrong at a time. Folders are made by a name ending in a slash with empty data.
ab::ZipEntry zfile(const std::string& name, const std::string& data = "data")
{
    ab::ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

ab::ZipEntry zlink(const std::string& name)
{
    ab::ZipEntry e = zfile(name, "target");
    // The upper 16 bits of the external attributes carry the Unix mode, here octal 0120777: the
    // symbolic link type with full permissions. The member's data would be the link's target.
    e.external_attributes = 0120777u << 16;
    return e;
}

ab::TarEntry tentry(const std::string& name, char type = '0', const std::string& data = "data")
{
    ab::TarEntry e;
    e.name = name;
    e.type = type;
    e.data = data;
    return e;
}

// The entries are captured by value because the returned function runs long after rows() has
// returned; a reference to the parameter would dangle by then.
auto zip_of(std::vector<ab::ZipEntry> entries)
{
    return [entries](const fs::path&) { return ab::zip(entries); };
}

auto tar_of(std::vector<ab::TarEntry> entries)
{
    return [entries](const fs::path&) { return ab::tar(entries); };
}

// A TAR archive with bytes of one header field replaced and the header's
// checksum made right again, so that only the field itself is wrong.
std::string with_tar_field(std::string tar, std::size_t header, std::size_t offset, const std::string& bytes)
{
    // The replacement must be as long as the field it covers: replace() swaps equal lengths, so no
    // later block moves off its multiple of 512.
    tar.replace(header + offset, bytes.size(), bytes);
    // The checksum counts its own eight bytes as spaces, so they are blanked before the sum is
    // taken. Summing over the old digits would give a header that is refused for its checksum, and
    // the field under test would never be looked at.
    std::memset(tar.data() + header + 148, ' ', 8);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[header + i]);
    char text[8];
    // The largest possible sum is 512 * 255 = 130560, octal 377000, so six digits are always
    // enough. Seven bytes are copied, the digits and their NUL, and the eighth byte of the field
    // keeps the space written above.
    std::snprintf(text, sizeof text, "%06o", sum);
    tar.replace(header + 148, 7, text, 7);
    return tar;
}

// Overwrites size bytes in place, lowest byte first, without growing the string, so at + size must
// lie within it and size may be at most 8. Putting 0x00050005 with size 4 writes 05 00 05 00,
// which is how two neighbouring 16-bit fields are set in one call.
void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Where each central record starts, from the directory's recorded offset on.
std::vector<std::size_t> central_records(const std::string& zip)
{
    // The end record is taken to be the last 22 bytes, so the archive must have no comment. Its
    // field at offset 16 is the directory's offset, read here from the highest byte down.
    std::size_t p = 0;
    for (int i = 3; i >= 0; --i)
        p = (p << 8) | static_cast<unsigned char>(zip[zip.size() - 22 + 16 + static_cast<std::size_t>(i)]);
    // The search starts at the directory and not at the front because a stored member may itself
    // be a ZIP with central records of its own, as outer.zip is in one of the rows. From the
    // front, index 1 could then mean a record inside that member's data.
    std::vector<std::size_t> at;
    for (p = zip.find("PK\x01\x02", p); p != std::string::npos; p = zip.find("PK\x01\x02", p + 4))
        at.push_back(p);
    return at;
}

// Puts a link named l into the output folder that leads to a sibling folder outside it. The test
// checks afterwards that "elsewhere" is still empty, so a member written through the link would be
// noticed.
void make_link_to_elsewhere(const fs::path& scratch)
{
    fs::create_directories(scratch / "elsewhere");
    fs::create_directories(scratch / "sandbox" / "out");
    make_link(scratch / "elsewhere", scratch / "sandbox" / "out" / "l");
}

// Builds the whole table. The entries with one field set wrong come first and are copied into the
// functions that make the archives, so a change to one after its row has been built has no effect.
std::vector<Row> rows()
{
    ab::ZipEntry encrypted = zfile("docs/a.txt");
    // Bit 0 of the flags marks a member as encrypted. The data stays plain, which does not matter:
    // with no password provider the member must be refused before its data is used. The name has a
    // folder in it so that a folder made too early would show in the listing.
    encrypted.flags = 0x0001;
    ab::ZipEntry strong = zfile("s.txt");
    // Bit 6 marks strong encryption. Bit 0 is left clear, so the expected message can come only
    // from looking at this bit by itself.
    strong.flags = 0x0040;
    ab::ZipEntry bad_crc = zfile("a.txt", "hello");
    bad_crc.crc = 0xDEADBEEF;
    // Random bytes stay close to 5000 bytes under Deflate, so the cut falls inside the compressed
    // data and not in its last few bytes.
    ab::ZipEntry cut_deflate = zfile("a.txt", noise(5000));
    cut_deflate.method = 8;
    cut_deflate.cut_compressed = 100;
    ab::ZipEntry too_short = zfile("a.txt", "hello");
    too_short.declared_size = 1000;
    ab::ZipEntry too_long = zfile("a.txt", "hello");
    // Deflate lets the decoder produce more than was recorded: the stream yields 5 bytes where 3
    // are declared. The entry above is the opposite case, 5 bytes where 1000 are declared.
    too_long.method = 8;
    too_long.declared_size = 3;
    ab::ZipEntry unknown_method = zfile("sub/a.txt");
    // The number appears again in the expected message, so the two must be changed together.
    unknown_method.method = 93;
    ab::ZipEntry device = zfile("dev.txt");
    // Octal 020644 is the mode of a character device. For a ZIP the row expects an ordinary file
    // all the same, while a TAR member of that type is refused.
    device.external_attributes = 020644u << 16;

    const std::string DIRECTORY_DAMAGED = "ZIP 파일의 중앙 디렉터리가 손상되어 읽을 수 없습니다.";
    const std::string OVERLAP =
        "ZIP 파일의 항목들이 서로 겹쳐 있습니다. 손상되었거나 안전하지 않은 압축 파일입니다.";
    ab::ZipEntry off_4gib = zfile("a.txt", "hello");
    // 5 + 2^32 is 4294967301, whose low 32 bits are 5, the true length of "hello". That is what
    // makes it count as a 32-bit overflow and not as a wrong size.
    off_4gib.zip64_declared_size = 5 + (std::uint64_t{1} << 32);
    ab::ZipEntry off_8gib_deflate = zfile("a.txt", "hello");
    off_8gib_deflate.method = 8;
    off_8gib_deflate.zip64_declared_size = 5 + (std::uint64_t{2} << 32);
    ab::ZipEntry off_4gib_and_one = off_4gib;
    // 4294967302 has the low 32 bits 6, not 5, so the tolerance must not apply. The copy has to be
    // taken after off_4gib received its size, which is dereferenced here.
    off_4gib_and_one.zip64_declared_size = *off_4gib.zip64_declared_size + 1;
    ab::ZipEntry off_4gib_bad_crc = off_4gib;
    // The size is off by exactly 4 GiB and would be tolerated, so only the checksum is left to
    // refuse this member.
    off_4gib_bad_crc.crc = 0xDEADBEEF;

    const std::vector<ab::TarEntry> three = {tentry("a.txt"), tentry("b.txt"), tentry("c.txt")};
    const std::string BAD_HEADER = "TAR 파일의 항목 헤더가 손상되어 읽을 수 없습니다.";

    ab::TarEntry nul_path = tentry("placeholder");
    // The length 3 is given explicitly because a plain literal would end at the NUL and leave just
    // "x". The pax path takes the place of the name in the header, so "placeholder" must not turn
    // up in the output.
    nul_path.pax = {{"path", std::string("x\0y", 3)}};

    return {
        // --- ZIP: names ---
        {"zip ../",
         zip_of({zfile("good.txt"), zfile("../evil.txt")}),
         Outcome::invalid_value,
         UNSAFE + "../evil.txt",
         {"good.txt"}},
        // On Windows the ZIP reader turns backslashes into slashes while it
        // reads the directory, so the name it hands on has slashes.
        {"zip ..\\", zip_of({zfile("..\\evil.txt")}), Outcome::invalid_value,
         UNSAFE + (ON_WINDOWS ? "../evil.txt" : "..\\evil.txt"), REMOVED},
        {"zip a/../b", zip_of({zfile("a/../b.txt")}), Outcome::invalid_value, UNSAFE + "a/../b.txt", REMOVED},
        {"zip absolute", [](const fs::path& s) { return ab::zip({zfile((s / "abs.txt").string())}); },
         Outcome::invalid_value, "", REMOVED},
        {"zip //host/share", zip_of({zfile("//host/share/x")}), Outcome::invalid_value,
         UNSAFE + "//host/share/x", REMOVED},
        {"zip \\\\host\\share", zip_of({zfile("\\\\host\\share\\x")}), Outcome::invalid_value,
         UNSAFE + (ON_WINDOWS ? "//host/share/x" : "\\\\host\\share\\x"), REMOVED},
        {"zip C:", zip_of({zfile("C:evil.txt")}), Outcome::invalid_value, UNSAFE + "C:evil.txt", REMOVED},
        {"zip a:b.txt", zip_of({zfile("a:b.txt")}), Outcome::invalid_value, UNSAFE + "a:b.txt", REMOVED},
        {"zip name cut at NUL",
         zip_of({zfile(std::string("safe.txt\0/../../evil", 20))}),
         Outcome::success,
         "",
         {"safe.txt"}},
        {"zip dots and slashes",
         zip_of({zfile("./y.txt"), zfile("z//", ""), zfile("a\\b")}),
         Outcome::success,
         "",
         {"y.txt", "z/", "a/", "a/b"}},
        // Windows drops a trailing dot: "dir." would be the folder "dir".
        {"zip names ending in a dot", zip_of({zfile("dir./", ""), zfile("dir./x.")}),
         ON_WINDOWS ? Outcome::invalid_value : Outcome::success, ON_WINDOWS ? UNSAFE + "dir./" : "",
         ON_WINDOWS ? REMOVED : Listing{"dir./", "dir./x."}},
        {"zip through a link inside the folder",
         zip_of({zfile("l/x")}),
         Outcome::invalid_value,
         OUTSIDE + "l/x",
         {"l@"},
         make_link_to_elsewhere},
        // Under Wine the guard cannot see these two links (a link to a file
        // looks like the file, one to nothing is not shown at all): creating
        // the member's file is what refuses them there.
        {"zip over a link that leads nowhere", zip_of({zfile("dangling")}),
         under_wine() ? Outcome::filesystem_error : Outcome::invalid_value,
         under_wine() ? "" : OUTSIDE + "dangling", under_wine() ? Listing{} : Listing{"dangling@"},
         [](const fs::path& s) {
             // The folder is created but "nothing" inside it is not, so the link dangles. A writer
             // that followed it would create elsewhere/nothing, and the check that "elsewhere"
             // stays empty would fail.
             fs::create_directories(s / "elsewhere");
             fs::create_directories(s / "sandbox" / "out");
             make_link(s / "elsewhere" / "nothing", s / "sandbox" / "out" / "dangling", false);
         }},
        {"zip over a link to a file outside", zip_of({zfile("file-link", "new")}),
         under_wine() ? Outcome::filesystem_error : Outcome::invalid_value,
         under_wine() ? "" : OUTSIDE + "file-link",
         under_wine() ? Listing{"file-link"} : Listing{"file-link@"},
         [](const fs::path& s) {
             // The content matters as much as the name: a write through the link would leave the
             // listing as it was and change only "old" to "new", so the test reads this file again
             // at the end.
             write_file(s / "target.txt", "old");
             fs::create_directories(s / "sandbox" / "out");
             make_link(s / "target.txt", s / "sandbox" / "out" / "file-link", false);
         }},
        {"zip into a folder that is a link",
         zip_of({zfile("a/b.txt")}),
         Outcome::success,
         "",
         {"a/", "a/b.txt"},
         [](const fs::path& s) {
             // Here the output folder itself is the link, which is allowed: the caller chose it,
             // not the archive. The files land in "real", so the row names that as its
             // output_root, for the listing and for what counts as outside.
             fs::create_directories(s / "real");
             fs::create_directories(s / "sandbox");
             make_link(s / "real", s / "sandbox" / "out");
         },
         "real"},
        // --- ZIP: links, types, encryption ---
        {"zip link named ../x", zip_of({zlink("../x")}), Outcome::invalid_value, LINK_Z + "../x", REMOVED},
        {"zip link after a file",
         zip_of({zfile("file"), zlink("link")}),
         Outcome::invalid_value,
         LINK_Z + "link",
         {"file"}},
        {"zip device mode is just a file", zip_of({device}), Outcome::success, "", {"dev.txt"}},
        // Refused before anything is made for the member, its folder included.
        {"zip encrypted", zip_of({encrypted}), Outcome::invalid_value, PASSWORD_NEEDED + "docs/a.txt",
         REMOVED},
        {"zip strong encryption", zip_of({strong}), Outcome::invalid_value, CIPHER_UNSUPPORTED + "s.txt",
         REMOVED},
        {"zip unknown method", zip_of({unknown_method}), Outcome::invalid_value,
         "지원하지 않는 ZIP 압축 방식입니다 (방식 93).\n항목: sub/a.txt", REMOVED},
        // --- ZIP: damaged data: the member's file does not stay ---
        {"zip bad CRC", zip_of({bad_crc}), Outcome::invalid_value,
         "CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.\n항목: a.txt", REMOVED},
        {"zip truncated Deflate", zip_of({cut_deflate}), Outcome::invalid_value,
         "압축된 데이터가 중간에 끊겨 있습니다.\n항목: a.txt", REMOVED},
        {"zip shorter than recorded", zip_of({too_short}), Outcome::invalid_value,
         "압축을 푼 데이터의 크기가 기록된 크기와 다릅니다.\n항목: a.txt", REMOVED},
        {"zip longer than recorded", zip_of({too_long}), Outcome::invalid_value,
         "압축을 푼 데이터가 기록된 크기보다 깁니다.\n항목: a.txt", REMOVED},
        // A recorded size off by whole multiples of 4 GiB (a 32-bit overflow)
        // is accepted when the data ends cleanly and the CRC-32 matches.
        {"zip size recorded 4 GiB too large", zip_of({off_4gib}), Outcome::success, "", {"a.txt"}},
        {"zip Deflate size recorded 8 GiB too large",
         zip_of({off_8gib_deflate}),
         Outcome::success,
         "",
         {"a.txt"}},
        {"zip size recorded 4 GiB and 1 too large", zip_of({off_4gib_and_one}), Outcome::invalid_value,
         "압축을 푼 데이터의 크기가 기록된 크기와 다릅니다.\n항목: a.txt", REMOVED},
        {"zip size recorded 4 GiB too large with a bad CRC", zip_of({off_4gib_bad_crc}),
         Outcome::invalid_value, "CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.\n항목: a.txt", REMOVED},
        // --- ZIP: overlapping members, counts that disagree: refused before writing ---
        {"zip 200 entries sharing one local header",
         [](const fs::path&) {
             std::vector<ab::ZipEntry> entries;
             for (int i = 0; i < 200; ++i) {
                 // Starting at 1000 keeps the names equally long, f1000 to f1199. Each entry
                 // unpacks to 64 KiB of zeros from a tiny Deflate stream, so 200 of them claim
                 // 13,107,200 bytes out of one piece of data.
                 ab::ZipEntry e = zfile("f" + std::to_string(1000 + i), std::string(65536, '\0'));
                 e.method = 8;
                 entries.push_back(e);
             }
             std::string bytes = ab::zip(entries);
             // Offset 42 of a central record holds the offset of the local header. Zero sends all
             // 200 records to the first member.
             for (std::size_t at : central_records(bytes)) put_le(bytes, at + 42, 0, 4);
             return bytes;
         },
         Outcome::invalid_value, OVERLAP, REMOVED},
        {"zip local header inside another member's data",
         [](const fs::path&) {
             std::string bytes =
                 ab::zip({zfile("outer.zip", ab::zip({zfile("inner.txt", "x")})), zfile("inner.txt", "x")});
             // The local header is 30 bytes and the name "outer.zip" 9, so offset 39 is where the
             // inner archive begins, with a proper local header for inner.txt. Name, size and
             // checksum agree with the record, so only the overlap shows that something is wrong.
             put_le(bytes, central_records(bytes)[1] + 42, 30 + 9, 4); // the data of outer.zip
             return bytes;
         },
         Outcome::invalid_value, OVERLAP, REMOVED},
        {"zip member's data running into the directory",
         [](const fs::path&) {
             std::string bytes = ab::zip({zfile("a.txt", "hello")});
             // Offset 20 is the compressed size. Five bytes are really there and the directory
             // follows at once, so 15 reaches 10 bytes into the directory.
             put_le(bytes, central_records(bytes)[0] + 20, 5 + 10, 4);
             return bytes;
         },
         Outcome::invalid_value, OVERLAP, REMOVED},
        {"zip end record claims 5 entries for 1",
         [](const fs::path&) {
             std::string bytes = ab::zip({zfile("a.txt")});
             // The end record has two 16-bit counts side by side at offset 8, the entries on this
             // disk and in total. One 4-byte write sets both to 5, so they agree with each other
             // and disagree only with the directory.
             put_le(bytes, bytes.size() - 22 + 8, 0x00050005, 4);
             return bytes;
         },
         Outcome::invalid_value, DIRECTORY_DAMAGED, REMOVED},
        {"zip end record claims 65,535 entries for 1",
         [](const fs::path&) {
             std::string bytes = ab::zip({zfile("a.txt")});
             // Both counts become 65,535, the value that normally points to a ZIP64 record. There
             // is none here, so it must be taken as a count and found not to match the single
             // entry.
             put_le(bytes, bytes.size() - 22 + 8, 0xFFFFFFFF, 4);
             return bytes;
         },
         Outcome::invalid_value, DIRECTORY_DAMAGED, REMOVED},
        {"zip64 end record claims 2^64-1 entries for 1",
         [](const fs::path&) { return ab::with_zip64_end(ab::zip({zfile("a.txt")}), UINT64_MAX); },
         Outcome::invalid_value, DIRECTORY_DAMAGED, REMOVED},
        {"zip64 end record with the right count",
         [](const fs::path&) { return ab::with_zip64_end(ab::zip({zfile("a.txt")}), 1); },
         Outcome::success,
         "",
         {"a.txt"}},
        {"zip damaged central directory",
         [](const fs::path&) {
             std::string bytes = ab::zip({zfile("a.txt")});
             // Breaks the third byte of the record's signature and leaves the end record alone, so
             // the directory is found where it should be but cannot be parsed.
             bytes[bytes.rfind("PK\x01\x02") + 2] = 'X';
             return bytes;
         },
         Outcome::invalid_value, DIRECTORY_DAMAGED, REMOVED},
        {"zip local header missing",
         [](const fs::path&) {
             std::string bytes = ab::zip({zfile("a.txt")});
             // Only the first local header loses its signature. The directory is still whole, so
             // the failure comes when the member is opened and the message can name it.
             bytes[0] = 'X';
             return bytes;
         },
         Outcome::invalid_value, "ZIP 항목의 로컬 헤더가 손상되어 읽을 수 없습니다.\n항목: a.txt", REMOVED},
        {"zip file named .", zip_of({zfile(".")}), Outcome::filesystem_error, "", REMOVED},
        // --- TAR: names ---
        {"tar ../",
         tar_of({tentry("good.txt"), tentry("../evil.txt")}),
         Outcome::invalid_value,
         UNSAFE + "../evil.txt",
         {"good.txt"}},
        {"tar absolute", [](const fs::path& s) { return ab::tar({tentry((s / "abs.txt").string())}); },
         Outcome::invalid_value, "", REMOVED},
        {"tar C:", tar_of({tentry("C:x")}), Outcome::invalid_value, UNSAFE + "C:x", REMOVED},
        {"tar NUL in a pax path", tar_of({nul_path}), Outcome::invalid_value, BAD_PATH, REMOVED},
        // A separator on Windows only.
        {"tar backslash is part of the name", tar_of({tentry("a\\b")}), Outcome::success, "",
         ON_WINDOWS ? Listing{"a/", "a/b"} : Listing{"a\\b"}},
        {"tar folder named / is the output folder",
         tar_of({tentry("/", '5', ""), tentry("//", '5', ""), tentry("f")}),
         Outcome::success,
         "",
         {"f"}},
        {"tar through a link inside the folder",
         tar_of({tentry("l/x")}),
         Outcome::invalid_value,
         OUTSIDE + "l/x",
         {"l@"},
         make_link_to_elsewhere},
        // --- TAR: links, special files, other types ---
        {"tar symlink named ../x", tar_of({tentry("../x", '2', "")}), Outcome::invalid_value, UNSAFE + "../x",
         REMOVED},
        {"tar symlink", tar_of({tentry("l", '2', "")}), Outcome::invalid_value, LINK_T + "l", REMOVED},
        {"tar hard link",
         tar_of({tentry("f"), tentry("h", '1', "")}),
         Outcome::invalid_value,
         LINK_T + "h",
         {"f"}},
        {"tar character device", tar_of({tentry("c", '3', "")}), Outcome::invalid_value, SPECIAL + "c",
         REMOVED},
        {"tar block device", tar_of({tentry("b", '4', "")}), Outcome::invalid_value, SPECIAL + "b", REMOVED},
        {"tar FIFO after a folder",
         tar_of({tentry("d", '5', ""), tentry("f", '6', "")}),
         Outcome::invalid_value,
         SPECIAL + "f",
         {"d/"}},
        {"tar volume label", tar_of({tentry("label", 'V', "")}), Outcome::invalid_value, TYPE + "label",
         REMOVED},
        {"tar GNU dump folder", tar_of({tentry("dump/", 'D', "")}), Outcome::invalid_value, TYPE + "dump/",
         REMOVED},
        // --- TAR: damaged archives fail before anything is written ---
        {"tgz cut behind its first header",
         [](const fs::path&) {
             std::string bytes =
                 ab::gzip(ab::tar({tentry("good.txt"), tentry("big.bin", '0', noise(200000))}));
             // Half of the stream still decodes to all of good.txt, which takes just the first
             // 1024 bytes of the TAR. That the output folder must be gone shows that the damage
             // has to be found before the first member is written.
             return bytes.substr(0, bytes.size() / 2);
         },
         Outcome::invalid_value, "압축된 데이터가 중간에 끊겨 있습니다.", REMOVED},
        {"tar ending inside a member's data",
         [](const fs::path&) {
             std::string bytes = ab::tar({tentry("good.txt"), tentry("big.bin", '0', noise(20000))});
             // good.txt fills bytes 0 to 1023 and the header of big.bin the next 512, so its data
             // begins at 1536. A cut at 5000 leaves 3464 of its 20000 bytes.
             return bytes.substr(0, 5000);
         },
         Outcome::invalid_value, "TAR 파일이 항목의 데이터 중간에서 끝납니다.\n항목: big.bin", REMOVED},
        // A header that is not one, where more data follows, is damage; only a
        // zero block or the end of the data ends the archive.
        {"tar second of three headers with one bit flipped",
         [three](const fs::path&) {
             std::string bytes = ab::tar(three);
             // A member here is one header block and one block for its 4 data bytes, so the second
             // header starts at 1024. The flipped bit turns the "." of "b.txt" into "/", and the
             // checksum no longer matches.
             bytes[1024 + 1] ^= 0x01;
             return bytes;
         },
         Outcome::invalid_value, BAD_HEADER, REMOVED},
        {"tgz second of three headers with one bit flipped",
         [three](const fs::path&) {
             std::string bytes = ab::tar(three);
             bytes[1024 + 1] ^= 0x01;
             return ab::gzip(bytes);
         },
         Outcome::invalid_value, BAD_HEADER, REMOVED},
        {"tar folder member with data behind it", tar_of({tentry("d", '5', noise(1024)), tentry("f")}),
         Outcome::invalid_value, BAD_HEADER, REMOVED},
        {"tar later header with a negative size",
         [](const fs::path&) {
             // The size field is the 12 bytes at offset 124. A set high bit announces a binary
             // number instead of octal digits, and with all bits set it is -1. The checksum is
             // made right again, so the size alone must cause the refusal.
             return with_tar_field(ab::tar({tentry("a"), tentry("b")}), 1024, 124, std::string(12, '\xFF'));
         },
         Outcome::invalid_value, BAD_HEADER, REMOVED},
        {"tar later header with a garbage size",
         [](const fs::path&) {
             return with_tar_field(ab::tar({tentry("a"), tentry("b")}), 1024, 124, "12x456789012");
         },
         Outcome::invalid_value, BAD_HEADER, REMOVED},
        {"tar ending inside a later header",
         [](const fs::path&) {
             return ab::tar({tentry("a"), tentry("b")}).substr(0, 1024 + 100);
         },
         Outcome::invalid_value, "TAR 파일이 항목 헤더 중간에서 끝납니다.", REMOVED},
        {"tar ending without zero blocks",
         [three](const fs::path&) { return ab::tar(three).substr(0, 3 * 1024); },
         Outcome::success,
         "",
         {"a.txt", "b.txt", "c.txt"}},
        {"tar ending in a cut zero block",
         [three](const fs::path&) { return ab::tar(three).substr(0, 3 * 1024 + 100); },
         Outcome::success,
         "",
         {"a.txt", "b.txt", "c.txt"}},
        {"tar pax header with nothing behind it",
         [nul_path](const fs::path&) {
             std::string bytes = ab::tar({nul_path});
             // The first 1024 bytes are the pax header and the block with its record. The two zero
             // blocks end the archive where the member it describes should have followed.
             return bytes.substr(0, 1024) + std::string(1024, '\0');
         },
         Outcome::invalid_value, "TAR 파일의 확장 헤더 뒤에 항목이 없습니다.", REMOVED},
    };
}

TEST(ExtractionSecurity, HostileAndDamagedArchives)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.label);
        Scratch scratch;
        const fs::path archive = scratch / "archive.bin";
        const fs::path out = scratch / "sandbox" / "out";
        fs::create_directories(scratch / "sandbox");
        // prepare and the archive both come before the snapshot of the surroundings; otherwise the
        // links and archive.bin itself would look like changes made by the extraction.
        if (row.prepare) row.prepare(scratch.path());
        write_file(archive, row.archive(scratch.path()));

        // Lists what lies outside the output. The entry for the output folder itself is left out
        // too, because extraction may rightly create or remove it; every other name must be the
        // same before and after.
        auto outside = [&] {
            Listing all = listing(scratch.path());
            Listing rest;
            for (const std::string& entry : all) {
                if (!entry.starts_with(row.output_root + "/") && entry != "sandbox/out/") rest.insert(entry);
            }
            return rest;
        };
        const Listing before = outside();

        std::string failure;
        Outcome outcome = Outcome::success;
        try {
            extract_archive(archive, out);
        } catch (const InvalidValueError& error) {
            outcome = Outcome::invalid_value;
            failure = error.what();
            // The catch clause also takes classes derived from InvalidValueError, so the exact
            // type is compared. A more specific error reaching the caller here would be a change
            // in behaviour even if its text were the same.
            EXPECT_EQ(typeid(error), typeid(InvalidValueError)) << failure;
        } catch (const fs::filesystem_error& error) {
            outcome = Outcome::filesystem_error;
            failure = error.what();
        }
        EXPECT_EQ(outcome, row.outcome) << failure;
        // An empty message means the text is not compared: system errors differ between platforms,
        // and the rows with absolute names would need the scratch path. A separate test below
        // checks that wording.
        if (!row.message.empty()) {
            EXPECT_EQ(failure, row.message);
        }

        const fs::path root = scratch / row.output_root;
        if (row.output_after == REMOVED) {
            // symlink_status does not follow links, so a link left behind at this place fails the
            // check even when its target does not exist.
            EXPECT_FALSE(fs::exists(fs::symlink_status(out))) << "the empty output folder is removed";
        } else {
            EXPECT_EQ(listing(root), row.output_after);
        }
        EXPECT_EQ(outside(), before) << "nothing outside the output folder changes";
        EXPECT_TRUE(!fs::exists(scratch / "elsewhere") || fs::is_empty(scratch / "elsewhere"));
        // The comparison above sees names only, so a file overwritten in place would pass it. Its
        // content has to be read.
        if (fs::exists(scratch / "target.txt")) {
            EXPECT_EQ(read_file(scratch / "target.txt"), "old");
        }
    }
}

TEST(ExtractionSecurity, AnEntryCountCutTo16BitsIsReadByTheDirectorysSize)
{
    // More than 65,535 entries without ZIP64: the end record's count wraps
    // around, or stays at 65,535. Any other disagreement is damage.
    std::vector<ab::ZipEntry> entries;
    // 65537 is one more than 16 bits can count twice over: modulo 65536 it is 1, the wrapped count
    // tried below. Folders without data keep the archive small and quick to build.
    for (int i = 0; i < 65537; ++i) entries.push_back(zfile("d" + std::to_string(i) + "/", ""));
    const std::string wrapped = ab::zip(entries);
    Scratch scratch;
    for (const std::uint32_t count : {1u, 0xFFFFu, 2u}) {
        SCOPED_TRACE(count);
        std::string bytes = wrapped;
        // Multiplying by 0x10001 copies the count into both 16-bit halves: 1 becomes 0x00010001
        // and 0xFFFF becomes 0xFFFFFFFF, which still fits 32 bits. The count 2 is neither the
        // wrapped value nor 65,535 and must be refused.
        put_le(bytes, bytes.size() - 22 + 8, count * 0x10001u, 4);
        write_file(scratch / "many.zip", bytes);
        if (count == 2) {
            EXPECT_THROW(ZipReader{scratch / "many.zip"}, InvalidValueError);
        } else {
            EXPECT_EQ(ZipReader(scratch / "many.zip").members().size(), 65537u);
        }
    }
}

// Bit `bit` of the bytes, most significant first, as bzip2 writes them.
bool bit_at(const std::string& bytes, std::size_t bit)
{
    // Bit 0 is the top bit of the first byte. Bit 10 lies in byte 1 and is reached by a shift of 7
    // - 2 = 5.
    return (static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8)) & 1;
}

// The bit where the last bzip2 block begins (its 48-bit magic number).
std::size_t last_bzip2_block(const std::string& bytes)
{
    constexpr std::uint64_t BLOCK_MAGIC = 0x314159265359;
    // Blocks start at any bit, not on byte boundaries, so every bit position is tried, from the
    // last one that has room for 48 bits backwards. Bit 0 can be left out because the stream
    // header comes before the first block. A result of 0 therefore means that no block was found.
    for (std::size_t at = bytes.size() * 8 - 48; at > 0; --at) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 48; ++i) value = value << 1 | bit_at(bytes, at + i);
        if (value == BLOCK_MAGIC) return at;
    }
    return 0;
}

// GNU tar's layout: one member of about 1 MiB in records of 10 KiB puts the
// first zero block just before the 1 MiB mark of the decoded stream. The
// stream's own checks lie past it, and damage there must fail the archive
// before anything is written, in the listing and the test too.
TEST(ExtractionSecurity, DamageBehindTheEndOfTheListFailsBeforeAnythingIsWritten)
{
    // Header and data together take 512 + 1047552 = 1048064 bytes, so the data ends exactly 512
    // bytes short of 1 MiB, on a block boundary, with no padding after it.
    const std::string content = noise(1024 * 1024 - 2 * 512);
    std::string tar = ab::tar({tentry("big.bin", '0', content)});
    ASSERT_EQ(tar.substr(1024 * 1024 - 512, 512), std::string(512, '\0')) << "the first zero block";
    // Rounds up to whole records of 10240 bytes. With two zero blocks after the member the size is
    // 1049088, which becomes 103 * 10240 = 1054720, so the decoded stream goes on past the 1 MiB
    // mark.
    tar.resize((tar.size() + 10239) / 10240 * 10240, '\0');

    const std::string sound_xz = ab::xz(tar);
    std::string bad_xz = sound_xz;
    {
        // The block's check (8 bytes) lies right before the index, whose size the footer gives.
        const auto footer = [&](std::size_t i) {
            return static_cast<unsigned char>(sound_xz[sound_xz.size() - 8 + i]);
        };
        // The footer is 12 bytes: a CRC-32, this size, the flags and the magic number. The size is
        // stored as a count of 4-byte units less one, so a stored 1 means an index of 8 bytes, and
        // the last byte of the check is then the 21st from the end.
        const std::uint32_t backward_size = footer(0) | footer(1) << 8 | footer(2) << 16 | footer(3) << 24;
        bad_xz[sound_xz.size() - 12 - (backward_size + 1) * 4 - 1] ^= 0x55;
    }
    const std::string sound_gzip = ab::gzip(tar);
    std::string bad_gzip = sound_gzip;
    // The trailer ends with the CRC-32 and the length, 4 bytes each, so the fifth byte from the
    // end is the last one of the CRC.
    bad_gzip[bad_gzip.size() - 5] ^= 0x01; // the trailer's CRC-32
    const std::string sound_bzip2 = ab::bzip2(tar);
    std::string bad_bzip2 = sound_bzip2;
    // The block's CRC follows the 48 bits of the magic number; 5 bits further on is inside it. The
    // assertion below makes sure that a later block was hit, as the first starts within the first
    // few bytes. It also catches a search that found nothing, which would give 53.
    const std::size_t crc_bit = last_bzip2_block(sound_bzip2) + 48 + 5;
    ASSERT_GT(crc_bit, 1000u * 8) << "a second block";
    // Flips a single bit, counted from the top of the byte as bit_at does.
    bad_bzip2[crc_bit / 8] = static_cast<char>(bad_bzip2[crc_bit / 8] ^ (0x80 >> crc_bit % 8));

    const struct {
        const char* label;
        std::string sound;
        std::string damaged;
    } cases[] = {{"gzip trailer", sound_gzip, bad_gzip},
                 {"xz check", sound_xz, bad_xz},
                 {"bzip2 last block's CRC", sound_bzip2, bad_bzip2}};
    const std::string corrupt = "압축된 데이터가 손상되어 풀 수 없습니다.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch scratch;
        write_file(scratch / "sound.bin", c.sound);
        // The sound stream is unpacked first, so that a failure of its damaged twin can be put
        // down to the one changed spot and not to how the archive was built.
        extract_archive(scratch / "sound.bin", scratch / "sound");
        EXPECT_TRUE(read_file(scratch / "sound" / "big.bin") == content);

        write_file(scratch / "damaged.bin", c.damaged);
        // Returns a text even when nothing is thrown, so that a missing failure shows up as an
        // ordinary mismatch of messages. Exceptions of other kinds are not caught and end the
        // test.
        const auto failure_of = [&](const std::function<void()>& operation) {
            try {
                operation();
            } catch (const InvalidValueError& error) {
                return std::string(error.what());
            }
            return std::string("no failure");
        };
        EXPECT_EQ(failure_of([&] { extract_archive(scratch / "damaged.bin", scratch / "out"); }), corrupt);
        EXPECT_FALSE(fs::exists(scratch / "out")) << "nothing written, the empty folder removed";
        EXPECT_EQ(failure_of([&] { test_archive(scratch / "damaged.bin"); }), corrupt);
        EXPECT_EQ(failure_of([&] { list_archive(scratch / "damaged.bin"); }), corrupt);
    }
}

// A file's modification time in seconds, read without the library's clock,
// whose nanosecond count ends in the year 2262.
long long modified_seconds(const fs::path& path)
{
#ifdef _WIN32
    return file_mtime(path).tv_sec;
#else
    struct stat st {};
    // If the status cannot be read the failure is recorded and the zeroed structure gives 0, so
    // the caller goes on with a defined value.
    if (::stat(path.c_str(), &st) != 0) ADD_FAILURE() << "no status: " << path;
    return st.st_mtime;
#endif
}

TEST(ExtractionSecurity, MemberTimesFarOutsideWhatTheSystemHoldsDoNotOverflow)
{
    // pax times of about ±31 million years: beyond every file system, and
    // beyond Windows' 100 ns count from 1601 to 30828.
    Scratch scratch;
    ab::TarEntry future = tentry("future.txt", '0', "later");
    future.pax = {{"mtime", "1000000000000000"}};
    ab::TarEntry past = tentry("past.txt", '0', "earlier");
    // The fraction makes the reader handle a negative time that is not a whole number of seconds,
    // besides one that is far out of range.
    past.pax = {{"mtime", "-1000000000000000.5"}};
    write_file(scratch / "times.tar", ab::tar({future, past}));
    extract_archive(scratch / "times.tar", scratch / "out");
    EXPECT_EQ(read_file(scratch / "out" / "future.txt"), "later");
    EXPECT_EQ(read_file(scratch / "out" / "past.txt"), "earlier");
    // Set to the nearest time that can be held, or left at the time of
    // writing where the system refuses: never wrapped around past the other.
    const long long future_time = modified_seconds(scratch / "out" / "future.txt");
    const long long past_time = modified_seconds(scratch / "out" / "past.txt");
    EXPECT_LE(past_time, future_time);
    if (ON_WINDOWS) {
        EXPECT_GT(future_time, 4102444800) << "after 2100";
        EXPECT_LT(past_time, 0) << "before 1970";
    }
}

TEST(ExtractionSecurity, AMemberNeverWritesOverTheArchiveBeingRead)
{
    // Unpacked into its own folder, an archive holding a member of its own
    // name would be emptied while it is still being read. The file is
    // recognised as itself by identity, so a second name for it (a hard
    // link) is caught as well as the name itself.
    const std::string big(3 << 20, 'x');
    struct Case {
        std::string label;
        bool zip;
        std::string member; // the name that reaches the archive
    };
    const std::vector<Case> cases = {
        {"tar, its own name", false, "a.bin"},
        {"zip, its own name", true, "a.bin"},
        {"tar, a hard link to it", false, "linked.bin"},
        {"zip, a hard link to it", true, "linked.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch scratch;
        const fs::path archive = scratch / "a.bin";
        // The member that reaches the archive stands between two others: first.txt shows that
        // earlier members stay, and big.bin that the extraction stops at the refusal. Its 3 MiB
        // also leave much of the archive unread at that point.
        write_file(archive, c.zip ? ab::zip({zfile("first.txt", "first"), zfile(c.member, "over"),
                                             zfile("big.bin", big)})
                                  : ab::tar({tentry("first.txt", '0', "first"), tentry(c.member, '0', "over"),
                                             tentry("big.bin", '0', big)}));
        const std::string original = read_file(archive);
        if (c.member != "a.bin") {
            std::error_code error;
            // The link is made after the archive is written, so that both names lead to the same
            // file. Where links cannot be made, the skip ends the whole test; the cases that need
            // none come first in the list and have been checked by then.
            fs::create_hard_link(archive, scratch / c.member, error);
            if (error) GTEST_SKIP() << "no hard links here: " << error.message();
        }
        try {
            // The target is the folder that holds the archive. Any other folder would give the
            // member a path of its own and nothing would collide.
            extract_archive(archive, scratch.path());
            ADD_FAILURE() << "the member was written over the archive";
        } catch (const InvalidValueError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "해제 중인 압축 파일을 덮어쓰게 되어 해제하지 않습니다.\n항목: " + c.member);
        }
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
        EXPECT_TRUE(read_file(archive) == original) << "the archive stays whole";
        EXPECT_EQ(read_file(scratch / "first.txt"), "first");
        EXPECT_FALSE(fs::exists(scratch / "big.bin"));
    }
}

TEST(ExtractionSecurity, AKindOfTheSharedMemberLoopNeverWritesOverTheArchiveEither)
{
    // A lone .xz unpacks into its name less the extension; here that name is
    // a second name (a hard link) of the archive itself.
    Scratch scratch;
    const fs::path archive = scratch / "a.xz";
    write_file(archive, ab::xz(std::string(3 << 20, 'x')));
    const std::string original = read_file(archive);
    std::error_code error;
    // The output name has no extension and so can never equal the archive's own name; a second
    // name for the same file is the way to bring about the collision.
    fs::create_hard_link(archive, scratch / "a", error);
    if (error) GTEST_SKIP() << "no hard links here: " << error.message();
    try {
        extract_archive(archive, scratch.path());
        ADD_FAILURE() << "the member was written over the archive";
    } catch (const InvalidValueError& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "해제 중인 압축 파일을 덮어쓰게 되어 해제하지 않습니다.\n항목: a");
    }
    EXPECT_TRUE(read_file(archive) == original) << "the archive stays whole";
}

TEST(ExtractionSecurity, RefusedAbsoluteNamesNameTheMember)
{
    Scratch scratch;
    // The absolute path points into the scratch folder, so a member that did get written there
    // would be found by the last check and cleared away with the folder.
    const std::string name = (scratch / "abs.txt").string();
    write_file(scratch / "a.zip", ab::zip({zfile(name)}));
    try {
        extract_archive(scratch / "a.zip", scratch / "out");
        FAIL() << "accepted";
    } catch (const InvalidValueError& error) {
        // The ZIP reader on Windows has turned the backslashes into slashes.
        EXPECT_EQ(error.what(), UNSAFE + (ON_WINDOWS ? (scratch / "abs.txt").generic_string() : name));
    }
    EXPECT_FALSE(fs::exists(name));
}

} // namespace
