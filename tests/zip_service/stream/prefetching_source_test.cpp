// Decoding ahead: what the caller gets, read, passed over or borrowed in
// place, is the inner source's bytes in order, and a failure comes after them.
#include "codecs/byte_source.h"
#include "stream/kept_stream.h"
#include "stream/prefetching_source.h"
#include "unpacking_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zip_service;
using namespace test_support;

namespace {

// A pattern that repeats at no piece boundary, given out in odd-sized reads;
// with `fail`, a DecodeError where it ends.
class PatternSource : public ByteSource {
public:
    // `size` is the length of the whole stream; `fail` decides whether its end is a plain 0 or an
    // exception.
    PatternSource(std::size_t size, bool fail) : _size(size), _fail(fail) {}
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        // A large request gets 70001 bytes at most, so reads do not line up with powers of two:
        // the fifteenth full one runs from 980014 to 1050015, across the 1 MiB mark.
        const std::size_t n = std::min({size, _size - _position, std::size_t{70001}});
        // Thrown only once nothing is left to give, so every byte of the pattern has been
        // delivered before it.
        if (n == 0 && _fail) throw DecodeError("damaged");
        for (std::size_t i = 0; i < n; ++i) buffer[i] = byte_at(_position + i);
        _position += n;
        return n;
    }
    // Static, so that pattern() can work out the expected bytes without a source.
    static unsigned char byte_at(std::size_t i)
    {
        // The i / 251 term breaks the 253-byte period that i * 7 alone would have: byte 0 is 0,
        // but byte 253 is (1771 + 1) % 253 = 1.
        return static_cast<unsigned char>((i * 7 + i / 251) % 253);
    }

private:
    std::size_t _size;
    bool _fail;
    std::size_t _position = 0;
};

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(PatternSource::byte_at(i));
    return bytes;
}

// Takes everything from `source` by borrowing, reading and skipping in turn;
// skipped bytes are filled in from the pattern, so that their count shows.
std::string take_all(ByteSource& source)
{
    // Its length doubles as the position in the stream, so each byte passed over must be added as
    // well.
    std::string taken;
    // Six sizes against three ways of taking: sizes 1 and 1 MiB are always borrowed, 511 and 5
    // read, the other two skipped.
    const std::size_t sizes[] = {1, 511, 300000, 1024 * 1024, 5, 2 * 1024 * 1024 + 3};
    for (std::size_t step = 0;; ++step) {
        const std::size_t size = sizes[step % std::size(sizes)];
        std::size_t n = 0;
        if (step % 3 == 0) {
            const unsigned char* data = nullptr;
            n = source.borrow(data, size);
            taken.append(reinterpret_cast<const char*>(data), n);
        } else if (step % 3 == 1) {
            std::vector<unsigned char> buffer(size);
            n = source.read(buffer.data(), size);
            taken.append(reinterpret_cast<const char*>(buffer.data()), n);
        } else {
            n = static_cast<std::size_t>(source.skip(size));
            // The filler starts at the current position. If skip() reports a wrong count,
            // everything after it is shifted and the final comparison fails.
            taken += pattern(taken.size() + n).substr(taken.size());
        }
        // A skip of 0 does not end the loop; the borrow that follows has to confirm the end.
        if (n == 0 && step % 3 != 2) return taken;
    }
}

} // namespace

TEST(PrefetchingSource, BorrowedReadAndSkippedBytesComeInOrderAcrossPieces)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{5 * 1024 * 1024 + 77}}) {
        SCOPED_TRACE(size);
        PatternSource inner(size, false);
        // `inner` is declared first and so outlives the reader built on it.
        auto ahead = make_prefetching(inner);
        ASSERT_TRUE(ahead->lends());
        // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes.
        EXPECT_TRUE(take_all(*ahead) == pattern(size));
    }
}

TEST(PrefetchingSource, AFailureReachesTheBorrowerAfterTheBytesBeforeIt)
{
    const std::size_t size = 3 * 1024 * 1024 + 5;
    PatternSource inner(size, true);
    auto ahead = make_prefetching(inner);
    std::string taken;
    const unsigned char* data = nullptr;
    // Stops at exactly `size` bytes, so the failure can only surface in the separate borrow below;
    // if it came early, it would escape here and fail the test.
    while (taken.size() < size) {
        const std::size_t n = ahead->borrow(data, 100000);
        ASSERT_GT(n, 0u);
        taken.append(reinterpret_cast<const char*>(data), n);
    }
    EXPECT_TRUE(taken == pattern(size));
    EXPECT_THROW(ahead->borrow(data, 100000), DecodeError);
}

TEST(PrefetchingSource, BorrowedBytesAreKeptForTheSecondReading)
{
    Scratch scratch;
    const std::size_t size = 3 * 1024 * 1024 + 11;
    PatternSource inner(size, false);
    auto ahead = make_prefetching(inner);
    KeptStream kept(*ahead, scratch.path());
    ASSERT_TRUE(kept.lends());
    // take_all() also skips, so the second reading must hold bytes that the first one never handed
    // out.
    EXPECT_TRUE(take_all(kept) == pattern(size));
    ASSERT_TRUE(kept.kept());
    auto replay = kept.replay();
    // One byte of room too many: read_full() must still return `size`, which shows that the replay
    // has no surplus at its end.
    std::string again(size + 1, '\0');
    EXPECT_EQ(read_full(*replay, reinterpret_cast<unsigned char*>(again.data()), again.size()), size);
    again.resize(size);
    EXPECT_TRUE(again == pattern(size));
}
