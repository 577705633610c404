/*
 * Builds archives and compressed streams in memory and returns them as strings. The ZIP and TAR
 * writers append to one growing string, and its current length serves as the offset they record or
 * pad from, so the order of the appends is the file layout. zip() gathers its central directory in
 * a second string while it writes the entries, then appends it; with_zip64_end() takes such a
 * result and rewrites its tail. The stream functions hand the whole input to zlib, liblzma or
 * libbzip2 in one call and throw std::runtime_error when that call fails.
 */
#include "archive_builder.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace archive_builder {

namespace {

// Low byte first, as ZIP stores its numbers; bits above the 16th are dropped. put32 and put64 are
// built on this, so they keep the same order.
void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put64(std::string& out, std::uint64_t v)
{
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t get32(const std::string& in, std::size_t at)
{
    std::uint32_t v = 0;
    // Starts at the highest byte, so 50 4b 05 06 reads as 0x06054b50. The cast to unsigned char
    // keeps bytes from 0x80 up from being sign-extended over the rest.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

// The sign and size of window_bits choose the wrapper: -15 gives bare Deflate, as ZIP entries
// need, and 16 + 15 gives a gzip header and trailer.
std::string deflate_with(const std::string& data, int window_bits, int level = 6)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // One deflate call with Z_FINISH has to end the stream, so the buffer must hold the worst case
    // up front. total_out then gives the real length to cut it to.
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes size - 1 zero-padded octal digits and leaves the last byte alone, which is NUL because
// header() zeroes its block first. 1000 in an 8-byte field becomes "0001750". The value must fit
// in those digits.
void octal(char* field, std::size_t size, std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(size - 1),
                  static_cast<unsigned long long>(value));
    std::memcpy(field, text, size - 1);
}

std::string header(const std::string& name, char type, std::uint64_t size, std::uint32_t mode,
                   std::int64_t mtime, const std::string& link_name)
{
    char block[512] = {};
    // A name of exactly 100 bytes fills the field with no NUL after it; of a longer one the first
    // 100 bytes go here, and tar() puts the full name in a pax record.
    std::memcpy(block, name.data(), std::min<std::size_t>(name.size(), 100));
    octal(block + 100, 8, mode);
    octal(block + 108, 8, 1000);
    octal(block + 116, 8, 1000);
    octal(block + 124, 12, size);
    octal(block + 136, 12, static_cast<std::uint64_t>(mtime));
    block[156] = type;
    std::memcpy(block + 157, link_name.data(), std::min<std::size_t>(link_name.size(), 100));
    // The literal is split because "\000" would be read as a single octal escape, losing the
    // version digits.
    std::memcpy(block + 257,
                "ustar\0"
                "00",
                8);
    // The checksum counts its own field as eight spaces, so this comes after every other field is
    // set and before the sum. The digits and their NUL then replace seven of the spaces; the
    // eighth stays.
    std::memset(block + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    std::snprintf(block + 148, 8, "%06o", sum);
    return std::string(block, 512);
}

// The outer % 512 makes an aligned length add nothing: 700 bytes get 324 zeros, 1024 get none.
void pad(std::string& out) { out.append((512 - out.size() % 512) % 512, '\0'); }

} // namespace

std::uint32_t crc32_of(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string raw_deflate(const std::string& data) { return deflate_with(data, -15); }
std::string gzip(const std::string& data, int level) { return deflate_with(data, 16 + 15, level); }

std::string xz(const std::string& data)
{
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    // Serves as the write position: it starts at 0 and holds the encoded length afterwards.
    std::size_t size = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                                data.size(), reinterpret_cast<uint8_t*>(out.data()), &size,
                                out.size()) != LZMA_OK)
        throw std::runtime_error("xz encoding failed");
    out.resize(size);
    return out;
}

std::string bzip2(const std::string& data, int level)
{
    // libbzip2's worst case is 1% growth plus 600 bytes, so 1000 bytes get a buffer of 1610.
    // `size` passes that capacity in and brings the compressed length back.
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    auto size = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                 static_cast<unsigned>(data.size()), level, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 encoding failed");
    out.resize(size);
    return out;
}

std::string zip(const std::vector<ZipEntry>& entries)
{
    std::string out;
    std::string directory;
    for (const ZipEntry& e : entries) {
        std::string stored = e.method == 8 ? raw_deflate(e.data) : e.data;
        // The min keeps a cut longer than the data from wrapping below zero; it leaves an empty
        // entry instead.
        stored.resize(stored.size() - std::min(e.cut_compressed, stored.size()));
        const std::uint32_t compressed_size = static_cast<std::uint32_t>(stored.size());
        const std::uint32_t crc = e.crc.value_or(crc32_of(e.data));
        const std::uint32_t size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
        // Taken before the local header is appended, since the central record must point at that
        // header's first byte.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());

        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put32(out, 0); // DOS time and date
        put32(out, crc);
        put32(out, compressed_size);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += stored;

        std::string extra;
        if (e.zip64_declared_size) {
            put16(extra, 0x0001);
            put16(extra, 8);
            put64(extra, *e.zip64_declared_size);
        }
        put32(directory, 0x02014b50);
        put16(directory, (3 << 8) | 20); // made on Unix
        put16(directory, 20);
        put16(directory, e.flags);
        put16(directory, e.method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, compressed_size);
        // The local header keeps the 32-bit `size`, so with zip64_declared_size set the two
        // headers can state different sizes.
        put32(directory, e.zip64_declared_size ? 0xFFFFFFFFu : size);
        put16(directory, static_cast<std::uint32_t>(e.name.size()));
        put16(directory, static_cast<std::uint32_t>(extra.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, e.external_attributes);
        put32(directory, offset);
        directory += e.name;
        directory += extra;
    }
    const std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

// Expects an archive ending in a 22-byte end record without a comment, as zip() writes it. One
// stored entry "a" holding "data" gives 35 bytes of entry, 47 of directory and 22 of end record,
// 104 in all; the ZIP64 record then starts at 82, its locator at 138, and the result is 180 bytes
// long.
std::string with_zip64_end(const std::string& zip, std::uint64_t entries)
{
    const std::size_t end = zip.size() - 22;
    const std::uint32_t directory_size = get32(zip, end + 12);
    const std::uint32_t directory_offset = get32(zip, end + 16);
    std::string out = zip.substr(0, end);
    const std::size_t record = out.size();
    put32(out, 0x06064b50);
    // Counts the bytes after this field: the record is 56 bytes long, less 4 for the signature and
    // 8 for the size itself.
    put64(out, 44);
    put16(out, (3 << 8) | 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries);
    put64(out, entries);
    put64(out, directory_size);
    put64(out, directory_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, record);
    put32(out, 1);
    put32(out, 0x06054b50);
    put32(out, 0);
    put32(out, 0xFFFFFFFF); // both counts
    put32(out, 0xFFFFFFFF);
    put32(out, 0xFFFFFFFF);
    put16(out, 0);
    return out;
}

std::string tar(const std::vector<TarEntry>& entries)
{
    std::string out;
    for (const TarEntry& e : entries) {
        auto pax = e.pax;
        if (e.name.size() > 100) pax.emplace_back("path", e.name);
        if (!pax.empty()) {
            std::string records;
            for (const auto& [key, value] : pax) {
                const std::string body = " " + key + "=" + value + "\n";
                // A pax record's length includes its own digits, so it is searched for upwards. A
                // body of 98 bytes starts at 99, where two digits would make 100; at 101, three
                // digits and 98 bytes agree.
                std::size_t length = body.size() + 1;
                while (std::to_string(length).size() + body.size() != length) ++length;
                records += std::to_string(length) + body;
            }
            // Comes right before the entry's own header because an 'x' header applies to the
            // member that follows it. Its size leaves out the padding.
            out += header("PaxHeaders/x", 'x', records.size(), 0644, e.mtime, "");
            out += records;
            pad(out);
        }
        out += header(e.name, e.type, e.data.size(), e.mode, e.mtime, e.link_name);
        out += e.data;
        pad(out);
    }
    out.append(1024, '\0');
    return out;
}

} // namespace archive_builder
