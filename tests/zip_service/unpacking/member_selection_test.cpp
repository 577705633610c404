// extract_archive with chosen members: names, folders and wildcards against
// one small tree packed in every kind of reader, and names that match nothing.
#include "archive_builder.h"
#include "formats/libarchive_reader.h"
#include "unpacking/member_selection.h"
#include "unpacking_support.h"

#include <map>

using namespace zip_service;
using namespace test_support;
namespace ab = archive_builder;

namespace {

const std::map<std::string, std::string> TREE = {
    {"문서/보고서.txt", "korean"}, {"문서/그림/사진.png", "png"},  {"readme.md", "read me"},
    {"src/main.cpp", "int main"},  {"src/util.h", "#pragma once"},
};

// Packs TREE, with its folders as members of their own, as `kind`; empty
// when this build or machine cannot make or read that kind.
fs::path pack(const Scratch& scratch, const std::string& kind)
{
    const std::vector<std::string> folders = {"문서/", "문서/그림/", "src/"};
    if (kind == "zip") {
        std::vector<ab::ZipEntry> entries;
        for (const std::string& folder : folders) entries.push_back(ab::zentry(folder, ""));
        for (const auto& [name, data] : TREE) entries.push_back(ab::zentry(name, data));
        write_file(scratch / "tree.zip", ab::zip(entries));
        return scratch / "tree.zip";
    }
    std::vector<ab::TarEntry> entries;
    for (const std::string& folder : folders) entries.push_back(ab::tentry(folder, "", 0755, '5'));
    for (const auto& [name, data] : TREE) entries.push_back(ab::tentry(name, data));
    if (kind == "tar.gz") {
        write_file(scratch / "tree.tar.gz", ab::gzip(ab::tar(entries)));
        return scratch / "tree.tar.gz";
    }
    // 7z goes through the member loop every libarchive kind shares.
    if (libarchive_reader_kinds().empty() || !tool_available("bsdtar")) return {};
    for (const auto& [name, data] : TREE) write_file(scratch / ("7z-tree/" + name), data);
    if (run("cd " + shell_quote(scratch / "7z-tree") +
            " && bsdtar --format 7zip -cf ../tree.7z 문서 readme.md src") != 0)
        return {};
    return scratch / "tree.7z";
}

std::set<std::string> unpacked(const fs::path& archive, const fs::path& out, MemberSelection selection)
{
    ExtractOptions options;
    options.members = std::move(selection);
    extract_archive(archive, out, options);
    return listing(out);
}

TEST(MemberSelection, NamesFoldersAndWildcardsInEveryKind)
{
    struct Case {
        std::vector<std::string> names;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"readme.md"}, {"readme.md"}},
        // A folder takes what is below it, with or without its slash.
        {{"문서"}, {"문서/", "문서/보고서.txt", "문서/그림/", "문서/그림/사진.png"}},
        {{"src/"}, {"src/", "src/main.cpp", "src/util.h"}},
        // A deep file brings the folders above it, nothing beside it.
        {{"문서/그림/사진.png"}, {"문서/", "문서/그림/", "문서/그림/사진.png"}},
        // `*` crosses folders; `?` is one Hangul syllable, not one byte.
        {{"*.png", "src/*.h"}, {"문서/", "문서/그림/", "문서/그림/사진.png", "src/", "src/util.h"}},
        {{"문서/???.txt"}, {"문서/", "문서/보고서.txt"}},
        {{"문서/??.txt"}, {}}, // no match: fails below
    };
    for (const std::string kind : {"zip", "tar.gz", "7z"}) {
        Scratch scratch("tavimor-selection");
        const fs::path archive = pack(scratch, kind);
        if (archive.empty()) {
            std::cout << "[  NOTE    ] no " << kind << " here\n";
            continue;
        }
        int run = 0;
        for (const Case& c : cases) {
            const fs::path out = scratch / ("out" + std::to_string(run++));
            SCOPED_TRACE(kind + " " + c.names.front());
            if (c.expected.empty()) {
                try {
                    unpacked(archive, out, {c.names});
                    ADD_FAILURE() << "no failure";
                } catch (const InvalidValueError& failure) {
                    EXPECT_EQ(std::string(failure.what()),
                              "압축 파일에 없는 항목입니다.\n항목: " + c.names.front());
                }
                EXPECT_FALSE(fs::exists(out));
                continue;
            }
            EXPECT_EQ(unpacked(archive, out, {c.names}), c.expected);
            for (const std::string& entry : c.expected)
                if (entry.back() != '/') EXPECT_EQ(read_file(out / path_from_utf8(entry)), TREE.at(entry));
        }
    }
}

// One name that matches nothing fails the whole job, naming each such name,
// before the output folder or anything in it is made.
TEST(MemberSelection, EveryNameMatchingNothingIsNamedAndNothingIsWritten)
{
    Scratch scratch("tavimor-selection");
    const fs::path archive = pack(scratch, "tar.gz");
    try {
        unpacked(archive, scratch / "out", {{"readme.md", "없음.txt", "*.doc"}});
        ADD_FAILURE() << "no failure";
    } catch (const InvalidValueError& failure) {
        EXPECT_EQ(std::string(failure.what()), "압축 파일에 없는 항목입니다.\n항목: 없음.txt\n항목: *.doc");
    }
    EXPECT_FALSE(fs::exists(scratch / "out"));

    // Picked from a listing, `*` and `?` are a name's own characters (which
    // Windows allows in no file name).
    if (ON_WINDOWS) return;
    write_file(scratch / "stars.zip", ab::zip({ab::zentry("a*.txt", "star"), ab::zentry("ab.txt", "plain")}));
    EXPECT_EQ(unpacked(scratch / "stars.zip", scratch / "literal", {{"a*.txt"}, false}),
              std::set<std::string>{"a*.txt"});
    EXPECT_THROW(unpacked(scratch / "stars.zip", scratch / "none", {{"a?.txt"}, false}), InvalidValueError);
    EXPECT_EQ(unpacked(scratch / "stars.zip", scratch / "pattern", {{"a?.txt"}}),
              (std::set<std::string>{"a*.txt", "ab.txt"}));
}

// Members left out are never refused: an encrypted member nobody chose asks
// for no password, and a link nobody chose does not stop the job.
TEST(MemberSelection, MembersLeftOutAreNeitherCheckedNorAskedFor)
{
    Scratch scratch("tavimor-selection");
    ab::ZipEntry secret = ab::zentry("secret.txt", "not really encrypted");
    secret.flags = 1;
    write_file(scratch / "mixed.zip", ab::zip({secret, ab::zentry("plain.txt", "plain")}));
    int asked = 0;
    ExtractOptions options;
    options.members.names = {"plain.txt"};
    options.ask_password = [&](const PasswordRequest&) -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    };
    extract_archive(scratch / "mixed.zip", scratch / "zip-out", options);
    EXPECT_EQ(listing(scratch / "zip-out"), std::set<std::string>{"plain.txt"});
    EXPECT_EQ(asked, 0);

    write_file(scratch / "link.tar",
               ab::tar({ab::tentry("link", "", 0777, '2'), ab::tentry("kept.txt", "kept")}));
    EXPECT_EQ(unpacked(scratch / "link.tar", scratch / "tar-out", {{"kept.txt"}}),
              std::set<std::string>{"kept.txt"});
}

// EGG and ALZ read through the shared member loop as well.
TEST(MemberSelection, EggAndAlzTakeTheChosenMembers)
{
    const fs::path fixtures = fs::path(TAVIMOR_FIXTURES_DIR) / "egg-alz";
    if (!fs::is_directory(fixtures)) GTEST_SKIP() << "no fixture folder at " << fixtures;
    Scratch scratch("tavimor-selection");
    EXPECT_EQ(unpacked(fixtures / "extattr.egg", scratch / "egg", {{"test*"}}),
              (std::set<std::string>{"test.txt", "testlink"}));
    EXPECT_EQ(read_file(scratch / "egg/test.txt"), "This is a test file.");
    EXPECT_EQ(unpacked(fixtures / "defaults.alz", scratch / "alz", {{"*short.txt"}}),
              std::set<std::string>{"lorem_ipsum_short.txt"});
    EXPECT_EQ(fs::file_size(scratch / "alz/lorem_ipsum_short.txt"), 525u);
    EXPECT_THROW(unpacked(fixtures / "defaults.alz", scratch / "none", {{"*.doc"}}), InvalidValueError);
    EXPECT_FALSE(fs::exists(scratch / "none"));
}

// A lone compressed file is one member, named after the archive.
TEST(MemberSelection, ALoneStreamIsOneMember)
{
    Scratch scratch("tavimor-selection");
    write_file(scratch / "메모.txt.gz", ab::gzip("just text, no tar header"));
    EXPECT_EQ(unpacked(scratch / "메모.txt.gz", scratch / "out", {{"메모.txt"}}),
              std::set<std::string>{"메모.txt"});
    EXPECT_THROW(unpacked(scratch / "메모.txt.gz", scratch / "none", {{"다른.txt"}}), InvalidValueError);
    EXPECT_FALSE(fs::exists(scratch / "none"));
}

TEST(MemberSelection, WildcardsMatchWholeNamesByCharacter)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"*", "", true},
             {"*", "a/b", true},
             {"a*b*c", "axxbyyc", true},
             {"a*b*c", "axxbyy", false},
             {"*.txt", "문서/보고서.txt", true},
             {"?", "가", true},
             {"??", "가", false},
             {"보?서", "보고서", true},
             {"readme", "readme.md", false},
             {"**x", "aaax", true},
         })
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

} // namespace
