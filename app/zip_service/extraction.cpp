#include "extraction.h"

#include "member_passwords.h"
#include "archive_reader.h"

#include "output_tree.h"
#include "path_guard.h"
#include "paths.h"
#include "platform.h"
#include "stopping.h"
#include "tar_format.h"
#include "tar_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

// Member data is copied in pieces of this size, so memory use does not grow
// with the size of a member.
constexpr std::size_t COPY_PIECE_SIZE = 1024 * 1024;

const std::string MESSAGE_NOT_FOUND = "압축 파일을 찾을 수 없습니다:\n";
// Kinds users meet that no reader knows yet.
const std::string NOT_READ_YET = "ARJ, ACE, Z";
// Names every kind the open dialog offers, and those not read yet.
const std::string MESSAGE_UNSUPPORTED = [] {
    std::string kinds;
    for (const ArchiveKind& kind : ARCHIVE_KINDS) {
        if (kind.extension.empty()) continue;
        if (!kinds.empty()) kinds += ", ";
        kinds += kind.label;
    }
    return "현재 버전에서 해제할 수 없는 압축 형식입니다.\n\n지원 형식:\n" + kinds +
           "\n\n아직 지원하지 않는 형식:\n" + NOT_READ_YET;
}();
// A file that opens like a ZIP (a local header first) but whose end record is
// missing: cut short in a download or a copy, not some other format.
const std::string MESSAGE_ZIP_INCOMPLETE =
    "ZIP 압축 파일이 손상되었거나 완전하지 않습니다.\n파일을 다시 받거나 복사해 주세요.";
const std::string MESSAGE_ZIP_SYMLINK =
    "보안을 위해 심볼릭 링크가 포함된 압축 파일은 해제하지 않습니다.\n항목: ";
const std::string MESSAGE_NOT_TAR = "올바른 TAR 계열 압축 파일이 아닙니다.";
const std::string MESSAGE_TAR_LINK = "보안을 위해 링크가 포함된 TAR 파일은 해제하지 않습니다.\n항목: ";
const std::string MESSAGE_TAR_SPECIAL =
    "보안을 위해 특수 파일이 포함된 TAR 파일은 해제하지 않습니다.\n항목: ";
const std::string MESSAGE_TAR_TYPE = "지원하지 않는 TAR 항목 형식이 포함되어 있습니다.\n항목: ";
const std::string MESSAGE_LINK = "보안을 위해 링크가 포함된 압축 파일은 해제하지 않습니다.\n항목: ";
const std::string MESSAGE_SPECIAL = "보안을 위해 특수 파일이 포함된 압축 파일은 해제하지 않습니다.\n항목: ";
const std::string MESSAGE_OTHER_TYPE = "지원하지 않는 항목 형식이 포함되어 있습니다.\n항목: ";
const std::string MESSAGE_OVER_ARCHIVE = "해제 중인 압축 파일을 덮어쓰게 되어 해제하지 않습니다.\n항목: ";

// After every member: also where a requested stop takes effect.
void report(const ProgressCallback& report_progress, std::uint64_t done, std::uint64_t total)
{
    stop_point();
    if (!report_progress) return;
    report_progress(static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0));
}

// A member's file being written, front to back or at offsets with holes in
// between (seeking over a hole leaves it unallocated where the file system can).
class MemberFile : public DataSink {
public:
    explicit MemberFile(platform::OutputFile file) : _file(std::move(file)) {}

    void write_at(std::uint64_t offset, const unsigned char* data, std::size_t size) override
    {
        stop_point(); // a long member stops between pieces
        _file.write_at(offset, data, size);
        _end = offset + size;
    }

    // Sets the final size (a trailing hole).
    void finish(std::uint64_t size)
    {
        if (_end != size) _file.resize(size);
    }

    platform::OutputFile& file() { return _file; }

private:
    platform::OutputFile _file;
    std::uint64_t _end = 0;
};

// The member's file, opened for writing; never the archive itself, which
// a member of the same name would empty while it is still being read.
platform::OutputFile member_file(OutputTree& output, OutputTree::Place& place, const std::string& name)
{
    std::optional<platform::OutputFile> file = output.create_file(place);
    if (!file) throw InvalidValueError(MESSAGE_OVER_ARCHIVE + name);
    return std::move(*file);
}

// The output tree for an archive: its file is kept from being written over,
// whatever path leads to it from the output folder.
OutputTree output_tree_for(const Path& archive_path, const Path& output_directory)
{
    return OutputTree(resolve_path(output_directory), platform::file_identity(archive_path));
}

// A member's file, made on the first write.
class LazyMemberFile : public DataSink {
public:
    LazyMemberFile(OutputTree& output, OutputTree::Place& place, const std::string& name)
        : _output(output),
          _place(place),
          _name(name)
    {
    }

    void write_at(std::uint64_t offset, const unsigned char* data, std::size_t size) override
    {
        create();
        _file->write_at(offset, data, size);
    }

    void create()
    {
        if (!_file) _file.emplace(member_file(_output, _place, _name));
    }

    MemberFile& get() { return *_file; }

    // Closes and deletes the file, if it was made.
    void remove()
    {
        if (!_file) return;
        const Path path = _file->file().path();
        _file.reset();
        std::error_code ignored;
        fs::remove(path, ignored);
    }

private:
    OutputTree& _output;
    OutputTree::Place& _place;
    const std::string& _name;
    std::optional<MemberFile> _file;
};

// The gzip, bzip2, xz and zstd signatures.
bool starts_with_compression_magic(FileSource& file)
{
    static constexpr std::string_view magics[] = {
        {"\x1f\x8b", 2},
        {"BZh", 3},
        {"\xfd"
         "7zXZ\0",
         6},
        {"\x28\xb5\x2f\xfd", 4},
    };
    unsigned char head[6];
    for (const std::string_view magic : magics) {
        if (file.read_at(0, head, magic.size()) && std::memcmp(head, magic.data(), magic.size()) == 0)
            return true;
    }
    return false;
}

bool starts_with_zip_local_header(const Path& archive)
{
    FileSource file(archive);
    static constexpr unsigned char signature[] = {'P', 'K', 3, 4};
    unsigned char head[sizeof signature];
    return file.read_at(0, head, sizeof head) && std::memcmp(head, signature, sizeof head) == 0;
}

// A stopped job was not wanted: what its member loop made goes again. Any
// other failure keeps what was written, which shows how far it got.
template <typename Loop>
void taking_back_when_stopped(OutputTree& output, Loop loop)
{
    try {
        loop();
    } catch (const StoppedError&) {
        output.remove_made();
        throw;
    }
}

} // namespace

bool _zip_member_is_symlink(const ZipMember& member)
{
    const std::uint32_t unix_mode = member.external_attributes >> 16;
    return (unix_mode & 0170000) == 0120000;
}

std::uint32_t _tar_file_mode(std::uint32_t member_mode)
{
    std::uint32_t mode = member_mode & 0755;
    if (!(mode & 0100)) mode &= ~0111u;
    return mode | 0600;
}

void _refuse_zip_link(const ZipMember& member)
{
    // Links first: a link under an unsafe name is still reported as a link.
    if (_zip_member_is_symlink(member)) throw InvalidValueError(MESSAGE_ZIP_SYMLINK + member.name);
}

void _refuse_tar_type(const TarMember& member)
{
    switch (member.type) {
    case TarMemberType::symlink:
    case TarMemberType::hardlink: throw InvalidValueError(MESSAGE_TAR_LINK + member.name);
    case TarMemberType::char_device:
    case TarMemberType::block_device:
    case TarMemberType::fifo: throw InvalidValueError(MESSAGE_TAR_SPECIAL + member.name);
    case TarMemberType::other: throw InvalidValueError(MESSAGE_TAR_TYPE + member.name);
    case TarMemberType::file:
    case TarMemberType::folder: break;
    }
}

Path _check_zip_member(const ZipMember& member, const Path& resolved_base)
{
    _refuse_zip_link(member);
    return _safe_destination_below(resolved_base, member.name);
}

void _check_tar_member(const TarMember& member, const Path& resolved_base)
{
    _safe_destination_below(resolved_base, member.name); // a test only
    _refuse_tar_type(member);
}

Path _existing_archive(const Path& archive_path)
{
    const Path archive = normalize_source(archive_path);
    std::error_code status_error;
    if (!fs::is_regular_file(archive, status_error))
        throw NotFoundError(MESSAGE_NOT_FOUND + path_to_utf8(archive));
    return archive;
}

TarCompression _tar_compression_of(const Path& archive)
{
    const auto compression = detect_tar_compression(archive);
    if (!compression) throw InvalidValueError(MESSAGE_NOT_TAR);
    return *compression;
}

ArchiveFamily _detect_archive_family(const Path& archive, const ReaderKind** kind)
{
    bool is_zip = false;
    const ReaderKind* early_kind = nullptr;
    {
        FileSource file(archive);
        // A kind whose signature the file carries is that kind, whatever
        // ZIP's end record its members leave near the end (a ZIP stored in
        // a RAR).
        early_kind = reader_kind_of(file, archive, false);
        // A plain TAR whose last member is itself a ZIP (a .jar, a .docx)
        // carries that member's end record near its own end; a file that
        // opens with a TAR header is that TAR, not the ZIP inside it. The
        // same goes for a compressed stream, whose tail can hold such a
        // record by chance or verbatim (stored Deflate blocks).
        unsigned char first_block[tar_format::BLOCK_SIZE];
        const bool opens_with_tar_header =
            file.read_at(0, first_block, sizeof first_block) && tar_format::is_readable_header(first_block);
        is_zip = !opens_with_tar_header && !starts_with_compression_magic(file) && !early_kind &&
                 find_zip_end_record(file).has_value();
    }
    if (is_zip) return ArchiveFamily::zip;
    // Before the TAR test, which takes a file opening with a zero block
    // (an ISO image's first 32 KiB) for an empty TAR.
    if (early_kind) {
        if (kind) *kind = early_kind;
        return ArchiveFamily::other;
    }
    if (detect_tar_compression(archive)) return ArchiveFamily::tar;
    const ReaderKind* late_kind = nullptr;
    {
        FileSource file(archive);
        late_kind = reader_kind_of(file, archive, true);
    }
    if (late_kind) {
        if (kind) *kind = late_kind;
        return ArchiveFamily::other;
    }
    if (starts_with_zip_local_header(archive)) throw InvalidValueError(MESSAGE_ZIP_INCOMPLETE);
    throw UnsupportedArchiveError(MESSAGE_UNSUPPORTED);
}

void refuse_member_kind(const ArchiveMember& member)
{
    switch (member.kind) {
    case EntryKind::symlink:
    case EntryKind::hardlink: throw InvalidValueError(MESSAGE_LINK + member.name);
    case EntryKind::device:
    case EntryKind::fifo: throw InvalidValueError(MESSAGE_SPECIAL + member.name);
    case EntryKind::other: throw InvalidValueError(MESSAGE_OTHER_TYPE + member.name);
    case EntryKind::file:
    case EntryKind::folder: break;
    }
}

void refuse_encrypted_member(const ArchiveReader& reader, const ArchiveMember& member)
{
    if (member.encrypted && !reader.decrypts(member))
        throw InvalidValueError(MESSAGE_ENCRYPTED_MEMBER + member.name);
}

void extract_members(ArchiveReader& reader, const Path& output_directory,
                     const ProgressCallback& report_progress, const Path& archive_path,
                     const MemberChooser* chosen)
{
    const auto taken = [chosen](const std::string& name) { return !chosen || chosen->takes(name); };
    // A member left out is not refused for its encryption either.
    if (auto name = reader.encrypted_member_ahead(); name && taken(*name))
        throw InvalidValueError(MESSAGE_ENCRYPTED_MEMBER + *name);
    OutputTree output(output_directory,
                      archive_path.empty() ? std::nullopt : platform::file_identity(archive_path));
    struct FolderMember {
        std::string name;
        std::optional<MemberTime> modified;
    };
    std::vector<FolderMember> folders;
    taking_back_when_stopped(output, [&] {
        while (auto member = reader.next()) {
            stop_point();
            if (!taken(member->name)) {
                // next() passes over its data.
                const auto [done, total] = reader.progress();
                report(report_progress, std::min(done, total), total);
                continue;
            }
            refuse_member_kind(*member);
            const bool is_folder = member->kind == EntryKind::folder;
            OutputTree::Place place = output.check(member->name, MemberNames::tar, is_folder);
            if (is_folder) {
                folders.push_back({member->name, member->modified});
            } else {
                refuse_encrypted_member(reader, *member);
                // The file is made with the first data that passes the reader's
                // checks: a member failing before then leaves nothing behind.
                LazyMemberFile file(output, place, member->name);
                try {
                    reader.read_data(file);
                    file.create();
                    if (member->size) file.get().finish(*member->size);
                } catch (...) {
                    // Whatever part of the data came stays nowhere: a file of the
                    // right name and a wrong content would pass for a good one.
                    file.remove();
                    throw;
                }
                // Permission bits and times as the TAR loop restores them; a
                // failure there does not stop the extraction.
                platform::OutputFile& written = file.get().file();
                if (member->mode) {
                    const std::uint32_t mode = _tar_file_mode(*member->mode);
                    if (!written.made_new() || output.new_file_permissions() != mode)
                        (void)written.set_mode(mode);
                }
                if (member->modified && !member->modified->local)
                    (void)written.set_times(member->modified->seconds, member->modified->nanoseconds);
                written.close();
            }
            const auto [done, total] = reader.progress();
            report(report_progress, std::min(done, total), total);
        }
        for (const FolderMember& folder : folders) {
            stop_point();
            OutputTree::Place place = output.check(folder.name, MemberNames::tar, true);
            output.make_folders(place);
            if (folder.modified && !folder.modified->local)
                (void)output.set_folder_times(place, folder.modified->seconds, folder.modified->nanoseconds);
        }
    });
}

void _extract_zip_family(const Path& archive_path, const Path& output_directory,
                         const ProgressCallback& report_progress, const PasswordProvider& ask_password,
                         MemberChooser* chosen)
{
    ZipReader reader(archive_path);
    const auto taken = [chosen](const ZipMember& member) { return !chosen || chosen->takes(member.name); };
    if (chosen && !chosen->takes_all()) {
        std::vector<std::string> names;
        for (const ZipMember& member : reader.members()) names.push_back(member.name);
        chosen->choose(names);
    }
    MemberPasswords passwords(ask_password, archive_path);
    passwords.ask_first(reader, taken);
    const auto& members = reader.members();
    OutputTree output = output_tree_for(archive_path, output_directory);
    const std::size_t total = members.empty() ? 1 : members.size();
    std::vector<unsigned char> buffer(COPY_PIECE_SIZE);
    taking_back_when_stopped(output, [&] {
        for (std::size_t index = 0; index < members.size(); ++index) {
            const ZipMember& member = members[index];
            if (!taken(member)) {
                report(report_progress, index + 1, total);
                continue;
            }
            _refuse_zip_link(member);
            OutputTree::Place place = output.check(member.name, MemberNames::zip, member.is_folder);
            if (member.is_folder) {
                output.make_folders(place);
            } else {
                // Unknown methods, encryption without a password and a wrong
                // password are refused here, before anything exists for the member.
                auto data = passwords.open(reader, member);
                output.make_folders(place);
                MemberFile file(member_file(output, place, member.name));
                const Path destination = file.file().path();
                try {
                    std::uint64_t written = 0;
                    while (std::size_t n = data->read(buffer.data(), buffer.size())) {
                        file.write_at(written, buffer.data(), n);
                        written += n;
                    }
                    file.finish(written);
                    file.file().close();
                } catch (...) {
                    // Data that failed its CRC-32 or authentication, or was cut
                    // short, must not stay behind looking like the member.
                    try {
                        file.file().close();
                    } catch (...) {
                    }
                    std::error_code ignored;
                    fs::remove(destination, ignored);
                    throw;
                }
            }
            report(report_progress, index + 1, total);
        }
    });
}

void _extract_tar_family(const Path& archive_path, const Path& output_directory,
                         const ProgressCallback& report_progress, MemberChooser* chosen)
{
    const TarCompression compression = _tar_compression_of(archive_path);

    // The whole list first: damage anywhere in the archive is found before
    // anything is written, and the percentages get their total.
    // The decoded stream is kept meanwhile, on the output folder's file
    // system, so that the second reading need not decode it again.
    std::vector<TarMember> members;
    TarReader reader(archive_path, compression, output_directory);
    while (auto member = reader.next()) {
        stop_point();
        members.push_back(std::move(*member));
    }

    if (chosen && !chosen->takes_all()) {
        std::vector<std::string> names;
        for (const TarMember& member : members) names.push_back(member.name);
        chosen->choose(names);
    }

    reader.restart();
    const std::size_t total = members.empty() ? 1 : members.size();
    OutputTree output = output_tree_for(archive_path, output_directory);
    taking_back_when_stopped(output, [&] {
        for (std::size_t index = 0; index < members.size(); ++index) {
            const TarMember& member = members[index];
            if (chosen && !chosen->takes(member.name)) {
                // The next member's header passes over this one's data.
                stop_point();
                auto current = reader.next();
                if (!current || current->name != member.name) throw InvalidValueError(MESSAGE_NOT_TAR);
                report(report_progress, index + 1, total);
                continue;
            }
            OutputTree::Place place =
                output.check(member.name, MemberNames::tar, member.type == TarMemberType::folder);
            _refuse_tar_type(member);

            // The second reading walks the same headers in the same order.
            stop_point(); // nothing of this member is made yet
            auto current = reader.next();
            if (!current || current->name != member.name) throw InvalidValueError(MESSAGE_NOT_TAR);

            // Permission bits and times are restored where the system allows; a
            // failure there does not stop the extraction.
            if (member.type == TarMemberType::folder) {
                output.make_folders(place);
                (void)output.set_folder_times(place, member.mtime_seconds, member.mtime_nanoseconds);
            } else {
                MemberFile file(member_file(output, place, member.name));
                reader.read_data(file);
                file.finish(member.size);
                // Most files want the permissions that a new file has already.
                const std::uint32_t mode = _tar_file_mode(member.mode);
                if (!file.file().made_new() || output.new_file_permissions() != mode)
                    (void)file.file().set_mode(mode);
                (void)file.file().set_times(member.mtime_seconds, member.mtime_nanoseconds);
                file.file().close();
            }
            report(report_progress, index + 1, total);
        }
    });
    // The end of the list again; a stream decoded a second time is checked
    // to its end once more.
    if (reader.next()) throw InvalidValueError(MESSAGE_NOT_TAR);
}

void probe_archive(const Path& archive_path)
{
    (void)_detect_archive_family(_existing_archive(archive_path));
}

void extract_archive(const Path& archive_path, const Path& output_directory,
                     const ProgressCallback& report_progress)
{
    extract_archive(archive_path, output_directory, PasswordProvider{}, report_progress);
}

void _extract_archive(const Path& archive_path, const Path& output_directory,
                      const MemberPasswordPrompt& prompt, const ProgressCallback& report_progress)
{
    PasswordProvider ask;
    if (prompt)
        ask = [prompt](const PasswordRequest& request) {
            return prompt(request.member_name, request.previous_failed);
        };
    extract_archive(archive_path, output_directory, ask, report_progress);
}

void extract_archive(const Path& archive_path, const Path& output_directory,
                     const PasswordProvider& ask_password, const ProgressCallback& report_progress)
{
    extract_archive(archive_path, output_directory, ExtractOptions{{}, ask_password, report_progress});
}

void extract_archive(const Path& archive_path, const Path& output_directory, const ExtractOptions& options)
{
    const Path archive = _existing_archive(archive_path);
    const Path output = normalize_source(output_directory);
    const ProgressCallback& report_progress = options.report_progress;
    const PasswordProvider& ask_password = options.ask_password;
    MemberChooser chosen(options.members);

    fs::create_directories(output);
    try {
        const ReaderKind* kind = nullptr;
        const ArchiveFamily family = _detect_archive_family(archive, &kind);
        // A streaming reader meets its members only as it unpacks them: the
        // names are settled by a listing first, so that a name matching
        // nothing fails before anything is written.
        if (family == ArchiveFamily::other && !chosen.takes_all()) {
            std::vector<std::string> names;
            for (const ArchiveEntry& entry : list_members(*kind->open(archive, ReaderOptions{})))
                names.push_back(entry.name);
            chosen.choose(names);
        }
        switch (family) {
        case ArchiveFamily::zip:
            _extract_zip_family(archive, output, report_progress, ask_password, &chosen);
            break;
        case ArchiveFamily::tar: _extract_tar_family(archive, output, report_progress, &chosen); break;
        case ArchiveFamily::other: {
            auto reader = kind->open(archive, ReaderOptions{output, member_prompt(ask_password, archive)});
            extract_members(*reader, resolve_path(output), report_progress, archive, &chosen);
            break;
        }
        }
    } catch (...) {
        // Only an output folder that is still empty goes; what was written stays.
        std::error_code ignored;
        if (fs::is_directory(output, ignored) && fs::is_empty(output, ignored) && !ignored)
            fs::remove(output, ignored);
        throw;
    }
    if (report_progress) report_progress(100);
}

namespace {

// A reader that decrypts (EGG, ALZ), opened with `prompt`, stopped at its
// first encrypted file; nothing for the other kinds and for an archive
// without one.
std::unique_ptr<ArchiveReader> _at_first_encrypted_file(const Path& archive, MemberPasswordPrompt prompt)
{
    const ReaderKind* kind = nullptr;
    if (_detect_archive_family(archive, &kind) != ArchiveFamily::other) return nullptr;
    auto reader = kind->open(archive, ReaderOptions{std::nullopt, std::move(prompt)});
    if (!reader->asks_for_passwords()) return nullptr;
    while (auto member = reader->next())
        if (member->kind == EntryKind::file && member->encrypted) return reader;
    return nullptr;
}

// Ends a reading at its first byte: the password has opened the member by then.
struct FirstByteReached {};

class StopAtFirstByte : public DataSink {
public:
    void write_at(std::uint64_t, const unsigned char*, std::size_t) override { throw FirstByteReached{}; }
};

} // namespace

bool archive_needs_password(const Path& archive_path)
{
    const Path archive = _existing_archive(archive_path);
    if (_detect_archive_family(archive) != ArchiveFamily::zip) {
        const auto never = [](const std::string&, bool) { return std::optional<std::string>(); };
        return _at_first_encrypted_file(archive, never) != nullptr;
    }
    ZipReader reader(archive);
    return std::any_of(reader.members().begin(), reader.members().end(), [](const ZipMember& member) {
        return !member.is_folder && member.cipher != MemberCipher::none;
    });
}

bool password_opens_archive(const Path& archive_path, std::string_view password)
{
    const Path archive = _existing_archive(archive_path);
    if (_detect_archive_family(archive) != ArchiveFamily::zip) {
        // The reader asks once, takes the password when its check passes and
        // asks again when it fails: that second question is the answer "no".
        const auto once = [given = std::string(password)](const std::string&, bool previous_failed) {
            return previous_failed ? std::nullopt : std::optional<std::string>(given);
        };
        auto reader = _at_first_encrypted_file(archive, once);
        if (!reader) return false;
        StopAtFirstByte sink;
        try {
            reader->read_data(sink);
        } catch (const FirstByteReached&) {
        } catch (const PasswordCancelledError&) {
            return false;
        }
        return true;
    }
    ZipReader reader(archive);
    for (const ZipMember& member : reader.members())
        if (!member.is_folder && member.cipher != MemberCipher::none)
            return reader.password_opens(member, password);
    return false;
}

} // namespace zip_service
