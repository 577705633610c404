// The readers take a path, so each fuzz input is written to one scratch file
// per process first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

// <tmp>/<target>-<pid>, removed again when the process ends normally.
struct ScratchFolder {
    std::filesystem::path path;
    explicit ScratchFolder(const char* target)
        : path(std::filesystem::temp_directory_path() /
               (std::string(target) + "-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

inline std::filesystem::path write_scratch_input(const char* target, const std::uint8_t* data,
                                                 std::size_t size)
{
    static const ScratchFolder folder(target);
    const std::filesystem::path path = folder.path / "input";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}
