// Unicode helpers of the engine. Case folding, normalisation and the Korean
// code page come from ICU on Linux and macOS (text.cpp) and from tables built
// from the Unicode data files plus the system's code-page tables on Windows
// (text_windows.cpp); the plain UTF-8 helpers are shared (text_utf8.cpp).
#pragma once

#include "zip_service.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zip_service {

// Full Unicode case folding ("ß" folds to "ss"); invalid UTF-8 bytes become U+FFFD.
std::string casefold(std::string_view utf8);

// Trims Unicode white space from both ends.
std::string trim(std::string_view utf8);

bool is_ascii(std::string_view text);
bool is_valid_utf8(std::string_view text);

// The code point that starts at `offset`, which moves past it; an ill-formed
// sequence gives INVALID_CODE_POINT and moves past its first byte.
constexpr char32_t INVALID_CODE_POINT = 0xFFFFFFFF;
char32_t next_code_point(std::string_view utf8, std::size_t& offset);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// to_valid_utf8 is in zip_service.h: the CLI uses it too.

// Number of code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view utf8);

// Drops the last n code points of valid UTF-8 text.
std::string drop_last_code_points(std::string_view utf8, std::size_t n);

// Unicode Normalization Form C: decomposed Hangul jamo and combining marks
// become whole syllables and precomposed letters. Text that is not valid
// UTF-8 (raw bytes from a TAR header, say) comes back unchanged.
std::string to_nfc(std::string_view utf8);

// Windows code page 949 (Korean; KS X 1001 plus the extended Hangul
// syllables) to UTF-8, strictly: nothing is substituted, so any byte
// sequence that the code page does not map gives no result. Mapped as
// Windows maps it: 0x80 and 0xFF are single bytes, and the user-defined
// rows go to the Private Use Area.
std::optional<std::string> decode_cp949(std::string_view bytes);

// UTF-8 to code page 949, the same mapping reversed; no result when the text
// holds a character the code page lacks or is not valid UTF-8.
std::optional<std::string> encode_cp949(std::string_view utf8);

} // namespace zip_service
