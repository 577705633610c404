// The archive file as a byte source, the bottom of every reading.
#pragma once

#include "codecs/byte_source.h"
#include "zip_service.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace zip_service {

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

} // namespace zip_service
