// The member loops behind extract_archive, list_archive and test_archive
// (declared in zip_service.h). Private to the engine; here so that tests can
// reach them.
#pragma once

#include "core/archive_reader.h"
#include "tar/tar_member_reader.h"
#include "unpacking/member_selection.h"
#include "zip/zip_member_reader.h"
#include "zip_service.h"

namespace zip_service {

namespace detail {

// The archive path with a leading tilde expanded, absolute and resolved;
// NotFoundError unless it names an existing regular file.
Path existing_archive(const Path& archive_path);

// extract_archive with a prompt for the passwords of the kinds that ask by
// member name alone.
void extract_with_prompt(const Path& archive_path, const Path& output_directory,
                         const MemberPasswordPrompt& prompt, const ProgressCallback& report_progress);

// The TAR data rules for a file's permission bits: the bits of 0o755, no
// execute bits unless the owner may execute, and always owner read/write.
std::uint32_t tar_file_mode(std::uint32_t member_mode);

} // namespace detail

// ZIP and TAR (any compression) unpacked through the one member loop over
// that kind's reader, for extract_archive: the archive as its detection
// opened it, its path and the output folder absolute and resolved, the
// output folder made. `chosen`: the members taken (all without one).
void _extract_zip_family(const ArchiveFile& archive, const Path& output_directory,
                         const ProgressCallback& report_progress, const PasswordProvider& ask_password = {},
                         MemberChooser* chosen = nullptr);
void _extract_tar_family(const ArchiveFile& archive, const Path& output_directory,
                         const ProgressCallback& report_progress, MemberChooser* chosen = nullptr);

// The archive opened once, and the kind of reader_kinds() it is, judged by
// its content alone; UnsupportedArchiveError when no reader knows it. The
// kind's reader reads the file opened here.
struct DetectedArchive {
    const ReaderKind& kind;
    ArchiveFile archive;
};
DetectedArchive detect_archive(const Path& archive);
// Its kind alone.
const ReaderKind& detect_archive_kind(const Path& archive);

// The reader of whichever kind the archive is, opened with `options`.
std::unique_ptr<ArchiveReader> open_archive_reader(const Path& archive, const ReaderOptions& options);

// The member loops over an ArchiveReader, for every kind. Each member
// meets, in this order: the refusal of links, devices, FIFOs and unknown
// types and the path guard (in the order of the reader's rules); the
// refusal of an encrypted member the reader cannot decrypt; then its data
// with the reader's checks. Folders are made once every file is written, so
// an archive refused at its first file leaves nothing behind, unless the
// rules make them as they are met; a file whose data fails is removed,
// never left looking whole. `output_directory` exists, absolute and resolved. A member
// that would land on `archive_path` (the file being read) is refused.
// `chosen`, settled already: only the members it takes are checked and
// written; the others are passed over unread.
void extract_members(ArchiveReader& reader, const Path& output_directory,
                     const ProgressCallback& report_progress, const Path& archive_path = {},
                     const MemberChooser* chosen = nullptr);
std::vector<ArchiveEntry> list_members(ArchiveReader& reader);
// `base`: the folder a new unpacking would go to, which need not exist.
std::vector<MemberVerdict> test_members(ArchiveReader& reader, const Path& base);

// The refusal of a member's kind (links, devices, FIFOs, unknown types) in
// the words of the reader's rules, and of its encryption, as the loops
// above apply them.
void refuse_member_kind(const ArchiveMember& member, const MemberRules& rules = common_member_rules());
void refuse_encrypted_member(const ArchiveReader& reader, const ArchiveMember& member);

} // namespace zip_service
