/*
 * Compresses to raw Deflate, either a buffer in one go or a long stream in pieces that can be
 * joined. GzipSink cuts its input into pieces of GZIP_PIECE_SIZE and hands each to a pool thread
 * together with the tail of the piece before it. The ordered callback then writes the results in
 * turn and joins their CRC-32s and lengths. finish() has to follow the last write, because it
 * sends the final piece, waits for the rest and writes the trailer. Compressor states belong to
 * the pool's threads and are reused between pieces.
 */
#include "codecs/gzip_encoder.h"

#include "codecs/crc32.h"
#include "core/work_pool.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace zip_service {

namespace {

// Codec failures other than running out of memory mean a bug on our side;
// the message still reaches the user, so it says what failed.
[[noreturn]] void codec_failure(const char* codec, int code)
{
    if (std::strcmp(codec, "zlib") == 0 && code == Z_MEM_ERROR) throw std::bad_alloc();
    throw std::runtime_error(std::string("압축 라이브러리 오류가 발생했습니다 (") + codec + " " +
                             std::to_string(code) + ").");
}

// zlib counts in uInt; feed it pieces it can take.
constexpr std::size_t MAX_CODEC_INPUT = std::numeric_limits<unsigned int>::max() / 2;

} // namespace

namespace {

// Each compressing thread keeps its codec states between pieces: setting one
// up costs more than compressing a small file.
class ZlibPieceState {
public:
    ~ZlibPieceState()
    {
        if (_level >= 0) deflateEnd(&_stream);
    }
    z_stream& ready(int level)
    {
        if (_level == level) {
            // Forgets the previous piece and its dictionary but keeps level and memory, so the
            // output does not depend on what this thread compressed before.
            const int rc = deflateReset(&_stream);
            if (rc != Z_OK) codec_failure("zlib", rc);
            return _stream;
        }
        if (_level >= 0) deflateEnd(&_stream);
        // Marks the state as empty until deflateInit2 succeeds; otherwise, after a failure, the
        // destructor would end a stream that was never set up.
        _level = -1;
        _stream = z_stream{};
        // Negative window bits leave out zlib's own header and trailer, which would get in the way
        // between joined pieces.
        const int rc = deflateInit2(&_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) codec_failure("zlib", rc);
        _level = level;
        return _stream;
    }

private:
    z_stream _stream{};
    int _level = -1;
};

class LibdeflateState {
public:
    ~LibdeflateState()
    {
        if (_compressor != nullptr) libdeflate_free_compressor(_compressor);
    }
    libdeflate_compressor* ready(int level)
    {
        // A libdeflate compressor carries no data from one call to the next, so it needs no reset;
        // only another level calls for a new one.
        if (_compressor != nullptr && _level == level) return _compressor;
        if (_compressor != nullptr) libdeflate_free_compressor(_compressor);
        _compressor = libdeflate_alloc_compressor(level);
        if (_compressor == nullptr) throw std::bad_alloc();
        _level = level;
        return _compressor;
    }

private:
    libdeflate_compressor* _compressor = nullptr;
    int _level = -1;
};

} // namespace

CompressedPiece deflate_whole(const std::uint8_t* data, std::size_t size, int level)
{
    libdeflate_compressor* compressor = WorkerLocals::get<LibdeflateState>().ready(level);
    CompressedPiece piece;
    piece.crc = crc32_update(0, data, size);
    piece.size = size;
    // The bound is the worst case for this size, so the output has room even if the data does not
    // compress; a result of 0 is therefore a failure.
    piece.bytes.resize(libdeflate_deflate_compress_bound(compressor, size));
    const std::size_t written =
        libdeflate_deflate_compress(compressor, data, size, piece.bytes.data(), piece.bytes.size());
    if (written == 0) codec_failure("libdeflate", 0);
    piece.bytes.resize(written);
    return piece;
}

CompressedPiece deflate_piece(const std::uint8_t* dictionary, std::size_t dictionary_size,
                              const std::uint8_t* data, std::size_t size, int level, bool last)
{
    // The piece must fit zlib's 32-bit counters, and a dictionary beyond the window would hold
    // bytes that no match can reach.
    if (size > MAX_CODEC_INPUT || dictionary_size > DEFLATE_WINDOW) codec_failure("zlib", Z_BUF_ERROR);
    z_stream& s = WorkerLocals::get<ZlibPieceState>().ready(level);
    if (dictionary_size > 0) {
        // Has to come after the reset and before the first deflate() call. The bytes are not
        // output; the decoder already has them from the piece before.
        const int rc = deflateSetDictionary(&s, dictionary, static_cast<uInt>(dictionary_size));
        if (rc != Z_OK) codec_failure("zlib", rc);
    }
    CompressedPiece piece;
    piece.crc = crc32_update(0, data, size);
    piece.size = size;
    // The bound plus room for the empty stored block that a sync flush adds.
    piece.bytes.resize(deflateBound(&s, static_cast<uLong>(size)) + 16);
    // zlib declares next_in without const, but deflate() only reads from it.
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = static_cast<uInt>(size);
    // A sync flush ends on a byte boundary without marking a final block, so the next piece can be
    // appended directly; Z_FINISH sets the final mark that ends the whole stream.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    std::size_t used = 0;
    for (;;) {
        s.next_out = piece.bytes.data() + used;
        s.avail_out = static_cast<uInt>(piece.bytes.size() - used);
        const int rc = deflate(&s, flush);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) codec_failure("zlib", rc);
        used = piece.bytes.size() - s.avail_out;
        // After a sync flush, an output buffer filled to the brim may mean that some bytes are
        // still held back, so the piece counts as done only when room is left over. Z_FINISH
        // reports its end itself.
        const bool done = last ? rc == Z_STREAM_END : (s.avail_in == 0 && s.avail_out != 0);
        if (done) break;
        piece.bytes.resize(piece.bytes.size() * 2);
    }
    piece.bytes.resize(used);
    return piece;
}

namespace {

// Input per piece: big enough that the flush at its end and the restart of
// the match search cost little, small enough to keep every thread busy.
constexpr std::size_t GZIP_PIECE_SIZE = 256u << 10;

constexpr std::uint8_t GZIP_FLAG_NAME = 0x08;
constexpr std::uint8_t GZIP_OS_UNKNOWN = 255; // the archive may come from any system

} // namespace

struct GzipSink::Work {
    // ordered works on pool, so pool is declared first: it is built before ordered and destroyed
    // after it.
    Work() : pool(compression_threads()), ordered(pool, pool.size() + 2) {}
    WorkPool pool;
    OrderedWork<CompressedPiece> ordered;
};

GzipSink::GzipSink(ByteSink& next, int level, Header header)
    : _work(std::make_unique<Work>()),
      _next(next),
      _level(level)
{
    std::vector<std::uint8_t> h{0x1F, 0x8B, 8};
    h.push_back(header.latin1_name ? GZIP_FLAG_NAME : 0);
    // The time is stored low byte first: 0x12345678 becomes 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8) h.push_back(static_cast<std::uint8_t>(header.time >> shift));
    // Extra flags as zlib sets them: 2 for the slowest level, 4 for the fastest.
    h.push_back(level == 9 ? 2 : level < 2 ? 4 : 0);
    h.push_back(GZIP_OS_UNKNOWN);
    if (header.latin1_name) {
        h.insert(h.end(), header.latin1_name->begin(), header.latin1_name->end());
        h.push_back(0);
    }
    // Written in the constructor, before any piece can be submitted, so it precedes all compressed
    // data.
    _next.write(h.data(), h.size());
    _pending.reserve(GZIP_PIECE_SIZE);
}

// Defined here because unique_ptr can delete Work only where the type is complete.
GzipSink::~GzipSink() = default;

void GzipSink::write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t room = GZIP_PIECE_SIZE - _pending.size();
        const std::size_t take = size < room ? size : room;
        _pending.insert(_pending.end(), data, data + take);
        data += take;
        size -= take;
        // A full piece is sent at once, so room is never 0 at the top of the loop. A first write
        // of 600 KiB sends two pieces of 256 KiB and leaves 88 KiB pending.
        if (_pending.size() == GZIP_PIECE_SIZE) submit(false);
    }
}

void GzipSink::submit(bool last)
{
    // The task owns its input through a shared pointer, so the sink can go on collecting the next
    // piece while a thread compresses this one.
    auto input = std::make_shared<std::vector<std::uint8_t>>(std::move(_pending));
    // Takes the tail saved by the previous call, before it is replaced below with this piece's
    // own; for the first piece it is empty.
    auto dictionary = std::make_shared<std::vector<std::uint8_t>>(std::move(_dictionary));
    const std::size_t keep = std::min(DEFLATE_WINDOW, input->size());
    _dictionary.assign(input->end() - static_cast<std::ptrdiff_t>(keep), input->end());
    _pending = std::vector<std::uint8_t>();
    _pending.reserve(GZIP_PIECE_SIZE);
    const int level = _level;
    _work->ordered.submit(
        [input, dictionary, level, last] {
            return deflate_piece(dictionary->data(), dictionary->size(), input->data(), input->size(), level,
                                 last);
        },
        [this](CompressedPiece& piece) {
            _next.write(piece.bytes.data(), piece.bytes.size());
            // Joining depends on order and on the length of the added piece, which is why it
            // happens in this callback and not in the compressing task.
            _crc = crc32_join(_crc, piece.crc, piece.size);
            _size += piece.size;
        });
}

void GzipSink::finish()
{
    // Sent even if nothing is pending, for instance after exactly 256 KiB or no input at all,
    // because only the last piece carries the final block.
    submit(true);
    // _crc and _size are complete only once the callbacks of all pieces have run, so the trailer
    // must wait for this.
    _work->ordered.complete_all();
    std::uint8_t trailer[8];
    const auto size32 = static_cast<std::uint32_t>(_size); // the length modulo 2^32
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<std::uint8_t>(_crc >> (8 * i));
        trailer[4 + i] = static_cast<std::uint8_t>(size32 >> (8 * i));
    }
    // The next sink is not finished here; that remains with the caller.
    _next.write(trailer, sizeof trailer);
}

} // namespace zip_service
