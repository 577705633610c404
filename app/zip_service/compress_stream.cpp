#include "compress_stream.h"

#include <bzlib.h>
#include <zlib.h>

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

// --- DeflateSink --------------------------------------------------------------

struct DeflateSink::State {
    z_stream stream{};
    gz_header header{};
    std::string header_name; // keeps the bytes that header.name points to
};

DeflateSink::DeflateSink(ByteSink& next, int level) : state_(std::make_unique<State>()), next_(next)
{
    int rc = deflateInit2(&state_->stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) codec_failure("zlib", rc);
    out_.resize(kStreamChunkSize / 4);
}

DeflateSink::DeflateSink(ByteSink& next, int level, GzipHeader header)
    : state_(std::make_unique<State>()), next_(next)
{
    int rc = deflateInit2(&state_->stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) codec_failure("zlib", rc);
    gz_header& h = state_->header;
    h.text = 0;
    h.time = header.time;
    h.os = 255; // unknown: the archive may come from any system
    h.extra = Z_NULL;
    h.comment = Z_NULL;
    h.hcrc = 0;
    if (header.latin1_name) {
        state_->header_name = *header.latin1_name;
        h.name = reinterpret_cast<Bytef*>(state_->header_name.data());
    } else {
        h.name = Z_NULL;
    }
    rc = deflateSetHeader(&state_->stream, &h);
    if (rc != Z_OK) {
        deflateEnd(&state_->stream);
        codec_failure("zlib", rc);
    }
    out_.resize(kStreamChunkSize / 4);
}

DeflateSink::~DeflateSink()
{
    deflateEnd(&state_->stream);
}

void DeflateSink::pump(int flush)
{
    z_stream& s = state_->stream;
    for (;;) {
        s.next_out = out_.data();
        s.avail_out = static_cast<uInt>(out_.size());
        int rc = deflate(&s, flush);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) codec_failure("zlib", rc);
        std::size_t produced = out_.size() - s.avail_out;
        if (produced > 0) {
            next_.write(out_.data(), produced);
            bytes_out_ += produced;
        }
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (s.avail_in == 0 && s.avail_out != 0)) return;
    }
}

void DeflateSink::write(const std::uint8_t* data, std::size_t size)
{
    z_stream& s = state_->stream;
    while (size > 0) {
        std::size_t piece = size < kMaxCodecInput ? size : kMaxCodecInput;
        s.next_in = const_cast<Bytef*>(data);
        s.avail_in = static_cast<uInt>(piece);
        pump(Z_NO_FLUSH);
        data += piece;
        size -= piece;
    }
}

void DeflateSink::finish()
{
    z_stream& s = state_->stream;
    s.next_in = Z_NULL;
    s.avail_in = 0;
    pump(Z_FINISH);
}

void DeflateSink::restart()
{
    int rc = deflateReset(&state_->stream);
    if (rc != Z_OK) codec_failure("zlib", rc);
    bytes_out_ = 0;
}

// --- Bzip2Sink ----------------------------------------------------------------

struct Bzip2Sink::State {
    bz_stream stream{};
};

Bzip2Sink::Bzip2Sink(ByteSink& next, int block_size_100k) : state_(std::make_unique<State>()), next_(next)
{
    int rc = BZ2_bzCompressInit(&state_->stream, block_size_100k, 0, 0);
    if (rc != BZ_OK) codec_failure("bzip2", rc);
    out_.resize(kStreamChunkSize / 4);
}

Bzip2Sink::~Bzip2Sink()
{
    BZ2_bzCompressEnd(&state_->stream);
}

void Bzip2Sink::pump(int action)
{
    bz_stream& s = state_->stream;
    for (;;) {
        s.next_out = reinterpret_cast<char*>(out_.data());
        s.avail_out = static_cast<unsigned int>(out_.size());
        int rc = BZ2_bzCompress(&s, action);
        if (rc < 0) codec_failure("bzip2", rc);
        std::size_t produced = out_.size() - s.avail_out;
        if (produced > 0) next_.write(out_.data(), produced);
        if (action == BZ_FINISH ? rc == BZ_STREAM_END : s.avail_in == 0) return;
    }
}

void Bzip2Sink::write(const std::uint8_t* data, std::size_t size)
{
    bz_stream& s = state_->stream;
    while (size > 0) {
        std::size_t piece = size < kMaxCodecInput ? size : kMaxCodecInput;
        s.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
        s.avail_in = static_cast<unsigned int>(piece);
        pump(BZ_RUN);
        data += piece;
        size -= piece;
    }
}

void Bzip2Sink::finish()
{
    bz_stream& s = state_->stream;
    s.next_in = nullptr;
    s.avail_in = 0;
    pump(BZ_FINISH);
}

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    uLong value = crc;
    while (size > 0) {
        std::size_t piece = size < kMaxCodecInput ? size : kMaxCodecInput;
        value = crc32(value, data, static_cast<uInt>(piece));
        data += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace zip_service
