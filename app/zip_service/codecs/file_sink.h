// The end of every writing chain: the new archive file.
#pragma once

#include "codecs/byte_sink.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zip_service {

// Buffered writing to a new file, with the position known at all times so
// that a ZIP header can be rewritten once its entry's data is done.
class FileSink final : public ByteSink {
public:
    explicit FileSink(const Path& path);
    void write(const std::uint8_t* data, std::size_t size) override;
    void finish() override; // flushes and closes
    std::uint64_t position() const { return _flushed + _buffer.size(); }
    // Overwrites bytes already written at offset.
    void rewrite(std::uint64_t offset, const std::uint8_t* data, std::size_t size);

private:
    void flush();

    platform::OutputFile _file;
    std::vector<std::uint8_t> _buffer;
    std::uint64_t _flushed = 0;
};

} // namespace zip_service
