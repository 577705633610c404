#include "compress_stream.h"

#include "work_pool.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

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
constexpr std::size_t kMaxCodecInput = std::numeric_limits<unsigned int>::max() / 2;

} // namespace

// --- FileSink ---------------------------------------------------------------

FileSink::FileSink(const Path& path) : file_(path)
{
    buffer_.reserve(kStreamChunkSize);
}

void FileSink::write(const std::uint8_t* data, std::size_t size)
{
    if (buffer_.size() + size > kStreamChunkSize) {
        flush();
        if (size >= kStreamChunkSize) {
            file_.write(data, size);
            flushed_ += size;
            return;
        }
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

void FileSink::flush()
{
    if (buffer_.empty()) return;
    file_.write(buffer_.data(), buffer_.size());
    flushed_ += buffer_.size();
    buffer_.clear();
}

void FileSink::finish()
{
    flush();
    file_.close();
}

void FileSink::rewrite(std::uint64_t offset, const std::uint8_t* data, std::size_t size)
{
    if (offset >= flushed_) {
        std::memcpy(buffer_.data() + (offset - flushed_), data, size);
        return;
    }
    flush();
    file_.write_at(offset, data, size);
}

// --- Deflate pieces -------------------------------------------------------------

namespace {

// Each compressing thread keeps its codec states between pieces: setting one
// up costs more than compressing a small file.
class ZlibPieceState {
public:
    ~ZlibPieceState()
    {
        if (level_ >= 0) deflateEnd(&stream_);
    }
    z_stream& ready(int level)
    {
        if (level_ == level) {
            const int rc = deflateReset(&stream_);
            if (rc != Z_OK) codec_failure("zlib", rc);
            return stream_;
        }
        if (level_ >= 0) deflateEnd(&stream_);
        level_ = -1;
        stream_ = z_stream{};
        const int rc = deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) codec_failure("zlib", rc);
        level_ = level;
        return stream_;
    }

private:
    z_stream stream_{};
    int level_ = -1;
};

class LibdeflateState {
public:
    ~LibdeflateState()
    {
        if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
    }
    libdeflate_compressor* ready(int level)
    {
        if (compressor_ != nullptr && level_ == level) return compressor_;
        if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
        compressor_ = libdeflate_alloc_compressor(level);
        if (compressor_ == nullptr) throw std::bad_alloc();
        level_ = level;
        return compressor_;
    }

private:
    libdeflate_compressor* compressor_ = nullptr;
    int level_ = -1;
};

thread_local ZlibPieceState zlib_piece_state;
thread_local LibdeflateState libdeflate_state;

} // namespace

CompressedPiece deflate_whole(const std::uint8_t* data, std::size_t size, int level)
{
    libdeflate_compressor* compressor = libdeflate_state.ready(level);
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
    if (size > kMaxCodecInput || dictionary_size > kDeflateWindow) codec_failure("zlib", Z_BUF_ERROR);
    z_stream& s = zlib_piece_state.ready(level);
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
constexpr std::size_t kGzipPieceSize = 256u << 10;

constexpr std::uint8_t kGzipFlagName = 0x08;
constexpr std::uint8_t kGzipOsUnknown = 255; // the archive may come from any system

} // namespace

struct GzipSink::Work {
    Work() : pool(compression_threads()), ordered(pool, pool.size() + 2) {}
    WorkPool pool;
    OrderedWork<CompressedPiece> ordered;
};

GzipSink::GzipSink(ByteSink& next, int level, Header header)
    : work_(std::make_unique<Work>()), next_(next), level_(level)
{
    std::vector<std::uint8_t> h{0x1F, 0x8B, 8};
    h.push_back(header.latin1_name ? kGzipFlagName : 0);
    for (int shift = 0; shift < 32; shift += 8) h.push_back(static_cast<std::uint8_t>(header.time >> shift));
    // Extra flags as zlib sets them: 2 for the slowest level, 4 for the fastest.
    h.push_back(level == 9 ? 2 : level < 2 ? 4 : 0);
    h.push_back(kGzipOsUnknown);
    if (header.latin1_name) {
        h.insert(h.end(), header.latin1_name->begin(), header.latin1_name->end());
        h.push_back(0);
    }
    next_.write(h.data(), h.size());
    pending_.reserve(kGzipPieceSize);
}

GzipSink::~GzipSink() = default;

void GzipSink::write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t room = kGzipPieceSize - pending_.size();
        const std::size_t take = size < room ? size : room;
        pending_.insert(pending_.end(), data, data + take);
        data += take;
        size -= take;
        if (pending_.size() == kGzipPieceSize) submit(false);
    }
}

void GzipSink::submit(bool last)
{
    auto input = std::make_shared<std::vector<std::uint8_t>>(std::move(pending_));
    auto dictionary = std::make_shared<std::vector<std::uint8_t>>(std::move(dictionary_));
    const std::size_t keep = std::min(kDeflateWindow, input->size());
    dictionary_.assign(input->end() - static_cast<std::ptrdiff_t>(keep), input->end());
    pending_ = std::vector<std::uint8_t>();
    pending_.reserve(kGzipPieceSize);
    const int level = level_;
    work_->ordered.submit(
        [input, dictionary, level, last] {
            return deflate_piece(dictionary->data(), dictionary->size(), input->data(), input->size(), level,
                                 last);
        },
        [this](CompressedPiece& piece) {
            next_.write(piece.bytes.data(), piece.bytes.size());
            crc_ = crc32_join(crc_, piece.crc, piece.size);
            size_ += piece.size;
        });
}

void GzipSink::finish()
{
    submit(true);
    work_->ordered.complete_all();
    std::uint8_t trailer[8];
    const auto size32 = static_cast<std::uint32_t>(size_); // the length modulo 2^32
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<std::uint8_t>(crc_ >> (8 * i));
        trailer[4 + i] = static_cast<std::uint8_t>(size32 >> (8 * i));
    }
    next_.write(trailer, sizeof trailer);
}

// --- Bzip2Sink ----------------------------------------------------------------

namespace {

constexpr std::size_t kBzip2InputChunk = 1u << 20;

} // namespace

struct Bzip2Sink::State {
    // Ended last, once the thread that uses it is done.
    struct Stream {
        bz_stream s{};
        bool open = false;
        ~Stream()
        {
            if (open) BZ2_bzCompressEnd(&s);
        }
    } stream;
    // One thread: the chunks go through the one stream in order.
    WorkPool pool{1};
    OrderedWork<std::vector<std::uint8_t>> ordered{pool, 3};
};

Bzip2Sink::Bzip2Sink(ByteSink& next, int block_size_100k) : state_(std::make_unique<State>()), next_(next)
{
    int rc = BZ2_bzCompressInit(&state_->stream.s, block_size_100k, 0, 0);
    if (rc != BZ_OK) codec_failure("bzip2", rc);
    state_->stream.open = true;
    pending_.reserve(kBzip2InputChunk);
}

Bzip2Sink::~Bzip2Sink() = default;

void Bzip2Sink::submit(int action)
{
    auto input = std::make_shared<std::vector<std::uint8_t>>(std::move(pending_));
    pending_ = std::vector<std::uint8_t>();
    pending_.reserve(kBzip2InputChunk);
    bz_stream* stream = &state_->stream.s;
    state_->ordered.submit(
        [input, stream, action] {
            std::vector<std::uint8_t> out(kStreamChunkSize / 4);
            std::size_t used = 0;
            stream->next_in = reinterpret_cast<char*>(input->data());
            stream->avail_in = static_cast<unsigned int>(input->size());
            for (;;) {
                if (out.size() - used < kStreamChunkSize / 8) out.resize(out.size() * 2);
                stream->next_out = reinterpret_cast<char*>(out.data() + used);
                stream->avail_out = static_cast<unsigned int>(out.size() - used);
                const int rc = BZ2_bzCompress(stream, action);
                if (rc < 0) codec_failure("bzip2", rc);
                used = out.size() - stream->avail_out;
                if (action == BZ_FINISH ? rc == BZ_STREAM_END : stream->avail_in == 0) break;
            }
            out.resize(used);
            return out;
        },
        [this](std::vector<std::uint8_t>& out) { next_.write(out.data(), out.size()); });
}

void Bzip2Sink::write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t room = kBzip2InputChunk - pending_.size();
        const std::size_t take = size < room ? size : room;
        pending_.insert(pending_.end(), data, data + take);
        data += take;
        size -= take;
        if (pending_.size() == kBzip2InputChunk) submit(BZ_RUN);
    }
}

void Bzip2Sink::finish()
{
    submit(BZ_FINISH);
    state_->ordered.complete_all();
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
