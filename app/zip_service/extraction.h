// The per-family member loops behind extract_archive (declared in
// zip_service.h). Private to the engine; here so that tests can reach them.
#pragma once

#include "archive_reader.h"
#include "member_selection.h"
#include "tar_reader.h"
#include "zip_reader.h"
#include "zip_service.h"

namespace zip_service {

// Both paths already absolute and resolved; the output folder exists.
// `chosen`: the members taken (all without one); the others are passed over.
void _extract_zip_family(const Path& archive_path, const Path& output_directory,
                         const ProgressCallback& report_progress, const PasswordProvider& ask_password = {},
                         MemberChooser* chosen = nullptr);
void _extract_tar_family(const Path& archive_path, const Path& output_directory,
                         const ProgressCallback& report_progress, MemberChooser* chosen = nullptr);

// The archive path with a leading tilde expanded, absolute and resolved;
// NotFoundError unless it names an existing regular file.
Path _existing_archive(const Path& archive_path);

// zip and tar have readers of their own; every other kind goes through an
// ArchiveReader and the member loops below.
enum class ArchiveFamily { zip, tar, other };

// Which decoder a TAR that passed the kind test needs; InvalidValueError
// when none reads it any more (the file changed in between).
TarCompression _tar_compression_of(const Path& archive);

// Which reader the archive needs, judged by its content alone;
// UnsupportedArchiveError when no reader knows it. For ArchiveFamily::other,
// `kind` (when given) receives the kind that bid.
ArchiveFamily _detect_archive_family(const Path& archive, const ReaderKind** kind = nullptr);

// extract_archive and test_archive with a prompt for the passwords of
// the kinds read through ArchiveReader.
void _extract_archive(const Path& archive_path, const Path& output_directory,
                      const MemberPasswordPrompt& prompt, const ProgressCallback& report_progress);
std::vector<MemberVerdict> _test_archive(const Path& archive_path, const MemberPasswordPrompt& prompt);

// The member loops over an ArchiveReader, for every kind but ZIP and TAR.
// Each member meets, in this order: the refusal of links, devices, FIFOs
// and unknown types; the path guard; the refusal of an encrypted member the
// reader cannot decrypt; then its data with the reader's checks. Folders are
// made once every file is written, so an archive refused at its first file
// leaves nothing behind; a file whose data fails is removed, never left
// looking whole. `output_directory` exists, absolute and resolved. A member
// that would land on `archive_path` (the file being read) is refused.
// `chosen`, settled already: only the members it takes are checked and
// written; the others are passed over unread.
void extract_members(ArchiveReader& reader, const Path& output_directory,
                     const ProgressCallback& report_progress, const Path& archive_path = {},
                     const MemberChooser* chosen = nullptr);
std::vector<ArchiveEntry> list_members(ArchiveReader& reader);
// `base`: the folder a new unpacking would go to, which need not exist.
std::vector<MemberVerdict> test_members(ArchiveReader& reader, const Path& base);

// The refusal of a member's kind (links, devices, FIFOs, unknown types) and
// of its encryption, as the loops above apply them.
void refuse_member_kind(const ArchiveMember& member);
void refuse_encrypted_member(const ArchiveReader& reader, const ArchiveMember& member);

// The refusals a member meets before anything is written for it, in the
// order extraction applies them; each throws the message extraction fails
// with. The ZIP check returns the member's destination below the base.
// Unpacking runs the guard through its output tree and the refusals below
// around it; the checks here join both for a folder that does not exist yet.
void _refuse_zip_link(const ZipMember& member);
void _refuse_tar_type(const TarMember& member);
Path _check_zip_member(const ZipMember& member, const Path& resolved_base);
void _check_tar_member(const TarMember& member, const Path& resolved_base);

// True when the upper 16 bits of the external attributes, read as a Unix
// mode, have the type "symbolic link", whichever system made the entry.
bool _zip_member_is_symlink(const ZipMember& member);

// The TAR data rules for a file's permission bits: the bits of 0o755, no
// execute bits unless the owner may execute, and always owner read/write.
std::uint32_t _tar_file_mode(std::uint32_t member_mode);

} // namespace zip_service
