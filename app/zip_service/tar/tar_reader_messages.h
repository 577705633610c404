// What the TAR reader tells the user about a damaged archive.
#pragma once

#include <string>

namespace zip_service::tar_messages {

// Used only when the archive's very first block is short or no header; the same damage further in
// gives HEADER_BLOCK_CUT or BAD_HEADER.
inline const std::string NOT_TAR = "올바른 TAR 계열 압축 파일이 아닙니다.";
inline const std::string DATA_CUT = "TAR 파일이 항목의 데이터 중간에서 끝납니다.";
// Covers an extended header's data and its padding, while a cut inside a header block itself is
// HEADER_BLOCK_CUT.
inline const std::string HEADER_CUT = "TAR 파일이 확장 헤더 중간에서 끝납니다.";
inline const std::string BAD_HEADER = "TAR 파일의 항목 헤더가 손상되어 읽을 수 없습니다.";
inline const std::string HEADER_BLOCK_CUT = "TAR 파일이 항목 헤더 중간에서 끝납니다.";
inline const std::string DANGLING_HEADER = "TAR 파일의 확장 헤더 뒤에 항목이 없습니다.";
inline const std::string BAD_PAX = "TAR 파일의 pax 확장 헤더가 손상되어 읽을 수 없습니다.";
inline const std::string HEADER_TOO_LARGE = "TAR 파일의 확장 헤더가 너무 커서 읽지 않습니다.";
inline const std::string BAD_SPARSE = "TAR 파일의 스파스 파일 정보가 손상되어 읽을 수 없습니다.";

// The name goes on a second line exactly as passed in.
inline std::string with_member(const std::string& message, const std::string& name)
{
    return message + "\n항목: " + name;
}

} // namespace zip_service::tar_messages
