/*
 * Case folding, trimming and checks on UTF-8 byte strings. casefold and trim convert to UTF-16,
 * work there and convert back, while the counting and cutting helpers read the bytes directly and
 * rely on well-formed input. No function keeps state, so they can be called in any order.
 */
#include "text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zip_service {

std::string casefold(std::string_view utf8)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string trim(std::string_view utf8)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // UnicodeString::trim() knows only Pattern_White_Space; Python-style
    // trimming takes every White_Space character.
    int32_t begin = 0;
    int32_t end = text.length();
    while (begin < end) {
        UChar32 c = text.char32At(begin);
        if (!u_isUWhiteSpace(c)) break;
        begin += U16_LENGTH(c);
    }
    while (end > begin) {
        // At a trail surrogate char32At gives the whole code point, so U16_LENGTH then steps back
        // over both units.
        UChar32 c = text.char32At(end - 1);
        if (!u_isUWhiteSpace(c)) break;
        end -= U16_LENGTH(c);
    }
    std::string out;
    text.tempSubStringBetween(begin, end).toUTF8String(out);
    return out;
}

bool is_ascii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool is_valid_utf8(std::string_view text)
{
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::size_t code_point_count(std::string_view utf8)
{
    std::size_t count = 0;
    // Bytes of the form 10xxxxxx continue a character and are skipped: "é" is C3 A9 and counts
    // once.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

std::string drop_last_code_points(std::string_view utf8, std::size_t n)
{
    std::size_t end = utf8.size();
    while (n > 0 && end > 0) {
        // Steps onto the last byte, then back over continuation bytes to the lead; n beyond the
        // text's length gives an empty string.
        --end;
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        --n;
    }
    return std::string(utf8.substr(0, end));
}

} // namespace zip_service
