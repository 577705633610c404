// Byte sources: everything on the reading side is pulled. A reader asks the
// outermost source for bytes, which asks the one below, down to the file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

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

    // Whether borrow() works: a source that holds what it read in buffers
    // of its own can hand them out in place, saving the caller a copy.
    virtual bool lends() const { return false; }
    // Points `data` at up to `size` of the next bytes, held by the source
    // and valid until the next call on it, and counts them as read; returns
    // how many, 0 only at the end of the data. Only where lends() says so.
    virtual std::size_t borrow(const unsigned char*& data, std::size_t size);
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

// Reads until the buffer is full or the source ends; returns the count.
std::size_t read_full(ByteSource& source, unsigned char* buffer, std::size_t size);

} // namespace zip_service
