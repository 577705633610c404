// Fuzz target: any bytes, offered to the extraction as an archive. Whatever
// the input, the engine must end in success or one of its failures, write
// nothing outside the output folder, and never crash or hang.
#include "scratch_file.h"
#include "zip_service.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// One scratch folder per process: <tmp>/tavimor-fuzz-<pid>-<random>/{input, guard/out}.
// "guard" must hold nothing but "out" afterwards, whatever the archive says.
const fs::path& scratch()
{
    static const ScratchFolder folder("tavimor-fuzz");
    static const bool made = fs::create_directories(folder.path / "guard");
    (void)made;
    return folder.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path input = scratch() / "input";
    const fs::path guard = scratch() / "guard";
    const fs::path output = guard / "out";
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        zip_service::extract_archive(input, output);
    } catch (const std::exception&) {
        // Refusals and damaged archives end here; that is the expected outcome.
    }
    for (const auto& entry : fs::directory_iterator(guard)) {
        if (entry.path().filename() != "out") std::abort(); // something escaped the folder
    }
    std::error_code ignored;
    fs::remove_all(output, ignored);
    return 0;
}
