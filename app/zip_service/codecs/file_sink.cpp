/*
 * Gathers small writes in a buffer of STREAM_CHUNK_SIZE bytes, while large ones go straight to the
 * file. _flushed counts what has left the buffer, so a later rewrite can tell whether an offset
 * still lies in memory or is already in the file.
 */
#include "codecs/file_sink.h"

#include <cstring>

namespace zip_service {

FileSink::FileSink(const Path& path) : _file(path) { _buffer.reserve(STREAM_CHUNK_SIZE); }

void FileSink::write(const std::uint8_t* data, std::size_t size)
{
    if (_buffer.size() + size > STREAM_CHUNK_SIZE) {
        flush();
        if (size >= STREAM_CHUNK_SIZE) {
            _file.write(data, size);
            _flushed += size;
            return;
        }
    }
    _buffer.insert(_buffer.end(), data, data + size);
}

void FileSink::flush()
{
    if (_buffer.empty()) return;
    _file.write(_buffer.data(), _buffer.size());
    _flushed += _buffer.size();
    _buffer.clear();
}

void FileSink::finish()
{
    flush();
    _file.close();
}

void FileSink::rewrite(std::uint64_t offset, const std::uint8_t* data, std::size_t size)
{
    // With 1000 bytes flushed, offset 1010 is byte 10 of the buffer. A range that starts below
    // 1000 may reach into the buffer, so that case flushes first.
    if (offset >= _flushed) {
        std::memcpy(_buffer.data() + (offset - _flushed), data, size);
        return;
    }
    flush();
    _file.write_at(offset, data, size);
}

} // namespace zip_service
