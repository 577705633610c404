// Fuzz target: any bytes read as a plain TAR stream, the way an extraction
// reads it: the member list to its end, then again from the start with every
// member's data. Headers, pax records, GNU long names and all sparse formats
// go through here. The reader must end its list or fail with its own error,
// and hand out data only inside the member it belongs to.
#include "scratch_file.h"
#include "tar/tar_reader.h"
#include "zip_service.h"

#include <cstdlib>

using namespace zip_service;

namespace {

// Checks what the reader promises its sink: offsets grow, and every piece
// lies within the member's size (with its holes). The bytes are summed so
// that the sanitizers see every one of them read.
class CheckingSink : public DataSink {
public:
    explicit CheckingSink(const TarMember& member) : _member(member) {}

    void write_at(std::uint64_t offset, const unsigned char* data, std::size_t size) override
    {
        if (offset < _end || offset > _member.size || size > _member.size - offset) std::abort();
        for (std::size_t i = 0; i < size; ++i) _sum += data[i];
        _end = offset + size;
        _stored += size;
    }

    std::uint64_t stored() const { return _stored; }
    unsigned sum() const { return _sum; }

private:
    const TarMember& _member;
    std::uint64_t _end = 0;
    std::uint64_t _stored = 0;
    unsigned _sum = 0;
};

volatile unsigned g_sink_sum;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Path input = write_scratch_input("tavimor-fuzz-tar", data, size);
    try {
        TarReader list(input, TarCompression::none);
        while (list.next()) {}
    } catch (const ArchiveError&) {
        // Damaged archives end here; the second pass still runs up to the damage.
    }
    try {
        TarReader reader(input, TarCompression::none);
        while (auto member = reader.next()) {
            CheckingSink sink(*member);
            reader.read_data(sink);
            // Stored data comes from the input itself: a member can never
            // yield more than the archive holds.
            if (sink.stored() > size) std::abort();
            if (!member->sparse && sink.stored() != member->size) std::abort();
            g_sink_sum = g_sink_sum + sink.sum();
        }
    } catch (const ArchiveError&) {
    }
    return 0;
}
