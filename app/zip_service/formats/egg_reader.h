// Reading EGG archives: one volume or a split set (name.vol1.egg,
// name.vol2.egg, ...), plain or solid. Every header is read before the first
// member is unpacked.
#pragma once

#include "formats/listed_archive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zip_service {

struct EggBlock {
    std::uint8_t method = 0; // 0 stored, 1 Deflate, 2 bzip2, 3 AZO, 4 LZMA
    std::uint32_t unpacked = 0;
    std::uint32_t packed = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t data_offset = 0; // in the volume chain
};

struct EggEncryption {
    std::uint8_t method = 0; // 0 traditional ZIP, 1 AES-128, 2 AES-256, 5 LEA-128, 6 LEA-256
    std::string parameters; // the header's bytes after the method
};

struct EggEntry {
    std::uint32_t file_id = 0;
    std::uint64_t length = 0;
    std::string name;
    std::string comment;
    std::optional<std::uint8_t> windows_attributes;
    std::uint64_t windows_time = 0; // FILETIME
    std::optional<std::uint32_t> posix_mode;
    std::uint64_t posix_time = 0; // seconds since 1970
    std::optional<EggEncryption> encryption;
    std::vector<EggBlock> blocks; // not in a solid archive
};

class EggReader : public ListedArchiveReader {
public:
    // Reads every header of every volume; InvalidValueError when one is
    // damaged or a volume is missing.
    explicit EggReader(const Path& archive_path);
    // The same, the volume at `archive_path` already open as `file`.
    EggReader(std::shared_ptr<FileSource> file, const Path& archive_path);

    const std::vector<ListedMember>& members() const override { return _members; }
    std::unique_ptr<ByteSource> open(std::size_t index) override;

    const std::vector<EggEntry>& entries() const { return _entries; }
    const std::vector<std::string>& comments() const { return _comments; }
    bool solid() const { return _solid; }
    std::size_t volume_count() const { return _chain.volume_count(); }

private:
    void find_volumes(std::shared_ptr<FileSource> file, const Path& archive_path);
    void read_headers();
    std::unique_ptr<ByteSource> open_solid(std::size_t index);
    std::shared_ptr<PieceCipher> cipher_for(const EggEntry& entry, const std::string& name);

    VolumeChain _chain;
    bool _solid = false;
    std::optional<EggEncryption> _global_encryption;
    std::vector<EggEntry> _entries;
    std::vector<ListedMember> _members;
    std::vector<std::string> _comments;
    std::vector<EggBlock> _solid_blocks;
    // Where each member's data starts in the solid stream.
    std::vector<std::uint64_t> _solid_offsets;
    std::string _solid_name; // the member being read, for messages
    std::unique_ptr<ByteSource> _solid_stream;
    std::uint64_t _solid_position = 0;
};

// The row of reader_kinds(): "EGGA" at the start.
bool egg_bids(FileSource& file, const Path& archive, std::any& found);
std::unique_ptr<ArchiveReader> open_egg(const ArchiveFile& archive, const ReaderOptions& options);

} // namespace zip_service
