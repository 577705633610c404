// ZIP behind ArchiveReader: the members of the central directory, in its
// order, each one's data through ZipReader with the passwords of the job.
#pragma once

#include "core/archive_reader.h"
#include "zip/member_passwords.h"
#include "zip/zip_reader.h"

#include <memory>

namespace zip_service {

class ZipMemberReader : public ArchiveReader {
public:
    ZipMemberReader(const ArchiveFile& archive, const PasswordProvider& ask_password);

    const MemberRules& rules() const override;
    std::optional<std::vector<std::string>> names_ahead() override;
    void ask_password_ahead(const std::function<bool(const std::string&)>& taken) override;
    std::optional<ArchiveMember> next() override;
    void read_data(DataSink& sink) override;
    // ZipReader refuses, in its own words, an encrypted member that no
    // password opens, before any of its data is read.
    bool decrypts(const ArchiveMember&) const override { return true; }
    std::pair<std::uint64_t, std::uint64_t> progress() const override;

private:
    ZipReader _reader;
    MemberPasswords _passwords;
    std::size_t _next = 0; // index of the member after the current one
    std::unique_ptr<unsigned char[]> _buffer;
};

std::unique_ptr<ArchiveReader> open_zip(const ArchiveFile& archive, const ReaderOptions& options);

// The central directory of the archive's file, from the end record its bid
// found when there is one.
ZipReader read_zip_directory(const ArchiveFile& archive);

// The row of reader_kinds(): an end record near the end of a file that
// opens neither with a TAR header nor with a compressed stream's signature.
const ReaderKind& zip_reader_kind();

// True when the file opens with a local header, as a ZIP does.
bool starts_with_zip_local_header(FileSource& file);

// True when the upper 16 bits of the external attributes, read as a Unix
// mode, have the type "symbolic link", whichever system made the entry.
bool _zip_member_is_symlink(const ZipMember& member);

// The member as the loops see it: a link when _zip_member_is_symlink says so.
ArchiveMember zip_archive_member(const ZipMember& member);

} // namespace zip_service
