/*
 * Holds the default rules that ArchiveReader::rules() returns unless a reader overrides it.
 */
#include "core/archive_reader.h"

namespace zip_service {

const MemberRules& common_member_rules()
{
    // Filled by position: the flags are guard_first, folders_when_met, data_sets_size, so field
    // order in MemberRules matters.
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

} // namespace zip_service
