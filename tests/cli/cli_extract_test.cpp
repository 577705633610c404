// tavimorzip-cli extract: output, exit codes and progress lines.
#include "legacy_zip.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace test_support;
namespace fs = std::filesystem;

namespace {

class CliExtract : public ::testing::Test {
protected:
    void SetUp() override { write_file(scratch / "src/docs/a.txt", "alpha"); }

    // This member hides the free function of the same name, so the call inside must be qualified
    // to reach the version that takes the folder.
    CliResult run_cli(const std::string& arguments) { return test_support::run_cli(scratch, arguments); }

    ScratchDir scratch{"tavimor-cli-extract"};
    // A reference into scratch, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    const fs::path& dir = scratch.path();
};

TEST_F(CliExtract, PrintsTheOutputFolderAndReportsProgress)
{
    // The archive is a gzipped TAR although it is named docs.zip, so extraction succeeds only if
    // the format is taken from the content and not from the extension.
    ASSERT_EQ(run_command("cd " + shell_quote(dir / "src") + " && tar --format=ustar -czf ../docs.zip docs")
                  .exit_code,
              0);
    const fs::path out = dir / "풀린 폴더";
    CliResult result = run_cli("extract --progress " + shell_quote((dir / "docs.zip").string()) + " " +
                               shell_quote(out.string()));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, out.string() + "\n");
    // Two members, the folder docs and docs/a.txt, give 1/2 and 2/2, so 50 and 100, followed by a
    // closing 100.
    EXPECT_EQ(result.err, "progress: 50\nprogress: 100\nprogress: 100\n");
    EXPECT_EQ(read_file(out / "docs" / "a.txt"), "alpha");
}

// A ZIP from the compressed folders of Korean Windows: CP949 names, flag clear.
TEST_F(CliExtract, KoreanWindowsNamesLandInHangul)
{
    const fs::path archive = dir / "보고서.zip";
    ASSERT_EQ(
        write_legacy_zip(archive, R"([{"name": "보고서/1분기 보고서.txt", "enc": "cp949", "data": "q1"}])"),
        0);
    const fs::path out = dir / "out";
    CliResult result = run_cli("extract " + shell_quote(archive.string()) + " " + shell_quote(out.string()));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_file(out / u8path("보고서/1분기 보고서.txt")), "q1");
    // The count is one folder plus one file. A second entry under a wrongly decoded name would
    // raise it above 2.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(out), fs::recursive_directory_iterator()), 2);
}

TEST_F(CliExtract, FailuresExitWithOneAndPrintTheMessage)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(dir / "notes.zip") << "only text";
    const fs::path out = dir / "out";
    CliResult unsupported =
        run_cli("extract " + shell_quote((dir / "notes.zip").string()) + " " + shell_quote(out.string()));
    EXPECT_EQ(unsupported.exit_code, 1);
    EXPECT_EQ(unsupported.out, "");
    EXPECT_EQ(
        unsupported.err,
        "현재 버전에서 해제할 수 없는 압축 형식입니다.\n\n지원 형식:\nZIP, JAR, TAR, TGZ, TAR.GZ, TBZ, TBZ2, "
        "TAR.BZ2, TAR.XZ, TXZ, TAR.ZST, TZST, 7Z, RAR, LZH, LHA, CAB, ISO, CPIO, XAR, ALZ, EGG, GZ, BZ2, XZ, "
        "ZST, LZMA, LZ4\n\n아직 지원하지 않는 형식:\nARJ, ACE, Z\n");
    // The refusal comes before the output folder is made, so a failed run leaves no empty folder.
    EXPECT_FALSE(fs::exists(out));

    CliResult missing =
        run_cli("extract " + shell_quote((dir / "missing.zip").string()) + " " + shell_quote(out.string()));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "압축 파일을 찾을 수 없습니다:\n" + (dir / "missing.zip").string() + "\n");

    // The last case still has an archive and a folder after the option and its value, so its exit
    // code 2 must come from --format, which extract does not take.
    for (const std::string& args :
         {std::string("extract"), std::string("extract only-one"), std::string("extract --format zip a b")}) {
        CliResult usage = run_cli(args);
        EXPECT_EQ(usage.exit_code, 2) << args;
    }
}

// Names and patterns after the output folder pick the members; the help
// says how, and a name that matches nothing writes nothing.
TEST_F(CliExtract, MembersAfterTheOutputFolderAreTheOnlyOnesUnpacked)
{
    write_file(scratch / "src/docs/sub/b.md", "beta");
    write_file(scratch / "src/docs/보고서.txt", "korean");
    write_file(scratch / "src/other.txt", "other");
    ASSERT_EQ(
        run_command("cd " + shell_quote(dir / "src") + " && tar -cf ../docs.tar docs other.txt").exit_code,
        0);
    const std::string archive = shell_quote((dir / "docs.tar").string());

    const fs::path out = dir / "picked";
    // The pattern is quoted so that the shell passes it on unexpanded. It has to match
    // docs/sub/b.md, two folders down, so a pattern without a slash is not limited to the top
    // level.
    CliResult picked = run_cli("extract " + archive + " " + shell_quote(out.string()) + " " +
                               shell_quote(std::string("docs/보고서.txt")) + " '*.md'");
    EXPECT_EQ(picked.exit_code, 0) << picked.err;
    EXPECT_EQ(picked.out, out.string() + "\n");
    EXPECT_EQ(read_file(out / u8path("docs/보고서.txt")), "korean");
    EXPECT_EQ(read_file(out / "docs/sub/b.md"), "beta");
    EXPECT_FALSE(fs::exists(out / "docs/a.txt"));
    EXPECT_FALSE(fs::exists(out / "other.txt"));

    const fs::path none = dir / "none";
    // docs does match, but one unmatched name fails the whole command. Since not even the output
    // folder may appear, the names have to be checked before anything is unpacked.
    CliResult missing =
        run_cli("extract " + archive + " " + shell_quote(none.string()) + " docs 없는파일.txt");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "압축 파일에 없는 항목입니다.\n항목: 없는파일.txt\n");
    EXPECT_FALSE(fs::exists(none));

    // Three arguments were a usage error once; the third now names a member.
    CliResult absent = run_cli("extract a b c");
    // Exit code 1 with the message about a missing archive shows that the arguments were accepted
    // and the run failed only on looking for "a". A usage error would have given 2.
    EXPECT_EQ(absent.exit_code, 1);
    EXPECT_TRUE(absent.err.starts_with("압축 파일을 찾을 수 없습니다:\n")) << absent.err;

    CliResult help = run_cli("extract --help");
    EXPECT_TRUE(help.out.starts_with("usage: tavimorzip-cli extract [--progress] [--password-stdin] ARCHIVE "
                                     "OUTPUT_DIR [MEMBER...]\n"))
        << help.out;
    EXPECT_NE(help.out.find("MEMBER를 주면 그 항목만 해제합니다."), std::string::npos);
}

} // namespace
