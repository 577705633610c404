// Deflate, raw (ZIP method 8) or in gzip members.
//
// zlib inflates; a gzip member's header and trailer are read here, so that
// the CRC-32 of the data comes from libdeflate's, several times faster than
// zlib's. On a barely compressed stream the check was half of the work.
#include "codecs/crc32.h"
#include "codecs/decoder_input.h"

#include <zlib.h>

namespace zip_service::decoding {

namespace {

// RFC 1952 header flags.
constexpr unsigned char FLAG_HEADER_CRC = 0x02;
constexpr unsigned char FLAG_EXTRA = 0x04;
constexpr unsigned char FLAG_NAME = 0x08;
constexpr unsigned char FLAG_COMMENT = 0x10;
constexpr unsigned char FLAGS_RESERVED = 0xe0;
constexpr std::size_t FIXED_HEADER_SIZE = 10;
constexpr std::size_t TRAILER_SIZE = 8;

std::uint32_t le32(const unsigned char* p)
{
    // Bytes 78 56 34 12 give 0x12345678. The top byte is cast first because a byte of 0x80 or more
    // shifted by 24 does not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

class DeflateDecoder : public ByteSource {
public:
    DeflateDecoder(ByteSource& input, bool gzip) : _input(input), _gzip(gzip)
    {
        // Negative window bits make zlib expect bare Deflate, for gzip too, since the member's
        // header and trailer never reach inflate().
        if (inflateInit2(&_z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~DeflateDecoder() override { inflateEnd(&_z); }

    // Fills the whole buffer, crossing from one member to the next if need be; a shorter count
    // means that the data has ended.
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        std::size_t produced = 0;
        while (produced < size && !_done) {
            if (_header_due) {
                read_member_header();
                _header_due = false;
            }
            if (_member_ended) {
                // gzip -d goes on with the next member and ignores anything
                // after the last one.
                if (!_gzip || !_input.starts_with("\x1f\x8b", 2)) {
                    _done = true;
                    break;
                }
                // The reset drops the old member's window and state but keeps the allocation and
                // the raw mode.
                inflateReset(&_z);
                read_member_header();
                _member_ended = false;
            }
            _input.fill();
            _z.next_in = _input.data();
            // zlib counts in 32 bits, so larger sizes are cut down here and the loop comes back
            // for the rest.
            _z.avail_in = static_cast<uInt>(std::min<std::size_t>(_input.available(), UINT32_MAX));
            _z.next_out = buffer + produced;
            _z.avail_out = static_cast<uInt>(std::min<std::size_t>(size - produced, UINT32_MAX));
            const uInt in_before = _z.avail_in;
            const uInt out_before = _z.avail_out;
            int status = inflate(&_z, Z_NO_FLUSH);
            // inflate() stops right behind the final block, so only what it took is consumed; the
            // trailer and the next member stay in the buffer.
            _input.consume(in_before - _z.avail_in);
            const std::size_t n = out_before - _z.avail_out;
            if (_gzip) {
                _crc = crc32_update(_crc, buffer + produced, n);
                _size += n;
            }
            produced += n;
            if (status == Z_STREAM_END) {
                if (_gzip) check_member_trailer();
                _member_ended = true;
            } else if (status == Z_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                // Z_BUF_ERROR is let through because it only says that this call could not move
                // on, not that the data is bad.
                throw DecodeError(MESSAGE_CORRUPT);
            } else if (in_before == _z.avail_in && out_before == _z.avail_out && _input.ended()) {
                // Neither count moved and no more input will come, so the stream can't reach its
                // final block. A call that moved either one just goes round again.
                throw DecodeError(MESSAGE_TRUNCATED);
            }
        }
        return produced;
    }

private:
    // Exactly `size` more header bytes, or the stream was cut off.
    const unsigned char* need(std::size_t size)
    {
        _input.fill(size);
        if (_input.available() < size) throw DecodeError(MESSAGE_TRUNCATED);
        return _input.data();
    }
    void take(std::size_t size)
    {
        // The header CRC runs over each byte consumed here, so the header fields have to be passed
        // over through take() for the stored check to match.
        _header_crc = crc32_update(_header_crc, _input.data(), size);
        _input.consume(size);
    }
    void skip_zero_terminated()
    {
        while (true) {
            const unsigned char* p = need(1);
            // Copied out before take() consumes the byte that p points to.
            const unsigned char byte = *p;
            take(1);
            if (byte == 0) return;
        }
    }

    void read_member_header()
    {
        _header_crc = 0;
        const unsigned char* header = need(FIXED_HEADER_SIZE);
        if (header[0] != 0x1f || header[1] != 0x8b || header[2] != Z_DEFLATED ||
            (header[3] & FLAGS_RESERVED) != 0)
            throw DecodeError(MESSAGE_CORRUPT);
        // Kept in a variable because the later need() calls may refill the buffer that header
        // points into.
        const unsigned char flags = header[3];
        take(FIXED_HEADER_SIZE);
        if (flags & FLAG_EXTRA) {
            const unsigned char* length = need(2);
            // Low byte first: 04 01 means 4 + 256 = 260 bytes.
            const std::size_t extra = length[0] | (length[1] << 8);
            take(2);
            // The field can be up to 65535 bytes long, so it is passed over in whatever portions
            // the buffer holds. need(1) ensures at least one byte each time, so the loop always
            // advances or throws.
            for (std::size_t left = extra; left > 0;) {
                need(1);
                const std::size_t n = std::min(left, _input.available());
                take(n);
                left -= n;
            }
        }
        // Name and comment follow the extra field in this fixed order, each present only if its
        // flag is set.
        if (flags & FLAG_NAME) skip_zero_terminated();
        if (flags & FLAG_COMMENT) skip_zero_terminated();
        if (flags & FLAG_HEADER_CRC) {
            const unsigned char* stored = need(2);
            // The header stores just the low 16 bits of its CRC-32.
            if (static_cast<std::uint32_t>(stored[0] | (stored[1] << 8)) != (_header_crc & 0xffff))
                throw DecodeError(MESSAGE_CORRUPT);
            // Consumed directly rather than by take(), as the stored check is not part of what it
            // covers.
            _input.consume(2);
        }
        // Each member's trailer covers its own data alone, so both counts start afresh here.
        _crc = 0;
        _size = 0;
    }

    // The CRC-32 and the length (modulo 4 GiB) of the member's data.
    void check_member_trailer()
    {
        const unsigned char* trailer = need(TRAILER_SIZE);
        // _size is cut to 32 bits as the stored length is: a member of 5 GiB has 1073741824 in its
        // trailer.
        if (le32(trailer) != _crc || le32(trailer + 4) != static_cast<std::uint32_t>(_size))
            throw DecodeError(MESSAGE_CORRUPT);
        _input.consume(TRAILER_SIZE);
    }

    InputBuffer _input;
    bool _gzip;
    // Relies on _gzip being declared, and so initialised, before it. Raw Deflate has no header and
    // starts straight with inflate().
    bool _header_due = _gzip;
    z_stream _z{};
    bool _member_ended = false;
    bool _done = false;
    std::uint32_t _crc = 0;
    std::uint32_t _header_crc = 0;
    std::uint64_t _size = 0;
};

} // namespace

std::unique_ptr<ByteSource> make_deflate_decoder(ByteSource& input, bool gzip)
{
    return std::make_unique<DeflateDecoder>(input, gzip);
}

} // namespace zip_service::decoding
