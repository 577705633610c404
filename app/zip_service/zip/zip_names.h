// ZIP entry names: from the bytes a writer stored to the text the user sees.
// Writers that leave the UTF-8 flag clear use whatever code page their system
// had (CP437 on DOS, CP949 on Korean Windows, UTF-8 on Linux and macOS), so
// the legacy encoding is guessed once for the whole archive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zip_service {

struct StoredZipName {
    std::string bytes; // the name field of the central directory, whole
    bool utf8_flag = false; // general-purpose flag bit 11
    std::string extra; // the entry's extra fields in the central directory
};

// One name per stored name, in the same order: decoded, cut at the first NUL,
// backslashes turned into "/" on Windows, composed (NFC). In order of
// precedence: the UTF-8 flag; an Info-ZIP Unicode Path field (0x7075,
// version 1) whose CRC-32 matches the stored bytes and whose name is UTF-8;
// else the archive's legacy encoding (see zip_names.cpp). Throws
// InvalidValueError for a flagged name that is not UTF-8.
std::vector<std::string> decode_zip_names(const std::vector<StoredZipName>& names);

} // namespace zip_service
