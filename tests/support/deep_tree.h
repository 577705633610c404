// Folder trees deeper than the system's path limit: made, listed and read one
// level at a time through open folders, as no whole path would reach them.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace deep_tree {

namespace fs = std::filesystem;

// `folders` nested below root (which exists), and a file holding `content`
// in the deepest one.
inline void make(const fs::path& root, const std::vector<std::string>& folders, const std::string& file,
                 const std::string& content)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0) << root;
    for (const std::string& folder : folders) {
        ASSERT_EQ(::mkdirat(fd, folder.c_str(), 0755), 0) << folder;
        const int next = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0) << folder;
        fd = next;
    }
    const int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::close(fd);
    ASSERT_GE(out, 0) << file;
    ASSERT_EQ(::write(out, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(out);
}

// Every entry below root, relative, "/" between components; folders end with "/".
inline std::set<std::string> listing(const fs::path& root)
{
    std::set<std::string> entries;
    std::vector<std::pair<int, std::string>> pending;
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (top < 0) return entries;
    pending.emplace_back(top, "");
    while (!pending.empty()) {
        auto [fd, prefix] = std::move(pending.back());
        pending.pop_back();
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                entries.insert(prefix + name + "/");
                const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY);
                if (child >= 0) pending.emplace_back(child, prefix + name + "/");
            } else {
                entries.insert(prefix + name);
            }
        }
        ::closedir(dir);
    }
    return entries;
}

// The content of the file at `relative` ("/" between components) below root.
inline std::string read(const fs::path& root, const std::string& relative)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    std::size_t start = 0;
    for (std::size_t slash; fd >= 0 && (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
        const int next = ::openat(fd, relative.substr(start, slash - start).c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return "<missing>";
    const int file = ::openat(fd, relative.substr(start).c_str(), O_RDONLY);
    ::close(fd);
    if (file < 0) return "<missing>";
    std::string content;
    char buffer[4096];
    for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) content.append(buffer, static_cast<std::size_t>(n));
    ::close(file);
    return content;
}

// Removes the folder at the end of a scope with rm, which walks through open
// folders: removal by whole paths takes time quadratic in the depth.
struct Removal {
    fs::path path;
    ~Removal()
    {
        if (!path.empty()) std::system(("rm -rf '" + path.string() + "'").c_str());
    }
};

} // namespace deep_tree
