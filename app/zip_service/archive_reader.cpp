#include "archive_reader.h"

#include "alz_reader.h"
#include "decompress_stream.h"
#include "egg_reader.h"
#include "libarchive_reader.h"
#include "lone_stream_reader.h"
#include "tar_member_reader.h"
#include "zip_member_reader.h"

#include <cstring>

namespace zip_service {

const MemberRules& common_member_rules()
{
    static const MemberRules rules{
        MemberNames::tar,
        false,
        false,
        false,
        "보안을 위해 링크가 포함된 압축 파일은 해제하지 않습니다.\n항목: ",
        "보안을 위해 특수 파일이 포함된 압축 파일은 해제하지 않습니다.\n항목: ",
        "지원하지 않는 항목 형식이 포함되어 있습니다.\n항목: ",
    };
    return rules;
}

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
        all.push_back(zip_reader_kind());
        all.push_back(tar_reader_kind());
        all.insert(all.end(), late.begin(), late.end());
        return all;
    }();
    return kinds;
}

const ReaderKind* reader_kind_of(FileSource& file, const Path& archive)
{
    for (const ReaderKind& kind : reader_kinds())
        if (kind.bids(file, archive)) return &kind;
    return nullptr;
}

} // namespace zip_service
