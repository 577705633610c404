// gzip members as RFC 1952 lays them out: the optional header fields, the
// header's own CRC, and the trailer's CRC-32 and length, each checked.
#include "archive_builder.h"
#include "codecs/decompress_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zip_service;
namespace ab = archive_builder;

namespace {

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : _bytes(std::move(bytes)) {}
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        // _position never passes the end, so the subtraction cannot wrap. At the end n is 0, which
        // the caller takes as the end of the input.
        const std::size_t n = std::min(size, _bytes.size() - _position);
        std::memcpy(buffer, _bytes.data() + _position, n);
        _position += n;
        return n;
    }

private:
    std::string _bytes;
    std::size_t _position = 0;
};

// Lowest byte first, as gzip stores its numbers: le(0x1234, 2) gives 0x34 0x12. At most 4 bytes
// may be asked for, since a larger shift exceeds the value's width.
std::string le(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// A member written field by field: flags, the optional fields they announce,
// then the Deflate data and the trailer.
struct Member {
    std::string data = "payload of the member";
    // Extra flag bits, OR-ed with those that bytes() derives from the fields; this lets a case set
    // a bit that no field announces.
    unsigned char flags = 0;
    std::string extra, name, comment;
    bool header_crc = false;
    unsigned char method = 8;
    std::uint32_t crc_change = 0; // XOR-ed into the trailer's CRC-32
    std::uint32_t size_change = 0; // added to the trailer's length
    std::uint32_t header_crc_change = 0;

    std::string bytes() const
    {
        // Each bit follows from a filled field, so flags and layout agree: with all four optional
        // parts the byte is 0x04 | 0x08 | 0x10 | 0x02 = 0x1e.
        unsigned char f = flags;
        if (!extra.empty()) f |= 0x04;
        if (!name.empty()) f |= 0x08;
        if (!comment.empty()) f |= 0x10;
        if (header_crc) f |= 0x02;
        // The fixed part is 10 bytes: two of signature, method, flags, four of time, and two
        // single bytes. The optional parts must follow in the order extra, name, comment, CRC,
        // because a decoder finds them by that order alone.
        std::string out = std::string("\x1f\x8b", 2) + static_cast<char>(method) + static_cast<char>(f) +
                          le(1700000000, 4) + '\0' + '\3';
        if (!extra.empty()) out += le(static_cast<std::uint32_t>(extra.size()), 2) + extra;
        if (!name.empty()) out += name + '\0';
        if (!comment.empty()) out += comment + '\0';
        // Has to come after the other header fields and before the data, as it covers everything
        // in out so far. Only the low 16 bits of the CRC-32 are stored.
        if (header_crc) out += le((ab::crc32_of(out) ^ header_crc_change) & 0xffff, 2);
        out += ab::raw_deflate(data);
        // The trailer's CRC and length describe the data before compression, not the Deflate
        // bytes.
        out += le(ab::crc32_of(data) ^ crc_change, 4);
        out += le(static_cast<std::uint32_t>(data.size()) + size_change, 4);
        return out;
    }
};

// What the decoder gives, or the text of its failure.
std::string decode(const std::string& bytes)
{
    // Declared outside the try block so that it outlives the decoder reading from it.
    MemorySource input(bytes);
    try {
        auto decoder = make_decoder(Codec::gzip, input);
        std::string out;
        unsigned char buffer[7]; // small on purpose: members end in the middle of a read
        while (std::size_t n = decoder->read(buffer, sizeof buffer))
            out.append(reinterpret_cast<char*>(buffer), n);
        return out;
    } catch (const DecodeError& error) {
        // A failure replaces the output: bytes decoded before it are dropped, which is why damage
        // in a second member expects the error alone.
        return std::string("error: ") + error.what();
    }
}

// The decoder's exact messages, for damaged data and for data that breaks off, behind the prefix
// that decode() adds.
const std::string CORRUPT = "error: 압축된 데이터가 손상되어 풀 수 없습니다.";
const std::string TRUNCATED = "error: 압축된 데이터가 중간에 끊겨 있습니다.";

} // namespace

TEST(GzipDecoder, HeaderFieldsAndTrailersAreReadAndChecked)
{
    Member all;
    // The length is given because the text holds a zero byte: two letters, a two-byte length of 4,
    // then four bytes of content make 8.
    all.extra = std::string("AP\4\0abcd", 8);
    all.name = "이름.tar";
    all.comment = "a comment";
    all.header_crc = true;
    const std::string full = all.bytes();
    Member plain;
    plain.data = "second member";

    // The change is applied before bytes() computes the header CRC, so a reserved flag or an odd
    // method still sits under a matching CRC. The refusal must then come from the field itself.
    const auto changed = [](auto change) {
        Member m;
        m.header_crc = true;
        change(m);
        return m.bytes();
    };
    struct Case {
        const char* label;
        std::string bytes;
        std::string expected;
    };
    // The first cut keeps 10 fixed bytes, 2 of extra length, 8 of extra and 3 of the name, which
    // is its first Korean letter. The second leaves 5 of the trailer's 8 bytes: the CRC and one
    // byte of the length.
    const std::vector<Case> cases = {
        {"every optional field", full, all.data},
        {"written by zlib", ab::gzip("from zlib"), "from zlib"},
        {"two members, then junk that is ignored", full + plain.bytes() + "junk", all.data + plain.data},
        {"an empty member", changed([](Member& m) { m.data.clear(); }), ""},
        {"header CRC wrong", changed([](Member& m) { m.header_crc_change = 1; }), CORRUPT},
        {"a reserved flag set", changed([](Member& m) { m.flags = 0x20; }), CORRUPT},
        {"a method other than Deflate", changed([](Member& m) { m.method = 7; }), CORRUPT},
        {"data CRC-32 wrong", changed([](Member& m) { m.crc_change = 0x80000000; }), CORRUPT},
        {"length wrong", changed([](Member& m) { m.size_change = 1; }), CORRUPT},
        {"damage in the second member", full + changed([](Member& m) { m.crc_change = 1; }), CORRUPT},
        {"cut inside the name", full.substr(0, 10 + 2 + 8 + 3), TRUNCATED},
        {"cut inside the trailer", full.substr(0, full.size() - 3), TRUNCATED},
        {"nothing at all", "", TRUNCATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decode(c.bytes), c.expected);
    }
}
