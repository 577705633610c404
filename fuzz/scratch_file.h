// The readers take a path, so each fuzz input is written to one scratch file
// per process first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include <unistd.h>

// <tmp>/<target>-<pid>-<random>, removed again when the process ends
// normally. The random part keeps a later process that is given the same
// pid (Wine hands them out again soon) out of whatever a killed run, or a
// tree too deep for Wine's remove_all, left behind.
struct ScratchFolder {
    std::filesystem::path path;
    explicit ScratchFolder(const char* target)
        : path(std::filesystem::temp_directory_path() /
               (std::string(target) + "-" + std::to_string(getpid()) + "-" +
                std::to_string(std::random_device()())))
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
