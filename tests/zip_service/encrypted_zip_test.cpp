// Password-protected ZIP archives made at test time by the peers (Info-ZIP,
// 7-Zip, bsdtar, Python) and the peers' own samples: the right password
// unpacks them byte for byte, a wrong one writes nothing, damaged data
// leaves no file behind, and passwords are asked for again when a member
// needs another one.
#include "unpacking/extraction.h"
#include "unpacking_support.h"

#include <random>
#include <set>

using namespace zip_service;
using namespace test_support;

namespace {

const std::string WRONG = "암호가 올바르지 않습니다.";
const std::string NOT_AUTHENTIC =
    "암호화된 데이터의 인증에 실패했습니다. 파일이 손상되었거나 변조되었습니다.\n항목: ";
const std::string CRC_FAILED = "CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.\n항목: ";

const std::string KOREAN = "한글암호 1";

std::string noise(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random() % 5 == 0 ? random() & 0xFF : 'a' + random() % 3);
    return data;
}

const std::string TEXT = "급여 명세서\n" + std::string(3000, 'x') + "\n";
const std::string BLOB = noise(200000, 7);

void make_sources(const fs::path& dir)
{
    write_file(dir / "a.txt", TEXT);
    write_file(dir / "sub" / "b.bin", BLOB);
}

// Answers the questions from a list and records them; a question past the
// list fails as a non-interactive caller does.
struct Answers {
    std::vector<std::optional<std::string>> answers;
    std::vector<PasswordRequest> asked;

    PasswordProvider provider()
    {
        return [this](const PasswordRequest& request) -> std::optional<std::string> {
            asked.push_back(request);
            if (asked.size() > answers.size()) throw WrongPasswordError();
            return answers[asked.size() - 1];
        };
    }
};

// Writes a ZIP of stored members under the traditional scheme with the
// password's bytes as given, as Python sees them (zipfile reads but never
// writes this scheme).
const char* const PYTHON_ZIPCRYPTO = R"(
import os, struct, sys, zlib
out, password = sys.argv[1], bytes.fromhex(sys.argv[2])
# A decoy password whose bytes must pass each member's check byte as well.
decoy = bytes.fromhex(sys.argv[3]) if len(sys.argv) > 3 else None
def step(crc, b): return zlib.crc32(bytes([b]), crc ^ 0xffffffff) ^ 0xffffffff
class Keys:
    def __init__(self, pw):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for b in pw: self.update(b)
    def update(self, b):
        k = self.k
        k[0] = step(k[0], b)
        k[1] = ((k[1] + (k[0] & 0xff)) * 134775813 + 1) & 0xffffffff
        k[2] = step(k[2], k[1] >> 24)
    def encrypt(self, data):
        out = bytearray()
        for b in data:
            t = (self.k[2] | 2) & 0xffff
            out.append(b ^ (((t * (t ^ 1)) >> 8) & 0xff))
            self.update(b)
        return bytes(out)
    def decrypt(self, data):
        out = bytearray()
        for b in data:
            t = (self.k[2] | 2) & 0xffff
            out.append(b ^ (((t * (t ^ 1)) >> 8) & 0xff))
            self.update(out[-1])
        return bytes(out)
members = [(b"a.txt", open("a.txt", "rb").read()), (b"sub/b.bin", open("sub/b.bin", "rb").read())]
body, central = b"", b""
for name, data in members:
    crc = zlib.crc32(data)
    while True:
        keys = Keys(password)
        head = keys.encrypt(os.urandom(11) + bytes([crc >> 24]))
        if decoy is None or Keys(decoy).decrypt(head)[-1] == crc >> 24:
            break
    enc = head + keys.encrypt(data)
    fields = struct.pack("<HHHHHIII", 20, 1, 0, 0, 0x21, crc, len(enc), len(data))
    central += b"PK\1\2" + struct.pack("<H", 20) + fields + struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, 0, len(body)) + name
    body += b"PK\3\4" + fields + struct.pack("<HH", len(name), 0) + name + enc
end = b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, len(members), len(members), len(central), len(body), 0)
open(out, "wb").write(body + central + end)
)";

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct PeerCase {
    const char* label;
    const char* tool; // must be installed
    std::string command; // run in the folder holding a.txt and sub/b.bin; writes out.zip
    std::string password;
};

std::vector<PeerCase> peer_cases()
{
    const std::string korean = shell_quote(KOREAN);
    return {
        {"zip -P, Deflate", "zip", "zip -q -r -P 'pw zip' out.zip a.txt sub", "pw zip"},
        {"zip -P, stored", "zip", "zip -q -r -0 -P 'pw zip' out.zip a.txt sub", "pw zip"},
        {"zip -P, Korean password as UTF-8", "zip", "zip -q -r -P " + korean + " out.zip a.txt sub", KOREAN},
        {"zip -P, Korean password as CP949", "zip",
         "zip -q -r -P \"$(printf %s " + korean + " | iconv -t CP949)\" out.zip a.txt sub", KOREAN},
        {"7zz ZipCrypto, Deflate", "7zz",
         "7zz a -tzip -bd -mem=ZipCrypto -ppw-7 out.zip a.txt sub >/dev/null", "pw-7"},
        {"7zz AES-128, Deflate", "7zz", "7zz a -tzip -bd -mem=AES128 -ppw-7 out.zip a.txt sub >/dev/null",
         "pw-7"},
        {"7zz AES-192, bzip2", "7zz",
         "7zz a -tzip -bd -mem=AES192 -mm=BZip2 -ppw-7 out.zip a.txt sub >/dev/null", "pw-7"},
        {"7zz AES-256, LZMA", "7zz",
         "7zz a -tzip -bd -mem=AES256 -mm=LZMA -ppw-7 out.zip a.txt sub >/dev/null", "pw-7"},
        {"7zz AES-256, stored", "7zz", "7zz a -tzip -bd -mem=AES256 -mx0 -ppw-7 out.zip a.txt sub >/dev/null",
         "pw-7"},
        {"bsdtar AES-256, Korean password", "bsdtar",
         "bsdtar -a -cf out.zip --options zip:encryption=aes256 --passphrase " + korean + " a.txt sub",
         KOREAN},
        {"bsdtar ZipCrypto, Korean password", "bsdtar",
         "bsdtar -a -cf out.zip --options zip:encryption=traditional --passphrase " + korean + " a.txt sub",
         KOREAN},
        {"Python, CP949 password", "python3",
         // "비밀번호" in CP949
         "python3 -c " + shell_quote(std::string(PYTHON_ZIPCRYPTO)) + " out.zip " +
             hex("\xba\xf1\xb9\xd0\xb9\xf8\xc8\xa3"),
         "비밀번호"},
        // The UTF-8 bytes pass the one check byte too (as they do one time
        // in 256): only the data can tell that CP949 is the password.
        {"Python, CP949 password whose UTF-8 bytes pass the check too", "python3",
         "python3 -c " + shell_quote(std::string(PYTHON_ZIPCRYPTO)) + " out.zip " +
             hex("\xba\xf1\xb9\xd0\xb9\xf8\xc8\xa3") + " " + hex("비밀번호"),
         "비밀번호"},
    };
}

// The traditional check byte lets one wrong password in 256 through (the
// CRC-32 catches it later), and the archives here are made anew each run: of
// sixteen wrong passwords hardly any may pass the check (all would, were it
// broken). Returns one that the check refuses.
std::string refused_password(const fs::path& archive, const std::string& right)
{
    std::string refused;
    int passing = 0;
    for (int i = 0; i < 16; ++i) {
        const std::string candidate = right + "x" + std::to_string(i);
        if (password_opens_archive(archive, candidate))
            ++passing;
        else if (refused.empty())
            refused = candidate;
    }
    EXPECT_LE(passing, 2) << "wrong passwords pass the password check";
    return refused;
}

TEST(EncryptedZip, PeersArchivesOpenWithTheRightPasswordAndWriteNothingWithAWrongOne)
{
    for (const PeerCase& c : peer_cases()) {
        SCOPED_TRACE(c.label);
        if (!tool_available(c.tool)) {
            ADD_FAILURE() << c.tool << " is not installed";
            continue;
        }
        Scratch scratch;
        make_sources(scratch.path());
        ASSERT_EQ(run("cd " + shell_quote(scratch.path()) + " && " + c.command), 0);
        const fs::path archive = scratch / "out.zip";
        EXPECT_TRUE(archive_needs_password(archive));

        Answers right{{c.password}};
        const fs::path out = scratch / "out";
        extract_archive(archive, out, right.provider());
        EXPECT_EQ(read_file(out / "a.txt"), TEXT);
        EXPECT_EQ(read_file(out / "sub" / "b.bin"), BLOB);
        ASSERT_EQ(right.asked.size(), 1u) << "one password opens every member";
        EXPECT_EQ(right.asked[0].archive_name, "out.zip");
        EXPECT_FALSE(right.asked[0].previous_failed);
        EXPECT_TRUE(password_opens_archive(archive, c.password));

        Answers wrong{{refused_password(archive, c.password)}};
        const fs::path refused = scratch / "refused";
        try {
            extract_archive(archive, refused, wrong.provider());
            ADD_FAILURE() << "a wrong password unpacked the archive";
        } catch (const WrongPasswordError& error) {
            EXPECT_EQ(std::string(error.what()), WRONG);
        }
        EXPECT_FALSE(fs::exists(refused)) << "nothing is written with a wrong password";
        ASSERT_EQ(wrong.asked.size(), 2u) << "a wrong answer is asked again";
        EXPECT_TRUE(wrong.asked[1].previous_failed);

        Answers testing{{c.password}};
        for (const MemberVerdict& verdict : test_archive(archive, testing.provider()))
            EXPECT_EQ(verdict.problem, "") << verdict.entry.name;
        const auto entries = list_archive(archive);
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                [](const ArchiveEntry& e) { return e.name == "a.txt" && e.encrypted; }));
    }
}

TEST(EncryptedZip, PeerSamplesOpenWithTheirPasswords)
{
    const fs::path fixtures = TAVIMOR_FIXTURES_DIR;
    if (!fs::is_directory(fixtures)) GTEST_SKIP() << "no fixture folder at " << fixtures;
    struct Sample {
        const char* fixture;
        const char* password;
        std::map<std::string, std::uintmax_t> sizes;
    };
    const Sample samples[] = {
        {"libarchive/test_read_format_zip_traditional_encryption_data.zip",
         "12345678",
         {{"bar.txt", 495}, {"foo.txt", 495}}},
        {"libarchive/test_read_format_zip_winzip_aes128.zip", "password", {{"README", 6818}}},
        {"cpython/test_zipfile-zipcrypto.zip", "python", {{"test.txt", 26}}},
    };
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.fixture);
        Scratch scratch;
        Answers answers{{sample.password}};
        extract_archive(fixtures / sample.fixture, scratch / "out", answers.provider());
        for (const auto& [name, size] : sample.sizes) EXPECT_EQ(fs::file_size(scratch / "out" / name), size);
    }
}

// Changes one byte in the middle of the first member's data.
void damage_first_member(const fs::path& archive)
{
    std::string bytes = read_file(archive);
    const auto le16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                        (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    const std::size_t data = 30 + le16(26) + le16(28);
    bytes[data + 1500] ^= 0x20;
    write_file(archive, bytes);
}

TEST(EncryptedZip, DamagedDataLeavesNoFileBehind)
{
    struct Case {
        const char* label;
        const char* tool;
        const char* command;
        std::string message;
    };
    const Case cases[] = {
        {"AES, stored", "7zz", "7zz a -tzip -bd -mem=AES256 -mx0 -ppw out.zip a.txt >/dev/null",
         NOT_AUTHENTIC + "a.txt"},
        {"AES, Deflate", "7zz", "7zz a -tzip -bd -mem=AES256 -ppw out.zip a.txt >/dev/null",
         NOT_AUTHENTIC + "a.txt"},
        {"traditional, stored", "zip", "zip -q -0 -P pw out.zip a.txt", CRC_FAILED + "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!tool_available(c.tool)) {
            ADD_FAILURE() << c.tool << " is not installed";
            continue;
        }
        Scratch scratch;
        write_file(scratch / "a.txt", noise(20000, 3));
        ASSERT_EQ(run("cd " + shell_quote(scratch.path()) + " && " + c.command), 0);
        damage_first_member(scratch / "out.zip");
        Answers answers{{"pw"}};
        try {
            extract_archive(scratch / "out.zip", scratch / "out", answers.provider());
            ADD_FAILURE() << "damaged data was unpacked";
        } catch (const InvalidValueError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_FALSE(fs::exists(scratch / "out")) << "the damaged member's file is removed";
    }
}

TEST(EncryptedZip, MembersWithTheirOwnPasswordsAreAskedForAgain)
{
    if (!tool_available("7zz")) GTEST_SKIP() << "7zz is not installed";
    Scratch scratch;
    make_sources(scratch.path());
    write_file(scratch / "c.txt", "third");
    const fs::path archive = scratch / "out.zip";
    // The passwords tried on a member that they do not open must fail its
    // check byte, which lets one wrong password in 256 through; 7zz's
    // headers are random, so the archive is made again until they do.
    const auto check_refuses = [&archive](const std::string& name, const std::string& password) {
        ZipReader reader(archive);
        for (const ZipMember& member : reader.members())
            if (member.name == name) return !reader.password_opens(member, password);
        return false;
    };
    bool made = false;
    for (int attempt = 0; attempt < 20 && !made; ++attempt) {
        fs::remove(archive);
        ASSERT_EQ(run("cd " + shell_quote(scratch.path()) +
                      " && 7zz a -tzip -bd -ppw-one out.zip a.txt >/dev/null"
                      " && 7zz a -tzip -bd -mem=ZipCrypto -ppw-two out.zip sub >/dev/null"
                      " && 7zz a -tzip -bd -ppw-one out.zip c.txt >/dev/null"),
                  0);
        made = check_refuses("sub/b.bin", "pw-one") && check_refuses("sub/b.bin", "nope") &&
               check_refuses("c.txt", "pw-two");
    }
    ASSERT_TRUE(made) << "the check byte let a wrong password through in every attempt";

    // A wrong answer for the second member is asked again; the first
    // password is tried again by itself for the third.
    Answers answers{{"pw-one", "nope", "pw-two"}};
    extract_archive(archive, scratch / "out", answers.provider());
    EXPECT_EQ(read_file(scratch / "out" / "sub" / "b.bin"), BLOB);
    EXPECT_EQ(read_file(scratch / "out" / "c.txt"), "third");
    ASSERT_EQ(answers.asked.size(), 3u);
    EXPECT_EQ(answers.asked[1].member_name, "sub/b.bin");
    EXPECT_TRUE(answers.asked[1].previous_failed);
    EXPECT_TRUE(answers.asked[2].previous_failed);

    // Cancelling the first question creates nothing at all.
    Answers cancelling{{std::nullopt}};
    EXPECT_THROW(extract_archive(archive, scratch / "cancelled", cancelling.provider()),
                 PasswordCancelledError);
    EXPECT_FALSE(fs::exists(scratch / "cancelled"));
    Answers cancelling_test{{std::nullopt}};
    EXPECT_THROW(test_archive(archive, cancelling_test.provider()), PasswordCancelledError);
}

} // namespace

namespace {

// Our encrypted archives, read by the peers: each command runs in a folder
// holding ours.zip and exits 0 only when the peer read every member right.
TEST(EncryptedZip, PeersReadWhatWeEncrypt)
{
    struct Case {
        const char* label;
        ZipEncryption method;
        std::string password;
        const char* tool;
        std::string command; // {pw} stands for the quoted password
    };
    const std::string python_check =
        "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(\"ours.zip\"); "
        "z.setpassword(sys.argv[1].encode()); "
        "assert z.read(\"src/sub/b.bin\") == open(\"src/sub/b.bin\", \"rb\").read(); "
        "assert all(z.read(n) is not None for n in z.namelist())' {pw}";
    const std::string bsdtar_check =
        "mkdir x && bsdtar -xf ours.zip -C x --passphrase {pw} && diff -r src x/src";
    const Case cases[] = {
        {"AES-256, 7zz", ZipEncryption::aes256, "pw-1", "7zz", "7zz t -bd -p{pw} ours.zip"},
        {"AES-256, bsdtar", ZipEncryption::aes256, "pw-1", "bsdtar", bsdtar_check},
        {"AES-256 Korean password, bsdtar", ZipEncryption::aes256, KOREAN, "bsdtar", bsdtar_check},
        {"traditional, 7zz", ZipEncryption::traditional, "pw-2", "7zz", "7zz t -bd -p{pw} ours.zip"},
        {"traditional, unzip", ZipEncryption::traditional, "pw-2", "unzip", "unzip -tqq -P {pw} ours.zip"},
        {"traditional, Python", ZipEncryption::traditional, "pw-2", "python3", python_check},
        {"traditional, bsdtar", ZipEncryption::traditional, "pw-2", "bsdtar", bsdtar_check},
        {"traditional Korean password, Python", ZipEncryption::traditional, KOREAN, "python3", python_check},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!tool_available(c.tool)) {
            ADD_FAILURE() << c.tool << " is not installed";
            continue;
        }
        Scratch scratch;
        make_sources(scratch / "src");
        write_file(scratch / "src" / "empty.txt", "");
        write_file(scratch / "src" / "한글 이름.txt", "내용");
        // Larger than one piece of the writer: encrypted as it is written.
        write_file(scratch / "src" / "big.bin", noise(2500000, 11));
        create_archive({scratch / "src"}, scratch / "ours.zip", "zip", PackingPassword{c.method, c.password});

        std::string command = c.command;
        const auto at = command.find("{pw}");
        command.replace(at, 4, shell_quote(c.password));
        EXPECT_EQ(run("cd " + shell_quote(scratch.path()) + " && " + command + " >/dev/null 2>&1"), 0)
            << command;

        // Every file encrypted, no folder.
        for (const ArchiveEntry& entry : list_archive(scratch / "ours.zip"))
            EXPECT_EQ(entry.encrypted, entry.kind == EntryKind::file) << entry.name;

        // And by us, which also tells a wrong password.
        Answers answers{{c.password}};
        extract_archive(scratch / "ours.zip", scratch / "back", answers.provider());
        EXPECT_EQ(read_file(scratch / "back" / "src" / "big.bin"), read_file(scratch / "src" / "big.bin"));
        EXPECT_EQ(read_file(scratch / "back" / "src" / "sub" / "b.bin"), BLOB);
        (void)refused_password(scratch / "ours.zip", c.password);
    }
}

// Members are encrypted on several threads, whole or in pieces: each one
// must still start from its own salt (AES) or its own random header
// (traditional), or two members would share a keystream.
TEST(EncryptedZip, EveryMemberHasItsOwnSaltOrHeader)
{
    const struct {
        ZipEncryption method;
        std::size_t prefix; // salt, or the whole traditional header
    } cases[] = {{ZipEncryption::aes256, 16}, {ZipEncryption::traditional, 12}};
    for (const auto& c : cases) {
        Scratch scratch;
        // Many small members, compressed whole, and two written in pieces.
        for (int i = 0; i < 12; ++i)
            write_file(scratch / "src" / ("same" + std::to_string(i) + ".txt"), TEXT);
        write_file(scratch / "src" / "big1.bin", noise(2500000, 3));
        write_file(scratch / "src" / "big2.bin", noise(2500000, 3));
        create_archive({scratch / "src"}, scratch / "ours.zip", "zip", PackingPassword{c.method, "pw"});

        const std::string bytes = read_file(scratch / "ours.zip");
        const auto le = [&](std::size_t at, int size) {
            std::uint32_t v = 0;
            for (int i = size; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
            return v;
        };
        std::set<std::string> prefixes;
        std::size_t members = 0;
        for (std::size_t at = 0; le(at, 4) == 0x04034b50;) {
            const std::size_t data = at + 30 + le(at + 26, 2) + le(at + 28, 2);
            const std::size_t size = le(at + 18, 4);
            // Our headers are rewritten with the sizes even when a data
            // descriptor (signature, CRC-32, two sizes) follows the data.
            const bool descriptor = (le(at + 6, 2) & 0x08) != 0;
            if (le(at + 6, 2) & 0x01) {
                ++members;
                prefixes.insert(bytes.substr(data, c.prefix));
            }
            at = data + size + (descriptor ? 16 : 0);
        }
        EXPECT_EQ(members, 14u);
        EXPECT_EQ(prefixes.size(), members);
    }
}

TEST(EncryptedZip, APasswordGoesOnlyWithZip)
{
    Scratch scratch;
    write_file(scratch / "a.txt", "a");
    EXPECT_THROW(create_archive({scratch / "a.txt"}, scratch / "a.tgz", "tgz", {ZipEncryption::aes256, "pw"}),
                 InvalidValueError);
    EXPECT_THROW(create_archive({scratch / "a.txt"}, scratch / "a.zip", "zip", {ZipEncryption::aes256, ""}),
                 InvalidValueError);
    EXPECT_FALSE(fs::exists(scratch / "a.zip"));
}

} // namespace
