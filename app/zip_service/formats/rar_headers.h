// What libarchive does not say about a RAR archive, read from its block
// headers alone: whether it is one volume of a set, whether its headers are
// encrypted, and which members' data is (RAR 5 members are not flagged).
#pragma once

#include "codecs/decompress_stream.h"

#include <optional>
#include <string>
#include <vector>

namespace zip_service {

struct RarFacts {
    bool volume = false; // one volume of a multi-volume set
    bool headers_encrypted = false;
    bool more_volumes = false; // its end block says another volume follows
    // Per file header, in archive order (folders included, service headers
    // not): the name as stored and whether its data is encrypted.
    struct File {
        std::string name;
        bool encrypted = false;
    };
    std::vector<File> files;
};

// "Rar!\x1a\x07\x00" (RAR 1.5 to 4) or "Rar!\x1a\x07\x01\x00" (RAR 5) at the start.
bool starts_with_rar_signature(FileSource& file);

// Walks the first volume's headers; stops quietly at the first one that
// does not hold together (libarchive reports the damage).
RarFacts read_rar_facts(FileSource& file);

} // namespace zip_service
