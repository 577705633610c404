#include "tar/tar_member_reader.h"

#include "core/stopping.h"
#include "tar/tar_reader_messages.h"

namespace zip_service {

namespace {

const MemberRules TAR_RULES{
    MemberNames::tar,
    true,
    true,
    false,
    "보안을 위해 링크가 포함된 TAR 파일은 해제하지 않습니다.\n항목: ",
    "보안을 위해 특수 파일이 포함된 TAR 파일은 해제하지 않습니다.\n항목: ",
    "지원하지 않는 TAR 항목 형식이 포함되어 있습니다.\n항목: ",
};

TarCompression compression_of(const ArchiveFile& archive)
{
    if (const auto* found = std::any_cast<TarCompression>(&archive.found)) return *found;
    const auto compression = detect_tar_compression(*archive.file);
    if (!compression) throw InvalidValueError(tar_messages::NOT_TAR);
    return *compression;
}

// Reads a member's data and forgets it; a stop is seen between pieces.
class DiscardSink : public DataSink {
public:
    void write_at(std::uint64_t, const unsigned char*, std::size_t) override { stop_point(); }
};

} // namespace

ArchiveMember tar_archive_member(const TarMember& member)
{
    ArchiveMember result;
    result.name = member.name;
    switch (member.type) {
    case TarMemberType::file: result.kind = EntryKind::file; break;
    case TarMemberType::folder: result.kind = EntryKind::folder; break;
    case TarMemberType::symlink: result.kind = EntryKind::symlink; break;
    case TarMemberType::hardlink: result.kind = EntryKind::hardlink; break;
    case TarMemberType::char_device:
    case TarMemberType::block_device: result.kind = EntryKind::device; break;
    case TarMemberType::fifo: result.kind = EntryKind::fifo; break;
    case TarMemberType::other: result.kind = EntryKind::other; break;
    }
    result.size = member.size;
    result.modified = MemberTime{member.mtime_seconds, member.mtime_nanoseconds, false};
    result.mode = member.mode;
    return result;
}

TarMemberReader::TarMemberReader(std::shared_ptr<FileSource> file, TarCompression compression,
                                 ReadingFor purpose, std::optional<Path> scratch_folder)
    : _purpose(purpose),
      // Only the extraction reads twice, and keeps the decoded stream for it.
      _reader(std::move(file), compression,
              purpose == ReadingFor::extraction ? std::move(scratch_folder) : std::nullopt)
{
    if (_purpose == ReadingFor::listing) return;
    DiscardSink discard;
    while (auto member = _reader.next()) {
        stop_point();
        if (_purpose == ReadingFor::testing && member->type == TarMemberType::file)
            _reader.read_data(discard);
        _listed.push_back(std::move(*member));
    }
    if (_purpose == ReadingFor::extraction) _reader.restart();
}

const MemberRules& TarMemberReader::rules() const { return TAR_RULES; }

std::optional<std::vector<std::string>> TarMemberReader::names_ahead()
{
    if (_purpose == ReadingFor::listing) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(_listed.size());
    for (const TarMember& member : _listed) names.push_back(member.name);
    return names;
}

std::optional<ArchiveMember> TarMemberReader::next()
{
    if (_purpose == ReadingFor::listing) {
        auto member = _reader.next();
        if (!member) return std::nullopt;
        ++_next;
        return tar_archive_member(*member);
    }
    if (_purpose == ReadingFor::extraction) {
        // The second reading walks the same headers in the same order, and
        // ends where the first did; a stream decoded a second time is
        // checked to its end once more.
        auto current = _reader.next();
        const bool listed = _next < _listed.size();
        if (current.has_value() != listed || (listed && current->name != _listed[_next].name))
            throw InvalidValueError(tar_messages::NOT_TAR);
    }
    if (_next >= _listed.size()) return std::nullopt;
    return tar_archive_member(_listed[_next++]);
}

void TarMemberReader::read_data(DataSink& sink)
{
    // A test has read every member's data in the first reading, where its
    // failure failed the archive.
    if (_purpose == ReadingFor::testing) return;
    _reader.read_data(sink);
}

std::pair<std::uint64_t, std::uint64_t> TarMemberReader::progress() const
{
    // A listing goes by members too; it reports nothing.
    const std::size_t count = _purpose == ReadingFor::listing ? _next : _listed.size();
    return {_next, count == 0 ? 1 : count};
}

std::unique_ptr<ArchiveReader> open_tar(const ArchiveFile& archive, const ReaderOptions& options)
{
    return std::make_unique<TarMemberReader>(archive.file, compression_of(archive), options.purpose,
                                             options.scratch_folder);
}

namespace {

// The compression found is the one the reader decodes.
bool tar_bids(FileSource& file, const Path&, std::any& found)
{
    const auto compression = detect_tar_compression(file);
    if (compression) found = *compression;
    return compression.has_value();
}

} // namespace

const ReaderKind& tar_reader_kind()
{
    static const ReaderKind kind{"TAR", tar_bids, open_tar};
    return kind;
}

} // namespace zip_service
