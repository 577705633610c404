// Archives are read from files through FileSource.
#include "codecs/file_source.h"

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

// The buffer of a file read front to back. Skips up to this size read
// through it instead of seeking, which would drop the buffer and cost system
// calls: a plain TAR skips the data of every small member in its first reading.
constexpr std::size_t SEQUENTIAL_BUFFER_SIZE = 64 * 1024;

[[noreturn]] void throw_errno(const char* what, const Path& path)
{
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

} // namespace

FileSource::FileSource(const Path& path, bool sequential) : _path(path)
{
    _file = platform::open_stream(path);
    if (!_file) throw_errno("cannot open file", path);
    // No destructor runs for a constructor that throws: the file is closed here.
    const auto fail = [&] {
        const int error = errno;
        std::fclose(_file);
        _file = nullptr;
        errno = error;
        throw_errno("cannot seek", path);
    };
    if (platform::seek_stream(_file, 0, SEEK_END) != 0) fail();
    const auto end = platform::tell_stream(_file);
    if (end < 0) fail();
    _size = static_cast<std::uint64_t>(end);
    if (platform::seek_stream(_file, 0, SEEK_SET) != 0) fail();
    if (sequential) read_sequentially();
}

FileSource::~FileSource()
{
    if (_file) std::fclose(_file);
}

void FileSource::read_sequentially()
{
    // A buffer of our own rather than the C library's, whose size can only
    // be set before the first reading.
    if (!_buffer) _buffer.reset(new unsigned char[SEQUENTIAL_BUFFER_SIZE]);
}

void FileSource::place_file(std::uint64_t offset)
{
    if (offset == _file_position) return;
    if (platform::seek_stream(_file, static_cast<std::int64_t>(offset), SEEK_SET) != 0)
        throw_errno("cannot seek", _path);
    _file_position = offset;
}

void FileSource::seek(std::uint64_t offset)
{
    _buffered_begin = _buffered_end = 0;
    // A sequential file goes to the start of the buffer's worth holding the
    // offset and reads it whole: a seek elsewhere would have the C library
    // read a block of its own first.
    place_file(_buffer ? offset - offset % SEQUENTIAL_BUFFER_SIZE : offset);
    _position = offset;
}

std::size_t FileSource::read_file(unsigned char* buffer, std::size_t size)
{
    const std::size_t n = std::fread(buffer, 1, size, _file);
    _file_position += n;
    if (n < size && std::ferror(_file)) throw_errno("cannot read file", _path);
    return n;
}

bool FileSource::refill_at(std::uint64_t position)
{
    // Where the buffer ran dry, or a little past it after a seek.
    const std::uint64_t lead = position - _file_position;
    _buffered_end = read_file(_buffer.get(), SEQUENTIAL_BUFFER_SIZE);
    _buffered_begin = static_cast<std::size_t>(std::min<std::uint64_t>(lead, _buffered_end));
    return _buffered_begin < _buffered_end;
}

std::size_t FileSource::read_buffered(unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        if (_buffered_begin < _buffered_end) {
            const std::size_t n = std::min(size - done, _buffered_end - _buffered_begin);
            std::memcpy(buffer + done, _buffer.get() + _buffered_begin, n);
            _buffered_begin += n;
            done += n;
        } else if (size - done >= SEQUENTIAL_BUFFER_SIZE && _file_position == _position + done) {
            // Large reads go straight into the caller's buffer, in whole
            // buffers' worth: the C stream then never fills a buffer of its
            // own, which would split every later reading in two.
            const std::size_t whole = (size - done) - (size - done) % SEQUENTIAL_BUFFER_SIZE;
            const std::size_t n = read_file(buffer + done, whole);
            done += n;
            if (n < whole) break;
        } else if (!refill_at(_position + done)) {
            break;
        }
    }
    return done;
}

bool FileSource::read_at(std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    if (offset > _size || size > _size - offset) return false;
    _buffered_begin = _buffered_end = 0;
    place_file(offset);
    const std::size_t n = read_file(buffer, size);
    _position = offset + n;
    return n == size;
}

std::size_t FileSource::read(unsigned char* buffer, std::size_t size)
{
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, _limit));
    if (size == 0) return 0;
    const std::size_t n = _buffer ? read_buffered(buffer, size) : read_file(buffer, size);
    _position += n;
    if (_limit != UINT64_MAX) _limit -= n;
    return n;
}

std::uint64_t FileSource::remaining_hint() const
{
    const std::uint64_t left = _position < _size ? _size - _position : 0;
    return std::min(left, _limit);
}

std::uint64_t FileSource::skip(std::uint64_t count)
{
    count = std::min(count, _limit);
    const std::uint64_t left = _position < _size ? _size - _position : 0;
    const std::uint64_t n = std::min(count, left);
    if (_buffer && n <= SEQUENTIAL_BUFFER_SIZE) {
        // Through the buffer.
        std::uint64_t skipped = 0;
        while (skipped < n) {
            if (_buffered_begin == _buffered_end && !refill_at(_position + skipped)) break;
            const std::size_t step = static_cast<std::size_t>(
                std::min<std::uint64_t>(n - skipped, _buffered_end - _buffered_begin));
            _buffered_begin += step;
            skipped += step;
        }
        _position += skipped;
        if (_limit != UINT64_MAX) _limit -= skipped;
        return skipped;
    }
    seek(_position + n);
    if (_limit != UINT64_MAX) _limit -= n;
    return n;
}

} // namespace zip_service
