// Helpers every engine and command-line test uses: a scratch folder per test,
// whole-file reads and writes, and running shell commands and peer tools.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#ifdef _WIN32
#include <process.h>
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>
#include <chrono>
#include <cstring>
#include <vector>
#include <thread>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace test_support {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool ON_WINDOWS = true;
inline int process_id() { return ::_getpid(); }
inline bool running_as_root() { return false; }
// Wine's own export, absent from Windows.
inline bool under_wine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
#else
constexpr bool ON_WINDOWS = false;
inline int process_id() { return ::getpid(); }
inline bool running_as_root() { return ::geteuid() == 0; }
inline bool under_wine() { return false; }
#endif

// Paths from UTF-8 text (the tests name many files in Korean).
inline fs::path u8path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

#ifdef _WIN32
inline bool holds_link(const fs::path& folder);
inline void remove_on_host(const fs::path& path);
inline std::string host_path(const fs::path& path);
inline int run_host_shell(const std::string& script);
#endif

// A fresh, resolved folder per test; removed afterwards, with the owner's
// permissions given back first so that tests of unreadable folders clean up.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "tavimor-test")
    {
        std::random_device random;
        _path = fs::temp_directory_path() /
                (prefix + "-" + std::to_string(process_id()) + "-" + std::to_string(random()));
        fs::create_directories(_path);
        _path = fs::canonical(_path);
    }
    ~ScratchDir()
    {
        std::error_code ec;
#ifdef _WIN32
        // libstdc++ takes a link for what it points to: remove_all would
        // empty the link's target and then, under Wine, spin on the link it
        // cannot delete. Links are made on the host side, so removed there.
        if (holds_link(_path)) remove_on_host(_path);
#else
        for (auto it =
                 fs::recursive_directory_iterator(_path, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
#endif
        fs::remove_all(_path, ec);
        // Trees deeper than the system's path limit defeat path-based removal.
#ifdef _WIN32
        if (fs::exists(_path, ec)) remove_on_host(_path); // or a link Wine hides
#else
        if (fs::exists(_path, ec)) std::system(("rm -rf '" + _path.string() + "'").c_str());
#endif
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return _path; }
    fs::path operator/(const std::string& rest) const { return _path / u8path(rest); }

private:
    fs::path _path;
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
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A path for the POSIX shell; on Windows under Wine the host's own path,
// since commands run there (see run_host_shell).
inline std::string shell_quote(const fs::path& path)
{
#ifdef _WIN32
    return shell_quote(host_path(path));
#else
    return shell_quote(path.string());
#endif
}

struct CommandResult {
    int exit_code = -1;
    std::string output; // standard output; standard error unless redirected goes to the test's
};

#ifndef _WIN32
inline CommandResult run_command(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
#endif

#ifdef _WIN32
// Under Wine a Windows program can start a host (Linux) program but gets
// neither its output nor its exit status back, so a host shell script is
// run that leaves its status in a file, and the file is waited for.
inline std::string host_path(const fs::path& path)
{
    using ToUnix = char*(__cdecl*)(const wchar_t*);
    const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!to_unix) return {};
    // Wine names only what exists: the nearest existing folder, then the rest.
    const fs::path full = fs::absolute(path);
    fs::path existing = full;
    std::error_code ec;
    while (existing.has_relative_path() && !fs::exists(fs::symlink_status(existing, ec)))
        existing = existing.parent_path();
    char* unix_path = to_unix(existing.c_str());
    if (!unix_path) return {};
    std::string out(unix_path);
    ::HeapFree(::GetProcessHeap(), 0, unix_path);
    const auto rest = full.lexically_relative(existing).generic_u8string();
    if (!rest.empty() && rest != u8".") out += "/" + std::string(rest.begin(), rest.end());
    return out;
}

inline int run_host_shell(const std::string& script)
{
    static int counter = 0;
    const fs::path work_folder = fs::temp_directory_path();
    const std::string stem = "tavimor-host-" + std::to_string(process_id()) + "-" + std::to_string(++counter);
    const fs::path script_file = work_folder / (stem + ".sh");
    const fs::path status_file = work_folder / (stem + ".status");
    {
        std::ofstream out(script_file, std::ios::binary);
        out << "(" << script << ")\nstatus=$?\necho $status > "
            << shell_quote(host_path(status_file) + ".tmp") << "\nmv "
            << shell_quote(host_path(status_file) + ".tmp") << " " << shell_quote(host_path(status_file))
            << "\n";
    }
    std::wstring command = L"sh \"" + fs::path(host_path(script_file)).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return -1;
    if (process.hProcess) ::CloseHandle(process.hProcess);
    if (process.hThread) ::CloseHandle(process.hThread);
    while (!fs::exists(status_file)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int status = -1;
    std::ifstream(status_file) >> status;
    std::error_code ignored;
    fs::remove(status_file, ignored);
    fs::remove(script_file, ignored);
    return status;
}
#endif

#ifdef _WIN32
// Whether a link (reparse point) lies anywhere below `folder`; links are
// not followed, and dangling ones, which Wine does not list, are not seen.
inline bool holds_link(const fs::path& folder)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const DWORD attributes = ::GetFileAttributesW(it->path().c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && holds_link(it->path())) return true;
    }
    return false;
}

inline void remove_on_host(const fs::path& path)
{
    const std::string host = host_path(path);
    if (!host.empty()) run_host_shell("rm -rf " + shell_quote(host));
}
#endif

// Sets or (with nullptr) removes a variable of this process's environment.
inline void set_environment(const char* name, const char* value)
{
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

// The engine's thread counts forced (TAVIMOR_TEST_THREADS) for as long as
// it lives, so that work finishes out of order on any machine.
class ThreadCount {
public:
    explicit ThreadCount(const char* count) { set_environment("TAVIMOR_TEST_THREADS", count); }
    ~ThreadCount() { set_environment("TAVIMOR_TEST_THREADS", nullptr); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
};

// Points the environment's home folder elsewhere for as long as it lives.
class HomeOverride {
public:
#ifdef _WIN32
    explicit HomeOverride(const fs::path& home)
    {
        if (const wchar_t* old = ::_wgetenv(L"USERPROFILE")) _saved = old;
        ::_wputenv_s(L"USERPROFILE", home.c_str());
    }
    ~HomeOverride() { ::_wputenv_s(L"USERPROFILE", _saved ? _saved->c_str() : L""); }

private:
    std::optional<std::wstring> _saved;
#else
    explicit HomeOverride(const fs::path& home)
    {
        if (const char* old = std::getenv("HOME")) _saved = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeOverride()
    {
        if (_saved)
            ::setenv("HOME", _saved->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<std::string> _saved;
#endif
};

// A path as text for a command on the host (see run_command).
inline std::string host_text(const fs::path& path)
{
#ifdef _WIN32
    return host_path(path);
#else
    return path.string();
#endif
}

// A FIFO at `path`; 0 on success as mkfifo. Windows has none: tests that
// need one skip there first.
inline int make_fifo(const fs::path& path, unsigned mode = 0600)
{
#ifdef _WIN32
    (void)path;
    (void)mode;
    return -1;
#else
    return ::mkfifo(path.c_str(), static_cast<mode_t>(mode));
#endif
}

#define SKIP_WITHOUT_FIFOS()                                                                                 \
    if (::test_support::ON_WINDOWS) GTEST_SKIP() << "Windows has no FIFOs"
#define SKIP_WITHOUT_MODES()                                                                                 \
    if (::test_support::ON_WINDOWS) GTEST_SKIP() << "Windows keeps no POSIX permission bits"

// A symbolic link at `link` to `target`. On Windows under Wine it is made on
// the host side, where Windows programs see it as a reparse point (Wine does
// not make links itself).
inline void make_link(const fs::path& target, const fs::path& link, bool to_folder = true)
{
#ifdef _WIN32
    std::string target_text = target.is_absolute() ? host_path(target) : target.generic_string();
    ASSERT_FALSE(target_text.empty()) << "no host side to make links on";
    ASSERT_EQ(run_host_shell("ln -s " + shell_quote(target_text) + " " + shell_quote(host_path(link))), 0)
        << link;
    (void)to_folder;
#else
    if (to_folder)
        fs::create_directory_symlink(target, link);
    else
        fs::create_symlink(target, link);
#endif
}

// A junction (a folder mount point, Windows' other kind of link) at `link`
// to the folder `target`; false where the system will not make one (Wine).
inline bool make_junction(const fs::path& target, const fs::path& link)
{
#ifdef _WIN32
    if (!fs::create_directory(link)) return false;
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const std::wstring print = fs::absolute(target).wstring();
    // REPARSE_DATA_BUFFER for a mount point: a header, then both names.
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(8 + 8 + names);
    auto put16 = [&](std::size_t at, std::size_t value) {
        buffer[at] = static_cast<unsigned char>(value & 0xFF);
        buffer[at + 1] = static_cast<unsigned char>(value >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, 8 + names);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, print.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    HANDLE folder = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool made = false;
    if (folder != INVALID_HANDLE_VALUE) {
        DWORD ignored = 0;
        made = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), nullptr, 0, &ignored, nullptr);
        ::CloseHandle(folder);
    }
    if (!made) fs::remove(link);
    return made;
#else
    (void)target;
    (void)link;
    return false;
#endif
}

#ifdef _WIN32
// Peer tools run on the host; their output comes back through a file.
inline CommandResult run_command(const std::string& command)
{
    static int counter = 0;
    const fs::path output =
        fs::temp_directory_path() /
        ("tavimor-host-output-" + std::to_string(process_id()) + "-" + std::to_string(++counter));
    CommandResult result;
    result.exit_code = run_host_shell("(" + command + ") > " + shell_quote(output));
    result.output = read_file(output);
    std::error_code ignored;
    fs::remove(output, ignored);
    return result;
}
#endif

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

#ifndef _WIN32
inline CliResult run_cli(const ScratchDir& dir, const std::string& arguments)
{
    const fs::path err_file = dir.path() / "cli-stderr.txt";
    CommandResult result = run_command(shell_quote(std::string(TAVIMOR_CLI_PATH)) + " " + arguments + " 2>" +
                                       shell_quote(err_file));
    return {result.exit_code, result.output, read_file(err_file)};
}
#else
// The words of a command line as the tests write it for a POSIX shell:
// single quotes, double quotes and backslashes as the shell reads them.
inline std::vector<std::string> shell_words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            word += line.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

// A host path (as shell_quote(path) gives it) in the form Windows programs
// use; other text unchanged.
inline std::wstring windows_argument(const std::string& word)
{
    const std::wstring wide = u8path(word).wstring();
    if (word.empty() || word[0] != '/') return wide;
    using ToDos = wchar_t*(__cdecl*)(const char*);
    const auto to_dos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    wchar_t* dos = to_dos ? to_dos(word.c_str()) : nullptr;
    if (!dos) return wide;
    std::wstring out(dos);
    ::HeapFree(::GetProcessHeap(), 0, dos);
    return out;
}

// One argument quoted as the C runtime splits a command line.
inline std::wstring quote_argument(const std::wstring& argument)
{
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The Windows build of the CLI, started directly with its two outputs sent
// to files in the scratch folder.
// As a POSIX shell would run it: "< FILE" among the arguments (a host path)
// becomes the program's standard input, NUL otherwise.
inline CliResult run_cli(const ScratchDir& dir, const std::string& arguments)
{
    std::wstring command = quote_argument(windows_argument(TAVIMOR_CLI_PATH));
    std::wstring input = L"NUL";
    const std::vector<std::string> words = shell_words(arguments);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "<" && i + 1 < words.size()) {
            if (words[++i] != "/dev/null") input = windows_argument(words[i]);
            continue;
        }
        command += L" " + quote_argument(windows_argument(words[i]));
    }
    // Standard output goes beside the scratch folder, whose listing some tests check.
    static int counter = 0;
    const fs::path out_file =
        fs::temp_directory_path() /
        ("tavimor-cli-stdout-" + std::to_string(process_id()) + "-" + std::to_string(++counter));
    const fs::path err_file = dir.path() / "cli-stderr.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto open_output = [&](const fs::path& path) {
        return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = open_output(out_file);
    HANDLE err = open_output(err_file);
    HANDLE in = ::CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    CliResult result;
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &process)) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code)) result.exit_code = static_cast<int>(code);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
    }
    for (HANDLE handle : {in, out, err})
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    // Text the program writes ends its lines as Windows does.
    const auto unix_lines = [](std::string text) {
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
        return text;
    };
    result.out = unix_lines(read_file(out_file));
    result.err = unix_lines(read_file(err_file));
    std::error_code ignored;
    fs::remove(out_file, ignored);
    return result;
}
#endif

} // namespace test_support
