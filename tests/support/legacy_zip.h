// ZIP archives whose names are stored the way writers without UTF-8 support
// store them: in their system's code page, flag bit 11 clear, made on host 0
// (MS-DOS/Windows), as the built-in "compressed folder" of Korean Windows
// does. Python's zipfile writes them and Python's codecs encode the names,
// so the bytes owe nothing to our own decoder.
#pragma once

#include "test_files.h"

#include <filesystem>
#include <string>

namespace test_support {

// `entries_json` is a list of objects, in archive order:
//   name          the entry's name as text ("/" at the end for a folder)
//   enc           the code page it is stored in (Python codec name; default utf-8)
//   flag          true: set bit 11 (the name must then be UTF-8)
//   data          the content (stored as UTF-8)
//   mode          the Unix mode for the upper 16 bits of the external attributes
//   upath         adds an Info-ZIP Unicode Path field (0x7075) with this name,
//   upath_enc     encoded so (default utf-8),
//   upath_crc_of  with the CRC-32 of this name stored in `enc` (default: the name itself)
inline const char* LEGACY_ZIP_SCRIPT = R"PY(
import json, struct, sys, zipfile, zlib

class Entry(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.stored_name, (self.flag_bits | 0x800) if self.utf8_flag else (self.flag_bits & ~0x800)

with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for e in json.loads(sys.argv[2]):
        enc = e.get('enc', 'utf-8')
        info = Entry(e['name'])
        info.stored_name = e['name'].encode(enc)
        info.utf8_flag = e.get('flag', False)
        info.create_system = 0
        info.external_attr = e.get('mode', 0) << 16
        if 'upath' in e:
            crc = zlib.crc32(e.get('upath_crc_of', e['name']).encode(enc))
            field = struct.pack('<BI', 1, crc) + e['upath'].encode(e.get('upath_enc', 'utf-8'))
            info.extra = struct.pack('<HH', 0x7075, len(field)) + field
        z.writestr(info, e.get('data', ''))
)PY";

// Exit code of Python (0 when the archive was written).
inline int write_legacy_zip(const std::filesystem::path& archive, const std::string& entries_json)
{
    return run_command("python3 -c " + shell_quote(std::string(LEGACY_ZIP_SCRIPT)) + " " +
                       shell_quote(archive) + " " + shell_quote(entries_json) + " 2>&1")
        .exit_code;
}

} // namespace test_support
