// Helpers for the packing tests: scratch folders, files with chosen times,
// running peer tools, and listings of archives read by independent readers
// (Python's zipfile and tarfile, and a small ustar/pax parser here).
#pragma once

#include "test_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace test_support {

namespace fs = std::filesystem;

inline void set_mtime(const fs::path& path, long long seconds, long nanoseconds = 0)
{
#ifdef _WIN32
    // 100 ns steps since 1601; a link itself, not what it points to.
    HANDLE file =
        ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    const long long ticks = (seconds + 11644473600LL) * 10000000LL + nanoseconds / 100;
    FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFF),
                  static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32)};
    const bool done = ::SetFileTime(file, nullptr, &time, &time);
    ::CloseHandle(file);
    ASSERT_TRUE(done) << path;
#else
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = nanoseconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
#endif
}

// Local calendar time of POSIX seconds, as "YYYY-MM-DD hh:mm:ss".
inline std::string local_stamp(long long seconds)
{
    time_t value = static_cast<time_t>(seconds);
    struct tm parts {};
#ifdef _WIN32
    ::localtime_s(&parts, &value);
#else
    ::localtime_r(&value, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

inline std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (separator != '\n' || !current.empty()) parts.push_back(current);
    return parts;
}

inline std::string python_executable()
{
#ifdef TAVIMOR_PYTHON
    return TAVIMOR_PYTHON;
#else
    return "python3";
#endif
}

// Runs a Python script (text) with arguments; fails the test when Python does.
inline std::string run_python(const std::string& script, const std::vector<std::string>& args)
{
    std::string command = shell_quote(python_executable()) + " -c " + shell_quote(script);
    for (const auto& a : args) command += " " + shell_quote(a);
    CommandResult r = run_command(command + " 2>&1");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
}

// One line per ZIP entry, fields separated by "|":
// name, flag bits, create version, create system, extract version,
// external attributes high (octal), low (hex), method, local date/time,
// size, compressed size, CRC (hex), data (hex, small entries only).
// Then "testzip None" when every CRC checks out.
inline const char* ZIP_LIST_SCRIPT = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        data = z.read(i) if i.file_size < 256 else b""
        print("|".join([i.filename, str(i.flag_bits), str(i.create_version), str(i.create_system),
                        str(i.extract_version), "%o" % (i.external_attr >> 16), "%x" % (i.external_attr & 0xFFFF),
                        str(i.compress_type), "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time,
                        str(i.file_size), str(i.compress_size), "%08x" % i.CRC, data.hex()]))
    print("testzip", z.testzip())
)PY";

struct ZipListing {
    std::vector<std::vector<std::string>> entries;
    std::vector<std::string> names;
    bool crc_ok = false;
};

inline ZipListing list_zip(const fs::path& archive)
{
    ZipListing listing;
    for (const std::string& line : split(run_python(ZIP_LIST_SCRIPT, {host_text(archive)}), '\n')) {
        if (line == "testzip None")
            listing.crc_ok = true;
        else if (line.rfind("testzip", 0) == 0)
            continue;
        else {
            listing.entries.push_back(split(line, '|'));
            listing.names.push_back(listing.entries.back()[0]);
        }
    }
    return listing;
}

// One line per TAR member (compression detected by Python):
// name, type, mode (octal), uid, gid, uname, gname, size, mtime, linkname,
// pax records as key=value joined by ",", data (hex, small files only).
inline const char* TAR_LIST_SCRIPT = R"PY(
import sys, tarfile
with tarfile.open(sys.argv[1]) as t:
    for m in t.getmembers():
        pax = ",".join("%s=%s" % (k, v) for k, v in sorted(m.pax_headers.items()))
        data = t.extractfile(m).read().hex() if m.isreg() and m.size < 256 else ""
        print("|".join([m.name, m.type.decode(), "%o" % m.mode, str(m.uid), str(m.gid), m.uname, m.gname,
                        str(m.size), str(m.mtime), m.linkname, pax, data]))
)PY";

struct TarListing {
    std::vector<std::vector<std::string>> entries;
    std::vector<std::string> names;
};

inline TarListing list_tar(const fs::path& archive)
{
    TarListing listing;
    for (const std::string& line : split(run_python(TAR_LIST_SCRIPT, {host_text(archive)}), '\n')) {
        listing.entries.push_back(split(line, '|'));
        listing.names.push_back(listing.entries.back()[0]);
    }
    return listing;
}

// Raw view of an uncompressed TAR stream, block by block.
struct RawTarHeader {
    std::string name;
    char type = 0;
    std::string mode; // octal text as stored
    std::string magic; // 6 bytes
    std::string version;
    std::string link_name;
    std::string uname;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    bool checksum_ok = false;
    std::string data; // the data following the header (records for "x")
};

struct RawTar {
    std::vector<RawTarHeader> headers;
    std::size_t total_size = 0;
    std::size_t end_offset = 0; // where the first zero block starts
};

inline std::string c_field(const std::string& block, std::size_t offset, std::size_t length)
{
    std::string value = block.substr(offset, length);
    std::size_t nul = value.find('\0');
    return nul == std::string::npos ? value : value.substr(0, nul);
}

inline RawTar parse_raw_tar(const std::string& bytes)
{
    RawTar tar;
    tar.total_size = bytes.size();
    std::size_t offset = 0;
    while (offset + 512 <= bytes.size()) {
        std::string block = bytes.substr(offset, 512);
        if (block == std::string(512, '\0')) {
            tar.end_offset = offset;
            break;
        }
        RawTarHeader h;
        h.name = c_field(block, 0, 100);
        h.mode = c_field(block, 100, 8);
        h.size = std::strtoull(c_field(block, 124, 12).c_str(), nullptr, 8);
        h.mtime = std::strtoull(c_field(block, 136, 12).c_str(), nullptr, 8);
        h.type = block[156];
        h.link_name = c_field(block, 157, 100);
        h.magic = block.substr(257, 6);
        h.version = block.substr(263, 2);
        h.uname = c_field(block, 265, 32);
        unsigned sum = 0;
        for (std::size_t i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
        h.checksum_ok = std::strtoul(c_field(block, 148, 8).c_str(), nullptr, 8) == sum;
        offset += 512;
        h.data = bytes.substr(offset, h.size);
        offset += (h.size + 511) / 512 * 512;
        tar.headers.push_back(std::move(h));
    }
    return tar;
}

// Keeps every progress value an operation reports, in order.
struct Recorder {
    std::vector<int> values;
    std::function<void(int)> callback()
    {
        return [this](int v) { values.push_back(v); };
    }
};

} // namespace test_support
