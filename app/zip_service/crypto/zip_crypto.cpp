#include "crypto/zip_crypto.h"

#include "platform/platform.h"

#include <cryptopp/aes.h>
#include <cryptopp/hmac.h>
#include <cryptopp/lea.h>
#include <cryptopp/misc.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zip_service::crypto {

void wipe(void* data, std::size_t size) noexcept
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) *p++ = 0;
}

void pbkdf2_sha1(Bytes password, Bytes salt, unsigned rounds, MutableBytes out)
{
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1>().DeriveKey(
        out.data(), out.size(), 0, password.data(), password.size(), salt.data(), salt.size(), rounds);
}

// --- traditional PKWARE encryption -------------------------------------------

namespace {

// One byte through CRC-32, as the cipher's key schedule steps it.
std::uint32_t crc32_step(std::uint32_t crc, unsigned char byte) noexcept
{
    static const z_crc_t* const table = get_crc_table();
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

} // namespace

TraditionalCipher::TraditionalCipher(Bytes password) : _keys{0x12345678, 0x23456789, 0x34567890}
{
    for (unsigned char c : password) update(c);
}

TraditionalCipher::~TraditionalCipher() { wipe(_keys, sizeof _keys); }

void TraditionalCipher::update(unsigned char plain) noexcept
{
    _keys[0] = crc32_step(_keys[0], plain);
    _keys[1] = (_keys[1] + (_keys[0] & 0xFF)) * 134775813u + 1;
    _keys[2] = crc32_step(_keys[2], static_cast<unsigned char>(_keys[1] >> 24));
}

unsigned char TraditionalCipher::stream_byte() const noexcept
{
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
        const unsigned char plain = c;
        c = static_cast<unsigned char>(c ^ stream_byte());
        update(plain);
    }
}

bool TraditionalCipher::header_matches(std::span<const unsigned char, TRADITIONAL_HEADER_SIZE> header,
                                       unsigned char check_byte) noexcept
{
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
    encrypt(header);
    return header;
}

// --- WinZip AES and EGG's LEA -------------------------------------------------

namespace {

constexpr std::size_t BLOCK_SIZE = 16;
// Counter blocks encrypted in one call, so that the block cipher can work on
// several at once.
constexpr std::size_t KEYSTREAM_BLOCKS = 64;

} // namespace

struct CounterModeCipher::State {
    std::unique_ptr<CryptoPP::BlockTransformation> cipher;
    CryptoPP::HMAC<CryptoPP::SHA1> hmac;
    // The next counter block, a 128-bit number; WinZip AES counts it
    // little-endian from 1, EGG's LEA big-endian from 0.
    unsigned char counter[BLOCK_SIZE] = {};
    bool big_endian = false;
    unsigned char keystream[KEYSTREAM_BLOCKS * BLOCK_SIZE];
    std::size_t used = sizeof keystream;

    // The cipher and the HMAC wipe their own keys.
    ~State()
    {
        wipe(counter, sizeof counter);
        wipe(keystream, sizeof keystream);
    }

    void step_counter() noexcept
    {
        if (big_endian) {
            for (std::size_t i = BLOCK_SIZE; i-- > 0;)
                if (++counter[i] != 0) break;
        } else {
            for (unsigned char& byte : counter)
                if (++byte != 0) break;
        }
    }
};

std::size_t aes_key_size(AesStrength strength) noexcept
{
    switch (strength) {
    case AesStrength::aes128: return 16;
    case AesStrength::aes192: return 24;
    case AesStrength::aes256: return 32;
    }
    return 32;
}

std::size_t aes_salt_size(AesStrength strength) noexcept { return aes_key_size(strength) / 2; }

CounterModeCipher::CounterModeCipher(BlockCipher block_cipher, std::size_t key_size, Bytes password,
                                     Bytes salt)
    : _state(std::make_unique<State>())
{
    if (key_size != 16 && key_size != 24 && key_size != 32) throw std::invalid_argument("key size");
    // Encryption key, authentication key, verifier.
    unsigned char material[2 * 32 + AES_VERIFIER_SIZE];
    const std::size_t material_size = 2 * key_size + AES_VERIFIER_SIZE;
    pbkdf2_sha1(password, salt, AES_KEY_ROUNDS, MutableBytes(material, material_size));

    State& s = *_state;
    if (block_cipher == BlockCipher::aes) {
        s.cipher = std::make_unique<CryptoPP::AES::Encryption>(material, key_size);
        s.counter[0] = 1;
    } else {
        s.cipher = std::make_unique<CryptoPP::LEA::Encryption>(material, key_size);
        s.big_endian = true;
    }
    s.hmac.SetKey(material + key_size, key_size);
    std::memcpy(_verifier.data(), material + 2 * key_size, AES_VERIFIER_SIZE);
    wipe(material, sizeof material);
}

CounterModeCipher::~CounterModeCipher() = default;

bool CounterModeCipher::verifier_matches(Bytes stored) const noexcept
{
    return stored.size() == AES_VERIFIER_SIZE &&
           CryptoPP::VerifyBufsEqual(stored.data(), _verifier.data(), AES_VERIFIER_SIZE);
}

void CounterModeCipher::apply_keystream(MutableBytes data) noexcept
{
    State& s = *_state;
    std::size_t done = 0;
    while (done < data.size()) {
        if (s.used == sizeof s.keystream) {
            for (std::size_t block = 0; block < KEYSTREAM_BLOCKS; ++block) {
                std::memcpy(s.keystream + block * BLOCK_SIZE, s.counter, BLOCK_SIZE);
                s.step_counter();
            }
            s.cipher->AdvancedProcessBlocks(s.keystream, nullptr, s.keystream, sizeof s.keystream,
                                            CryptoPP::BlockTransformation::BT_AllowParallel);
            s.used = 0;
        }
        const std::size_t n = std::min(data.size() - done, sizeof s.keystream - s.used);
        CryptoPP::xorbuf(data.data() + done, s.keystream + s.used, n);
        s.used += n;
        done += n;
    }
}

void CounterModeCipher::decrypt(MutableBytes data) noexcept
{
    _state->hmac.Update(data.data(), data.size());
    apply_keystream(data);
}

void CounterModeCipher::encrypt(MutableBytes data) noexcept
{
    apply_keystream(data);
    _state->hmac.Update(data.data(), data.size());
}

std::array<unsigned char, AES_TAG_SIZE> CounterModeCipher::tag() noexcept
{
    std::array<unsigned char, AES_TAG_SIZE> code;
    _state->hmac.TruncatedFinal(code.data(), code.size());
    return code;
}

bool CounterModeCipher::tag_matches(Bytes stored) noexcept
{
    const auto code = tag();
    return stored.size() == AES_TAG_SIZE &&
           CryptoPP::VerifyBufsEqual(stored.data(), code.data(), AES_TAG_SIZE);
}

AesCipher::AesCipher(AesStrength strength, Bytes password, Bytes salt)
    : CounterModeCipher(BlockCipher::aes, aes_key_size(strength), password, salt)
{
}

LeaCipher::LeaCipher(std::size_t key_size, Bytes password, Bytes salt)
    : CounterModeCipher(BlockCipher::lea, key_size, password, salt)
{
}

std::vector<unsigned char> AesCipher::make_salt(AesStrength strength)
{
    std::vector<unsigned char> salt(aes_salt_size(strength));
    platform::system_random(salt.data(), salt.size());
    return salt;
}

} // namespace zip_service::crypto
