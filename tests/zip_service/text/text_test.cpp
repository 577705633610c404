// The Unicode layer: the same cases on every platform, whether ICU or the
// generated tables and the system's code page answer them.
#include "text/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace zip_service;

namespace {

struct TextCase {
    const char* given;
    const char* expected;
};

TEST(Text, CasefoldIsFullUnicodeFolding)
{
    const TextCase cases[] = {
        {"ABC.Zip", "abc.zip"},
        {"Straße ẞ", "strasse ss"}, // full folding: one letter becomes two
        {"ﬁle", "file"}, // ligature
        {"İ", "i\u0307"}, // dotted capital I keeps its dot
        {"ΣΑΣ σας", "σασ σασ"}, // final sigma folds like the others
        {"\u0390", "\u03B9\u0308\u0301"}, // three code points from one
        {"ǅ", "ǆ"},
        {"\U00010400", "\U00010428"}, // Deseret, beyond the BMP
        {"\u13A0\uAB70", "\u13A0\u13A0"}, // Cherokee folds to its capitals
        {"한글 사진.ZIP", "한글 사진.zip"},
        {"a\xFF"
         "b\xE2\x82"
         "c",
         "a\uFFFDb\uFFFDc"}, // bad bytes, one U+FFFD per maximal subpart
    };
    for (const auto& c : cases) EXPECT_EQ(casefold(c.given), c.expected) << c.given;
}

TEST(Text, ToNfcComposesHangulAndAccents)
{
    const TextCase cases[] = {
        {"\u1112\u1161\u11AB\u1100\u1173\u11AF", "한글"}, // decomposed Hangul as macOS writes it
        {"\u1112\u1161\u11AB.txt", "한.txt"},
        {"\uAC00\u11A8", "\uAC01"}, // a syllable and a final consonant
        {"\u1100", "\u1100"}, // a lone initial stays
        {"\u1100\u1161\u1100", "가\u1100"},
        {"e\u0301", "é"},
        {"A\u030A", "Å"},
        {"\u212B", "Å"}, // singleton: ANGSTROM SIGN
        {"\u2126", "\u03A9"}, // OHM SIGN
        {"\u0958", "\u0915\u093C"}, // excluded from composition
        {"\u1E0B\u0323", "\u1E0D\u0307"}, // marks put in canonical order, then composed
        {"q\u0307\u0323", "q\u0323\u0307"}, // nothing to compose, only reordered
        {"a\u0328\u0301", "ą\u0301"},
        {"e\u0301\u0301", "é\u0301"}, // the second mark is blocked
        {"\u0B47\u0B3E", "\u0B4B"}, // two starters that compose
        {"already é 한글", "already é 한글"},
        {"x\xFF", "x\xFF"}, // not UTF-8 (raw TAR bytes): left alone
        {"\xE1\x84\x92\xE1\x85", "\xE1\x84\x92\xE1\x85"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_nfc(c.given), c.expected) << c.given;
}

TEST(Text, DecodeCp949IsStrict)
{
    const std::pair<std::string, std::string> valid[] = {
        {"\xC7\xD1\xB1\xDB", "한글"}, // KS X 1001 Hangul
        {"\x8C\x63", "똠"}, // the extended (UHC) part of the code page
        {"\x81\x41", "갂"},
        {"plain.txt", "plain.txt"},
        {"\xA1\xA1", "\u3000"},
        {"\xA2\xE6", "€"},
        {"\x80\xFF", "\u0080\uF8F7"}, // single bytes the code page maps too
        {"\xC9\xA1\xFE\xFE", "\uE000\uE0BB"}, // user-defined rows: the Private Use Area
        {"", ""},
    };
    for (const auto& [bytes, text] : valid) {
        const std::optional<std::string> decoded = decode_cp949(bytes);
        ASSERT_TRUE(decoded.has_value()) << text;
        EXPECT_EQ(*decoded, text);
    }
    const std::string invalid[] = {
        "\xC7", // a lead byte at the end
        "\xC7\x20", // a lead byte followed by no trail byte
        "\xC8\xFF", // no such trail byte
        "\xC7\x41", // a trail byte this lead byte does not take
    };
    for (const std::string& bytes : invalid) EXPECT_EQ(decode_cp949(bytes), std::nullopt) << bytes;
}

TEST(Text, TrimTakesEveryUnicodeSpace)
{
    EXPECT_EQ(trim(" \t zip \n"), "zip");
    EXPECT_EQ(trim("\u3000\u00A0tar.gz\u2003\u0085"), "tar.gz");
    EXPECT_EQ(trim("\u200Bzip"), "\u200Bzip"); // zero width space is no white space
    EXPECT_EQ(trim("   "), "");
}

TEST(Text, Utf8ValidityFollowsTheStandard)
{
    EXPECT_TRUE(is_valid_utf8("한글 \U0001F600 ascii"));
    const std::string invalid[] = {
        "\xC0\xAF", // overlong "/"
        "\xE0\x80\xAF", // overlong, three bytes
        "\xED\xA0\x80", // a surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xE2\x82", // cut off
        "\x80",
    };
    for (const std::string& bytes : invalid) EXPECT_FALSE(is_valid_utf8(bytes)) << bytes;
    EXPECT_EQ(to_valid_utf8("a\xC0\xAF"
                            "b"),
              "a\uFFFD\uFFFDb");
}

} // namespace
