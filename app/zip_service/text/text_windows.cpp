// The Unicode helpers on Windows, which has no ICU: case folding,
// normalisation, white space and the Korean code page from tables generated at
// build time (unicode_tables.py) from the Unicode data files and Python's
// codec.
#include "text/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace zip_service {

namespace {

#include "unicode_tables.inc"

std::u32string decode(std::string_view utf8)
{
    std::u32string out;
    // Enough for any input, as each code point uses up at least one byte.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t c = next_code_point(utf8, i);
        // Bad sequences become U+FFFD here, so callers that must keep or refuse such input test
        // is_valid_utf8 first.
        out += c == INVALID_CODE_POINT ? char32_t{0xFFFD} : c;
    }
    return out;
}

std::string encode(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

// Binary search, so the table must be sorted by code in ascending order. Gives null when the code
// has no entry.
template <typename Entry, std::size_t N>
const Entry* find(const Entry (&table)[N], char32_t code)
{
    const Entry* it = std::lower_bound(std::begin(table), std::end(table), code,
                                       [](const Entry& entry, char32_t key) { return entry.code < key; });
    return it != std::end(table) && it->code == code ? it : nullptr;
}

int combining_class(char32_t c)
{
    const ClassEntry* entry = find(COMBINING_CLASS, c);
    // Characters without an entry have class 0, which the code below treats as starters.
    return entry ? entry->combining_class : 0;
}

// Hangul syllables are composed and decomposed by arithmetic, not by table.
constexpr char32_t S_BASE = 0xAC00, L_BASE = 0x1100, V_BASE = 0x1161, T_BASE = 0x11A7;
// N_COUNT is 588, the syllables that share one leading consonant, and S_COUNT is 11172.
constexpr char32_t L_COUNT = 19, V_COUNT = 21, T_COUNT = 28, N_COUNT = V_COUNT * T_COUNT,
                   S_COUNT = L_COUNT * N_COUNT;

// Appends the decomposition of c, or c itself when it has none. The table is looked up once
// without recursion, so its entries must already be fully decomposed.
void decompose(char32_t c, std::u32string& out)
{
    if (c >= S_BASE && c < S_BASE + S_COUNT) {
        // For U+AC01 the index is 1, which gives U+1100, U+1161 and U+11A8. For U+AC00 the
        // remainder is 0 and no trailing consonant is added.
        const char32_t index = c - S_BASE;
        out += L_BASE + index / N_COUNT;
        out += V_BASE + (index % N_COUNT) / T_COUNT;
        if (index % T_COUNT) out += T_BASE + index % T_COUNT;
        return;
    }
    if (const DecompositionEntry* entry = find(DECOMPOSITION, c)) {
        // Zero parts are padding for shorter decompositions.
        for (char32_t part : entry->parts)
            if (part) out += part;
        return;
    }
    out += c;
}

// Gives the composite of the pair, or 0 when the two do not combine.
char32_t compose(char32_t first, char32_t second)
{
    // U+1112 and U+1161 give 18 * 21 * 28 = 10584 above S_BASE, which is U+D558.
    if (first >= L_BASE && first < L_BASE + L_COUNT && second >= V_BASE && second < V_BASE + V_COUNT)
        return S_BASE + ((first - L_BASE) * V_COUNT + (second - V_BASE)) * T_COUNT;
    // Only a syllable without a trailing consonant can take one: U+D558 and U+11AB give U+D55C.
    // T_BASE itself stands for "none", hence the strict comparison.
    if (first >= S_BASE && first < S_BASE + S_COUNT && (first - S_BASE) % T_COUNT == 0 && second > T_BASE &&
        second < T_BASE + T_COUNT)
        return first + (second - T_BASE);
    // The table must be sorted by first and then by second, the order this comparison uses.
    const CompositionEntry* it = std::lower_bound(
        std::begin(COMPOSITION), std::end(COMPOSITION), std::pair{first, second},
        [](const CompositionEntry& entry, const std::pair<char32_t, char32_t>& key) {
            return entry.first != key.first ? entry.first < key.first : entry.second < key.second;
        });
    if (it != std::end(COMPOSITION) && it->first == first && it->second == second) return it->composite;
    return 0;
}

bool is_white_space(char32_t c)
{
    for (const CodeRange& range : WHITE_SPACE)
        if (c >= range.first && c <= range.last) return true;
    return false;
}

} // namespace

std::string casefold(std::string_view utf8)
{
    std::u32string folded;
    for (char32_t c : decode(utf8)) {
        const FoldingEntry* entry = find(FOLDING, c);
        if (!entry) {
            folded += c;
            continue;
        }
        // A folding can hold several characters, padded with zeros: "ß" adds two.
        for (char32_t part : entry->mapping)
            if (part) folded += part;
    }
    return encode(folded);
}

std::string to_nfc(std::string_view utf8)
{
    if (is_ascii(utf8) || !is_valid_utf8(utf8)) return std::string(utf8);
    // Full canonical decomposition, then canonical order, then composition.
    std::u32string text;
    for (char32_t c : decode(utf8)) decompose(c, text);

    // Insertion sort of each run of combining marks by class. U+0301 (230) before U+0323 (220) is
    // swapped, so both spellings end up the same.
    for (std::size_t i = 1; i < text.size(); ++i) {
        const int cc = combining_class(text[i]);
        if (cc == 0) continue;
        for (std::size_t j = i; j > 0; --j) {
            const int previous = combining_class(text[j - 1]);
            // Marks never move across a starter, and marks of equal class keep their order, which
            // carries meaning.
            if (previous == 0 || previous <= cc) break;
            std::swap(text[j - 1], text[j]);
        }
    }

    std::u32string out;
    // Index in out of the latest starter; marks that come before any starter are copied as they
    // are.
    std::size_t starter = std::u32string::npos;
    for (char32_t c : text) {
        const int cc = combining_class(c);
        if (starter != std::u32string::npos) {
            const bool adjacent = starter == out.size() - 1;
            const int last = combining_class(out.back());
            // A character between the starter and c blocks them when it is a
            // starter itself or has a class not below c's.
            if (adjacent || (last != 0 && last < cc)) {
                if (const char32_t composite = compose(out[starter], c)) {
                    // The composite replaces the starter and c is dropped, so later characters can
                    // combine with the result: three Hangul jamo become one syllable in two steps.
                    out[starter] = composite;
                    continue;
                }
            }
        }
        if (cc == 0) starter = out.size();
        out += c;
    }
    return encode(out);
}

std::optional<std::string> decode_cp949(std::string_view bytes)
{
    // From the generated table rather than the system's conversion, so that
    // every Windows (and Wine) gives exactly what ICU gives elsewhere.
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        // Windows maps these two lone bytes as well.
        if (lead == 0x80) {
            append_utf8(out, 0x80);
            continue;
        }
        if (lead == 0xFF) {
            append_utf8(out, 0xF8F7);
            continue;
        }
        // A lead byte at the end of the input has no trail, so the whole text is refused.
        if (i + 1 >= bytes.size()) return std::nullopt;
        const unsigned char trail = static_cast<unsigned char>(bytes[i + 1]);
        if (trail < CP949_FIRST_TRAIL || trail - CP949_FIRST_TRAIL >= CP949_TRAILS) return std::nullopt;
        // Leads from 0x81 to 0xFE get this far, so the table's rows have to cover that span; the
        // trail's range was checked above.
        const char16_t code = CP949[lead - CP949_FIRST_LEAD][trail - CP949_FIRST_TRAIL];
        // Zero marks a pair the code page does not map.
        if (code == 0) return std::nullopt;
        append_utf8(out, code);
        // Skips the trail byte; the loop's own step moves past the lead.
        ++i;
    }
    return out;
}

std::optional<std::string> encode_cp949(std::string_view utf8)
{
    if (!is_valid_utf8(utf8)) return std::nullopt;
    // The decoding table turned around once, on first use.
    static const std::unordered_map<char32_t, std::uint16_t> codes = [] {
        std::unordered_map<char32_t, std::uint16_t> map;
        // The single bytes go in first. emplace keeps an existing key, so if a character occurs
        // more than once, its first code wins.
        map.emplace(0x80, 0x80);
        map.emplace(0xF8F7, 0xFF);
        for (std::size_t lead = 0; lead < std::size(CP949); ++lead)
            for (std::size_t trail = 0; trail < CP949_TRAILS; ++trail)
                if (const char16_t code = CP949[lead][trail])
                    map.emplace(code, static_cast<std::uint16_t>(((lead + CP949_FIRST_LEAD) << 8) |
                                                                 (trail + CP949_FIRST_TRAIL)));
        return map;
    }();
    std::string out;
    for (char32_t c : decode(utf8)) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const auto found = codes.find(c);
        // One character without a code makes the whole conversion fail.
        if (found == codes.end()) return std::nullopt;
        // Codes above 0xFF are two bytes, lead first: 0xB0A1 is written as B0 A1. The codes 0x80
        // and 0xFF are written as one byte.
        if (found->second > 0xFF) out += static_cast<char>(found->second >> 8);
        out += static_cast<char>(found->second & 0xFF);
    }
    return out;
}

std::string trim(std::string_view utf8)
{
    const std::u32string text = decode(utf8);
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_white_space(text[begin])) ++begin;
    while (end > begin && is_white_space(text[end - 1])) --end;
    // Text of white space alone leaves begin equal to end and gives an empty string.
    return encode(text.substr(begin, end - begin));
}

} // namespace zip_service
