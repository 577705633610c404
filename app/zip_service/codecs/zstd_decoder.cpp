// Zstandard: one or more frames one after the other, skippable frames
// passed over, as zstd -d reads a file.
#include "codecs/decoder_input.h"

#include <zstd.h>
#include <zstd_errors.h>

namespace zip_service::decoding {

namespace {

// A frame may ask for a window of up to 2 GiB (zstd --long=31); zstd itself
// refuses more than 128 MiB unless told otherwise, and so do we.
constexpr int WINDOW_LOG_MAX = 27;

const char* const MESSAGE_OUT_OF_MEMORY = "메모리가 부족하여 압축된 데이터를 풀 수 없습니다.";

class ZstdDecoder : public ByteSource {
public:
    explicit ZstdDecoder(ByteSource& input) : _input(input), _stream(ZSTD_createDStream())
    {
        if (!_stream) throw ArchiveError(MESSAGE_OUT_OF_MEMORY);
        ZSTD_DCtx_setParameter(_stream, ZSTD_d_windowLogMax, WINDOW_LOG_MAX);
        // The first bytes must begin a frame: anything else is not zstd.
        if (!_input.starts_with("\x28\xb5\x2f\xfd", 4) && !skippable_frame_ahead()) {
            ZSTD_freeDStream(_stream);
            throw DecodeError(_input.available() < 4 ? MESSAGE_TRUNCATED : MESSAGE_CORRUPT);
        }
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(_stream); }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        std::size_t produced = 0;
        while (produced < size) {
            _input.fill();
            if (_input.ended()) {
                // Between frames the stream may end; inside one it may not.
                if (_in_frame) throw DecodeError(MESSAGE_TRUNCATED);
                break;
            }
            ZSTD_inBuffer in{_input.data(), _input.available(), 0};
            ZSTD_outBuffer out{buffer + produced, size - produced, 0};
            const std::size_t result = ZSTD_decompressStream(_stream, &out, &in);
            if (ZSTD_isError(result)) {
                if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation)
                    throw ArchiveError(MESSAGE_OUT_OF_MEMORY);
                throw DecodeError(MESSAGE_CORRUPT);
            }
            _input.consume(in.pos);
            produced += out.pos;
            // 0: a frame has just ended and everything it held is out.
            _in_frame = result != 0;
            if (in.pos == 0 && out.pos == 0 && _input.available() >= 18)
                throw DecodeError(MESSAGE_CORRUPT); // no progress though a whole frame header is at hand
        }
        return produced;
    }

private:
    bool skippable_frame_ahead()
    {
        _input.fill(4);
        if (_input.available() < 4) return false;
        const unsigned char* p = _input.data();
        return (p[0] & 0xF0) == 0x50 && p[1] == 0x2A && p[2] == 0x4D && p[3] == 0x18;
    }

    InputBuffer _input;
    ZSTD_DStream* _stream;
    bool _in_frame = false;
};

} // namespace

std::unique_ptr<ByteSource> make_zstd_decoder(ByteSource& input)
{
    return std::make_unique<ZstdDecoder>(input);
}

} // namespace zip_service::decoding
