#include "crypto/zip_crypto.h"

#include "platform/platform.h"

#include <cryptopp/aes.h>
#include <cryptopp/hmac.h>
#include <cryptopp/lea.h>
#include <cryptopp/misc.h>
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

// PBKDF2 as Crypto++'s PKCS5_PBKDF2_HMAC computes it, but at a fraction of
// the cost: WinZip AES derives a new key for every member, and with
// thousands of small files that derivation, not the compression, was most
// of the work. Three things make it cheap, the compression function staying
// Crypto++'s SHA1::Transform:
// - the HMAC key blocks (key xor ipad, key xor opad) are hashed once, and
//   each round starts from those two states instead of hashing them again;
// - a round hashes one 20-byte value, so its single message block, padding
//   and length included, is laid out once and only its first five words
//   change;
// - the output blocks (four for a 256-bit key) are independent chains, run
//   side by side so that the processor overlaps their compressions.
namespace {

using Word = CryptoPP::word32;
constexpr std::size_t SHA1_WORDS = CryptoPP::SHA1::DIGESTSIZE / 4;
constexpr std::size_t SHA1_BLOCK = CryptoPP::SHA1::BLOCKSIZE;
// Chains run side by side: enough for AES-256's 66 bytes of key material.
constexpr std::size_t CHAINS = 4;

Word big_endian_word(const unsigned char* p) noexcept
{
    return (Word{p[0]} << 24) | (Word{p[1]} << 16) | (Word{p[2]} << 8) | Word{p[3]};
}

// The state after one block of the HMAC key xored with `pad`.
void keyed_state(const unsigned char (&key)[SHA1_BLOCK], unsigned char pad, Word (&state)[SHA1_WORDS])
{
    Word block[SHA1_BLOCK / 4];
    for (std::size_t i = 0; i < SHA1_BLOCK / 4; ++i) {
        unsigned char padded[4];
        for (std::size_t j = 0; j < 4; ++j) padded[j] = static_cast<unsigned char>(key[4 * i + j] ^ pad);
        block[i] = big_endian_word(padded);
    }
    CryptoPP::SHA1::InitState(state);
    CryptoPP::SHA1::Transform(state, block);
    wipe(block, sizeof block);
}

// The last (and only) message block after a key block: a 20-byte value, the
// 0x80 end mark, and the length in bits of key block and value.
struct DigestBlock {
    alignas(16) Word words[SHA1_BLOCK / 4] = {};
    DigestBlock()
    {
        words[SHA1_WORDS] = 0x80000000u;
        words[SHA1_BLOCK / 4 - 1] = (SHA1_BLOCK + CryptoPP::SHA1::DIGESTSIZE) * 8;
    }
};

} // namespace

void pbkdf2_sha1(Bytes password, Bytes salt, unsigned rounds, MutableBytes out)
{
    // The HMAC key: the password, or its digest when longer than a block.
    unsigned char key[SHA1_BLOCK] = {};
    if (password.size() > SHA1_BLOCK)
        CryptoPP::SHA1().CalculateDigest(key, password.data(), password.size());
    else
        std::copy(password.begin(), password.end(), key);
    Word inner[SHA1_WORDS];
    Word outer[SHA1_WORDS];
    keyed_state(key, 0x36, inner);
    keyed_state(key, 0x5c, outer);

    CryptoPP::HMAC<CryptoPP::SHA1> first_round(password.data(), password.size());
    std::uint32_t block_index = 1;
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t chains = std::min(CHAINS, (out.size() - done + CryptoPP::SHA1::DIGESTSIZE - 1) /
                                                        CryptoPP::SHA1::DIGESTSIZE);
        // U1 = HMAC(password, salt || INT(i)) through Crypto++'s HMAC; the
        // rounds after it go through the kept states.
        DigestBlock chain[CHAINS];
        Word sum[CHAINS][SHA1_WORDS];
        for (std::size_t c = 0; c < chains; ++c) {
            const std::uint32_t index = block_index + static_cast<std::uint32_t>(c);
            const unsigned char index_bytes[4] = {
                static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
            unsigned char u[CryptoPP::SHA1::DIGESTSIZE];
            first_round.Update(salt.data(), salt.size());
            first_round.Update(index_bytes, sizeof index_bytes);
            first_round.Final(u);
            for (std::size_t w = 0; w < SHA1_WORDS; ++w)
                sum[c][w] = chain[c].words[w] = big_endian_word(u + 4 * w);
            wipe(u, sizeof u);
        }
        // Each round hashes chain[c] (holding U) into inner_digest[c], whose
        // first words are then the message of the outer hash, which leaves
        // the next U in chain[c]: no copies beyond the start states.
        DigestBlock inner_digest[CHAINS];
        for (unsigned round = 1; round < rounds; ++round) {
            for (std::size_t c = 0; c < chains; ++c) {
                std::copy(std::begin(inner), std::end(inner), inner_digest[c].words);
                CryptoPP::SHA1::Transform(inner_digest[c].words, chain[c].words);
            }
            for (std::size_t c = 0; c < chains; ++c) {
                std::copy(std::begin(outer), std::end(outer), chain[c].words);
                CryptoPP::SHA1::Transform(chain[c].words, inner_digest[c].words);
            }
            for (std::size_t c = 0; c < chains; ++c)
                for (std::size_t w = 0; w < SHA1_WORDS; ++w) sum[c][w] ^= chain[c].words[w];
        }
        wipe(inner_digest, sizeof inner_digest);
        for (std::size_t c = 0; c < chains; ++c) {
            for (std::size_t i = 0; i < CryptoPP::SHA1::DIGESTSIZE && done < out.size(); ++i, ++done)
                out[done] = static_cast<unsigned char>(sum[c][i / 4] >> (24 - 8 * (i % 4)));
        }
        block_index += static_cast<std::uint32_t>(chains);
        wipe(chain, sizeof chain);
        wipe(sum, sizeof sum);
    }
    wipe(key, sizeof key);
    wipe(inner, sizeof inner);
    wipe(outer, sizeof outer);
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
    unsigned char material[2 * 32 + AES_VERIFIER_SIZE];
    const std::size_t material_size = 2 * key_size + AES_VERIFIER_SIZE;
    pbkdf2_sha1(password, salt, AES_KEY_ROUNDS, MutableBytes(material, material_size));
    set_keys(block_cipher, key_size, material);
    wipe(material, sizeof material);
}

CounterModeCipher::CounterModeCipher(const AesKeys& keys) : _state(std::make_unique<State>())
{
    set_keys(BlockCipher::aes, aes_key_size(keys._strength), keys._material.data());
}

void CounterModeCipher::set_keys(BlockCipher block_cipher, std::size_t key_size,
                                 const unsigned char* material)
{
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

AesCipher::AesCipher(const AesKeys& keys) : CounterModeCipher(keys) {}

AesKeys::AesKeys(AesStrength strength, Bytes password) : _strength(strength)
{
    const std::size_t key_size = aes_key_size(strength);
    platform::system_random(_salt.data(), aes_salt_size(strength));
    pbkdf2_sha1(password, salt(), AES_KEY_ROUNDS,
                MutableBytes(_material.data(), 2 * key_size + AES_VERIFIER_SIZE));
}

AesKeys::~AesKeys() { wipe(_material.data(), _material.size()); }

LeaCipher::LeaCipher(std::size_t key_size, Bytes password, Bytes salt)
    : CounterModeCipher(BlockCipher::lea, key_size, password, salt)
{
}

} // namespace zip_service::crypto
