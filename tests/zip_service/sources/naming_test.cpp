// Naming rules: target extensions, extraction folder names, free output
// folders and the root names of one archive's sources.
#include "core/paths.h"
#include "packing_support.h"
#include "sources/naming.h"
#include "zip_service.h"

#include <gtest/gtest.h>

using namespace zip_service;
using test_support::make_link;
using test_support::ScratchDir;
using test_support::u8path;

namespace {

// Gives the last path component as UTF-8, so that the Hangul and "ß" names compare with the
// literals whatever the platform's own path encoding is.
std::string name_of(const Path& path) { return path_to_utf8(path.filename()); }

// `given` and `expected` are bare UTF-8 file names; `key` goes to the call as typed, blanks and
// capitals included.
struct ExtensionCase {
    const char* given;
    const char* key;
    const char* expected;
};

TEST(EnsureArchiveExtension, FixesTheNameForEachKey)
{
    // A name that already ends in the wanted extension keeps its own spelling ("x.ZIP"). Otherwise
    // a known archive extension is cut whole and the new one added: "Report.TAR.GZ" gives
    // "Report.zip", while "report.pdf" and "x.gz" lose nothing. Another spelling of the same
    // format is replaced too ("Photos.TGZ" with "tar.gz"). When the cut leaves no name, as with
    // ".tar", a fixed name steps in.
    const ExtensionCase cases[] = {
        {"backup.tar.gz", "zip", "backup.zip"},
        {"report.pdf", "zip", "report.pdf.zip"},
        {"x.ZIP", "zip", "x.ZIP"},
        {"Report.TAR.GZ", "zip", "Report.zip"},
        {".tar", "zip", "TavimorArchive.zip"},
        {".zip", "zip", ".zip"},
        {".tar.gz", "tgz", "TavimorArchive.tgz"},
        {"Photos.TGZ", "tar.gz", "Photos.tar.gz"},
        {"x.tar.gz", "tgz", "x.tgz"},
        {"data.tar", "tar.gz", "data.tar.gz"},
        {"data.tar.gz", "tar", "data.tar"},
        {"a.tar.bz2", "tbz2", "a.tbz2"},
        {"notes.tbz2", " TAR.BZ2 ", "notes.tar.bz2"},
        {"archive", "tgz", "archive.tgz"},
        {"x.gz", "tar", "x.gz.tar"},
        // Folding "ß" gives two letters; the cut counts the name's own letters.
        {"Maßstab.TAR.GZ", "zip", "Maßstab.zip"},
        {"사진.Tar", "tgz", "사진.tgz"},
        {"STRAßE.ZIP", "zip", "STRAßE.ZIP"},
    };
    for (const auto& c : cases) {
        // The folder in front shows that only the last component changes.
        const Path result = ensure_archive_extension(Path("out") / u8path(c.given), c.key);
        EXPECT_EQ(name_of(result), c.expected) << c.given << " / " << c.key;
        EXPECT_EQ(result.parent_path(), Path("out")) << c.given;
        // Idempotent: the result comes back unchanged.
        EXPECT_EQ(ensure_archive_extension(result, c.key), result) << c.given;
    }
}

TEST(EnsureArchiveExtension, ExpandsOnlyALeadingTildeAndKeepsRelativePaths)
{
    // "~" becomes the home folder, but ".." is neither resolved nor made absolute, so a relative
    // target stays relative to the caller's folder.
    EXPECT_EQ(ensure_archive_extension(Path("~/a/backup"), "zip"), home_directory() / "a" / "backup.zip");
    EXPECT_EQ(ensure_archive_extension(Path("rel/dir/x"), "tar"), Path("rel/dir/x.tar"));
    EXPECT_EQ(ensure_archive_extension(Path("../x.tgz"), "tgz"), Path("../x.tgz"));
}

TEST(ArchiveExtension, UnknownKeysFailWithTheKeyAsGiven)
{
    // The message here repeats the key untrimmed, " RAR " with its blanks. create_archive reports
    // the same key as "rar", so the two texts differ on purpose in the tests.
    const std::pair<const char*, const char*> cases[] = {
        {"rar", "rar"}, {" RAR ", " RAR "}, {"", ""}, {"gz", "gz"}};
    for (const auto& [key, shown] : cases) {
        // Caught by hand because the text is compared as well as the type; another exception type
        // would escape and fail the test.
        try {
            archive_extension(key);
            ADD_FAILURE() << key;
        } catch (const InvalidValueError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("지원하지 않는 압축 생성 형식입니다:\n") + shown);
        }
    }
    // A valid key is matched without regard to case or to blanks and tabs around it.
    EXPECT_EQ(archive_extension(" Tar.Bz2\t"), ".tar.bz2");
    EXPECT_THROW(ensure_archive_extension(Path("x"), "rar"), InvalidValueError);
}

TEST(DefaultExtractFolderName, CutsTheArchiveExtension)
{
    // An unknown ending is kept ("README", "notes."), and so is a leading dot with no archive
    // extension (".hidden"). If the whole name is an extension, as with ".zip" or ".tar.gz",
    // nothing would be left, so the Korean default name is used.
    const std::pair<const char*, const char*> cases[] = {
        {"photos.ZIP", "photos"},
        {"backup.tar.gz", "backup"},
        {"Backup.TAR.BZ2", "Backup"},
        {"game.jar", "game"},
        {"data.tbz", "data"},
        {"x.tbz2", "x"},
        {"notes.rar", "notes"},
        {"logs.tar.xz", "logs"},
        {".zip", "압축해제"},
        {".tar.gz", "압축해제"},
        {"README", "README"},
        {".hidden", ".hidden"},
        {"notes.", "notes."},
        {"Straße.ZIP", "Straße"},
        {"압축.tgz", "압축"},
        // Compound extensions go whole; a lone compressed file keeps the
        // name of the file it holds.
        {"여행.tar.xz", "여행"},
        {"a.TAR.ZST", "a"},
        {"b.tzst", "b"},
        {"c.txz", "c"},
        {"report.csv.gz", "report.csv"},
        {"disk.iso", "disk"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(default_extract_folder_name(Path("/tmp") / u8path(given)), expected) << given;
}

TEST(UniqueOutputDirectory, ReturnsTheFirstFreeNumberedName)
{
    ScratchDir dir;
    // A free name comes back without a number; numbering starts at "_2".
    EXPECT_EQ(unique_output_directory(dir / "photos"), dir / "photos");
    std::filesystem::create_directory(dir / "photos");
    std::filesystem::create_directory(dir / "photos_2");
    EXPECT_EQ(unique_output_directory(dir / "photos"), dir / "photos_3");
    // With "photos_3" taken and "photos_2" free again, the gap must be found: the search takes the
    // lowest free number, not the highest plus one.
    std::filesystem::remove(dir / "photos_2");
    std::filesystem::create_directory(dir / "photos_3");
    EXPECT_EQ(unique_output_directory(dir / "photos"), dir / "photos_2");
    test_support::write_file(dir / "a.b");
    // A plain file blocks the name as a folder does. The number goes behind the whole name,
    // "a.b_2", because a folder name has no extension to protect.
    EXPECT_EQ(unique_output_directory(dir / "a.b"), dir / "a.b_2");
    // A link to nothing counts as nothing; a path through a file is free too.
    make_link(dir / "missing", dir / "dangling", false);
    EXPECT_EQ(unique_output_directory(dir / "dangling"), dir / "dangling");
    EXPECT_EQ(unique_output_directory(dir / "a.b" / "x"), dir / "a.b" / "x");
}

TEST(UniqueRootName, NumbersRepeatsBeforeTheLastExtension)
{
    // Names are compared with case folded but returned in their own case: after "Data" and
    // "data_2", "DATA_2" counts as taken, so the third is "DATA_3". Numbers also avoid names given
    // earlier ("docs_2") and names made up on the way: the second "archive" becomes "archive_2",
    // so a real "archive_2" turns into "archive_2_2". A leading or trailing dot does not start an
    // extension, and an empty name becomes "item".
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"report.tar.gz", "report.tar.gz"}, {"report.tar.gz", "report.tar_2.gz"}},
        {{"Data", "data", "DATA"}, {"Data", "data_2", "DATA_3"}},
        {{"a.txt", "A.TXT"}, {"a.txt", "A_2.TXT"}},
        {{"x.ZIP", "x.zip"}, {"x.ZIP", "x_2.zip"}},
        {{"docs_2", "docs", "docs"}, {"docs_2", "docs", "docs_3"}},
        {{"archive", "archive", "archive_2"}, {"archive", "archive_2", "archive_2_2"}},
        {{"", ""}, {"item", "item_2"}},
        {{".bashrc", ".bashrc"}, {".bashrc", ".bashrc_2"}},
        {{"notes.", "notes."}, {"notes.", "notes._2"}},
        {{"Straße", "STRASSE", "strasse"}, {"Straße", "STRASSE_2", "strasse_3"}},
    };
    for (const auto& [names, expected] : cases) {
        // A new set for each case, since every result depends on the names already handed out; a
        // shared one would number the first names of later cases.
        RootNameSet used;
        std::vector<std::string> results;
        for (const auto& name : names) results.push_back(_unique_root_name(name, used));
        EXPECT_EQ(results, expected);
    }
}

} // namespace
