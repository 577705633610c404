// Small ZIP and TAR archives written byte by byte, so that a test can make
// exactly the damaged or hostile archive it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace archive_builder {

struct ZipEntry {
    std::string name; // raw bytes as stored
    std::string data; // the content before compression
    std::uint16_t method = 0; // 0 stored, 8 Deflate (compressed here); others stored as given
    std::uint16_t flags = 0;
    std::uint32_t external_attributes = 0;
    std::optional<std::uint32_t> crc; // default: the real CRC-32
    std::optional<std::uint32_t> declared_size; // default: the real size
    std::size_t cut_compressed = 0; // bytes dropped from the end of the stored data (and its recorded size)
    // The size recorded in a ZIP64 extra field of the central record, whose
    // 32-bit field then reads 0xFFFFFFFF.
    std::optional<std::uint64_t> zip64_declared_size;
};

inline ZipEntry zentry(const std::string& name, const std::string& data)
{
    ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// Local headers and data, the central directory and its end record.
std::string zip(const std::vector<ZipEntry>& entries);

// The same archive with a ZIP64 end record and locator in front of the end
// record, which then defers to them; the ZIP64 record claims `entries`.
std::string with_zip64_end(const std::string& zip, std::uint64_t entries);

struct TarEntry {
    std::string name;
    char type = '0';
    std::string data;
    std::uint32_t mode = 0644;
    std::int64_t mtime = 1700000000;
    std::string link_name;
    std::vector<std::pair<std::string, std::string>> pax; // written as a pax header in front
};

// The plain members most cases need: a name and its content.
inline TarEntry tentry(const std::string& name, const std::string& data = "data", std::uint32_t mode = 0644,
                       char type = '0')
{
    TarEntry e;
    e.name = name;
    e.data = data;
    e.mode = mode;
    e.type = type;
    return e;
}

// ustar headers (pax headers where asked), then two zero blocks.
std::string tar(const std::vector<TarEntry>& entries);

std::string gzip(const std::string& data, int level = 6); // level 0: stored blocks, the data verbatim
std::string xz(const std::string& data); // preset 6, CRC-64 check, one block
std::string bzip2(const std::string& data, int level = 9); // blocks of level × 100 kB
std::string raw_deflate(const std::string& data);
std::uint32_t crc32_of(const std::string& data);

} // namespace archive_builder
