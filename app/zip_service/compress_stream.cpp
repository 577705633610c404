#include "compress_stream.h"

#include "work_pool.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace zip_service {

namespace {

// Codec failures other than running out of memory mean a bug on our side;
// the message still reaches the user, so it says what failed.
[[noreturn]] void codec_failure(const char* codec, int code)
{
    if ((std::strcmp(codec, "zlib") == 0 && code == Z_MEM_ERROR) ||
        (std::strcmp(codec, "bzip2") == 0 && code == BZ_MEM_ERROR))
        throw std::bad_alloc();
    throw std::runtime_error(std::string("압축 라이브러리 오류가 발생했습니다 (") + codec + " " +
                             std::to_string(code) + ").");
}

// zlib counts in uInt; feed it pieces it can take.
constexpr std::size_t MAX_CODEC_INPUT = std::numeric_limits<unsigned int>::max() / 2;

} // namespace

// --- FileSink ---------------------------------------------------------------

FileSink::FileSink(const Path& path) : _file(path) { _buffer.reserve(STREAM_CHUNK_SIZE); }

void FileSink::write(const std::uint8_t* data, std::size_t size)
{
    if (_buffer.size() + size > STREAM_CHUNK_SIZE) {
        flush();
        if (size >= STREAM_CHUNK_SIZE) {
            _file.write(data, size);
            _flushed += size;
            return;
        }
    }
    _buffer.insert(_buffer.end(), data, data + size);
}

void FileSink::flush()
{
    if (_buffer.empty()) return;
    _file.write(_buffer.data(), _buffer.size());
    _flushed += _buffer.size();
    _buffer.clear();
}

void FileSink::finish()
{
    flush();
    _file.close();
}

void FileSink::rewrite(std::uint64_t offset, const std::uint8_t* data, std::size_t size)
{
    if (offset >= _flushed) {
        std::memcpy(_buffer.data() + (offset - _flushed), data, size);
        return;
    }
    flush();
    _file.write_at(offset, data, size);
}

// --- Deflate pieces -------------------------------------------------------------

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
            const int rc = deflateReset(&_stream);
            if (rc != Z_OK) codec_failure("zlib", rc);
            return _stream;
        }
        if (_level >= 0) deflateEnd(&_stream);
        _level = -1;
        _stream = z_stream{};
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
    if (size > MAX_CODEC_INPUT || dictionary_size > DEFLATE_WINDOW) codec_failure("zlib", Z_BUF_ERROR);
    z_stream& s = WorkerLocals::get<ZlibPieceState>().ready(level);
    if (dictionary_size > 0) {
        const int rc = deflateSetDictionary(&s, dictionary, static_cast<uInt>(dictionary_size));
        if (rc != Z_OK) codec_failure("zlib", rc);
    }
    CompressedPiece piece;
    piece.crc = crc32_update(0, data, size);
    piece.size = size;
    // The bound plus room for the empty stored block that a sync flush adds.
    piece.bytes.resize(deflateBound(&s, static_cast<uLong>(size)) + 16);
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    std::size_t used = 0;
    for (;;) {
        s.next_out = piece.bytes.data() + used;
        s.avail_out = static_cast<uInt>(piece.bytes.size() - used);
        const int rc = deflate(&s, flush);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) codec_failure("zlib", rc);
        used = piece.bytes.size() - s.avail_out;
        const bool done = last ? rc == Z_STREAM_END : (s.avail_in == 0 && s.avail_out != 0);
        if (done) break;
        piece.bytes.resize(piece.bytes.size() * 2);
    }
    piece.bytes.resize(used);
    return piece;
}

// --- GzipSink -------------------------------------------------------------------

namespace {

// Input per piece: big enough that the flush at its end and the restart of
// the match search cost little, small enough to keep every thread busy.
constexpr std::size_t GZIP_PIECE_SIZE = 256u << 10;

constexpr std::uint8_t GZIP_FLAG_NAME = 0x08;
constexpr std::uint8_t GZIP_OS_UNKNOWN = 255; // the archive may come from any system

} // namespace

struct GzipSink::Work {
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
    for (int shift = 0; shift < 32; shift += 8) h.push_back(static_cast<std::uint8_t>(header.time >> shift));
    // Extra flags as zlib sets them: 2 for the slowest level, 4 for the fastest.
    h.push_back(level == 9 ? 2 : level < 2 ? 4 : 0);
    h.push_back(GZIP_OS_UNKNOWN);
    if (header.latin1_name) {
        h.insert(h.end(), header.latin1_name->begin(), header.latin1_name->end());
        h.push_back(0);
    }
    _next.write(h.data(), h.size());
    _pending.reserve(GZIP_PIECE_SIZE);
}

GzipSink::~GzipSink() = default;

void GzipSink::write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t room = GZIP_PIECE_SIZE - _pending.size();
        const std::size_t take = size < room ? size : room;
        _pending.insert(_pending.end(), data, data + take);
        data += take;
        size -= take;
        if (_pending.size() == GZIP_PIECE_SIZE) submit(false);
    }
}

void GzipSink::submit(bool last)
{
    auto input = std::make_shared<std::vector<std::uint8_t>>(std::move(_pending));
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
            _crc = crc32_join(_crc, piece.crc, piece.size);
            _size += piece.size;
        });
}

void GzipSink::finish()
{
    submit(true);
    _work->ordered.complete_all();
    std::uint8_t trailer[8];
    const auto size32 = static_cast<std::uint32_t>(_size); // the length modulo 2^32
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<std::uint8_t>(_crc >> (8 * i));
        trailer[4 + i] = static_cast<std::uint8_t>(size32 >> (8 * i));
    }
    _next.write(trailer, sizeof trailer);
}

// --- Bzip2Sink ----------------------------------------------------------------

namespace {

constexpr std::uint64_t BZIP2_BLOCK_MAGIC = 0x314159265359;
constexpr std::uint64_t BZIP2_END_MAGIC = 0x177245385090;

// A bzip2 compressor holds about 7.6 MiB while it works on a block of
// 900 kB, so no more than two work at once, whatever the cores.
constexpr std::size_t MAX_BZIP2_THREADS = 2;

// What the run-length stage makes of a run: up to 3 bytes as they are, 4 to
// 255 as four bytes and a count.
std::size_t run_cost(unsigned length) { return length < 4 ? length : 5; }

std::uint64_t read_bits(const std::vector<std::uint8_t>& data, std::uint64_t bit, unsigned count)
{
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++bit)
        value = (value << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
    return value;
}

// One block: its bits within a stream of its own and its CRC.
struct Bzip2Block {
    std::vector<std::uint8_t> stream;
    std::uint64_t first_bit = 0;
    std::uint64_t bit_count = 0;
    std::uint32_t crc = 0;
};

// Each thread keeps the compressor's large arrays from block to block:
// allocating them afresh for every block costs page faults and leaves the
// memory scattered over the threads' heaps.
class Bzip2Memory {
public:
    ~Bzip2Memory()
    {
        for (void* block : _kept) std::free(block);
    }
    static void* allocate(void* opaque, int count, int size)
    {
        auto* self = static_cast<Bzip2Memory*>(opaque);
        const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
        for (auto it = self->_kept.begin(); it != self->_kept.end(); ++it) {
            if (stored_size(*it) == bytes) {
                void* block = *it;
                self->_kept.erase(it);
                return static_cast<std::max_align_t*>(block) + 1;
            }
        }
        auto* block = static_cast<std::max_align_t*>(std::malloc(bytes + sizeof(std::max_align_t)));
        if (block == nullptr) return nullptr;
        std::memcpy(block, &bytes, sizeof bytes);
        return block + 1;
    }
    static void release(void* opaque, void* address)
    {
        if (address == nullptr) return;
        auto* self = static_cast<Bzip2Memory*>(opaque);
        void* block = static_cast<std::max_align_t*>(address) - 1;
        if (self->_kept.size() < KEPT)
            self->_kept.push_back(block);
        else
            std::free(block);
    }

private:
    static constexpr std::size_t KEPT = 4; // the three arrays and the state
    static std::size_t stored_size(void* block)
    {
        std::size_t bytes;
        std::memcpy(&bytes, block, sizeof bytes);
        return bytes;
    }
    std::vector<void*> _kept;
};

Bzip2Block bzip2_block(const std::uint8_t* data, std::size_t size, int block_size_100k)
{
    struct Stream {
        bz_stream s{};
        ~Stream() { BZ2_bzCompressEnd(&s); }
    } stream;
    stream.s.bzalloc = &Bzip2Memory::allocate;
    stream.s.bzfree = &Bzip2Memory::release;
    stream.s.opaque = &WorkerLocals::get<Bzip2Memory>();
    int rc = BZ2_bzCompressInit(&stream.s, block_size_100k, 0, 0);
    if (rc != BZ_OK) codec_failure("bzip2", rc);
    Bzip2Block block;
    // Text shrinks to a fifth or less; the buffer grows only for data that
    // does not, so memory for output nobody writes is never touched.
    block.stream.resize(size / 4 + 1024);
    bz_stream& s = stream.s;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    s.avail_in = static_cast<unsigned int>(size);
    std::size_t used = 0;
    for (;;) {
        s.next_out = reinterpret_cast<char*>(block.stream.data() + used);
        s.avail_out = static_cast<unsigned int>(block.stream.size() - used);
        rc = BZ2_bzCompress(&s, BZ_FINISH);
        if (rc < 0) codec_failure("bzip2", rc);
        used = block.stream.size() - s.avail_out;
        if (rc == BZ_STREAM_END) break;
        block.stream.resize(block.stream.size() * 2);
    }
    block.stream.resize(used);

    // "BZh9", the block (magic, CRC, data), then the end magic and the
    // stream's CRC, which for one block is the block's CRC, then zero bits
    // up to a whole byte.
    constexpr std::uint64_t HEADER_BITS = 32;
    if (used < 14) codec_failure("bzip2", BZ_SEQUENCE_ERROR);
    block.crc = static_cast<std::uint32_t>(read_bits(block.stream, HEADER_BITS + 48, 32));
    if (read_bits(block.stream, HEADER_BITS, 48) != BZIP2_BLOCK_MAGIC)
        codec_failure("bzip2", BZ_SEQUENCE_ERROR);
    for (unsigned padding = 0; padding < 8; ++padding) {
        const std::uint64_t end = 8 * static_cast<std::uint64_t>(used) - padding;
        if (read_bits(block.stream, end, padding) == 0 &&
            read_bits(block.stream, end - 32, 32) == block.crc &&
            read_bits(block.stream, end - 80, 48) == BZIP2_END_MAGIC) {
            block.first_bit = HEADER_BITS;
            block.bit_count = end - 80 - HEADER_BITS;
            return block;
        }
    }
    // More than one block: the piece was cut too long.
    codec_failure("bzip2", BZ_SEQUENCE_ERROR);
}

} // namespace

struct Bzip2Sink::Work {
    Work() : pool(std::min(compression_threads(), MAX_BZIP2_THREADS)), ordered(pool, pool.size()) {}
    WorkPool pool;
    OrderedWork<Bzip2Block> ordered;
};

Bzip2Sink::Bzip2Sink(ByteSink& next, int block_size_100k)
    : _work(std::make_unique<Work>()),
      _next(next),
      _block_size_100k(block_size_100k),
      // libbz2 ends a block 19 bytes before its size; a few more stay free
      // for the run that is still open when the piece is cut.
      _block_limit(static_cast<std::size_t>(block_size_100k) * 100000 - 19 - 8)
{
    if (block_size_100k < 1 || block_size_100k > 9) codec_failure("bzip2", BZ_PARAM_ERROR);
    const char header[4] = {'B', 'Z', 'h', static_cast<char>('0' + block_size_100k)};
    _next.write(reinterpret_cast<const std::uint8_t*>(header), sizeof header);
    _pending.reserve(_block_limit);
}

Bzip2Sink::~Bzip2Sink() = default;

void Bzip2Sink::write(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const int c = data[i];
        if (c == _run_byte && _run_length < 255) {
            ++_run_length;
        } else {
            _coded += run_cost(_run_length);
            _run_byte = c;
            _run_length = 1;
        }
        _pending.push_back(data[i]);
        if (_coded + run_cost(_run_length) >= _block_limit) submit();
    }
}

void Bzip2Sink::submit()
{
    if (_pending.empty()) return;
    auto input = std::make_shared<std::vector<std::uint8_t>>(std::move(_pending));
    _pending = std::vector<std::uint8_t>();
    _pending.reserve(_block_limit);
    _coded = 0;
    _run_byte = -1;
    _run_length = 0;
    const int level = _block_size_100k;
    _work->ordered.submit([input, level] { return bzip2_block(input->data(), input->size(), level); },
                          [this](Bzip2Block& block) {
                              _stream_crc = ((_stream_crc << 1) | (_stream_crc >> 31)) ^ block.crc;
                              // Whole bytes where the block starts on one, bit by bit around.
                              std::uint64_t bit = block.first_bit;
                              const std::uint64_t end = block.first_bit + block.bit_count;
                              while (bit < end && bit % 8 != 0)
                                  put_bits(read_bits(block.stream, bit++, 1), 1);
                              for (; bit + 8 <= end; bit += 8) put_bits(block.stream[bit / 8], 8);
                              while (bit < end) put_bits(read_bits(block.stream, bit++, 1), 1);
                              flush_bytes();
                          });
}

void Bzip2Sink::put_bits(std::uint64_t value, unsigned count)
{
    _bits = (_bits << count) | value;
    _bit_count += count;
    if (_bit_count >= 8) {
        while (_bit_count >= 8) {
            _bit_count -= 8;
            _out.push_back(static_cast<std::uint8_t>(_bits >> _bit_count));
        }
        _bits &= (std::uint64_t{1} << _bit_count) - 1;
    }
}

void Bzip2Sink::flush_bytes()
{
    if (_out.empty()) return;
    _next.write(_out.data(), _out.size());
    _out.clear();
}

void Bzip2Sink::finish()
{
    submit();
    _work->ordered.complete_all();
    put_bits(BZIP2_END_MAGIC, 48);
    put_bits(_stream_crc, 32);
    if (_bit_count > 0) put_bits(0, 8 - _bit_count);
    flush_bytes();
}

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    return libdeflate_crc32(crc, data, size);
}

// Pieces are far below the 2 GiB that z_off_t holds on every system.
std::uint32_t crc32_join(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t size_b)
{
    return static_cast<std::uint32_t>(crc32_combine(crc_a, crc_b, static_cast<z_off_t>(size_b)));
}

} // namespace zip_service
