/*
 * Recognises a RAR archive by its first bytes and walks its block headers to fill a RarFacts.
 * read_rar_facts picks the walker by signature; each walker starts just behind the signature,
 * reads one header into a reused buffer, takes what it needs and steps over the packed data
 * without reading it. Cursor decodes the variable-length numbers of RAR 5, while RAR 4 fields sit
 * at fixed offsets read by le16 and le32. A walk that ends early, at a bad header or a failed
 * read, leaves the facts gathered so far in place.
 */
#include "formats/rar_headers.h"

#include <cstring>

namespace zip_service {

namespace {

constexpr unsigned char RAR4_SIGNATURE[] = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x00};
constexpr unsigned char RAR5_SIGNATURE[] = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x01, 0x00};
// No header of a sane archive comes near this; a bigger one is damage.
constexpr std::size_t HEADER_LIMIT = 2 * 1024 * 1024;
constexpr std::size_t FILE_LIMIT = 100000; // headers walked at most

// The size must be at most 8, the length of the buffer and of the longer signature. A failed read
// counts as no match.
bool has_prefix(FileSource& file, const unsigned char* signature, std::size_t size)
{
    unsigned char head[8];
    return file.read_at(0, head, size) && std::memcmp(head, signature, size) == 0;
}

std::uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const unsigned char* p)
{
    // The top byte is widened before its shift, since a value of 0x80 or more moved up 24 places
    // would not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// RAR 5's variable-length integers: 7 bits a byte, the high bit for "more".
class Cursor {
public:
    Cursor(const unsigned char* data, std::size_t size) : _data(data), _size(size) {}
    // Low groups come first: 0x8D 0x01 gives 13 + (1 << 7) = 141. Nothing is returned when the
    // data ends inside a number or when ten bytes all ask for more, so callers must test each
    // result before using it.
    std::optional<std::uint64_t> number()
    {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 70 && _at < _size; shift += 7) {
            const unsigned char byte = _data[_at++];
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) return value;
        }
        return std::nullopt;
    }
    bool skip(std::uint64_t count)
    {
        // Compared with what is left rather than added to _at, so a huge count cannot wrap round;
        // on failure the cursor stays where it was.
        if (count > _size - _at) return false;
        _at += static_cast<std::size_t>(count);
        return true;
    }
    const unsigned char* here() const { return _data + _at; }
    std::size_t left() const { return _size - _at; }

private:
    const unsigned char* _data;
    std::size_t _size;
    std::size_t _at = 0;
};

// Fields have no fixed offsets here, so each must be consumed in order, even an unwanted one, to
// reach the next.
void read_rar5(FileSource& file, RarFacts& facts)
{
    std::uint64_t position = sizeof RAR5_SIGNATURE;
    std::vector<unsigned char> header;
    while (facts.files.size() < FILE_LIMIT) {
        // CRC-32, then the header's size as a variable-length integer.
        unsigned char start[4 + 3];
        if (!file.read_at(position, start, sizeof start)) return;
        Cursor size_cursor(start + 4, 3);
        const auto size = size_cursor.number();
        if (!size || *size == 0 || *size > HEADER_LIMIT) return;
        // The size counts from the byte after itself, so the header begins after the CRC and
        // however many bytes the number took: with a two-byte size, left() is 1 and the header is
        // at position + 6.
        const std::uint64_t header_at = position + 4 + (3 - size_cursor.left());
        header.resize(static_cast<std::size_t>(*size));
        if (!file.read_at(header_at, header.data(), header.size())) return;
        Cursor c(header.data(), header.size());
        const auto type = c.number();
        const auto flags = c.number();
        if (!type || !flags) return;
        std::uint64_t extra_size = 0;
        std::uint64_t data_size = 0;
        if (*flags & 0x01) {
            const auto n = c.number();
            // This bound keeps the start of the extra area, counted back from the header's end
            // below, inside the buffer.
            if (!n || *n > header.size()) return;
            extra_size = *n;
        }
        if (*flags & 0x02) {
            const auto n = c.number();
            if (!n) return;
            data_size = *n;
        }
        if (*type == 1) { // main archive header
            const auto archive_flags = c.number();
            if (archive_flags && (*archive_flags & 0x01)) facts.volume = true;
        } else if (*type == 4) { // archive encryption header: every header after it is encrypted
            facts.headers_encrypted = true;
            return;
        } else if (*type == 2) { // file header
            const auto file_flags = c.number();
            if (!file_flags || !c.number() /* unpacked size */ || !c.number() /* attributes */) return;
            // These two fields are present only when their flag bits are set; missing a skip would
            // shift every later field, the name included.
            if ((*file_flags & 0x02) && !c.skip(4)) return; // modification time
            if ((*file_flags & 0x04) && !c.skip(4)) return; // CRC-32
            if (!c.number() /* compression */ || !c.number() /* host system */) return;
            const auto name_size = c.number();
            if (!name_size || *name_size > c.left()) return;
            RarFacts::File entry;
            entry.name.assign(reinterpret_cast<const char*>(c.here()), static_cast<std::size_t>(*name_size));
            // The extra area closes the header: records of size, type, data.
            Cursor extra(header.data() + header.size() - extra_size, static_cast<std::size_t>(extra_size));
            // Each pass consumes at least the size's own byte, so even a record of size 0 moves
            // the loop on.
            while (extra.left() > 0) {
                const auto record_size = extra.number();
                // A broken record ends only the scan of the extra area; the file is still listed,
                // with whatever was learnt before it.
                if (!record_size || *record_size > extra.left()) break;
                Cursor record(extra.here(), static_cast<std::size_t>(*record_size));
                // Record type 1 is the file encryption record. An empty record yields no number
                // and so does not match.
                if (record.number() == std::optional<std::uint64_t>(1)) entry.encrypted = true;
                extra.skip(*record_size);
            }
            facts.files.push_back(std::move(entry));
        } else if (*type == 5) { // end of archive
            const auto end_flags = c.number();
            facts.more_volumes = end_flags && (*end_flags & 0x01);
            return;
        }
        // The data area follows the header directly, and data_size stays 0 when the flags announce
        // none.
        position = header_at + *size + data_size;
    }
}

void read_rar4(FileSource& file, RarFacts& facts)
{
    std::uint64_t position = sizeof RAR4_SIGNATURE;
    std::vector<unsigned char> header;
    while (facts.files.size() < FILE_LIMIT) {
        unsigned char base[7];
        if (!file.read_at(position, base, sizeof base)) return;
        const unsigned type = base[2];
        const std::uint32_t flags = le16(base + 3);
        const std::uint32_t size = le16(base + 5);
        if (size < sizeof base) return;
        header.resize(size);
        // Read again from the block's start, base included, so the offsets below count from the
        // CRC's first byte.
        if (!file.read_at(position, header.data(), size)) return;
        std::uint64_t data_size = 0;
        // File headers carry a data size whatever the flag says; other blocks have one only with
        // 0x8000 set. It takes bytes 7 to 10, hence the minimum of 11.
        if (type == 0x74 || (flags & 0x8000)) {
            if (size < 11) return;
            data_size = le32(header.data() + 7);
        }
        if (type == 0x73) { // main header
            if (flags & 0x0001) facts.volume = true;
            if (flags & 0x0080) {
                facts.headers_encrypted = true;
                return;
            }
        } else if (type == 0x74) { // file header
            if (size < 32) return;
            std::size_t name_at = 32;
            if (flags & 0x0100) { // sizes above 4 GiB
                if (size < 40) return;
                // The high half of the packed size: a high word of 1 over a low word of 0 means 4
                // GiB to step over. The high half of the unpacked size follows it, which puts the
                // name at 40.
                data_size |= static_cast<std::uint64_t>(le32(header.data() + 32)) << 32;
                name_at = 40;
            }
            const std::size_t name_size = le16(header.data() + 26);
            if (name_at + name_size > size) return;
            RarFacts::File entry;
            entry.name.assign(reinterpret_cast<const char*>(header.data() + name_at), name_size);
            // A Unicode name follows the legacy one after a NUL.
            if (const auto nul = entry.name.find('\0'); nul != std::string::npos) entry.name.resize(nul);
            entry.encrypted = (flags & 0x0004) != 0;
            facts.files.push_back(std::move(entry));
        } else if (type == 0x7b) { // end of archive
            facts.more_volumes = (flags & 0x0001) != 0;
            return;
        }
        // The size is at least 7 here, so the walk moves forward even over a block without data.
        position += size + data_size;
    }
}

} // namespace

bool starts_with_rar_signature(FileSource& file)
{
    return has_prefix(file, RAR4_SIGNATURE, sizeof RAR4_SIGNATURE) ||
           has_prefix(file, RAR5_SIGNATURE, sizeof RAR5_SIGNATURE);
}

RarFacts read_rar_facts(FileSource& file)
{
    // With neither signature the facts come back at their defaults: no flags set and no files.
    RarFacts facts;
    if (has_prefix(file, RAR5_SIGNATURE, sizeof RAR5_SIGNATURE))
        read_rar5(file, facts);
    else if (has_prefix(file, RAR4_SIGNATURE, sizeof RAR4_SIGNATURE))
        read_rar4(file, facts);
    return facts;
}

} // namespace zip_service
