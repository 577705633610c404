// The writing side: every stage takes bytes through one small interface and
// passes its result on to the next stage, down to the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zip_service {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
    // Writes whatever the stage still holds (a codec's trailer included).
    virtual void finish() = 0;
};

// Chunk size for reading member data and for codec output buffers: large
// enough to keep system calls rare, small enough that memory stays flat.
inline constexpr std::size_t STREAM_CHUNK_SIZE = 1u << 20;

} // namespace zip_service
