// TAR in the POSIX.1-2001 (pax) interchange format: a ustar header per
// member, each preceded by an extended header with the exact time and
// whatever else the ustar fields cannot hold.
#include "tar/tar_writer.h"

#include "codecs/bzip2_encoder.h"
#include "codecs/file_sink.h"
#include "codecs/gzip_encoder.h"
#include "core/paths.h"
#include "core/stopping.h"
#include "platform/platform.h"
#include "sources/archive_writer.h"
#include "tar/tar_format.h"
#include "text/text.h"

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

// The link name field is cut to this same length in ustar_block, so one constant serves both
// names.
constexpr std::size_t NAME_LENGTH = tar_format::NAME.size;
constexpr std::size_t ACCOUNT_NAME_LENGTH = tar_format::USER_NAME.size;
constexpr int GZIP_LEVEL = 9;
constexpr int BZIP2_BLOCK_SIZE = 9;

using Block = std::array<std::uint8_t, tar_format::BLOCK_SIZE>;

using tar_format::fits_octal;
using tar_format::pax_record;
using tar_format::pax_time;
using tar_format::put_checksum;
using tar_format::put_octal;
using tar_format::put_text;

// --- header fields ----------------------------------------------------------

// For readers that ignore the extended header: non-ASCII bytes become "?".
std::string ascii_fallback(std::string_view text, std::size_t length)
{
    std::string out;
    for (unsigned char c : text.substr(0, length)) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The extended header's own name, as GNU tar forms it: the member's folder,
// "PaxHeaders", the member's base name; kept ASCII and within 100 bytes.
std::string pax_header_name(const std::string& member_name)
{
    // "a/b.txt" gives "a/PaxHeaders/b.txt", a bare "b.txt" gives "./PaxHeaders/b.txt", and the
    // folder "a/b/" gives "a/PaxHeaders/b". Without dropping the final slash, a folder's base name
    // would come out empty.
    std::string_view name = member_name;
    if (name.ends_with('/')) name.remove_suffix(1);
    const std::size_t slash = name.rfind('/');
    std::string folder = slash == std::string_view::npos ? "." : std::string(name.substr(0, slash));
    std::string base = std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
    std::string out = folder + "/PaxHeaders/" + base;
    // The folder part goes first, then whatever still does not fit. This name may lose text
    // because it only labels the extended header; the member's real name travels in its own header
    // or in a "path" record.
    if (out.size() > NAME_LENGTH || !is_ascii(out)) {
        out = "PaxHeaders/" + base;
        out = ascii_fallback(out, NAME_LENGTH);
    }
    return out;
}

// --- member data --------------------------------------------------------------

struct MemberHeader {
    // Set by add_member; the slash is what ascii_fallback and the "path" record both see.
    std::string name; // folders end in "/"
    char type = '0';
    std::string link_name;
    platform::FileStatus status;
    std::string user;
    std::string group;
    std::uint64_t size = 0;
};

// Remembers the account name of each id, so that an archive of many files with one owner asks the
// platform once. Names that were refused are cached as empty strings and not asked for again. The
// returned references stay valid as more ids are added, since std::map does not move its nodes.
class AccountNames {
public:
    const std::string& user(std::uint32_t uid) { return lookup(_users, uid, platform::user_name); }
    const std::string& group(std::uint32_t gid) { return lookup(_groups, gid, platform::group_name); }

private:
    template <typename Lookup>
    static const std::string& lookup(std::map<std::uint32_t, std::string>& cache, std::uint32_t id,
                                     Lookup fetch)
    {
        // A single search serves both cases: on a miss, `it` is pointed at the new entry, so the
        // return below works for either.
        auto it = cache.find(id);
        if (it == cache.end()) {
            std::string name = fetch(id);
            // pax values are UTF-8; a name of other bytes is left out.
            if (!is_valid_utf8(name)) name.clear();
            it = cache.emplace(id, std::move(name)).first;
        }
        return it->second;
    }

    std::map<std::uint32_t, std::string> _users;
    std::map<std::uint32_t, std::string> _groups;
};

// Lays members out in blocks on a byte sink. For each member the caller writes the header, then
// exactly as many data bytes as the header's size says, then pads to a block; finish() comes once,
// after the last member. Everything passes through write_data, so _offset is the position in the
// uncompressed archive.
class TarStreamWriter {
public:
    explicit TarStreamWriter(ByteSink& out) : _out(out) {}

    void write_member_header(const MemberHeader& m)
    {
        // The time is recorded for every member, so the extended header is never empty. The other
        // records are added only when the ustar field cannot hold the value, and a reader lets
        // them override that field.
        std::string records =
            pax_record("mtime", pax_time(m.status.mtime_seconds, m.status.mtime_nanoseconds));
        // Length is counted in bytes, and a name that exactly fills the field needs no record.
        if (m.name.size() > NAME_LENGTH || !is_ascii(m.name)) records += pax_record("path", m.name);
        if (!m.link_name.empty() && (m.link_name.size() > NAME_LENGTH || !is_ascii(m.link_name)))
            records += pax_record("linkpath", m.link_name);
        if (m.user.size() > ACCOUNT_NAME_LENGTH || !is_ascii(m.user)) records += pax_record("uname", m.user);
        if (m.group.size() > ACCOUNT_NAME_LENGTH || !is_ascii(m.group))
            records += pax_record("gname", m.group);
        // In this case ustar_block writes 0 in the size field, so a reader finds the end of the
        // data, and with it the next header, through this record.
        if (!fits_octal(m.size, tar_format::SIZE.size)) records += pax_record("size", std::to_string(m.size));
        if (!fits_octal(m.status.uid, tar_format::UID.size))
            records += pax_record("uid", std::to_string(m.status.uid));
        if (!fits_octal(m.status.gid, tar_format::GID.size))
            records += pax_record("gid", std::to_string(m.status.gid));

        // Type 'x' makes the records apply to the next member alone. Its size is that of the
        // records without padding.
        Block extended = ustar_block(pax_header_name(m.name), 'x', "", 0644, m.status.uid, m.status.gid,
                                     records.size(), m.status.mtime_seconds, m.user, m.group);
        write_block(extended);
        // The padding puts the member's own header, written next, on a block boundary, where
        // readers look for it.
        write_data_padded(reinterpret_cast<const std::uint8_t*>(records.data()), records.size());

        // The mask keeps the permission, set-id and sticky bits and drops the file type bits,
        // which the type flag expresses instead.
        Block header = ustar_block(m.name, m.type, m.link_name, m.status.mode & 07777, m.status.uid,
                                   m.status.gid, m.size, m.status.mtime_seconds, m.user, m.group);
        write_block(header);
    }

    void write_data(const std::uint8_t* data, std::size_t size)
    {
        // The position moves once the sink has taken the bytes, and the padding is worked out from
        // it.
        _out.write(data, size);
        _offset += size;
    }

    void pad_to_block()
    {
        static const Block zeros{};
        // Measured from the start of the archive, which equals the member's own remainder because
        // each header begins on a block boundary. At offset 1300 the rest is 276, so 236 zeros
        // bring it to 1536; at 1024 nothing is added.
        const std::size_t rest = static_cast<std::size_t>(_offset % tar_format::BLOCK_SIZE);
        if (rest != 0) write_data(zeros.data(), tar_format::BLOCK_SIZE - rest);
    }

    // Two zero blocks, then zeros up to a whole record of 20 blocks.
    void finish()
    {
        static const Block zeros{};
        // For one empty file with a short set of records the offset is 1536 here (two headers and
        // one block of records). The two end blocks make it 2560, and fifteen more fill the record
        // of 10240 bytes.
        write_block(zeros);
        write_block(zeros);
        while (_offset % tar_format::RECORD_SIZE != 0) write_block(zeros);
        // This finishes the sink the writer was given: the codec when there is one, otherwise the
        // file itself.
        _out.finish();
    }

private:
    static Block ustar_block(const std::string& name, char type, const std::string& link_name,
                             std::uint32_t mode, std::uint32_t uid, std::uint32_t gid, std::uint64_t size,
                             std::int64_t mtime, const std::string& user, const std::string& group)
    {
        // Starts as all zeros, so a field that is not written below reads as empty.
        Block b{};
        put_text(b.data(), tar_format::NAME, ascii_fallback(name, NAME_LENGTH));
        put_octal(b.data(), tar_format::MODE, mode);
        // An id too large for the field becomes 0 here; write_member_header has put the real one
        // in a record by the same test.
        put_octal(b.data(), tar_format::UID, fits_octal(uid, tar_format::UID.size) ? uid : 0);
        put_octal(b.data(), tar_format::GID, fits_octal(gid, tar_format::GID.size) ? gid : 0);
        put_octal(b.data(), tar_format::SIZE, fits_octal(size, tar_format::SIZE.size) ? size : 0);
        // Whole seconds toward the past; the extended header has the exact value.
        put_octal(b.data(), tar_format::MTIME,
                  mtime >= 0 && fits_octal(static_cast<std::uint64_t>(mtime), tar_format::MTIME.size)
                      ? static_cast<std::uint64_t>(mtime)
                      : 0);
        b[tar_format::TYPE_FLAG] = static_cast<std::uint8_t>(type);
        put_text(b.data(), tar_format::LINK_NAME, ascii_fallback(link_name, NAME_LENGTH));
        put_text(b.data(), tar_format::MAGIC, tar_format::USTAR_MAGIC);
        put_text(b.data(), tar_format::VERSION, tar_format::USTAR_VERSION);
        // Unlike the member name, a non-ASCII account name is left empty instead of being filled
        // with "?", since a reader could take the altered text for a real account. The "uname" and
        // "gname" records hold the true names.
        if (is_ascii(user)) put_text(b.data(), tar_format::USER_NAME, user);
        if (is_ascii(group)) put_text(b.data(), tar_format::GROUP_NAME, group);
        put_octal(b.data(), tar_format::DEVICE_MAJOR, 0);
        put_octal(b.data(), tar_format::DEVICE_MINOR, 0);
        // Has to come last: the checksum is the sum of the header's bytes, so a field changed
        // after it would make the header invalid.
        put_checksum(b.data());
        return b;
    }

    void write_block(const Block& block) { write_data(block.data(), block.size()); }

    void write_data_padded(const std::uint8_t* data, std::size_t size)
    {
        write_data(data, size);
        pad_to_block();
    }

    ByteSink& _out;
    std::uint64_t _offset = 0;
};

// Latin-1 bytes of a UTF-8 name, or nothing when a character lies outside it.
std::optional<std::string> latin1_of(const std::string& utf8)
{
    // An empty name gives an empty string, which is different from nothing, the answer for a name
    // that cannot be expressed.
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Moves `i` past the character it returns, which is what advances the loop.
        const char32_t c = next_code_point(utf8, i);
        // Zero is refused as well, because the name in a gzip header ends at the first zero byte.
        if (c == INVALID_CODE_POINT || c > 0xFF || c == 0) return std::nullopt;
        out += static_cast<char>(c);
    }
    return out;
}

[[noreturn]] void changed_during_packing(const Path& path)
{
    throw ArchiveError("압축하는 동안 항목이 바뀌었습니다:\n" + path_to_utf8(path));
}

// Members in walk order, each one's kind taken from its status at its turn:
// a folder that became a file since the walk is packed as what it is now.
class TarWriter final : public ArchiveWriter {
public:
    TarWriter(const Path& temporary, ArchiveCompression compression, std::function<void()> entry_done)
        : _file(temporary),
          _codec(make_codec(_file, compression, temporary)),
          _tar(_codec ? *_codec : static_cast<ByteSink&>(_file)),
          _buffer(STREAM_CHUNK_SIZE),
          _entry_done(std::move(entry_done))
    {
    }

    void add_directory(const SourceEntry& entry, SourceFolders& folders) override
    {
        add_member(entry, folders);
    }
    void add_file(const SourceEntry& entry, SourceFolders& folders) override { add_member(entry, folders); }

    void finish() override
    {
        // The order matters: the codec has to write the end of its stream before the file under it
        // is finished. Without a codec the first call has already finished the file, so it is not
        // finished a second time.
        _tar.finish();
        if (_codec) _file.finish();
    }

private:
    static std::unique_ptr<ByteSink> make_codec(FileSink& file, ArchiveCompression compression,
                                                const Path& temporary)
    {
        if (compression == ArchiveCompression::gzip) {
            GzipSink::Header header;
            header.latin1_name = latin1_of(path_to_utf8(temporary.filename()));
            // The gzip header stores its time in 32 bits.
            header.time = static_cast<std::uint32_t>(platform::current_time());
            return std::make_unique<GzipSink>(file, GZIP_LEVEL, std::move(header));
        }
        if (compression == ArchiveCompression::bzip2)
            return std::make_unique<Bzip2Sink>(file, BZIP2_BLOCK_SIZE);
        // With no codec, the constructor lets the TAR stream write straight to the file.
        return nullptr;
    }

    void add_member(const SourceEntry& member, SourceFolders& folders)
    {
        const Path path = member.path();
        const std::string& name = member.name;
        MemberHeader m;
        // The status is taken now, not during the walk, and it decides the type, size and owner
        // used below.
        m.status = folders.status(*member.place);
        m.user = _accounts.user(m.status.uid);
        m.group = _accounts.group(m.status.gid);
        if (m.status.type == platform::FileType::directory) {
            // The size stays 0, so a folder is complete with its headers and needs neither data
            // nor padding.
            m.name = name + "/";
            m.type = '5';
            _tar.write_member_header(m);
        } else if (m.status.type == platform::FileType::regular) {
            m.name = name;
            // An inode number is unique only within its device, so both are needed to recognise
            // the same file.
            const auto key = std::make_pair(m.status.device, m.status.inode);
            // Files with a single name skip the search, and they are not entered in the map
            // either, so it grows only with files that may turn up again.
            auto link = m.status.nlink > 1 ? _stored_links.find(key) : _stored_links.end();
            // A file met again under the very name it was stored as is written out in full,
            // because a hard link to itself would leave a reader with no data.
            if (link != _stored_links.end() && link->second != name) {
                m.type = '1';
                // The target is the name inside the archive, not the path on disk. It was stored
                // earlier, so a reader going forward already has the file. The size stays 0 and no
                // data follows.
                m.link_name = link->second;
                _tar.write_member_header(m);
            } else {
                // emplace leaves an existing entry alone, so the first stored name remains the
                // link target.
                if (m.status.nlink > 1) _stored_links.emplace(key, name);
                platform::InputFile input = folders.open_file(*member.place);
                const platform::FileStatus opened = input.status();
                // The path may have been replaced between reading its status and opening it.
                // Comparing type, inode and device makes sure the header about to be written
                // describes the file whose bytes follow.
                if (opened.type != platform::FileType::regular || opened.inode != m.status.inode ||
                    opened.device != m.status.device)
                    changed_during_packing(path);
                m.type = '0';
                m.size = m.status.size;
                _tar.write_member_header(m);
                // Exactly the size in the header: a file that grew is cut
                // there, one that shrank cannot fill its member.
                std::uint64_t remaining = m.size;
                while (remaining > 0) {
                    stop_point();
                    // Limiting the last read to what remains keeps a growing file from spilling
                    // over into the place of the next header.
                    const std::size_t want =
                        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, _buffer.size()));
                    const std::size_t n = input.read(_buffer.data(), want);
                    // A read may return less than asked for and the loop simply continues; only 0
                    // means the file ended early. The header with the larger size is already
                    // written, so the packing has to fail here.
                    if (n == 0)
                        throw ArchiveError("압축하는 동안 파일이 줄어들었습니다:\n" + path_to_utf8(path));
                    _tar.write_data(_buffer.data(), n);
                    remaining -= n;
                }
                // Ends the member on a block boundary, where the next header starts; an empty file
                // adds nothing.
                _tar.pad_to_block();
            }
        } else {
            // A member that became a link or a special file since the walk.
            changed_during_packing(path);
        }
        // Reached once per member, after its last byte is written; an error above leaves the
        // member unreported.
        if (_entry_done) _entry_done();
    }

    // The declaration order of the next three members matters: _codec writes to _file, and _tar
    // writes to one of them. They are constructed in this order and destroyed in reverse, so no
    // reference outlives its target.
    FileSink _file;
    std::unique_ptr<ByteSink> _codec;
    TarStreamWriter _tar;
    AccountNames _accounts;
    // First name under which each multiply-linked file was stored.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> _stored_links;
    // One buffer, reused for the data of each file.
    std::vector<std::uint8_t> _buffer;
    std::function<void()> _entry_done;
};

class TarPacking final : public PackingFormat {
public:
    explicit TarPacking(ArchiveCompression compression) : _compression(compression) {}

    const char* same_target_message() const override { return "압축 대상과 저장할 압축 파일이 같습니다."; }
    bool packs_empty_source_list() const override { return false; }
    // The walk's own order: each folder at its place among the files.
    void arrange(std::vector<SourceEntry>&) const override {}
    // The list of entries is not needed in advance, since each header is built when its member is
    // added.
    std::unique_ptr<ArchiveWriter> open(const Path& temporary, const std::vector<SourceEntry>&,
                                        std::function<void()> entry_done) const override
    {
        return std::make_unique<TarWriter>(temporary, _compression, std::move(entry_done));
    }

private:
    ArchiveCompression _compression;
};

} // namespace

TarMemberList _collect_tar_entries(const std::vector<Path>& source_paths, const ExcludedPaths& excluded_paths)
{
    TarMemberList members;
    // The list the walk returned lives until the loop ends, so its names can be moved out.
    for (SourceEntry& entry : collect_source_entries(source_paths, excluded_paths))
        members.emplace_back(entry.path(), std::move(entry.name));
    return members;
}

void _create_tar_archive(const std::vector<Path>& source_paths, const Path& output_path,
                         std::string_view archive_format, const ProgressCallback& report_progress)
{
    const ArchiveKind& kind = creatable_archive_kind(archive_format);
    // Checked here as well as in the overload below, so that the message shows the format as the
    // caller spelled it.
    if (kind.container != ArchiveContainer::tar)
        throw InvalidValueError("지원하지 않는 압축 생성 형식입니다:\n" + std::string(archive_format));
    _create_tar_archive(source_paths, output_path, kind, report_progress);
}

void _create_tar_archive(const std::vector<Path>& source_paths, const Path& output_path,
                         const ArchiveKind& kind, const ProgressCallback& report_progress)
{
    // This overload can be called directly, so it checks the container itself and names the kind's
    // own key.
    if (kind.container != ArchiveContainer::tar)
        throw InvalidValueError("지원하지 않는 압축 생성 형식입니다:\n" + std::string(kind.key));
    pack_archive(TarPacking(kind.compression), source_paths, output_path, report_progress);
}

} // namespace zip_service
