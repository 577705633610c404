// bzip2 for writing, its blocks compressed side by side.
#pragma once

#include "codecs/byte_sink.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zip_service {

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

} // namespace zip_service
