// Helpers for the unpacking tests: scratch folders, file contents, listings
// of what an extraction left behind, and running peer tools.
#pragma once

#include "test_files.h"
#include "platform/platform.h"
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
#ifndef _WIN32
#include <unistd.h>
#endif

namespace test_support {

namespace fs = std::filesystem;
using Scratch = test_support::ScratchDir;

// The messages the unpacking side must show, byte for byte ({name} follows
// the ones that end in a line break).
inline const std::string UNSAFE = "안전하지 않은 압축 경로입니다:\n";
inline const std::string OUTSIDE = "압축 해제 폴더 밖을 가리키는 경로가 포함되어 있습니다:\n";
inline const std::string BAD_PATH = "압축 파일에 잘못된 경로가 포함되어 있습니다.";
inline const std::string LINK_Z = "보안을 위해 심볼릭 링크가 포함된 압축 파일은 해제하지 않습니다.\n항목: ";
// An encrypted member met without a password, and one encrypted in a way
// that is not read.
inline const std::string PASSWORD_NEEDED = "암호가 필요한 항목입니다.\n항목: ";
inline const std::string CIPHER_UNSUPPORTED = "지원하지 않는 방식으로 암호화된 항목입니다.\n항목: ";
inline const std::string LINK_T = "보안을 위해 링크가 포함된 TAR 파일은 해제하지 않습니다.\n항목: ";
inline const std::string SPECIAL = "보안을 위해 특수 파일이 포함된 TAR 파일은 해제하지 않습니다.\n항목: ";
inline const std::string TYPE = "지원하지 않는 TAR 항목 형식이 포함되어 있습니다.\n항목: ";
inline const std::string UNSUPPORTED =
    "현재 버전에서 해제할 수 없는 압축 형식입니다.\n\n지원 형식:\nZIP, JAR, TAR, TGZ, TAR.GZ, TBZ, TBZ2, "
    "TAR.BZ2, TAR.XZ, TXZ, TAR.ZST, TZST, 7Z, RAR, LZH, LHA, CAB, ISO, CPIO, XAR, ALZ, EGG, GZ, BZ2, XZ, "
    "ZST, "
    "LZMA, LZ4\n\n아직 지원하지 않는 형식:\nARJ, ACE, Z";

// Every entry below root, relative, "/" between components; folders end
// with "/", links with "@". Links are not followed.
inline std::set<std::string> listing(const fs::path& root)
{
    std::set<std::string> entries;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return entries;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto relative = it->path().lexically_relative(root).generic_u8string();
        std::string name(relative.begin(), relative.end());
        if (it->is_symlink() || zip_service::platform::is_link(it->path())) {
            // Windows' library takes a link for what it points to.
            name += "@";
            it.disable_recursion_pending();
        } else if (it->is_directory())
            name += "/";
        entries.insert(name);
    }
    return entries;
}

#ifdef _WIN32
// On the host, where the peer tools are (see run_host_shell).
inline int run(const std::string& command) { return run_host_shell(command); }
#else
inline int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline unsigned file_mode(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0xFFFFFFFF;
    return st.st_mode & 07777;
}
#endif

// Windows keeps no POSIX permission bits (only a read-only flag), so checks
// of member modes apply elsewhere only.
constexpr bool KEEPS_MODES = !ON_WINDOWS;
#ifdef _WIN32
inline unsigned file_mode(const fs::path& path)
{
    return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}
#endif

// Modification time in whole seconds since the epoch, and its nanoseconds.
struct FileTime {
    long long tv_sec = 0;
    long tv_nsec = 0;
};

inline FileTime file_mtime(const fs::path& path)
{
#ifdef _WIN32
    // The library reads whole seconds through the C runtime, which knows no
    // time before 1970: the system's own 100 ns count is asked instead.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return {};
    const long long ticks =
        static_cast<long long>((static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                               data.ftLastWriteTime.dwLowDateTime);
    const long long since_1970 = ticks - 116444736000000000LL;
    FileTime time;
    time.tv_sec = since_1970 >= 0 ? since_1970 / 10000000 : -((-since_1970 + 9999999) / 10000000);
    time.tv_nsec = static_cast<long>((since_1970 - time.tv_sec * 10000000) * 100);
    return time;
#else
    const auto since_epoch = std::chrono::file_clock::to_sys(fs::last_write_time(path)).time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    FileTime time;
    time.tv_sec = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
    time.tv_nsec = static_cast<long>(ns - time.tv_sec * 1000000000);
    return time;
#endif
}

} // namespace test_support
