// Unicode helpers of the engine (ICU underneath).
#pragma once

#include <string>
#include <string_view>

namespace zip_service {

// Full Unicode case folding ("ß" folds to "ss"); invalid UTF-8 bytes become U+FFFD.
std::string casefold(std::string_view utf8);

// Trims Unicode white space from both ends.
std::string trim(std::string_view utf8);

bool is_ascii(std::string_view text);
bool is_valid_utf8(std::string_view text);

// Number of code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view utf8);

// Drops the last n code points of valid UTF-8 text.
std::string drop_last_code_points(std::string_view utf8, std::size_t n);

} // namespace zip_service
