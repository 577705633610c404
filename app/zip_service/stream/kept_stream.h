// A decoded stream kept while it is read once, so that a second reading can
// start again from the beginning without decoding it again.
#pragma once

#include "codecs/byte_source.h"
#include "platform/platform.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zip_service {

// Passes the bytes of `inner` through and keeps a copy: in memory up to a
// small bound, beyond it in a scratch file in `scratch_folder` for as long
// as the free space there stays well above what the copy takes (the copy is
// read back while the unpacked files take their own space). When it cannot
// keep the copy it lets go of it; the caller then decodes again. So it does
// when `worth_a_file`, asked once with the bytes read so far when they no
// longer fit in memory, says that decoding again costs less than writing
// and reading the copy.
class KeptStream : public ByteSource {
public:
    KeptStream(ByteSource& inner, Path scratch_folder,
               std::function<bool(std::uint64_t read_so_far)> worth_a_file = {});
    ~KeptStream() override;

    std::size_t read(unsigned char* buffer, std::size_t size) override;
    // Once the copy is let go, skipped bytes are not copied anywhere.
    std::uint64_t skip(std::uint64_t count) override;
    bool lends() const override { return _inner.lends(); }
    std::size_t borrow(const unsigned char*& data, std::size_t size) override;

    // Whether the copy is complete; it is written out to its end here.
    bool kept();

    // Everything read through so far, from the start. Only after kept() said
    // yes; no more may be read through this object afterwards, and it must
    // outlive the result.
    std::unique_ptr<ByteSource> replay();

private:
    void keep(const unsigned char* data, std::size_t size);
    bool room_for_more() const;
    // Not enough room: the copy goes, and the archive is decoded again.
    void let_go();
    void write_pending();

    ByteSource& _inner;
    Path _scratch_folder;
    std::function<bool(std::uint64_t)> _worth_a_file;
    bool _keeping = true;
    std::vector<unsigned char> _memory;
    std::optional<platform::ScratchFile> _file;
    std::vector<unsigned char> _pending; // not yet in _file
    std::uint64_t _file_size = 0;
    std::uint64_t _next_space_check = 0;
};

} // namespace zip_service
