// ZIP container after the PKWARE application note: local header, data,
// central directory, end record; ZIP64 records where a value needs them.
#include "zip/zip_writer.h"

#include "codecs/crc32.h"
#include "codecs/file_sink.h"
#include "codecs/gzip_encoder.h"
#include "core/paths.h"
#include "core/progress_percent.h"
#include "core/stopping.h"
#include "core/temporary_file.h"
#include "core/work_pool.h"
#include "crypto/zip_crypto.h"
#include "platform/platform.h"
#include "sources/archive_writer.h"
#include "sources/packing_plan.h"
#include "sources/source_walk.h"
#include "text/text.h"
#include "zip/aes_key_supply.h"
#include "zip/zip_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

constexpr std::uint16_t VERSION_DEFAULT = 20;
constexpr std::uint16_t VERSION_ZIP64 = 45;
// WinZip AES entries ask for 5.1, as its description says.
constexpr std::uint16_t VERSION_AES = 51;
// AE-2: no CRC-32 recorded (it would tell about the plain text); the
// authentication code checks the data instead.
constexpr std::uint16_t AES_VENDOR_VERSION = 2;
constexpr auto AES_STRENGTH = crypto::AesStrength::aes256;
constexpr std::uint32_t DATA_DESCRIPTOR_SIGNATURE = 0x08074b50;
constexpr std::uint16_t METHOD_DEFLATE = zip_format::METHOD_DEFLATE;
constexpr int DEFLATE_LEVEL = 6;

// Values above this go to ZIP64 fields. The 32-bit fields could hold up to
// 0xFFFFFFFE, but readers that take them as signed break at 2 GiB.
constexpr std::uint64_t ZIP64_LIMIT = 0x7FFFFFFF;
constexpr std::uint64_t MAX_ENTRIES_PLAIN = 0xFFFF;
// The name's length is a 16-bit field of both headers.
constexpr std::size_t MAX_NAME_LENGTH = 0xFFFF;

constexpr std::uint32_t DIRECTORY_ATTRIBUTES = (0040775u << 16) | 0x10u;

// The empty Deflate stream: one final fixed-Huffman block holding only the
// end-of-block code.
constexpr std::array<std::uint8_t, 2> EMPTY_DEFLATE{0x03, 0x00};

struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

class Bytes {
public:
    void u8(std::uint8_t v) { _data.push_back(v); }
    void u16(std::uint32_t v)
    {
        _data.push_back(static_cast<std::uint8_t>(v));
        _data.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void u64(std::uint64_t v)
    {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void append(const std::string& s) { _data.insert(_data.end(), s.begin(), s.end()); }
    void append(const Bytes& b) { _data.insert(_data.end(), b._data.begin(), b._data.end()); }
    const std::uint8_t* data() const { return _data.data(); }
    std::size_t size() const { return _data.size(); }

private:
    std::vector<std::uint8_t> _data;
};

struct EntryRecord {
    std::string name;
    std::uint16_t flags = 0;
    DosTime time;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint32_t external_attributes = 0;
    bool local_zip64 = false; // the local header carries a ZIP64 extra field
    bool aes = false; // method 99 with the AES extra field, Deflate inside
};

std::uint16_t version_needed(const EntryRecord& e, bool zip64)
{
    if (e.aes) return VERSION_AES;
    return zip64 ? VERSION_ZIP64 : VERSION_DEFAULT;
}

void append_aes_field(Bytes& extra)
{
    extra.u16(zip_format::AES_EXTRA_ID);
    extra.u16(zip_format::AES_EXTRA_SIZE);
    extra.u16(AES_VENDOR_VERSION);
    extra.append(std::string("AE"));
    extra.u8(static_cast<std::uint8_t>(AES_STRENGTH));
    extra.u16(METHOD_DEFLATE);
}

DosTime dos_time_of(std::int64_t seconds, const Path& path)
{
    const platform::CalendarTime t = platform::local_time(seconds);
    if (t.year < 1980)
        throw InvalidValueError("ZIP 형식은 1980년 이전의 수정 시각을 저장할 수 없습니다:\n" +
                                path_to_utf8(path));
    if (t.year > 2107)
        throw InvalidValueError("ZIP 형식은 2107년 이후의 수정 시각을 저장할 수 없습니다:\n" +
                                path_to_utf8(path));
    DosTime out;
    out.date = static_cast<std::uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
    // Two-second resolution: an odd second goes down to the even one.
    out.time = static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
    return out;
}

DosTime dos_time_now()
{
    const platform::CalendarTime t = platform::local_time(platform::current_time());
    DosTime out;
    out.date = static_cast<std::uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
    out.time = static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
    return out;
}

std::uint16_t name_flags(const std::string& name) { return is_ascii(name) ? 0 : zip_format::FLAG_UTF8_NAME; }

// Local header; with local_zip64 the sizes live in a ZIP64 extra field that
// stays the same length when the header is rewritten after the data.
Bytes local_header(const EntryRecord& e)
{
    Bytes extra;
    if (e.local_zip64) {
        extra.u16(zip_format::ZIP64_EXTRA_ID);
        extra.u16(16);
        extra.u64(e.size);
        extra.u64(e.compressed_size);
    }
    if (e.aes) append_aes_field(extra);
    Bytes h;
    h.u32(zip_format::LOCAL_HEADER_SIGNATURE);
    h.u16(version_needed(e, e.local_zip64));
    h.u16(e.flags);
    h.u16(e.aes ? zip_format::METHOD_AES : METHOD_DEFLATE);
    h.u16(e.time.time);
    h.u16(e.time.date);
    h.u32(e.aes ? 0 : e.crc);
    h.u32(e.local_zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.compressed_size));
    h.u32(e.local_zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.size));
    h.u16(static_cast<std::uint32_t>(e.name.size()));
    h.u16(static_cast<std::uint32_t>(extra.size()));
    h.append(e.name);
    h.append(extra);
    return h;
}

Bytes central_header(const EntryRecord& e)
{
    Bytes extra;
    const bool large_sizes = e.size > ZIP64_LIMIT || e.compressed_size > ZIP64_LIMIT;
    const bool large_offset = e.offset > ZIP64_LIMIT;
    if (large_sizes || large_offset) {
        extra.u16(zip_format::ZIP64_EXTRA_ID);
        extra.u16((large_sizes ? 16 : 0) + (large_offset ? 8 : 0));
        if (large_sizes) {
            extra.u64(e.size);
            extra.u64(e.compressed_size);
        }
        if (large_offset) extra.u64(e.offset);
    }
    const bool zip64 = e.local_zip64 || extra.size() > 0;
    if (e.aes) append_aes_field(extra);
    const std::uint16_t version = version_needed(e, zip64);
    Bytes h;
    h.u32(zip_format::CENTRAL_HEADER_SIGNATURE);
    h.u16((platform::ZIP_HOST_SYSTEM << 8) | version);
    h.u16(version);
    h.u16(e.flags);
    h.u16(e.aes ? zip_format::METHOD_AES : METHOD_DEFLATE);
    h.u16(e.time.time);
    h.u16(e.time.date);
    h.u32(e.aes ? 0 : e.crc);
    h.u32(large_sizes ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.compressed_size));
    h.u32(large_sizes ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.size));
    h.u16(static_cast<std::uint32_t>(e.name.size()));
    h.u16(static_cast<std::uint32_t>(extra.size()));
    h.u16(0); // comment length
    h.u16(0); // disk number
    h.u16(0); // internal attributes
    h.u32(e.external_attributes);
    h.u32(large_offset ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.offset));
    h.append(e.name);
    h.append(extra);
    return h;
}

// Input per piece of a member's data: a file up to this size is compressed
// whole in one piece; a larger one in pieces of this size joined into one
// Deflate stream. Two pieces per thread in flight keep memory bounded.
constexpr std::size_t PIECE_SIZE = 1u << 20;
// Entries out on the pool at once. Their input is bounded apart (two pieces
// per thread and two more), so small files can run far ahead of the one being
// written: a thread held up, by the system or by a key derivation, then stalls
// nothing.
constexpr std::size_t MAX_ENTRIES_IN_FLIGHT = 32;

// Reads up to PIECE_SIZE bytes, but nothing past `remaining`: the file is
// packed at the size it had when it was opened. One that grows meanwhile (a
// log being written, or this archive's own temporary file reached under
// another path) would otherwise be read for as long as it grows. Fewer bytes
// only at the end of a file that shrank.
std::shared_ptr<std::vector<std::uint8_t>> read_piece(platform::InputFile& input, std::uint64_t remaining)
{
    auto piece = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(std::min<std::uint64_t>(PIECE_SIZE, remaining)));
    std::size_t filled = 0;
    while (filled < piece->size()) {
        stop_point();
        const std::size_t n = input.read(piece->data() + filled, piece->size() - filled);
        if (n == 0) break;
        filled += n;
    }
    piece->resize(filled);
    return piece;
}

// A whole member's compressed data encrypted: AES with its salt in front
// and its code behind, or the traditional header (checked by the CRC-32's
// high byte) in front. Runs on a pool thread, beside the other members'.
void encrypt_whole(CompressedPiece& piece, const PackingPassword& encryption, AesKeySupply* keys)
{
    const crypto::Bytes password = crypto::password_bytes(encryption.password);
    std::vector<std::uint8_t> out;
    if (encryption.method == ZipEncryption::aes256) {
        const crypto::AesKeys made = keys->take();
        crypto::AesCipher cipher(made);
        cipher.encrypt(piece.bytes);
        const auto salt = made.salt();
        const auto verifier = cipher.verifier();
        const auto tag = cipher.tag();
        out.reserve(salt.size() + verifier.size() + piece.bytes.size() + tag.size());
        out.insert(out.end(), salt.begin(), salt.end());
        out.insert(out.end(), verifier.begin(), verifier.end());
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
        out.insert(out.end(), tag.begin(), tag.end());
    } else {
        crypto::TraditionalCipher cipher(password);
        const auto header = cipher.make_header(static_cast<unsigned char>(piece.crc >> 24));
        cipher.encrypt(piece.bytes);
        out.reserve(header.size() + piece.bytes.size());
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
    }
    piece.bytes = std::move(out);
}

// The cipher of a member written in pieces. Its keys are taken with the
// first piece, on a pool thread; the pieces are then encrypted in order, on
// the job's thread as each one is written. That thread mostly waits for
// the compression of a large file, so the encryption costs no time there,
// while a pool thread waiting for the piece before its own would.
struct PieceCipher {
    std::unique_ptr<crypto::AesCipher> aes;
    std::optional<crypto::TraditionalCipher> traditional;
    // What goes between the local header and the data: the salt and
    // verifier, or the traditional header.
    std::vector<std::uint8_t> prefix;

    // The traditional scheme's check byte is the high byte of the time here:
    // the CRC-32 is not known before the data is written.
    void start(const PackingPassword& encryption, unsigned char check_byte, AesKeySupply* keys)
    {
        const crypto::Bytes password = crypto::password_bytes(encryption.password);
        if (encryption.method == ZipEncryption::aes256) {
            const crypto::AesKeys made = keys->take();
            aes = std::make_unique<crypto::AesCipher>(made);
            const auto salt = made.salt();
            const auto verifier = aes->verifier();
            prefix.assign(salt.begin(), salt.end());
            prefix.insert(prefix.end(), verifier.begin(), verifier.end());
        } else if (encryption.method == ZipEncryption::traditional) {
            traditional.emplace(password);
            const auto header = traditional->make_header(check_byte);
            prefix.assign(header.begin(), header.end());
        }
    }

    void encrypt(std::vector<std::uint8_t>& bytes)
    {
        if (aes)
            aes->encrypt(bytes);
        else if (traditional)
            traditional->encrypt(bytes);
    }
};

// Files are read here, on the job's thread, and compressed on the pool; the
// archive is written in the order the entries were added, as each one's data
// is ready. on_entry_done runs on this thread once an entry is in the file.
class ZipBuilder final : public ArchiveWriter {
public:
    ZipBuilder(const Path& temporary, const PackingPassword& encryption, AesKeySupply* keys,
               std::function<void()> on_entry_done)
        : _file(temporary),
          _encryption(encryption),
          _keys(keys),
          _on_entry_done(std::move(on_entry_done)),
          _pool(compression_threads()),
          _work(_pool, MAX_ENTRIES_IN_FLIGHT, (_pool.size() + 2) * PIECE_SIZE)
    {
    }

    void add_directory(const SourceEntry& entry, SourceFolders&) override
    {
        EntryRecord e;
        e.name = entry.name + "/";
        e.flags = name_flags(e.name);
        e.time = dos_time_now();
        e.compressed_size = EMPTY_DEFLATE.size();
        e.external_attributes = DIRECTORY_ATTRIBUTES;
        _work.then([this, e = std::move(e)](CompressedPiece&) mutable {
            e.offset = _file.position();
            const Bytes header = local_header(e);
            _file.write(header.data(), header.size());
            _file.write(EMPTY_DEFLATE.data(), EMPTY_DEFLATE.size());
            _entries.push_back(std::move(e));
            entry_done();
        });
    }

    void add_file(const SourceEntry& entry, SourceFolders& folders) override
    {
        const Path path = entry.path();
        platform::InputFile input = folders.open_file(*entry.place);
        const platform::FileStatus status = input.status();
        if (status.type != platform::FileType::regular)
            throw InvalidValueError("일반 파일이 아니어서 압축할 수 없습니다:\n" + path_to_utf8(path));

        auto e = std::make_shared<EntryRecord>();
        e->name = entry.name;
        e->flags = name_flags(entry.name);
        e->time = dos_time_of(status.mtime_seconds, path);
        e->external_attributes = (status.mode & 0xFFFF) << 16;
        // The compressed size is known only afterwards; a file that could
        // come near the limit gets its ZIP64 field now, so the header keeps
        // its length when it is rewritten.
        e->local_zip64 = status.size + status.size / 16 + 1024 > ZIP64_LIMIT;
        const bool encrypted = _encryption.method != ZipEncryption::none;
        if (encrypted) e->flags |= zip_format::FLAG_ENCRYPTED;
        e->aes = _encryption.method == ZipEncryption::aes256;

        std::uint64_t remaining = status.size;
        const auto read_next = [&] {
            auto piece = read_piece(input, remaining);
            // A short piece is the end of a file that shrank.
            remaining = piece->size() < PIECE_SIZE ? 0 : remaining - piece->size();
            return piece;
        };
        auto current = read_next();
        auto next = current->size() < PIECE_SIZE ? nullptr : read_next();
        if (!next || next->empty()) {
            // The whole file at once: its header is written complete.
            _work.submit(
                [current, this, encrypted] {
                    CompressedPiece piece = deflate_whole(current->data(), current->size(), DEFLATE_LEVEL);
                    if (encrypted) encrypt_whole(piece, _encryption, _keys);
                    return piece;
                },
                [this, e, path](CompressedPiece& piece) {
                    e->offset = _file.position();
                    e->crc = piece.crc;
                    e->size = piece.size;
                    e->compressed_size = piece.bytes.size();
                    check_sizes(*e, path);
                    const Bytes header = local_header(*e);
                    _file.write(header.data(), header.size());
                    _file.write(piece.bytes.data(), piece.bytes.size());
                    _entries.push_back(std::move(*e));
                    entry_done();
                },
                current->size());
            return;
        }

        // A larger file: a placeholder header before the first piece, the
        // real one written over it after the last. Encrypted with the
        // traditional scheme, its check byte cannot wait for the CRC-32: the
        // time's high byte checks instead, which the data descriptor flag
        // tells readers.
        auto cipher = std::make_shared<PieceCipher>();
        if (_encryption.method == ZipEncryption::traditional) e->flags |= zip_format::FLAG_DATA_DESCRIPTOR;
        std::shared_ptr<std::vector<std::uint8_t>> previous;
        bool first = true;
        while (current) {
            stop_point();
            const bool last = next->empty();
            auto dictionary = std::make_shared<std::vector<std::uint8_t>>();
            if (previous) {
                const std::size_t keep = std::min(DEFLATE_WINDOW, previous->size());
                dictionary->assign(previous->end() - static_cast<std::ptrdiff_t>(keep), previous->end());
            }
            const unsigned char check_byte = static_cast<unsigned char>(e->time.time >> 8);
            _work.submit(
                [this, current, dictionary, last, first, cipher, check_byte] {
                    if (first) cipher->start(_encryption, check_byte, _keys);
                    return deflate_piece(dictionary->data(), dictionary->size(), current->data(),
                                         current->size(), DEFLATE_LEVEL, last);
                },
                [this, e, path, first, last, cipher](CompressedPiece& piece) {
                    if (first) {
                        e->offset = _file.position();
                        const Bytes placeholder = local_header(*e);
                        _file.write(placeholder.data(), placeholder.size());
                        _file.write(cipher->prefix.data(), cipher->prefix.size());
                        e->compressed_size += cipher->prefix.size();
                    }
                    cipher->encrypt(piece.bytes);
                    _file.write(piece.bytes.data(), piece.bytes.size());
                    e->crc = crc32_join(e->crc, piece.crc, piece.size);
                    e->size += piece.size;
                    e->compressed_size += piece.bytes.size();
                    if (!last) return;
                    if (cipher->aes) {
                        const auto tag = cipher->aes->tag();
                        _file.write(tag.data(), tag.size());
                        e->compressed_size += tag.size();
                    }
                    check_sizes(*e, path);
                    if (e->flags & zip_format::FLAG_DATA_DESCRIPTOR) write_descriptor(*e);
                    const Bytes header = local_header(*e);
                    _file.rewrite(e->offset, header.data(), header.size());
                    _entries.push_back(std::move(*e));
                    entry_done();
                },
                current->size());
            first = false;
            if (last) break;
            previous = std::move(current);
            current = std::move(next);
            next = read_next();
        }
    }

    void finish() override
    {
        _work.complete_all();
        const std::uint64_t directory_offset = _file.position();
        for (const EntryRecord& e : _entries) {
            const Bytes header = central_header(e);
            _file.write(header.data(), header.size());
        }
        const std::uint64_t directory_end = _file.position();
        const std::uint64_t directory_size = directory_end - directory_offset;
        const std::uint64_t count = _entries.size();

        Bytes end;
        if (count > MAX_ENTRIES_PLAIN || directory_offset > ZIP64_LIMIT || directory_size > ZIP64_LIMIT) {
            end.u32(zip_format::ZIP64_END_RECORD_SIGNATURE);
            end.u64(44); // size of the rest of this record
            end.u16((platform::ZIP_HOST_SYSTEM << 8) | VERSION_ZIP64);
            end.u16(VERSION_ZIP64);
            end.u32(0); // this disk
            end.u32(0); // disk holding the central directory
            end.u64(count);
            end.u64(count);
            end.u64(directory_size);
            end.u64(directory_offset);
            end.u32(zip_format::ZIP64_LOCATOR_SIGNATURE);
            end.u32(0);
            end.u64(directory_end);
            end.u32(1); // total disks
        }
        end.u32(zip_format::END_RECORD_SIGNATURE);
        end.u16(0);
        end.u16(0);
        end.u16(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, MAX_ENTRIES_PLAIN)));
        end.u16(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, MAX_ENTRIES_PLAIN)));
        end.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_size, 0xFFFFFFFF)));
        end.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_offset, 0xFFFFFFFF)));
        end.u16(0); // comment length
        _file.write(end.data(), end.size());
        _file.finish();
    }

private:
    void write_descriptor(const EntryRecord& e)
    {
        Bytes d;
        d.u32(DATA_DESCRIPTOR_SIGNATURE);
        d.u32(e.crc);
        if (e.local_zip64) {
            d.u64(e.compressed_size);
            d.u64(e.size);
        } else {
            d.u32(static_cast<std::uint32_t>(e.compressed_size));
            d.u32(static_cast<std::uint32_t>(e.size));
        }
        _file.write(d.data(), d.size());
    }

    static void check_sizes(const EntryRecord& e, const Path& path)
    {
        if (!e.local_zip64 && (e.size > ZIP64_LIMIT || e.compressed_size > ZIP64_LIMIT))
            throw InvalidValueError("압축하는 동안 파일이 너무 커져서 ZIP에 저장할 수 없습니다:\n" +
                                    path_to_utf8(path));
    }

    void entry_done()
    {
        if (_on_entry_done) _on_entry_done();
    }

    FileSink _file;
    const PackingPassword& _encryption;
    AesKeySupply* _keys;
    std::vector<EntryRecord> _entries;
    std::function<void()> _on_entry_done;
    // Declared last: the work still out is waited for before the file closes.
    WorkPool _pool;
    OrderedWork<CompressedPiece> _work;
};

class ZipPacking final : public PackingFormat {
public:
    // AES keys start being made now, while the sources are walked.
    explicit ZipPacking(const PackingPassword& encryption)
        : _encryption(encryption),
          _keys(encryption.method == ZipEncryption::aes256
                    ? std::make_unique<AesKeySupply>(AES_STRENGTH, encryption.password, spare_threads())
                    : nullptr)
    {
    }

    const char* same_target_message() const override
    {
        return "압축 대상 파일과 저장할 ZIP 파일이 같습니다.";
    }
    // An empty source list makes an empty archive.
    bool packs_empty_source_list() const override { return true; }

    void arrange(std::vector<SourceEntry>& entries) const override
    {
        // Names composed, as Windows and most tools expect them; folders
        // packed on macOS give decomposed Hangul otherwise.
        for (SourceEntry& entry : entries) entry.name = to_nfc(entry.name);
        // Every folder of every source first, then the files, each group in
        // walk order.
        std::stable_partition(entries.begin(), entries.end(),
                              [](const SourceEntry& e) { return e.is_directory; });
        std::unordered_set<std::string> directory_names;
        std::erase_if(entries, [&](const SourceEntry& e) {
            return e.is_directory && !directory_names.insert(e.name).second;
        });
        for (const SourceEntry& entry : entries) {
            if (entry.name.size() + (entry.is_directory ? 1 : 0) > MAX_NAME_LENGTH)
                throw InvalidValueError("이름이 65,535바이트보다 길어서 ZIP에 저장할 수 없습니다:\n" +
                                        path_to_utf8(entry.path()));
        }
    }

    std::unique_ptr<ArchiveWriter> open(const Path& temporary, const std::vector<SourceEntry>& entries,
                                        std::function<void()> entry_done) const override
    {
        if (_keys)
            _keys->expect(static_cast<std::size_t>(std::count_if(
                entries.begin(), entries.end(), [](const SourceEntry& e) { return !e.is_directory; })));
        return std::make_unique<ZipBuilder>(temporary, _encryption, _keys.get(), std::move(entry_done));
    }

private:
    const PackingPassword& _encryption;
    std::unique_ptr<AesKeySupply> _keys;
};

} // namespace

void create_zip(const std::vector<Path>& source_paths, const Path& output_path,
                const PackingPassword& encryption, const ProgressCallback& report_progress)
{
    pack_archive(ZipPacking(encryption), source_paths, output_path, report_progress);
}

} // namespace zip_service
