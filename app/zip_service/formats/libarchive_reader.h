// The kinds read through libarchive: 7z, RAR 4 and 5, LZH/LHA, CAB,
// ISO 9660, CPIO, XAR, and lone LZ4 streams. Each kind's signature test is
// here, beside the reader; each opens libarchive with its one format alone,
// so that an archive stored inside another never outbids it.
#pragma once

#include "core/archive_reader.h"

#include <optional>
#include <vector>

namespace zip_service {

std::vector<ReaderKind> libarchive_reader_kinds();

// The files of a multi-volume set that starts with `first`, in order
// (`first` alone when its name is not that of a set's first volume), and
// the name the next volume would have. RAR: "x.part1.rar", "x.part2.rar",
// ... or "x.rar", "x.r00", "x.r01", ...; 7z: "x.7z.001", "x.7z.002", ...
struct VolumeSet {
    std::vector<Path> volumes;
    std::optional<Path> next;
};
VolumeSet find_volume_set(const Path& first);

} // namespace zip_service
