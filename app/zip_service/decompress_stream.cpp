#include "decompress_stream.h"

#include "platform.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

// Input is pulled from the layer below in pieces of this size.
constexpr std::size_t INPUT_BUFFER_SIZE = 256 * 1024;
constexpr std::size_t MINIMUM_INPUT_BUFFER_SIZE = 64;

// ZIP's LZMA members may not make the decoder allocate more than this; a
// hostile header could otherwise ask for 4 GiB. xz -9 needs about 65 MiB.
// An .xz stream gets no such limit: whatever dictionary it declares is one
// that the xz format allows and that xz itself would use to unpack it, and a
// machine that cannot give that much memory says so.
constexpr std::uint64_t DECODER_MEMORY_LIMIT = 256ull * 1024 * 1024;

const char* const MESSAGE_TRUNCATED = "압축된 데이터가 중간에 끊겨 있습니다.";
const char* const MESSAGE_CORRUPT = "압축된 데이터가 손상되어 풀 수 없습니다.";
const char* const MESSAGE_MEMORY = "압축된 데이터를 푸는 데 필요한 메모리가 너무 큽니다.";
const char* const MESSAGE_OUT_OF_MEMORY = "메모리가 부족하여 압축된 데이터를 풀 수 없습니다.";

// The input side shared by every decoder: a buffer refilled from the source.
class InputBuffer {
public:
    // Small members of a ZIP archive get a small buffer: one is made per member.
    explicit InputBuffer(ByteSource& source)
        : _source(source),
          _capacity(static_cast<std::size_t>(
              std::clamp<std::uint64_t>(source.remaining_hint(), MINIMUM_INPUT_BUFFER_SIZE, INPUT_BUFFER_SIZE))),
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

class DeflateDecoder : public ByteSource {
public:
    DeflateDecoder(ByteSource& input, bool gzip) : _input(input), _gzip(gzip)
    {
        if (inflateInit2(&_z, gzip ? 16 + MAX_WBITS : -MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
    }
    ~DeflateDecoder() override { inflateEnd(&_z); }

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
                inflateReset(&_z);
                _member_ended = false;
            }
            _input.fill();
            _z.next_in = _input.data();
            _z.avail_in = static_cast<uInt>(std::min<std::size_t>(_input.available(), UINT32_MAX));
            _z.next_out = buffer + produced;
            _z.avail_out = static_cast<uInt>(std::min<std::size_t>(size - produced, UINT32_MAX));
            const uInt in_before = _z.avail_in;
            const uInt out_before = _z.avail_out;
            int status = inflate(&_z, Z_NO_FLUSH);
            _input.consume(in_before - _z.avail_in);
            produced += out_before - _z.avail_out;
            if (status == Z_STREAM_END) {
                _member_ended = true;
            } else if (status == Z_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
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

class Bzip2Decoder : public ByteSource {
public:
    explicit Bzip2Decoder(ByteSource& input) : _input(input) { start(); }
    ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&_bz); }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        std::size_t produced = 0;
        while (produced < size && !_done) {
            if (_stream_ended) {
                // Like bzip2 -d: further streams follow on, anything else is ignored.
                if (!_input.starts_with("BZh", 3)) {
                    _done = true;
                    break;
                }
                BZ2_bzDecompressEnd(&_bz);
                start();
                _stream_ended = false;
            }
            _input.fill();
            _bz.next_in = reinterpret_cast<char*>(_input.data());
            _bz.avail_in = static_cast<unsigned>(std::min<std::size_t>(_input.available(), UINT32_MAX));
            _bz.next_out = reinterpret_cast<char*>(buffer + produced);
            _bz.avail_out = static_cast<unsigned>(std::min<std::size_t>(size - produced, UINT32_MAX));
            const unsigned in_before = _bz.avail_in;
            const unsigned out_before = _bz.avail_out;
            int status = BZ2_bzDecompress(&_bz);
            _input.consume(in_before - _bz.avail_in);
            produced += out_before - _bz.avail_out;
            if (status == BZ_STREAM_END) {
                _stream_ended = true;
            } else if (status == BZ_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (status != BZ_OK) {
                throw DecodeError(MESSAGE_CORRUPT);
            } else if (in_before == _bz.avail_in && out_before == _bz.avail_out && _input.ended()) {
                throw DecodeError(MESSAGE_TRUNCATED);
            }
        }
        return produced;
    }

private:
    void start()
    {
        _bz = bz_stream{};
        if (BZ2_bzDecompressInit(&_bz, 0, 0) != BZ_OK) throw std::bad_alloc();
    }

    InputBuffer _input;
    bz_stream _bz{};
    bool _stream_ended = false;
    bool _done = false;
};

class LzmaDecoder : public ByteSource {
public:
    // xz container
    explicit LzmaDecoder(ByteSource& input) : _input(input)
    {
        check_init(lzma_stream_decoder(&_lz, UINT64_MAX, LZMA_CONCATENATED));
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
        lzma_ret status = needed > DECODER_MEMORY_LIMIT ? LZMA_MEMLIMIT_ERROR
                                                         : lzma_raw_decoder(&_lz, filters);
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

class PrefetchingSource : public ByteSource {
public:
    explicit PrefetchingSource(ByteSource& inner) : _inner(inner)
    {
        for (auto& piece : _pieces) {
            piece.data.reset(new unsigned char[PREFETCH_PIECE_SIZE]);
            _free.push_back(&piece);
        }
        _worker = std::thread([this] { fill(); });
    }
    ~PrefetchingSource() override
    {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _changed.notify_all();
        _worker.join();
    }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        return consume(size, [&](const unsigned char* from, std::size_t n, std::size_t done) {
            std::memcpy(buffer + done, from, n);
        });
    }

    std::uint64_t skip(std::uint64_t count) override
    {
        std::uint64_t skipped = 0;
        while (skipped < count) {
            const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count - skipped, SIZE_MAX / 2));
            const std::size_t n = consume(step, [](const unsigned char*, std::size_t, std::size_t) {});
            if (n == 0) break;
            skipped += n;
        }
        return skipped;
    }

private:
    struct Piece {
        std::unique_ptr<unsigned char[]> data;
        std::size_t size = 0;
        std::size_t offset = 0;
    };

    template <typename Sink>
    std::size_t consume(std::size_t size, Sink&& sink)
    {
        std::size_t done = 0;
        std::unique_lock lock(_mutex);
        while (done < size) {
            _changed.wait(lock, [&] { return !_ready.empty() || _finished; });
            if (_ready.empty()) {
                if (done == 0 && _failure) std::rethrow_exception(std::exchange(_failure, nullptr));
                break;
            }
            Piece* piece = _ready.front();
            const std::size_t n = std::min(size - done, piece->size - piece->offset);
            sink(piece->data.get() + piece->offset, n, done);
            piece->offset += n;
            done += n;
            if (piece->offset == piece->size) {
                _ready.pop_front();
                _free.push_back(piece);
                _changed.notify_all();
            }
        }
        return done;
    }

    void fill()
    {
        while (true) {
            Piece* piece = nullptr;
            {
                std::unique_lock lock(_mutex);
                _changed.wait(lock, [&] { return !_free.empty() || _stop; });
                if (_stop) return;
                piece = _free.front();
                _free.pop_front();
            }
            std::size_t n = 0;
            std::exception_ptr failure;
            try {
                n = read_full(_inner, piece->data.get(), PREFETCH_PIECE_SIZE);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(_mutex);
            piece->size = n;
            piece->offset = 0;
            if (n > 0) _ready.push_back(piece);
            else _free.push_back(piece);
            if (failure || n < PREFETCH_PIECE_SIZE) {
                _failure = failure;
                _finished = true;
                _changed.notify_all();
                return;
            }
            _changed.notify_all();
        }
    }

    static constexpr std::size_t PREFETCH_PIECE_SIZE = 1024 * 1024;

    ByteSource& _inner;
    Piece _pieces[4];
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Piece*> _free;
    std::deque<Piece*> _ready;
    bool _finished = false;
    bool _stop = false;
    std::exception_ptr _failure;
    std::thread _worker;
};

[[noreturn]] void throw_errno(const char* what, const Path& path)
{
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

} // namespace

std::uint64_t ByteSource::skip(std::uint64_t count)
{
    unsigned char scratch[64 * 1024];
    std::uint64_t skipped = 0;
    while (skipped < count) {
        std::size_t n = read(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, count - skipped)));
        if (n == 0) break;
        skipped += n;
    }
    return skipped;
}

std::unique_ptr<ByteSource> make_prefetching(ByteSource& inner)
{
    return std::make_unique<PrefetchingSource>(inner);
}

std::size_t read_full(ByteSource& source, unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        std::size_t n = source.read(buffer + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

FileSource::FileSource(const Path& path) : _path(path)
{
    _file = platform::open_stream(path);
    if (!_file) throw_errno("cannot open file", path);
    // No destructor runs for a constructor that throws: the file is closed here.
    const auto fail = [&] {
        const int error = errno;
        std::fclose(_file);
        _file = nullptr;
        errno = error;
        throw_errno("cannot seek", path);
    };
    if (platform::seek_stream(_file, 0, SEEK_END) != 0) fail();
    const auto end = platform::tell_stream(_file);
    if (end < 0) fail();
    _size = static_cast<std::uint64_t>(end);
    if (platform::seek_stream(_file, 0, SEEK_SET) != 0) fail();
}

FileSource::~FileSource()
{
    if (_file) std::fclose(_file);
}

void FileSource::seek(std::uint64_t offset)
{
    if (platform::seek_stream(_file, static_cast<std::int64_t>(offset), SEEK_SET) != 0) throw_errno("cannot seek", _path);
    _position = offset;
}

bool FileSource::read_at(std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    if (offset > _size || size > _size - offset) return false;
    seek(offset);
    std::size_t n = std::fread(buffer, 1, size, _file);
    if (n != size && std::ferror(_file)) throw_errno("cannot read file", _path);
    _position += n;
    return n == size;
}

std::size_t FileSource::read(unsigned char* buffer, std::size_t size)
{
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, _limit));
    if (size == 0) return 0;
    std::size_t n = std::fread(buffer, 1, size, _file);
    if (n < size && std::ferror(_file)) throw_errno("cannot read file", _path);
    _position += n;
    if (_limit != UINT64_MAX) _limit -= n;
    return n;
}

std::uint64_t FileSource::remaining_hint() const
{
    const std::uint64_t left = _position < _size ? _size - _position : 0;
    return std::min(left, _limit);
}

std::uint64_t FileSource::skip(std::uint64_t count)
{
    count = std::min(count, _limit);
    const std::uint64_t left = _position < _size ? _size - _position : 0;
    const std::uint64_t n = std::min(count, left);
    seek(_position + n);
    if (_limit != UINT64_MAX) _limit -= n;
    return n;
}

std::unique_ptr<ByteSource> make_decoder(Codec codec, ByteSource& input, bool zip_lzma_eos_marker)
{
    switch (codec) {
    case Codec::raw_deflate: return std::make_unique<DeflateDecoder>(input, false);
    case Codec::gzip: return std::make_unique<DeflateDecoder>(input, true);
    case Codec::bzip2: return std::make_unique<Bzip2Decoder>(input);
    case Codec::xz: return std::make_unique<LzmaDecoder>(input);
    case Codec::zip_lzma: return std::make_unique<LzmaDecoder>(input, zip_lzma_eos_marker);
    }
    return nullptr;
}

} // namespace zip_service
