#include "formats/libarchive_reader.h"

#include "codecs/decompress_stream.h"
#include "core/stopping.h"
#include "formats/lone_stream_reader.h"
#include "formats/rar_headers.h"
#include "platform/platform.h"
#include "text/text.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

const std::string MESSAGE_DAMAGED_MEMBER = "항목의 데이터가 손상되어 풀 수 없습니다.\n항목: ";
const std::string MESSAGE_UNSUPPORTED_METHOD = "지원하지 않는 압축 방식입니다.\n항목: ";
const std::string MESSAGE_MISSING_VOLUME = "분할 압축 파일의 다음 부분을 찾을 수 없습니다:\n";
const std::string MESSAGE_OUT_OF_MEMORY = "메모리가 부족하여 압축 파일을 읽을 수 없습니다.";

// Pieces libarchive is handed from the file: small enough to stay in the
// processor's cache while libarchive checks and copies them (B's stored 7z:
// 0.29 s against 0.31 s with 256 KiB, as fast as bsdtar).
constexpr std::size_t READ_PIECE_SIZE = 64 * 1024;

enum class Format { seven_zip, rar, lha, cab, iso9660, cpio, xar, lz4 };

bool has_bytes_at(FileSource& file, std::uint64_t offset, std::string_view bytes)
{
    unsigned char head[16];
    return file.read_at(offset, head, bytes.size()) && std::memcmp(head, bytes.data(), bytes.size()) == 0;
}

// --- signatures -------------------------------------------------------------

bool bids_7z(FileSource& file, const Path&, std::any&)
{
    return has_bytes_at(file, 0, {"7z\xbc\xaf\x27\x1c", 6});
}

bool bids_rar(FileSource& file, const Path&, std::any&) { return starts_with_rar_signature(file); }

// "-lh5-" and its kin at offset 2, and a header level of 0 to 3.
bool bids_lha(FileSource& file, const Path&, std::any&)
{
    unsigned char head[22];
    if (!file.read_at(0, head, sizeof head)) return false;
    const bool method = head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') &&
                        head[6] == '-' && std::strchr("01234567ds45", head[5]) != nullptr && head[5] != 0;
    return method && head[20] <= 3;
}

bool bids_cab(FileSource& file, const Path&, std::any&) { return has_bytes_at(file, 0, {"MSCF\0\0\0\0", 8}); }

// The first volume descriptor follows 32 KiB of system area, which is
// zeros as a rule: the reason this test comes before the TAR test.
bool bids_iso(FileSource& file, const Path&, std::any&) { return has_bytes_at(file, 32769, "CD001"); }

bool bids_cpio(FileSource& file, const Path&, std::any&)
{
    if (has_bytes_at(file, 0, "070707") || has_bytes_at(file, 0, "070701") || has_bytes_at(file, 0, "070702"))
        return true;
    // Old binary headers: a two-byte magic, so the name size is checked too.
    unsigned char head[26];
    if (!file.read_at(0, head, sizeof head)) return false;
    if (head[0] == 0xc7 && head[1] == 0x71) return (head[20] | (head[21] << 8)) - 1u < 4096u;
    if (head[0] == 0x71 && head[1] == 0xc7) return ((head[20] << 8) | head[21]) - 1u < 4096u;
    return false;
}

bool bids_xar(FileSource& file, const Path&, std::any&) { return has_bytes_at(file, 0, "xar!"); }

bool bids_lz4(FileSource& file, const Path&, std::any&)
{
    return has_bytes_at(file, 0, {"\x04\x22\x4d\x18", 4});
}

// --- names ------------------------------------------------------------------

std::string wide_to_utf8(const wchar_t* text)
{
    std::string out;
    for (std::size_t i = 0; text[i]; ++i) {
        char32_t code = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (code >= 0xD800 && code < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
                ++i;
            }
        }
        if ((code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) code = 0xFFFD;
        append_utf8(out, code);
    }
    return out;
}

// Bytes with no flag for their encoding: UTF-8 where they are, else CP949.
// Where they are neither, each byte from 0x81 up and the byte after it are
// one unknown character (U+FFFD): the double-byte code pages of East Asia
// use 0x5C ("\\") as a second byte, which must not split the name.
std::string legacy_name(std::string_view bytes)
{
    if (is_valid_utf8(bytes)) return std::string(bytes);
    if (auto decoded = decode_cp949(bytes)) return *decoded;
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            if (byte >= 0x81 && byte != 0xFF && i + 1 < bytes.size()) ++i;
            append_utf8(out, 0xFFFD);
        }
    }
    return out;
}

// Whether libarchive may hand this entry's name over as the archive's own
// bytes, with no encoding known: names with no charset flag in CAB and
// RAR 4, and every name in CPIO, ISO 9660 (its Rock Ridge and plain names)
// and TAR. 7z, RAR 5 and XAR names are Unicode, and LZH's are decoded from
// the code page or UTF-16 its header gives.
bool name_may_be_bytes(archive* reader)
{
    switch (archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_7ZIP:
    case ARCHIVE_FORMAT_RAR_V5:
    case ARCHIVE_FORMAT_XAR:
    case ARCHIVE_FORMAT_LHA: return false;
    default: return true;
    }
}

// The name through the C library's conversions, under the UTF-8 locale
// the reader holds.
std::string multibyte_entry_name(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry); utf8 && is_valid_utf8(utf8)) return utf8;
    const char* raw = archive_entry_pathname(entry);
    return raw ? legacy_name(raw) : std::string();
}

// The name as Windows' libarchive keeps it, under the "C" locale the reader
// holds: a name it decoded is wide text (or UTF-8 alone, from RAR 5, which
// "C" cannot widen), one it has no encoding for is its bytes, each widened
// to one character. A name whose every character fits a byte shows the same
// both ways: it is taken as bytes where the format has names of that kind.
std::string wide_entry_name(archive_entry* entry, bool may_be_bytes)
{
    const char* raw = archive_entry_pathname(entry);
    if (raw && may_be_bytes) return legacy_name(raw);
    if (const wchar_t* wide = archive_entry_pathname_w(entry)) return wide_to_utf8(wide);
    if (const char* utf8 = archive_entry_pathname_utf8(entry); utf8 && is_valid_utf8(utf8)) return utf8;
    return raw ? legacy_name(raw) : std::string();
}

// The entry's name as UTF-8. libarchive decodes what the format says
// (UTF-16 in 7z, flagged UTF-8, Joliet); a name in a legacy code page with
// no flag (CAB, old RAR) comes as raw bytes, taken as UTF-8 where they are,
// else as CP949, the code page of Korean Windows.
std::string entry_name(archive* reader, archive_entry* entry)
{
    if constexpr (platform::ARCHIVE_LIBRARY_WIDE_NAMES)
        return wide_entry_name(entry, name_may_be_bytes(reader));
    else
        return multibyte_entry_name(entry);
}

// --- volumes ----------------------------------------------------------------

bool file_exists(const Path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string digits(std::uint64_t number, std::size_t width)
{
    std::string text = std::to_string(number);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// --- the reader -------------------------------------------------------------

class LibarchiveReader;

struct Volume {
    LibarchiveReader* owner = nullptr;
    Path path;
    // Shared with a second reader of the same files: 7z's look at its
    // headers, a listing ahead of a member selection.
    std::shared_ptr<FileSource> file;
    std::vector<unsigned char> buffer; // only while it is read
    // Where this reader is in the file, which the other reader may have moved.
    std::uint64_t position = 0;
};

class LibarchiveReader : public ArchiveReader {
public:
    // The first volume is the file the detection opened; the others are
    // opened beside it.
    LibarchiveReader(const ArchiveFile& archive, Format format) : _archive_path(archive.path), _format(format)
    {
        VolumeSet set = find_volume_set(archive.path);
        if (format != Format::seven_zip && format != Format::rar) set = {{archive.path}, std::nullopt};
        for (const Path& path : set.volumes)
            add_volume(path, _volumes.empty() ? archive.file : std::make_shared<FileSource>(path));
        check_volumes(set);
        if (format == Format::rar) {
            _rar = read_rar_facts(*_volumes.front().file);
            if (_rar.headers_encrypted) throw InvalidValueError(MESSAGE_ENCRYPTED_ARCHIVE);
        }
        start();
    }

    // A second reader of the volumes another has opened and checked.
    LibarchiveReader(const LibarchiveReader& other, const std::vector<Volume>& volumes)
        : _archive_path(other._archive_path),
          _format(other._format),
          _rar(other._rar)
    {
        for (const Volume& volume : volumes) add_volume(volume.path, volume.file);
        start();
    }

    ~LibarchiveReader() override
    {
        if (_archive) archive_read_free(_archive);
    }

    std::optional<std::vector<std::string>> names_ahead() override
    {
        // A listing of its own on the same files, before this reader reads
        // its first member.
        LibarchiveReader listing(*this, _volumes);
        std::vector<std::string> names;
        while (auto member = listing.next()) names.push_back(std::move(member->name));
        return names;
    }

    std::optional<ArchiveMember> next() override
    {
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(_archive, &entry);
            if (status == ARCHIVE_EOF) return std::nullopt;
            if (status < ARCHIVE_WARN) fail(nullptr);
            const std::size_t index = _entries++;
            ArchiveMember member;
            const bool lone = _format == Format::lz4 && archive_format(_archive) == ARCHIVE_FORMAT_RAW;
            if (lone) {
                // A lone stream: the one file is named after the archive,
                // and its size is what the frame states, if anything.
                member.name = path_to_utf8(_archive_path.stem());
                Volume& volume = _volumes.front();
                member.size = lz4_stated_size(*volume.file); // read_volume seeks back
                _lone = true;
            } else {
                member.name = entry_name(_archive, entry);
                if (_format == Format::cab) std::replace(member.name.begin(), member.name.end(), '\\', '/');
            }
            while (member.name.size() > 1 && member.name.back() == '/') member.name.pop_back();
            // ISO images give their root folder as ".".
            if (member.name == "." || member.name == "./") continue;
            member.name = to_nfc(member.name);
            member.kind = kind_of(entry);
            if (member.kind == EntryKind::file && archive_entry_size_is_set(entry) && !lone)
                member.size = static_cast<std::uint64_t>(archive_entry_size(entry));
            if (archive_entry_mtime_is_set(entry))
                member.modified =
                    MemberTime{archive_entry_mtime(entry),
                               static_cast<std::uint32_t>(archive_entry_mtime_nsec(entry)), false};
            if (!lone) member.mode = static_cast<std::uint32_t>(archive_entry_perm(entry));
            member.encrypted = archive_entry_is_data_encrypted(entry) > 0 ||
                               (index < _rar.files.size() && _rar.files[index].encrypted);
            _current = member;
            return member;
        }
    }

    void read_data(DataSink& sink) override
    {
        std::uint64_t end = 0;
        for (;;) {
            const void* data = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(_archive, &data, &size, &offset);
            if (status == ARCHIVE_EOF) break;
            if (status < ARCHIVE_WARN) fail(&_current.name);
            // Pieces come in order; one that goes back, or past the size
            // the header gave, is damage.
            if (offset < 0 || static_cast<std::uint64_t>(offset) < end ||
                (_current.size && static_cast<std::uint64_t>(offset) + size > *_current.size))
                throw InvalidValueError(MESSAGE_DAMAGED_MEMBER + _current.name);
            if (size == 0) continue;
            if (!has_holes() && static_cast<std::uint64_t>(offset) > end)
                throw InvalidValueError(MESSAGE_DAMAGED_MEMBER + _current.name);
            sink.write_at(static_cast<std::uint64_t>(offset), static_cast<const unsigned char*>(data), size);
            end = static_cast<std::uint64_t>(offset) + size;
        }
        // 3.6.2's RAR 5 reader ends a member cut off by the end of the file
        // as if its data were whole; the rest would be written as zeros.
        // libarchive does not hold a lone LZ4 stream to its stated size.
        if ((!has_holes() || _lone) && _current.size && end < *_current.size)
            throw InvalidValueError(MESSAGE_DAMAGED_MEMBER + _current.name);
    }

    std::optional<std::string> encrypted_member_ahead() override
    {
        if (_format == Format::rar) {
            for (const RarFacts::File& file : _rar.files)
                if (file.encrypted) return legacy_name(file.name);
            return std::nullopt;
        }
        if (_format != Format::seven_zip) return std::nullopt;
        // 7z keeps every header in one block at its end: a second reading
        // of the headers alone passes over the data without decoding it.
        LibarchiveReader headers(*this, _volumes);
        while (auto member = headers.next())
            if (member->encrypted) return member->name;
        return std::nullopt;
    }

    std::pair<std::uint64_t, std::uint64_t> progress() const override
    {
        const la_int64_t done = archive_filter_bytes(_archive, -1);
        const std::uint64_t total = _total ? _total : 1;
        return {std::min<std::uint64_t>(done > 0 ? static_cast<std::uint64_t>(done) : 0, total), total};
    }

    // --- libarchive's callbacks: no exception may pass through its C code;
    // the failure is kept and thrown again once libarchive returns.
    static la_ssize_t read_volume(archive* a, void* data, const void** buffer)
    {
        Volume& volume = *static_cast<Volume*>(data);
        try {
            stop_point();
            if (volume.buffer.empty()) volume.buffer.resize(READ_PIECE_SIZE);
            if (volume.file->position() != volume.position) volume.file->seek(volume.position);
            const std::size_t n = volume.file->read(volume.buffer.data(), volume.buffer.size());
            volume.position += n;
            *buffer = volume.buffer.data();
            return static_cast<la_ssize_t>(n);
        } catch (...) {
            return volume.owner->keep_failure(a);
        }
    }

    static la_int64_t seek_volume(archive* a, void* data, la_int64_t offset, int whence)
    {
        Volume& volume = *static_cast<Volume*>(data);
        try {
            const std::int64_t size = static_cast<std::int64_t>(volume.file->size());
            std::int64_t target = offset;
            if (whence == SEEK_CUR) target += static_cast<std::int64_t>(volume.position);
            if (whence == SEEK_END) target += size;
            if (target < 0) {
                archive_set_error(a, EINVAL, "seek before the start");
                return ARCHIVE_FATAL;
            }
            volume.file->seek(static_cast<std::uint64_t>(target));
            volume.position = static_cast<std::uint64_t>(target);
            return target;
        } catch (...) {
            return volume.owner->keep_failure(a);
        }
    }

    static la_int64_t skip_volume(archive* a, void* data, la_int64_t request)
    {
        Volume& volume = *static_cast<Volume*>(data);
        try {
            const std::uint64_t size = volume.file->size();
            const std::uint64_t target = std::min<std::uint64_t>(
                size, volume.position + static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)));
            volume.file->seek(target);
            const auto skipped = static_cast<la_int64_t>(target - volume.position);
            volume.position = target;
            return skipped;
        } catch (...) {
            return volume.owner->keep_failure(a);
        }
    }

    static int switch_volume(archive* a, void* old_data, void* new_data)
    {
        if (old_data) {
            auto& old_volume = *static_cast<Volume*>(old_data);
            std::vector<unsigned char>().swap(old_volume.buffer);
        }
        if (!new_data) return ARCHIVE_OK;
        Volume& volume = *static_cast<Volume*>(new_data);
        try {
            volume.file->seek(0);
            volume.position = 0;
            return ARCHIVE_OK;
        } catch (...) {
            return static_cast<int>(volume.owner->keep_failure(a));
        }
    }

    static int open_volume(archive* a, void* data) { return switch_volume(a, nullptr, data); }
    static int close_volume(archive*, void*) { return ARCHIVE_OK; }

private:
    void add_volume(const Path& path, std::shared_ptr<FileSource> file)
    {
        Volume volume;
        volume.owner = this;
        volume.path = path;
        volume.file = std::move(file);
        _total += volume.file->size();
        _volumes.push_back(std::move(volume));
    }

    void start()
    {
        try {
            open();
        } catch (...) {
            // No destructor runs for a constructor that throws.
            if (_archive) archive_read_free(_archive);
            _archive = nullptr;
            throw;
        }
    }

    // Only ISO 9660 (zisofs) and TAR (sparse members) leave holes in a
    // member's data; anywhere else a gap means data that is missing.
    bool has_holes() const { return _format == Format::iso9660 || _format == Format::lz4; }

    la_ssize_t keep_failure(archive* a)
    {
        if (!_callback_failure) _callback_failure = std::current_exception();
        archive_set_error(a, EIO, "the file could not be read");
        return ARCHIVE_FATAL;
    }

    void check_volumes(const VolumeSet& set)
    {
        if (!set.next) return;
        bool missing = false;
        if (_format == Format::seven_zip) {
            // The start header says where the header block ends: the parts
            // must reach that far.
            unsigned char start[32];
            if (_volumes.front().file->read_at(0, start, sizeof start)) {
                std::uint64_t offset = 0;
                std::uint64_t size = 0;
                for (int i = 7; i >= 0; --i) {
                    offset = (offset << 8) | start[12 + i];
                    size = (size << 8) | start[20 + i];
                }
                missing = _total < 32 + offset + size && offset < UINT64_MAX / 4 && size < UINT64_MAX / 4;
            }
        } else if (_format == Format::rar) {
            missing = read_rar_facts(*_volumes.front().file).volume &&
                      read_rar_facts(*_volumes.back().file).more_volumes;
        }
        if (missing) throw InvalidValueError(MESSAGE_MISSING_VOLUME + path_to_utf8(set.next->filename()));
    }

    void open()
    {
        _archive = archive_read_new();
        if (!_archive) throw ArchiveError(MESSAGE_OUT_OF_MEMORY);
        switch (_format) {
        case Format::seven_zip: archive_read_support_format_7zip(_archive); break;
        case Format::rar:
            archive_read_support_format_rar(_archive);
            archive_read_support_format_rar5(_archive);
            break;
        case Format::lha: archive_read_support_format_lha(_archive); break;
        case Format::cab: archive_read_support_format_cab(_archive); break;
        case Format::iso9660: archive_read_support_format_iso9660(_archive); break;
        case Format::cpio: archive_read_support_format_cpio(_archive); break;
        case Format::xar: archive_read_support_format_xar(_archive); break;
        case Format::lz4:
            // A TAR inside is read as one; anything else is one file.
            archive_read_support_filter_lz4(_archive);
            archive_read_support_format_tar(_archive);
            archive_read_support_format_raw(_archive);
            break;
        }
        archive_read_set_open_callback(_archive, open_volume);
        archive_read_set_read_callback(_archive, read_volume);
        archive_read_set_seek_callback(_archive, seek_volume);
        archive_read_set_skip_callback(_archive, skip_volume);
        archive_read_set_close_callback(_archive, close_volume);
        archive_read_set_switch_callback(_archive, switch_volume);
        for (Volume& volume : _volumes) archive_read_append_callback_data(_archive, &volume);
        if (archive_read_open1(_archive) < ARCHIVE_WARN) fail(nullptr);
    }

    [[noreturn]] void fail(const std::string* member)
    {
        if (_callback_failure) std::rethrow_exception(_callback_failure);
        const char* detail = archive_error_string(_archive);
        const std::string text = detail ? detail : "";
        if (archive_errno(_archive) == ENOMEM) throw ArchiveError(MESSAGE_OUT_OF_MEMORY);
        // The only words libarchive has for encryption it cannot undo
        // (encrypted 7z headers, RAR 5 encryption it does not flag).
        if (text.find("ncrypt") != std::string::npos || text.find("assphrase") != std::string::npos)
            throw InvalidValueError(member ? MESSAGE_ENCRYPTED_MEMBER + *member : MESSAGE_ENCRYPTED_ARCHIVE);
        // Codecs libarchive lacks (zstd in 7z with Debian's build, RAR's
        // oldest methods).
        if (member &&
            (text.find("Unknown codec") != std::string::npos ||
             text.find("nsupported") != std::string::npos || text.find("not supported") != std::string::npos))
            throw InvalidValueError(MESSAGE_UNSUPPORTED_METHOD + *member);
        if (member) throw InvalidValueError(MESSAGE_DAMAGED_MEMBER + *member);
        throw InvalidValueError(MESSAGE_DAMAGED_ARCHIVE);
    }

    static EntryKind kind_of(archive_entry* entry)
    {
        // A link target the locale cannot convert (UTF-8 from RAR 5 under
        // Windows' "C") is given by one of the other forms alone.
        if (archive_entry_hardlink(entry) || archive_entry_hardlink_w(entry) ||
            archive_entry_hardlink_utf8(entry))
            return EntryKind::hardlink;
        switch (archive_entry_filetype(entry)) {
        case AE_IFREG: return EntryKind::file;
        case AE_IFDIR: return EntryKind::folder;
        case AE_IFLNK: return EntryKind::symlink;
        case AE_IFCHR:
        case AE_IFBLK: return EntryKind::device;
        case AE_IFIFO: return EntryKind::fifo;
        default: return EntryKind::other;
        }
    }

    // libarchive's name conversions go one known way for the reader's whole
    // life, whatever the process's locale.
    platform::ArchiveNameLocale _locale;
    Path _archive_path;
    Format _format;
    std::vector<Volume> _volumes;
    std::uint64_t _total = 0;
    RarFacts _rar;
    archive* _archive = nullptr;
    std::exception_ptr _callback_failure;
    std::size_t _entries = 0;
    ArchiveMember _current;
    bool _lone = false; // a lone LZ4 stream, not a TAR inside one
};

template <Format format>
std::unique_ptr<ArchiveReader> open_reader(const ArchiveFile& archive, const ReaderOptions&)
{
    return std::make_unique<LibarchiveReader>(archive, format);
}

} // namespace

VolumeSet find_volume_set(const Path& first)
{
    VolumeSet set{{first}, std::nullopt};
    const std::string name = path_to_utf8(first.filename());
    const std::string folded = casefold(name);
    const auto add_while_present = [&](auto name_of, std::uint64_t from) {
        for (std::uint64_t number = from;; ++number) {
            const Path candidate = first.parent_path() / path_from_utf8(name_of(number));
            if (!file_exists(candidate)) {
                set.next = candidate;
                return;
            }
            set.volumes.push_back(candidate);
        }
    };
    // "x.part1.rar", "x.part01.rar": the number keeps its width.
    if (folded.size() > 4 && folded.ends_with(".rar")) {
        const std::size_t part = folded.rfind(".part", folded.size() - 4);
        if (part != std::string::npos) {
            const std::string number = name.substr(part + 5, name.size() - 4 - part - 5);
            if (all_digits(number) && std::stoull(number) == 1) {
                const std::string head = name.substr(0, part + 5);
                const std::string tail = name.substr(name.size() - 4);
                add_while_present([&](std::uint64_t n) { return head + digits(n, number.size()) + tail; }, 2);
                return set;
            }
            if (all_digits(number)) return set; // a later volume: read alone
        }
        // "x.rar", "x.r00", "x.r01", ...
        const std::string head = name.substr(0, name.size() - 3);
        const char r = name[name.size() - 3];
        if (file_exists(first.parent_path() / path_from_utf8(head + r + "00")))
            add_while_present([&](std::uint64_t n) { return head + r + digits(n, 2); }, 0);
        else
            set.next.reset();
        return set;
    }
    // "x.7z.001"
    if (folded.size() > 7 && folded.ends_with(".001") && folded.substr(folded.size() - 7, 3) == ".7z") {
        const std::string head = name.substr(0, name.size() - 3);
        add_while_present([&](std::uint64_t n) { return head + digits(n, 3); }, 2);
    }
    return set;
}

std::vector<ReaderKind> libarchive_reader_kinds()
{
    return {
        {"7Z", bids_7z, open_reader<Format::seven_zip>},
        {"RAR", bids_rar, open_reader<Format::rar>},
        {"LZH", bids_lha, open_reader<Format::lha>},
        {"CAB", bids_cab, open_reader<Format::cab>},
        {"ISO", bids_iso, open_reader<Format::iso9660>},
        {"CPIO", bids_cpio, open_reader<Format::cpio>},
        {"XAR", bids_xar, open_reader<Format::xar>},
        // The TAR test does not decode LZ4: a TAR inside is read here.
        {"LZ4", bids_lz4, open_reader<Format::lz4>, true},
    };
}

} // namespace zip_service
