// EGG layout (all numbers little-endian). Every volume opens with "EGGA",
// a version (u16), the volume's id (u32) and a reserved u32, then the fields
// of the archive (split, solid, global encryption) up to an end marker. What
// follows, across the volumes of a split set, is one run of bytes: file
// headers, each followed by its fields (name, comment, Windows or POSIX
// information, encryption) up to an end marker and by its blocks; archive
// comments; and a closing end marker. A field is a magic (u32), flags (u8)
// and a size (u16, or u32 when flag bit 0 is set) before its body, so that
// fields this reader does not know are passed over. A block header gives the
// method, sizes and CRC-32 of the packed bytes that follow it. In a solid
// archive the blocks hold the members' data one after the other.
#include "formats/egg_reader.h"

#include "crypto/zip_crypto.h"
#include "text/text.h"
#include "zip/zip_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cctype>
#include <map>
#include <regex>

namespace zip_service {

namespace {

// Magics are compared as little-endian numbers, so the first byte in the file is the lowest: 45 47
// 47 41, "EGGA", reads as 0x41474745.
constexpr std::uint32_t MAGIC_ARCHIVE = 0x41474745; // "EGGA"
constexpr std::uint32_t MAGIC_END = 0x08E28222;
constexpr std::uint32_t MAGIC_FILE = 0x0A8590E3;
constexpr std::uint32_t MAGIC_BLOCK = 0x02B50C13;
constexpr std::uint32_t MAGIC_NAME = 0x0A8591AC;
constexpr std::uint32_t MAGIC_COMMENT = 0x04C63672;
constexpr std::uint32_t MAGIC_WINDOWS = 0x2C86950B;
constexpr std::uint32_t MAGIC_POSIX = 0x1EE922E5;
constexpr std::uint32_t MAGIC_ENCRYPT = 0x08D1470F;
constexpr std::uint32_t MAGIC_GLOBAL_ENCRYPT = 0x08D144A8;
constexpr std::uint32_t MAGIC_SPLIT = 0x24F5A262;
constexpr std::uint32_t MAGIC_SOLID = 0x24E5A060;

// Bits of a field's flags byte. Bit 0 sets the width of the size field; the text bits matter for
// names and comments, and NAME_PARENT for names alone.
constexpr std::uint8_t FIELD_LONG_SIZE = 0x01;
constexpr std::uint8_t TEXT_ENCRYPTED = 0x04;
constexpr std::uint8_t TEXT_LOCALE = 0x08;
constexpr std::uint8_t NAME_PARENT = 0x10;

constexpr std::uint8_t WINDOWS_LINK = 0x08;
constexpr std::uint8_t WINDOWS_FOLDER = 0x80;

constexpr std::uint8_t METHOD_STORED = 0;
constexpr std::uint8_t METHOD_DEFLATE = 1;
constexpr std::uint8_t METHOD_BZIP2 = 2;
constexpr std::uint8_t METHOD_AZO = 3;
constexpr std::uint8_t METHOD_LZMA = 4;

// Names and comments longer than this are not names: a damaged size field
// must not make the reader allocate gigabytes.
constexpr std::uint64_t TEXT_FIELD_LIMIT = 64 * 1024;

// The messages that end in a newline or in "항목: " expect the caller to append a path or a member's
// name.
const std::string MESSAGE_DAMAGED = "EGG 파일의 헤더가 손상되어 읽을 수 없습니다.";
const std::string MESSAGE_NO_VOLUME = "분할 압축 파일의 다음 부분을 찾을 수 없습니다:\n";
const std::string MESSAGE_NOT_FIRST = "분할 압축 파일의 첫 부분(.vol1.egg)을 찾을 수 없습니다:\n";
const std::string MESSAGE_WRONG_VOLUME = "분할 압축 파일의 부분들이 서로 맞지 않습니다:\n";
const std::string MESSAGE_NAME_ENCRYPTED = "항목 이름이 암호화된 EGG 파일은 해제할 수 없습니다.";
const std::string MESSAGE_AZO = "AZO 압축 방식으로 된 항목은 해제할 수 없습니다.\n항목: ";
const std::string MESSAGE_CIPHER = "지원하지 않는 EGG 암호화 방식입니다.\n항목: ";
const std::string MESSAGE_SOLID_ENCRYPTED = "암호가 설정된 솔리드 EGG 파일은 아직 지원하지 않습니다.\n항목: ";

// Methods are matched by exact number in cipher_for; a value not listed here, such as 3, ends in
// MESSAGE_CIPHER.
constexpr std::uint8_t CIPHER_TRADITIONAL = 0;
constexpr std::uint8_t CIPHER_AES128 = 1;
constexpr std::uint8_t CIPHER_AES256 = 2;
constexpr std::uint8_t CIPHER_LEA128 = 5;
constexpr std::uint8_t CIPHER_LEA256 = 6;

[[noreturn]] void damaged() { throw InvalidValueError(MESSAGE_DAMAGED); }

using zip_format::le32;

// A field's head without its magic, which the caller has already read to choose the branch.
struct Field {
    std::uint8_t flags = 0;
    std::uint64_t size = 0;
    std::uint64_t body = 0; // where the body starts
};

// After its magic: flags, size; the cursor is left at the body.
Field read_field(ChainCursor& cursor)
{
    // With flag bit 0 clear the body starts 3 bytes after the magic (1 + 2), with it set 5 bytes
    // after (1 + 4). The cursor must stand right behind the magic.
    Field field;
    field.flags = cursor.u8();
    field.size = (field.flags & FIELD_LONG_SIZE) ? cursor.u32() : cursor.u16();
    field.body = cursor.position();
    return field;
}

// Reads from where the cursor stands and ignores field.body, so a caller may consume a prefix
// first and pass a Field holding just the bytes left.
std::string field_text(ChainCursor& cursor, const Field& field)
{
    // Checked before the bytes are fetched, because a long field can claim up to 4 GiB. A size of
    // exactly 65536 still passes.
    if (field.size > TEXT_FIELD_LIMIT) damaged();
    return cursor.bytes(field.size);
}

// UTF-8 unless a code page is given; text that is not what it claims is
// read as the Korean code page, the most common one among these writers.
std::string decode_text(std::string bytes, std::optional<std::uint16_t> code_page)
{
    // Text ends at the first NUL; without one, find gives npos and the whole string stays.
    bytes = bytes.substr(0, bytes.find('\0'));
    // Page 949 or 0 goes straight to CP949, even if the bytes happen to be valid UTF-8. Any other
    // page, 932 for instance, is handled like no page at all: UTF-8 first, then CP949. Bytes that
    // fit neither still give a name through to_valid_utf8.
    const bool korean = code_page && (*code_page == 949 || *code_page == 0);
    if (!korean && is_valid_utf8(bytes)) return to_nfc(bytes);
    if (auto text = decode_cp949(bytes)) return to_nfc(*text);
    return to_nfc(to_valid_utf8(bytes));
}

// What a volume says about itself. `previous` and `next` hold the ids of its neighbours, and 0
// means there is none on that side.
struct VolumeHeader {
    std::uint32_t id = 0;
    bool split = false;
    std::uint32_t previous = 0;
    std::uint32_t next = 0;
    bool solid = false;
    std::optional<EggEncryption> encryption;
    std::uint64_t end = 0; // where the volume's share of the run starts
};

// Parses the fields in front of the shared run. The caller keeps its own hold on the file, since
// it adds the same file to the real chain afterwards.
VolumeHeader read_volume_header(const std::shared_ptr<FileSource>& file)
{
    // A chain of this one file, starting at 0, keeps the parse from running into another volume
    // and makes cursor positions equal file offsets. header.end can therefore serve directly as
    // the volume's start in the real chain.
    VolumeChain one;
    one.add(file, 0, UINT64_MAX);
    ChainCursor cursor(one, MESSAGE_DAMAGED);
    VolumeHeader header;
    if (cursor.u32() != MAGIC_ARCHIVE) damaged();
    cursor.u16(); // version: 0x0100 in every archive seen; later ones keep the layout
    header.id = cursor.u32();
    cursor.u32(); // reserved
    for (;;) {
        const std::uint32_t magic = cursor.u32();
        if (magic == MAGIC_END) break;
        const Field field = read_field(cursor);
        if (magic == MAGIC_SPLIT) {
            // Two u32 ids are needed. Any bytes beyond these 8 are skipped, so the next magic is
            // read from the right place.
            if (field.size < 8) damaged();
            header.split = true;
            header.previous = cursor.u32();
            header.next = cursor.u32();
            cursor.skip(field.size - 8);
        } else if (magic == MAGIC_SOLID) {
            header.solid = true;
            cursor.skip(field.size);
        } else if (magic == MAGIC_GLOBAL_ENCRYPT) {
            // At least the method byte must be there, otherwise `field.size - 1` would wrap around
            // to a huge length; the upper limit bounds the allocation.
            if (field.size < 1 || field.size > TEXT_FIELD_LIMIT) damaged();
            EggEncryption encryption;
            encryption.method = cursor.u8();
            encryption.parameters = cursor.bytes(field.size - 1);
            header.encryption = std::move(encryption);
        } else {
            cursor.skip(field.size);
        }
    }
    header.end = cursor.position();
    return header;
}

// name.volN.egg with another N, where the name has that form.
std::optional<Path> sibling_volume(const Path& path, unsigned number)
{
    // Case is ignored but the matched text is reused as written, so "Set.VOL3.EGG" with number 1
    // gives "Set.VOL1.EGG". The greedy first group takes the last ".vol" when a name contains
    // several.
    static const std::regex pattern(R"(^(.*\.vol)([0-9]+)(\.egg)$)", std::regex::icase);
    const std::string name = path_to_utf8(path.filename());
    std::smatch match;
    if (!std::regex_match(name, match, pattern)) return std::nullopt;
    return path.parent_path() / path_from_utf8(match[1].str() + std::to_string(number) + match[3].str());
}

// The N of name.volN.egg, or nothing when the name has another form. Six digits at the most keep
// stoul and the cast to unsigned in range.
std::optional<unsigned> volume_number(const Path& path)
{
    static const std::regex pattern(R"(^.*\.vol([0-9]{1,6})\.egg$)", std::regex::icase);
    const std::string name = path_to_utf8(path.filename());
    std::smatch match;
    if (!std::regex_match(name, match, pattern)) return std::nullopt;
    return static_cast<unsigned>(std::stoul(match[1].str()));
}

bool regular_file(const Path& path)
{
    // The error_code overload turns a failed lookup into false instead of an exception, so an
    // unreadable path counts as a missing volume.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// POSIX type bits are asked first, then the Windows attributes, then a trailing slash in the name.
// The result also decides in read_headers whether the member counts towards the solid offsets.
EntryKind kind_of(const EggEntry& entry)
{
    if (entry.posix_mode) {
        // The mask keeps the file type and drops the permissions: 0100644 becomes 0100000, a
        // regular file, and 0040755 becomes 0040000, a folder. Regular files and a type of 0 leave
        // the switch, so the Windows attributes and the name still get their say.
        switch (*entry.posix_mode & 0170000) {
        case 0120000: return EntryKind::symlink;
        case 0040000: return EntryKind::folder;
        case 0020000:
        case 0060000: return EntryKind::device;
        case 0010000: return EntryKind::fifo;
        case 0100000:
        case 0: break;
        default: return EntryKind::other;
        }
    }
    // Tested ahead of the folder bit, so a link that points to a folder and carries both bits is
    // reported as a link.
    if (entry.windows_attributes && (*entry.windows_attributes & WINDOWS_LINK)) return EntryKind::symlink;
    if (entry.windows_attributes && (*entry.windows_attributes & WINDOWS_FOLDER)) return EntryKind::folder;
    if (!entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\'))
        return EntryKind::folder;
    return EntryKind::file;
}

// The member's data as one stretch of the solid stream.
class SolidMember : public ByteSource {
public:
    // Borrows the stream and the position from the EggReader, which must outlive this object. The
    // position has to match the bytes taken from the stream, so nothing else may read the stream
    // while a member is being read.
    SolidMember(ByteSource& stream, std::uint64_t& position, std::uint64_t size, const std::string& name)
        : _stream(stream),
          _position(position),
          _left(size),
          _name(name)
    {
    }
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        // Stops at the member's end, where the next member's data begins: with 10 bytes left, a
        // request for 4096 asks the stream for 10.
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, _left));
        if (size == 0) return 0;
        const std::size_t n = _stream.read(buffer, size);
        // The stream ended while the member still has bytes to come. Returning 0 here would look
        // like a normal end and pass off a short file as whole.
        if (n == 0)
            throw InvalidValueError("압축을 푼 데이터의 크기가 기록된 크기와 다릅니다.\n항목: " + _name);
        _left -= n;
        // Written through to the reader, so that open_solid knows how far the shared stream has
        // advanced even if this member is dropped half read.
        _position += n;
        return n;
    }

private:
    ByteSource& _stream;
    std::uint64_t& _position;
    std::uint64_t _left;
    std::string _name;
};

// The traditional cipher's keys change with every byte, so one object must see the member's packed
// bytes once and in order, across all of its blocks.
class TraditionalPieces : public PieceCipher {
public:
    explicit TraditionalPieces(crypto::TraditionalCipher cipher) : _cipher(cipher) {}
    void decrypt(unsigned char* data, std::size_t size) override { _cipher.decrypt({data, size}); }

private:
    crypto::TraditionalCipher _cipher;
};

// AES and LEA: counter mode, authenticated at the member's end.
class CounterPieces : public PieceCipher {
public:
    CounterPieces(std::unique_ptr<crypto::CounterModeCipher> cipher, std::string mac)
        : _cipher(std::move(cipher)),
          _mac(std::move(mac))
    {
    }
    void decrypt(unsigned char* data, std::size_t size) override { _cipher->decrypt({data, size}); }
    bool authentic() override
    {
        // The stored code is compared with the one the cipher has gathered while decrypting, so
        // the answer means something only after the last packed byte has gone through decrypt.
        return _cipher->tag_matches({reinterpret_cast<const unsigned char*>(_mac.data()), _mac.size()});
    }

private:
    std::unique_ptr<crypto::CounterModeCipher> _cipher;
    std::string _mac;
};

// Does no bounds check of its own: offset and size must lie within the text. cipher_for makes sure
// of that by testing the exact parameter size beforehand.
crypto::Bytes bytes_of(const std::string& text, std::size_t offset, std::size_t size)
{
    return {reinterpret_cast<const unsigned char*>(text.data()) + offset, size};
}

// The block as the decoders take it; AZO and unknown methods are refused.
PackedPiece piece_of(const EggBlock& block, const std::string& name)
{
    // Decides from the block header alone, without reading any packed data, so an unsupported
    // method is refused before decoding starts.
    PackedPiece piece;
    switch (block.method) {
    case METHOD_STORED: piece.method = PackedMethod::stored; break;
    case METHOD_DEFLATE: piece.method = PackedMethod::deflate; break;
    case METHOD_BZIP2: piece.method = PackedMethod::bzip2; break;
    case METHOD_LZMA: piece.method = PackedMethod::lzma; break;
    case METHOD_AZO: throw InvalidValueError(MESSAGE_AZO + name);
    default:
        throw InvalidValueError("지원하지 않는 EGG 압축 방식입니다 (방식 " + std::to_string(block.method) +
                                ").\n항목: " + name);
    }
    piece.offset = block.data_offset;
    piece.packed = block.packed;
    piece.unpacked = block.unpacked;
    piece.crc32 = block.crc32;
    return piece;
}

} // namespace

EggReader::EggReader(const Path& archive_path)
    : EggReader(std::make_shared<FileSource>(archive_path), archive_path)
{
}

EggReader::EggReader(std::shared_ptr<FileSource> file, const Path& archive_path)
{
    // The order matters: read_headers walks the chain that find_volumes builds and needs _solid to
    // know where blocks belong.
    find_volumes(std::move(file), archive_path);
    read_headers();
}

// Builds _chain from the first volume to the last, each without its own header. Volumes are found
// by file name and then verified by the ids in their headers, so a renamed or foreign part is
// refused.
void EggReader::find_volumes(std::shared_ptr<FileSource> file, const Path& archive_path)
{
    Path path = archive_path;
    // Kept because `file` may be replaced by the first volume below; the handle already open is
    // used again when the loop reaches its path.
    const std::shared_ptr<FileSource> opened = file;
    VolumeHeader header = read_volume_header(file);
    if (header.split && header.previous != 0) {
        // A later volume was opened: the set is read from its first one.
        const auto first = sibling_volume(path, 1);
        if (!first || !regular_file(*first))
            throw InvalidValueError(MESSAGE_NOT_FIRST + path_to_utf8(first ? *first : path));
        path = *first;
        file = std::make_shared<FileSource>(path);
        header = read_volume_header(file);
        // A file with the first volume's name must also be the start of a set, not a single
        // archive or a later part that was renamed.
        if (!header.split || header.previous != 0)
            throw InvalidValueError(MESSAGE_WRONG_VOLUME + path_to_utf8(path));
    }
    // Only the first volume's solid and encryption fields count; those of later volumes are parsed
    // but not used.
    _solid = header.solid;
    _global_encryption = header.encryption;
    _chain.add(std::move(file), header.end, UINT64_MAX);
    // After a switch to the first volume this is 1. A split archive whose name lacks the .volN.egg
    // form also gets 1, but then sibling_volume yields nothing and the loop reports the missing
    // part.
    unsigned number = volume_number(path).value_or(1);
    while (header.split && header.next != 0) {
        const std::uint32_t id = header.id;
        const std::uint32_t next = header.next;
        const auto next_path = sibling_volume(path, ++number);
        if (!next_path || !regular_file(*next_path))
            throw InvalidValueError(MESSAGE_NO_VOLUME + path_to_utf8(next_path ? *next_path : path));
        path = *next_path;
        // The later volume that was opened comes round again.
        file = path == archive_path ? opened : std::make_shared<FileSource>(path);
        header = read_volume_header(file);
        // The link must hold both ways. If one volume has id 7 and next 9, the following one needs
        // id 9 and previous 7.
        if (header.id != next || header.previous != id)
            throw InvalidValueError(MESSAGE_WRONG_VOLUME + path_to_utf8(path));
        _chain.add(std::move(file), header.end, UINT64_MAX);
    }
}

void EggReader::read_headers()
{
    // One pass over the headers of the whole set. Packed data is skipped with just its place
    // noted, so listing decodes nothing. Afterwards _entries, _members and _solid_offsets run
    // parallel, one element per file header.
    ChainCursor cursor(_chain, MESSAGE_DAMAGED);
    std::map<std::uint32_t, std::size_t> by_id;
    bool closed = false;
    while (!cursor.at_end()) {
        const std::uint32_t magic = cursor.u32();
        // At this level the marker closes the archive; the same magic inside a file or block
        // header closes just that header's fields, in the inner loops.
        if (magic == MAGIC_END) {
            closed = true;
            break;
        }
        if (magic == MAGIC_FILE) {
            EggEntry entry;
            entry.file_id = cursor.u32();
            entry.length = cursor.u64();
            std::optional<std::uint32_t> parent;
            for (;;) {
                const std::uint32_t field_magic = cursor.u32();
                if (field_magic == MAGIC_END) break;
                const Field field = read_field(cursor);
                const std::uint64_t end = field.body + field.size;
                if (field_magic == MAGIC_NAME) {
                    // Thrown while the reader is being constructed, so one encrypted name makes
                    // the whole archive unreadable, its listing included.
                    if (field.flags & TEXT_ENCRYPTED) throw InvalidValueError(MESSAGE_NAME_ENCRYPTED);
                    std::uint64_t left = field.size;
                    std::optional<std::uint16_t> code_page;
                    if (field.flags & TEXT_LOCALE) {
                        if (left < 2) damaged();
                        code_page = cursor.u16();
                        left -= 2;
                    }
                    if (field.flags & NAME_PARENT) {
                        if (left < 4) damaged();
                        parent = cursor.u32();
                        left -= 4;
                    }
                    // `left` is what remains after the optional code page and parent id. A 20-byte
                    // field with both leaves 14 bytes of text.
                    entry.name = decode_text(field_text(cursor, {field.flags, left, 0}), code_page);
                } else if (field_magic == MAGIC_COMMENT) {
                    // The text is consumed even when encrypted, then dropped: a comment is not
                    // worth refusing the archive for.
                    std::string text = field_text(cursor, field);
                    if (!(field.flags & TEXT_ENCRYPTED))
                        entry.comment = decode_text(std::move(text), (field.flags & TEXT_LOCALE)
                                                                         ? std::optional<std::uint16_t>(949)
                                                                         : std::nullopt);
                } else if (field_magic == MAGIC_WINDOWS) {
                    // Eight bytes of time and one of attributes.
                    if (field.size < 9) damaged();
                    entry.windows_time = cursor.u64();
                    entry.windows_attributes = cursor.u8();
                } else if (field_magic == MAGIC_POSIX) {
                    // Mode, owner and group at 4 bytes each and a time of 8 make 20.
                    if (field.size < 20) damaged();
                    entry.posix_mode = cursor.u32();
                    cursor.u32(); // owner and group: never applied
                    cursor.u32();
                    entry.posix_time = cursor.u64();
                } else if (field_magic == MAGIC_ENCRYPT) {
                    if (field.size < 1 || field.size > TEXT_FIELD_LIMIT) damaged();
                    EggEncryption encryption;
                    encryption.method = cursor.u8();
                    encryption.parameters = cursor.bytes(field.size - 1);
                    entry.encryption = std::move(encryption);
                }
                // Past whatever is left of the field: its own size says where it ends.
                if (cursor.position() > end) damaged();
                // Brings the cursor to the next field whatever the branch consumed: a 12-byte
                // Windows field leaves 3 bytes to skip, an unknown field its whole body.
                cursor.skip(end - cursor.position());
            }
            if (parent) {
                // A name relative to the folder member with that id.
                const auto it = by_id.find(*parent);
                // The parent must have come earlier in the archive; with an unknown id the name
                // stays as it is.
                if (it != by_id.end()) {
                    std::string base = _entries[it->second].name;
                    while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
                    // The parent's name was already joined with its own parent, so one step is
                    // enough at any depth: "a/b/" and "c.txt" give "a/b/c.txt".
                    if (!base.empty()) entry.name = base + "/" + entry.name;
                }
            }
            // Registered after the parent lookup, so an entry cannot find itself as its parent. If
            // an id occurs twice, later children attach to the later entry.
            by_id[entry.file_id] = _entries.size();
            _entries.push_back(std::move(entry));
        } else if (magic == MAGIC_BLOCK) {
            EggBlock block;
            block.method = cursor.u8();
            cursor.u8(); // a hint of the compressor's level: nothing to decode by
            block.unpacked = cursor.u32();
            block.packed = cursor.u32();
            block.crc32 = cursor.u32();
            for (;;) {
                const std::uint32_t field_magic = cursor.u32();
                if (field_magic == MAGIC_END) break;
                const Field field = read_field(cursor);
                cursor.skip(field.size);
            }
            // An offset in the chain, not in a file: the packed bytes may run on into the next
            // volume.
            block.data_offset = cursor.position();
            cursor.skip(block.packed);
            // Solid blocks belong to no single member and are pooled in archive order. Otherwise a
            // block belongs to the file header before it, so one that comes first of all is
            // damage.
            if (_solid) {
                _solid_blocks.push_back(block);
            } else {
                if (_entries.empty()) damaged();
                _entries.back().blocks.push_back(block);
            }
        } else if (magic == MAGIC_COMMENT) {
            const Field field = {read_field(cursor)};
            std::string text = field_text(cursor, field);
            if (!(field.flags & TEXT_ENCRYPTED))
                _comments.push_back(decode_text(std::move(text), (field.flags & TEXT_LOCALE)
                                                                     ? std::optional<std::uint16_t>(949)
                                                                     : std::nullopt));
        } else {
            // Padding and fields that may stand between members.
            const Field field = read_field(cursor);
            (void)field;
            // Two further magics are passed over by their size; any other means the walk has lost
            // its place.
            if (magic != 0x07463307 && magic != 0xFFFF0000) damaged();
            cursor.skip(field.size);
        }
    }
    // Running out of bytes without the closing marker means the archive was cut short.
    if (!closed) damaged();

    // Running sum of the file lengths, the place of each member in the decoded solid stream. Files
    // of 100 and 50 bytes with a folder between them get offsets 0, 100 for the folder, and 100.
    std::uint64_t solid_offset = 0;
    for (const EggEntry& entry : _entries) {
        ListedMember member;
        member.name = entry.name;
        member.kind = kind_of(entry);
        if (member.kind == EntryKind::file) member.size = entry.length;
        // For the time the Windows field wins over the POSIX one, the reverse of the order in
        // kind_of.
        if (entry.windows_attributes) {
            member.modified = filetime_member_time(entry.windows_time);
        } else if (entry.posix_mode) {
            member.modified = MemberTime{static_cast<std::int64_t>(entry.posix_time), 0, false};
        }
        member.encrypted = entry.encryption.has_value() || _global_encryption.has_value();
        _members.push_back(std::move(member));
        _solid_offsets.push_back(solid_offset);
        if (_members.back().kind == EntryKind::file) solid_offset += entry.length;
    }
}

std::unique_ptr<ByteSource> EggReader::open(std::size_t index)
{
    const EggEntry& entry = _entries.at(index);
    const std::string& name = _members[index].name;
    // Archives with global encryption can be listed, with their members marked encrypted, but no
    // member can be opened.
    if (_global_encryption) throw InvalidValueError(MESSAGE_CIPHER + name);
    if (_solid) {
        if (entry.encryption) throw InvalidValueError(MESSAGE_SOLID_ENCRYPTED + name);
        return open_solid(index);
    }

    std::vector<PackedPiece> pieces;
    // Built before the cipher, so a member with an unsupported method fails without a password
    // being asked for.
    for (const EggBlock& block : entry.blocks) pieces.push_back(piece_of(block, name));
    std::shared_ptr<PieceCipher> cipher;
    if (entry.encryption) cipher = cipher_for(entry, name);
    // The blocks carry sizes of their own, so the length from the file header is a separate
    // statement about their sum and is enforced here.
    return exactly(open_pieces(_chain, std::move(pieces), name, std::move(cipher)), entry.length, name);
}

std::shared_ptr<PieceCipher> EggReader::cipher_for(const EggEntry& entry, const std::string& name)
{
    // Precondition: the entry has its own encryption field, as open checks. Each branch tries
    // passwords through password_for and keeps the cipher that passed the check.
    const EggEncryption& encryption = *entry.encryption;
    const std::string& p = encryption.parameters;
    if (encryption.method == CIPHER_TRADITIONAL) {
        // The 12-byte header, then the CRC-32 whose high byte it ends with.
        if (p.size() < crypto::TRADITIONAL_HEADER_SIZE + 4) damaged();
        // The CRC-32 is little-endian behind the 12 header bytes, at 12 to 15, so its high byte is
        // p[15].
        const auto check = static_cast<unsigned char>(p[crypto::TRADITIONAL_HEADER_SIZE + 3]);
        std::array<unsigned char, crypto::TRADITIONAL_HEADER_SIZE> header;
        std::memcpy(header.data(), p.data(), header.size());
        std::optional<crypto::TraditionalCipher> opened;
        password_for(name, [&](const std::string& password) {
            crypto::TraditionalCipher cipher(crypto::password_bytes(password));
            if (!cipher.header_matches(header, check)) return false;
            // Copied after the header check, so the copy carries on from the state in which the
            // packed data begins. This one-byte check lets about one wrong password in 256
            // through; the block's CRC-32 has to catch those.
            opened = cipher;
            return true;
        });
        // Relies on password_for returning only once the callback has accepted a password, and
        // throwing otherwise.
        return std::make_shared<TraditionalPieces>(*opened);
    }
    const bool aes = encryption.method == CIPHER_AES128 || encryption.method == CIPHER_AES256;
    const bool lea = encryption.method == CIPHER_LEA128 || encryption.method == CIPHER_LEA256;
    if (aes || lea) {
        // Salt (half the key), 2-byte verifier, 10-byte authentication code;
        // the keys are derived as WinZip derives them for AES.
        const bool short_key = encryption.method == CIPHER_AES128 || encryption.method == CIPHER_LEA128;
        const std::size_t key_size = short_key ? 16 : 32;
        const std::size_t salt = key_size / 2;
        // With a 128-bit key that is 8 + 2 + 10 = 20 bytes, with a 256-bit key 16 + 2 + 10 = 28.
        // The exact match keeps the slices taken below within bounds.
        if (p.size() != salt + crypto::AES_VERIFIER_SIZE + crypto::AES_TAG_SIZE) damaged();
        std::unique_ptr<crypto::CounterModeCipher> opened;
        password_for(name, [&](const std::string& answer) {
            std::unique_ptr<crypto::CounterModeCipher> cipher;
            if (aes)
                cipher = std::make_unique<crypto::AesCipher>(
                    short_key ? crypto::AesStrength::aes128 : crypto::AesStrength::aes256,
                    crypto::password_bytes(answer), bytes_of(p, 0, salt));
            else
                cipher = std::make_unique<crypto::LeaCipher>(key_size, crypto::password_bytes(answer),
                                                             bytes_of(p, 0, salt));
            // Two bytes let about one wrong password in 65536 pass, so the authentication code at
            // the member's end has the last word.
            if (!cipher->verifier_matches(bytes_of(p, salt, crypto::AES_VERIFIER_SIZE))) return false;
            opened = std::move(cipher);
            return true;
        });
        // The last 10 bytes of the parameters, from offset 10 for a 128-bit key and 18 for a
        // 256-bit one.
        return std::make_shared<CounterPieces>(std::move(opened), p.substr(salt + crypto::AES_VERIFIER_SIZE));
    }
    throw InvalidValueError(MESSAGE_CIPHER + name);
}

// Serves members from one shared decoder that can only move forward. Opening members in archive
// order decodes the data once. A source returned earlier must not be read after another call, as
// the call moves or replaces the stream under it.
std::unique_ptr<ByteSource> EggReader::open_solid(std::size_t index)
{
    _solid_name = _members[index].name;
    const std::uint64_t offset = _solid_offsets[index];
    // Starts over when the member lies behind the current position. At position 150, offset 150
    // goes on with the same stream, while offset 100 builds a new one and decodes the first 100
    // bytes again.
    if (!_solid_stream || _solid_position > offset) {
        std::vector<PackedPiece> pieces;
        for (const EggBlock& block : _solid_blocks) pieces.push_back(piece_of(block, _solid_name));
        _solid_stream = open_pieces(_chain, std::move(pieces), _solid_name);
        _solid_position = 0;
    }
    // Members in between are decoded and dropped.
    const std::uint64_t gap = offset - _solid_position;
    if (_solid_stream->skip(gap) != gap)
        throw InvalidValueError("압축을 푼 데이터의 크기가 기록된 크기와 다릅니다.\n항목: " + _solid_name);
    _solid_position = offset;
    return std::make_unique<SolidMember>(*_solid_stream, _solid_position, _entries[index].length,
                                         _solid_name);
}

bool egg_bids(FileSource& file, const Path&, std::any&)
{
    // A file shorter than 4 bytes makes read_at fail and is simply not an EGG archive. Later
    // volumes open with the same magic, so they are recognised too.
    unsigned char magic[4];
    return file.read_at(0, magic, 4) && le32(magic) == MAGIC_ARCHIVE;
}

std::unique_ptr<ArchiveReader> open_egg(const ArchiveFile& archive, const ReaderOptions& options)
{
    auto reader = std::make_unique<EggReader>(archive.file, archive.path);
    // Set after construction, which is early enough: reading the headers needs no password, only
    // opening a member does.
    reader->set_password_prompt(options.password_prompt);
    return as_archive_reader(std::move(reader));
}

} // namespace zip_service
