#include "zip/zip_reader.h"

#include "codecs/crc32.h"
#include "crypto/zip_crypto.h"
#include "text/text.h"
#include "zip/zip_format.h"
#include "zip/zip_names.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace zip_service {

namespace {

using zip_format::CENTRAL_HEADER_SIZE;
using zip_format::END_RECORD_SIZE;
using zip_format::LOCAL_HEADER_SIZE;
using zip_format::ZIP64_END_RECORD_SIZE;
using zip_format::ZIP64_LOCATOR_SIZE;

using zip_format::METHOD_BZIP2;
using zip_format::METHOD_DEFLATE;
using zip_format::METHOD_LZMA;
using zip_format::METHOD_STORED;

using zip_format::FLAG_LZMA_EOS_MARKER;
using zip_format::FLAG_PATCHED_DATA;

// The record plus 64 KiB: room for the longest comment, and the same reach
// as other readers give the search.
constexpr std::size_t END_SEARCH_SIZE = END_RECORD_SIZE + 65536;

const std::string MESSAGE_DIRECTORY_DAMAGED = "ZIP 파일의 중앙 디렉터리가 손상되어 읽을 수 없습니다.";
const std::string MESSAGE_CIPHER_UNSUPPORTED = "지원하지 않는 방식으로 암호화된 항목입니다.";
const std::string MESSAGE_PASSWORD_NEEDED = "암호가 필요한 항목입니다.";
const std::string MESSAGE_NOT_AUTHENTIC =
    "암호화된 데이터의 인증에 실패했습니다. 파일이 손상되었거나 변조되었습니다.";
const std::string MESSAGE_OVERLAP =
    "ZIP 파일의 항목들이 서로 겹쳐 있습니다. 손상되었거나 안전하지 않은 압축 파일입니다.";

// The range of a 32-bit field: a size whose upper bits were recorded wrong
// is off by whole multiples of it.
constexpr std::uint64_t FOUR_GIB = std::uint64_t{1} << 32;

std::string with_member(const std::string& message, const std::string& name)
{
    return message + "\n항목: " + name;
}

using zip_format::le16;
using zip_format::le32;
using zip_format::le64;

[[noreturn]] void directory_damaged() { throw InvalidValueError(MESSAGE_DIRECTORY_DAMAGED); }

// The end record's count of entries against the entries the directory holds
// (read by its size). Without ZIP64, an archive of more than 65,535 entries
// can only give its count cut to 16 bits, or stuck at 65,535.
bool entry_count_agrees(std::uint64_t declared, std::uint64_t actual, bool zip64)
{
    if (declared == actual) return true;
    return !zip64 && actual > 0xFFFF && (declared == (actual & 0xFFFF) || declared == 0xFFFF);
}

// Reads the ZIP64 extra field (0x0001): it holds, in this order, only those
// of the three values whose 32-bit field in the directory is 0xFFFFFFFF.
void apply_zip64_extra(ZipMember& member, const unsigned char* extra, std::size_t size, bool need_usize,
                       bool need_csize, bool need_offset)
{
    const auto field = zip_format::find_extra_field(extra, size, zip_format::ZIP64_EXTRA_ID);
    if (!field) return;
    const unsigned char* at = field->data();
    std::size_t left = field->size();
    auto take = [&](std::uint64_t& value) {
        if (left < 8) directory_damaged();
        value = le64(at);
        at += 8;
        left -= 8;
    };
    if (need_usize) take(member.uncompressed_size);
    if (need_csize) take(member.compressed_size);
    if (need_offset) take(member.local_header_offset);
}

// Which cipher an encrypted member's data needs, and for AES the compression
// method behind it.
void read_cipher(ZipMember& member, const unsigned char* extra, std::size_t size)
{
    if (member.flags & zip_format::FLAG_STRONG_ENCRYPTION) {
        member.cipher = MemberCipher::unsupported;
        return;
    }
    if (!(member.flags & zip_format::FLAG_ENCRYPTED)) return;
    if (member.method != zip_format::METHOD_AES) {
        member.cipher = MemberCipher::traditional;
        return;
    }
    member.cipher = MemberCipher::unsupported;
    const auto field = zip_format::find_extra_field(extra, size, zip_format::AES_EXTRA_ID);
    if (!field || field->size() < zip_format::AES_EXTRA_SIZE) return;
    const unsigned char* f = field->data();
    const std::uint16_t version = le16(f);
    const std::uint8_t strength = f[4];
    if (f[2] != 'A' || f[3] != 'E' || (version != 1 && version != 2) || strength < 1 || strength > 3) return;
    member.cipher = MemberCipher::aes;
    member.aes_version = version;
    member.aes_strength = strength;
    member.method = le16(f + 5);
}

// The member's data decrypted as it is read, from the file positioned at
// the data behind the encryption header. AES data is followed by its
// authentication code, which finish() checks.
class DecryptingSource : public ByteSource {
public:
    DecryptingSource(FileSource& file, std::uint64_t size, std::string name,
                     std::optional<crypto::TraditionalCipher> traditional,
                     std::unique_ptr<crypto::AesCipher> aes)
        : _file(file),
          _left(size),
          _name(std::move(name)),
          _traditional(std::move(traditional)),
          _aes(std::move(aes))
    {
    }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        const std::size_t n =
            _file.read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, _left)));
        if (n == 0) return 0;
        _left -= n;
        if (_aes)
            _aes->decrypt({buffer, n});
        else
            _traditional->decrypt({buffer, n});
        return n;
    }

    bool authenticates() const { return _aes != nullptr; }

    // Reads what the decoder left and compares the authentication code, in
    // constant time; a member whose code differs fails.
    void finish()
    {
        if (!_aes || _finished) return;
        _finished = true;
        unsigned char rest[4096];
        while (_left > 0 && read(rest, sizeof rest) > 0) {}
        unsigned char stored[crypto::AES_TAG_SIZE];
        if (_left > 0 || read_full(_file, stored, sizeof stored) != sizeof stored ||
            !_aes->tag_matches(stored))
            throw InvalidValueError(with_member(MESSAGE_NOT_AUTHENTIC, _name));
    }

private:
    FileSource& _file;
    std::uint64_t _left;
    std::string _name;
    std::optional<crypto::TraditionalCipher> _traditional;
    std::unique_ptr<crypto::AesCipher> _aes;
    bool _finished = false;
};

// Decoder failures name the member they happened in.
template <typename F>
auto naming_member(const std::string& name, F&& step) -> decltype(step())
{
    try {
        return step();
    } catch (const DecodeError& error) {
        throw InvalidValueError(with_member(error.what(), name));
    }
}

// Deflate members up to this size, packed and unpacked, are decoded whole.
constexpr std::uint64_t WHOLE_MEMBER_LIMIT = 1024 * 1024;

class WholeMember : public ByteSource {
public:
    explicit WholeMember(std::vector<unsigned char> data) : _data(std::move(data)) {}
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        const std::size_t n = std::min(size, _data.size() - _position);
        if (n == 0) return 0;
        std::memcpy(buffer, _data.data() + _position, n);
        _position += n;
        return n;
    }

private:
    std::vector<unsigned char> _data;
    std::size_t _position = 0;
};

// A small Deflate member decoded whole by libdeflate, about twice as fast as
// zlib: most members of a source tree are small. Nothing when it does not
// come out at exactly the recorded size; the file is then back at the data's
// start for zlib, whose messages tell what is wrong.
std::unique_ptr<ByteSource> decode_whole(FileSource& file, const ZipMember& member, std::uint64_t data_offset)
{
    if (member.compressed_size > WHOLE_MEMBER_LIMIT || member.uncompressed_size > WHOLE_MEMBER_LIMIT)
        return nullptr;
    // One byte more than needed: empty members still get a buffer.
    std::vector<unsigned char> packed(static_cast<std::size_t>(member.compressed_size) + 1);
    std::vector<unsigned char> data(static_cast<std::size_t>(member.uncompressed_size) + 1);
    packed.pop_back();
    bool whole = read_full(file, packed.data(), packed.size()) == packed.size();
    if (whole) {
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        if (decompressor == nullptr) throw std::bad_alloc();
        std::size_t used = 0;
        std::size_t produced = 0;
        whole = libdeflate_deflate_decompress_ex(decompressor, packed.data(), packed.size(), data.data(),
                                                 data.size() - 1, &used, &produced) == LIBDEFLATE_SUCCESS &&
                produced == data.size() - 1;
        libdeflate_free_decompressor(decompressor);
    }
    if (whole) {
        data.pop_back();
        return std::make_unique<WholeMember>(std::move(data));
    }
    file.seek(data_offset);
    file.set_limit(member.compressed_size);
    return nullptr;
}

// The data of one member as it is read: decoded, counted and checksummed.
class ZipMemberStream : public ByteSource {
public:
    ZipMemberStream(FileSource& file, const ZipMember& member, std::uint64_t data_offset,
                    std::unique_ptr<DecryptingSource> decrypting)
        : _file(file),
          _decrypting(std::move(decrypting)),
          _raw(_decrypting ? static_cast<ByteSource&>(*_decrypting) : file),
          _member(member)
    {
        switch (member.method) {
        case METHOD_DEFLATE:
            if (!_decrypting) _decoder = decode_whole(_file, member, data_offset);
            if (!_decoder) _decoder = make_decoder(Codec::raw_deflate, _raw);
            break;
        case METHOD_BZIP2: _decoder = make_decoder(Codec::bzip2, _raw); break;
        case METHOD_LZMA:
            _decoder = naming_member(member.name, [&] {
                return make_decoder(Codec::zip_lzma, _raw, (member.flags & FLAG_LZMA_EOS_MARKER) != 0);
            });
            // Without an end marker only the recorded size tells where the data ends.
            _stop_at_declared_size = (member.flags & FLAG_LZMA_EOS_MARKER) == 0;
            break;
        default: break; // stored: straight from the file
        }
    }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        if (_finished) return 0;
        std::size_t n = 0;
        if (!(_stop_at_declared_size && _total == _member.uncompressed_size)) {
            ByteSource& source = _decoder ? *_decoder : _raw;
            try {
                n = naming_member(_member.name, [&] { return source.read(buffer, size); });
            } catch (const InvalidValueError&) {
                // Damaged AES data is reported as what it is: data that
                // fails its authentication.
                if (_decrypting) _decrypting->finish();
                throw;
            }
        }
        if (n == 0) {
            finish();
            return 0;
        }
        // Never hand out more than the directory promised: a member that
        // lies about its size must not fill the disk.
        if (n > _member.uncompressed_size - _total)
            throw InvalidValueError(with_member("압축을 푼 데이터가 기록된 크기보다 깁니다.", _member.name));
        _total += n;
        _crc = crc32_update(_crc, buffer, n);
        return n;
    }

private:
    void finish()
    {
        _finished = true;
        if (_decrypting) _decrypting->finish();
        // A recorded size larger by whole multiples of 4 GiB comes from
        // writers that got a size's upper 32 bits wrong: the data ended
        // cleanly, and the CRC-32 still has to match. (Data that runs past
        // its recorded size stays refused: it would be written before
        // anything could tell.)
        const bool overflowed =
            _total < _member.uncompressed_size && (_member.uncompressed_size - _total) % FOUR_GIB == 0;
        if (_total != _member.uncompressed_size && !overflowed)
            throw InvalidValueError(
                with_member("압축을 푼 데이터의 크기가 기록된 크기와 다릅니다.", _member.name));
        // AE-2 records no CRC-32: the authentication code stands for it.
        const bool crc_recorded = !(_member.cipher == MemberCipher::aes && _member.aes_version == 2);
        if (crc_recorded && _crc != _member.crc32)
            throw InvalidValueError(
                with_member("CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.", _member.name));
    }

    FileSource& _file;
    std::unique_ptr<DecryptingSource> _decrypting;
    ByteSource& _raw; // the file, or the decrypted data
    const ZipMember _member;
    std::unique_ptr<ByteSource> _decoder;
    bool _stop_at_declared_size = false;
    bool _finished = false;
    std::uint64_t _total = 0;
    std::uint32_t _crc = 0;
};

} // namespace

std::optional<std::uint64_t> find_zip_end_record(FileSource& file)
{
    const std::uint64_t size = file.size();
    if (size < END_RECORD_SIZE) return std::nullopt;
    unsigned char record[END_RECORD_SIZE];
    if (file.read_at(size - END_RECORD_SIZE, record, END_RECORD_SIZE) &&
        le32(record) == zip_format::END_RECORD_SIGNATURE && le16(record + 20) == 0)
        return size - END_RECORD_SIZE;

    const std::size_t window = static_cast<std::size_t>(std::min<std::uint64_t>(size, END_SEARCH_SIZE));
    std::vector<unsigned char> tail(window);
    if (!file.read_at(size - window, tail.data(), window)) return std::nullopt;
    static const unsigned char signature[4] = {'P', 'K', 5, 6};
    auto found = std::find_end(tail.begin(), tail.end(), signature, signature + 4);
    if (found == tail.end()) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(found - tail.begin());
    if (window - at < END_RECORD_SIZE) return std::nullopt;
    return size - window + at;
}

ZipReader::ZipReader(const Path& archive_path) : ZipReader(std::make_shared<FileSource>(archive_path)) {}

ZipReader::ZipReader(std::shared_ptr<FileSource> file, std::optional<std::uint64_t> end_record)
    : _shared_file(std::move(file)),
      _file(*_shared_file)
{
    const auto end_position = end_record ? end_record : find_zip_end_record(_file);
    if (!end_position) directory_damaged();
    unsigned char end[END_RECORD_SIZE];
    if (!_file.read_at(*end_position, end, END_RECORD_SIZE)) directory_damaged();

    std::uint64_t directory_size = le32(end + 12);
    std::uint64_t directory_offset = le32(end + 16);
    std::uint64_t declared_count = le16(end + 10);
    bool zip64 = false;
    // The record that follows the directory: the ZIP64 end record when there
    // is one, else the end record itself.
    std::uint64_t after_directory = *end_position;

    unsigned char locator[ZIP64_LOCATOR_SIZE];
    if (*end_position >= ZIP64_LOCATOR_SIZE &&
        _file.read_at(*end_position - ZIP64_LOCATOR_SIZE, locator, ZIP64_LOCATOR_SIZE) &&
        le32(locator) == zip_format::ZIP64_LOCATOR_SIGNATURE) {
        // The ZIP64 record normally sits right before its locator; its
        // recorded offset is wrong when data was put in front of the archive.
        const std::uint64_t locator_position = *end_position - ZIP64_LOCATOR_SIZE;
        unsigned char record[ZIP64_END_RECORD_SIZE];
        std::optional<std::uint64_t> record_position;
        for (std::uint64_t candidate :
             {locator_position >= ZIP64_END_RECORD_SIZE ? locator_position - ZIP64_END_RECORD_SIZE
                                                        : UINT64_MAX,
              le64(locator + 8)}) {
            if (candidate < locator_position && _file.read_at(candidate, record, ZIP64_END_RECORD_SIZE) &&
                le32(record) == zip_format::ZIP64_END_RECORD_SIGNATURE) {
                record_position = candidate;
                break;
            }
        }
        if (!record_position) directory_damaged();
        directory_size = le64(record + 40);
        directory_offset = le64(record + 48);
        declared_count = le64(record + 32);
        zip64 = true;
        after_directory = *record_position;
    }

    // Data in front of the archive (a self-extractor, padding) moves every
    // offset by the same amount; where the directory really ends tells by how much.
    if (directory_size > after_directory || directory_offset > after_directory - directory_size)
        directory_damaged();
    const std::uint64_t shift = after_directory - directory_size - directory_offset;
    const std::uint64_t directory_start = directory_offset + shift;

    std::vector<unsigned char> directory(static_cast<std::size_t>(directory_size));
    if (!_file.read_at(directory_start, directory.data(), directory.size())) directory_damaged();

    std::vector<StoredZipName> stored_names;
    std::size_t p = 0;
    while (p < directory.size()) {
        if (directory.size() - p < CENTRAL_HEADER_SIZE ||
            le32(&directory[p]) != zip_format::CENTRAL_HEADER_SIGNATURE)
            directory_damaged();
        const unsigned char* h = &directory[p];
        ZipMember member;
        member.flags = le16(h + 8);
        member.method = le16(h + 10);
        member.dos_time = le16(h + 12);
        member.dos_date = le16(h + 14);
        member.crc32 = le32(h + 16);
        member.compressed_size = le32(h + 20);
        member.uncompressed_size = le32(h + 24);
        const std::size_t name_length = le16(h + 28);
        const std::size_t extra_length = le16(h + 30);
        const std::size_t comment_length = le16(h + 32);
        member.external_attributes = le32(h + 38);
        member.local_header_offset = le32(h + 42);
        const std::size_t entry_size = CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
        if (directory.size() - p < entry_size) directory_damaged();

        const char* name_field = reinterpret_cast<const char*>(h + CENTRAL_HEADER_SIZE);
        stored_names.push_back({std::string(name_field, name_length),
                                (member.flags & zip_format::FLAG_UTF8_NAME) != 0,
                                std::string(name_field + name_length, extra_length)});

        read_cipher(member, h + CENTRAL_HEADER_SIZE + name_length, extra_length);
        apply_zip64_extra(member, h + CENTRAL_HEADER_SIZE + name_length, extra_length,
                          member.uncompressed_size == 0xFFFFFFFF, member.compressed_size == 0xFFFFFFFF,
                          member.local_header_offset == 0xFFFFFFFF);
        member.local_header_offset += shift;
        _members.push_back(std::move(member));
        p += entry_size;
    }
    if (!entry_count_agrees(declared_count, _members.size(), zip64)) directory_damaged();

    // Names last: the legacy encoding is decided over all of them at once.
    std::vector<std::string> names = decode_zip_names(stored_names);
    for (std::size_t i = 0; i < _members.size(); ++i) {
        _members[i].name = std::move(names[i]);
        _members[i].is_folder = !_members[i].name.empty() && _members[i].name.back() == '/';
    }
    check_no_overlap(directory_start, directory_size);
}

void ZipReader::check_no_overlap(std::uint64_t directory_start, std::uint64_t directory_size)
{
    // Members whose local header and data share bytes with each other or
    // with the directory: many entries pointing at one large member would
    // write its data again and again from a small file. Folders' data is
    // never read; a member whose local header is missing is refused when
    // its turn comes.
    struct Span {
        std::uint64_t begin;
        std::uint64_t end;
    };
    std::vector<Span> spans;
    spans.reserve(_members.size() + 1);
    if (directory_size > 0) spans.push_back({directory_start, directory_start + directory_size});
    for (const ZipMember& member : _members) {
        if (member.is_folder) continue;
        unsigned char local[LOCAL_HEADER_SIZE];
        if (!_file.read_at(member.local_header_offset, local, LOCAL_HEADER_SIZE) ||
            le32(local) != zip_format::LOCAL_HEADER_SIGNATURE)
            continue;
        const std::uint64_t data =
            member.local_header_offset + LOCAL_HEADER_SIZE + le16(local + 26) + le16(local + 28);
        const std::uint64_t end =
            member.compressed_size > UINT64_MAX - data ? UINT64_MAX : data + member.compressed_size;
        spans.push_back({member.local_header_offset, end});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::uint64_t covered_to = 0;
    for (const Span& span : spans) {
        if (span.begin < covered_to) throw InvalidValueError(MESSAGE_OVERLAP);
        covered_to = std::max(covered_to, span.end);
    }
}

std::uint64_t ZipReader::data_offset(const ZipMember& member)
{
    unsigned char local[LOCAL_HEADER_SIZE];
    if (!_file.read_at(member.local_header_offset, local, LOCAL_HEADER_SIZE) ||
        le32(local) != zip_format::LOCAL_HEADER_SIGNATURE)
        throw InvalidValueError(
            with_member("ZIP 항목의 로컬 헤더가 손상되어 읽을 수 없습니다.", member.name));
    const std::uint64_t offset =
        member.local_header_offset + LOCAL_HEADER_SIZE + le16(local + 26) + le16(local + 28);
    if (offset > _file.size() || member.compressed_size > _file.size() - offset)
        throw InvalidValueError(with_member("ZIP 파일이 항목의 데이터 중간에서 끝납니다.", member.name));
    return offset;
}

namespace {

// The member's decrypting source when the password passes its check, the
// file then positioned and limited to the data behind the encryption header;
// nothing otherwise. The traditional scheme tries the password's UTF-8 bytes,
// then its CP949 bytes; `passing` picks which of those that pass the check
// (0 the first, 1 the second), since the wrong one passes one time in 256.
std::unique_ptr<DecryptingSource> unlock(FileSource& file, const ZipMember& member, std::uint64_t offset,
                                         std::string_view password, int passing = 0)
{
    const crypto::Bytes utf8 = crypto::password_bytes(password);
    const auto cut_off = [&] {
        return InvalidValueError(with_member("ZIP 파일이 항목의 데이터 중간에서 끝납니다.", member.name));
    };
    if (member.cipher == MemberCipher::traditional) {
        unsigned char header[crypto::TRADITIONAL_HEADER_SIZE];
        if (member.compressed_size < sizeof header || !file.read_at(offset, header, sizeof header))
            throw cut_off();
        // With the sizes behind the data, the CRC-32 was not known when the
        // header was made: the time's high byte checks instead.
        const auto check = static_cast<unsigned char>(
            (member.flags & zip_format::FLAG_DATA_DESCRIPTOR) ? member.dos_time >> 8 : member.crc32 >> 24);
        std::optional<std::string> cp949;
        if (!is_ascii(password)) cp949 = encode_cp949(password);
        for (const crypto::Bytes candidate :
             {utf8, cp949 ? crypto::password_bytes(*cp949) : crypto::Bytes{}}) {
            if (candidate.empty()) continue;
            crypto::TraditionalCipher cipher(candidate);
            if (!cipher.header_matches(
                    std::span<const unsigned char, crypto::TRADITIONAL_HEADER_SIZE>(header), check))
                continue;
            if (passing-- > 0) continue;
            if (cp949) crypto::wipe(cp949->data(), cp949->size());
            file.seek(offset + sizeof header);
            file.set_limit(member.compressed_size - sizeof header);
            return std::make_unique<DecryptingSource>(file, member.compressed_size - sizeof header,
                                                      member.name, cipher, nullptr);
        }
        if (cp949) crypto::wipe(cp949->data(), cp949->size());
        return nullptr;
    }
    const auto strength = static_cast<crypto::AesStrength>(member.aes_strength);
    const std::size_t salt_size = crypto::aes_salt_size(strength);
    const std::size_t overhead = salt_size + crypto::AES_VERIFIER_SIZE + crypto::AES_TAG_SIZE;
    unsigned char head[16 + crypto::AES_VERIFIER_SIZE];
    if (member.compressed_size < overhead ||
        !file.read_at(offset, head, salt_size + crypto::AES_VERIFIER_SIZE))
        throw cut_off();
    auto cipher = std::make_unique<crypto::AesCipher>(strength, utf8, crypto::Bytes(head, salt_size));
    if (!cipher->verifier_matches(crypto::Bytes(head + salt_size, crypto::AES_VERIFIER_SIZE))) return nullptr;
    const std::uint64_t start = offset + salt_size + crypto::AES_VERIFIER_SIZE;
    file.seek(start);
    file.set_limit(member.compressed_size - salt_size - crypto::AES_VERIFIER_SIZE);
    return std::make_unique<DecryptingSource>(file, member.compressed_size - overhead, member.name,
                                              std::nullopt, std::move(cipher));
}

// Whether the member decodes to its end and passes its checks with this
// decryption; what it decodes goes nowhere.
bool decodes_cleanly(FileSource& file, const ZipMember& member, std::uint64_t offset,
                     std::unique_ptr<DecryptingSource> decrypting)
{
    ZipMemberStream stream(file, member, offset, std::move(decrypting));
    std::vector<unsigned char> buffer(64 * 1024);
    try {
        while (stream.read(buffer.data(), buffer.size()) > 0) {}
        return true;
    } catch (const InvalidValueError&) {
        return false;
    } catch (const DecodeError&) {
        return false;
    }
}

} // namespace

bool ZipReader::password_opens(const ZipMember& member, std::string_view password)
{
    if (member.cipher == MemberCipher::none) return true;
    if (member.cipher == MemberCipher::unsupported)
        throw InvalidValueError(with_member(MESSAGE_CIPHER_UNSUPPORTED, member.name));
    return unlock(_file, member, data_offset(member), password) != nullptr;
}

std::unique_ptr<ByteSource> ZipReader::open(const ZipMember& member, std::optional<std::string_view> password)
{
    if (member.cipher == MemberCipher::unsupported)
        throw InvalidValueError(with_member(MESSAGE_CIPHER_UNSUPPORTED, member.name));
    const bool known_method = member.method == METHOD_STORED || member.method == METHOD_DEFLATE ||
                              member.method == METHOD_BZIP2 || member.method == METHOD_LZMA;
    if (!known_method)
        throw InvalidValueError(with_member(
            "지원하지 않는 ZIP 압축 방식입니다 (방식 " + std::to_string(member.method) + ").", member.name));
    if (member.flags & FLAG_PATCHED_DATA)
        throw InvalidValueError(with_member("지원하지 않는 ZIP 압축 방식입니다 (패치 데이터).", member.name));
    if (member.cipher != MemberCipher::none && !password)
        throw InvalidValueError(with_member(MESSAGE_PASSWORD_NEEDED, member.name));

    const std::uint64_t offset = data_offset(member);
    std::unique_ptr<DecryptingSource> decrypting;
    if (member.cipher != MemberCipher::none) {
        decrypting = unlock(_file, member, offset, *password);
        if (!decrypting) throw WrongPasswordError();
        if (member.cipher == MemberCipher::traditional && unlock(_file, member, offset, *password, 1)) {
            // Both encodings of the password pass the one check byte: the
            // data tells them apart. The second is taken only when the first
            // fails to decode or its CRC-32, and it decodes cleanly; else the
            // first stands and the member fails as damaged, as it is.
            if (!decodes_cleanly(_file, member, offset, unlock(_file, member, offset, *password)) &&
                decodes_cleanly(_file, member, offset, unlock(_file, member, offset, *password, 1)))
                decrypting = unlock(_file, member, offset, *password, 1);
            else
                decrypting = unlock(_file, member, offset, *password);
        }
    } else {
        _file.seek(offset);
        _file.set_limit(member.compressed_size);
    }
    return std::make_unique<ZipMemberStream>(_file, member, offset, std::move(decrypting));
}

} // namespace zip_service
