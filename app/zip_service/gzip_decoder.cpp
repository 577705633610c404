// Deflate, raw (ZIP method 8) or in gzip members.
#include "decoder_input.h"

#include <zlib.h>

namespace zip_service::decoding {

namespace {

// Inflates on demand: each read resumes where the last one stopped, since the zlib state, the
// unread input and the two flags live in the object.
class DeflateDecoder : public ByteSource {
public:
    DeflateDecoder(ByteSource& input, bool gzip) : _input(input), _gzip(gzip)
    {
        // Adding 16 to the window bits makes zlib expect a gzip header and trailer and check the
        // CRC; negative bits mean bare deflate data with neither.
        if (inflateInit2(&_z, gzip ? 16 + MAX_WBITS : -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~DeflateDecoder() override { inflateEnd(&_z); }

    // Returns less than the size asked for only at the end of the data, and 0 once nothing is
    // left.
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        std::size_t produced = 0;
        while (produced < size && !_done) {
            if (_member_ended) {
                // gzip -d goes on with the next member and ignores anything
                // after the last one.
                if (!_gzip || !_input.starts_with("\x1f\x8b", 2)) {
                    _done = true;
                    break;
                }
                // Resets the stream for a new header but keeps its window settings and allocated
                // memory.
                inflateReset(&_z);
                _member_ended = false;
            }
            _input.fill();
            _z.next_in = _input.data();
            // zlib counts in 32 bits, so larger amounts are capped and the loop handles the rest.
            _z.avail_in = static_cast<uInt>(std::min<std::size_t>(_input.available(), UINT32_MAX));
            _z.next_out = buffer + produced;
            _z.avail_out = static_cast<uInt>(std::min<std::size_t>(size - produced, UINT32_MAX));
            const uInt in_before = _z.avail_in;
            const uInt out_before = _z.avail_out;
            int status = inflate(&_z, Z_NO_FLUSH);
            // Only what inflate took is consumed, so after a member ends the buffer stands right
            // at the next one's signature.
            _input.consume(in_before - _z.avail_in);
            produced += out_before - _z.avail_out;
            if (status == Z_STREAM_END) {
                // Kept between calls, because a member may end just as the caller's buffer fills.
                _member_ended = true;
            } else if (status == Z_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                // Z_BUF_ERROR is let through because it only means no progress was possible this
                // time; it becomes a truncation below once the input has ended too.
                throw DecodeError(MESSAGE_CORRUPT);
            } else if (in_before == _z.avail_in && out_before == _z.avail_out && _input.ended()) {
                throw DecodeError(MESSAGE_TRUNCATED);
            }
        }
        return produced;
    }

private:
    InputBuffer _input;
    bool _gzip;
    z_stream _z{};
    bool _member_ended = false;
    bool _done = false;
};

} // namespace

std::unique_ptr<ByteSource> make_deflate_decoder(ByteSource& input, bool gzip)
{
    return std::make_unique<DeflateDecoder>(input, gzip);
}

} // namespace zip_service::decoding
