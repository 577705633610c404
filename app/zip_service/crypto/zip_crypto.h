// The two ways ZIP-family archives encrypt a member's data, free of any
// container's layout so that every reader and writer can use them:
//
// - the traditional PKWARE stream cipher (three 32-bit keys updated with
//   CRC-32 steps), behind a 12-byte encryption header whose last byte
//   checks the password;
// - WinZip's AES: PBKDF2-HMAC-SHA1 (1,000 rounds) over the password and a
//   salt gives the AES key, an HMAC-SHA1 key and a 2-byte verifier; the data
//   is AES in counter mode with a little-endian counter starting at 1, and
//   authenticated by the first 10 bytes of HMAC-SHA1 over the encrypted
//   bytes;
// - EGG's LEA (the Korean block cipher of KS X 3246): the same keys,
//   verifier and authentication, in counter mode with a big-endian counter
//   starting at 0.
//
// AES, LEA, SHA-1, HMAC and PBKDF2 come from Crypto++. Keys are wiped when
// the objects holding them go.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace zip_service::crypto {

using Bytes = std::span<const unsigned char>;
using MutableBytes = std::span<unsigned char>;

// The bytes of a password as a cipher takes them.
inline Bytes password_bytes(std::string_view password)
{
    return {reinterpret_cast<const unsigned char*>(password.data()), password.size()};
}

// Overwrites memory in a way the compiler keeps.
void wipe(void* data, std::size_t size) noexcept;

// --- traditional PKWARE encryption -------------------------------------------

constexpr std::size_t TRADITIONAL_HEADER_SIZE = 12;

class TraditionalCipher {
public:
    explicit TraditionalCipher(Bytes password);
    ~TraditionalCipher();
    TraditionalCipher(const TraditionalCipher&) = default;
    TraditionalCipher& operator=(const TraditionalCipher&) = default;

    // In place; each call goes on where the last one stopped.
    void decrypt(MutableBytes data) noexcept;
    void encrypt(MutableBytes data) noexcept;

    // Decrypts the encryption header in front of the data and tells whether
    // its last byte is `check_byte`: the high byte of the member's CRC-32, or
    // of its MS-DOS time when the sizes and CRC follow the data. One wrong
    // password in 256 passes; the CRC-32 catches it later.
    bool header_matches(std::span<const unsigned char, TRADITIONAL_HEADER_SIZE> header,
                        unsigned char check_byte) noexcept;

    // A new encryption header, random but for its check byte, encrypted.
    std::array<unsigned char, TRADITIONAL_HEADER_SIZE> make_header(unsigned char check_byte);

private:
    void update(unsigned char plain) noexcept;
    unsigned char stream_byte() const noexcept;

    std::uint32_t _keys[3];
};

// --- WinZip AES and EGG's LEA -------------------------------------------------

// The strength byte of the AES extra field.
enum class AesStrength : std::uint8_t { aes128 = 1, aes192 = 2, aes256 = 3 };

constexpr std::size_t AES_VERIFIER_SIZE = 2;
constexpr std::size_t AES_TAG_SIZE = 10;
constexpr unsigned AES_KEY_ROUNDS = 1000;

// 16, 24 or 32.
std::size_t aes_key_size(AesStrength strength) noexcept;
// 8, 12 or 16: half the key.
std::size_t aes_salt_size(AesStrength strength) noexcept;

// What WinZip AES derives from a password and a salt: the AES key, the
// HMAC-SHA1 key and the verifier, with the salt they came from. They do not
// depend on the data, so a writer can make them before it has read a byte.
class AesKeys {
public:
    // Draws a fresh salt from the system's random source and derives.
    AesKeys(AesStrength strength, Bytes password);
    ~AesKeys();
    AesKeys(const AesKeys&) = default;
    AesKeys& operator=(const AesKeys&) = default;

    AesStrength strength() const noexcept { return _strength; }
    Bytes salt() const noexcept { return {_salt.data(), aes_salt_size(_strength)}; }

private:
    friend class CounterModeCipher;
    AesStrength _strength;
    std::array<unsigned char, 16> _salt{};
    std::array<unsigned char, 2 * 32 + AES_VERIFIER_SIZE> _material{};
};

// A block cipher in counter mode behind WinZip's key derivation, verifier
// and authentication code; AesCipher and LeaCipher differ only in the block
// cipher and the way the counter counts.
class CounterModeCipher {
public:
    virtual ~CounterModeCipher();
    CounterModeCipher(const CounterModeCipher&) = delete;
    CounterModeCipher& operator=(const CounterModeCipher&) = delete;

    // The password verification value the keys came with: compare it with
    // the stored one before any data is decrypted.
    std::array<unsigned char, AES_VERIFIER_SIZE> verifier() const noexcept { return _verifier; }
    bool verifier_matches(Bytes stored) const noexcept;

    // In place, streaming: the authentication covers the encrypted bytes, so
    // decrypt authenticates before and encrypt after.
    void decrypt(MutableBytes data) noexcept;
    void encrypt(MutableBytes data) noexcept;

    // The authentication code of everything passed through so far; ends the
    // stream.
    std::array<unsigned char, AES_TAG_SIZE> tag() noexcept;
    // Compares the stored code with tag() in constant time.
    bool tag_matches(Bytes stored) noexcept;

protected:
    enum class BlockCipher { aes, lea };
    // Derives the keys from the password and a salt of half the key's size.
    CounterModeCipher(BlockCipher block_cipher, std::size_t key_size, Bytes password, Bytes salt);
    explicit CounterModeCipher(const AesKeys& keys);

private:
    struct State;
    // `material`: the encryption key, the authentication key, the verifier.
    void set_keys(BlockCipher block_cipher, std::size_t key_size, const unsigned char* material);
    void apply_keystream(MutableBytes data) noexcept;

    std::unique_ptr<State> _state;
    std::array<unsigned char, AES_VERIFIER_SIZE> _verifier{};
};

class AesCipher : public CounterModeCipher {
public:
    // `salt` holds aes_salt_size(strength) bytes.
    AesCipher(AesStrength strength, Bytes password, Bytes salt);
    // From keys derived beforehand; salt() is what goes in front of the data.
    explicit AesCipher(const AesKeys& keys);
};

class LeaCipher : public CounterModeCipher {
public:
    // A key of 16 or 32 bytes (LEA-128, LEA-256); `salt` holds half as many.
    LeaCipher(std::size_t key_size, Bytes password, Bytes salt);
};

// PBKDF2 with HMAC-SHA1, as RFC 8018 defines it; fills `out`.
void pbkdf2_sha1(Bytes password, Bytes salt, unsigned rounds, MutableBytes out);

} // namespace zip_service::crypto
