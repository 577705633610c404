// The member path guard: textual rules, then links on disk.
#include "core/path_guard.h"
#include "unpacking_support.h"

#include <cstring>
#include <optional>

using namespace zip_service;
using namespace test_support;

namespace {

// Checks how a member's name becomes a path under the output folder or is refused. The tables pair
// a name with the path or the message to expect, and an empty message means the name must be
// accepted. Fixture tests start from a new scratch folder holding an empty "out", plant the links
// they need and only then call the guard, because its answer depends on what is on disk. Refusals
// are compared as whole messages, which quote the name exactly as it was given. The reparse test
// needs no link on disk: it builds the bytes by hand and passes them to the link reader.
struct GuardCase {
    std::string name;
    std::string expected_relative; // below the output folder ("" = the folder itself)
    std::string expected_message; // set when the guard must refuse
};

class PathGuard : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(out); }
    // Must stay declared before out, whose initializer reads it: members are initialized in the
    // order of declaration.
    Scratch scratch;
    fs::path out = scratch / "out";
};

TEST_F(PathGuard, NamesAreJudgedByTheirTextFirst)
{
    // The two names holding a NUL give their length, since a plain literal would end at the NUL.
    // "../\0" expects BAD_PATH although it also climbs out, so the NUL has to be noticed before
    // the "..".
    const std::vector<GuardCase> cases = {
        {"a/../b", "", UNSAFE + "a/../b"},
        {"..\\x", "", UNSAFE + "..\\x"},
        {"../", "", UNSAFE + "../"},
        {"..", "", UNSAFE + ".."},
        {"a/b/..", "", UNSAFE + "a/b/.."},
        {"C:foo", "", UNSAFE + "C:foo"},
        {"a:b.txt", "", UNSAFE + "a:b.txt"},
        {"z:\\x", "", UNSAFE + "z:\\x"},
        {"/etc/x", "", UNSAFE + "/etc/x"},
        {"//host/share/x", "", UNSAFE + "//host/share/x"},
        {"\\\\host\\share\\x", "", UNSAFE + "\\\\host\\share\\x"},
        {"\\x", "", UNSAFE + "\\x"},
        {std::string("x\0y", 3), "", BAD_PATH},
        {std::string("../\0", 4), "", BAD_PATH},
        // A colon later in the name is a data stream on Windows.
        {"1:foo", ON_WINDOWS ? "" : "1:foo", ON_WINDOWS ? UNSAFE + "1:foo" : ""},
        {"./", "", ""},
        {".", "", ""},
        {"", "", ""},
        {"./.", "", ""},
        {"a//b", "a/b", ""},
        {"a/./b/", "a/b", ""},
        {"./c.txt", "c.txt", ""},
        {"..a/a.b", "..a/a.b", ""},
        {"a\\b", "a/b", ""},
        {"한글/파일.txt", "한글/파일.txt", ""},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE("name: " + c.name);
        if (c.expected_message.empty()) {
            // The folder itself needs its own branch: out / "" would end in a separator and
            // compare unequal to out.
            const fs::path expected =
                c.expected_relative.empty() ? out : out / path_from_utf8(c.expected_relative);
            EXPECT_EQ(_safe_destination(out, c.name), expected);
        } else {
            try {
                _safe_destination(out, c.name);
                ADD_FAILURE() << "accepted";
            } catch (const InvalidValueError& error) {
                EXPECT_EQ(error.what(), c.expected_message);
            }
        }
    }
    // Lists the folder above out, so that something created beside the output folder would show up
    // as well.
    EXPECT_EQ(listing(scratch.path()), (std::set<std::string>{"out/"})) << "the guard creates nothing";
}

// Names that Windows would store as something else: a device, a hidden data
// stream, or a name without its trailing dots and spaces. Elsewhere they are
// ordinary names.
TEST_F(PathGuard, NamesWindowsCannotHoldAreRefusedThereOnly)
{
    // Device names count in any letter case, in any folder and with any extension, hence "dir/Nul"
    // and "NUL.tar.gz".
    const std::vector<std::string> names = {
        "CON",       "con.txt",
        "dir/Nul",   "NUL.tar.gz",
        "aux",       "PRN.",
        "COM1",      "com9.log",
        "LPT1",      "lpt9.x",
        "COM\u00B9", "CON .txt",
        "x/D:y",     "file.txt:stream",
        "what?.txt", "star*",
        "pipe|",     "less<",
        "more>",     "quote\"d",
        "tab\there", std::string("bell\x07"),
        "dir./x",    "x.",
        "...",       "trailing ",
        "folder /x",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE("name: " + name);
        if (ON_WINDOWS) {
            try {
                _safe_destination(out, name);
                ADD_FAILURE() << "accepted";
            } catch (const InvalidValueError& error) {
                EXPECT_EQ(error.what(), UNSAFE + name);
            }
        } else {
            // The name is kept to the letter, trailing dots and spaces included. "x/D:y" passes
            // here, while "C:foo" in the test above is refused on every system: there the drive
            // letter starts the name.
            EXPECT_EQ(_safe_destination(out, name), out / path_from_utf8(name));
        }
    }
    // Near misses stay ordinary names everywhere.
    for (const std::string name :
         {"CONSOLE.txt", "COM10", "LPT", "nul_file", "a.b", ".hidden", "x. y", "COM0x"}) {
        // "COM10" has a digit too many for a device and "LPT" has none; in "x. y" the dot and the
        // space are inside the name, not at its end.
        SCOPED_TRACE("name: " + name);
        EXPECT_EQ(_safe_destination(out, name), out / path_from_utf8(name));
    }
    EXPECT_EQ(listing(scratch.path()), (std::set<std::string>{"out/"})) << "the guard creates nothing";
}

TEST_F(PathGuard, LinksOnDiskAreFollowedBeforeTheContainmentTest)
{
    fs::create_directories(scratch / "elsewhere");
    // The full path of "out2" starts with the text of out's path, so a containment test on plain
    // strings would let "sibling/x" through; whole components have to be compared.
    fs::create_directories(scratch / "out2");
    fs::create_directories(out / "sub");
    make_link(scratch / "elsewhere", out / "l");
    make_link(scratch / "out2", out / "sibling"); // shares the text prefix "out"
    // A relative target is read from the folder that holds the link, so "inside/x" comes out as
    // out/sub/x.
    make_link("sub", out / "inside");
    write_file(scratch / "elsewhere" / "file");
    make_link(scratch / "elsewhere" / "file", out / "file-link", false);
    // The target is never created: a link leading outside is refused for where it points, whether
    // or not anything is there.
    make_link(scratch / "elsewhere" / "nothing", out / "dangling", false);

    std::vector<GuardCase> cases = {
        {"l/x", "", OUTSIDE + "l/x"},
        {"l", "", OUTSIDE + "l"},
        {"sibling/x", "", OUTSIDE + "sibling/x"},
        {"inside/x", "sub/x", ""},
        {"new/deeper/x", "new/deeper/x", ""},
    };
    // Wine shows a Windows program a link to a file as the file itself and
    // no trace of a link that leads nowhere. Extraction still never writes
    // through either (it checks where an existing file really is and creates
    // new ones exclusively), which the extraction tests show.
    if (!under_wine()) {
        cases.push_back({"file-link", "", OUTSIDE + "file-link"});
        cases.push_back({"dangling", "", OUTSIDE + "dangling"});
    }
    for (const GuardCase& c : cases) {
        SCOPED_TRACE("name: " + c.name);
        if (c.expected_message.empty()) {
            EXPECT_EQ(_safe_destination(out, c.name), out / c.expected_relative);
        } else {
            try {
                _safe_destination(out, c.name);
                ADD_FAILURE() << "accepted";
            } catch (const InvalidValueError& error) {
                EXPECT_EQ(error.what(), c.expected_message);
            }
        }
    }
}

TEST_F(PathGuard, AJunctionIsFollowedLikeALink)
{
    fs::create_directories(scratch / "elsewhere");
    fs::create_directories(out / "sub");
    if (!ON_WINDOWS) GTEST_SKIP() << "junctions exist on Windows only";
    // The first junction doubles as the probe for support; once it has worked, failing to make the
    // second is a real failure.
    if (!make_junction(scratch / "elsewhere", out / "j")) GTEST_SKIP() << "Wine makes no junctions";
    ASSERT_TRUE(make_junction(out / "sub", out / "inside"));
    EXPECT_EQ(_safe_destination(out, "inside/x"), out / "sub" / "x");
    // The junction's own name is refused too, not just paths below it.
    for (const std::string name : {"j/x", "j"}) {
        try {
            _safe_destination(out, name);
            ADD_FAILURE() << name << " accepted";
        } catch (const InvalidValueError& error) {
            EXPECT_EQ(error.what(), OUTSIDE + name);
        }
    }
}

// Wine makes no junctions, so the reparse data the system hands out for one
// (and for a symbolic link) is given to the reader directly: what it reports
// is what the guard follows.
TEST(ReparseData, JunctionsAndLinksNameTheTargetTheGuardFollows)
{
    if (!ON_WINDOWS) GTEST_SKIP() << "reparse points exist on Windows only";
#ifdef _WIN32
    struct Case {
        const char* label;
        DWORD tag;
        ULONG flags; // symbolic links only: 1 = relative
        std::wstring substitute;
        std::optional<std::wstring> expected; // nothing: no link
    };
    const std::vector<Case> cases = {
        {"junction", IO_REPARSE_TAG_MOUNT_POINT, 0, L"\\??\\C:\\elsewhere", L"C:\\elsewhere"},
        {"junction to a share", IO_REPARSE_TAG_MOUNT_POINT, 0, L"\\??\\UNC\\host\\share\\x",
         L"\\\\host\\share\\x"},
        {"absolute link", IO_REPARSE_TAG_SYMLINK, 0, L"\\??\\D:\\x", L"D:\\x"},
        {"relative link", IO_REPARSE_TAG_SYMLINK, 1, L"..\\x", L"..\\x"},
        {"drive-relative link keeps its drive", IO_REPARSE_TAG_SYMLINK, 1, L"D:foo", L"D:foo"},
        {"deduplicated file: data, no name", 0x80000013, 0, L"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring print = c.substitute;
        // A header of 8 bytes and four 16-bit name fields make 16; a symbolic link has 4 more
        // bytes of flags before the names.
        std::vector<unsigned char> data(16 + (c.tag == IO_REPARSE_TAG_SYMLINK ? 4 : 0));
        // Stores the low byte first. It indexes the vector anew on each call, so it still works
        // after the resize below.
        const auto put16 = [&](std::size_t at, std::size_t value) {
            data[at] = static_cast<unsigned char>(value & 0xFF);
            data[at + 1] = static_cast<unsigned char>(value >> 8);
        };
        std::memcpy(data.data(), &c.tag, 4);
        put16(8, 0);
        // Offsets and lengths are in bytes, and lengths leave out the terminator. For "..\x", 4
        // characters of 2 bytes, the substitute name has offset 0 and length 8, the print name
        // offset 10 and length 8.
        put16(10, c.substitute.size() * sizeof(wchar_t));
        put16(12, (c.substitute.size() + 1) * sizeof(wchar_t));
        put16(14, print.size() * sizeof(wchar_t));
        if (c.tag == IO_REPARSE_TAG_SYMLINK) std::memcpy(data.data() + 16, &c.flags, 4);
        // Taken before the resize, this is where the names start: 16 for a junction, 20 for a
        // symbolic link.
        const std::size_t names = data.size();
        data.resize(names + (c.substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t));
        std::memcpy(data.data() + names, c.substitute.c_str(), (c.substitute.size() + 1) * sizeof(wchar_t));
        std::memcpy(data.data() + names + (c.substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                    (print.size() + 1) * sizeof(wchar_t));
        // The length field leaves out the first 8 bytes, and can be set only once the names have
        // given the buffer its final size. The relative link "..\x" has 20 + 20 = 40 bytes, so 32
        // is stored.
        put16(4, data.size() - 8);

        const std::optional<fs::path> target =
            zip_service::platform::link_target("l", data.data(), data.size());
        if (c.expected) {
            ASSERT_TRUE(target.has_value());
            EXPECT_EQ(target->wstring(), *c.expected);
        } else {
            EXPECT_FALSE(target.has_value());
        }
        // Only the first 2 bytes of the names, one character, are passed on while the header still
        // promises the full length. The reader must throw instead of reading past the end or
        // returning a shortened target.
        if (c.expected && !c.substitute.empty()) // data cut short inside the name
            EXPECT_THROW(zip_service::platform::link_target("l", data.data(), names + 2),
                         fs::filesystem_error);
    }
#endif
}

TEST_F(PathGuard, AnOutputFolderThatIsALinkIsJudgedByItsTarget)
{
    fs::create_directories(scratch / "real");
    make_link(scratch / "real", scratch / "alias");
    // The result names the real folder, not the alias: the output folder is resolved before the
    // member is placed below it.
    EXPECT_EQ(_safe_destination(scratch / "alias", "a/b.txt"), scratch / "real" / "a" / "b.txt");
    EXPECT_EQ(_safe_destination(scratch / "alias", "./"), scratch / "real");
    // Not yet existing: stays as written.
    EXPECT_EQ(_safe_destination(scratch / "alias" / "new", "x"), scratch / "real" / "new" / "x");
}

TEST_F(PathGuard, ALoopOfLinksFailsWithTheFileSystemsOwnError)
{
    // The link's target is its own path, so following it never arrives anywhere.
    make_link(out / "loop", out / "loop", false);
    // The error type differs from a refusal's InvalidValueError: the name itself breaks no rule,
    // but the path cannot be resolved.
    EXPECT_THROW(_safe_destination(out, "loop/x"), fs::filesystem_error);
}

} // namespace
