// Listing and testing an archive: what they report must be what an
// unpacking does, member for member, and they must write nothing.
#include "archive_builder.h"
#include "unpacking_support.h"

#include <functional>
#include <optional>

using namespace zip_service;
using namespace test_support;
namespace ab = archive_builder;

// The case tables name only the fields of an entry that each case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

fs::path fixtures_dir() { return fs::path(TAVIMOR_FIXTURES_DIR); }

// The outcome of a real unpacking into a fresh folder: nothing, or the
// failure's text; `filesystem` tells a file-system failure apart.
struct Unpacking {
    // Left unset on success, which keeps "no failure" apart from a failure whose text is empty.
    std::optional<std::string> failure;
    bool filesystem = false;
};

// Turns the exceptions of an extraction into a value that can be set beside a prediction. The
// file-system handler has to stand first, since filesystem_error derives from std::exception and
// the general one would take it too.
Unpacking unpack(const fs::path& archive, const fs::path& out)
{
    try {
        extract_archive(archive, out);
        return {};
    } catch (const fs::filesystem_error& error) {
        return {error.what(), true};
    } catch (const std::exception& error) {
        return {error.what(), false};
    }
}

// What test_archive predicts: the failure of the whole archive, else the
// first member's problem (where the unpacking stops), else nothing.
struct Prediction {
    std::optional<std::string> failure;
    // Both counts stay zero when test_archive throws, because no verdicts are returned then.
    std::size_t members = 0;
    std::size_t refused = 0;
};

// Brings both ways of reporting trouble, a thrown exception and a problem in a member's verdict,
// into the same form that unpack() gives.
Prediction predict(const fs::path& archive)
{
    Prediction prediction;
    try {
        const auto verdicts = test_archive(archive);
        prediction.members = verdicts.size();
        for (const MemberVerdict& verdict : verdicts) {
            if (verdict.problem.empty()) continue;
            // Only the first problem is kept as the failure, while the count goes on: with members
            // 2 and 3 refused, the text is that of member 2 and refused is 2.
            if (!prediction.failure) prediction.failure = verdict.problem;
            ++prediction.refused;
        }
    } catch (const std::exception& error) {
        prediction.failure = error.what();
    }
    return prediction;
}

// Asserts that test_archive agrees with a real unpacking of the archive.
void expect_prediction_holds(const fs::path& archive, const fs::path& out)
{
    const Prediction prediction = predict(archive);
    const Unpacking unpacking = unpack(archive, out);
    // Whether both fail is compared first. A mismatch leaves this function at once, so the texts
    // below are read only when both are there.
    ASSERT_EQ(prediction.failure.has_value(), unpacking.failure.has_value())
        << "test: " << prediction.failure.value_or("ok") << "\nextract: " << unpacking.failure.value_or("ok");
    // A file-system failure has the system's own text; the test names the
    // clash in words of its own.
    if (unpacking.failure && !unpacking.filesystem) {
        EXPECT_EQ(*prediction.failure, *unpacking.failure);
    }
}

// A set has no order of its own, so two looks at a folder compare equal however the file system
// lists it.
std::set<std::string> tree(const fs::path& root) { return listing(root); }

// Runs the comparison over each archive of the fixture folder, in a scratch folder of its own, so
// that nothing left by one archive can clash with the next.
TEST(TestingAgreesWithExtraction, OnEveryPeerArchive)
{
    if (!fs::is_directory(fixtures_dir())) GTEST_SKIP() << "no fixture folder at " << fixtures_dir();
    std::size_t checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fixtures_dir())) {
        // The generic form has "/" on every platform, which the comparisons with "LICENSES/" and
        // "traversal/" rely on.
        const std::string relative = entry.path().lexically_relative(fixtures_dir()).generic_string();
        // Folders, licence texts, the manifest and the checksum list are no archives to test.
        if (!entry.is_regular_file() || relative.starts_with("LICENSES/") || relative == "MANIFEST.md" ||
            relative == "SHA256SUMS")
            continue;
        // 60 GB each once unpacked; the listing test below covers them.
        if (relative.find("sparse-big") != std::string::npos) continue;
        SCOPED_TRACE(relative);
        Scratch scratch;
        // Archives under "traversal/" hold climbing names, so their output folder is put 45 levels
        // deeper. It is then 47 levels below the scratch folder, and a name with up to 47 ".."
        // parts would still end inside it.
        fs::path out = scratch / "d";
        if (relative.starts_with("traversal/"))
            for (int level = 0; level < 45; ++level) out /= "d";
        expect_prediction_holds(entry.path(), out / "out");
        ++checked;
    }
    // Without a lower bound, a fixture folder that is nearly empty would pass with hardly anything
    // compared.
    EXPECT_GT(checked, 100u);
}

// The count can be above one although an unpacking stops at the first refusal, because
// test_archive goes on to the end and gives a verdict on each member.
struct MadeCase {
    std::string label;
    std::string archive; // bytes
    std::size_t refused; // members test_archive refuses
    std::string first; // the first problem's text; empty for a file-system clash
};

// A ZIP marks a symbolic link through the Unix mode in the upper 16 bits of the external
// attributes: 0120000 is the link type and 0777 its permissions. The link's target is the member's
// data. A sound member stands before it, so the refusal is not met at the first one.
std::string zip_symlink(const std::string& name)
{
    return ab::zip({{.name = "ok.txt", .data = "fine"},
                    {.name = name, .data = "target", .external_attributes = 0120777u << 16}});
}

// The cases fix which refusal wins when a member earns two: for "../x" as a link, ZIP reports the
// link but TAR the climbing name. They also fix what counts as a clash: a file given twice is
// accepted, while a file and a folder of one name are refused in either order.
const std::vector<MadeCase>& made_cases()
{
    // Built once, at the first call, and shared afterwards, so the returned reference stays valid
    // for the rest of the run.
    static const std::vector<MadeCase> cases = {
        {"zip clean", ab::zip({{"d/", ""}, {"d/a.txt", "alpha"}, {"b.txt", "beta", 8}}), 0, ""},
        {"zip link before guard", zip_symlink("../x"), 1, LINK_Z + "../x"},
        {"zip climbing name", ab::zip({{"ok", "1"}, {"../evil", "2"}, {"/abs", "3"}}), 2, UNSAFE + "../evil"},
        {"zip encrypted", ab::zip({{"docs/a.txt", "x", 0, 0x0001}}), 1, PASSWORD_NEEDED + "docs/a.txt"},
        {"zip bad crc", ab::zip({{.name = "bad", .data = "payload", .method = 8, .crc = 1234u}}), 1,
         "CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.\n항목: bad"},
        {"zip file then folder of that name", ab::zip({{"a", "file"}, {"a/b", "below"}}), 1,
         "같은 이름의 파일과 폴더가 겹쳐 있어 해제할 수 없습니다.\n항목: a/b"},
        {"zip folder then file of that name", ab::zip({{"a/", ""}, {"a", "file"}}), 1,
         "같은 이름의 파일과 폴더가 겹쳐 있어 해제할 수 없습니다.\n항목: a"},
        {"zip same file twice", ab::zip({{"a", "one"}, {"a", "two"}}), 0, ""},
        {"zip file named dot", ab::zip({{"./", ""}, {".", "x"}}), 1,
         "압축 해제 폴더 자리에 파일을 쓸 수 없습니다.\n항목: ."},
        {"tar clean gzip", ab::gzip(ab::tar({{"d", '5'}, {"d/a", '0', "alpha"}})), 0, ""},
        {"tar guard before link", ab::tar({{.name = "../x", .type = '2', .link_name = "/etc"}}), 1,
         UNSAFE + "../x"},
        {"tar links and specials",
         ab::tar({{"d", '5'}, {"h", '1', "", 0644, 0, "d"}, {"p", '6'}, {"v", 'V'}}), 3, LINK_T + "h"},
        {"tar folder over file", ab::tar({{"a", '0', "x"}, {"a", '5'}}), 1,
         "같은 이름의 파일과 폴더가 겹쳐 있어 해제할 수 없습니다.\n항목: a"},
    };
    // In "tar links and specials", the folder "d" passes while the hard link "h", the FIFO "p" and
    // the unknown type "v" are refused, which gives 3 with "h" as the first.
    return cases;
}

TEST(TestingAgreesWithExtraction, OnMadeArchivesOfEveryRefusal)
{
    for (const MadeCase& made : made_cases()) {
        SCOPED_TRACE(made.label);
        Scratch scratch;
        // One neutral name serves the ZIP, TAR and gzip cases alike, so the format has to be
        // recognised from the content.
        const fs::path archive = scratch / "archive.bin";
        write_file(archive, made.archive);
        // Taken after the archive is written and before it is tested, so any difference later
        // comes from the testing.
        const auto before = tree(scratch.path());

        const auto verdicts = test_archive(archive);
        std::size_t refused = 0;
        std::string first;
        // The increment in the condition below does two jobs: it counts each refusal and, being
        // zero just once, picks out the first. Accepted members never reach it, because the
        // emptiness check stands before it.
        for (const MemberVerdict& verdict : verdicts)
            if (!verdict.problem.empty() && refused++ == 0) first = verdict.problem;
        EXPECT_EQ(refused, made.refused);
        EXPECT_EQ(first, made.first);
        EXPECT_EQ(tree(scratch.path()), before) << "testing wrote something";

        // The real unpacking comes last, since it writes into the scratch folder that was just
        // compared.
        expect_prediction_holds(archive, scratch / "out");
    }
}

TEST(ListArchive, GivesNameKindSizeAndTimeInArchiveOrder)
{
    Scratch scratch;
    // One member for each kind: folder, file with a time, symbolic link, FIFO, character device,
    // and a type that falls under "other".
    write_file(scratch / "t.tgz", ab::gzip(ab::tar({{"d", '5'},
                                                    {"d/a.txt", '0', "alpha", 0644, 1700000000},
                                                    {"l", '2', "", 0777, 0, "d"},
                                                    {"f", '6'},
                                                    {"c", '3'},
                                                    {"x", 'V'}})));
    const auto entries = list_archive(scratch / "t.tgz");
    ASSERT_EQ(entries.size(), 6u);
    const std::vector<std::pair<std::string, EntryKind>> expected = {
        {"d", EntryKind::folder}, {"d/a.txt", EntryKind::file}, {"l", EntryKind::symlink},
        {"f", EntryKind::fifo},   {"c", EntryKind::device},     {"x", EntryKind::other}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].first);
        EXPECT_EQ(entries[i].kind, expected[i].second);
    }
    EXPECT_EQ(entries[1].size, 5u);
    // TAR times count seconds in UTC, hence the final "Z"; ZIP times below have none, because they
    // are wall-clock times without a zone.
    EXPECT_EQ(entries[1].modified, "2023-11-14T22:13:20Z");
    // The link was given the time 0, which is a real date and is shown as such, not taken for an
    // unknown time.
    EXPECT_EQ(entries[2].modified, "1970-01-01T00:00:00Z");

    // ZIP: the recorded wall-clock time, as Python's zipfile reads it back.
    ASSERT_EQ(run("cd " + shell_quote(scratch.path()) +
                  " && python3 -c \"import zipfile; z=zipfile.ZipFile('z.zip','w');"
                  " i=zipfile.ZipInfo('한글/이름.txt', (2021,3,4,5,6,8)); z.writestr(i, b'12345678');"
                  " z.writestr(zipfile.ZipInfo('한글/', (1999,12,31,23,59,58)), b''); z.close()\""),
              0);
    const auto zip_entries = list_archive(scratch / "z.zip");
    ASSERT_EQ(zip_entries.size(), 2u);
    // The file stays ahead of its own folder, as it was written: the listing does not sort.
    EXPECT_EQ(zip_entries[0].name, "한글/이름.txt");
    EXPECT_EQ(zip_entries[0].kind, EntryKind::file);
    EXPECT_EQ(zip_entries[0].size, 8u);
    // ZIP times have steps of two seconds. The 8 here and the 58 below are even, so they come back
    // unchanged.
    EXPECT_EQ(zip_entries[0].modified, "2021-03-04T05:06:08");
    EXPECT_EQ(zip_entries[1].kind, EntryKind::folder);
    EXPECT_EQ(zip_entries[1].size, 0u);
    EXPECT_EQ(zip_entries[1].modified, "1999-12-31T23:59:58");
}

TEST(ListArchive, TimesNoCalendarDateStandsForAreUnknown)
{
    // Shown are the years 1 to 9999; past them a TAR time is unknown, as is
    // a ZIP date that no calendar has.
    const std::vector<std::pair<std::string, std::string>> tar_times = {
        {"4611686018427387904", ""}, // 2^62 seconds
        {"253402300799", "9999-12-31T23:59:59Z"},
        {"253402300800", ""},
        {"-62135596800", "0001-01-01T00:00:00Z"},
        {"-62135596801", ""},
    };
    std::vector<ab::TarEntry> members;
    for (const auto& [mtime, shown] : tar_times) {
        // Names run from "t0" to "t4", so no two members share one and the entries match the table
        // by position.
        ab::TarEntry member = ab::tentry("t" + std::to_string(members.size()));
        // The time goes into a pax record, a decimal text that can hold negative values and ones
        // too large for the header's octal field.
        member.pax = {{"mtime", mtime}};
        members.push_back(member);
    }
    Scratch scratch;
    write_file(scratch / "times.tar", ab::tar(members));
    const auto entries = list_archive(scratch / "times.tar");
    ASSERT_EQ(entries.size(), tar_times.size());
    for (std::size_t i = 0; i < tar_times.size(); ++i)
        EXPECT_EQ(entries[i].modified, tar_times[i].second) << i;

    // ZIP: the central record's date set to month 13, to day 0, then to
    // the 30th of February.
    std::string zip = ab::zip({ab::zentry("a", "1")});
    // This signature opens a central directory record. The date is a two-byte field at offset 14
    // in it.
    const std::size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // A ZIP date packs the years since 1980 above four bits of month and five of day, so 41 stands
    // for 2021. Month 13, day 1 gives 20992 + 416 + 1 = 21409.
    for (const std::uint16_t date :
         {(41u << 9) | (13u << 5) | 1u, (41u << 9) | (1u << 5) | 0u, (41u << 9) | (2u << 5) | 30u}) {
        // The low byte comes first. Only the central record is patched; the local header keeps its
        // own date, so the result also shows which of the two is listed.
        zip[central + 14] = static_cast<char>(date & 0xFF);
        zip[central + 15] = static_cast<char>(date >> 8);
        write_file(scratch / "date.zip", zip);
        // An impossible date costs the entry only its time: the archive must still be listed.
        EXPECT_EQ(list_archive(scratch / "date.zip").at(0).modified, "") << date;
    }
    // The counter-check: 2 January 2021, patched in the same way, has to appear, so the empty
    // times above come from the dates and not from the patching.
    const std::uint16_t real = (41u << 9) | (1u << 5) | 2u;
    zip[central + 14] = static_cast<char>(real & 0xFF);
    zip[central + 15] = static_cast<char>(real >> 8);
    write_file(scratch / "date.zip", zip);
    EXPECT_TRUE(list_archive(scratch / "date.zip").at(0).modified.starts_with("2021-01-02T"))
        << "a real date";
}

TEST(ListArchive, ListsHugeSparseMembersWithoutReadingThem)
{
    const fs::path big = fixtures_dir() / "go-tar/pax-sparse-big.tar";
    if (!fs::exists(big)) GTEST_SKIP() << "no fixture at " << big;
    const auto entries = list_archive(big);
    ASSERT_EQ(entries.size(), 1u);
    // The size listed is the member's full length of 60,000,000,000 bytes, holes included, which
    // needs more than 32 bits.
    EXPECT_EQ(entries[0].size, 60000000000u);
}

TEST(ListArchive, FailsLikeExtractionForMissingAndUnsupportedFiles)
{
    Scratch scratch;
    // The name says ZIP but the content is plain text, so an answer that trusted the extension
    // would not give the expected error.
    write_file(scratch / "notes.zip", "only text");
    // Each lambda has a type of its own, so both are wrapped in std::function to stand in one
    // list. The wrapper also drops their different return values.
    for (const auto& look :
         {std::function<void(const fs::path&)>([](const fs::path& p) { list_archive(p); }),
          std::function<void(const fs::path&)>([](const fs::path& p) { test_archive(p); })}) {
        try {
            look(scratch / "missing.zip");
            ADD_FAILURE() << "a missing archive was accepted";
        } catch (const NotFoundError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "압축 파일을 찾을 수 없습니다:\n" + (scratch / "missing.zip").string());
        }
        EXPECT_THROW(look(scratch / "notes.zip"), UnsupportedArchiveError);
    }
    // Neither look may leave anything behind, not even an empty file at the path of the missing
    // archive.
    EXPECT_EQ(tree(scratch.path()), std::set<std::string>{"notes.zip"});
}

} // namespace
