// Byte sources and the decoders that the readers put on top of them.
//
// Everything is pulled: a reader asks the outermost source for bytes, which
// asks the one below, down to the file. Each decoder keeps one input buffer
// and the codec's own state, so memory does not grow with the data.
#pragma once

#include "zip_service.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zip_service {

// Damaged or cut-off compressed data. The readers add the member's name or
// the archive's context before the user sees it.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to size bytes; returns 0 only at the end of the data.
    virtual std::size_t read(unsigned char* buffer, std::size_t size) = 0;
    // Drops count bytes; returns how many there were. Sources that can seek
    // override it.
    virtual std::uint64_t skip(std::uint64_t count);
    // At most this many bytes are left, as far as the source knows.
    virtual std::uint64_t remaining_hint() const { return UINT64_MAX; }
};

// A file read from its current position; optionally only `limit` bytes.
// A sequential one is read front to back: a larger buffer, and short skips
// read through it.
class FileSource : public ByteSource {
public:
    explicit FileSource(const Path& path, bool sequential = false);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::size_t read(unsigned char* buffer, std::size_t size) override;
    std::uint64_t skip(std::uint64_t count) override;
    std::uint64_t remaining_hint() const override;

    std::uint64_t size() const { return _size; }
    void seek(std::uint64_t offset);
    // Reads exactly size bytes at offset; false when the file is shorter.
    bool read_at(std::uint64_t offset, unsigned char* buffer, std::size_t size);
    // From the current position on, at most count bytes are handed out.
    void set_limit(std::uint64_t count) { _limit = count; }
    void clear_limit() { _limit = UINT64_MAX; }

private:
    std::unique_ptr<char[]> _buffer; // outlives _file, which uses it
    std::FILE* _file = nullptr;
    Path _path;
    std::uint64_t _size = 0;
    std::uint64_t _position = 0;
    std::uint64_t _limit = UINT64_MAX;
    bool _sequential = false;
};

// Passes `inner` through and counts the bytes taken from it. The count may be
// read on another thread than the one reading.
class CountingSource : public ByteSource {
public:
    explicit CountingSource(ByteSource& inner) : _inner(inner) {}

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        const std::size_t n = _inner.read(buffer, size);
        _count.fetch_add(n, std::memory_order_relaxed);
        return n;
    }
    std::uint64_t skip(std::uint64_t count) override
    {
        const std::uint64_t n = _inner.skip(count);
        _count.fetch_add(n, std::memory_order_relaxed);
        return n;
    }
    std::uint64_t remaining_hint() const override { return _inner.remaining_hint(); }

    std::uint64_t count() const { return _count.load(std::memory_order_relaxed); }

private:
    ByteSource& _inner;
    std::atomic<std::uint64_t> _count{0};
};

enum class Codec {
    raw_deflate, // ZIP method 8
    gzip, // one or more gzip members, like gzip -d; junk after them is ignored
    bzip2, // one or more bzip2 streams (also ZIP method 12)
    xz, // concatenated .xz streams
    zip_lzma, // ZIP method 14: small header, then raw LZMA1
    lzma_alone, // .lzma files (LZMA-alone)
    zstd, // one or more zstd frames
};

// A decoder reading from `input`, which must outlive it. The decoder ends
// where its stream ends; input that ends before that raises DecodeError.
// zip_lzma_eos_marker: the ZIP entry says its LZMA data ends with an end
// marker (general purpose flag bit 1).
std::unique_ptr<ByteSource> make_decoder(Codec codec, ByteSource& input, bool zip_lzma_eos_marker = false);

// Reads `inner` ahead on a helper thread, a few pieces of 1 MiB at most, so
// that decoding and the caller's work (writing files) overlap. `inner` must
// outlive the result and must not be used by anyone else meanwhile. A
// failure of `inner` reaches the caller after the bytes read before it.
std::unique_ptr<ByteSource> make_prefetching(ByteSource& inner);

// Reads until the buffer is full or the source ends; returns the count.
std::size_t read_full(ByteSource& source, unsigned char* buffer, std::size_t size);

} // namespace zip_service
