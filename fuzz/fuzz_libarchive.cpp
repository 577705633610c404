// Fuzz target: any bytes, read as each kind libarchive reads (the first byte
// picks the kind, the rest is the archive), bypassing the signature tests so
// that damaged headers of every kind are reached. Every member goes through
// the member loop: the path guard and the output tree must keep everything
// inside the output folder whatever names, links and sizes the entries
// claim; listing and testing must end in a result or a failure, never a
// crash or a hang.
#include "codecs/file_source.h"
#include "core/archive_reader.h"
#include "formats/libarchive_reader.h"
#include "scratch_file.h"
#include "unpacking/extraction.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const fs::path& scratch()
{
    static const ScratchFolder folder("tavimor-fuzz-libarchive");
    static const bool made = fs::create_directories(folder.path / "guard");
    (void)made;
    return folder.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<zip_service::ReaderKind> kinds = zip_service::libarchive_reader_kinds();
    if (size < 1 || kinds.empty()) return 0; // a build without libarchive
    const zip_service::ReaderKind& kind = kinds[data[0] % kinds.size()];
    const fs::path input = scratch() / "input";
    const fs::path guard = scratch() / "guard";
    const fs::path output = guard / "out";
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    // One file for the three readings, as the detection hands it on.
    const zip_service::ArchiveFile archive{std::make_shared<zip_service::FileSource>(input), input, {}};
    try {
        fs::create_directories(output);
        auto reader = kind.open(archive, {});
        zip_service::extract_members(*reader, fs::canonical(output), {});
    } catch (const std::exception&) {
        // Refusals and damaged archives end here; that is the expected outcome.
    }
    try {
        auto reader = kind.open(archive, {});
        (void)zip_service::test_members(*reader, guard / "fresh");
    } catch (const std::exception&) {
    }
    try {
        auto reader = kind.open(archive, {});
        (void)zip_service::list_members(*reader);
    } catch (const std::exception&) {
    }
    for (const auto& entry : fs::directory_iterator(guard)) {
        if (entry.path().filename() != "out") std::abort(); // something escaped the folder
    }
    std::error_code ignored;
    fs::remove_all(output, ignored);
    return 0;
}
