// A FileSource hands out the file's bytes wherever reads, skips, seeks,
// reads at an offset and limits take it, whether it reads straight from the
// file or through its buffer, and when it turns sequential half-way (a file
// opened to tell its kind and then read front to back).
#include "codecs/file_source.h"
#include "unpacking_support.h"

#include <algorithm>
#include <cstdint>
#include <random>

using namespace zip_service;
using namespace test_support;

namespace {

enum class Mode { direct, sequential, sequential_later };

} // namespace

TEST(FileSource, EveryReadingAgreesWithTheFileInEveryMode)
{
    Scratch scratch;
    std::mt19937 random(23);
    std::string data(300000, '\0');
    for (char& c : data) c = static_cast<char>(random());
    write_file(scratch / "data.bin", data);
    // Sizes about the sequential buffer (64 KiB) and the file's end.
    const std::vector<std::uint64_t> sizes = {0,     1,     511,    512,    4096,  65535,
                                              65536, 65537, 100000, 299999, 400000};

    for (const Mode mode : {Mode::direct, Mode::sequential, Mode::sequential_later}) {
        SCOPED_TRACE(static_cast<int>(mode));
        FileSource file(scratch / "data.bin", mode == Mode::sequential);
        std::uint64_t position = 0;
        std::uint64_t limit = UINT64_MAX;
        std::vector<unsigned char> buffer(400000);
        for (int step = 0; step < 2000; ++step) {
            SCOPED_TRACE(step);
            if (mode == Mode::sequential_later && step == 300) file.read_sequentially();
            const std::uint64_t size = sizes[random() % sizes.size()];
            const std::uint64_t left =
                std::min<std::uint64_t>(data.size() - std::min<std::uint64_t>(position, data.size()), limit);
            switch (random() % 8) {
            case 0:
            case 1:
            case 2: { // read
                const std::uint64_t expected = std::min(size, left);
                ASSERT_EQ(file.read(buffer.data(), size), expected);
                ASSERT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), expected),
                          data.substr(position, expected));
                position += expected;
                if (limit != UINT64_MAX) limit -= expected;
                break;
            }
            case 3:
            case 4: { // skip
                const std::uint64_t expected = std::min(size, left);
                ASSERT_EQ(file.skip(size), expected);
                position += expected;
                if (limit != UINT64_MAX) limit -= expected;
                break;
            }
            case 5: { // seek
                position = random() % data.size();
                file.seek(position);
                break;
            }
            case 6: { // read at an offset, which ignores the limit
                const std::uint64_t offset = random() % data.size();
                const bool whole = offset + size <= data.size();
                ASSERT_EQ(file.read_at(offset, buffer.data(), size), whole);
                if (whole) {
                    ASSERT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), size),
                              data.substr(offset, size));
                    position = offset + size;
                }
                break;
            }
            default: // a limit, or none
                if (random() % 2) {
                    limit = size;
                    file.set_limit(size);
                } else {
                    limit = UINT64_MAX;
                    file.clear_limit();
                }
            }
            ASSERT_EQ(file.position(), position);
            ASSERT_EQ(
                file.remaining_hint(),
                std::min<std::uint64_t>(data.size() - std::min<std::uint64_t>(position, data.size()), limit));
        }
    }
}
