// What the reader fuzz targets share: every file member's stream read to its
// end, each batch of bytes checked against the member's recorded size at
// once (the stream's own size test at its end comes too late for bytes
// already handed out), within a budget of output per input.
#pragma once

#include "scratch_file.h"
#include "zip_service.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace fuzz_support {

// A member may legitimately expand to gigabytes from a few bytes; reading
// stops here so that one input cannot stall the run.
constexpr std::uint64_t MAX_OUTPUT_PER_INPUT = 64 * 1024 * 1024;

// Keeps the bytes read from being optimised away.
inline volatile unsigned sink_sum;

// The members of one input, read one after the other.
class MemberDrain {
public:
    // `open` gives the member's stream. A member the reader refuses
    // (encryption, an unknown method, damage) does not stop the others.
    template <class Open>
    void read_member(Open&& open, std::uint64_t recorded_size)
    {
        try {
            auto stream = open();
            std::uint64_t total = 0;
            unsigned sum = 0;
            while (_output < MAX_OUTPUT_PER_INPUT) {
                const std::size_t n = stream->read(_buffer.data(), _buffer.size());
                if (n == 0) break;
                total += n;
                if (n > _buffer.size() || total > recorded_size) std::abort();
                _output += n;
                for (std::size_t i = 0; i < n; ++i) sum += _buffer[i];
            }
            sink_sum = sink_sum + sum;
        } catch (const zip_service::InvalidValueError&) {
        }
    }

private:
    std::uint64_t _output = 0;
    std::vector<unsigned char> _buffer = std::vector<unsigned char>(64 * 1024);
};

// Any bytes opened as an archive of a listed reader (EGG, ALZ): every header
// is read, then each file member's data through its decryption (with a fixed
// password), its decoder and its size and CRC-32 checks. The reader must
// fail with its own error.
template <class Reader>
int fuzz_listed_reader(const char* scratch_name, const std::uint8_t* data, std::size_t size)
{
    const zip_service::Path input = write_scratch_input(scratch_name, data, size);
    MemberDrain drain;
    try {
        Reader reader(input);
        reader.set_password_prompt(
            [](const std::string&, bool) { return std::optional<std::string>("password12345!"); });
        const auto& members = reader.members();
        for (std::size_t index = 0; index < members.size(); ++index) {
            if (members[index].kind != zip_service::EntryKind::file) continue;
            drain.read_member([&] { return reader.open(index); }, members[index].size);
        }
    } catch (const zip_service::ArchiveError&) {
    }
    return 0;
}

} // namespace fuzz_support
