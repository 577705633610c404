// Helpers for the unpacking tests: scratch folders, file contents, listings
// of what an extraction left behind, and running peer tools.
#pragma once

#include "test_files.h"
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
using namespace test_support;
using Scratch = test_support::ScratchDir;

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
