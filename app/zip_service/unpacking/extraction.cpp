#include "unpacking/extraction.h"

#include "codecs/file_source.h"
#include "core/archive_reader.h"
#include "core/output_tree.h"
#include "core/path_guard.h"
#include "core/paths.h"
#include "core/stopping.h"
#include "platform/platform.h"
#include "unpacking/member_writing.h"
#include "unpacking/reader_kinds.h"
#include "zip/member_passwords.h"
#include "zip/zip_member_reader.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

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
    if (!file) refuse_over_archive(name);
    return std::move(*file);
}

// A member's file, made on the first write.
class LazyMemberFile : public DataSink {
public:
    LazyMemberFile(OutputTree& output, OutputTree::Place& place, const std::string& name,
                   MemberWriters& writers)
        : _output(output),
          _place(place),
          _name(name),
          _writers(writers)
    {
    }

    void write_at(std::uint64_t offset, const unsigned char* data, std::size_t size) override
    {
        create();
        _file->write_at(offset, data, size);
    }

    void create()
    {
        if (_file) return;
        // A file a writer is still writing may be this one under another name.
        _writers.finish();
        _file.emplace(member_file(_output, _place, _name));
    }

    MemberFile& get() { return *_file; }

    // Closes and deletes the file, if it was made.
    void remove()
    {
        if (!_file) return;
        discard_member_file(_file->file());
        _file.reset();
    }

private:
    OutputTree& _output;
    OutputTree::Place& _place;
    const std::string& _name;
    MemberWriters& _writers;
    std::optional<MemberFile> _file;
};

// A file member's data into its file: read into memory and handed to a
// writer when it is small, else written as it is read.
void write_file_member(ArchiveReader& reader, const ArchiveMember& member, OutputTree& output,
                       OutputTree::Place& place, MemberWriters& writers)
{
    FileFinish finish;
    if (member.size && !reader.rules().data_sets_size) finish.size = member.size;
    if (member.mode) finish.mode = detail::tar_file_mode(*member.mode);
    if (member.modified && !member.modified->local) finish.modified = member.modified;
    // The file is made with the first data that passes the reader's checks:
    // a member failing before then leaves nothing behind. A small member's
    // data is read and checked whole before its file is handed to a writer.
    LazyMemberFile file(output, place, member.name, writers);
    HeldData held(file);
    const bool hand_over = writers.takes(place, member.size);
    const auto held_whole = [&] { return hand_over && !held.spilled(); };
    try {
        reader.read_data(hand_over ? static_cast<DataSink&>(held) : file);
        if (!held_whole()) {
            file.create();
            if (finish.size) file.get().finish(*finish.size);
        }
    } catch (...) {
        file.remove();
        // The folders made for its first bytes stay, as where it is written
        // as it comes.
        if (held_whole() && held.bytes() > 0) (void)output.file_spot(place);
        throw;
    }
    if (held_whole()) return writers.write(place, member.name, std::move(held), finish);
    finish_member_file(file.get().file(), finish, output.new_file_permissions());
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

std::uint32_t detail::tar_file_mode(std::uint32_t member_mode)
{
    std::uint32_t mode = member_mode & 0755;
    if (!(mode & 0100)) mode &= ~0111u;
    return mode | 0600;
}

Path detail::existing_archive(const Path& archive_path)
{
    const Path archive = normalize_source(archive_path);
    std::error_code status_error;
    if (!fs::is_regular_file(archive, status_error))
        throw NotFoundError(MESSAGE_NOT_FOUND + path_to_utf8(archive));
    return archive;
}

DetectedArchive detect_archive(const Path& archive)
{
    ArchiveFile opened{std::make_shared<FileSource>(archive), archive, {}};
    if (const ReaderKind* kind = reader_kind_of(opened)) return {*kind, std::move(opened)};
    if (starts_with_zip_local_header(*opened.file)) throw InvalidValueError(MESSAGE_ZIP_INCOMPLETE);
    throw UnsupportedArchiveError(MESSAGE_UNSUPPORTED);
}

const ReaderKind& detect_archive_kind(const Path& archive) { return detect_archive(archive).kind; }

std::unique_ptr<ArchiveReader> open_archive_reader(const Path& archive, const ReaderOptions& options)
{
    const DetectedArchive detected = detect_archive(archive);
    return detected.kind.open(detected.archive, options);
}

void refuse_member_kind(const ArchiveMember& member, const MemberRules& rules)
{
    switch (member.kind) {
    case EntryKind::symlink:
    case EntryKind::hardlink: throw InvalidValueError(std::string(rules.link_refused) + member.name);
    case EntryKind::device:
    case EntryKind::fifo: throw InvalidValueError(std::string(rules.special_refused) + member.name);
    case EntryKind::other: throw InvalidValueError(std::string(rules.other_refused) + member.name);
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
    const MemberRules& rules = reader.rules();
    const auto taken = [chosen](const std::string& name) { return !chosen || chosen->takes(name); };
    // A member left out is not refused for its encryption either.
    reader.ask_password_ahead(taken);
    if (auto name = reader.encrypted_member_ahead(); name && taken(*name))
        throw InvalidValueError(MESSAGE_ENCRYPTED_MEMBER + *name);
    OutputTree output(output_directory,
                      archive_path.empty() ? std::nullopt : platform::file_identity(archive_path));
    struct FolderMember {
        std::string name;
        std::optional<MemberTime> modified;
    };
    std::vector<FolderMember> folders;
    const auto set_folder_times = [&output](OutputTree::Place& place, const std::optional<MemberTime>& time) {
        if (time && !time->local) (void)output.set_folder_times(place, time->seconds, time->nanoseconds);
    };
    taking_back_when_stopped(output, [&] {
        // Gone, its files written or waited for, before a stopped job takes
        // back what was made.
        MemberWriters writers(output);
        try {
            while (auto member = reader.next()) {
                stop_point();
                if (!taken(member->name)) {
                    // next() passes over its data.
                    const auto [done, total] = reader.progress();
                    report(report_progress, std::min(done, total), total);
                    continue;
                }
                const bool is_folder = member->kind == EntryKind::folder;
                if (!rules.guard_first) refuse_member_kind(*member, rules);
                OutputTree::Place place = output.check(member->name, rules.names, is_folder);
                if (rules.guard_first) refuse_member_kind(*member, rules);
                writers.before(place);
                if (is_folder && rules.folders_when_met) {
                    output.make_folders(place);
                    set_folder_times(place, member->modified);
                } else if (is_folder) {
                    folders.push_back({member->name, member->modified});
                } else {
                    refuse_encrypted_member(reader, *member);
                    write_file_member(reader, *member, output, place, writers);
                }
                const auto [done, total] = reader.progress();
                report(report_progress, std::min(done, total), total);
            }
            writers.finish();
            for (const FolderMember& folder : folders) {
                stop_point();
                OutputTree::Place place = output.check(folder.name, rules.names, true);
                output.make_folders(place);
                set_folder_times(place, folder.modified);
            }
        } catch (const StoppedError&) {
            throw;
        } catch (...) {
            // A file handed over earlier that could not be written failed first.
            writers.fail_earlier();
            throw;
        }
    });
}

void probe_archive(const Path& archive_path)
{
    (void)detect_archive_kind(detail::existing_archive(archive_path));
}

void extract_archive(const Path& archive_path, const Path& output_directory,
                     const ProgressCallback& report_progress)
{
    extract_archive(archive_path, output_directory, PasswordProvider{}, report_progress);
}

void detail::extract_with_prompt(const Path& archive_path, const Path& output_directory,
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

namespace {

// One kind's members into the output folder: both paths resolved, the
// folder made.
void extract_kind(const ReaderKind& kind, const ArchiveFile& archive, const Path& output,
                  const ProgressCallback& report_progress, const PasswordProvider& ask_password,
                  MemberChooser& chosen)
{
    const ReaderOptions options{output, member_prompt(ask_password, archive.path), ReadingFor::extraction,
                                ask_password};
    auto reader = kind.open(archive, options);
    if (!chosen.takes_all()) {
        // A streaming reader meets its members only as it unpacks them:
        // the names are then settled by a listing first, so that a name
        // matching nothing fails before anything is written. One reader at
        // a time reads the file: the extraction's starts again after it.
        std::optional<std::vector<std::string>> names = reader->names_ahead();
        if (!names) {
            reader.reset();
            names.emplace();
            for (const ArchiveEntry& entry : list_members(*kind.open(archive, ReaderOptions{})))
                names->push_back(entry.name);
            reader = kind.open(archive, options);
        }
        chosen.choose(*names);
    }
    extract_members(*reader, output, report_progress, archive.path, &chosen);
}

} // namespace

void _extract_zip_family(const ArchiveFile& archive, const Path& output_directory,
                         const ProgressCallback& report_progress, const PasswordProvider& ask_password,
                         MemberChooser* chosen)
{
    MemberChooser all{MemberSelection{}};
    extract_kind(zip_reader_kind(), archive, output_directory, report_progress, ask_password,
                 chosen ? *chosen : all);
}

void _extract_tar_family(const ArchiveFile& archive, const Path& output_directory,
                         const ProgressCallback& report_progress, MemberChooser* chosen)
{
    MemberChooser all{MemberSelection{}};
    extract_kind(tar_reader_kind(), archive, output_directory, report_progress, {}, chosen ? *chosen : all);
}

void extract_archive(const Path& archive_path, const Path& output_directory, const ExtractOptions& options)
{
    const Path archive = detail::existing_archive(archive_path);
    const Path output = normalize_source(output_directory);
    const ProgressCallback& report_progress = options.report_progress;
    MemberChooser chosen(options.members);

    fs::create_directories(output);
    try {
        const DetectedArchive detected = detect_archive(archive);
        const ReaderKind& kind = detected.kind;
        const Path resolved = resolve_path(output);
        if (kind.open == zip_reader_kind().open)
            _extract_zip_family(detected.archive, resolved, report_progress, options.ask_password, &chosen);
        else if (kind.open == tar_reader_kind().open)
            _extract_tar_family(detected.archive, resolved, report_progress, &chosen);
        else
            extract_kind(kind, detected.archive, resolved, report_progress, options.ask_password, chosen);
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
std::unique_ptr<ArchiveReader> at_first_encrypted_file(const ReaderKind& kind, const ArchiveFile& archive,
                                                       MemberPasswordPrompt prompt)
{
    auto reader = kind.open(archive, ReaderOptions{std::nullopt, std::move(prompt)});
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
    const DetectedArchive detected = detect_archive(detail::existing_archive(archive_path));
    const ReaderKind& kind = detected.kind;
    if (kind.open != zip_reader_kind().open) {
        const auto never = [](const std::string&, bool) { return std::optional<std::string>(); };
        return at_first_encrypted_file(kind, detected.archive, never) != nullptr;
    }
    const ZipReader reader = read_zip_directory(detected.archive);
    return std::any_of(reader.members().begin(), reader.members().end(), [](const ZipMember& member) {
        return !member.is_folder && member.cipher != MemberCipher::none;
    });
}

bool password_opens_archive(const Path& archive_path, std::string_view password)
{
    const DetectedArchive detected = detect_archive(detail::existing_archive(archive_path));
    const ReaderKind& kind = detected.kind;
    if (kind.open != zip_reader_kind().open) {
        // The reader asks once, takes the password when its check passes and
        // asks again when it fails: that second question is the answer "no".
        const auto once = [given = std::string(password)](const std::string&, bool previous_failed) {
            return previous_failed ? std::nullopt : std::optional<std::string>(given);
        };
        auto reader = at_first_encrypted_file(kind, detected.archive, once);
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
    ZipReader reader = read_zip_directory(detected.archive);
    for (const ZipMember& member : reader.members())
        if (!member.is_folder && member.cipher != MemberCipher::none)
            return reader.password_opens(member, password);
    return false;
}

} // namespace zip_service
