// The one entry for packing: resolves the format once, fixes the target's
// extension, and hands the sources to that format's writer, which runs in
// the shared skeleton (pack_archive).
#include "sources/naming.h"
#include "tar/tar_writer.h"
#include "text/text.h"
#include "zip/zip_writer.h"
#include "zip_service.h"

namespace zip_service {

Path create_archive(const std::vector<Path>& source_paths, const Path& output_path,
                    std::string_view archive_format, const ProgressCallback& report_progress)
{
    return create_archive(source_paths, output_path, archive_format, PackingPassword{}, report_progress);
}

Path create_archive(const std::vector<Path>& source_paths, const Path& output_path,
                    std::string_view archive_format, const PackingPassword& encryption,
                    const ProgressCallback& report_progress)
{
    // The failure for an unknown format names the key as normalised here.
    const ArchiveKind& kind = creatable_archive_kind(casefold(trim(archive_format)));
    const Path target = ensure_archive_extension(output_path, kind);
    const bool zip = kind.container == ArchiveContainer::zip;
    if (encryption.method != ZipEncryption::none) {
        if (!zip) throw InvalidValueError("암호는 ZIP 형식으로 압축할 때만 설정할 수 있습니다.");
        if (encryption.password.empty()) throw InvalidValueError("암호가 비어 있습니다.");
    }
    if (zip)
        create_zip(source_paths, target, encryption, report_progress);
    else
        _create_tar_archive(source_paths, target, kind, report_progress);
    return target;
}

} // namespace zip_service
