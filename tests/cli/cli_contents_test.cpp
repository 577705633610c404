// tavimorzip-cli list and test: what they print, their exit codes, and that
// they agree with extract; --help for every command, --version.
#include "test_files.h"

#include <gtest/gtest.h>

using namespace test_support;
namespace fs = std::filesystem;

namespace {

class CliContents : public ::testing::Test {
protected:
    // A TAR made by Python's tarfile: a folder, a file whose name needs JSON
    // escaping, and optionally a symbolic link.
    fs::path make_tar(const std::string& name, bool with_link)
    {
        const fs::path archive = dir / name;
        const std::string script = "import io, sys, tarfile\n"
                                   "t = tarfile.open(sys.argv[1], 'w')\n"
                                   "def add(name, kind, data=b'', link=''):\n"
                                   "    i = tarfile.TarInfo(name); i.type = kind; i.size = len(data); "
                                   "i.mtime = 1700000000; i.linkname = link\n"
                                   "    t.addfile(i, io.BytesIO(data))\n"
                                   "add('d', tarfile.DIRTYPE)\n"
                                   "add('d/\"따옴표\".txt', tarfile.REGTYPE, b'alpha')\n"
                                   "if sys.argv[2] == '1': add('l', tarfile.SYMTYPE, link='d')\n"
                                   "t.close()\n";
        EXPECT_EQ(run_command("python3 -c " + shell_quote(script) + " " + shell_quote(archive) + " " +
                              (with_link ? "1" : "0"))
                      .exit_code,
                  0);
        return archive;
    }

    CliResult run_cli(const std::string& arguments) { return test_support::run_cli(scratch, arguments); }

    ScratchDir scratch{"tavimor-cli-contents"};
    const fs::path& dir = scratch.path();
};

TEST_F(CliContents, ListPrintsEveryMemberAsTextOrJsonAndWritesNothing)
{
    const fs::path archive = make_tar("a.tar", true);
    const std::string quoted = shell_quote(archive);

    CliResult text = run_cli("list " + quoted);
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out, "2023-11-14T22:13:20Z             0  폴더  d\n"
                        "2023-11-14T22:13:20Z             5  파일  d/\"따옴표\".txt\n"
                        "2023-11-14T22:13:20Z             0  링크  l\n");

    CliResult json = run_cli("list --json " + quoted);
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, "{\"name\":\"d\",\"kind\":\"folder\",\"size\":0,\"modified\":\"2023-11-14T22:13:"
                        "20Z\",\"encrypted\":false}\n"
                        "{\"name\":\"d/"
                        "\\\"따옴표\\\".txt\",\"kind\":\"file\",\"size\":5,\"modified\":\"2023-11-14T22:13:"
                        "20Z\",\"encrypted\":false}\n"
                        "{\"name\":\"l\",\"kind\":\"symlink\",\"size\":0,\"modified\":\"2023-11-14T22:13:"
                        "20Z\",\"encrypted\":false}\n");
    // Every line is a JSON object that Python reads back.
    const CommandResult parsed = run_command(
        "printf '%s' " + shell_quote(json.out) +
        " | python3 -c 'import json, sys; print(\"|\".join(json.loads(l)[\"name\"] for l in sys.stdin))'");
    EXPECT_EQ(parsed.output, "d|d/\"따옴표\".txt|l\n");

    std::set<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) entries.insert(entry.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{"a.tar", "cli-stderr.txt"}));
}

// A lone .gz states no size its data is held to: "-" in text, null in JSON,
// where an .xz gives the size its index records.
TEST_F(CliContents, ASizeTheArchiveDoesNotStateIsADashOrNull)
{
    const fs::path single = fs::path(TAVIMOR_FIXTURES_DIR) / "formats" / "single";
    if (!fs::is_directory(single)) GTEST_SKIP() << "no fixture folder at " << single;
    const std::string gz = shell_quote(single / "hangul-doc.txt.gz");
    const std::string xz = shell_quote(single / "hangul-doc.txt.xz");

    EXPECT_EQ(run_cli("list " + gz).out, "2024-01-02T03:04:05Z             -  파일  한글 문서.txt\n");
    EXPECT_EQ(run_cli("list --json " + gz).out,
              "{\"name\":\"한글 문서.txt\",\"kind\":\"file\",\"size\":null,\"modified\":\"2024-01-02T03:04:"
              "05Z\",\"encrypted\":false}\n");
    EXPECT_EQ(run_cli("list " + xz).out, "-                              906  파일  hangul-doc.txt\n");
    EXPECT_EQ(run_cli("list --json " + xz).out,
              "{\"name\":\"hangul-doc.txt\",\"kind\":\"file\",\"size\":906,\"modified\":null,\"encrypted\":"
              "false}\n");
}

TEST_F(CliContents, TestExitsZeroOnlyWhenExtractWouldSucceed)
{
    // Windows can hold no name with a double quote: there that member is
    // refused too, by test and extract alike.
    const std::string quoted_name = ON_WINDOWS ? "오류  d/\"따옴표\".txt\n"
                                                 "      안전하지 않은 압축 경로입니다:\n"
                                                 "      d/\"따옴표\".txt\n"
                                               : "정상  d/\"따옴표\".txt\n";
    CliResult clean = run_cli("test " + shell_quote(make_tar("clean.tar", false)));
    EXPECT_EQ(clean.exit_code, ON_WINDOWS ? 1 : 0) << clean.err;
    EXPECT_EQ(clean.out, "정상  d\n" + quoted_name +
                             (ON_WINDOWS ? "해제할 수 없는 항목이 1개 있습니다.\n"
                                         : "모든 항목(2개)을 해제할 수 있습니다.\n"));

    const fs::path linked = make_tar("linked.tar", true);
    CliResult refused = run_cli("test " + shell_quote(linked));
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "정상  d\n" + quoted_name +
                               "오류  l\n"
                               "      보안을 위해 링크가 포함된 TAR 파일은 해제하지 않습니다.\n"
                               "      항목: l\n"
                               "해제할 수 없는 항목이 " +
                               (ON_WINDOWS ? "2" : "1") + "개 있습니다.\n");
    EXPECT_FALSE(fs::exists(dir / "linked"));

    // extract stops at that very member with that very message.
    CliResult extract = run_cli("extract " + shell_quote(linked) + " " + shell_quote(dir / "out"));
    EXPECT_EQ(extract.exit_code, 1);
    EXPECT_EQ(extract.err, ON_WINDOWS ? "안전하지 않은 압축 경로입니다:\nd/\"따옴표\".txt\n"
                                      : "보안을 위해 링크가 포함된 TAR 파일은 해제하지 않습니다.\n항목: l\n");

    CliResult missing = run_cli("test " + shell_quote(dir / "missing.tar"));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "압축 파일을 찾을 수 없습니다:\n" + (dir / "missing.tar").string() + "\n");
}

TEST_F(CliContents, TestAndExtractAgreeOnNamesTooLongForTheFileSystem)
{
    // test judges names against the file system of the archive's folder,
    // where the new folder of an unpacking would go; extract meets the same
    // limit when it creates the file. Linux takes 255 bytes per name,
    // Windows 255 UTF-16 units.
    struct Case {
        std::string label;
        std::string script; // writes the archive at sys.argv[1]
        bool hangul; // long in UTF-8 bytes, short in UTF-16 units
    };
    const std::vector<Case> cases = {
        {"zip, 256 ASCII bytes",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('a' * 256, 'x')\n",
         false},
        {"tar, 86 Hangul syllables (258 bytes)",
         "import io, sys, tarfile\n"
         "with tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT) as t:\n"
         "    i = tarfile.TarInfo('\uac00' * 86); i.size = 1; t.addfile(i, io.BytesIO(b'x'))\n",
         true},
        {"zip, 90 CP949 syllables (270 bytes decoded)",
         // zipfile stores only ASCII or UTF-8 names: a placeholder of the
         // same length is put in, then its bytes replaced.
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('q' * 180, 'x')\n"
         "data = open(sys.argv[1], 'rb').read().replace(b'q' * 180, '\uac00'.encode('cp949') * 90)\n"
         "open(sys.argv[1], 'wb').write(data)\n",
         true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        // Wine keeps Windows' count in UTF-16 units, but stores names on the
        // host's file system, which counts bytes.
        if (c.hangul && under_wine()) continue;
        const fs::path archive = dir / ("long" + std::to_string(i) + ".bin");
        ASSERT_EQ(run_command("python3 -c " + shell_quote(c.script) + " " + shell_quote(archive)).exit_code,
                  0);
        const CliResult test = run_cli("test " + shell_quote(archive));
        const CliResult extract = run_cli("extract " + shell_quote(archive) + " " + shell_quote(dir / "out"));
        EXPECT_EQ(test.exit_code, extract.exit_code) << test.out << extract.err;
        if (ON_WINDOWS && c.hangul) {
            EXPECT_EQ(extract.exit_code, 0) << extract.err;
            continue;
        }
        EXPECT_EQ(extract.exit_code, 1);
        // The same words as extract's, for the same name in the new folder.
        const std::string words = extract.err.substr(0, extract.err.find('\n'));
        EXPECT_NE(test.out.find("\n      " + words + "\n"), std::string::npos) << test.out << extract.err;
        EXPECT_NE(test.out.find("해제할 수 없는 항목이 1개 있습니다."), std::string::npos) << test.out;
    }
}

TEST_F(CliContents, ControlCharactersInNamesAreEscapedInTextButNotInJson)
{
    struct Row {
        std::string name;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {"red\033[31m.txt", "red\\033[31m.txt"},
        {"fake\n2023-11-14T22:13:20Z  1  파일  ok", "fake\\n2023-11-14T22:13:20Z  1  파일  ok"},
        {"back\\slash", "back\\\\slash"},
        {"tab\there\r", "tab\\there\\r"},
        {"del\x7f", "del\\177"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\302\\233"
         "2J"},
        {"bad\xff\xc3utf8", "bad\\377\\303utf8"},
        {"한글 그대로", "한글 그대로"},
    };
    const std::string link_name = "evil\033]0;title\a";
    const std::string link_shown = "evil\\033]0;title\\a";
    // The names reach Python as hex, so every byte arrives as it is.
    std::string hex_names;
    for (const Row& row : rows) {
        for (const unsigned char c : row.name) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", c);
            hex_names += pair;
        }
        hex_names += ' ';
    }
    const fs::path archive = dir / "names.tar";
    const std::string script =
        "import io, sys, tarfile\n"
        "t = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT, encoding='utf-8', "
        "errors='surrogateescape')\n"
        "for h in sys.argv[2].split():\n"
        "    i = tarfile.TarInfo(bytes.fromhex(h).decode('utf-8', 'surrogateescape'))\n"
        "    i.size = 1; i.mtime = 1700000000; t.addfile(i, io.BytesIO(b'x'))\n"
        "i = tarfile.TarInfo(sys.argv[3]); i.type = tarfile.SYMTYPE; i.linkname = 'x'; i.mtime = 1700000000\n"
        "t.addfile(i)\n"
        "t.close()\n";
    ASSERT_EQ(run_command("python3 -c " + shell_quote(script) + " " + shell_quote(archive) + " " +
                          shell_quote(hex_names) + " " + shell_quote(link_name))
                  .exit_code,
              0);

    const CliResult list = run_cli("list " + shell_quote(archive));
    EXPECT_EQ(list.exit_code, 0) << list.err;
    std::string expected;
    for (const Row& row : rows) expected += "2023-11-14T22:13:20Z             1  파일  " + row.shown + "\n";
    expected += "2023-11-14T22:13:20Z             0  링크  " + link_shown + "\n";
    EXPECT_EQ(list.out, expected);

    // test shows the names alike, also inside the message that names one.
    const CliResult test = run_cli("test " + shell_quote(archive));
    EXPECT_EQ(test.exit_code, 1);
    // Windows refuses the control characters in the name before it sees the link.
    const std::string link_words = ON_WINDOWS ? "안전하지 않은 압축 경로입니다:\n      " + link_shown
                                              : "보안을 위해 링크가 포함된 TAR 파일은 해제하지 "
                                                "않습니다.\n      항목: " +
                                                    link_shown;
    EXPECT_NE(test.out.find("오류  " + link_shown + "\n      " + link_words + "\n"), std::string::npos)
        << test.out;
    for (const Row& row : rows)
        EXPECT_NE(test.out.find("  " + row.shown + "\n"), std::string::npos) << row.shown;
    for (const char c : test.out + list.out) EXPECT_FALSE(c == '\033' || c == '\r' || c == '\x7f');

    // JSON carries the names as they are (control characters as \u escapes).
    const CliResult json = run_cli("list --json " + shell_quote(archive));
    EXPECT_NE(json.out.find("\"name\":\"red\\u001b[31m.txt\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"name\":\"back\\\\slash\""), std::string::npos) << json.out;
}

TEST_F(CliContents, EveryCommandHasHelpAndUsageErrorsExitWithTwo)
{
    for (const std::string command : {"create", "extract", "list", "test"}) {
        CliResult help = run_cli(command + " --help");
        EXPECT_EQ(help.exit_code, 0) << command;
        EXPECT_TRUE(help.out.starts_with("usage: tavimorzip-cli " + command + " ")) << help.out;
        EXPECT_EQ(help.err, "");
    }
    CliResult general = run_cli("--help");
    EXPECT_EQ(general.exit_code, 0);
    for (const std::string command : {"create", "extract", "list", "test"})
        EXPECT_NE(general.out.find("tavimorzip-cli " + command), std::string::npos) << command;
    // The Format keys, in the save dialog's order with the default first.
    EXPECT_NE(general.out.find("\nKEY: zip (default), tar, tgz, tar.gz, tbz2, tar.bz2\n"), std::string::npos)
        << general.out;
    EXPECT_NE(
        run_cli("create --help").out.find("\n  --format KEY  zip(기본), tar, tgz, tar.gz, tbz2, tar.bz2\n"),
        std::string::npos);

    CliResult version = run_cli("--version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "tavimorzip-cli " TAVIMOR_VERSION "\n");

    for (const std::string args : {"", "bogus", "list", "list a b", "list --progress a", "test", "test a b",
                                   "test --json a", "extract --json a b"}) {
        CliResult usage = run_cli(args);
        EXPECT_EQ(usage.exit_code, 2) << args;
        EXPECT_EQ(usage.out, "") << args;
        EXPECT_TRUE(usage.err.starts_with("usage:")) << args;
    }
}

} // namespace
