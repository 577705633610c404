// Keys made ahead must be keys for the password, each with its own salt,
// whether a supply thread or the taker made them.
#include "zip/aes_key_supply.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace zip_service;
using crypto::AesStrength;

// What the data encrypts to under a cipher, with its code.
std::vector<unsigned char> sealed(crypto::AesCipher& cipher)
{
    std::vector<unsigned char> data(100, 0x5a);
    cipher.encrypt(data);
    const auto tag = cipher.tag();
    data.insert(data.end(), tag.begin(), tag.end());
    return data;
}

TEST(AesKeySupply, HandsOutKeysForThePasswordEachWithItsOwnSalt)
{
    const std::string password = "암호 supply";
    const struct {
        AesStrength strength;
        std::size_t threads;
        std::size_t expected; // said before taking; 0: never said
        std::size_t taken;
    } cases[] = {
        {AesStrength::aes256, 0, 5, 5}, // every key derived by the taker
        {AesStrength::aes256, 3, 40, 60}, // more taken than expected
        {AesStrength::aes128, 2, 0, 20}, // the count never said
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.taken) + " taken");
        AesKeySupply supply(c.strength, password, c.threads);
        if (c.expected > 0) supply.expect(c.expected);
        std::set<std::vector<unsigned char>> salts;
        for (std::size_t i = 0; i < c.taken; ++i) {
            const crypto::AesKeys keys = supply.take();
            ASSERT_EQ(keys.salt().size(), crypto::aes_salt_size(c.strength));
            salts.emplace(keys.salt().begin(), keys.salt().end());
            crypto::AesCipher ahead(keys);
            crypto::AesCipher direct(c.strength, crypto::password_bytes(password), keys.salt());
            EXPECT_EQ(ahead.verifier(), direct.verifier());
            EXPECT_EQ(sealed(ahead), sealed(direct));
        }
        EXPECT_EQ(salts.size(), c.taken);
    }
}

} // namespace
