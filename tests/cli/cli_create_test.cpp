// tavimorzip-cli create: output, exit codes and progress lines.
#include "packing_support.h"

#include <gtest/gtest.h>

using namespace test_support;
namespace fs = std::filesystem;

namespace {

TEST(CliCreate, PrintsTheWrittenPathAndReportsProgress)
{
    ScratchDir dir;
    write_file(dir / "사진/a.txt", "a");
    write_file(dir / "notes.txt", "n");
    const std::string sources =
        shell_quote((dir / "사진").string()) + " " + shell_quote((dir / "notes.txt").string());

    // The output name has no extension and no --format is given, so the default format applies and
    // "out" becomes out.zip. The printed path is the corrected one, which is what a calling script
    // has to read. Without --progress, stderr must stay empty on success.
    CliResult zip = run_cli(dir, "create " + shell_quote((dir / "out").string()) + " " + sources);
    EXPECT_EQ(zip.exit_code, 0) << zip.err;
    EXPECT_EQ(zip.out, (dir / "out.zip").string() + "\n");
    EXPECT_EQ(zip.err, "");
    EXPECT_EQ(list_zip(dir / "out.zip").names,
              (std::vector<std::string>{"사진/", "사진/a.txt", "notes.txt"}));

    // The key is given in capitals with spaces around it, yet it must select tgz: it is trimmed
    // and lowercased before it is looked up.
    CliResult tgz = run_cli(dir, "create --progress --format ' TGZ ' " +
                                     shell_quote((dir / "backup").string()) + " " + sources);
    EXPECT_EQ(tgz.exit_code, 0) << tgz.err;
    EXPECT_EQ(tgz.out, (dir / "backup.tgz").string() + "\n");
    // Three members are packed, so the steps are 1/3, 2/3 and 3/3 in whole percent, rounded down:
    // 33, 66, 100. One more 100 closes the run, so a reader of these lines must accept a repeated
    // value.
    EXPECT_EQ(tgz.err, "progress: 33\nprogress: 66\nprogress: 100\nprogress: 100\n");
    // Folder names end in a slash in the ZIP listing above but not in this TAR one.
    EXPECT_EQ(list_tar(dir / "backup.tgz").names,
              (std::vector<std::string>{"사진", "사진/a.txt", "notes.txt"}));
}

TEST(CliCreate, FailuresExitWithOneAndUsageErrorsWithTwo)
{
    ScratchDir dir;
    const std::string missing = (dir / "missing").string();
    CliResult failed =
        run_cli(dir, "create --format=tar " + shell_quote((dir / "x").string()) + " " + shell_quote(missing));
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "파일 또는 폴더를 찾을 수 없습니다:\n" + missing + "\n");

    // The source is missing here too, but the message is about the key, so the key is checked
    // before the sources. An unknown key is a failure (1), not a usage error (2), and is shown in
    // its normalised form, "rar".
    CliResult bad_key = run_cli(dir, "create --format ' RAR ' " + shell_quote((dir / "x").string()) + " " +
                                         shell_quote(missing));
    EXPECT_EQ(bad_key.exit_code, 1);
    EXPECT_EQ(bad_key.err, "지원하지 않는 압축 생성 형식입니다:\nrar\n");

    for (const std::string& args : {std::string(""), std::string("create"), std::string("create --bogus x y"),
                                    std::string("create --format"), std::string("frobnicate x")}) {
        CliResult usage = run_cli(dir, args);
        EXPECT_EQ(usage.exit_code, 2) << args;
        EXPECT_NE(usage.err.find("usage:"), std::string::npos) << args;
    }
    // The first command would have written x.tar, so a failed run must leave no archive behind.
    EXPECT_FALSE(fs::exists(dir / "x.tar"));
}

TEST(CliCreate, AFileAtTheFixedNameIsReplacedOnlyWithOverwrite)
{
    const std::string refused = "확장자를 고친 이름의 파일이 이미 있습니다:\n";
    const std::string hint = "\n덮어쓰려면 --overwrite 옵션을 지정하세요.\n";
    const struct {
        const char* given; // the name on the command line
        const char* options;
        bool replaced; // keep.zip holds the new archive afterwards
    } cases[] = {
        {"keep.tar.gz", "", false}, // fixed to keep.zip, which the user never named
        {"keep", "--format zip", false},
        {"keep.tar.gz", "--overwrite", true},
        {"keep.zip", "", true}, // named as it is: replaced as before
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.given) + " " + row.options);
        ScratchDir dir;
        write_file(dir / "src/a.txt", "a");
        // This text is no real ZIP, so reading it back proves the file was left alone, and a valid
        // listing proves it was replaced.
        write_file(dir / "keep.zip", "old archive");
        CliResult result = run_cli(dir, std::string("create ") + row.options + " " +
                                            shell_quote((dir / row.given).string()) + " " +
                                            shell_quote((dir / "src").string()));
        if (row.replaced) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(result.out, (dir / "keep.zip").string() + "\n");
            EXPECT_EQ(list_zip(dir / "keep.zip").names, (std::vector<std::string>{"src/", "src/a.txt"}));
        } else {
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, refused + (dir / "keep.zip").string() + hint);
            EXPECT_EQ(read_file(dir / "keep.zip"), "old archive");
        }
        EXPECT_FALSE(fs::exists(dir / "keep.zip.part"));
        // The archive may exist only under the corrected name: for keep.tar.gz, a file of that
        // name beside keep.zip would be wrong. The keep.zip row is exempt because there both names
        // are the same.
        EXPECT_FALSE(fs::exists(dir / row.given) && std::string(row.given) != "keep.zip");
    }
    // No file at the fixed name: nothing to ask about.
    ScratchDir dir;
    write_file(dir / "src/a.txt", "a");
    // Both parts of the extension give way: fresh.tar.gz becomes fresh.zip, not fresh.tar.zip.
    CliResult fresh = run_cli(dir, "create " + shell_quote((dir / "fresh.tar.gz").string()) + " " +
                                       shell_quote((dir / "src").string()));
    EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_EQ(fresh.out, (dir / "fresh.zip").string() + "\n");
}

} // namespace
