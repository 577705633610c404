// tavimorzip-cli with passwords: taken from the first line of standard
// input, never from the arguments; a wrong one ends with exit 1 and nothing
// written. Under Wine the peers check on the host what the Windows program
// wrote, and the runner feeds it the file after "<".
#include "test_files.h"

#include <gtest/gtest.h>

using namespace test_support;
namespace fs = std::filesystem;

namespace {

class CliPassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(scratch / "src/a.txt", "급여 명세서");
        write_file(scratch / "right.txt", "맞는 암호\n");
        write_file(scratch / "wrong.txt", "틀린 암호\n");
    }

    CliResult run_cli(const std::string& arguments) { return test_support::run_cli(scratch, arguments); }
    std::string at(const std::string& name) { return shell_quote((scratch / name).string()); }

    ScratchDir scratch{"tavimor-cli-password"};
};

TEST_F(CliPassword, CreateExtractTestAndListWithAPasswordFromStandardInput)
{
    struct Case {
        const char* encryption;
        const char* peer_check; // run in the scratch folder on ours.zip
    };
    for (const Case c : {Case{"aes256", "7zz t -bd -p'맞는 암호' ours.zip"},
                         Case{"zipcrypto", "unzip -tqq -P '맞는 암호' ours.zip"}}) {
        SCOPED_TRACE(c.encryption);
        fs::remove_all(scratch / "ours.zip");
        CliResult made = run_cli("create --password-stdin --encryption " + std::string(c.encryption) + " " +
                                 at("ours.zip") + " " + at("src") + " < " + at("right.txt"));
        ASSERT_EQ(made.exit_code, 0) << made.err;
        EXPECT_EQ(made.err.find("약한") != std::string::npos, std::string(c.encryption) == "zipcrypto")
            << "zipcrypto, and only it, is warned about: " << made.err;
        if (std::string(c.encryption) == "aes256" || tool_available("unzip"))
            EXPECT_EQ(
                run_command("cd " + shell_quote(scratch.path()) + " && " + c.peer_check + " >/dev/null 2>&1")
                    .exit_code,
                0);

        CliResult wrong = run_cli("extract --password-stdin " + at("ours.zip") + " " + at("refused") + " < " +
                                  at("wrong.txt"));
        EXPECT_EQ(wrong.exit_code, 1);
        // The traditional check byte lets one wrong password in 256 through;
        // the member's CRC-32 then refuses it.
        if (std::string(c.encryption) == "zipcrypto" && wrong.err.starts_with("CRC-32"))
            EXPECT_TRUE(wrong.err.starts_with("CRC-32 검사에 실패했습니다.")) << wrong.err;
        else
            EXPECT_EQ(wrong.err, "암호가 올바르지 않습니다.\n");
        EXPECT_FALSE(fs::exists(scratch / "refused"));

        CliResult right =
            run_cli("extract --password-stdin " + at("ours.zip") + " " + at("out") + " < " + at("right.txt"));
        EXPECT_EQ(right.exit_code, 0) << right.err;
        EXPECT_EQ(read_file(scratch / "out/src/a.txt"), "급여 명세서");
        fs::remove_all(scratch / "out");

        EXPECT_EQ(run_cli("test --password-stdin " + at("ours.zip") + " < " + at("right.txt")).exit_code, 0);
        CliResult tested = run_cli("test --password-stdin " + at("ours.zip") + " < " + at("wrong.txt"));
        EXPECT_EQ(tested.exit_code, 1);
        EXPECT_NE(tested.out.find("암호가 올바르지 않습니다."), std::string::npos) << tested.out;

        // Names stay readable without the password.
        CliResult listed = run_cli("list --json " + at("ours.zip") + " < /dev/null");
        EXPECT_NE(listed.out.find("\"name\":\"src/a.txt\""), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("\"encrypted\":true"), std::string::npos) << listed.out;

        // Without the option and without a terminal the engine says a password is needed.
        CliResult unasked = run_cli("extract " + at("ours.zip") + " " + at("unasked") + " < /dev/null");
        EXPECT_EQ(unasked.exit_code, 1);
        EXPECT_EQ(unasked.err, "암호가 필요한 항목입니다.\n항목: src/a.txt\n");
        EXPECT_FALSE(fs::exists(scratch / "unasked"));
    }
}

// The maker's encrypted EGG archives, one per cipher, with the same option.
TEST_F(CliPassword, EncryptedEggArchivesOpenOnlyWithTheRightPassword)
{
    const fs::path fixtures = fs::path(TAVIMOR_FIXTURES_DIR) / "egg-alz";
    if (!fs::is_directory(fixtures)) GTEST_SKIP() << "no fixture folder at " << fixtures;
    write_file(scratch / "egg-password.txt", "password12345!\n");
    struct Case {
        const char* archive;
        const char* content; // of its one member, test.txt
    };
    for (const Case c : {Case{"testzipenc.egg", "Hello there my name is Andrew."},
                         Case{"test128.egg", "Hello there my name is Andrew."},
                         Case{"test256.egg", "Hello there my name is Andrew."},
                         Case{"test_lea128_store.egg", "This is a test."},
                         Case{"test_lea256_store.egg", "This is a test."}}) {
        SCOPED_TRACE(c.archive);
        const std::string archive = shell_quote(fixtures / c.archive);
        CliResult wrong =
            run_cli("extract --password-stdin " + archive + " " + at("refused") + " < " + at("wrong.txt"));
        EXPECT_EQ(wrong.exit_code, 1);
        EXPECT_EQ(wrong.err, "암호가 올바르지 않습니다.\n");
        EXPECT_FALSE(fs::exists(scratch / "refused"));

        CliResult right =
            run_cli("extract --password-stdin " + archive + " " + at("out") + " < " + at("egg-password.txt"));
        EXPECT_EQ(right.exit_code, 0) << right.err;
        EXPECT_EQ(read_file(scratch / "out/test.txt"), c.content);
        fs::remove_all(scratch / "out");
        EXPECT_EQ(run_cli("test --password-stdin " + archive + " < " + at("egg-password.txt")).exit_code, 0);
    }
}

TEST_F(CliPassword, PasswordsGoOnlyWithZipAndNeverOnTheCommandLine)
{
    CliResult tar = run_cli("create --format tgz --password-stdin " + at("x.tgz") + " " + at("src") + " < " +
                            at("right.txt"));
    EXPECT_EQ(tar.exit_code, 1);
    EXPECT_EQ(tar.err, "암호는 ZIP 형식으로 압축할 때만 설정할 수 있습니다.\n");
    EXPECT_EQ(run_cli("create --password secret " + at("y.zip") + " " + at("src")).exit_code, 2);
    EXPECT_EQ(
        run_cli("create --encryption rot13 --password-stdin " + at("y.zip") + " " + at("src")).exit_code, 2);
    // No terminal to ask on: refused rather than packed without a password.
    CliResult no_terminal =
        run_cli("create --encryption aes256 " + at("z.zip") + " " + at("src") + " < /dev/null");
    EXPECT_EQ(no_terminal.exit_code, 1);
    EXPECT_FALSE(fs::exists(scratch / "z.zip"));
    EXPECT_NE(run_cli("create --help").out.find("파일 이름은 암호 없이도 보입니다"), std::string::npos);
}

} // namespace
