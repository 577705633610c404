// Deflate for writing: whole streams for ZIP members, pieces compressed side
// by side and joined for large members and gzip.
#pragma once

#include "codecs/byte_sink.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zip_service {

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

} // namespace zip_service
