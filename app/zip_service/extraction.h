// The per-family member loops behind extract_archive (declared in
// zip_service.h). Private to the engine; here so that tests can reach them.
#pragma once

#include "tar_reader.h"
#include "zip_reader.h"
#include "zip_service.h"

namespace zip_service {

// Both paths already absolute and resolved; the output folder exists.
void _extract_zip_family(const Path& archive_path, const Path& output_directory,
                         const ProgressCallback& report_progress, const PasswordProvider& ask_password = {});
void _extract_tar_family(const Path& archive_path, const Path& output_directory,
                         const ProgressCallback& report_progress);

// The archive path with a leading tilde expanded, absolute and resolved;
// NotFoundError unless it names an existing regular file.
Path _existing_archive(const Path& archive_path);

enum class ArchiveFamily { zip, tar };

// Which decoder a TAR that passed the kind test needs; InvalidValueError
// when none reads it any more (the file changed in between).
TarCompression _tar_compression_of(const Path& archive);

// Which reader the archive needs, judged by its content alone;
// UnsupportedArchiveError when it is neither.
ArchiveFamily _detect_archive_family(const Path& archive);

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
