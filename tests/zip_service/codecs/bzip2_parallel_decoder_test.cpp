// Block by block on a pool, bzip2 streams must decode to exactly what the
// plain decoder gives, damage included: the same bytes before the failure
// and the same message.
#include "codecs/decoder_input.h"
#include "core/work_pool.h"
#include "unpacking_support.h"

#include <random>

using namespace zip_service;
using namespace test_support;

namespace {

struct Outcome {
    std::string data;
    std::string failure;
};

// Read in uneven pieces, so that blocks end in the middle of a read.
Outcome drain(ByteSource& source)
{
    Outcome outcome;
    std::vector<unsigned char> buffer(70001);
    std::size_t piece = 1;
    try {
        while (std::size_t n = source.read(buffer.data(), piece)) {
            outcome.data.append(reinterpret_cast<char*>(buffer.data()), n);
            piece = piece * 7 % buffer.size() + 1;
        }
    } catch (const DecodeError& error) {
        outcome.failure = error.what();
    }
    return outcome;
}

std::string bzip2(const Scratch& scratch, const std::string& data, int level)
{
    const fs::path plain = scratch / "plain.tmp";
    write_file(plain, data);
    EXPECT_EQ(run("bzip2 -" + std::to_string(level) + " -c " + shell_quote(plain) + " > " +
                  shell_quote(scratch / "packed.tmp")),
              0);
    return read_file(scratch / "packed.tmp");
}

// Text and noise in turns: blocks of different sizes and bit lengths.
std::string mixed(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < size) {
        if (random() % 2) {
            for (int i = 0; i < 2000; ++i) out += static_cast<char>(random());
        } else {
            out += "line " + std::to_string(random() % 1000) + " of some text that repeats itself\n";
        }
    }
    out.resize(size);
    return out;
}

} // namespace

TEST(Bzip2ParallelDecoder, GivesWhatThePlainDecoderGives)
{
    Scratch scratch;
    const std::string many_blocks = bzip2(scratch, mixed(1500000, 1), 1); // about 15 blocks of 100 kB
    const std::string runs = bzip2(scratch, std::string(12 * 1024 * 1024, 'z'), 1); // blocks of ~5 MB each
    const std::string small = bzip2(scratch, "small", 9);
    const std::string empty = bzip2(scratch, "", 9);

    std::string bad_block = many_blocks;
    bad_block[bad_block.size() / 2] ^= 0x10; // a block in the middle
    std::string bad_stream_crc = small;
    bad_stream_crc[bad_stream_crc.size() - 2] ^= 0x01; // the combined CRC at the end

    struct Case {
        const char* label;
        std::string bytes;
        bool split = false; // sound data: decoded by blocks without help from the plain decoder
    };
    const std::vector<Case> cases = {
        {"many blocks", many_blocks, true},
        {"blocks that decode to more than is kept", runs, true},
        {"one small block", small, true},
        {"an empty stream", empty, true},
        {"streams one after another, then junk", small + many_blocks + empty + "junk after the streams",
         true},
        {"a damaged block among many", bad_block},
        {"a damaged combined CRC", bad_stream_crc},
        {"cut inside a block", many_blocks.substr(0, many_blocks.size() * 2 / 3)},
        {"cut inside the end marker", small.substr(0, small.size() - 5)},
        {"a second stream with a bad level", small + "BZh0 and more"},
        {"a second stream header cut short", small + "BZh"},
        {"not bzip2 at all", "this is no bzip2 stream"},
        {"nothing", ""},
    };
    WorkPool pool(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path file = scratch / "input.bz2";
        write_file(file, c.bytes);
        FileSource plain_file(file);
        auto plain = decoding::make_bzip2_decoder(plain_file);
        const Outcome expected = drain(*plain);
        FileSource parallel_file(file, true);
        // The plain decoder reads the file again from its start when it
        // takes over; a file that gives its bytes only once shows that it
        // never did.
        if (c.split) parallel_file.set_limit(parallel_file.size());
        auto parallel = decoding::make_parallel_bzip2_decoder(parallel_file, pool);
        const Outcome got = drain(*parallel);
        EXPECT_EQ(got.failure, expected.failure);
        EXPECT_EQ(got.data.size(), expected.data.size());
        EXPECT_TRUE(got.data == expected.data);
    }
}
