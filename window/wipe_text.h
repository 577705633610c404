// Overwrites a password's bytes before its string goes, so that the freed
// memory does not keep it.
#pragma once

#include <string>

inline void wipe_text(std::string& text)
{
    // Volatile writes, which the compiler keeps although the string dies next.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
}
