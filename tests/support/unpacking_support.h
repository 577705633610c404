// Helpers for the unpacking tests: scratch folders, file contents, listings
// of what an extraction left behind, and running peer tools.
#pragma once

#include "zip_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace unpack_test {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class Scratch {
public:
    Scratch()
    {
        std::random_device random;
        _path = fs::temp_directory_path() /
                ("tavimor-unpack-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(_path);
        _path = fs::canonical(_path);
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(_path, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return _path; }
    fs::path operator/(const std::string& rest) const { return _path / zip_service::path_from_utf8(rest); }

private:
    fs::path _path;
};

inline void write_file(const fs::path& path, const std::string& content)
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

// Every entry below root, relative, "/" between components; folders end
// with "/", links with "@". Links are not followed.
inline std::set<std::string> listing(const fs::path& root)
{
    std::set<std::string> entries;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return entries;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string name = zip_service::path_to_utf8(it->path().lexically_relative(root));
        if (it->is_symlink()) name += "@";
        else if (it->is_directory()) name += "/";
        entries.insert(name);
    }
    return entries;
}

inline int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool have_tool(const std::string& name)
{
    return run("command -v " + name + " >/dev/null 2>&1") == 0;
}

inline std::string quote(const fs::path& path)
{
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

inline unsigned file_mode(const fs::path& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0xFFFFFFFF;
    return st.st_mode & 07777;
}

inline struct timespec file_mtime(const fs::path& path)
{
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

} // namespace unpack_test
