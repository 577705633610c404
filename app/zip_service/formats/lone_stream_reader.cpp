#include "formats/lone_stream_reader.h"

#include "codecs/decoder_input.h"
#include "codecs/decompress_stream.h"
#include "stream/decoded_stream.h"
#include "text/text.h"

#define ZSTD_STATIC_LINKING_ONLY // ZSTD_getFrameHeader, for the checksum flag
#include <lzma.h>
#include <zstd.h>

#include <cstring>

namespace zip_service {

namespace {

// Pieces of the decoded stream handed to the output file.
constexpr std::size_t PIECE_SIZE = 1024 * 1024;

bool has_bytes_at_start(FileSource& file, std::string_view bytes)
{
    unsigned char head[8];
    return file.read_at(0, head, bytes.size()) && std::memcmp(head, bytes.data(), bytes.size()) == 0;
}

// The signatures of the streams read here, which also open a compressed TAR.
constexpr std::string_view GZIP_SIGNATURE{"\x1f\x8b", 2};
constexpr std::string_view BZIP2_SIGNATURE{"BZh", 3};
constexpr std::string_view XZ_SIGNATURE{"\xfd"
                                        "7zXZ\0",
                                        6};
constexpr std::string_view ZSTD_SIGNATURE{"\x28\xb5\x2f\xfd", 4};

// The stream is this codec's when its start decodes: its first 64 KiB, or
// the whole of a shorter one, with no damage and not cut off.
bool decodes(Codec codec, FileSource& file)
{
    file.seek(0);
    try {
        auto decoder = make_decoder(codec, file);
        std::vector<unsigned char> start(64 * 1024);
        read_full(*decoder, start.data(), start.size());
        return true;
    } catch (const DecodeError&) {
        return false;
    }
}

bool bids_gzip(FileSource& file, const Path&, std::any&)
{
    return has_bytes_at_start(file, GZIP_SIGNATURE) && decodes(Codec::gzip, file);
}
bool bids_bzip2(FileSource& file, const Path&, std::any&)
{
    return has_bytes_at_start(file, BZIP2_SIGNATURE) && decodes(Codec::bzip2, file);
}
bool bids_xz(FileSource& file, const Path&, std::any&)
{
    return has_bytes_at_start(file, XZ_SIGNATURE) && decodes(Codec::xz, file);
}
// A frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F, little
// endian), which pzstd puts first.
bool starts_with_zstd(FileSource& file)
{
    unsigned char magic[4];
    return has_bytes_at_start(file, ZSTD_SIGNATURE) ||
           (file.read_at(0, magic, sizeof magic) && (magic[0] & 0xF0) == 0x50 && magic[1] == 0x2A &&
            magic[2] == 0x4D && magic[3] == 0x18);
}
bool bids_zstd(FileSource& file, const Path&, std::any&)
{
    return starts_with_zstd(file) && decodes(Codec::zstd, file);
}
// LZMA-alone has no signature: the extension says it, and the first byte
// (the coder's properties) must be one LZMA allows.
bool bids_lzma(FileSource& file, const Path& archive, std::any&)
{
    unsigned char properties = 0;
    return casefold(path_to_utf8(archive.extension())) == ".lzma" && file.read_at(0, &properties, 1) &&
           properties < 225 && decodes(Codec::lzma_alone, file);
}

// gzip's FNAME field, when the header has one: the name of the file
// compressed, which RFC 1952 wants in Latin-1 but gzip writes as the
// system's bytes (UTF-8 as a rule). Only its last component is kept.
std::optional<std::string> gzip_stored_name(FileSource& file, std::uint32_t& mtime)
{
    unsigned char header[10];
    if (!file.read_at(0, header, sizeof header)) return std::nullopt;
    mtime = header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<std::uint32_t>(header[7]) << 24);
    const unsigned flags = header[3];
    std::uint64_t at = sizeof header;
    if (flags & 0x04) { // FEXTRA
        unsigned char size[2];
        if (!file.read_at(at, size, 2)) return std::nullopt;
        at += 2 + (size[0] | (size[1] << 8));
    }
    if (!(flags & 0x08)) return std::nullopt; // no FNAME
    std::string name;
    unsigned char byte = 0;
    while (name.size() < 4096 && file.read_at(at++, &byte, 1) && byte != 0)
        name.push_back(static_cast<char>(byte));
    if (byte != 0) return std::nullopt;
    if (const std::size_t cut = name.find_last_of("/\\"); cut != std::string::npos) name.erase(0, cut + 1);
    if (!is_valid_utf8(name)) {
        auto decoded = decode_cp949(name);
        name = decoded ? *decoded : to_valid_utf8(name);
    }
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return to_nfc(name);
}

// --- the size a stream records ----------------------------------------------
//
// Only a size that the format states for the whole file, and that decoding
// holds the data to, is given; anything less is "not known" rather than a
// guess. gzip's trailer has only the last member's size, modulo 2^32, and
// members cannot be counted without decoding them; bzip2 records no size.

// The indexes of an .xz file hold at most this much in memory (about a
// million blocks); a file with more lists its size as not known.
constexpr std::uint64_t XZ_INDEX_MEMORY_LIMIT = 16 * 1024 * 1024;

std::uint64_t little_endian(const unsigned char* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

// .xz: each stream's index, read from the end without decoding any block,
// gives the sizes of all its blocks, and the decoder checks every block
// against it. liblzma walks every stream of the file and its padding.
std::optional<std::uint64_t> xz_stated_size(FileSource& file)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_index* index = nullptr;
    if (lzma_file_info_decoder(&stream, &index, XZ_INDEX_MEMORY_LIMIT, file.size()) != LZMA_OK)
        return std::nullopt;
    struct Ending {
        lzma_stream& stream;
        lzma_index*& index;
        ~Ending()
        {
            lzma_end(&stream);
            if (index) lzma_index_end(index, nullptr);
        }
    } ending{stream, index};
    std::vector<unsigned char> buffer(64 * 1024);
    std::uint64_t position = 0;
    for (;;) {
        if (stream.avail_in == 0 && position < file.size()) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), file.size() - position));
            if (!file.read_at(position, buffer.data(), n)) return std::nullopt;
            position += n;
            stream.next_in = buffer.data();
            stream.avail_in = n;
        }
        const lzma_ret status = lzma_code(&stream, position == file.size() ? LZMA_FINISH : LZMA_RUN);
        if (status == LZMA_STREAM_END) return lzma_index_uncompressed_size(index);
        if (status == LZMA_SEEK_NEEDED) {
            position = stream.seek_pos;
            stream.avail_in = 0;
        } else if (status != LZMA_OK || (stream.avail_in == 0 && position == file.size())) {
            return std::nullopt;
        }
    }
}

// .zst: every frame's header may give its content size, which the decoder
// holds the frame to. The frames are walked by their block headers, so the
// file is read only where a header lies; a frame without a size, or bytes
// that are no frame, leave the size not known.
std::optional<std::uint64_t> zstd_stated_size(FileSource& file)
{
    std::uint64_t at = 0;
    std::uint64_t total = 0;
    while (at < file.size()) {
        unsigned char head[ZSTD_FRAMEHEADERSIZE_MAX];
        const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, file.size() - at));
        if (!file.read_at(at, head, got)) return std::nullopt;
        ZSTD_frameHeader frame;
        if (ZSTD_getFrameHeader(&frame, head, got) != 0) return std::nullopt;
        if (frame.frameType == ZSTD_skippableFrame) { // its header size is left 0
            at += ZSTD_SKIPPABLEHEADERSIZE + frame.frameContentSize;
            continue;
        }
        if (frame.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN || frame.frameContentSize > UINT64_MAX - total)
            return std::nullopt;
        total += frame.frameContentSize;
        at += frame.headerSize;
        // Each block: 3 bytes (last-block bit, type, size), then its data;
        // an RLE block's data is the one byte repeated.
        for (bool last = false; !last;) {
            unsigned char block[3];
            if (!file.read_at(at, block, sizeof block)) return std::nullopt;
            const auto header = static_cast<std::uint32_t>(little_endian(block, sizeof block));
            const unsigned type = (header >> 1) & 3;
            if (type == 3) return std::nullopt; // reserved
            last = (header & 1) != 0;
            at += sizeof block + (type == 1 ? 1 : header >> 3);
        }
        if (frame.checksumFlag) at += 4;
    }
    if (at != file.size()) return std::nullopt;
    return total;
}

// .lzma: the header's 64-bit size, all ones when the maker did not know it
// (the data then ends with an end marker); the decoder stops at the size.
std::optional<std::uint64_t> lzma_alone_stated_size(FileSource& file)
{
    unsigned char header[13]; // properties, dictionary size, uncompressed size
    if (!file.read_at(0, header, sizeof header)) return std::nullopt;
    const std::uint64_t size = little_endian(header + 5, 8);
    if (size == UINT64_MAX) return std::nullopt;
    return size;
}

std::optional<std::uint64_t> stated_size(Codec codec, FileSource& file)
{
    switch (codec) {
    case Codec::xz: return xz_stated_size(file);
    case Codec::zstd: return zstd_stated_size(file);
    case Codec::lzma_alone: return lzma_alone_stated_size(file);
    default: return std::nullopt;
    }
}

class LoneStreamReader : public ArchiveReader {
public:
    LoneStreamReader(const ArchiveFile& archive, Codec codec)
    {
        _member.name = to_nfc(path_to_utf8(archive.path.stem()));
        if (codec == Codec::gzip) {
            std::uint32_t mtime = 0;
            if (auto stored = gzip_stored_name(*archive.file, mtime)) _member.name = *stored;
            if (mtime != 0) _member.modified = MemberTime{mtime, 0, false};
        }
        _member.size = stated_size(codec, *archive.file);
        try {
            _stream = std::make_unique<DecodedStream>(archive.file, codec);
        } catch (const DecodeError& error) {
            throw InvalidValueError(error.what());
        }
    }

    std::optional<std::vector<std::string>> names_ahead() override
    {
        return std::vector<std::string>{_member.name};
    }

    std::optional<ArchiveMember> next() override
    {
        if (_given) return std::nullopt;
        _given = true;
        return _member;
    }

    void read_data(DataSink& sink) override
    {
        std::vector<unsigned char> piece(PIECE_SIZE);
        std::uint64_t written = 0;
        try {
            while (const std::size_t n = _stream->read(piece.data(), piece.size())) {
                if (_member.size && n > *_member.size - written) throw DecodeError(decoding::MESSAGE_CORRUPT);
                sink.write_at(written, piece.data(), n);
                written += n;
            }
            // The size the stream states is the file's size: data that
            // ends short of it is damage, not a file to fill up.
            if (_member.size && written != *_member.size) throw DecodeError(decoding::MESSAGE_CORRUPT);
        } catch (const DecodeError& error) {
            throw InvalidValueError(std::string(error.what()) + "\n항목: " + _member.name);
        }
    }

    std::pair<std::uint64_t, std::uint64_t> progress() const override
    {
        const std::uint64_t total = std::max<std::uint64_t>(_stream->file_size(), 1);
        return {_given ? total : 0, total};
    }

private:
    ArchiveMember _member;
    bool _given = false;
    std::unique_ptr<DecodedStream> _stream;
};

template <Codec codec>
std::unique_ptr<ArchiveReader> open_reader(const ArchiveFile& archive, const ReaderOptions&)
{
    return std::make_unique<LoneStreamReader>(archive, codec);
}

} // namespace

bool starts_with_stream_signature(FileSource& file)
{
    for (const std::string_view signature : {GZIP_SIGNATURE, BZIP2_SIGNATURE, XZ_SIGNATURE})
        if (has_bytes_at_start(file, signature)) return true;
    return starts_with_zstd(file);
}

// The frame descriptor's content size is covered by its checksum, which
// libarchive checks; libarchive reads on into further frames and past
// bytes that are no frame, so the size stands only when the blocks of the
// one frame reach the file's end.
std::optional<std::uint64_t> lz4_stated_size(FileSource& file)
{
    unsigned char head[14]; // magic, FLG, BD, content size
    if (!file.read_at(0, head, sizeof head) || std::memcmp(head, "\x04\x22\x4d\x18", 4) != 0)
        return std::nullopt;
    const unsigned flags = head[4];
    if (!(flags & 0x08)) return std::nullopt; // no content size
    const std::uint64_t size = little_endian(head + 6, 8);
    const std::uint64_t block_checksum = (flags & 0x10) ? 4 : 0;
    std::uint64_t at = sizeof head + ((flags & 0x01) ? 4 : 0) + 1; // dictionary id, header checksum
    for (;;) {
        unsigned char word[4];
        if (!file.read_at(at, word, sizeof word)) return std::nullopt;
        at += sizeof word;
        const auto block = static_cast<std::uint32_t>(little_endian(word, sizeof word));
        if (block == 0) break; // the end mark
        at += (block & 0x7fffffff) + block_checksum; // the high bit marks a stored block
    }
    if (flags & 0x04) at += 4; // content checksum
    if (at != file.size()) return std::nullopt;
    return size;
}

std::vector<ReaderKind> lone_stream_reader_kinds()
{
    return {
        {"GZ", bids_gzip, open_reader<Codec::gzip>, true},
        {"BZ2", bids_bzip2, open_reader<Codec::bzip2>, true},
        {"XZ", bids_xz, open_reader<Codec::xz>, true},
        {"ZST", bids_zstd, open_reader<Codec::zstd>, true},
        {"LZMA", bids_lzma, open_reader<Codec::lzma_alone>, true},
    };
}

} // namespace zip_service
