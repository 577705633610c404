// Reading ALZ archives: one file, or a split set (name.alz, name.a00,
// name.a01, ...). Every local header is read before the first member is
// unpacked.
#pragma once

#include "formats/listed_archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zip_service {

struct AlzEntry {
    std::string name;
    std::uint8_t attributes = 0;
    std::uint32_t dos_time = 0;
    std::uint8_t descriptor = 0;
    std::uint8_t method = 0; // 0 stored, 1 the maker's bzip2 variant, 2 Deflate
    std::uint32_t crc32 = 0;
    std::uint64_t packed = 0;
    std::uint64_t unpacked = 0;
    std::uint64_t header_offset = 0; // the 12 bytes of an encrypted member, in the chain
    std::uint64_t data_offset = 0;
    bool encrypted() const { return (descriptor & 0x01) != 0; }
};

class AlzReader : public ListedArchiveReader {
public:
    explicit AlzReader(const Path& archive_path);
    // The same, the first volume already open as `file`.
    AlzReader(std::shared_ptr<FileSource> file, const Path& archive_path);

    const std::vector<ListedMember>& members() const override { return _members; }
    std::unique_ptr<ByteSource> open(std::size_t index) override;

    const std::vector<AlzEntry>& entries() const { return _entries; }
    std::size_t volume_count() const { return _chain.volume_count(); }

private:
    std::shared_ptr<PieceCipher> cipher_for(const AlzEntry& entry, const std::string& name);

    VolumeChain _chain;
    std::vector<AlzEntry> _entries;
    std::vector<ListedMember> _members;
};

// The row of reader_kinds(): "ALZ\x01" at the start.
bool alz_bids(FileSource& file, const Path& archive, std::any& found);
std::unique_ptr<ArchiveReader> open_alz(const ArchiveFile& archive, const ReaderOptions& options);

} // namespace zip_service
