// bzip2 streams decoded block by block on the packing pool's threads.
//
// A bzip2 block does not depend on the one before it. Each begins with a
// 48-bit magic number at any bit position and ends where the next block or
// the stream's end marker begins; its bits are copied into a stream of its
// own (header, the block, an end marker carrying the block's CRC) that
// libbz2 decodes and checks on a pool thread. The blocks come back in order,
// and the stream's combined CRC is checked at its end.
//
// The magic number can also turn up inside a block's data by chance. Then
// that block fails to decode, and so does anything unexpected: the stream is
// then decoded again from the start by the plain decoder, which skips what
// was already handed out and reports damage in its own words. Its output is
// the reference either way.
#include "codecs/decoder_input.h"
#include "core/work_pool.h"

#include <bzlib.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>

namespace zip_service::decoding {

namespace {

constexpr std::uint64_t BLOCK_MAGIC = 0x314159265359;
constexpr std::uint64_t END_MAGIC = 0x177245385090;
constexpr std::uint64_t MAGIC_MASK = (std::uint64_t{1} << 48) - 1;
// A block's compressed bits stay below this (900,000 symbols of at most 20
// bits); a longer stretch without a magic number is left to the plain decoder.
constexpr std::size_t MAX_BLOCK_BYTES = 2560 * 1024;
// A block's output is kept up to this size on a pool thread; a longer one
// (long runs of one byte) is decoded again, piece by piece, when its turn
// comes. Text gives about 900 kB a block.
constexpr std::size_t MAX_BLOCK_OUTPUT = 2 * 1024 * 1024;
// Blocks out at once, whatever the number of threads: each holds its bits,
// its output and, while it is decoded, 3.6 MB of libbz2's state.
constexpr std::size_t MAX_IN_FLIGHT = 5;
constexpr std::size_t READ_PIECE = 256 * 1024;

// Bits, most significant first, as bzip2 writes them.
class BitWriter {
public:
    explicit BitWriter(std::string bytes) : _bytes(std::move(bytes)) { _bytes.clear(); }
    void put(std::uint64_t bits, unsigned count)
    {
        while (count > 0) {
            const unsigned take = std::min(count, 8u - _used);
            const unsigned value = static_cast<unsigned>(bits >> (count - take)) & ((1u << take) - 1);
            _current = static_cast<unsigned char>(_current | (value << (8 - _used - take)));
            _used += take;
            count -= take;
            if (_used == 8) flush();
        }
    }
    // Bits [from, to) of `data`.
    void copy(const unsigned char* data, std::uint64_t from, std::uint64_t to)
    {
        while (from < to && from % 8 != 0) {
            put((data[from / 8] >> (7 - from % 8)) & 1, 1);
            ++from;
        }
        if (_used == 0) {
            const std::uint64_t whole = (to - from) / 8;
            _bytes.insert(_bytes.end(), data + from / 8, data + from / 8 + whole);
            from += whole * 8;
        } else {
            for (; from + 8 <= to; from += 8) put(data[from / 8], 8);
        }
        for (; from < to; ++from) put((data[from / 8] >> (7 - from % 8)) & 1, 1);
    }
    std::string finish()
    {
        if (_used > 0) flush();
        return std::move(_bytes);
    }

private:
    void flush()
    {
        _bytes.push_back(static_cast<char>(_current));
        _current = 0;
        _used = 0;
    }
    std::string _bytes;
    unsigned char _current = 0;
    unsigned _used = 0;
};

// The large buffers of the blocks are used again from block to block rather
// than freed. Freed on pool threads, they stayed with those threads' parts of
// the C library's heap: with eight threads the peak was twice that of two
// (73 MiB against 36 MiB on a 289 MB source tree).
class Recycled {
public:
    Recycled() = default;
    Recycled(const Recycled&) = delete;
    Recycled& operator=(const Recycled&) = delete;
    ~Recycled()
    {
        for (void* memory : _states) std::free(memory);
    }

    std::string stream()
    {
        std::lock_guard lock(_mutex);
        return take(_streams);
    }
    std::vector<unsigned char> output()
    {
        std::lock_guard lock(_mutex);
        return take(_outputs);
    }
    void give_back(std::string stream, std::vector<unsigned char> output)
    {
        std::lock_guard lock(_mutex);
        if (stream.capacity() > 0) _streams.push_back(std::move(stream));
        if (output.capacity() > 0) _outputs.push_back(std::move(output));
    }

    // libbz2's memory (its state, and 3.6 MB for a block of level 9), with
    // the size in front of it.
    void set_allocator(bz_stream& bz)
    {
        bz.opaque = this;
        bz.bzalloc = [](void* self, int n, int m) -> void* {
            return static_cast<Recycled*>(self)->allocate(static_cast<std::size_t>(n) *
                                                          static_cast<std::size_t>(m));
        };
        bz.bzfree = [](void* self, void* memory) { static_cast<Recycled*>(self)->release(memory); };
    }

private:
    static constexpr std::size_t HEADER = alignof(std::max_align_t);
    // Two pieces for each decoder that can be at work at once.
    static constexpr std::size_t MAX_FREE_STATES = 2 * (MAX_IN_FLIGHT + 1);

    template <typename Buffer>
    static Buffer take(std::vector<Buffer>& free)
    {
        if (free.empty()) return {};
        Buffer buffer = std::move(free.back());
        free.pop_back();
        return buffer;
    }
    void* allocate(std::size_t size)
    {
        {
            std::lock_guard lock(_mutex);
            for (auto it = _states.begin(); it != _states.end(); ++it) {
                if (*static_cast<std::size_t*>(*it) != size) continue;
                void* memory = *it;
                _states.erase(it);
                return static_cast<char*>(memory) + HEADER;
            }
        }
        void* memory = std::malloc(HEADER + size);
        if (!memory) return nullptr;
        *static_cast<std::size_t*>(memory) = size;
        return static_cast<char*>(memory) + HEADER;
    }
    void release(void* memory)
    {
        if (!memory) return;
        std::lock_guard lock(_mutex);
        _states.push_back(static_cast<char*>(memory) - HEADER);
        // Streams of other levels leave pieces of other sizes.
        if (_states.size() > MAX_FREE_STATES) {
            std::free(_states.front());
            _states.erase(_states.begin());
        }
    }

    std::mutex _mutex;
    std::vector<std::string> _streams;
    std::vector<std::vector<unsigned char>> _outputs;
    std::vector<void*> _states; // free, each with its size in front
};

struct Block {
    std::string stream; // the block as a stream of its own
    std::vector<unsigned char> output;
    bool decoded = false; // else too long to keep, or failed
    bool failed = false;
};

// Decodes one block's stream; keeps at most MAX_BLOCK_OUTPUT bytes.
void decode_block(Block& block, Recycled& recycled)
{
    bz_stream bz{};
    recycled.set_allocator(bz);
    block.output = recycled.output();
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) {
        block.failed = true;
        return;
    }
    bz.next_in = block.stream.data();
    bz.avail_in = static_cast<unsigned>(block.stream.size());
    block.output.resize(1024 * 1024);
    std::size_t produced = 0;
    while (true) {
        if (produced == block.output.size()) {
            if (produced >= MAX_BLOCK_OUTPUT) break; // left for its turn
            block.output.resize(std::min(2 * produced, MAX_BLOCK_OUTPUT));
        }
        bz.next_out = reinterpret_cast<char*>(block.output.data() + produced);
        bz.avail_out = static_cast<unsigned>(block.output.size() - produced);
        const unsigned before = bz.avail_out;
        const int status = BZ2_bzDecompress(&bz);
        produced += before - bz.avail_out;
        if (status == BZ_STREAM_END) { // both CRCs checked by libbz2
            block.decoded = true;
            break;
        }
        if (status != BZ_OK || (before == bz.avail_out && bz.avail_in == 0)) {
            block.failed = true;
            break;
        }
    }
    BZ2_bzDecompressEnd(&bz);
    block.output.resize(produced);
    if (!block.decoded) recycled.give_back({}, std::move(block.output));
}

struct EndStream {
    void operator()(bz_stream* stream) const
    {
        BZ2_bzDecompressEnd(stream);
        delete stream;
    }
};

class ParallelBzip2Decoder : public ByteSource {
public:
    ParallelBzip2Decoder(FileSource& file, WorkPool& pool) : _file(file), _pool(pool) { _file.seek(0); }
    ~ParallelBzip2Decoder() override
    {
        for (auto& item : _in_flight)
            if (item.result.valid()) item.result.wait();
    }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        std::size_t produced = 0;
        while (produced < size) {
            if (_plain) {
                const std::size_t n = _plain->read(buffer + produced, size - produced);
                produced += n;
                if (n == 0) break;
                continue;
            }
            top_up();
            if (_in_flight.empty()) break; // every stream ended
            InFlight& front = _in_flight.front();
            if (front.result.valid()) front.result.get();
            Block& block = *front.block;
            if (block.failed || front.stream_damaged) {
                start_over();
                continue;
            }
            std::size_t n = 0;
            if (block.decoded) {
                n = std::min(size - produced, block.output.size() - front.offset);
                std::memcpy(buffer + produced, block.output.data() + front.offset, n);
                front.offset += n;
            } else {
                n = decode_here(front, buffer + produced, size - produced);
                if (front.failed_here) {
                    start_over();
                    continue;
                }
            }
            produced += n;
            _delivered += n;
            if ((block.decoded && front.offset == block.output.size()) || front.ended_here) {
                _recycled.give_back(std::move(block.stream), std::move(block.output));
                _in_flight.pop_front();
            }
        }
        return produced;
    }

private:
    struct InFlight {
        std::shared_ptr<Block> block;
        std::future<void> result;
        std::size_t offset = 0;
        bool stream_damaged = false; // the stream's end did not check out
        // A block too long to keep, decoded here.
        std::unique_ptr<bz_stream, EndStream> here;
        bool ended_here = false;
        bool failed_here = false;
    };

    // `count` bits of the input from the current position.
    bool have_bits(std::uint64_t count)
    {
        return have_byte(static_cast<std::size_t>((_bit + count - 1) / 8));
    }
    std::uint64_t bits_at(std::uint64_t position, unsigned count) const
    {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++position)
            value = (value << 1) | ((_input[position / 8] >> (7 - position % 8)) & 1);
        return value;
    }
    // Drops input before the current position, keeping whole bytes.
    void compact()
    {
        const std::size_t drop = static_cast<std::size_t>(_bit / 8);
        if (drop < READ_PIECE) return;
        _input.erase(_input.begin(), _input.begin() + static_cast<std::ptrdiff_t>(drop));
        _bit -= drop * 8;
    }
    // Makes byte `index` of the input available; false at its end.
    bool have_byte(std::size_t index)
    {
        while (index >= _input.size()) {
            if (_input_ended) return false;
            const std::size_t before = _input.size();
            _input.resize(before + READ_PIECE);
            const std::size_t n = _file.read(_input.data() + before, READ_PIECE);
            _input.resize(before + n);
            if (n == 0) _input_ended = true;
        }
        return true;
    }

    // The first magic number starting at bit `from` or later; false at the
    // end of the input or past MAX_BLOCK_BYTES. Byte by byte, with the
    // eight bit positions that end in each byte tested from the earliest.
    bool find_magic(std::uint64_t from, std::uint64_t& at, bool& is_end)
    {
        const std::size_t first_end = static_cast<std::size_t>((from + 48 - 1) / 8);
        const std::size_t limit = first_end + MAX_BLOCK_BYTES;
        std::uint64_t window = 0;
        for (std::size_t j = first_end >= 7 ? first_end - 7 : 0; j < first_end; ++j) {
            if (!have_byte(j)) return false;
            window = (window << 8) | _input[j];
        }
        for (std::size_t j = first_end; j < limit; ++j) {
            if (!have_byte(j)) return false;
            window = (window << 8) | _input[j];
            for (int shift = 7; shift >= 0; --shift) {
                const std::uint64_t bits = (window >> shift) & MAGIC_MASK;
                if (bits != BLOCK_MAGIC && bits != END_MAGIC) continue;
                const std::uint64_t position = 8 * (static_cast<std::uint64_t>(j) + 1) - 48 - shift;
                if (position < from) continue;
                at = position;
                is_end = bits == END_MAGIC;
                return true;
            }
        }
        return false;
    }

    // Splits blocks off the input until enough are out on the pool.
    void top_up()
    {
        while (_in_flight.size() < std::min(2 * _pool.size() + 1, MAX_IN_FLIGHT) && !_finished) {
            if (!_in_stream) {
                if (!start_stream()) {
                    _finished = true;
                    return;
                }
                if (_finished) return;
            }
            std::uint64_t at = 0;
            bool is_end = false;
            // _bit is at this block's magic (or the end marker).
            if (!have_bits(48)) return fail_split();
            const std::uint64_t here = bits_at(_bit, 48);
            if (here == END_MAGIC) {
                if (!have_bits(80)) return fail_split();
                const std::uint32_t stored = static_cast<std::uint32_t>(bits_at(_bit + 48, 32));
                _bit += 80;
                _bit = (_bit + 7) / 8 * 8;
                _in_stream = false;
                if (stored != _combined_crc) {
                    InFlight damaged;
                    damaged.block = std::make_shared<Block>();
                    damaged.stream_damaged = true;
                    _in_flight.push_back(std::move(damaged));
                    _finished = true;
                    return;
                }
                compact();
                continue;
            }
            if (here != BLOCK_MAGIC || !have_bits(80)) return fail_split();
            const std::uint32_t block_crc = static_cast<std::uint32_t>(bits_at(_bit + 48, 32));
            if (!find_magic(_bit + 48, at, is_end)) return fail_split();
            BitWriter writer(_recycled.stream());
            writer.put('B', 8);
            writer.put('Z', 8);
            writer.put('h', 8);
            writer.put(_level, 8);
            writer.copy(_input.data(), _bit, at);
            writer.put(END_MAGIC, 48);
            writer.put(block_crc, 32);
            _combined_crc = ((_combined_crc << 1) | (_combined_crc >> 31)) ^ block_crc;
            _bit = at;
            compact();

            InFlight item;
            item.block = std::make_shared<Block>();
            item.block->stream = writer.finish();
            auto task = std::make_shared<std::packaged_task<void()>>(
                [block = item.block, &recycled = _recycled] { decode_block(*block, recycled); });
            item.result = task->get_future();
            _pool.run([task] { (*task)(); });
            _in_flight.push_back(std::move(item));
        }
    }

    // At a byte boundary: a stream header, or the end of the streams (the
    // rest is ignored, as bzip2 -d ignores it).
    bool start_stream()
    {
        const std::size_t at = static_cast<std::size_t>(_bit / 8);
        const bool first = _streams == 0;
        if (!have_byte(at + 2) || std::memcmp(_input.data() + at, "BZh", 3) != 0) {
            // The first stream must be there; after it, anything else ends the data.
            if (first) fail_split();
            return first;
        }
        const unsigned char level = have_byte(at + 3) ? _input[at + 3] : 0;
        if (level < '1' || level > '9') {
            fail_split();
            return true;
        }
        ++_streams;
        _level = level;
        _bit += 32;
        _combined_crc = 0;
        _in_stream = true;
        return true;
    }

    // Something the splitter did not expect: the plain decoder takes over
    // once the blocks already out have been handed on.
    void fail_split()
    {
        InFlight failed;
        failed.block = std::make_shared<Block>();
        failed.block->failed = true;
        _in_flight.push_back(std::move(failed));
        _finished = true;
    }

    std::size_t decode_here(InFlight& item, unsigned char* buffer, std::size_t size)
    {
        if (!item.here) {
            auto stream = std::make_unique<bz_stream>();
            _recycled.set_allocator(*stream);
            if (BZ2_bzDecompressInit(stream.get(), 0, 0) != BZ_OK) throw std::bad_alloc();
            item.here.reset(stream.release());
            item.here->next_in = item.block->stream.data();
            item.here->avail_in = static_cast<unsigned>(item.block->stream.size());
        }
        bz_stream& bz = *item.here;
        bz.next_out = reinterpret_cast<char*>(buffer);
        bz.avail_out = static_cast<unsigned>(std::min<std::size_t>(size, UINT32_MAX));
        const int status = BZ2_bzDecompress(&bz);
        const std::size_t n = size - bz.avail_out;
        if (status == BZ_STREAM_END || (status != BZ_OK) || (n == 0 && bz.avail_in == 0)) {
            item.ended_here = status == BZ_STREAM_END;
            item.failed_here = !item.ended_here;
            item.here.reset();
        }
        return item.failed_here ? 0 : n;
    }

    // The plain decoder from the start, past what was handed out already.
    void start_over()
    {
        for (auto& item : _in_flight)
            if (item.result.valid()) item.result.wait();
        _in_flight.clear();
        _file.seek(0);
        _plain = make_bzip2_decoder(_file);
        std::array<unsigned char, 64 * 1024> scratch;
        for (std::uint64_t left = _delivered; left > 0;) {
            const std::size_t n = _plain->read(
                scratch.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, scratch.size())));
            if (n == 0) throw DecodeError(MESSAGE_TRUNCATED);
            left -= n;
        }
    }

    Recycled _recycled; // outlives the blocks below, which give memory back to it
    FileSource& _file;
    WorkPool& _pool;
    std::vector<unsigned char> _input;
    std::uint64_t _bit = 0; // position in _input
    bool _input_ended = false;
    bool _in_stream = false;
    bool _finished = false;
    std::size_t _streams = 0;
    unsigned char _level = '9';
    std::uint32_t _combined_crc = 0;
    std::deque<InFlight> _in_flight;
    std::uint64_t _delivered = 0;
    std::unique_ptr<ByteSource> _plain;
};

} // namespace

std::unique_ptr<ByteSource> make_parallel_bzip2_decoder(FileSource& archive, WorkPool& pool)
{
    return std::make_unique<ParallelBzip2Decoder>(archive, pool);
}

} // namespace zip_service::decoding
