#include "codecs/bzip2_encoder.h"

#include "core/work_pool.h"

#include <bzlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace zip_service {

namespace {

// Codec failures other than running out of memory mean a bug on our side;
// the message still reaches the user, so it says what failed.
[[noreturn]] void codec_failure(int code)
{
    if (code == BZ_MEM_ERROR) throw std::bad_alloc();
    throw std::runtime_error("압축 라이브러리 오류가 발생했습니다 (bzip2 " + std::to_string(code) + ").");
}

} // namespace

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
    if (rc != BZ_OK) codec_failure(rc);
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
        if (rc < 0) codec_failure(rc);
        used = block.stream.size() - s.avail_out;
        if (rc == BZ_STREAM_END) break;
        block.stream.resize(block.stream.size() * 2);
    }
    block.stream.resize(used);

    // "BZh9", the block (magic, CRC, data), then the end magic and the
    // stream's CRC, which for one block is the block's CRC, then zero bits
    // up to a whole byte.
    constexpr std::uint64_t HEADER_BITS = 32;
    if (used < 14) codec_failure(BZ_SEQUENCE_ERROR);
    block.crc = static_cast<std::uint32_t>(read_bits(block.stream, HEADER_BITS + 48, 32));
    if (read_bits(block.stream, HEADER_BITS, 48) != BZIP2_BLOCK_MAGIC) codec_failure(BZ_SEQUENCE_ERROR);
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
    codec_failure(BZ_SEQUENCE_ERROR);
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
    if (block_size_100k < 1 || block_size_100k > 9) codec_failure(BZ_PARAM_ERROR);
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

} // namespace zip_service
