// What every decoder shares: the input buffer refilled from the source below,
// and the messages for damaged or cut-off data.
#pragma once

#include "codecs/byte_source.h"
#include "codecs/file_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zip_service {
class WorkPool;
}

namespace zip_service::decoding {

// Input is pulled from the layer below in pieces of this size.
constexpr std::size_t INPUT_BUFFER_SIZE = 256 * 1024;
constexpr std::size_t MINIMUM_INPUT_BUFFER_SIZE = 64;

inline const char* const MESSAGE_TRUNCATED = "압축된 데이터가 중간에 끊겨 있습니다.";
inline const char* const MESSAGE_CORRUPT = "압축된 데이터가 손상되어 풀 수 없습니다.";

// The input side shared by every decoder: a buffer refilled from the source.
class InputBuffer {
public:
    // Small members of a ZIP archive get a small buffer: one is made per member.
    explicit InputBuffer(ByteSource& source)
        : _source(source),
          _capacity(static_cast<std::size_t>(std::clamp<std::uint64_t>(
              source.remaining_hint(), MINIMUM_INPUT_BUFFER_SIZE, INPUT_BUFFER_SIZE))),
          _data(new unsigned char[_capacity])
    {
    }

    // Makes at least `wanted` bytes available if the source still has them.
    void fill(std::size_t wanted = 1)
    {
        if (available() >= wanted || _ended) return;
        if (_begin > 0) {
            std::memmove(_data.get(), _data.get() + _begin, available());
            _end -= _begin;
            _begin = 0;
        }
        while (_end < wanted && !_ended) {
            std::size_t n = _source.read(_data.get() + _end, _capacity - _end);
            if (n == 0) _ended = true;
            _end += n;
        }
    }
    unsigned char* data() { return _data.get() + _begin; }
    std::size_t available() const { return _end - _begin; }
    void consume(std::size_t n) { _begin += n; }
    bool ended() const { return _ended && available() == 0; }
    bool starts_with(const char* magic, std::size_t size)
    {
        fill(size);
        return available() >= size && std::memcmp(data(), magic, size) == 0;
    }

private:
    ByteSource& _source;
    std::size_t _capacity;
    std::unique_ptr<unsigned char[]> _data;
    std::size_t _begin = 0;
    std::size_t _end = 0;
    bool _ended = false;
};

// One per filter file; make_decoder chooses among them.
std::unique_ptr<ByteSource> make_deflate_decoder(ByteSource& input, bool gzip);
std::unique_ptr<ByteSource> make_bzip2_decoder(ByteSource& input);
// The bzip2 streams of a whole file, read from its start, blocks decoded on
// `pool`; both must outlive it. Gives what make_bzip2_decoder gives,
// failures included. When the plain decoder takes over, it reads the same
// open file again from its start.
std::unique_ptr<ByteSource> make_parallel_bzip2_decoder(FileSource& archive, WorkPool& pool);
std::unique_ptr<ByteSource> make_xz_decoder(ByteSource& input);
std::unique_ptr<ByteSource> make_zip_lzma_decoder(ByteSource& input, bool eos_marker);
// LZMA-alone (.lzma): properties, dictionary size and size, then raw LZMA1.
std::unique_ptr<ByteSource> make_lzma_alone_decoder(ByteSource& input);
std::unique_ptr<ByteSource> make_zstd_decoder(ByteSource& input);

} // namespace zip_service::decoding
