// The Unicode helpers that need Unicode data, through ICU.
#include "text/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

namespace zip_service {

namespace {

icu::UnicodeString from_utf8(std::string_view utf8)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string to_utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string casefold(std::string_view utf8)
{
    icu::UnicodeString text = from_utf8(utf8);
    // Folds in place and may lengthen the text, since one character can fold to several.
    text.foldCase(U_FOLD_CASE_DEFAULT);
    return to_utf8(text);
}

std::string trim(std::string_view utf8)
{
    icu::UnicodeString text = from_utf8(utf8);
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
        // The index may fall on a trail surrogate; char32At still gives the whole code point, and
        // U16_LENGTH then removes both units.
        UChar32 c = text.char32At(end - 1);
        if (!u_isUWhiteSpace(c)) break;
        end -= U16_LENGTH(c);
    }
    return to_utf8(text.tempSubStringBetween(begin, end));
}

std::string to_nfc(std::string_view utf8)
{
    // ASCII is already in NFC. Ill-formed input has to leave here, because fromUTF8 below would
    // turn its bad bytes into U+FFFD.
    if (is_ascii(utf8) || !is_valid_utf8(utf8)) return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    if (nfc->isNormalized(text, status) && U_SUCCESS(status)) return std::string(utf8);
    // ICU calls do nothing when handed a failed status, so a failure of the quick check is cleared
    // before normalising.
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::optional<std::string> decode_cp949(std::string_view bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    // The deleter closes the converter on every return path below.
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("windows-949", &status),
                                                                 &ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    // STOP turns every unmapped or malformed sequence into a failure
    // instead of a substitute character.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // One byte never gives more than one UTF-16 unit in this code page.
    std::u16string units(bytes.size() + 1, u'\0');
    // The extra unit leaves room for the terminating NUL, which the returned length leaves out.
    // The bytes B0 A1 need a buffer of three units and give one, U+AC00.
    const int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    icu::UnicodeString(units.data(), length).toUTF8String(out);
    return out;
}

std::optional<std::string> encode_cp949(std::string_view utf8)
{
    // fromUTF8 would replace bad bytes with U+FFFD and hide the error, so they are refused first.
    if (!is_valid_utf8(utf8)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("windows-949", &status),
                                                                 &ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    // Without STOP the converter would write a substitute byte for a character the code page lacks
    // and still report success.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // At most two bytes for each UTF-16 unit.
    std::string out(static_cast<std::size_t>(text.length()) * 2 + 1, '\0');
    // For U+AC00, one UTF-16 unit, the buffer is three bytes long and two are written; the call
    // reports the count without the NUL.
    const int32_t length = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()),
                                           text.getBuffer(), text.length(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Cuts off the unused zero bytes, which would otherwise become part of the result.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

} // namespace zip_service
