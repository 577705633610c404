// Folder trees deeper than the system's path limit: made, listed and read one
// level at a time through open folders, as no whole path would reach them.
#pragma once

#include "test_files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace deep_tree {

namespace fs = std::filesystem;

#ifdef _WIN32
// Windows reaches any depth through extended-length paths ("\\?\C:\..."),
// up to 32,767 characters.
inline std::wstring extended(const fs::path& path)
{
    return L"\\\\?\\" + fs::absolute(path).lexically_normal().make_preferred().wstring();
}

inline void make(const fs::path& root, const std::vector<std::string>& folders, const std::string& file,
                 const std::string& content)
{
    std::wstring path = extended(root);
    for (const std::string& folder : folders) {
        path += L"\\" + test_support::u8path(folder).wstring();
        ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << folder;
    }
    path += L"\\" + test_support::u8path(file).wstring();
    HANDLE out =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE) << file;
    DWORD written = 0;
    const bool done = ::WriteFile(out, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    ::CloseHandle(out);
    ASSERT_TRUE(done && written == content.size()) << file;
}

inline std::set<std::string> listing(const fs::path& root)
{
    std::set<std::string> entries;
    std::vector<std::pair<std::wstring, std::string>> pending{{extended(root), ""}};
    while (!pending.empty()) {
        auto [folder, prefix] = std::move(pending.back());
        pending.pop_back();
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            const std::wstring wide = found.cFileName;
            if (wide == L"." || wide == L"..") continue;
            const auto u8 = fs::path(wide).u8string();
            const std::string name(u8.begin(), u8.end());
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                entries.insert(prefix + name + "/");
                pending.emplace_back(folder + L"\\" + wide, prefix + name + "/");
            } else {
                entries.insert(prefix + name);
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    return entries;
}

inline std::string read(const fs::path& root, const std::string& relative)
{
    std::wstring path = extended(root) + L"\\" + test_support::u8path(relative).make_preferred().wstring();
    HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string content;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
    ::CloseHandle(file);
    return content;
}

// Removed on the host side, where rm walks through open folders.
struct Removal {
    fs::path path;
    ~Removal()
    {
        if (!path.empty()) test_support::remove_on_host(path);
    }
};

// Wine reaches files through whole host paths, which stop at 4,096 bytes
// (Windows itself at 32,767 characters).
inline bool host_paths_stop_at_4096() { return test_support::under_wine(); }
#else
inline bool host_paths_stop_at_4096() { return false; }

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
    for (std::size_t slash; fd >= 0 && (slash = relative.find('/', start)) != std::string::npos;
         start = slash + 1) {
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
    for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<std::size_t>(n));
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
#endif

} // namespace deep_tree
