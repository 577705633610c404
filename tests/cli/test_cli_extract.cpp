// tavimorzip-cli extract: output, exit codes and progress lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drives the extract command through a shell and checks its exit code, both output streams and the
// unpacked files. Each test gets its own temporary folder with a small source tree, from which an
// archive is made when needed. The run helper gathers one run into a result, whose exit code stays
// -1 unless the program ends normally.
struct CliResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& text)
{
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

class CliExtract : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and a random number together keep test processes running side by side out
        // of each other's folders.
        std::random_device random;
        dir = fs::temp_directory_path() / ("tavimor-cli-extract-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(random()));
        fs::create_directories(dir / "src" / "docs");
        std::ofstream(dir / "src" / "docs" / "a.txt") << "alpha";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Standard output comes through the pipe while standard error goes to a file, so the two stay
    // separate and only one pipe needs draining. Arguments reach the shell as they are, so callers
    // must quote paths themselves.
    CliResult run_cli(const std::string& arguments)
    {
        const fs::path err_file = dir / "stderr.txt";
        const std::string command =
            quoted(TAVIMOR_CLI_PATH) + " " + arguments + " 2>" + quoted(err_file.string());
        CliResult result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, n);
        // pclose waits for the command to end, so the error file is complete when it is read
        // below.
        const int status = ::pclose(pipe);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = slurp(err_file);
        return result;
    }

    fs::path dir;
};

TEST_F(CliExtract, PrintsTheOutputFolderAndReportsProgress)
{
    // The archive is a gzipped tar despite its .zip name, so success depends on the format being
    // recognised by content.
    ASSERT_EQ(std::system(("cd " + quoted((dir / "src").string()) + " && tar --format=ustar -czf ../docs.zip docs")
                              .c_str()),
              0);
    const fs::path out = dir / "풀린 폴더";
    CliResult result = run_cli("extract --progress " + quoted((dir / "docs.zip").string()) + " " + quoted(out.string()));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, out.string() + "\n");
    // The tar holds docs and docs/a.txt: 1/2 is 50, 2/2 is 100, and a closing 100 follows.
    EXPECT_EQ(result.err, "progress: 50\nprogress: 100\nprogress: 100\n");
    EXPECT_EQ(slurp(out / "docs" / "a.txt"), "alpha");
}

TEST_F(CliExtract, FailuresExitWithOneAndPrintTheMessage)
{
    std::ofstream(dir / "notes.zip") << "only text";
    const fs::path out = dir / "out";
    CliResult unsupported = run_cli("extract " + quoted((dir / "notes.zip").string()) + " " + quoted(out.string()));
    EXPECT_EQ(unsupported.exit_code, 1);
    EXPECT_EQ(unsupported.out, "");
    EXPECT_EQ(unsupported.err,
              "현재 버전에서 해제할 수 없는 압축 형식입니다.\n\n지원 형식:\nZIP, JAR, TAR, TGZ, TAR.GZ, TBZ, TBZ2, "
              "TAR.BZ2\n\nALZ, EGG, LZH는 별도 해제 엔진이 필요합니다.\n");
    // A rejected archive must not leave an empty output folder behind.
    EXPECT_FALSE(fs::exists(out));

    CliResult missing = run_cli("extract " + quoted((dir / "missing.zip").string()) + " " + quoted(out.string()));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "압축 파일을 찾을 수 없습니다:\n" + (dir / "missing.zip").string() + "\n");

    for (const std::string& args : {std::string("extract"), std::string("extract only-one"),
                                    std::string("extract a b c"), std::string("extract --format zip a b")}) {
        CliResult usage = run_cli(args);
        EXPECT_EQ(usage.exit_code, 2) << args;
    }
}

} // namespace
