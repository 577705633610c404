#include "zip/zip_names.h"

#include "platform/platform.h"
#include "text/cp437.h"
#include "text/text.h"
#include "zip/zip_format.h"
#include "zip_service.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

namespace zip_service {

namespace {

const std::string MESSAGE_NAME_NOT_UTF8 =
    "ZIP 파일에 UTF-8로 표시되었지만 UTF-8이 아닌 항목 이름이 있습니다.";

enum class LegacyEncoding { utf8, cp949, cp437 };

std::string cut_at_nul(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

// The UTF-8 name of an Info-ZIP Unicode Path field, when the field belongs
// to this very name: a tool that renames an entry without knowing the field
// leaves it behind with the CRC-32 of the old name.
std::optional<std::string> unicode_path(const StoredZipName& name)
{
    const auto field = zip_format::find_extra_field(reinterpret_cast<const unsigned char*>(name.extra.data()),
                                                    name.extra.size(), zip_format::UNICODE_PATH_EXTRA_ID);
    if (!field || field->size() < 5 || (*field)[0] != 1) return std::nullopt;
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const unsigned char*>(name.bytes.data()),
                name.bytes.size()));
    if (zip_format::le32(field->data() + 1) != crc) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(field->data() + 5), field->size() - 5);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

// Counts the two-byte characters of a name that is valid CP949, and those
// of them in the KS X 1001 block of the common Hangul syllables.
void count_cp949_characters(std::string_view bytes, std::size_t& two_byte, std::size_t& hangul)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x81 || lead == 0xFF || i + 1 == bytes.size()) continue;
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        ++two_byte;
        if (lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1 && trail <= 0xFE) ++hangul;
    }
}

// One decision for the whole archive, over every unflagged name with a byte
// of 0x80 or above: UTF-8 when all of them are UTF-8; CP949 when all of them
// are CP949 and at least half of their two-byte characters are common
// Hangul syllables; else CP437. The Hangul share keeps Western DOS names,
// most of which are also valid CP949 ("M\x81ller"), in CP437.
LegacyEncoding legacy_encoding(const std::vector<std::string_view>& names)
{
    bool all_utf8 = true;
    bool all_cp949 = true;
    std::size_t two_byte = 0;
    std::size_t hangul = 0;
    for (std::string_view name : names) {
        if (is_ascii(name)) continue;
        all_utf8 = all_utf8 && is_valid_utf8(name);
        if (all_cp949) {
            all_cp949 = decode_cp949(name).has_value();
            if (all_cp949) count_cp949_characters(name, two_byte, hangul);
        }
    }
    if (all_utf8) return LegacyEncoding::utf8;
    // Without any two-byte character (0x80 and 0xFF are single bytes in
    // CP949 too) nothing speaks for Korean.
    if (all_cp949 && two_byte > 0 && hangul * 2 >= two_byte) return LegacyEncoding::cp949;
    return LegacyEncoding::cp437;
}

std::string decode_legacy(const std::string& bytes, LegacyEncoding encoding)
{
    switch (encoding) {
    case LegacyEncoding::utf8: return bytes;
    case LegacyEncoding::cp949: return decode_cp949(bytes).value_or(bytes);
    case LegacyEncoding::cp437: break;
    }
    return cp437_to_utf8(bytes);
}

} // namespace

std::vector<std::string> decode_zip_names(const std::vector<StoredZipName>& names)
{
    std::vector<std::string> bytes(names.size());
    std::vector<std::optional<std::string>> decoded(names.size());
    // Every unflagged name counts for the decision, also one that a Unicode
    // Path field names: it shows the code page of the writer all the same.
    std::vector<std::string_view> unflagged;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A NUL ends the name in every one of the encodings.
        bytes[i] = cut_at_nul(names[i].bytes);
        if (names[i].utf8_flag) {
            if (!is_valid_utf8(bytes[i])) throw InvalidValueError(MESSAGE_NAME_NOT_UTF8);
            decoded[i] = bytes[i];
        } else {
            if (auto text = unicode_path(names[i])) decoded[i] = cut_at_nul(*text);
            unflagged.push_back(bytes[i]);
        }
    }
    const LegacyEncoding encoding = legacy_encoding(unflagged);

    std::vector<std::string> out;
    out.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string text = decoded[i] ? std::move(*decoded[i]) : decode_legacy(bytes[i], encoding);
        if constexpr (platform::BACKSLASH_SEPARATES) std::replace(text.begin(), text.end(), '\\', '/');
        out.push_back(to_nfc(text));
    }
    return out;
}

} // namespace zip_service
