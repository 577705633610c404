// The readers take a path, so each fuzz input is written to one scratch file
// per process first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

inline std::filesystem::path write_scratch_input(const char* target, const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path path = [&] {
        auto folder = std::filesystem::temp_directory_path() / (std::string(target) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        return folder / "input";
    }();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}
