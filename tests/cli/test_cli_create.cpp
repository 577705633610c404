// tavimorzip-cli create: output, exit codes and progress lines.
#include "packing_support.h"

#include <gtest/gtest.h>

using namespace packing_test;
namespace fs = std::filesystem;

namespace {

// Runs the create command against throwaway folders and compares exit code, standard output,
// standard error and the finished archive's member list. One case covers successful ZIP and TGZ
// packing, the other failures and usage errors. Sources are written before the CLI starts, and the
// archive is read back only after it has exited.
TEST(CliCreate, PrintsTheWrittenPathAndReportsProgress)
{
    ScratchDir dir;
    write_file(dir / "사진/a.txt", "a");
    write_file(dir / "notes.txt", "n");
    const std::string sources = shell_quote((dir / "사진").string()) + " " + shell_quote((dir / "notes.txt").string());

    CliResult zip = run_cli(dir, "create " + shell_quote((dir / "out").string()) + " " + sources);
    EXPECT_EQ(zip.exit_code, 0) << zip.err;
    // The target was given as "out", so the expected path shows the format's extension being
    // appended.
    EXPECT_EQ(zip.out, (dir / "out.zip").string() + "\n");
    EXPECT_EQ(zip.err, "");
    EXPECT_EQ(list_zip(dir / "out.zip").names, (std::vector<std::string>{"사진/", "사진/a.txt", "notes.txt"}));

    CliResult tgz = run_cli(dir, "create --progress --format ' TGZ ' " + shell_quote((dir / "backup").string()) + " " + sources);
    EXPECT_EQ(tgz.exit_code, 0) << tgz.err;
    EXPECT_EQ(tgz.out, (dir / "backup.tgz").string() + "\n");
    // Three members, the folder included, give 1/3, 2/3 and 3/3 cut to whole percents: 33, 66,
    // 100. One more 100 closes the run.
    EXPECT_EQ(tgz.err, "progress: 33\nprogress: 66\nprogress: 100\nprogress: 100\n");
    EXPECT_EQ(list_tar(dir / "backup.tgz").names, (std::vector<std::string>{"사진", "사진/a.txt", "notes.txt"}));
}

TEST(CliCreate, FailuresExitWithOneAndUsageErrorsWithTwo)
{
    ScratchDir dir;
    const std::string missing = (dir / "missing").string();
    CliResult failed = run_cli(dir, "create --format=tar " + shell_quote((dir / "x").string()) + " " + shell_quote(missing));
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "파일 또는 폴더를 찾을 수 없습니다:\n" + missing + "\n");

    // The source is missing here too, yet the format error is expected, so the key must be checked
    // first. It is reported trimmed and in lower case.
    CliResult bad_key = run_cli(dir, "create --format ' RAR ' " + shell_quote((dir / "x").string()) + " " + shell_quote(missing));
    EXPECT_EQ(bad_key.exit_code, 1);
    EXPECT_EQ(bad_key.err, "지원하지 않는 압축 생성 형식입니다:\nrar\n");

    for (const std::string& args : {std::string(""), std::string("create"), std::string("create --bogus x y"),
                                    std::string("create --format"), std::string("frobnicate x")}) {
        CliResult usage = run_cli(dir, args);
        EXPECT_EQ(usage.exit_code, 2) << args;
        EXPECT_NE(usage.err.find("usage:"), std::string::npos) << args;
    }
    EXPECT_FALSE(fs::exists(dir / "x.tar"));
}

} // namespace
