/*
 * Passes a stream through while copying what goes by, then hands out a second stream that reads
 * the copy from its start. Bytes taken by read() and borrow() go to keep(), which fills memory
 * first and moves the copy to a scratch file when memory would overflow. Trouble with space or
 * writing ends in let_go(), which costs the copy but not the reading. A caller reads to the end,
 * asks kept(), and calls replay() after a yes; the two replay classes refer to the copy and do not
 * own it.
 */
#include "stream/kept_stream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zip_service {

namespace {

// Small streams stay in memory; larger ones move to the scratch file.
constexpr std::size_t MEMORY_LIMIT = 8 * 1024 * 1024;
// The free space is looked at again after each step of this size, and must
// leave this much over besides a second copy's worth for the unpacked files.
constexpr std::uint64_t SPACE_CHECK_STEP = 64 * 1024 * 1024;
constexpr std::uint64_t SPACE_RESERVE = 256 * 1024 * 1024;
// The replay reads the scratch file in pieces of this size.
constexpr std::size_t REPLAY_PIECE_SIZE = 1024 * 1024;
// The copy is written in pieces of this size. It passes through in headers
// of 512 bytes and small files: written as it came, a 289 MB source tree as
// TAR.GZ took 147,667 write calls.
constexpr std::size_t WRITE_PIECE_SIZE = 256 * 1024;

class MemoryReplay : public ByteSource {
public:
    explicit MemoryReplay(const std::vector<unsigned char>& data) : _data(data) {}

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        const std::size_t n = std::min(size, _data.size() - _position);
        std::memcpy(buffer, _data.data() + _position, n);
        _position += n;
        return n;
    }
    std::uint64_t skip(std::uint64_t count) override
    {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, _data.size() - _position));
        _position += n;
        return n;
    }
    std::uint64_t remaining_hint() const override { return _data.size() - _position; }

private:
    const std::vector<unsigned char>& _data;
    std::size_t _position = 0;
};

class FileReplay : public ByteSource {
public:
    FileReplay(platform::ScratchFile& file, std::uint64_t size)
        : _file(file),
          _size(size),
          _buffer(new unsigned char[REPLAY_PIECE_SIZE])
    {
    }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        std::size_t done = 0;
        while (done < size) {
            if (_begin == _end) {
                // Large reads skip the buffer.
                if (size - done >= REPLAY_PIECE_SIZE) {
                    // The buffer is empty here, so a direct read at _position keeps the bytes in
                    // order.
                    const std::size_t n = _file.read_at(_position, buffer + done, size - done);
                    if (n == 0) break;
                    _position += n;
                    done += n;
                    continue;
                }
                _begin = 0;
                _end = _file.read_at(_position, _buffer.get(), REPLAY_PIECE_SIZE);
                _position += _end;
                if (_end == 0) break;
            }
            const std::size_t n = std::min(size - done, _end - _begin);
            std::memcpy(buffer + done, _buffer.get() + _begin, n);
            _begin += n;
            done += n;
        }
        return done;
    }
    std::uint64_t skip(std::uint64_t count) override
    {
        // Buffered bytes lie before _position, so they are used up first: with 100 left in the
        // buffer, skip(250) empties it and moves _position by 150, with no file read. _size caps
        // the move.
        const std::uint64_t buffered = std::min<std::uint64_t>(count, _end - _begin);
        _begin += static_cast<std::size_t>(buffered);
        const std::uint64_t rest = std::min(count - buffered, _size - _position);
        _position += rest;
        return buffered + rest;
    }
    std::uint64_t remaining_hint() const override { return _size - _position + (_end - _begin); }

private:
    platform::ScratchFile& _file;
    std::uint64_t _size;
    std::unique_ptr<unsigned char[]> _buffer;
    std::uint64_t _position = 0; // in the file, after the buffer
    std::size_t _begin = 0;
    std::size_t _end = 0;
};

} // namespace

KeptStream::KeptStream(ByteSource& inner, Path scratch_folder,
                       std::function<bool(std::uint64_t read_so_far)> worth_a_file)
    : _inner(inner),
      _scratch_folder(std::move(scratch_folder)),
      _worth_a_file(std::move(worth_a_file))
{
}

KeptStream::~KeptStream() = default;

std::size_t KeptStream::read(unsigned char* buffer, std::size_t size)
{
    const std::size_t n = _inner.read(buffer, size);
    if (_keeping && n > 0) keep(buffer, n);
    return n;
}

std::uint64_t KeptStream::skip(std::uint64_t count)
{
    if (!_keeping) return _inner.skip(count);
    // Skipping in _inner would pass over bytes the copy then lacks, so while a copy is kept the
    // base class's skip is used instead.
    return ByteSource::skip(count);
}

std::size_t KeptStream::borrow(const unsigned char*& data, std::size_t size)
{
    const std::size_t n = _inner.borrow(data, size);
    if (_keeping && n > 0) keep(data, n);
    return n;
}

bool KeptStream::room_for_more() const
{
    std::error_code error;
    const auto space = std::filesystem::space(_scratch_folder, error);
    // Space that cannot be read counts as none, so the copy is given up.
    if (error) return false;
    // The free space is already less what the file has taken, so _file_size here stands for the
    // unpacked files, and the two steps leave room for growth until the next check. The first call
    // comes with _file_size still 0 and asks for 128 + 256 = 384 MiB.
    return space.available >= _file_size + 2 * SPACE_CHECK_STEP + SPACE_RESERVE;
}

void KeptStream::keep(const unsigned char* data, std::size_t size)
{
    try {
        if (!_file && _memory.size() + size <= MEMORY_LIMIT) {
            // Capacity doubles but stops at the limit: from 5 MiB it goes to 8, not 10.
            if (_memory.capacity() < _memory.size() + size)
                _memory.reserve(
                    std::min(MEMORY_LIMIT, std::max(_memory.size() + size, 2 * _memory.capacity())));
            _memory.insert(_memory.end(), data, data + size);
            return;
        }
        if (!_file) {
            // The size passed leaves out the piece now in hand. A refusal here gives up the copy
            // before a scratch file is created.
            if (_worth_a_file && !_worth_a_file(_memory.size())) return let_go();
            if (!room_for_more()) return let_go();
            _file.emplace(_scratch_folder);
            // What memory held goes first, so the file starts at the stream's first byte; the swap
            // below then frees the buffer, which clear() would keep allocated.
            _file->write(_memory.data(), _memory.size());
            _file_size = _memory.size();
            _next_space_check = _file_size + SPACE_CHECK_STEP;
            std::vector<unsigned char>().swap(_memory);
            _pending.reserve(WRITE_PIECE_SIZE);
        }
        // _file_size also counts the bytes still in _pending, and the check comes before the new
        // piece is added.
        if (_file_size + size > _next_space_check) {
            if (!room_for_more()) return let_go();
            _next_space_check = _file_size + SPACE_CHECK_STEP;
        }
        // Pending bytes go out before a piece that does not fit beside them, so a large piece
        // written directly lands after them. With 200 KiB waiting, a piece of 100 KiB sends out
        // the 200 and then waits alone.
        if (_pending.size() + size > WRITE_PIECE_SIZE) write_pending();
        if (size >= WRITE_PIECE_SIZE)
            _file->write(data, size);
        else
            _pending.insert(_pending.end(), data, data + size);
        _file_size += size;
    } catch (const std::exception&) {
        // No scratch file here, or it could not be written.
        let_go();
    }
}

void KeptStream::write_pending()
{
    if (_pending.empty()) return;
    _file->write(_pending.data(), _pending.size());
    _pending.clear();
}

// Final for this object: nothing sets _keeping again, so later reads pass through uncopied and
// kept() says no.
void KeptStream::let_go()
{
    _keeping = false;
    _file.reset();
    std::vector<unsigned char>().swap(_memory);
    std::vector<unsigned char>().swap(_pending);
}

bool KeptStream::kept()
{
    if (_keeping && _file) {
        try {
            // The replay reads the file alone, so the tail in _pending must get there first; a
            // failed write turns the answer into no instead of an exception.
            write_pending();
        } catch (const std::exception&) {
            let_go();
        }
    }
    return _keeping;
}

std::unique_ptr<ByteSource> KeptStream::replay()
{
    if (_file) return std::make_unique<FileReplay>(*_file, _file_size);
    return std::make_unique<MemoryReplay>(_memory);
}

} // namespace zip_service
