// Fuzz target: any bytes opened as an EGG archive, one volume (split sets need their neighbours beside it). Every header is read, then each
// file member's data through its decryption (with a fixed password), its
// decoder and its size and CRC-32 checks. A member the reader refuses does
// not stop the others. The reader must fail with its own error, and never
// hand out more bytes than a member's recorded size.
#include "egg_reader.h"
#include "scratch_file.h"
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
    const Path input = write_scratch_input("tavimor-fuzz-egg", data, size);
    std::uint64_t output = 0;
    std::vector<unsigned char> buffer(64 * 1024);
    try {
        EggReader reader(input);
        reader.set_password_prompt(
            [](const std::string&, bool) { return std::optional<std::string>("password12345!"); });
        const auto& members = reader.members();
        for (std::size_t index = 0; index < members.size(); ++index) {
            if (members[index].kind != EntryKind::file) continue;
            try {
                auto stream = reader.open(index);
                std::uint64_t total = 0;
                unsigned sum = 0;
                while (output < MAX_OUTPUT_PER_INPUT) {
                    const std::size_t n = stream->read(buffer.data(), buffer.size());
                    if (n == 0) break;
                    total += n;
                    if (n > buffer.size() || total > members[index].size) std::abort();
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
