#include "zip/zip_member_reader.h"

#include <chrono>
#include <cstring>

namespace zip_service {

namespace {

// Member data goes to the sink in pieces of this size, so memory use does
// not grow with the size of a member.
constexpr std::size_t PIECE_SIZE = 1024 * 1024;

// MS-DOS date and time: the maker's wall clock, no zone. Nothing for no
// date, or one no calendar has (month 13, day 0, hour 25).
std::optional<MemberTime> dos_time(const ZipMember& member)
{
    using namespace std::chrono;
    const unsigned month = (member.dos_date >> 5) & 0x0F, day = member.dos_date & 0x1F;
    const unsigned hour = member.dos_time >> 11, minute = (member.dos_time >> 5) & 0x3F,
                   second = (member.dos_time & 0x1F) * 2;
    if (member.dos_date == 0 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 58)
        return std::nullopt;
    const year_month_day date{year(1980 + (member.dos_date >> 9)), std::chrono::month(month),
                              std::chrono::day(day)};
    if (!date.ok()) return std::nullopt; // the 30th of February
    const auto since_1970 =
        sys_days(date).time_since_epoch() + hours(hour) + minutes(minute) + seconds(second);
    return MemberTime{duration_cast<seconds>(since_1970).count(), 0, true};
}

const MemberRules ZIP_RULES{
    MemberNames::zip,
    false,
    true,
    true,
    "보안을 위해 심볼릭 링크가 포함된 압축 파일은 해제하지 않습니다.\n항목: ",
    common_member_rules().special_refused,
    common_member_rules().other_refused,
};

} // namespace

bool _zip_member_is_symlink(const ZipMember& member)
{
    const std::uint32_t unix_mode = member.external_attributes >> 16;
    return (unix_mode & 0170000) == 0120000;
}

ArchiveMember zip_archive_member(const ZipMember& member)
{
    ArchiveMember result;
    result.name = member.name;
    if (_zip_member_is_symlink(member))
        result.kind = EntryKind::symlink;
    else if (member.is_folder)
        result.kind = EntryKind::folder;
    result.size = member.uncompressed_size;
    result.modified = dos_time(member);
    result.encrypted = member.is_encrypted();
    return result;
}

ZipReader read_zip_directory(const ArchiveFile& archive)
{
    const auto* end_record = std::any_cast<std::uint64_t>(&archive.found);
    return ZipReader(archive.file, end_record ? std::optional(*end_record) : std::nullopt);
}

ZipMemberReader::ZipMemberReader(const ArchiveFile& archive, const PasswordProvider& ask_password)
    : _reader(read_zip_directory(archive)),
      _passwords(ask_password, archive.path)
{
}

const MemberRules& ZipMemberReader::rules() const { return ZIP_RULES; }

std::optional<std::vector<std::string>> ZipMemberReader::names_ahead()
{
    std::vector<std::string> names;
    names.reserve(_reader.members().size());
    for (const ZipMember& member : _reader.members()) names.push_back(member.name);
    return names;
}

void ZipMemberReader::ask_password_ahead(const std::function<bool(const std::string&)>& taken)
{
    _passwords.ask_first(_reader, [&taken](const ZipMember& member) { return !taken || taken(member.name); });
}

std::optional<ArchiveMember> ZipMemberReader::next()
{
    if (_next >= _reader.members().size()) return std::nullopt;
    return zip_archive_member(_reader.members()[_next++]);
}

void ZipMemberReader::read_data(DataSink& sink)
{
    // Unknown methods, encryption without a password and a wrong password
    // are refused here, before anything exists for the member.
    auto data = _passwords.open(_reader, _reader.members()[_next - 1]);
    if (!_buffer) _buffer = std::make_unique<unsigned char[]>(PIECE_SIZE);
    std::uint64_t written = 0;
    while (std::size_t n = data->read(_buffer.get(), PIECE_SIZE)) {
        sink.write_at(written, _buffer.get(), n);
        written += n;
    }
}

std::pair<std::uint64_t, std::uint64_t> ZipMemberReader::progress() const
{
    const std::size_t count = _reader.members().size();
    return {_next, count == 0 ? 1 : count};
}

std::unique_ptr<ArchiveReader> open_zip(const ArchiveFile& archive, const ReaderOptions& options)
{
    return std::make_unique<ZipMemberReader>(archive, options.ask_password);
}

bool starts_with_zip_local_header(FileSource& file)
{
    static constexpr unsigned char signature[] = {'P', 'K', 3, 4};
    unsigned char head[sizeof signature];
    return file.read_at(0, head, sizeof head) && std::memcmp(head, signature, sizeof head) == 0;
}

namespace {

// The end record alone, whose place the reader takes from here; which
// kinds go before it is the detection's rule.
bool zip_bids(FileSource& file, const Path&, std::any& found)
{
    const auto end_record = find_zip_end_record(file);
    if (end_record) found = *end_record;
    return end_record.has_value();
}

} // namespace

const ReaderKind& zip_reader_kind()
{
    static const ReaderKind kind{"ZIP", zip_bids, open_zip};
    return kind;
}

} // namespace zip_service
