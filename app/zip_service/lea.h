// LEA, the Korean 128-bit block cipher (KS X 3246), encryption direction
// only: EGG uses it in counter mode. No library we build with provides it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zip_service::crypto {

class LeaCipher {
public:
    // A key of 16, 24 or 32 bytes.
    LeaCipher(const unsigned char* key, std::size_t key_size);
    ~LeaCipher();
    LeaCipher(const LeaCipher&) = delete;
    LeaCipher& operator=(const LeaCipher&) = delete;

    void encrypt_block(const unsigned char in[16], unsigned char out[16]) const noexcept;

private:
    std::uint32_t _round_keys[32][6];
    unsigned _rounds = 0; // 24, 28 or 32
};

} // namespace zip_service::crypto
