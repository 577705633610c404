#include "archive_reader.h"

#include "alz_reader.h"
#include "decompress_stream.h"
#include "egg_reader.h"
#include "libarchive_reader.h"
#include "lone_stream_reader.h"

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
    // Kinds with a signature at a fixed place first; those that bid on a
    // compressed stream only once the TAR test has said no.
    static const std::vector<ReaderKind> kinds = [] {
        std::vector<ReaderKind> all = {
            {"EGG", egg_bids, open_egg},
            {"ALZ", alz_bids, open_alz},
        };
        for (const ReaderKind& kind : libarchive_reader_kinds()) all.push_back(kind);
        for (const ReaderKind& kind : lone_stream_reader_kinds()) all.push_back(kind);
        return all;
    }();
    return kinds;
}

const ReaderKind* reader_kind_of(FileSource& file, const Path& archive, bool after_tar)
{
    for (const ReaderKind& kind : reader_kinds())
        if (kind.after_tar == after_tar && kind.bids(file, archive)) return &kind;
    return nullptr;
}

} // namespace zip_service
