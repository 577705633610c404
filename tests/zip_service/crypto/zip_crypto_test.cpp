// The encryption primitives against known answers: RFC 6070 for PBKDF2,
// members that 7-Zip and Info-ZIP encrypt at test time for the two ZIP
// ciphers, and Crypto++'s own counter mode for EGG's LEA.
#include "crypto/zip_crypto.h"
#include "platform/platform.h"
#include "test_files.h"
#include "zip/zip_format.h"

#include <cryptopp/hmac.h>
#include <cryptopp/lea.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zip_service::crypto;
using test_support::ScratchDir;

std::string hex(Bytes bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<unsigned char> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Pbkdf2HmacSha1, MatchesRfc6070)
{
    struct Case {
        const char* password;
        const char* salt;
        unsigned rounds;
        std::size_t length;
        const char* expected;
    };
    const Case cases[] = {
        {"password", "salt", 1, 20, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", "salt", 2, 20, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"password", "salt", 4096, 20, "4b007901b765489abead49d926f721d065a429c1"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out(c.length);
        pbkdf2_sha1(password_bytes(c.password), password_bytes(c.salt), c.rounds, out);
        EXPECT_EQ(hex(out), c.expected) << c.password << " " << c.rounds;
    }
}

// The derivation keeps the HMAC states and runs output blocks side by side;
// Crypto++'s own PBKDF2 is the reference at the edges of that: a key that is
// hashed first (over 64 bytes) or not, an empty salt, one round, and output
// lengths around a digest and past the blocks computed at once.
TEST(Pbkdf2HmacSha1, MatchesCryptoppAcrossLengths)
{
    const std::size_t password_sizes[] = {0, 14, 64, 65, 150};
    const std::size_t salt_sizes[] = {0, 16, 61};
    const unsigned rounds_list[] = {1, 2, 1000};
    const std::size_t output_sizes[] = {1, 20, 21, 66, 81, 100};
    for (std::size_t password_size : password_sizes) {
        std::vector<unsigned char> password(password_size);
        for (std::size_t i = 0; i < password_size; ++i) password[i] = static_cast<unsigned char>(i * 7 + 1);
        for (std::size_t salt_size : salt_sizes) {
            std::vector<unsigned char> salt(salt_size);
            for (std::size_t i = 0; i < salt_size; ++i) salt[i] = static_cast<unsigned char>(0xF0 - i * 3);
            for (unsigned rounds : rounds_list) {
                for (std::size_t output_size : output_sizes) {
                    std::vector<unsigned char> ours(output_size);
                    std::vector<unsigned char> reference(output_size);
                    pbkdf2_sha1(password, salt, rounds, ours);
                    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1>().DeriveKey(
                        reference.data(), reference.size(), 0, password.data(), password.size(), salt.data(),
                        salt.size(), rounds);
                    EXPECT_EQ(hex(ours), hex(reference))
                        << "password " << password_size << ", salt " << salt_size << ", rounds " << rounds
                        << ", output " << output_size;
                }
            }
        }
    }
}

// One stored member as a peer wrote it: its local header fields and the
// bytes behind it.
struct PeerMember {
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint16_t dos_time = 0;
    std::vector<unsigned char> extra;
    std::vector<unsigned char> data; // compressed size bytes
};

PeerMember first_member(const std::string& archive)
{
    using namespace zip_service::zip_format;
    const auto* p = reinterpret_cast<const unsigned char*>(archive.data());
    PeerMember m;
    EXPECT_EQ(le32(p), LOCAL_HEADER_SIGNATURE);
    m.flags = le16(p + 6);
    m.dos_time = le16(p + 10);
    m.crc = le32(p + 14);
    const std::uint32_t size = le32(p + 18);
    const std::size_t extra_at = LOCAL_HEADER_SIZE + le16(p + 26);
    const std::size_t data_at = extra_at + le16(p + 28);
    m.extra.assign(p + extra_at, p + data_at);
    m.data.assign(p + data_at, p + data_at + size);
    return m;
}

// 5,000 bytes: several batches of keystream, and not a whole number of AES blocks.
std::string sample_content()
{
    std::string content;
    for (int i = 0; content.size() < 5000; ++i) content += "line " + std::to_string(i * 7919) + "\n";
    content.resize(5000);
    return content;
}

// Decrypts in uneven pieces, so that the stream's state between calls counts.
template <typename Cipher>
void decrypt_in_pieces(Cipher& cipher, MutableBytes data)
{
    const std::size_t pieces[] = {1, 15, 17, 1000, 1024};
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        const std::size_t n = std::min(pieces[i % std::size(pieces)], data.size() - at);
        cipher.decrypt(data.subspan(at, n));
        at += n;
    }
}

TEST(WinZipAes, DecryptsWhat7ZipEncryptsForEachKeySize)
{
    if (!test_support::tool_available("7zz")) GTEST_SKIP() << "7zz is not installed";
    const std::string content = sample_content();
    const std::string password = "open sesame"; // 7-Zip refuses other than ASCII here
    struct Case {
        const char* method;
        AesStrength strength;
    };
    for (const Case c : {Case{"AES128", AesStrength::aes128}, Case{"AES192", AesStrength::aes192},
                         Case{"AES256", AesStrength::aes256}}) {
        SCOPED_TRACE(c.method);
        ScratchDir dir;
        test_support::write_file(dir / "a.txt", content);
        ASSERT_EQ(test_support::run_command("cd " + test_support::shell_quote(dir.path()) +
                                            " && 7zz a -tzip -mx0 -mem=" + c.method + " -p" +
                                            test_support::shell_quote(password) + " out.zip a.txt >/dev/null")
                      .exit_code,
                  0);
        PeerMember m = first_member(test_support::read_file(dir / "out.zip"));
        ASSERT_EQ(m.extra.size(), 11u); // the AES field alone
        EXPECT_EQ(m.extra[8], static_cast<unsigned char>(c.strength));
        const std::size_t salt_size = aes_salt_size(c.strength);
        ASSERT_EQ(m.data.size(), salt_size + AES_VERIFIER_SIZE + content.size() + AES_TAG_SIZE);
        const Bytes salt(m.data.data(), salt_size);
        const Bytes stored_verifier(m.data.data() + salt_size, AES_VERIFIER_SIZE);
        MutableBytes body(m.data.data() + salt_size + AES_VERIFIER_SIZE, content.size());
        const Bytes stored_tag(body.data() + body.size(), AES_TAG_SIZE);

        AesCipher wrong(c.strength, password_bytes("open sesamE"), salt);
        EXPECT_FALSE(wrong.verifier_matches(stored_verifier));

        AesCipher cipher(c.strength, password_bytes(password), salt);
        ASSERT_TRUE(cipher.verifier_matches(stored_verifier));
        const std::vector<unsigned char> encrypted(body.begin(), body.end());
        decrypt_in_pieces(cipher, body);
        EXPECT_EQ(std::string(body.begin(), body.end()), content);
        EXPECT_TRUE(cipher.tag_matches(stored_tag));

        // Our own encryption of the plain text with the same salt gives 7-Zip's bytes.
        AesCipher encryptor(c.strength, password_bytes(password), salt);
        std::vector<unsigned char> again = bytes_of(content);
        encryptor.encrypt(again);
        EXPECT_EQ(again, encrypted);
        EXPECT_EQ(hex(encryptor.tag()), hex(stored_tag));

        // One flipped bit anywhere in the encrypted data fails the authentication.
        AesCipher tampered(c.strength, password_bytes(password), salt);
        std::vector<unsigned char> damaged = encrypted;
        damaged[4321] ^= 0x10;
        tampered.decrypt(damaged);
        EXPECT_FALSE(tampered.tag_matches(stored_tag));
    }
}

TEST(TraditionalCipher, DecryptsWhatInfoZipEncrypts)
{
    if (!test_support::tool_available("zip")) GTEST_SKIP() << "zip is not installed";
    const std::string content = sample_content();
    ScratchDir dir;
    test_support::write_file(dir / "a.txt", content);
    ASSERT_EQ(test_support::run_command("cd " + test_support::shell_quote(dir.path()) +
                                        " && zip -q -0 -P 'open sesame' out.zip a.txt")
                  .exit_code,
              0);
    PeerMember m = first_member(test_support::read_file(dir / "out.zip"));
    ASSERT_EQ(m.data.size(), TRADITIONAL_HEADER_SIZE + content.size());
    const bool sizes_follow = (m.flags & 0x0008) != 0;
    const auto check = static_cast<unsigned char>(sizes_follow ? m.dos_time >> 8 : m.crc >> 24);
    const std::span<const unsigned char, TRADITIONAL_HEADER_SIZE> header(m.data.data(),
                                                                         TRADITIONAL_HEADER_SIZE);

    TraditionalCipher wrong(password_bytes("open sesamE"));
    // A wrong password passes the check byte once in 256; this one does not.
    EXPECT_FALSE(wrong.header_matches(header, check));

    TraditionalCipher cipher(password_bytes("open sesame"));
    ASSERT_TRUE(cipher.header_matches(header, check));
    MutableBytes body(m.data.data() + TRADITIONAL_HEADER_SIZE, content.size());
    decrypt_in_pieces(cipher, body);
    EXPECT_EQ(std::string(body.begin(), body.end()), content);
}

TEST(TraditionalCipher, EncryptsWhatItDecrypts)
{
    const std::string content = sample_content();
    TraditionalCipher encryptor(password_bytes("암호"));
    const auto header = encryptor.make_header(0xA7);
    std::vector<unsigned char> data = bytes_of(content);
    encryptor.encrypt(data);
    EXPECT_NE(std::string(data.begin(), data.end()), content);

    TraditionalCipher decryptor(password_bytes("암호"));
    ASSERT_TRUE(decryptor.header_matches(header, 0xA7));
    decrypt_in_pieces(decryptor, data);
    EXPECT_EQ(std::string(data.begin(), data.end()), content);
}

// EGG's LEA counts its counter big-endian from zero, which is the standard
// counter mode: Crypto++'s CTR_Mode over the keys derived alike gives the
// bytes and the authentication code to expect, over enough data to refill
// the keystream and carry into the counter's second byte.
TEST(LeaCipher, MatchesStandardCounterModeForBothKeySizes)
{
    std::vector<unsigned char> plain(256 * 16 * 2 + 37);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7 + 3);
    const std::vector<unsigned char> salt_bytes = bytes_of("0123456789abcdef");
    for (const std::size_t key_size : {std::size_t{16}, std::size_t{32}}) {
        SCOPED_TRACE(key_size);
        const Bytes salt(salt_bytes.data(), key_size / 2);
        std::vector<unsigned char> keys(2 * key_size + AES_VERIFIER_SIZE);
        pbkdf2_sha1(password_bytes("암호 password"), salt, AES_KEY_ROUNDS, keys);

        std::vector<unsigned char> expected(plain.size());
        const unsigned char zero_counter[16] = {};
        CryptoPP::CTR_Mode<CryptoPP::LEA>::Encryption reference(keys.data(), key_size, zero_counter);
        reference.ProcessData(expected.data(), plain.data(), plain.size());
        CryptoPP::HMAC<CryptoPP::SHA1> mac(keys.data() + key_size, key_size);
        mac.Update(expected.data(), expected.size());
        unsigned char expected_tag[AES_TAG_SIZE];
        mac.TruncatedFinal(expected_tag, sizeof expected_tag);

        LeaCipher encryptor(key_size, password_bytes("암호 password"), salt);
        EXPECT_EQ(hex(encryptor.verifier()), hex(Bytes(keys.data() + 2 * key_size, AES_VERIFIER_SIZE)));
        std::vector<unsigned char> data = plain;
        std::size_t at = 0;
        for (const std::size_t piece : {std::size_t{5}, std::size_t{1019}, std::size_t{16}, plain.size()}) {
            const std::size_t n = std::min(piece, data.size() - at);
            encryptor.encrypt(MutableBytes(data).subspan(at, n));
            at += n;
        }
        EXPECT_EQ(data, expected);
        EXPECT_EQ(hex(encryptor.tag()), hex(Bytes(expected_tag)));

        LeaCipher decryptor(key_size, password_bytes("암호 password"), salt);
        decrypt_in_pieces(decryptor, data);
        EXPECT_EQ(data, plain);
        EXPECT_TRUE(decryptor.tag_matches(Bytes(expected_tag)));
    }
}

TEST(SystemRandom, GivesFreshBytesEveryCall)
{
    // Two draws of 300 bytes (more than getentropy gives at once) that are
    // equal, or a draw of zeros, would mean no random source at all.
    std::vector<unsigned char> a(300), b(300), zeros(300);
    zip_service::platform::system_random(a.data(), a.size());
    zip_service::platform::system_random(b.data(), b.size());
    EXPECT_NE(a, b);
    EXPECT_NE(a, zeros);
    EXPECT_NE(std::vector<unsigned char>(a.begin() + 256, a.end()), std::vector<unsigned char>(44));
    EXPECT_EQ(AesKeys(AesStrength::aes192, password_bytes("pw")).salt().size(), 12u);
}

} // namespace
