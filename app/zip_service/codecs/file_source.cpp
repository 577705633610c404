// Archives are read from files through FileSource.
#include "codecs/file_source.h"

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

FileSource::FileSource(const Path& path, bool sequential) : _path(path), _sequential(sequential)
{
    _file = platform::open_stream(path);
    if (!_file) throw_errno("cannot open file", path);
    if (sequential) {
        // The C library takes the size only with a buffer of our own.
        _buffer.reset(new char[SEQUENTIAL_BUFFER_SIZE]);
        std::setvbuf(_file, _buffer.get(), _IOFBF, SEQUENTIAL_BUFFER_SIZE);
    }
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
}

FileSource::~FileSource()
{
    if (_file) std::fclose(_file);
}

void FileSource::seek(std::uint64_t offset)
{
    if (platform::seek_stream(_file, static_cast<std::int64_t>(offset), SEEK_SET) != 0)
        throw_errno("cannot seek", _path);
    _position = offset;
}

bool FileSource::read_at(std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    if (offset > _size || size > _size - offset) return false;
    seek(offset);
    std::size_t n = std::fread(buffer, 1, size, _file);
    if (n != size && std::ferror(_file)) throw_errno("cannot read file", _path);
    _position += n;
    return n == size;
}

std::size_t FileSource::read(unsigned char* buffer, std::size_t size)
{
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, _limit));
    if (size == 0) return 0;
    std::size_t n = std::fread(buffer, 1, size, _file);
    if (n < size && std::ferror(_file)) throw_errno("cannot read file", _path);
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
    if (_sequential && n <= SEQUENTIAL_BUFFER_SIZE) {
        unsigned char scratch[SEQUENTIAL_BUFFER_SIZE];
        std::uint64_t skipped = 0;
        while (skipped < n) {
            const std::size_t got = read(scratch, static_cast<std::size_t>(n - skipped));
            if (got == 0) break;
            skipped += got;
        }
        return skipped;
    }
    seek(_position + n);
    if (_limit != UINT64_MAX) _limit -= n;
    return n;
}

} // namespace zip_service
