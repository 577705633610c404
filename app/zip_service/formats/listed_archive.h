// Archives whose members are all known before the first one is unpacked
// (EGG and ALZ): a member list, then one member's checked data at a time.
// One extraction, listing and test loop serves every such reader.
#pragma once

#include "codecs/decompress_stream.h"
#include "core/archive_reader.h"
#include "zip_service.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zip_service {

struct ListedMember {
    std::string name; // decoded, composed (NFC); "/" or "\" between folders
    EntryKind kind = EntryKind::file;
    std::uint64_t size = 0; // bytes once unpacked
    std::optional<MemberTime> modified;
    bool encrypted = false;
};

class ListedArchiveReader {
public:
    virtual ~ListedArchiveReader() = default;
    void set_password_prompt(MemberPasswordPrompt prompt) { _prompt = std::move(prompt); }
    bool can_ask_password() const { return static_cast<bool>(_prompt); }
    virtual const std::vector<ListedMember>& members() const = 0;
    // The data of a file member, decoded, its size and CRC-32 checked while
    // it is read. Whatever the reader cannot unpack (a method, a cipher) is
    // refused here, before the first byte. One stream at a time; members are
    // cheapest to open in list order.
    virtual std::unique_ptr<ByteSource> open(std::size_t index) = 0;

protected:
    // The password that `opens` accepts for the member: the last one that
    // worked, else what the prompt answers, asked again a few times while
    // the answers fail. Fails without a prompt, when the user declines, and
    // when no answer opens the member.
    std::string password_for(const std::string& member_name,
                             const std::function<bool(const std::string&)>& opens);

private:
    MemberPasswordPrompt _prompt;
    std::optional<std::string> _password;
};

// The data of an archive that may be cut into volumes: the volumes' useful
// parts one after the other, read as one run of bytes.
class VolumeChain {
public:
    // Adds bytes [begin, end) of the file at path.
    void add(const Path& path, std::uint64_t begin, std::uint64_t end);
    // The same for a file already open.
    void add(std::shared_ptr<FileSource> file, std::uint64_t begin, std::uint64_t end);
    std::uint64_t size() const { return _size; }
    std::size_t volume_count() const { return _segments.size(); }
    // Exactly size bytes at offset; false when the chain is shorter.
    bool read_at(std::uint64_t offset, unsigned char* buffer, std::size_t size);
    // Bytes [offset, offset + length) as a stream; the chain must outlive it.
    std::unique_ptr<ByteSource> range(std::uint64_t offset, std::uint64_t length);

private:
    friend class ChainRange;
    // Up to size bytes at offset from one volume; 0 past the end.
    std::size_t read_some(std::uint64_t offset, unsigned char* buffer, std::size_t size);

    struct Segment {
        std::shared_ptr<FileSource> file;
        std::uint64_t begin = 0; // in the file
        std::uint64_t start = 0; // in the chain
        std::uint64_t length = 0;
    };
    std::vector<Segment> _segments;
    std::uint64_t _size = 0;
};

// Reads a chain's headers front to back: little-endian numbers and runs of
// bytes. Reading or skipping past the chain's end throws an
// InvalidValueError with the format's own message.
class ChainCursor {
public:
    ChainCursor(VolumeChain& chain, std::string damaged_message, std::uint64_t position = 0)
        : _chain(chain),
          _damaged(std::move(damaged_message)),
          _position(position)
    {
    }

    std::uint64_t position() const { return _position; }
    bool at_end() const { return _position >= _chain.size(); }
    void skip(std::uint64_t count);
    std::string bytes(std::uint64_t count);
    void take(unsigned char* buffer, std::size_t size);
    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }
    // A number of 1 to 8 bytes.
    std::uint64_t number(std::size_t width);
    [[noreturn]] void damaged() const;

private:
    VolumeChain& _chain;
    std::string _damaged;
    std::uint64_t _position;
};

// The decoders the Korean formats use, each over one packed range.
enum class PackedMethod { stored, deflate, bzip2, lzma };

struct PackedPiece {
    PackedMethod method = PackedMethod::stored;
    std::uint64_t offset = 0; // in the chain
    std::uint64_t packed = 0;
    std::uint64_t unpacked = 0;
    std::uint32_t crc32 = 0;
};

// Undoes a member's encryption on its packed bytes, which it sees in order
// across all of its pieces.
class PieceCipher {
public:
    virtual ~PieceCipher() = default;
    virtual void decrypt(unsigned char* data, std::size_t size) = 0;
    // After the last packed byte: whether the bytes were authentic.
    virtual bool authentic() { return true; }
};

// The pieces decoded one after the other; each must come out at its
// recorded size with its CRC-32, else InvalidValueError naming the member.
// The name is the caller's and must outlive the stream.
std::unique_ptr<ByteSource> open_pieces(VolumeChain& chain, std::vector<PackedPiece> pieces,
                                        const std::string& member_name,
                                        std::shared_ptr<PieceCipher> cipher = nullptr);

// Lets `inner` hand out at most `limit` bytes, then fails unless it ends
// there: the member's total size is its file header's, not its blocks'.
std::unique_ptr<ByteSource> exactly(std::unique_ptr<ByteSource> inner, std::uint64_t size,
                                    const std::string& member_name);

// MS-DOS and Windows times, both the maker's wall clock.
std::optional<MemberTime> dos_member_time(std::uint32_t dos_date_time);
std::optional<MemberTime> filetime_member_time(std::uint64_t filetime);

// The common member loop's view of a listed archive: names with "/"
// between folders (these archives come from Windows, where "\" is one too),
// members in list order.
std::unique_ptr<ArchiveReader> as_archive_reader(std::unique_ptr<ListedArchiveReader> reader);

} // namespace zip_service
