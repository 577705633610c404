#include "formats/lone_stream_reader.h"

#include "codecs/decompress_stream.h"
#include "stream/decoded_stream.h"
#include "text/text.h"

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
bool bids_zstd(FileSource& file, const Path&, std::any&)
{
    return (has_bytes_at_start(file, ZSTD_SIGNATURE) || has_bytes_at_start(file, "\x2a\x4d\x18") ||
            has_bytes_at_start(file, "\x5a\x4d\x18")) &&
           decodes(Codec::zstd, file);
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
                sink.write_at(written, piece.data(), n);
                written += n;
            }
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
    for (const std::string_view signature : {GZIP_SIGNATURE, BZIP2_SIGNATURE, XZ_SIGNATURE, ZSTD_SIGNATURE})
        if (has_bytes_at_start(file, signature)) return true;
    return false;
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
