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
    std::uint64_t position() const { return flushed_ + buffer_.size(); }
    // Overwrites bytes already written at offset.
    void rewrite(std::uint64_t offset, const std::uint8_t* data, std::size_t size);

private:
    void flush();

    platform::OutputFile file_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t flushed_ = 0;
};

// Deflate through zlib: raw (for ZIP entries) or wrapped in a gzip member.
class DeflateSink final : public ByteSink {
public:
    struct GzipHeader {
        std::optional<std::string> latin1_name; // without the terminating NUL
        std::uint32_t time = 0;
    };

    // Raw Deflate, no header or trailer.
    DeflateSink(ByteSink& next, int level);
    // One gzip member; zlib writes the extra flags for the level itself.
    DeflateSink(ByteSink& next, int level, GzipHeader header);
    ~DeflateSink() override;
    DeflateSink(const DeflateSink&) = delete;
    DeflateSink& operator=(const DeflateSink&) = delete;

    void write(const std::uint8_t* data, std::size_t size) override;
    void finish() override;
    // Starts a new stream on the same state (cheaper than a new sink).
    void restart();
    std::uint64_t bytes_out() const { return bytes_out_; }

private:
    void pump(int flush);

    struct State;
    std::unique_ptr<State> state_;
    ByteSink& next_;
    std::vector<std::uint8_t> out_;
    std::uint64_t bytes_out_ = 0;
};

// One bzip2 stream through libbz2.
class Bzip2Sink final : public ByteSink {
public:
    Bzip2Sink(ByteSink& next, int block_size_100k);
    ~Bzip2Sink() override;
    Bzip2Sink(const Bzip2Sink&) = delete;
    Bzip2Sink& operator=(const Bzip2Sink&) = delete;

    void write(const std::uint8_t* data, std::size_t size) override;
    void finish() override;

private:
    void pump(int action);

    struct State;
    std::unique_ptr<State> state_;
    ByteSink& next_;
    std::vector<std::uint8_t> out_;
};

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// Chunk size for reading member data and for codec output buffers: large
// enough to keep system calls rare, small enough that memory stays flat.
inline constexpr std::size_t kStreamChunkSize = 1u << 20;

} // namespace zip_service
