// The archive file as a byte source, the bottom of every reading.
#pragma once

#include "codecs/byte_source.h"
#include "zip_service.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace zip_service {

// A file read from its current position; optionally only `limit` bytes.
// A sequential one is read front to back: through a larger buffer, which
// short skips pass over rather than seeking.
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
    std::uint64_t position() const { return _position; }
    // From here on the file is read as a sequential one: a file opened for
    // a look at its head and then read front to back (a TAR, a compressed
    // stream) needs no second opening. Seeks and read_at still work.
    void read_sequentially();
    void seek(std::uint64_t offset);
    // Reads exactly size bytes at offset; false when the file is shorter.
    bool read_at(std::uint64_t offset, unsigned char* buffer, std::size_t size);
    // From the current position on, at most count bytes are handed out.
    void set_limit(std::uint64_t count) { _limit = count; }
    void clear_limit() { _limit = UINT64_MAX; }

private:
    // Moves the C stream, unless it is there already.
    void place_file(std::uint64_t offset);
    // Up to size bytes from where the C stream is.
    std::size_t read_file(unsigned char* buffer, std::size_t size);
    // Fills the buffer from where the C stream is and hands it out from
    // `position`, which lies no further on than one buffer; false at the end.
    bool refill_at(std::uint64_t position);
    // Up to size bytes from the position, through the buffer.
    std::size_t read_buffered(unsigned char* buffer, std::size_t size);

    std::FILE* _file = nullptr;
    Path _path;
    std::uint64_t _size = 0;
    std::uint64_t _position = 0; // of the next byte handed out
    std::uint64_t _file_position = 0; // of the C stream, past what is buffered
    std::uint64_t _limit = UINT64_MAX;
    // A sequential file's buffer: the bytes [_buffered_begin, _buffered_end)
    // come next, the C stream standing past them.
    std::unique_ptr<unsigned char[]> _buffer;
    std::size_t _buffered_begin = 0;
    std::size_t _buffered_end = 0;
};

} // namespace zip_service
