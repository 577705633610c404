#include "unpacking/reader_kinds.h"

#include "codecs/decompress_stream.h"
#include "codecs/file_source.h"
#include "formats/alz_reader.h"
#include "formats/egg_reader.h"
#include "formats/libarchive_reader.h"
#include "formats/lone_stream_reader.h"
#include "tar/tar_format.h"
#include "tar/tar_member_reader.h"
#include "zip/zip_member_reader.h"

namespace zip_service {

namespace {

bool zip_bids_unless_tar_or_stream(FileSource& file, const Path& archive, std::any& found)
{
    // A plain TAR whose last member is itself a ZIP (a .jar, a .docx)
    // carries that member's end record near its own end; a file that opens
    // with a TAR header is that TAR, not the ZIP inside it. The same goes
    // for a compressed stream, whose tail can hold such a record by chance
    // or verbatim (stored Deflate blocks).
    unsigned char first_block[tar_format::BLOCK_SIZE];
    if (file.read_at(0, first_block, sizeof first_block) && tar_format::is_readable_header(first_block))
        return false;
    return !starts_with_stream_signature(file) && zip_reader_kind().bids(file, archive, found);
}

} // namespace

const std::vector<ReaderKind>& reader_kinds()
{
    // Kinds with a signature at a fixed place first: a file that carries one
    // is that kind, whatever ZIP end record its members leave near the end
    // (a ZIP stored in a RAR), and an ISO image's first 32 KiB of zeros do
    // not pass for an empty TAR. Then ZIP, then TAR, then the kinds that bid
    // on a compressed stream only once the TAR test has said no.
    static const std::vector<ReaderKind> kinds = [] {
        std::vector<ReaderKind> all = {
            {"EGG", egg_bids, open_egg},
            {"ALZ", alz_bids, open_alz},
        };
        std::vector<ReaderKind> late;
        for (std::vector<ReaderKind> group : {libarchive_reader_kinds(), lone_stream_reader_kinds()})
            for (const ReaderKind& kind : group) (kind.after_tar ? late : all).push_back(kind);
        ReaderKind zip = zip_reader_kind();
        zip.bids = zip_bids_unless_tar_or_stream;
        all.push_back(zip);
        all.push_back(tar_reader_kind());
        all.insert(all.end(), late.begin(), late.end());
        return all;
    }();
    return kinds;
}

const ReaderKind* reader_kind_of(ArchiveFile& archive)
{
    for (const ReaderKind& kind : reader_kinds()) {
        archive.found.reset();
        if (kind.bids(*archive.file, archive.path, archive.found)) return &kind;
    }
    archive.found.reset();
    return nullptr;
}

} // namespace zip_service
