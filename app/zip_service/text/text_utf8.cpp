// The UTF-8 helpers that need no Unicode tables; the same on every platform.
#include "text/text.h"

namespace zip_service {

// Ill-formed input is consumed by maximal subparts (Unicode's recommended
// practice, also ICU's): "\xE2\x82A" is one bad sequence followed by "A".
char32_t next_code_point(std::string_view utf8, std::size_t& offset)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    // The offset must be inside the text on entry. The lead is consumed whatever it is, so loops
    // over this function always advance.
    const unsigned char lead = byte(offset++);
    if (lead < 0x80) return lead;
    int length = 0;
    char32_t code = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // C0 and C1 could only start overlong forms of ASCII, so they fall through to the last branch
    // with stray continuation bytes and F5 to FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0; // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return INVALID_CODE_POINT;
    }
    for (int i = 1; i < length; ++i) {
        // A sequence cut off by the end of the text is one error, with the offset left at the end.
        if (offset >= utf8.size()) return INVALID_CODE_POINT;
        const unsigned char next = byte(offset);
        // The offending byte is not consumed, since it may start the next character.
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return INVALID_CODE_POINT;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (next & 0x3F);
        ++offset;
    }
    return code;
}

void append_utf8(std::string& out, char32_t c)
{
    // The value is not checked here, so callers must not pass surrogates or INVALID_CODE_POINT.
    // U+20AC takes the third branch and gives E2 82 AC.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string to_valid_utf8(std::string_view bytes)
{
    std::string out;
    // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        // Moves i past the sequence, so start to i is exactly what was read; good sequences are
        // copied unchanged.
        const char32_t c = next_code_point(bytes, i);
        if (c == INVALID_CODE_POINT)
            append_utf8(out, 0xFFFD);
        else
            out.append(bytes.substr(start, i - start));
    }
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
    std::size_t i = 0;
    while (i < text.size())
        if (next_code_point(text, i) == INVALID_CODE_POINT) return false;
    return true;
}

std::size_t code_point_count(std::string_view utf8)
{
    std::size_t count = 0;
    // Counts the bytes that are not continuations, one for each character.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

std::string drop_last_code_points(std::string_view utf8, std::size_t n)
{
    std::size_t end = utf8.size();
    while (n > 0 && end > 0) {
        // Goes back to the last character's lead byte, so the cut never splits a character.
        --end;
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        --n;
    }
    return std::string(utf8.substr(0, end));
}

} // namespace zip_service
