// Fuzz target: any bytes opened as a ZIP archive. The central directory is
// read, then each member's data through to its size and CRC-32 checks. A
// member the reader refuses (encryption, an unknown method, damage) does not
// stop the others. The reader must fail with its own error, and never hand
// out more bytes than a member's recorded size.
#include "scratch_file.h"
#include "zip_reader.h"
#include "zip_service.h"

#include <cstdlib>

using namespace zip_service;

namespace {

// A member may legitimately expand to gigabytes from a few bytes; reading
// stops here so that one input cannot stall the run.
constexpr std::uint64_t MAX_OUTPUT_PER_INPUT = 64 * 1024 * 1024;

volatile unsigned g_sink_sum;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Path input = write_scratch_input("tavimor-fuzz-zip", data, size);
    std::uint64_t output = 0;
    std::vector<unsigned char> buffer(64 * 1024);
    try {
        ZipReader reader(input);
        for (const ZipMember& member : reader.members()) {
            if (member.is_folder) continue;
            try {
                auto stream = reader.open(member);
                std::uint64_t total = 0;
                unsigned sum = 0;
                while (output < MAX_OUTPUT_PER_INPUT) {
                    const std::size_t n = stream->read(buffer.data(), buffer.size());
                    if (n == 0) break;
                    total += n;
                    // Checked at once: the stream's own size test at its end
                    // comes too late for bytes already handed out.
                    if (n > buffer.size() || total > member.uncompressed_size) std::abort();
                    output += n;
                    for (std::size_t i = 0; i < n; ++i) sum += buffer[i];
                }
                g_sink_sum = g_sink_sum + sum;
            } catch (const InvalidValueError&) {
            }
        }
    } catch (const ArchiveError&) {
    }
    return 0;
}
