// TAR, plain or compressed, behind ArchiveReader. For an extraction the
// whole list is read first (damage anywhere fails before anything is
// written, and the percentages get their total) and the members then come
// from a second reading; for a test the data is read in that first reading
// too, so that a damaged stream fails the archive rather than one member.
#pragma once

#include "core/archive_reader.h"
#include "tar/tar_reader.h"

#include <memory>
#include <vector>

namespace zip_service {

class TarMemberReader : public ArchiveReader {
public:
    TarMemberReader(std::shared_ptr<FileSource> file, TarCompression compression, ReadingFor purpose,
                    std::optional<Path> scratch_folder);

    const MemberRules& rules() const override;
    std::optional<std::vector<std::string>> names_ahead() override;
    std::optional<ArchiveMember> next() override;
    void read_data(DataSink& sink) override;
    std::pair<std::uint64_t, std::uint64_t> progress() const override;

private:
    ReadingFor _purpose;
    TarReader _reader;
    std::vector<TarMember> _listed; // the first reading's members, unless listing
    std::size_t _next = 0; // members returned so far
};

// Opens with the decoder the TAR test found in its bid, or finds it now
// when the reader was chosen without one; InvalidValueError when none reads
// the file as TAR.
std::unique_ptr<ArchiveReader> open_tar(const ArchiveFile& archive, const ReaderOptions& options);

// The row of reader_kinds(): a first block that is a readable header or
// all zeros, in the gzip, bzip2, xz or zstd decoding or in the raw file.
const ReaderKind& tar_reader_kind();

ArchiveMember tar_archive_member(const TarMember& member);

} // namespace zip_service
