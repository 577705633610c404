// Listing and testing an archive without unpacking it. Both go through the
// same kind detection, readers and member checks as the extraction, so that
// what they report is what an unpacking does.
#include "core/path_guard.h"
#include "core/paths.h"
#include "core/stopping.h"
#include "platform/platform.h"
#include "text/text.h"
#include "unpacking/extraction.h"
#include "zip/member_passwords.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

const std::string MESSAGE_NAME_CLASH = "같은 이름의 파일과 폴더가 겹쳐 있어 해제할 수 없습니다.\n항목: ";
const std::string MESSAGE_FILE_AS_OUTPUT = "압축 해제 폴더 자리에 파일을 쓸 수 없습니다.\n항목: ";

// The times a listing shows: years 1 to 9999, as ISO 8601 writes them with
// four digits. A TAR field holds far more (2^62 seconds is past the year
// 146 billion), which no calendar date can stand for: such a time is
// unknown, as a missing one is.
constexpr std::int64_t FIRST_SHOWN_SECOND = -62135596800; // 0001-01-01T00:00:00Z
constexpr std::int64_t LAST_SHOWN_SECOND = 253402300799; // 9999-12-31T23:59:59Z

std::string iso_time(int year, unsigned month, unsigned day, int hour, int minute, int second, bool utc)
{
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d%s", year, month, day, hour, minute,
                  second, utc ? "Z" : "");
    return text;
}

// Seconds since 1970, UTC unless `local` (a wall clock counted as if UTC).
std::string unix_time(std::int64_t since_1970, bool local)
{
    using namespace std::chrono;
    if (since_1970 < FIRST_SHOWN_SECOND || since_1970 > LAST_SHOWN_SECOND) return {};
    const sys_seconds moment{seconds(since_1970)};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss clock{moment - day};
    return iso_time(static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                    static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                    static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
                    !local);
}

ArchiveEntry member_entry(const ArchiveMember& member)
{
    ArchiveEntry entry;
    entry.name = member.name;
    entry.kind = member.kind;
    if (entry.kind == EntryKind::file) entry.size = member.size;
    if (member.modified) entry.modified = unix_time(member.modified->seconds, member.modified->local);
    entry.encrypted = member.encrypted;
    return entry;
}

// Reads a member's data and forgets it; a stop is seen between pieces.
class DiscardSink : public DataSink {
public:
    void write_at(std::uint64_t, const unsigned char*, std::size_t) override { stop_point(); }
};

// The files and folders an unpacking into an empty folder has made so far,
// by path below that folder, to find members that would land on one
// another: a file where a folder is needed or the reverse. A file over an
// earlier file is fine; it is replaced.
class Layout {
public:
    // `base` does not exist yet: its parent's file system is the one that
    // will hold it, and sets the longest name.
    explicit Layout(Path base)
        : _base(std::move(base)),
          _longest_name(platform::longest_name(_base.parent_path()))
    {
    }

    // Throws the failure the unpacking would meet at this path; records it
    // otherwise.
    void add(const Path& destination, bool is_folder, const std::string& name)
    {
        std::vector<std::string> parts;
        Path reached = _base;
        for (const Path& part : destination.lexically_normal().lexically_relative(_base)) {
            std::string text = path_to_utf8(part);
            if (text.empty() || text == ".") continue;
            // A name longer than the file system takes fails the unpacking
            // at the folder or file that bears it, in the system's words.
            reached /= part;
            if (_longest_name && part.native().size() > *_longest_name)
                throw fs::filesystem_error("create", reached,
                                           std::make_error_code(std::errc::filename_too_long));
            // One file system entry whatever the letter case, where names ignore it.
            if constexpr (platform::NAMES_IGNORE_CASE) text = casefold(text);
            parts.push_back(std::move(text));
        }
        if (parts.empty()) {
            if (!is_folder) throw InvalidValueError(MESSAGE_FILE_AS_OUTPUT + name);
            return;
        }
        std::string key;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            key += (i ? "/" : "") + parts[i];
            const bool wanted_folder = is_folder || i + 1 < parts.size();
            auto [it, added] = _entries.emplace(key, wanted_folder);
            if (!added && it->second != wanted_folder) throw InvalidValueError(MESSAGE_NAME_CLASH + name);
        }
    }

private:
    Path _base;
    std::optional<std::size_t> _longest_name;
    std::map<std::string, bool> _entries; // path -> is a folder
};

// The folder a new unpacking would go to (as the window proposes it); it
// does not exist yet, so the guard's verdicts are those for a fresh folder.
Path fresh_output_folder(const Path& archive)
{
    return resolve_path(unique_output_directory(archive.parent_path() /
                                                path_from_utf8(default_extract_folder_name(archive))));
}

} // namespace

std::vector<ArchiveEntry> list_members(ArchiveReader& reader)
{
    std::vector<ArchiveEntry> entries;
    while (auto member = reader.next()) {
        stop_point();
        entries.push_back(member_entry(*member));
    }
    return entries;
}

std::vector<MemberVerdict> test_members(ArchiveReader& reader, const Path& base)
{
    const MemberRules& rules = reader.rules();
    Layout layout(base);
    DiscardSink sink;
    std::vector<MemberVerdict> verdicts;
    bool member_failed = false;
    for (;;) {
        std::optional<ArchiveMember> member;
        try {
            member = reader.next();
        } catch (const std::exception&) {
            // A reader that cannot go on after a member failed (libarchive,
            // passing over data it cannot decode) ends the list there, that
            // member carrying its failure; damage met before then fails the
            // archive.
            if (member_failed) break;
            throw;
        }
        if (!member) break;
        stop_point();
        MemberVerdict verdict{member_entry(*member), {}};
        try {
            const bool is_folder = member->kind == EntryKind::folder;
            if (!rules.guard_first) refuse_member_kind(*member, rules);
            const Path destination = detail::safe_destination_below(base, member->name);
            if (rules.guard_first) refuse_member_kind(*member, rules);
            layout.add(destination, is_folder, member->name);
            if (!is_folder) {
                refuse_encrypted_member(reader, *member);
                reader.read_data(sink);
            }
        } catch (const StoppedError&) {
            throw; // the job's end, not the member's problem
        } catch (const PasswordCancelledError&) {
            throw;
        } catch (const std::exception& failure) {
            verdict.problem = failure_message(failure);
            member_failed = true;
        }
        verdicts.push_back(std::move(verdict));
    }
    return verdicts;
}

std::vector<ArchiveEntry> list_archive(const Path& archive_path)
{
    const Path archive = detail::existing_archive(archive_path);
    return list_members(*open_archive_reader(archive, ReaderOptions{}));
}

std::vector<MemberVerdict> test_archive(const Path& archive_path) { return test_archive(archive_path, {}); }

std::vector<MemberVerdict> test_archive(const Path& archive_path, const PasswordProvider& ask_password)
{
    const Path archive = detail::existing_archive(archive_path);
    auto reader =
        open_archive_reader(archive, ReaderOptions{std::nullopt, member_prompt(ask_password, archive),
                                                   ReadingFor::testing, ask_password});
    return test_members(*reader, fresh_output_folder(archive));
}

} // namespace zip_service
