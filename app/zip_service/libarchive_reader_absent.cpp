// The Windows build has no libarchive yet (its static build from Debian's
// source package is still to come): no kind is read through it there, and
// such archives are reported as unsupported.
#include "libarchive_reader.h"

namespace zip_service {

std::vector<ReaderKind> libarchive_reader_kinds() { return {}; }

VolumeSet find_volume_set(const Path& first) { return {{first}, std::nullopt}; }

} // namespace zip_service
