// Fuzz target: any bytes opened as a ZIP archive. The central directory is
// read, then each member's data through to its size and CRC-32 checks (see
// member_streams.h). The reader must fail with its own error.
#include "member_streams.h"
#include "zip/zip_reader.h"

using namespace zip_service;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Path input = write_scratch_input("tavimor-fuzz-zip", data, size);
    fuzz_support::MemberDrain drain;
    try {
        ZipReader reader(input);
        for (const ZipMember& member : reader.members()) {
            if (member.is_folder) continue;
            drain.read_member([&] { return reader.open(member); }, member.uncompressed_size);
        }
    } catch (const ArchiveError&) {
    }
    return 0;
}
