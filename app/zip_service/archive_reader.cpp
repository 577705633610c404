#include "archive_reader.h"

#include "alz_reader.h"
#include "decompress_stream.h"
#include "egg_reader.h"

#include <cstring>

namespace zip_service {

const std::vector<ReaderKind>& reader_kinds()
{
    // Kinds with a signature at a fixed place first; those that bid on a
    // compressed stream only once the TAR test has said no.
    static const std::vector<ReaderKind> kinds = {
        {"EGG", egg_bids, open_egg},
        {"ALZ", alz_bids, open_alz},
    };
    return kinds;
}

const ReaderKind* reader_kind_of(FileSource& file, const Path& archive, bool after_tar)
{
    for (const ReaderKind& kind : reader_kinds())
        if (kind.after_tar == after_tar && kind.bids(file, archive)) return &kind;
    return nullptr;
}

} // namespace zip_service
