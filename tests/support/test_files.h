// Helpers every engine and command-line test uses: a scratch folder per test,
// whole-file reads and writes, and running shell commands and peer tools.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace fs = std::filesystem;

// Paths from UTF-8 text (the tests name many files in Korean).
inline fs::path u8path(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A fresh, resolved folder per test; removed afterwards, with the owner's
// permissions given back first so that tests of unreadable folders clean up.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "tavimor-test")
    {
        std::random_device random;
        path_ = fs::temp_directory_path() /
                (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(path_);
        path_ = fs::canonical(path_);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(
                 path_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
        // Trees deeper than the system's path limit defeat path-based removal.
        if (fs::exists(path_, ec)) std::system(("rm -rf '" + path_.string() + "'").c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& rest) const { return path_ / u8path(rest); }

private:
    fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& content = "")
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Single quotes for the POSIX shell.
inline std::string shell_quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

inline std::string shell_quote(const fs::path& path) { return shell_quote(path.string()); }

struct CommandResult {
    int exit_code = -1;
    std::string output; // standard output; standard error unless redirected goes to the test's
};

inline CommandResult run_command(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool tool_available(const std::string& tool)
{
    return run_command("command -v " + tool + " >/dev/null 2>&1").exit_code == 0;
}

// tavimorzip-cli with the given (already quoted) arguments; standard error
// is kept apart from standard output.
struct CliResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline CliResult run_cli(const ScratchDir& dir, const std::string& arguments)
{
    const fs::path err_file = dir.path() / "cli-stderr.txt";
    CommandResult result =
        run_command(shell_quote(std::string(TAVIMOR_CLI_PATH)) + " " + arguments + " 2>" + shell_quote(err_file));
    return {result.exit_code, result.output, read_file(err_file)};
}

} // namespace test_support
