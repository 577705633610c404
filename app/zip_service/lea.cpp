// LEA as KS X 3246 defines it: a block of four 32-bit words (little-endian);
// every round mixes them with six round-key words by addition, rotation and
// exclusive or. The key schedule adds rotated constants to the key's words.
#include "lea.h"

#include "zip_crypto.h"

#include <stdexcept>

namespace zip_service::crypto {

namespace {

// The key schedule's constants.
constexpr std::uint32_t DELTA[8] = {0xc3efe9db, 0x44626b02, 0x79e27c8a, 0x78df30ec,
                                    0x715ea49e, 0xc785da0a, 0xe04ef22a, 0xe5c40957};

constexpr std::uint32_t rol(std::uint32_t x, unsigned n) noexcept
{
    // Counts wrap at 32: the key schedule passes i + j up to 36, which turns by 4. Zero needs its
    // own case because x >> 32 is undefined; ror with a count of 0 gets here as 32 and returns x
    // unchanged.
    n &= 31;
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}
constexpr std::uint32_t ror(std::uint32_t x, unsigned n) noexcept { return rol(x, 32 - (n & 31)); }

std::uint32_t load(const unsigned char* p) noexcept
{
    // The top byte is widened first, since shifting a promoted int by 24 could reach its sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void store(std::uint32_t x, unsigned char* p) noexcept
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(x >> (8 * i));
}

} // namespace

LeaCipher::LeaCipher(const unsigned char* key, std::size_t key_size)
{
    std::uint32_t t[8] = {};
    // Runs before the size is checked, so it stops at eight words and takes whole words only; a
    // size outside the three cases then throws.
    for (std::size_t i = 0; i < key_size / 4 && i < 8; ++i) t[i] = load(key + 4 * i);
    switch (key_size) {
    case 16:
        _rounds = 24;
        for (unsigned i = 0; i < _rounds; ++i) {
            const std::uint32_t d = DELTA[i % 4];
            t[0] = rol(t[0] + rol(d, i), 1);
            t[1] = rol(t[1] + rol(d, i + 1), 3);
            t[2] = rol(t[2] + rol(d, i + 2), 6);
            t[3] = rol(t[3] + rol(d, i + 3), 11);
            // Four key words fill six places, so t[1] serves three times in each round.
            const std::uint32_t words[6] = {t[0], t[1], t[2], t[1], t[3], t[1]};
            for (int j = 0; j < 6; ++j) _round_keys[i][j] = words[j];
        }
        break;
    case 24:
        _rounds = 28;
        for (unsigned i = 0; i < _rounds; ++i) {
            const std::uint32_t d = DELTA[i % 6];
            static constexpr unsigned shifts[6] = {1, 3, 6, 11, 13, 17};
            for (unsigned j = 0; j < 6; ++j) {
                t[j] = rol(t[j] + rol(d, i + j), shifts[j]);
                _round_keys[i][j] = t[j];
            }
        }
        break;
    case 32:
        _rounds = 32;
        for (unsigned i = 0; i < _rounds; ++i) {
            const std::uint32_t d = DELTA[i % 8];
            static constexpr unsigned shifts[6] = {1, 3, 6, 11, 13, 17};
            for (unsigned j = 0; j < 6; ++j) {
                // Six of the eight words are updated per round, and the window moves on by six:
                // round 0 takes t[0] to t[5], round 1 takes t[6], t[7], then t[0] to t[3].
                std::uint32_t& word = t[(6 * i + j) % 8];
                word = rol(word + rol(d, i + j), shifts[j]);
                _round_keys[i][j] = word;
            }
        }
        break;
    default: throw std::invalid_argument("LEA key size");
    }
    wipe(t, sizeof t);
}

LeaCipher::~LeaCipher() { wipe(_round_keys, sizeof _round_keys); }

// The whole input is loaded before anything is stored, so in and out may be the same buffer.
void LeaCipher::encrypt_block(const unsigned char in[16], unsigned char out[16]) const noexcept
{
    std::uint32_t x0 = load(in), x1 = load(in + 4), x2 = load(in + 8), x3 = load(in + 12);
    for (unsigned i = 0; i < _rounds; ++i) {
        const std::uint32_t* k = _round_keys[i];
        // The three sums all read the old words, so none may be written back until y2 is known.
        const std::uint32_t y0 = rol((x0 ^ k[0]) + (x1 ^ k[1]), 9);
        const std::uint32_t y1 = ror((x1 ^ k[2]) + (x2 ^ k[3]), 5);
        const std::uint32_t y2 = ror((x2 ^ k[4]) + (x3 ^ k[5]), 3);
        // The old x0 moves to x3 unmixed and must be saved before y0 replaces it.
        x3 = x0;
        x0 = y0;
        x1 = y1;
        x2 = y2;
    }
    store(x0, out);
    store(x1, out + 4);
    store(x2, out + 8);
    store(x3, out + 12);
}

} // namespace zip_service::crypto
