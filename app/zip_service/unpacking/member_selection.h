// Which members an unpacking takes (MemberSelection in zip_service.h): the
// names and patterns the user gave, matched against every member's name
// before anything is written.
#pragma once

#include "zip_service.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zip_service {

class MemberChooser {
public:
    explicit MemberChooser(const MemberSelection& selection);

    // Nothing was named: every member is taken, and nothing needs settling.
    bool takes_all() const { return _patterns.empty(); }

    // Settles the taken members from every member's name, in any order: a
    // member a pattern matches, every member below a folder one matches,
    // and the folders above those. Throws InvalidValueError naming each
    // pattern that matches no member.
    void choose(const std::vector<std::string>& member_names);

    // Whether the member goes to disk; always true when takes_all().
    bool takes(std::string_view member_name) const;

private:
    std::vector<std::string> _patterns; // as the names below
    std::vector<std::string> _given; // as the user wrote them, for the message
    bool _wildcards = true;
    std::unordered_set<std::string> _taken;
};

// A member's name or a pattern as they are compared: composed (NFC),
// without leading "./" and trailing "/".
std::string selection_key(std::string_view name);

// Whether the whole name matches the pattern: `*` any run of characters,
// "/" too (as unzip and tar take it); `?` one character, not one byte.
bool wildcard_match(std::string_view pattern, std::string_view name);

} // namespace zip_service
