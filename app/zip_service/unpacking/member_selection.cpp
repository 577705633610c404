/*
 * Turns the names or patterns a user gave into a set of member keys, then answers for each member
 * from that set. Patterns and member names both go through selection_key, so they meet in one
 * form. When anything was named, choose must see the whole member list before takes is asked,
 * because takes only looks in the set that choose filled.
 */
#include "unpacking/member_selection.h"

#include "text/text.h"

namespace zip_service {

namespace {

const std::string MESSAGE_NO_SUCH_MEMBER = "압축 파일에 없는 항목입니다.";

// The byte after the UTF-8 sequence that starts at `at`.
std::size_t after_code_point(std::string_view text, std::size_t at)
{
    // Steps before testing, so a stray continuation byte still moves the caller forward.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

} // namespace

std::string selection_key(std::string_view name)
{
    std::string key = to_nfc(name);
    // Repeats for stacked prefixes: "././/a/" ends as "a". A leading "/" with no "./" before it
    // stays.
    while (key.size() >= 2 && key.compare(0, 2, "./") == 0) {
        key.erase(0, 2);
        while (!key.empty() && key.front() == '/') key.erase(0, 1);
    }
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

bool wildcard_match(std::string_view pattern, std::string_view name)
{
    // Greedy with one step back to the last star: linear in practice, and
    // never exponential whatever the stars.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_name = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            p = after_code_point(pattern, p);
            n = after_code_point(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // The last star swallows one more character and the rest is tried again: "*ab" on
            // "aab" fails at the second "a", restarts with the star holding "a", then matches.
            p = star;
            n = star_name = after_code_point(name, star_name);
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

MemberChooser::MemberChooser(const MemberSelection& selection) : _wildcards(selection.wildcards)
{
    for (const std::string& name : selection.names) {
        // Both lists grow together, so one index finds a key and its original wording.
        _patterns.push_back(selection_key(name));
        _given.push_back(name);
    }
}

void MemberChooser::choose(const std::vector<std::string>& member_names)
{
    if (takes_all()) return;
    std::vector<bool> used(_patterns.size(), false);
    const auto matches = [&](const std::string& pattern, std::string_view name) {
        return _wildcards ? wildcard_match(pattern, name) : pattern == name;
    };
    for (const std::string& member_name : member_names) {
        const std::string key = selection_key(member_name);
        bool taken = false;
        // No early exit after a match: each overlapping or repeated pattern must be marked used,
        // or it would be reported as missing.
        for (std::size_t i = 0; i < _patterns.size(); ++i) {
            // The name itself, or any folder above it.
            bool matched = matches(_patterns[i], key);
            // For "a/b/c.txt" this tries "a", then "a/b".
            for (std::size_t slash = key.find('/'); !matched && slash != std::string::npos;
                 slash = key.find('/', slash + 1))
                matched = matches(_patterns[i], std::string_view(key).substr(0, slash));
            if (matched) used[i] = taken = true;
        }
        if (!taken) continue;
        _taken.insert(key);
        // The folders above it come along, with their own times where the
        // archive has them as members.
        for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            _taken.insert(key.substr(0, slash));
    }
    std::string missing;
    for (std::size_t i = 0; i < _patterns.size(); ++i)
        if (!used[i]) missing += "\n항목: " + _given[i];
    if (!missing.empty()) throw InvalidValueError(MESSAGE_NO_SUCH_MEMBER + missing);
}

bool MemberChooser::takes(std::string_view member_name) const
{
    return takes_all() || _taken.count(selection_key(member_name)) > 0;
}

} // namespace zip_service
