// LZMA: .xz streams, and raw LZMA1 as ZIP method 14 carries it.
#include "codecs/decoder_input.h"

#include <lzma.h>

#include <cstdlib>

namespace zip_service::decoding {

namespace {

// ZIP's LZMA members may not make the decoder allocate more than this; a
// hostile header could otherwise ask for 4 GiB. xz -9 needs about 65 MiB.
// An .xz stream gets no such limit: whatever dictionary it declares is one
// that the xz format allows and that xz itself would use to unpack it, and a
// machine that cannot give that much memory says so.
constexpr std::uint64_t DECODER_MEMORY_LIMIT = 256ull * 1024 * 1024;

const char* const MESSAGE_MEMORY = "압축된 데이터를 푸는 데 필요한 메모리가 너무 큽니다.";
const char* const MESSAGE_OUT_OF_MEMORY = "메모리가 부족하여 압축된 데이터를 풀 수 없습니다.";

class LzmaDecoder : public ByteSource {
public:
    // xz container
    struct Xz {};
    LzmaDecoder(ByteSource& input, Xz) : _input(input)
    {
        check_init(lzma_stream_decoder(&_lz, UINT64_MAX, LZMA_CONCATENATED));
    }
    // LZMA-alone, with the same memory bound as ZIP's LZMA: its header can
    // ask for any dictionary.
    struct Alone {};
    LzmaDecoder(ByteSource& input, Alone) : _input(input)
    {
        check_init(lzma_alone_decoder(&_lz, DECODER_MEMORY_LIMIT));
    }
    // ZIP method 14: version (2 bytes), properties size (2 bytes), properties.
    LzmaDecoder(ByteSource& input, bool eos_marker) : _input(input), _raw(true), _eos_marker(eos_marker)
    {
        _input.fill(4);
        if (_input.available() < 4) throw DecodeError(MESSAGE_TRUNCATED);
        const unsigned char* header = _input.data();
        const std::size_t props_size = header[2] | (header[3] << 8);
        if (props_size != 5) throw DecodeError(MESSAGE_CORRUPT);
        _input.fill(4 + props_size);
        if (_input.available() < 4 + props_size) throw DecodeError(MESSAGE_TRUNCATED);
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, _input.data() + 4, props_size) != LZMA_OK)
            throw DecodeError(MESSAGE_CORRUPT);
        _input.consume(4 + props_size);
        const std::uint64_t needed = lzma_raw_decoder_memusage(filters);
        lzma_ret status =
            needed > DECODER_MEMORY_LIMIT ? LZMA_MEMLIMIT_ERROR : lzma_raw_decoder(&_lz, filters);
        std::free(filters[0].options);
        check_init(status);
    }
    ~LzmaDecoder() override { lzma_end(&_lz); }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        std::size_t produced = 0;
        while (produced < size && !_done) {
            _input.fill();
            _lz.next_in = _input.data();
            _lz.avail_in = _input.available();
            _lz.next_out = buffer + produced;
            _lz.avail_out = size - produced;
            const std::size_t in_before = _lz.avail_in;
            const std::size_t out_before = _lz.avail_out;
            lzma_ret status = lzma_code(&_lz, _input.ended() ? LZMA_FINISH : LZMA_RUN);
            _input.consume(in_before - _lz.avail_in);
            produced += out_before - _lz.avail_out;
            const bool stalled = in_before == _lz.avail_in && out_before == _lz.avail_out;
            if (status == LZMA_STREAM_END) {
                _done = true;
            } else if (status == LZMA_MEM_ERROR) {
                throw_out_of_memory();
            } else if (status == LZMA_MEMLIMIT_ERROR) {
                throw DecodeError(MESSAGE_MEMORY);
            } else if (status != LZMA_OK && status != LZMA_BUF_ERROR) {
                throw DecodeError(MESSAGE_CORRUPT);
            } else if (stalled && _input.ended()) {
                // Raw LZMA without an end marker simply stops where its
                // input stops; the ZIP reader checks size and CRC-32.
                if (_raw && !_eos_marker) {
                    _done = true;
                } else {
                    throw DecodeError(MESSAGE_TRUNCATED);
                }
            }
        }
        return produced;
    }

private:
    // Not a DecodeError: the data may be fine, and the kind test must not
    // take the failure for "not xz".
    [[noreturn]] static void throw_out_of_memory() { throw ArchiveError(MESSAGE_OUT_OF_MEMORY); }

    static void check_init(lzma_ret status)
    {
        if (status == LZMA_OK) return;
        if (status == LZMA_MEM_ERROR) throw_out_of_memory();
        if (status == LZMA_MEMLIMIT_ERROR) throw DecodeError(MESSAGE_MEMORY);
        throw DecodeError(MESSAGE_CORRUPT);
    }

    InputBuffer _input;
    lzma_stream _lz = LZMA_STREAM_INIT;
    bool _raw = false;
    bool _eos_marker = false;
    bool _done = false;
};

} // namespace

std::unique_ptr<ByteSource> make_xz_decoder(ByteSource& input)
{
    return std::make_unique<LzmaDecoder>(input, LzmaDecoder::Xz{});
}

std::unique_ptr<ByteSource> make_lzma_alone_decoder(ByteSource& input)
{
    return std::make_unique<LzmaDecoder>(input, LzmaDecoder::Alone{});
}

std::unique_ptr<ByteSource> make_zip_lzma_decoder(ByteSource& input, bool eos_marker)
{
    return std::make_unique<LzmaDecoder>(input, eos_marker);
}

} // namespace zip_service::decoding
