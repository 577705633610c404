// Reading ZIP and JAR archives: the central directory, then one member's
// data at a time as a stream whose size and CRC-32 are checked on the way.
#pragma once

#include "codecs/decompress_stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zip_service {

// How a member's data is encrypted.
enum class MemberCipher {
    none,
    traditional, // PKWARE's stream cipher
    aes, // WinZip AES (method 99 with its extra field)
    unsupported, // PKWARE's strong encryption, or method 99 without a readable field
};

struct ZipMember {
    std::string name; // decoded as zip_names.h describes, composed (NFC)
    bool is_folder = false; // the name ends with "/"
    std::uint32_t external_attributes = 0; // upper 16 bits: Unix mode, when stored
    std::uint16_t flags = 0;
    std::uint16_t method = 0; // the compression method; for AES the one inside it
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0; // already moved by any data in front of the archive
    std::uint16_t dos_time = 0; // last modification, MS-DOS form, the maker's local time
    std::uint16_t dos_date = 0;

    MemberCipher cipher = MemberCipher::none;
    std::uint8_t aes_strength = 0; // 1, 2, 3: 128-, 192-, 256-bit keys
    std::uint16_t aes_version = 0; // 1 keeps the CRC-32; 2 records 0 instead

    bool is_encrypted() const { return (flags & 0x0001) != 0 || (flags & 0x0040) != 0; }
};

// Where the end-of-central-directory record starts: in the last 22 bytes
// with an empty comment, or else at the last occurrence of its signature in
// the last 65,558 bytes with a whole record behind it.
std::optional<std::uint64_t> find_zip_end_record(FileSource& file);

class ZipReader {
public:
    // Reads the central directory; InvalidValueError when it is damaged, when
    // the end record's count disagrees with it, or when members overlap.
    explicit ZipReader(const Path& archive_path);
    // The same on a file already open, whose end record may have been found
    // already (find_zip_end_record).
    explicit ZipReader(std::shared_ptr<FileSource> file,
                       std::optional<std::uint64_t> end_record = std::nullopt);

    const std::vector<ZipMember>& members() const { return _members; }

    // The member's decompressed bytes. Refuses methods other than stored,
    // Deflate, bzip2 and LZMA, and encrypted members without a password or
    // with one that fails the password check (WrongPasswordError), before
    // anything is read. The stream fails when the data is damaged, cut off,
    // longer or shorter than recorded, fails its CRC-32 test or its
    // authentication code. One stream at a time.
    //
    // The password is UTF-8; for the traditional scheme, which names no
    // encoding, its code page 949 bytes are tried next, as Korean Windows
    // writes them. When both pass the check byte, the member is decoded once
    // beforehand to tell by its CRC-32 which one it was made with.
    std::unique_ptr<ByteSource> open(const ZipMember& member, std::optional<std::string_view> password = {});

    // Whether the password passes the member's password check.
    bool password_opens(const ZipMember& member, std::string_view password);

private:
    // Refuses members whose local headers and data overlap each other or the
    // central directory.
    void check_no_overlap(std::uint64_t directory_start, std::uint64_t directory_size);
    // Where the member's data starts, after its local header; throws when
    // the header is damaged or the data runs past the file's end.
    std::uint64_t data_offset(const ZipMember& member);

    std::shared_ptr<FileSource> _shared_file;
    FileSource& _file;
    std::vector<ZipMember> _members;
};

} // namespace zip_service
