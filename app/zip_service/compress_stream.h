// Output side of the codecs: every stage takes bytes through one small
// interface and passes its result on to the next stage, down to the file.
#pragma once

#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zip_service {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
    // Writes whatever the stage still holds (a codec's trailer included).
    virtual void finish() = 0;
};

// Buffered writing to a new file, with the position known at all times so
// that a ZIP header can be rewritten once its entry's data is done.
class FileSink final : public ByteSink {
public:
    explicit FileSink(const Path& path);
    void write(const std::uint8_t* data, std::size_t size) override;
    void finish() override; // flushes and closes
    std::uint64_t position() const { return _flushed + _buffer.size(); }
    // Overwrites bytes already written at offset.
    void rewrite(std::uint64_t offset, const std::uint8_t* data, std::size_t size);

private:
    void flush();

    platform::OutputFile _file;
    std::vector<std::uint8_t> _buffer;
    std::uint64_t _flushed = 0;
};

// A piece of compressed data with the CRC-32 and length of what went in.
struct CompressedPiece {
    std::vector<std::uint8_t> bytes;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

// One whole raw Deflate stream of a buffer (libdeflate: faster than zlib at
// the same level, and no larger). Runs on a WorkPool thread, which keeps the
// compressor from piece to piece.
CompressedPiece deflate_whole(const std::uint8_t* data, std::size_t size, int level);

// One piece of a longer raw Deflate stream (zlib), so that pieces can be
// compressed at the same time and joined: primed with the up to 32 KiB that
// precede it, ended on a byte boundary, or with the final block when last.
// Runs on a WorkPool thread.
CompressedPiece deflate_piece(const std::uint8_t* dictionary, std::size_t dictionary_size,
                              const std::uint8_t* data, std::size_t size, int level, bool last);

// The Deflate window: how much earlier data a piece is primed with.
inline constexpr std::size_t DEFLATE_WINDOW = 32u << 10;

// One gzip member, its Deflate stream compressed in pieces on a few threads
// and written in order; the result is one member as a single-threaded
// compressor would write it, up to where the blocks end.
class GzipSink final : public ByteSink {
public:
    struct Header {
        std::optional<std::string> latin1_name; // without the terminating NUL
        std::uint32_t time = 0;
    };

    GzipSink(ByteSink& next, int level, Header header);
    ~GzipSink() override;
    GzipSink(const GzipSink&) = delete;
    GzipSink& operator=(const GzipSink&) = delete;

    void write(const std::uint8_t* data, std::size_t size) override;
    void finish() override;

private:
    void submit(bool last);

    struct Work;
    std::unique_ptr<Work> _work;
    ByteSink& _next;
    int _level;
    std::vector<std::uint8_t> _pending; // input not yet handed out
    std::vector<std::uint8_t> _dictionary; // the tail of what was handed out
    std::uint32_t _crc = 0;
    std::uint64_t _size = 0;
};

// One bzip2 stream. Its blocks are independent: the input is cut where a
// block would be full, each block is compressed on the pool by libbz2 as a
// stream of its own, and the blocks' bits are joined here into one stream
// under one header, with the stream's CRC worked out from the blocks' own.
class Bzip2Sink final : public ByteSink {
public:
    Bzip2Sink(ByteSink& next, int block_size_100k);
    ~Bzip2Sink() override;
    Bzip2Sink(const Bzip2Sink&) = delete;
    Bzip2Sink& operator=(const Bzip2Sink&) = delete;

    void write(const std::uint8_t* data, std::size_t size) override;
    void finish() override;

private:
    void submit();
    void put_bits(std::uint64_t value, unsigned count);
    void flush_bytes();

    struct Work;
    std::unique_ptr<Work> _work;
    ByteSink& _next;
    int _block_size_100k;
    std::size_t _block_limit;
    std::vector<std::uint8_t> _pending;
    // The run-length stage's output for _pending, counted as libbz2 counts it,
    // so that each piece fills exactly one block.
    std::size_t _coded = 0;
    int _run_byte = -1;
    unsigned _run_length = 0;
    std::uint32_t _stream_crc = 0;
    std::vector<std::uint8_t> _out;
    std::uint64_t _bits = 0;
    unsigned _bit_count = 0;
};

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
// The CRC-32 of A followed by B, from the CRC-32 of each and the length of B.
std::uint32_t crc32_join(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t size_b);

// Chunk size for reading member data and for codec output buffers: large
// enough to keep system calls rare, small enough that memory stays flat.
inline constexpr std::size_t STREAM_CHUNK_SIZE = 1u << 20;

} // namespace zip_service
