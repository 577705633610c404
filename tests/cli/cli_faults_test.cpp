// tavimorzip-cli under faults: stopped by a signal, killed outright, a disk
// that fills, a folder it may not write in, and the system's own words for
// file-system errors.
#include "packing_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <sys/mount.h>

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::string STOPPED = "작업이 중단되었습니다.\n";
const std::string FIRST_CONTENT = "first member\n";

std::string random_bytes(std::size_t size)
{
    std::mt19937_64 generator(12345);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t value = generator();
        std::memcpy(bytes.data() + i, &value, 8);
    }
    return bytes;
}

// Sources shared by every case: a small first member, then one large and
// incompressible enough that the task is still busy with it when a signal
// comes, and a middle-sized one for the full disk.
class CliFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        _data = new ScratchDir("tavimor-cli-faults-data");
        const fs::path& d = _data->path();
        write_file(d / "first.txt", FIRST_CONTENT);
        write_file(d / "big.bin", random_bytes(16u << 20));
        write_file(d / "mid.bin", random_bytes(2u << 20));
        run_python(R"PY(
import os, sys, zipfile
os.chdir(sys.argv[1])
with zipfile.ZipFile("middle.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.write("first.txt"); z.write("mid.bin")
)PY",
                   {d.string()});
    }
    static void TearDownTestSuite()
    {
        delete _data;
        _data = nullptr;
    }

    static fs::path data(const std::string& name) { return _data->path() / name; }

    ScratchDir scratch{"tavimor-cli-faults"};
    const fs::path& dir = scratch.path();

private:
    static ScratchDir* _data;
};

ScratchDir* CliFaults::_data = nullptr;

// The CLI in the background with its standard error on a pipe, so that a
// signal can follow its first progress line. The three stop signals start
// with their default actions, whatever the test itself was started with.
class BackgroundCli {
public:
    explicit BackgroundCli(const std::vector<std::string>& arguments)
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        _pid = ::fork();
        if (_pid == 0) {
            for (int number : {SIGINT, SIGTERM, SIGHUP}) std::signal(number, SIG_DFL);
            ::dup2(fds[1], 2);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::close(fds[0]);
            std::vector<char*> argv{const_cast<char*>(TAVIMOR_CLI_PATH)};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TAVIMOR_CLI_PATH, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        _err = ::fdopen(fds[0], "r");
    }
    ~BackgroundCli()
    {
        if (_pid > 0 && !_reaped) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_err) std::fclose(_err);
    }

    // Reads standard error up to the first progress line; false at its end.
    bool wait_for_progress()
    {
        char* line = nullptr;
        std::size_t capacity = 0;
        bool seen = false;
        while (!seen && ::getline(&line, &capacity, _err) > 0) {
            err_text += line;
            seen = std::string(line).starts_with("progress: ");
        }
        std::free(line);
        return seen;
    }

    void send(int number) { ::kill(_pid, number); }

    // Waits until the program has put its handler on SIGTERM (the bit in
    // SigCgt of its status); false when it has ended before that.
    bool wait_for_stop_handler()
    {
        const std::string status_path = "/proc/" + std::to_string(_pid) + "/status";
        while (true) {
            std::ifstream status(status_path);
            std::string line;
            bool caught = false;
            bool alive = false;
            while (std::getline(status, line)) {
                if (line.starts_with("State:")) alive = line.find('Z') == std::string::npos;
                if (line.starts_with("SigCgt:"))
                    caught = (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
            }
            if (!alive) return false;
            if (caught) return true;
            ::usleep(1000);
        }
    }

    // Waits for the end; the rest of standard error lands in err_text.
    int wait_status()
    {
        std::array<char, 4096> buffer{};
        std::size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), _err)) > 0) err_text.append(buffer.data(), n);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _reaped = true;
        return status;
    }

    std::string err_text;

private:
    pid_t _pid = -1;
    bool _reaped = false;
    FILE* _err = nullptr;
};

std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST_F(CliFaults, AStopSignalEndsTheTaskAtASafePointAndCleansUp)
{
    const struct {
        const char* verb;
        const char* format_or_archive; // a Format key to pack, an archive to unpack
        int signal;
    } cases[] = {
        {"create", "zip", SIGINT},          {"create", "tgz", SIGTERM},           {"create", "tbz2", SIGHUP},
        {"extract", "payload.zip", SIGINT}, {"extract", "payload.tbz2", SIGTERM},
    };
    // bzip2 where unpacked: slow enough to decode that the task is still busy.
    run_python(R"PY(
import os, sys, tarfile, zipfile
os.chdir(sys.argv[1])
with zipfile.ZipFile(sys.argv[2] + "/payload.zip", "w", zipfile.ZIP_BZIP2) as z:
    z.write("first.txt"); z.write("big.bin")
with tarfile.open(sys.argv[2] + "/payload.tbz2", "w:bz2") as t:
    t.add("first.txt"); t.add("big.bin")
)PY",
               {data("first.txt").parent_path().string(), dir.string()});
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.verb) + " " + row.format_or_archive + " " + strsignal(row.signal));
        ScratchDir work("tavimor-cli-stop");
        const bool pack = std::string(row.verb) == "create";
        const fs::path target = work.path() / ("out." + std::string(row.format_or_archive));
        const fs::path output = work.path() / "out";
        if (pack) write_file(target, "old target");

        BackgroundCli cli(
            pack ? std::vector<std::string>{"create", "--progress", "--format", row.format_or_archive,
                                            target.string(), data("first.txt").string(),
                                            data("big.bin").string()}
                 : std::vector<std::string>{"extract", "--progress", (dir / row.format_or_archive).string(),
                                            output.string()});
        ASSERT_TRUE(cli.wait_for_progress()) << cli.err_text;
        cli.send(row.signal);
        const int status = cli.wait_status();

        ASSERT_TRUE(WIFEXITED(status)) << "the CLI must end by itself, not by the signal";
        EXPECT_EQ(WEXITSTATUS(status), 128 + row.signal);
        EXPECT_EQ(cli.err_text, "progress: 50\n" + STOPPED);
        if (pack) {
            EXPECT_EQ(read_file(target), "old target");
            EXPECT_EQ(names_in(work.path()), std::set<std::string>{target.filename().string()})
                << "no .part left";
        } else {
            // A stop takes back what the task made: the new output folder goes
            // with the members written into it.
            EXPECT_FALSE(fs::exists(output));
        }
    }
}

// One member of 4 GiB of zeros in a 4 MB TAR.GZ: listing, testing or
// unpacking it decodes for seconds before the list is through. A stop
// comes through at once, and an unpacking stopped before its first write
// leaves nothing, the output folder included.
TEST_F(CliFaults, AStopSignalEndsListingTestingAndTheMemberListAtOnce)
{
    const fs::path archive = dir / "zeros.tgz";
    // gzip members one after another make one stream: a piece of 1 MiB of
    // zeros compressed once, repeated.
    run_python(R"PY(
import gzip, sys, tarfile
info = tarfile.TarInfo("zeros.bin")
info.size = 4 << 30
piece = gzip.compress(bytes(1 << 20), 9)
with open(sys.argv[1], "wb") as out:
    out.write(gzip.compress(info.tobuf(tarfile.GNU_FORMAT)))
    for _ in range(4096):
        out.write(piece)
    out.write(gzip.compress(bytes(10240)))
)PY",
               {archive.string()});
    for (const char* verb : {"list", "test", "extract"}) {
        SCOPED_TRACE(verb);
        const fs::path output = dir / "out";
        std::vector<std::string> arguments{verb, archive.string()};
        if (std::string(verb) == "extract") arguments.push_back(output.string());
        BackgroundCli cli(arguments);
        ASSERT_TRUE(cli.wait_for_stop_handler()) << cli.err_text;
        cli.send(SIGTERM);
        const int status = cli.wait_status();
        ASSERT_TRUE(WIFEXITED(status)) << "the CLI must end by itself, not by the signal";
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
        EXPECT_EQ(cli.err_text, STOPPED);
        EXPECT_FALSE(fs::exists(output)) << "the empty output folder is removed";
    }
}

TEST_F(CliFaults, APackKilledOutrightLeavesAPartThatTheNextPackReplaces)
{
    const fs::path target = dir / "out.zip";
    write_file(target, "old target");
    {
        BackgroundCli cli(
            {"create", "--progress", target.string(), data("first.txt").string(), data("big.bin").string()});
        ASSERT_TRUE(cli.wait_for_progress()) << cli.err_text;
        cli.send(SIGKILL);
        const int status = cli.wait_status();
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    EXPECT_TRUE(fs::exists(dir / "out.zip.part")) << "nothing can clean up after SIGKILL";
    EXPECT_EQ(read_file(target), "old target");

    CliResult again =
        run_cli(scratch, "create " + shell_quote(target) + " " + shell_quote(data("first.txt")) + " " +
                             shell_quote(data("big.bin")));
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_FALSE(fs::exists(dir / "out.zip.part"));
    const ZipListing listing = list_zip(target);
    EXPECT_EQ(listing.names, (std::vector<std::string>{"first.txt", "big.bin"}));
    EXPECT_TRUE(listing.crc_ok);
}

// A 1 MiB tmpfs mounted for the test, unmounted before its folder goes.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& mount_point) : _path(mount_point)
    {
        fs::create_directories(_path);
        if (::geteuid() != 0) {
            _reason = "mounting a small tmpfs needs root";
            return;
        }
        if (::mount("tmpfs", _path.c_str(), "tmpfs", 0, "size=1m") != 0) {
            _reason = std::string("mount not permitted here: ") + std::strerror(errno);
            return;
        }
        _mounted = true;
    }
    ~SmallDisk()
    {
        if (_mounted) ::umount(_path.c_str());
    }
    bool mounted() const { return _mounted; }
    const std::string& reason() const { return _reason; }

private:
    fs::path _path;
    bool _mounted = false;
    std::string _reason;
};

TEST_F(CliFaults, ADiskThatFillsFailsWithTheSystemsWordsAndCleansUp)
{
    const fs::path disk = dir / "disk";
    SmallDisk small(disk);
    if (!small.mounted()) GTEST_SKIP() << small.reason();
    write_file(disk / "full.zip", "old target");

    // Packing: the temporary file is what fills the disk.
    CliResult pack =
        run_cli(scratch, "create " + shell_quote(disk / "full.zip") + " " + shell_quote(data("first.txt")) +
                             " " + shell_quote(data("mid.bin")));
    EXPECT_EQ(pack.exit_code, 1);
    EXPECT_EQ(pack.err,
              std::string(std::strerror(ENOSPC)) + ":\n" + (disk / "full.zip.part").string() + "\n");
    EXPECT_EQ(read_file(disk / "full.zip"), "old target");
    EXPECT_EQ(names_in(disk), std::set<std::string>{"full.zip"});

    // Unpacking: the member that does not fit is named; the one before it stays whole.
    fs::remove(disk / "full.zip");
    CliResult unpack =
        run_cli(scratch, "extract " + shell_quote(data("middle.zip")) + " " + shell_quote(disk / "out"));
    EXPECT_EQ(unpack.exit_code, 1);
    EXPECT_EQ(unpack.err,
              std::string(std::strerror(ENOSPC)) + ":\n" + (disk / "out/mid.bin").string() + "\n");
    EXPECT_EQ(read_file(disk / "out/first.txt"), FIRST_CONTENT);
}

// The folder at `from` shown again at `to`, for the test only.
class BindMount {
public:
    BindMount(const fs::path& from, const fs::path& to) : _path(to)
    {
        fs::create_directories(to);
        _mounted = ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (!_mounted) _reason = std::string("bind mount not permitted here: ") + std::strerror(errno);
    }
    ~BindMount()
    {
        if (_mounted) ::umount(_path.c_str());
    }
    bool mounted() const { return _mounted; }
    const std::string& reason() const { return _reason; }

private:
    fs::path _path;
    bool _mounted = false;
    std::string _reason;
};

TEST_F(CliFaults, ASourceHoldingTheTargetsFolderUnderAnotherPathLeavesTheTemporaryFileOut)
{
    // A killed run left out.zip.part; the source shows the target's folder
    // again through a bind mount. Packing that temporary file while writing
    // it would fill the (small) disk.
    const fs::path disk = dir / "disk";
    SmallDisk small(disk);
    if (!small.mounted()) GTEST_SKIP() << small.reason();
    write_file(disk / "out.zip.part", std::string(64u << 10, 'p'));
    write_file(disk / "out.zip", "old archive");
    write_file(dir / "src/a.txt", "a");
    BindMount alias(disk, dir / "src/alias");
    if (!alias.mounted()) GTEST_SKIP() << alias.reason();

    CliResult pack =
        run_cli(scratch, "create " + shell_quote(disk / "out.zip") + " " + shell_quote(dir / "src"));
    EXPECT_EQ(pack.exit_code, 0) << pack.err;
    const ZipListing listing = list_zip(disk / "out.zip");
    EXPECT_EQ(listing.names, (std::vector<std::string>{"src/", "src/alias/", "src/a.txt"}));
    EXPECT_EQ(names_in(disk), std::set<std::string>{"out.zip"});
}

TEST_F(CliFaults, AFolderWithoutWritePermissionFailsWithTheSystemsWords)
{
    // Root writes anywhere: run the CLI as nobody then, who may read the
    // sources but not write in a folder of root's.
    std::string as_user;
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    write_file(locked / "out.zip", "old target");
    if (::geteuid() == 0) {
        if (!tool_available("setpriv")) GTEST_SKIP() << "running as root without setpriv to drop the rights";
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    } else {
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto run_as_user = [&](const std::string& arguments) {
        const fs::path err_file = dir / "cli-stderr.txt";
        CommandResult r = run_command(as_user + shell_quote(std::string(TAVIMOR_CLI_PATH)) + " " + arguments +
                                      " 2>" + shell_quote(err_file));
        return CliResult{r.exit_code, r.output, read_file(err_file)};
    };
    const std::string denied = std::strerror(EACCES);

    CliResult pack =
        run_as_user("create " + shell_quote(locked / "out.zip") + " " + shell_quote(data("first.txt")));
    EXPECT_EQ(pack.exit_code, 1);
    EXPECT_EQ(pack.err, denied + ":\n" + (locked / "out.zip.part").string() + "\n");
    EXPECT_EQ(read_file(locked / "out.zip"), "old target");

    CliResult unpack =
        run_as_user("extract " + shell_quote(data("middle.zip")) + " " + shell_quote(locked / "out"));
    EXPECT_EQ(unpack.exit_code, 1);
    EXPECT_EQ(unpack.err, denied + ":\n" + (locked / "out").string() + "\n");

    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(names_in(locked), std::set<std::string>{"out.zip"});
}

// A file stands where a folder is needed, for the archive's folder and for
// the output folder: the message is the system's text, then the path.
void expect_not_a_directory_messages(const ScratchDir& scratch, const fs::path& in_the_way,
                                     const fs::path& archive, const std::string& environment,
                                     const std::string& text)
{
    auto run = [&](const std::string& arguments) {
        const fs::path err_file = scratch.path() / "cli-stderr.txt";
        CommandResult r =
            run_command("env " + environment + " " + shell_quote(std::string(TAVIMOR_CLI_PATH)) + " " +
                        arguments + " 2>" + shell_quote(err_file));
        return CliResult{r.exit_code, r.output, read_file(err_file)};
    };
    CliResult pack = run("create " + shell_quote(in_the_way / "x.zip") + " " + shell_quote(archive));
    EXPECT_EQ(pack.exit_code, 1);
    EXPECT_EQ(pack.err, text + ":\n" + in_the_way.string() + "\n");
    CliResult unpack = run("extract " + shell_quote(archive) + " " + shell_quote(in_the_way / "sub"));
    EXPECT_EQ(unpack.exit_code, 1);
    EXPECT_EQ(unpack.err, text + ":\n" + (in_the_way / "sub").string() + "\n");
}

TEST_F(CliFaults, FileSystemErrorsShowTheSystemsTextAndThePath)
{
    expect_not_a_directory_messages(scratch, data("first.txt"), data("middle.zip"), "LC_ALL=C",
                                    std::strerror(ENOTDIR));
}

TEST_F(CliFaults, FileSystemErrorsReadInKoreanUnderAKoreanLocale)
{
    // The locale is built into the scratch folder, so the case does not
    // depend on which locales the machine has generated.
    const fs::path locales = dir / "locales";
    fs::create_directories(locales);
    if (run_command("localedef -i ko_KR -f UTF-8 " + shell_quote(locales / "ko_KR.UTF-8") +
                    " >/dev/null 2>&1")
            .exit_code != 0)
        GTEST_SKIP() << "localedef cannot build a Korean locale here";
    const std::string environment = "LOCPATH=" + shell_quote(locales) + " LANGUAGE= LC_ALL=ko_KR.UTF-8";
    // The expected text from the C library itself, read by another program.
    std::string korean = run_command("env " + environment + " " + shell_quote(python_executable()) +
                                     " -c 'import errno, locale, os; locale.setlocale(locale.LC_ALL, \"\"); "
                                     "print(os.strerror(errno.ENOTDIR))'")
                             .output;
    if (!korean.empty() && korean.back() == '\n') korean.pop_back();
    if (korean.empty() || korean == std::strerror(ENOTDIR))
        GTEST_SKIP() << "the C library's Korean translations are not installed";
    expect_not_a_directory_messages(scratch, data("first.txt"), data("middle.zip"), environment, korean);
}

} // namespace
