// The member loops every kind read through ArchiveReader shares, driven by a
// reader scripted here: what lands on disk, what is refused before anything
// is written, what a failed member leaves, and that listing and testing say
// what the extraction does.
#include "unpacking/extraction.h"
#include "unpacking_support.h"

#include <functional>

using namespace zip_service;
using namespace test_support;

namespace {

// The header and the pieces are independent, so a script can announce a size that its data does
// not fill, or leave gaps between offsets.
struct ScriptedMember {
    ArchiveMember header;
    // The pieces the data arrives in: (offset, bytes).
    std::vector<std::pair<std::uint64_t, std::string>> pieces;
    // Thrown by read_data after the pieces, when set.
    std::string data_failure;
};

// A single piece at offset 0. The announced size is the content's own unless one is given, and the
// kind stays at the header's default, which read_data expects to be a file.
ScriptedMember file(std::string name, std::string content, std::optional<std::uint64_t> size = {})
{
    ScriptedMember member;
    member.header.name = std::move(name);
    // Must come before the next line, which moves the content away.
    member.header.size = size ? size : std::optional<std::uint64_t>(content.size());
    member.pieces.push_back({0, std::move(content)});
    return member;
}

ScriptedMember entry(std::string name, EntryKind kind)
{
    ScriptedMember member;
    member.header.name = std::move(name);
    member.header.kind = kind;
    return member;
}

// Runs through its members once, front to back: next() moves the cursor and read_data() serves the
// member that next() gave last. There is no way back to the start, so tests that both extract and
// test an archive build a second reader.
class ScriptedReader : public ArchiveReader {
public:
    explicit ScriptedReader(std::vector<ScriptedMember> members) : _members(std::move(members)) {}

    std::optional<ArchiveMember> next() override
    {
        if (_dead) throw InvalidValueError("stopped");
        if (_at == _members.size()) return std::nullopt;
        return _members[_at++].header;
    }

    void read_data(DataSink& sink) override
    {
        // _at already points past the current member, hence the 1 taken off. Before the first
        // next() the index wraps and at() throws.
        const ScriptedMember& member = _members.at(_at - 1);
        // Fails the test if a loop asks for the data of a folder, a link or another entry that has
        // none.
        EXPECT_EQ(member.header.kind, EntryKind::file);
        for (const auto& [offset, bytes] : member.pieces)
            sink.write_at(offset, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // Comes after the pieces were handed over, so the sink has already received data when the
        // member fails, as with a checksum found wrong at the end.
        if (!member.data_failure.empty()) {
            // With fatal_failures set, the following next() throws too; otherwise the reader
            // carries on with the next member.
            _dead = fatal_failures;
            throw InvalidValueError(member.data_failure);
        }
    }

    // Matches by name, so one member can be made decryptable while others stay locked.
    bool decrypts(const ArchiveMember& member) const override { return member.name == password_for; }

    // Counts members handed out, not bytes: after the first of four it gives 1 of 4, which is 25
    // percent.
    std::pair<std::uint64_t, std::uint64_t> progress() const override { return {_at, _members.size()}; }

    bool fatal_failures = false; // nothing can be read after a member's data failed
    std::string password_for;

private:
    std::vector<ScriptedMember> _members;
    std::size_t _at = 0;
    bool _dead = false;
};

// Extracts into a fresh folder below the scratch; the failure's text, or
// empty.
std::string extract(ScriptedReader& reader, const fs::path& output, std::vector<int>* percents = nullptr)
{
    // The folder has to exist first, because fs::canonical throws for a missing path. Outside the
    // try block, a failure here shows up as an exception and is not mistaken for the extraction's
    // message.
    fs::create_directories(output);
    try {
        extract_members(reader, fs::canonical(output), [&](int percent) {
            if (percents) percents->push_back(percent);
        });
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return {};
}

} // namespace

TEST(ArchiveReaderLoop, WritesFilesHolesAndFoldersWithProgressPerMember)
{
    Scratch scratch;
    ScriptedMember sparse = file("사진/보고서.hwp", "tail", 20);
    // Of the 20 announced bytes, 0 to 3 and 10 to 12 are written. That leaves a hole of 6 bytes
    // between the pieces and 7 at the end, and both must read back as zeros.
    sparse.pieces = {{0, "head"}, {10, "mid"}}; // a hole between, a hole at the end
    ScriptedMember stream = file("lone", "no size given");
    // Without an announced size the file's length can only come from the data itself.
    stream.header.size.reset();
    ScriptedMember dated = entry("빈 폴더", EntryKind::folder);
    dated.header.modified = MemberTime{1'700'000'000, 0, false};
    ScriptedReader reader({dated, sparse, stream, file("a/b/c.txt", "c")});
    std::vector<int> percents;
    ASSERT_EQ(extract(reader, scratch.path() / "out", &percents), "");

    const fs::path out = scratch.path() / "out";
    // Names ending in a slash are folders. Those named a, a/b and 사진 have no entry in the script;
    // they are made for the files below them.
    EXPECT_EQ(listing(out), (std::set<std::string>{"a/", "a/b/", "a/b/c.txt", "lone", "빈 폴더/", "사진/",
                                                   "사진/보고서.hwp"}));
    EXPECT_EQ(read_file(out / u8path("사진/보고서.hwp")),
              std::string("head\0\0\0\0\0\0mid", 13) + std::string(7, '\0'));
    EXPECT_EQ(read_file(out / "lone"), "no size given");
    // Converted to the system clock first, since the file clock may count from another epoch. Only
    // whole seconds are compared.
    const auto folder_time = std::chrono::file_clock::to_sys(fs::last_write_time(out / u8path("빈 폴더")));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(folder_time.time_since_epoch()).count(),
              1'700'000'000);
    EXPECT_EQ(percents, (std::vector<int>{25, 50, 75, 100}));
}

// Each refusal comes before anything is written, folders listed earlier
// included, and listing and testing report the same message for the member.
TEST(ArchiveReaderLoop, RefusalsLeaveNothingAndTestingAgrees)
{
    ScriptedMember locked = file("사진/보고서.hwp", "secret");
    // The reader in this test is given no password_for, so decrypts() declines this member and it
    // is refused.
    locked.header.encrypted = true;
    const std::vector<std::pair<ScriptedMember, std::string>> cases = {
        {entry("link", EntryKind::symlink),
         "보안을 위해 링크가 포함된 압축 파일은 해제하지 않습니다.\n항목: link"},
        {entry("hard", EntryKind::hardlink),
         "보안을 위해 링크가 포함된 압축 파일은 해제하지 않습니다.\n항목: hard"},
        {entry("dev", EntryKind::device),
         "보안을 위해 특수 파일이 포함된 압축 파일은 해제하지 않습니다.\n항목: dev"},
        {entry("pipe", EntryKind::fifo),
         "보안을 위해 특수 파일이 포함된 압축 파일은 해제하지 않습니다.\n항목: pipe"},
        {entry("odd", EntryKind::other), "지원하지 않는 항목 형식이 포함되어 있습니다.\n항목: odd"},
        {locked, "암호가 설정된 압축 파일은 아직 해제할 수 없습니다.\n항목: 사진/보고서.hwp"},
        {file("../escape.txt", "x"), UNSAFE + "../escape.txt"},
        // A link's name is not looked at: it is refused as a link.
        {entry("../link", EntryKind::symlink),
         "보안을 위해 링크가 포함된 압축 파일은 해제하지 않습니다.\n항목: ../link"},
    };
    for (const auto& [member, message] : cases) {
        SCOPED_TRACE(member.header.name);
        Scratch scratch;
        // The refused member stands behind two folders and before a file. The folders are read
        // first, yet must leave no trace on disk once the third member is refused.
        ScriptedReader reader({entry("빈 폴더", EntryKind::folder), entry("사진", EntryKind::folder), member,
                               file("later.txt", "later")});
        EXPECT_EQ(extract(reader, scratch.path() / "out"), message);
        EXPECT_TRUE(listing(scratch.path() / "out").empty());
        // Only the output folder itself may be in the scratch; a file written through
        // ../escape.txt would appear beside it.
        EXPECT_TRUE(listing(scratch.path()).size() == 1);

        ScriptedReader again({entry("빈 폴더", EntryKind::folder), member, file("later.txt", "later")});
        // Unlike extraction, testing does not stop at a refusal: it gives a verdict per member,
        // and the neighbours of the refused one stay without a problem.
        const auto verdicts = test_members(again, scratch.path() / "fresh");
        ASSERT_EQ(verdicts.size(), 3u);
        EXPECT_EQ(verdicts[0].problem, "");
        EXPECT_EQ(verdicts[1].problem, message);
        EXPECT_EQ(verdicts[1].entry.kind, member.header.kind);
        EXPECT_EQ(verdicts[2].problem, "");
    }
}

TEST(ArchiveReaderLoop, AMemberWhoseDataFailsIsRemovedAndEarlierOnesStay)
{
    // Extraction ends at the failed member in both rounds, so after.txt is missing from both
    // expected listings.
    for (const bool data_before_failure : {true, false}) {
        SCOPED_TRACE(data_before_failure);
        Scratch scratch;
        ScriptedMember broken = file("dir/broken.bin", "half of it");
        if (!data_before_failure) broken.pieces.clear();
        broken.data_failure = "CRC 검사에 실패했습니다.";
        ScriptedReader reader({file("good.txt", "good"), broken, file("after.txt", "after")});
        EXPECT_EQ(extract(reader, scratch.path() / "out"), "CRC 검사에 실패했습니다.");
        // The file it began goes; the folder made for it stays. A member
        // failing before its first byte makes neither.
        EXPECT_EQ(listing(scratch.path() / "out"), data_before_failure
                                                       ? (std::set<std::string>{"dir/", "good.txt"})
                                                       : (std::set<std::string>{"good.txt"}));
    }
    // The same failure, seen by testing. If the reader can go on, after.txt gets its verdict and
    // there are three. If it cannot, next() throws, which must end the list at two and not escape
    // from test_members.
    for (const bool fatal : {false, true}) {
        SCOPED_TRACE(fatal);
        Scratch scratch;
        ScriptedMember broken = file("dir/broken.bin", "half of it");
        broken.data_failure = "CRC 검사에 실패했습니다.";
        ScriptedReader again({file("good.txt", "good"), broken, file("after.txt", "after")});
        again.fatal_failures = fatal;
        const auto verdicts = test_members(again, scratch.path() / "fresh");
        // A reader that cannot go on ends the verdicts at the failed member.
        ASSERT_EQ(verdicts.size(), fatal ? 2u : 3u);
        EXPECT_EQ(verdicts[1].problem, "CRC 검사에 실패했습니다.");
    }
}

TEST(ArchiveReaderLoop, NamesThatLandOnOneAnotherFailTheTestAsOnDisk)
{
    Scratch scratch;
    // The name a is taken by a file, while a/b needs it to be a folder.
    ScriptedReader reader({file("a", "file"), file("a/b", "below a file")});
    const std::string failure = extract(reader, scratch.path() / "out");
    // Only some failure is required here, as its wording is not pinned; the message is fixed for
    // testing alone.
    EXPECT_NE(failure, "");
    ScriptedReader again({file("a", "file"), file("a/b", "below a file")});
    const auto verdicts = test_members(again, scratch.path() / "fresh");
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0].problem, "");
    EXPECT_EQ(verdicts[1].problem, "같은 이름의 파일과 폴더가 겹쳐 있어 해제할 수 없습니다.\n항목: a/b");
}

TEST(ArchiveReaderLoop, AnEncryptedMemberTheReaderCanDecryptIsWritten)
{
    Scratch scratch;
    ScriptedMember locked = file("locked.txt", "opened");
    locked.header.encrypted = true;
    ScriptedReader reader({locked});
    // The member carries the same encrypted flag that is refused above; this name, matched by
    // decrypts(), is what makes the difference.
    reader.password_for = "locked.txt";
    ASSERT_EQ(extract(reader, scratch.path() / "out"), "");
    EXPECT_EQ(read_file(scratch.path() / "out" / "locked.txt"), "opened");
}

TEST(ArchiveReaderLoop, ListingReadsHeadersOnly)
{
    ScriptedMember broken = file("broken", "x");
    // read_data would throw this text, so a listing that completes shows that no data was asked
    // for.
    broken.data_failure = "never read";
    ScriptedMember dated = file("dated", "abc");
    dated.header.modified = MemberTime{0, 0, false};
    ScriptedMember wall_clock = entry("folder", EntryKind::folder);
    // 86400 + 3600 seconds is one day and one hour after the epoch, hence 01:00 on 2 January. With
    // the last value true the text carries no Z, while the member before it, with false, is given
    // as UTC.
    wall_clock.header.modified = MemberTime{86400 + 3600, 0, true};
    // The link, which extraction refuses, is listed like any other entry and keeps its kind.
    ScriptedReader reader({broken, dated, wall_clock, entry("link", EntryKind::symlink)});
    const auto entries = list_members(reader);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].size, 3u);
    EXPECT_EQ(entries[1].modified, "1970-01-01T00:00:00Z");
    EXPECT_EQ(entries[2].modified, "1970-01-02T01:00:00");
    EXPECT_EQ(entries[3].kind, EntryKind::symlink);
}
