// Member names as the archives Korean users receive carry them: ZIP names in
// UTF-8 without the flag (Linux, macOS), in CP949 (Korean Windows), in CP437
// (DOS), in an Info-ZIP Unicode Path field, and decomposed Hangul (macOS).
// Every archive is made at test time the way its real writer makes it, and
// the table asserts the names and contents that land on disk.
#include "archive_builder.h"
#include "legacy_zip.h"
#include "unpacking/extraction.h"
#include "unpacking_support.h"
#include "zip/zip_reader.h"

#include <functional>
#include <map>

using namespace zip_service;
using namespace test_support;

namespace {

// "한글" and "글" decomposed into jamo, as macOS file systems give them.
const std::string HANGEUL_NFD = "\u1112\u1161\u11ab\u1100\u1173\u11af";
const std::string GEUL_NFD = "\u1100\u1173\u11af";

using Files = std::map<std::string, std::string>; // relative name -> content

void make_tree(const fs::path& root, const Files& files)
{
    for (const auto& [name, content] : files) write_file(root / path_from_utf8(name), content);
}

// Every file with its parent folders, as listing() shows them.
std::set<std::string> expected_listing(const Files& files)
{
    std::set<std::string> entries;
    for (const auto& [name, content] : files) {
        entries.insert(name);
        for (fs::path parent = path_from_utf8(name).parent_path(); !parent.empty();
             parent = parent.parent_path())
            entries.insert(path_to_utf8(parent) + "/");
    }
    return entries;
}

const fs::path UNICODE_PATH_FIXTURE =
    fs::path(TAVIMOR_FIXTURES_DIR) / "libarchive/test_read_format_zip_7075_utf8_paths.zip";

struct NameCase {
    std::string label;
    std::string tool; // on PATH (scripts/setup-deps installs it), or a fixture file
    std::function<void(const fs::path& archive, const fs::path& work)> make;
    Files expected;
    bool flag_clear = false; // the writer must have left bit 11 clear on every entry
};

// Runs a peer archiver in the folder `work/src` holding `files`.
std::function<void(const fs::path&, const fs::path&)> peer(const Files& files, const std::string& command)
{
    return [=](const fs::path& archive, const fs::path& work) {
        make_tree(work / "src", files);
        std::string line = command;
        line.replace(line.find("ARCHIVE"), 7, shell_quote(archive));
        ASSERT_EQ(run("cd " + shell_quote(work / "src") + " && " + line), 0) << line;
    };
}

std::function<void(const fs::path&, const fs::path&)> legacy(const std::string& entries_json)
{
    return [=](const fs::path& archive, const fs::path&) {
        ASSERT_EQ(write_legacy_zip(archive, entries_json), 0) << entries_json;
    };
}

TEST(MemberNames, ArchivesFromEveryKindOfWriterUnpackUnderTheirTrueNames)
{
    const Files korean = {{"한글 폴더/문서.txt", "doc"}, {"Müller.txt", "m"}, {"readme.txt", "r"}};
    const Files decomposed = {{HANGEUL_NFD + "/" + GEUL_NFD + ".txt", "nfd"}};
    const Files composed = {{"한글/글.txt", "nfd"}};
    const std::vector<NameCase> cases = {
        {"Info-ZIP zip: UTF-8, flag clear", "zip", peer(korean, "zip -qr -X ARCHIVE ."), korean, true},
        {"7-Zip with its local code page switch: UTF-8, flag clear", "7zz",
         peer(korean, "7zz a -tzip -mcl=on ARCHIVE . > /dev/null"), korean, true},
        {"Korean Windows: CP949, flag clear, host 0",
         "python3",
         legacy(R"([{"name": "보고서/", "enc": "cp949"},
                    {"name": "보고서/1분기 보고서.txt", "enc": "cp949", "data": "q1"},
                    {"name": "사진.jpg", "enc": "cp949", "data": "jpg"},
                    {"name": "readme.txt", "data": "r"}])"),
         {{"보고서/1분기 보고서.txt", "q1"}, {"사진.jpg", "jpg"}, {"readme.txt", "r"}},
         true},
        // Two of its fields are stale (their CRC-32 is not that of the stored
        // name), one is current; the stored names are CP437.
        {"Unicode Path field, libarchive's fixture",
         UNICODE_PATH_FIXTURE.string(),
         [](const fs::path& archive, const fs::path&) { fs::copy_file(UNICODE_PATH_FIXTURE, archive); },
         {{"File 1.txt", "Test file"},
          {"File 2 - ö.txt", "Test file"},
          {"File 3 - ä.txt", "Test file"},
          {"File 4 - å.txt", "Test file"}}},
        {"Unicode Path field for the stored name: its name",
         "python3",
         legacy(R"([{"name": "???.txt", "upath": "보고서.txt", "data": "u"}])"),
         {{"보고서.txt", "u"}}},
        {"Unicode Path field left from an old name: the stored name",
         "python3",
         legacy(
             R"([{"name": "new name.txt", "upath": "옛 이름.txt", "upath_crc_of": "old name.txt", "data": "s"}])"),
         {{"new name.txt", "s"}}},
        {"Unicode Path field that is not UTF-8: the stored name",
         "python3",
         legacy(R"([{"name": "plain.txt", "upath": "한글.txt", "upath_enc": "cp949", "data": "p"}])"),
         {{"plain.txt", "p"}}},
        // Both byte strings are also valid CP949, but hold no Hangul.
        {"Western DOS names: CP437",
         "python3",
         legacy(R"([{"name": "Müller.txt", "enc": "cp437", "data": "1"},
                    {"name": "Änderung.txt", "enc": "cp437", "data": "2"}])"),
         {{"Müller.txt", "1"}, {"Änderung.txt", "2"}}},
        // 0x80 is a single byte in CP949 as well: valid, but no Korean.
        {"A DOS name without two-byte characters: CP437",
         "python3",
         legacy(R"([{"name": "Ça.txt", "enc": "cp437", "data": "c"}])"),
         {{"Ça.txt", "c"}}},
        // One decision for the whole archive, so a mixed one cannot come out
        // right: the UTF-8 name below is not CP949, so both are read as CP437...
        {"UTF-8 and CP949 names side by side: CP437 for both",
         "python3",
         legacy(R"([{"name": "한글.txt", "data": "u"}, {"name": "사진.jpg", "enc": "cp949", "data": "c"}])"),
         {{"φò£Ω╕Ç.txt", "u"}, {"╗τ┴°.jpg", "c"}}},
        // ...while the bytes of this one happen to be valid CP949 with enough
        // Hangul, so both are read as CP949.
        {"UTF-8 bytes that are also CP949, beside CP949: CP949 for both",
         "python3",
         legacy(R"([{"name": "문서.txt", "data": "u"}, {"name": "사진.jpg", "enc": "cp949", "data": "c"}])"),
         {{"臾몄꽌.txt", "u"}, {"사진.jpg", "c"}}},
        {"A flagged name takes no part in the decision",
         "python3",
         legacy(R"([{"name": "日本語.txt", "flag": true, "data": "j"},
                    {"name": "사진.jpg", "enc": "cp949", "data": "c"}])"),
         {{"日本語.txt", "j"}, {"사진.jpg", "c"}}},
        // Counted over the archive: 2 of 4 two-byte characters are Hangul, then 1 of 3.
        {"CP949 with half its characters Hangul: CP949",
         "python3",
         legacy(
             R"([{"name": "가나.txt", "enc": "cp949", "data": "a"}, {"name": "字字.txt", "enc": "cp949", "data": "b"}])"),
         {{"가나.txt", "a"}, {"字字.txt", "b"}}},
        {"CP949 with less than half Hangul: CP437",
         "python3",
         legacy(
             R"([{"name": "가.txt", "enc": "cp949", "data": "a"}, {"name": "字字.txt", "enc": "cp949", "data": "b"}])"),
         {{"░í.txt", "a"}, {"φ«φ«.txt", "b"}}},
        {"Decomposed Hangul from Info-ZIP (as macOS writes it): composed", "zip",
         peer(decomposed, "zip -qr -X ARCHIVE ."), composed, true},
        {"Decomposed Hangul with the flag (7-Zip): composed", "7zz",
         peer(decomposed, "7zz a -tzip ARCHIVE . > /dev/null"), composed},
        {"Decomposed Hangul in a pax TAR: composed", "python3",
         peer(decomposed, "python3 -c \"import sys, tarfile; t = tarfile.open(sys.argv[1], 'w', "
                          "format=tarfile.PAX_FORMAT); t.add('" +
                              HANGEUL_NFD + "'); t.close()\" ARCHIVE"),
         composed},
        // The same name twice, as far as the user can tell: the later member wins.
        {"Composed and decomposed spellings of one name",
         "python3",
         legacy(R"([{"name": "한.txt", "flag": true, "data": "first"},
                    {"name": "\u1112\u1161\u11ab.txt", "flag": true, "data": "second"}])"),
         {{"한.txt", "second"}}},
    };

    Scratch scratch;
    int index = 0;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Like the fixture suite, the shared fixtures are optional.
        if (c.tool.find('/') != std::string::npos) {
            if (!fs::exists(c.tool)) continue;
        } else if (!tool_available(c.tool)) {
            ADD_FAILURE() << c.tool << " is missing (scripts/setup-deps installs it)";
            continue;
        }
        const fs::path work = scratch / std::to_string(index++);
        fs::create_directories(work);
        const fs::path archive = work / "archive.bin";
        c.make(archive, work);
        if (c.flag_clear) {
            ZipReader reader(archive);
            for (const ZipMember& member : reader.members())
                EXPECT_EQ(member.flags & 0x0800, 0) << member.name;
        }
        const fs::path out = work / "out";
        extract_archive(archive, out);
        EXPECT_EQ(listing(out), expected_listing(c.expected));
        for (const auto& [name, content] : c.expected)
            EXPECT_EQ(read_file(out / path_from_utf8(name)), content) << name;
    }
}

// Refusals name the member as the user will know it: decoded and composed.
TEST(MemberNames, RefusalsShowTheDecodedName)
{
    Scratch scratch;
    const std::vector<std::pair<std::string, std::string>> zips = {
        {R"([{"name": "바로가기", "enc": "cp949", "mode": 41471, "data": "target"}])", LINK_Z + "바로가기"},
        {R"([{"name": "../보고서.txt", "enc": "cp949", "data": "x"}])", UNSAFE + "../보고서.txt"},
    };
    for (const auto& [entries, message] : zips) {
        SCOPED_TRACE(message);
        const fs::path archive = scratch / "refused.zip";
        ASSERT_EQ(write_legacy_zip(archive, entries), 0);
        try {
            extract_archive(archive, scratch / "out");
            ADD_FAILURE() << "extracted";
        } catch (const InvalidValueError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }

    const fs::path tar = scratch / "link.tar";
    archive_builder::TarEntry link;
    link.name = HANGEUL_NFD;
    link.type = '2';
    link.link_name = "x";
    write_file(tar, archive_builder::tar({link}));
    try {
        extract_archive(tar, scratch / "out");
        ADD_FAILURE() << "extracted";
    } catch (const InvalidValueError& error) {
        EXPECT_EQ(error.what(), LINK_T + "한글");
    }
}

} // namespace
