// ALZ layout (little-endian): "ALZ\x01", a version (u16) and an id (u16);
// then a local header per member, "BLZ\x01", with the name's length (u16),
// attributes (u8), an MS-DOS time (u32), a descriptor (u8: bit 0 encrypted,
// high nibble the width in bytes of the size fields) and a spare byte. Where
// the width is not zero, the method (u8), a spare byte, the CRC-32 (u32) and
// the packed and unpacked sizes follow, each of that width. Then the name,
// for an encrypted member the 12 bytes of the traditional ZIP scheme's
// header, and the packed data. "CLZ\x01" with 8 bytes, then "CLZ\x02", end
// the archive.
//
// A split set is cut at arbitrary bytes: every part but the first opens
// with 8 bytes of its own and every part but the last ends with 16 bytes of
// its own, neither of which belongs to the archive.
#include "formats/alz_reader.h"

#include "crypto/zip_crypto.h"
#include "zip/zip_format.h"
#include "zip/zip_names.h"

#include <array>
#include <cstdio>
#include <optional>

namespace zip_service {

namespace {

constexpr std::uint32_t MAGIC_ARCHIVE = 0x015A4C41; // "ALZ\x01"
constexpr std::uint32_t MAGIC_LOCAL = 0x015A4C42; // "BLZ\x01"
constexpr std::uint32_t MAGIC_DIRECTORY = 0x015A4C43; // "CLZ\x01"
constexpr std::uint32_t MAGIC_END = 0x025A4C43; // "CLZ\x02"

constexpr std::uint8_t ATTRIBUTE_FOLDER = 0x10;
constexpr std::uint8_t DESCRIPTOR_TRAILING = 0x08;

constexpr std::uint8_t METHOD_STORED = 0;
constexpr std::uint8_t METHOD_BZIP2_VARIANT = 1;
constexpr std::uint8_t METHOD_DEFLATE = 2;

constexpr std::uint64_t VOLUME_HEAD = 8;
constexpr std::uint64_t VOLUME_TAIL = 16;
// Parts are named .a00 to .z99.
constexpr unsigned MAX_VOLUMES = 1 + 26 * 100;

const std::string MESSAGE_DAMAGED = "ALZ 파일의 헤더가 손상되어 읽을 수 없습니다.";
const std::string MESSAGE_BZIP2 = "ALZ 전용 bzip2 변형으로 압축된 항목은 해제할 수 없습니다.\n항목: ";

[[noreturn]] void damaged() { throw InvalidValueError(MESSAGE_DAMAGED); }

// The part that follows volume `index` (0 is the .alz itself): .a00, .a01, …
Path volume_path(const Path& first, unsigned index)
{
    char extension[8];
    std::snprintf(extension, sizeof extension, ".%c%02u", 'a' + (index - 1) / 100, (index - 1) % 100);
    Path path = first;
    return path.replace_extension(extension);
}

bool regular_file(const Path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

AlzReader::AlzReader(const Path& archive_path)
    : AlzReader(std::make_shared<FileSource>(archive_path), archive_path)
{
}

AlzReader::AlzReader(std::shared_ptr<FileSource> file, const Path& archive_path)
{
    std::vector<Path> parts{archive_path};
    while (parts.size() < MAX_VOLUMES &&
           regular_file(volume_path(archive_path, static_cast<unsigned>(parts.size()))))
        parts.push_back(volume_path(archive_path, static_cast<unsigned>(parts.size())));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto part = i == 0 ? std::move(file) : std::make_shared<FileSource>(parts[i]);
        const std::uint64_t size = part->size();
        const std::uint64_t begin = i == 0 ? 0 : VOLUME_HEAD;
        const std::uint64_t end =
            i + 1 == parts.size() ? size : (size >= VOLUME_TAIL ? size - VOLUME_TAIL : 0);
        _chain.add(std::move(part), begin, end);
    }

    ChainCursor cursor(_chain, MESSAGE_DAMAGED);
    if (cursor.u32() != MAGIC_ARCHIVE) damaged();
    cursor.skip(4); // version and id

    std::vector<StoredZipName> names;
    for (;;) {
        const std::uint32_t magic = cursor.u32();
        if (magic == MAGIC_END) break;
        if (magic == MAGIC_DIRECTORY) {
            cursor.skip(8);
            continue;
        }
        if (magic != MAGIC_LOCAL) damaged();
        AlzEntry entry;
        const std::size_t name_length = cursor.u16();
        entry.attributes = cursor.u8();
        entry.dos_time = cursor.u32();
        entry.descriptor = cursor.u8();
        cursor.skip(1);
        const std::size_t width = entry.descriptor >> 4;
        if (width != 0) {
            if (width != 1 && width != 2 && width != 4 && width != 8) damaged();
            entry.method = cursor.u8();
            cursor.skip(1);
            entry.crc32 = cursor.u32();
            entry.packed = cursor.number(width);
            entry.unpacked = cursor.number(width);
        }
        names.push_back({cursor.bytes(name_length), false, {}});
        entry.header_offset = cursor.position();
        if (entry.encrypted()) cursor.skip(12);
        entry.data_offset = cursor.position();
        cursor.skip(entry.packed);
        _entries.push_back(entry);
    }

    // The names were written in the maker's code page, as in a ZIP without
    // the UTF-8 flag; the same guess over all of them decides it.
    std::vector<std::string> decoded = decode_zip_names(names);
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        AlzEntry& entry = _entries[i];
        entry.name = std::move(decoded[i]);
        ListedMember member;
        member.name = entry.name;
        const bool folder = (entry.attributes & ATTRIBUTE_FOLDER) ||
                            (!entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\'));
        member.kind = folder ? EntryKind::folder : EntryKind::file;
        if (!folder) member.size = entry.unpacked;
        member.modified = dos_member_time(entry.dos_time);
        member.encrypted = entry.encrypted();
        _members.push_back(std::move(member));
    }
}

std::unique_ptr<ByteSource> AlzReader::open(std::size_t index)
{
    const AlzEntry& entry = _entries.at(index);
    const std::string& name = _members[index].name;
    PackedPiece piece;
    switch (entry.method) {
    case METHOD_STORED: piece.method = PackedMethod::stored; break;
    case METHOD_DEFLATE: piece.method = PackedMethod::deflate; break;
    case METHOD_BZIP2_VARIANT: {
        // Some writers put a plain bzip2 stream here; the maker's own variant
        // (no stream header, blocks marked "DLZ") no library reads.
        unsigned char head[3];
        if (!_chain.read_at(entry.data_offset, head, 3) || head[0] != 'B' || head[1] != 'Z' || head[2] != 'h')
            throw InvalidValueError(MESSAGE_BZIP2 + name);
        piece.method = PackedMethod::bzip2;
        break;
    }
    default:
        throw InvalidValueError("지원하지 않는 ALZ 압축 방식입니다 (방식 " + std::to_string(entry.method) +
                                ").\n항목: " + name);
    }
    piece.offset = entry.data_offset;
    piece.packed = entry.packed;
    piece.unpacked = entry.unpacked;
    piece.crc32 = entry.crc32;
    return open_pieces(_chain, {piece}, name, entry.encrypted() ? cipher_for(entry, name) : nullptr);
}

std::shared_ptr<PieceCipher> AlzReader::cipher_for(const AlzEntry& entry, const std::string& name)
{
    std::array<unsigned char, crypto::TRADITIONAL_HEADER_SIZE> header;
    if (!_chain.read_at(entry.header_offset, header.data(), header.size())) damaged();
    // As in ZIP: the CRC's high byte, or the time's when a descriptor follows the data.
    const auto check = static_cast<unsigned char>(
        (entry.descriptor & DESCRIPTOR_TRAILING) ? (entry.dos_time >> 8) & 0xFF : entry.crc32 >> 24);
    std::optional<crypto::TraditionalCipher> opened;
    password_for(name, [&](const std::string& password) {
        crypto::TraditionalCipher cipher(crypto::password_bytes(password));
        if (!cipher.header_matches(header, check)) return false;
        opened = cipher;
        return true;
    });
    class Pieces : public PieceCipher {
    public:
        explicit Pieces(crypto::TraditionalCipher cipher) : _cipher(cipher) {}
        void decrypt(unsigned char* data, std::size_t size) override { _cipher.decrypt({data, size}); }

    private:
        crypto::TraditionalCipher _cipher;
    };
    return std::make_shared<Pieces>(*opened);
}

bool alz_bids(FileSource& file, const Path&, std::any&)
{
    unsigned char magic[4];
    return file.read_at(0, magic, 4) && zip_format::le32(magic) == MAGIC_ARCHIVE;
}

std::unique_ptr<ArchiveReader> open_alz(const ArchiveFile& archive, const ReaderOptions& options)
{
    auto reader = std::make_unique<AlzReader>(archive.file, archive.path);
    reader->set_password_prompt(options.password_prompt);
    return as_archive_reader(std::move(reader));
}

} // namespace zip_service
