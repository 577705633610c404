/*
 * Encrypts and decrypts ZIP entry data in place with either the traditional PKWARE stream cipher
 * or WinZip AES, and derives keys from passwords. Both ciphers are stateful: each byte processed
 * moves the object on, so one object serves one entry in one direction, with its data passed in
 * order. The traditional cipher must process its header before the data. The AES cipher
 * authenticates the ciphertext as it goes, and its tag is taken after the last byte.
 */
#include "zip_crypto.h"

#include "platform.h"

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/memxor.h>
#include <nettle/nettle-meta.h>
#include <nettle/pbkdf2.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zip_service::crypto {

void wipe(void* data, std::size_t size) noexcept
{
    // Writing through a volatile pointer keeps the compiler from dropping the stores when the
    // memory is about to go out of use.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) *p++ = 0;
}

void pbkdf2_sha1(Bytes password, Bytes salt, unsigned rounds, MutableBytes out)
{
    nettle_pbkdf2_hmac_sha1(password.size(), password.data(), rounds, salt.size(), salt.data(), out.size(),
                            out.data());
}

// --- traditional PKWARE encryption -------------------------------------------

namespace {

// One byte through CRC-32, as the cipher's key schedule steps it.
std::uint32_t crc32_step(std::uint32_t crc, unsigned char byte) noexcept
{
    // Only zlib's table is used, because crc32() inverts the value before and after, which the key
    // schedule must not do.
    static const z_crc_t* const table = get_crc_table();
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

} // namespace

TraditionalCipher::TraditionalCipher(Bytes password) : _keys{0x12345678, 0x23456789, 0x34567890}
{
    for (unsigned char c : password) update(c);
}

TraditionalCipher::~TraditionalCipher() { wipe(_keys, sizeof _keys); }

// Takes the plaintext byte in both directions. The order matters: the new first key feeds the
// second, whose top byte feeds the third.
void TraditionalCipher::update(unsigned char plain) noexcept
{
    _keys[0] = crc32_step(_keys[0], plain);
    _keys[1] = (_keys[1] + (_keys[0] & 0xFF)) * 134775813u + 1;
    _keys[2] = crc32_step(_keys[2], static_cast<unsigned char>(_keys[1] >> 24));
}

unsigned char TraditionalCipher::stream_byte() const noexcept
{
    // With 16 bits kept, the product is at most 65535 * 65534, which still fits in 32 bits.
    const std::uint32_t temp = (_keys[2] | 2) & 0xFFFF;
    return static_cast<unsigned char>((temp * (temp ^ 1)) >> 8);
}

void TraditionalCipher::decrypt(MutableBytes data) noexcept
{
    for (unsigned char& c : data) {
        c = static_cast<unsigned char>(c ^ stream_byte());
        update(c);
    }
}

void TraditionalCipher::encrypt(MutableBytes data) noexcept
{
    for (unsigned char& c : data) {
        // The buffer is overwritten in place, so the plaintext is kept for the key update.
        const unsigned char plain = c;
        c = static_cast<unsigned char>(c ^ stream_byte());
        update(plain);
    }
}

bool TraditionalCipher::header_matches(std::span<const unsigned char, TRADITIONAL_HEADER_SIZE> header,
                                       unsigned char check_byte) noexcept
{
    // Works on a copy, so the caller's header stays encrypted, but the keys advance past it and
    // the entry's data can follow directly. One byte is compared, so about 1 in 256 wrong
    // passwords still match.
    std::array<unsigned char, TRADITIONAL_HEADER_SIZE> plain;
    std::copy(header.begin(), header.end(), plain.begin());
    decrypt(plain);
    return plain.back() == check_byte;
}

std::array<unsigned char, TRADITIONAL_HEADER_SIZE> TraditionalCipher::make_header(unsigned char check_byte)
{
    std::array<unsigned char, TRADITIONAL_HEADER_SIZE> header;
    platform::system_random(header.data(), header.size() - 1);
    header.back() = check_byte;
    // Leaves the keys advanced past the header, ready for the entry's data.
    encrypt(header);
    return header;
}

// --- WinZip AES ----------------------------------------------------------------

namespace {

// Counter blocks encrypted in one call, so that Nettle can pipeline them.
constexpr std::size_t KEYSTREAM_BLOCKS = 64;

} // namespace

struct AesCipher::State {
    union {
        aes128_ctx aes128;
        aes192_ctx aes192;
        aes256_ctx aes256;
    } aes;
    const nettle_cipher* cipher = nullptr;
    hmac_sha1_ctx hmac;
    // The next counter block: a 128-bit little-endian number.
    unsigned char counter[AES_BLOCK_SIZE] = {1};
    unsigned char keystream[KEYSTREAM_BLOCKS * AES_BLOCK_SIZE];
    // Starting at the full size marks the keystream as spent, so the first use generates it.
    std::size_t used = sizeof keystream;

    ~State() { wipe(this, sizeof *this); }
};

std::size_t aes_key_size(AesStrength strength) noexcept
{
    switch (strength) {
    case AesStrength::aes128: return 16;
    case AesStrength::aes192: return 24;
    case AesStrength::aes256: return 32;
    }
    // Reached only by a value outside the enumerators; the AesCipher constructor then throws.
    return 32;
}

std::size_t aes_salt_size(AesStrength strength) noexcept { return aes_key_size(strength) / 2; }

AesCipher::AesCipher(AesStrength strength, Bytes password, Bytes salt) : _state(std::make_unique<State>())
{
    const std::size_t key_size = aes_key_size(strength);
    // Encryption key, authentication key, verifier.
    unsigned char material[2 * 32 + AES_VERIFIER_SIZE];
    // For AES-128 the encryption key is at offset 0, the authentication key at 16 and the verifier
    // at 32.
    const std::size_t material_size = 2 * key_size + AES_VERIFIER_SIZE;
    pbkdf2_sha1(password, salt, AES_KEY_ROUNDS, MutableBytes(material, material_size));

    State& s = *_state;
    switch (strength) {
    case AesStrength::aes128: s.cipher = &nettle_aes128; break;
    case AesStrength::aes192: s.cipher = &nettle_aes192; break;
    case AesStrength::aes256: s.cipher = &nettle_aes256; break;
    }
    if (s.cipher == nullptr) throw std::invalid_argument("AES strength");
    s.cipher->set_encrypt_key(&s.aes, material);
    nettle_hmac_sha1_set_key(&s.hmac, key_size, material + key_size);
    std::memcpy(_verifier.data(), material + 2 * key_size, AES_VERIFIER_SIZE);
    wipe(material, sizeof material);
}

// Defined here because destroying the owned State needs its complete type.
AesCipher::~AesCipher() = default;

bool AesCipher::verifier_matches(Bytes stored) const noexcept
{
    return stored.size() == AES_VERIFIER_SIZE &&
           nettle_memeql_sec(stored.data(), _verifier.data(), AES_VERIFIER_SIZE);
}

// Unused keystream carries over between calls, so the chunk sizes don't affect the result. After a
// first call of 100 bytes, a call of 1000 uses the remaining 924, refills, and takes 76 more.
void AesCipher::apply_keystream(MutableBytes data) noexcept
{
    State& s = *_state;
    std::size_t done = 0;
    while (done < data.size()) {
        if (s.used == sizeof s.keystream) {
            for (std::size_t block = 0; block < KEYSTREAM_BLOCKS; ++block) {
                std::memcpy(s.keystream + block * AES_BLOCK_SIZE, s.counter, AES_BLOCK_SIZE);
                // Carries from the first byte upward: 255, 0 becomes 0, 1.
                for (unsigned char& byte : s.counter)
                    if (++byte != 0) break;
            }
            s.cipher->encrypt(&s.aes, sizeof s.keystream, s.keystream, s.keystream);
            s.used = 0;
        }
        const std::size_t n = std::min(data.size() - done, sizeof s.keystream - s.used);
        nettle_memxor(data.data() + done, s.keystream + s.used, n);
        s.used += n;
        done += n;
    }
}

void AesCipher::decrypt(MutableBytes data) noexcept
{
    // The HMAC covers ciphertext, so it must run before the buffer is decrypted; encrypt() does
    // the reverse.
    nettle_hmac_sha1_update(&_state->hmac, data.size(), data.data());
    apply_keystream(data);
}

void AesCipher::encrypt(MutableBytes data) noexcept
{
    apply_keystream(data);
    nettle_hmac_sha1_update(&_state->hmac, data.size(), data.data());
}

std::array<unsigned char, AES_TAG_SIZE> AesCipher::tag() noexcept
{
    std::array<unsigned char, AES_TAG_SIZE> code;
    // The digest call also resets the HMAC for a new message, so a second call, directly or
    // through tag_matches(), would not give this entry's tag.
    nettle_hmac_sha1_digest(&_state->hmac, code.size(), code.data());
    return code;
}

bool AesCipher::tag_matches(Bytes stored) noexcept
{
    const auto code = tag();
    return stored.size() == AES_TAG_SIZE && nettle_memeql_sec(stored.data(), code.data(), AES_TAG_SIZE);
}

std::vector<unsigned char> AesCipher::make_salt(AesStrength strength)
{
    std::vector<unsigned char> salt(aes_salt_size(strength));
    platform::system_random(salt.data(), salt.size());
    return salt;
}

} // namespace zip_service::crypto
