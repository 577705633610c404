// bzip2 streams, in a .bz2 file or as ZIP method 12.
#include "codecs/decoder_input.h"

#include <bzlib.h>

namespace zip_service::decoding {

namespace {

// Pulls compressed bytes through an input buffer and decodes concatenated bzip2 streams as one
// continuous output. The library state in `_bz` lives from start() to BZ2_bzDecompressEnd, once
// per stream.
class Bzip2Decoder : public ByteSource {
public:
    explicit Bzip2Decoder(ByteSource& input) : _input(input) { start(); }
    ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&_bz); }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        std::size_t produced = 0;
        while (produced < size && !_done) {
            // Checked only when more output is wanted, so a stream that ends just as the buffer
            // fills is followed up on the next call.
            if (_stream_ended) {
                // Like bzip2 -d: further streams follow on, anything else is ignored.
                if (!_input.starts_with("BZh", 3)) {
                    _done = true;
                    break;
                }
                // Frees the finished stream's state before start() clears the struct, which would
                // otherwise leak it.
                BZ2_bzDecompressEnd(&_bz);
                start();
                _stream_ended = false;
            }
            _input.fill();
            _bz.next_in = reinterpret_cast<char*>(_input.data());
            // The library counts in 32 bits, so larger sizes are capped and the loop comes round
            // for the rest.
            _bz.avail_in = static_cast<unsigned>(std::min<std::size_t>(_input.available(), UINT32_MAX));
            _bz.next_out = reinterpret_cast<char*>(buffer + produced);
            _bz.avail_out = static_cast<unsigned>(std::min<std::size_t>(size - produced, UINT32_MAX));
            const unsigned in_before = _bz.avail_in;
            const unsigned out_before = _bz.avail_out;
            int status = BZ2_bzDecompress(&_bz);
            // The drop in avail_in is what the decoder took; unused bytes stay buffered for the
            // next round or the next stream.
            _input.consume(in_before - _bz.avail_in);
            produced += out_before - _bz.avail_out;
            if (status == BZ_STREAM_END) {
                _stream_ended = true;
            } else if (status == BZ_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (status != BZ_OK) {
                // DecodeError leaves output decoded earlier in this call uncounted, as `produced`
                // is never returned.
                throw DecodeError(MESSAGE_CORRUPT);
            } else if (in_before == _bz.avail_in && out_before == _bz.avail_out && _input.ended()) {
                // No input taken, no output made and nothing more to come: without this check the
                // loop would spin forever on a cut-off stream.
                throw DecodeError(MESSAGE_TRUNCATED);
            }
        }
        return produced;
    }

private:
    void start()
    {
        // Null allocator fields make the library use malloc and free.
        _bz = bz_stream{};
        if (BZ2_bzDecompressInit(&_bz, 0, 0) != BZ_OK) throw std::bad_alloc();
    }

    InputBuffer _input;
    bz_stream _bz{};
    bool _stream_ended = false;
    bool _done = false;
};

} // namespace

std::unique_ptr<ByteSource> make_bzip2_decoder(ByteSource& input)
{
    return std::make_unique<Bzip2Decoder>(input);
}

} // namespace zip_service::decoding
