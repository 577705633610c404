/*
 * Turns packed bytes spread over one or more volume files into checked member data, and lets the
 * common member loop walk such an archive one member at a time. Data flows from the files through
 * the chain, which joins the volumes into one offset space, into a range stream, then through an
 * optional cipher and a decoder to the reader of the stream. Range and piece streams borrow the
 * chain by reference. The closing checks run on the read that finds no more data, so a consumer
 * has to read until 0 or a damaged tail goes unnoticed. Headers are parsed by a cursor over the
 * same chain.
 */
#include "formats/listed_archive.h"

#include "codecs/crc32.h"
#include "zip/zip_format.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zip_service {

namespace {

const std::string MESSAGE_SIZE = "압축을 푼 데이터의 크기가 기록된 크기와 다릅니다.";
const std::string MESSAGE_TOO_LONG = "압축을 푼 데이터가 기록된 크기보다 깁니다.";
const std::string MESSAGE_CRC = "CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.";
const std::string MESSAGE_CUT = "압축 파일이 항목의 데이터 중간에서 끝납니다.";
const std::string MESSAGE_NOT_AUTHENTIC = "암호화된 데이터의 인증에 실패했습니다. 파일이 손상되었습니다.";
// Already ends with the member line, so the name is appended directly and not through
// with_member().
const std::string MESSAGE_NEEDS_PASSWORD = "암호가 설정된 항목은 암호 없이 해제할 수 없습니다.\n항목: ";

// Answers after the first that may fail before the member is given up.
constexpr int PASSWORD_RETRIES = 2;

std::string with_member(const std::string& message, const std::string& name)
{
    return message + "\n항목: " + name;
}

// Clips reads to its own range, so a decoder that asks for more cannot run into the bytes of the
// next piece.
class ChainRangeSource : public ByteSource {
public:
    ChainRangeSource(VolumeChain& chain, std::uint64_t offset, std::uint64_t length)
        : _chain(chain),
          _position(offset),
          _left(length)
    {
    }
    std::size_t read(unsigned char* buffer, std::size_t size) override;
    std::uint64_t remaining_hint() const override { return _left; }

private:
    VolumeChain& _chain;
    std::uint64_t _position;
    std::uint64_t _left;
};

// A piece's packed bytes decrypted as they are read.
class DecryptingSource : public ByteSource {
public:
    DecryptingSource(std::unique_ptr<ByteSource> inner, PieceCipher& cipher)
        : _inner(std::move(inner)),
          _cipher(cipher)
    {
    }
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        // Decrypts in place, and just the n bytes that arrived: the cipher's state carries on from
        // piece to piece, so each packed byte must pass through it once and in order.
        const std::size_t n = _inner->read(buffer, size);
        _cipher.decrypt(buffer, n);
        return n;
    }
    std::uint64_t remaining_hint() const override { return _inner->remaining_hint(); }
    // Whatever the decoder left unread still counts for the authentication.
    void drain()
    {
        unsigned char scratch[16 * 1024];
        while (read(scratch, sizeof scratch) > 0) {}
    }

private:
    std::unique_ptr<ByteSource> _inner;
    // Kept alive by the shared_ptr in PiecesStream, which is declared before _source and so is
    // destroyed after this object.
    PieceCipher& _cipher;
};

// Pieces decoded in turn, each checked when it ends.
class PiecesStream : public ByteSource {
public:
    PiecesStream(VolumeChain& chain, std::vector<PackedPiece> pieces, const std::string& name,
                 std::shared_ptr<PieceCipher> cipher)
        : _chain(chain),
          _pieces(std::move(pieces)),
          _name(name),
          _cipher(std::move(cipher))
    {
    }

    // Starts the next piece when none is open, and hands out bytes of one piece per call. The end
    // of a piece triggers its checks and then loops on, so 0 reaches the caller only after the
    // last piece has passed. A member without pieces reads as empty.
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        while (_next <= _pieces.size()) {
            if (!_source) {
                if (_next == _pieces.size()) return 0;
                start(_pieces[_next++]);
            }
            // start() was given _pieces[_next++], so the open piece sits one before _next.
            const PackedPiece& piece = _pieces[_next - 1];
            std::size_t n = 0;
            // LZMA without an end marker: only the recorded size says where
            // it ends, and the decoder would go on past it.
            const bool sized = piece.method == PackedMethod::lzma;
            // With 100 bytes recorded and 70 done, a 4096-byte request becomes 30; the following
            // call gets 0, skips the decoder and falls into the end-of-piece branch.
            const std::size_t wanted =
                sized ? static_cast<std::size_t>(std::min<std::uint64_t>(size, piece.unpacked - _done))
                      : size;
            if (wanted > 0) {
                try {
                    n = (_decoder ? *_decoder : *_source).read(buffer, wanted);
                } catch (const DecodeError& error) {
                    throw InvalidValueError(with_member(error.what(), _name));
                }
            }
            if (n == 0) {
                // Bytes the decoder left unread must still pass the cipher, or the next piece
                // would be decrypted out of step. The authentication verdict covers the whole
                // member, so it is asked for only once the last piece is drained, and ahead of the
                // size and CRC checks.
                if (_decrypting) {
                    _decrypting->drain();
                    if (_next == _pieces.size() && !_cipher->authentic())
                        throw InvalidValueError(with_member(MESSAGE_NOT_AUTHENTIC, _name));
                }
                if (_done != piece.unpacked) throw InvalidValueError(with_member(MESSAGE_SIZE, _name));
                if (_crc != piece.crc32) throw InvalidValueError(with_member(MESSAGE_CRC, _name));
                // The decoder reads from *_source, so it goes first.
                _decoder.reset();
                _source.reset();
                _decrypting = nullptr;
                continue;
            }
            // Checked before the bytes are counted or returned. _done never exceeds the recorded
            // size, so the subtraction cannot wrap: with 100 recorded and 90 done, 20 more bytes
            // fail against the 10 left.
            if (n > piece.unpacked - _done) throw InvalidValueError(with_member(MESSAGE_TOO_LONG, _name));
            _done += n;
            _crc = crc32_update(_crc, buffer, n);
            return n;
        }
        return 0;
    }

private:
    void start(const PackedPiece& piece)
    {
        // Written as a subtraction because offset + packed could overflow on a damaged header. In
        // a chain of 1000 bytes, offset 900 with 200 packed fails, as only 100 remain.
        if (piece.offset > _chain.size() || piece.packed > _chain.size() - piece.offset)
            throw InvalidValueError(with_member(MESSAGE_CUT, _name));
        _source = _chain.range(piece.offset, piece.packed);
        if (_cipher) {
            auto decrypting = std::make_unique<DecryptingSource>(std::move(_source), *_cipher);
            // Taken before the move, since drain() is not part of ByteSource and _source can no
            // longer offer it.
            _decrypting = decrypting.get();
            _source = std::move(decrypting);
        }
        _done = 0;
        _crc = 0;
        // Building a decoder can fail as well as reading from it; both come out as an
        // InvalidValueError naming the member.
        try {
            switch (piece.method) {
            case PackedMethod::stored: break;
            case PackedMethod::deflate: _decoder = make_decoder(Codec::raw_deflate, *_source); break;
            case PackedMethod::bzip2: _decoder = make_decoder(Codec::bzip2, *_source); break;
            case PackedMethod::lzma: _decoder = make_decoder(Codec::zip_lzma, *_source, false); break;
            }
        } catch (const DecodeError& error) {
            throw InvalidValueError(with_member(error.what(), _name));
        }
    }

    VolumeChain& _chain;
    std::vector<PackedPiece> _pieces;
    const std::string& _name; // the reader's, which may change between members
    std::shared_ptr<PieceCipher> _cipher;
    DecryptingSource* _decrypting = nullptr; // in _source while a piece is encrypted
    // Pieces started so far, not the index of the open one.
    std::size_t _next = 0;
    std::unique_ptr<ByteSource> _source;
    // Null for stored pieces, which are read straight from _source. Declared after _source so that
    // it is destroyed before it.
    std::unique_ptr<ByteSource> _decoder;
    std::uint64_t _done = 0;
    std::uint32_t _crc = 0;
};

// Counts down a member's total across its pieces. Unlike PiecesStream it keeps its own copy of the
// name.
class ExactSource : public ByteSource {
public:
    ExactSource(std::unique_ptr<ByteSource> inner, std::uint64_t size, std::string name)
        : _inner(std::move(inner)),
          _left(size),
          _name(std::move(name))
    {
    }
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        // The request is not clipped to _left: surplus data has to show up here to be refused,
        // even once _left is 0.
        const std::size_t n = _inner->read(buffer, size);
        if (n > _left) throw InvalidValueError(with_member(MESSAGE_TOO_LONG, _name));
        if (n == 0 && _left != 0) throw InvalidValueError(with_member(MESSAGE_SIZE, _name));
        _left -= n;
        return n;
    }

private:
    std::unique_ptr<ByteSource> _inner;
    std::uint64_t _left;
    std::string _name;
};

} // namespace

// The friend that VolumeChain names in its header. ChainRangeSource lives in an unnamed namespace,
// where that declaration cannot reach it, so it gets at read_some() through here.
class ChainRange {
public:
    static std::size_t read(VolumeChain& chain, std::uint64_t offset, unsigned char* buffer, std::size_t size)
    {
        return chain.read_some(offset, buffer, size);
    }
};

// Returns less than asked at a volume boundary, which is not the end; the next call goes on in the
// following volume.
std::size_t ChainRangeSource::read(unsigned char* buffer, std::size_t size)
{
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, _left));
    if (size == 0) return 0;
    const std::size_t n = ChainRange::read(_chain, _position, buffer, size);
    _position += n;
    _left -= n;
    return n;
}

void VolumeChain::add(const Path& path, std::uint64_t begin, std::uint64_t end)
{
    add(std::make_shared<FileSource>(path), begin, end);
}

void VolumeChain::add(std::shared_ptr<FileSource> file, std::uint64_t begin, std::uint64_t end)
{
    Segment segment;
    segment.file = std::move(file);
    // Both ends are clamped to the file and an inverted range gives length 0, so the subtraction
    // never wraps. For a 100-byte file, [16, 1000) becomes 84 bytes from 16, and [50, 20) becomes
    // none.
    segment.begin = std::min(begin, segment.file->size());
    segment.length = std::min(end, segment.file->size()) - std::min(segment.begin, end);
    // Taken before _size grows. Starts therefore never decrease, which the binary search in
    // read_some() relies on.
    segment.start = _size;
    _size += segment.length;
    _segments.push_back(std::move(segment));
}

std::size_t VolumeChain::read_some(std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    // Finds the first volume starting after offset, then steps back one. With volumes of 100, 0
    // and 50 bytes the starts are 0, 100 and 100; offset 120 lands in the third, 20 bytes in, with
    // 30 to give.
    auto it = std::upper_bound(_segments.begin(), _segments.end(), offset,
                               [](std::uint64_t at, const Segment& s) { return at < s.start; });
    if (it == _segments.begin()) return 0;
    --it;
    // Empty volumes share their start with the next one.
    while (it != _segments.end() && offset - it->start >= it->length) ++it;
    if (it == _segments.end()) return 0;
    const std::uint64_t inside = offset - it->start;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, it->length - inside));
    if (!it->file->read_at(it->begin + inside, buffer, n)) return 0;
    return n;
}

// Joins the per-volume reads of read_some(). On false the buffer may already be partly filled.
bool VolumeChain::read_at(std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    while (size > 0) {
        const std::size_t n = read_some(offset, buffer, size);
        if (n == 0) return false;
        offset += n;
        buffer += n;
        size -= n;
    }
    return true;
}

void ChainCursor::damaged() const { throw InvalidValueError(_damaged); }

void ChainCursor::skip(std::uint64_t count)
{
    // The inner min keeps the subtraction from wrapping when the cursor was created past the end.
    // At 90 of 100, skipping 10 is fine and 11 throws.
    if (count > _chain.size() - std::min(_position, _chain.size())) damaged();
    _position += count;
}

void ChainCursor::take(unsigned char* buffer, std::size_t size)
{
    if (size > _chain.size() - std::min(_position, _chain.size()) || !_chain.read_at(_position, buffer, size))
        damaged();
    _position += size;
}

std::string ChainCursor::bytes(std::uint64_t count)
{
    // take() checks again, but this must come before the allocation: a damaged length field could
    // otherwise ask for a huge string.
    if (count > _chain.size() - std::min(_position, _chain.size())) damaged();
    std::string out(static_cast<std::size_t>(count), '\0');
    take(reinterpret_cast<unsigned char*>(out.data()), out.size());
    return out;
}

std::uint64_t ChainCursor::number(std::size_t width)
{
    // Zero-filled, so a short little-endian number lands in the low bytes: 34 12 read with width 2
    // gives 0x1234. Widths above 8 read only 8 bytes.
    unsigned char bytes[8] = {};
    take(bytes, std::min<std::size_t>(width, sizeof bytes));
    return zip_format::le64(bytes);
}

// Bounds are not checked here; PiecesStream::start() does that before it calls. A range past the
// end simply runs dry early.
std::unique_ptr<ByteSource> VolumeChain::range(std::uint64_t offset, std::uint64_t length)
{
    return std::make_unique<ChainRangeSource>(*this, offset, length);
}

std::unique_ptr<ByteSource> open_pieces(VolumeChain& chain, std::vector<PackedPiece> pieces,
                                        const std::string& member_name, std::shared_ptr<PieceCipher> cipher)
{
    return std::make_unique<PiecesStream>(chain, std::move(pieces), member_name, std::move(cipher));
}

// Tries the remembered password silently, then prompts up to three times (the first answer plus
// PASSWORD_RETRIES). Declining and running out of attempts throw different exceptions, so callers
// can tell them apart.
std::string ListedArchiveReader::password_for(const std::string& member_name,
                                              const std::function<bool(const std::string&)>& opens)
{
    if (_password && opens(*_password)) return *_password;
    if (!_prompt) throw InvalidValueError(MESSAGE_NEEDS_PASSWORD + member_name);
    // True on the first prompt if a remembered password was just refused, so the prompt can tell
    // that from a first request.
    bool failed = _password.has_value();
    for (int attempt = 0; attempt <= PASSWORD_RETRIES; ++attempt) {
        std::optional<std::string> answer = _prompt(member_name, failed);
        if (!answer) throw PasswordCancelledError();
        if (opens(*answer)) {
            // Only an accepted answer replaces the remembered one.
            _password = std::move(answer);
            return *_password;
        }
        failed = true;
    }
    throw WrongPasswordError();
}

std::unique_ptr<ByteSource> exactly(std::unique_ptr<ByteSource> inner, std::uint64_t size,
                                    const std::string& member_name)
{
    return std::make_unique<ExactSource>(std::move(inner), size, member_name);
}

// The high 16 bits hold the date, the low 16 the time in two-second steps. 0x5A216C3D splits into
// 0x5A21, which is 2025-01-01, and 0x6C3D, which is 13:33:58. A zero date or an impossible one
// such as 30 February gives no time.
std::optional<MemberTime> dos_member_time(std::uint32_t value)
{
    using namespace std::chrono;
    const std::uint32_t date = value >> 16;
    if (date == 0) return std::nullopt;
    const year_month_day day{year(1980 + static_cast<int>(date >> 9)), month((date >> 5) & 0x0F),
                             std::chrono::day(date & 0x1F)};
    if (!day.ok()) return std::nullopt;
    MemberTime time;
    time.seconds = sys_days(day).time_since_epoch().count() * 86400LL + ((value >> 11) & 0x1F) * 3600LL +
                   ((value >> 5) & 0x3F) * 60LL + (value & 0x1F) * 2LL;
    time.local = true;
    return time;
}

std::optional<MemberTime> filetime_member_time(std::uint64_t filetime)
{
    if (filetime == 0) return std::nullopt;
    // 100-nanosecond steps since 1601-01-01, 11,644,473,600 s before 1970.
    MemberTime time;
    // Signed, as times before 1970 come out negative. 116,444,736,005,000,000 gives 0 s here and
    // 500,000,000 ns below.
    time.seconds = static_cast<std::int64_t>(filetime / 10'000'000) - 11'644'473'600LL;
    time.nanoseconds = static_cast<std::uint32_t>(filetime % 10'000'000) * 100;
    time.local = true;
    return time;
}

namespace {

// The name with "/" between folders and no trailing one.
std::string loop_name(const ListedMember& listed)
{
    // "a\b\" becomes "a/b"; a name of nothing but separators becomes empty.
    std::string name = listed.name;
    for (char& c : name)
        if (c == '\\') c = '/';
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

// next() and read_data() share _next: read_data() opens the member that next() returned last, so
// it must not be called before the first next().
class ListedAdapter : public ArchiveReader {
public:
    explicit ListedAdapter(std::unique_ptr<ListedArchiveReader> reader) : _reader(std::move(reader)) {}

    // Uses the same loop_name() as next(), so both give identical names, and leaves _next alone.
    std::optional<std::vector<std::string>> names_ahead() override
    {
        std::vector<std::string> names;
        names.reserve(_reader->members().size());
        for (const ListedMember& listed : _reader->members()) names.push_back(loop_name(listed));
        return names;
    }

    std::optional<ArchiveMember> next() override
    {
        const auto& members = _reader->members();
        if (_next >= members.size()) return std::nullopt;
        const ListedMember& listed = members[_next++];
        ArchiveMember member;
        member.name = loop_name(listed);
        member.kind = listed.kind;
        if (listed.kind == EntryKind::file) member.size = listed.size;
        member.modified = listed.modified;
        member.encrypted = listed.encrypted;
        return member;
    }

    void read_data(DataSink& sink) override
    {
        auto data = _reader->open(_next - 1);
        std::vector<unsigned char> buffer(1024 * 1024);
        std::uint64_t written = 0;
        // Reads until 0 so that the stream's closing checks run. They may throw after earlier
        // blocks have already reached the sink.
        while (std::size_t n = data->read(buffer.data(), buffer.size())) {
            sink.write_at(written, buffer.data(), n);
            written += n;
        }
    }

    bool decrypts(const ArchiveMember&) const override { return _reader->can_ask_password(); }

    bool asks_for_passwords() const override { return _reader->can_ask_password(); }

    std::pair<std::uint64_t, std::uint64_t> progress() const override
    {
        // Counts members handed out by next(), not those fully read. An empty archive reports a
        // total of 1, so the total is never zero.
        const std::uint64_t total = _reader->members().size();
        return {_next, total == 0 ? 1 : total};
    }

private:
    std::unique_ptr<ListedArchiveReader> _reader;
    std::size_t _next = 0;
};

} // namespace

std::unique_ptr<ArchiveReader> as_archive_reader(std::unique_ptr<ListedArchiveReader> reader)
{
    return std::make_unique<ListedAdapter>(std::move(reader));
}

} // namespace zip_service
