// IBM code page 437, the encoding of ZIP names without the UTF-8 flag.
#pragma once

#include <string>
#include <string_view>

namespace zip_service {

// Every byte maps to one character, so any byte string decodes.
std::string cp437_to_utf8(std::string_view bytes);

} // namespace zip_service
