// Keys derived once: every connection, attachment, copy and check of a data file takes the
// key derived for its salt the first time, and a password change forgets them.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <thread>
#include <vector>

#include "jet_test_util.h"
#include "platform/err.h"
#include "platform/jet/page_auth.h"
#include "platform/jet/page_copy.h"
#include "support/temp_program.h"

namespace pv {
namespace {

using test::kTestPassword;
using test::TempDir;

TEST(DerivedKeys, EachFileIsKeyedOncePerPasswordForEveryConnectionAndCopy) {
    TempDir dir;
    const std::string a = dir / "a.pvd", b = dir / "b.pvd";
    test::MakeDatabase(a, {"CREATE TABLE T (x TEXT)", "INSERT INTO T VALUES ('in a')"});
    test::MakeDatabase(b, {"CREATE TABLE T (x TEXT)", "INSERT INTO T VALUES ('in b')"});
    jet::ForgetDerivedKeys();
    const long long before = jet::KeyDerivations();

    jet::Connection c1, c2, c3;
    c1.Open(a, kTestPassword);
    EXPECT_EQ(jet::KeyDerivations(), before + 1);
    c2.Open(a, kTestPassword);
    c3.Open(a, kTestPassword);
    EXPECT_EQ(test::Rows(c3, "SELECT x FROM T"), "in a\n");
    EXPECT_EQ(jet::KeyDerivations(), before + 1) << "the second and third connection derive nothing";
    // Another file has a salt of its own: one derivation, then none for its attachment.
    EXPECT_EQ(test::Rows(c1, "SELECT x FROM T IN '" + b + "'"), "in b\n");
    EXPECT_EQ(test::Rows(c2, "SELECT x FROM T IN '" + b + "'"), "in b\n");
    EXPECT_EQ(jet::KeyDerivations(), before + 2);
    // The check of a whole file and the schema's connection use the same keys.
    EXPECT_EQ(jet::VerifyFile(a, kTestPassword), "ok");
    jet::SchemaOf(b, kTestPassword);
    EXPECT_EQ(jet::KeyDerivations(), before + 2);

    // A wrong password is still refused as before (code 26), and its key kept apart.
    jet::Connection wrong;
    try {
        wrong.Open(a, "not the password");
        ADD_FAILURE() << "opened with a wrong password";
    } catch (const Failure& f) {
        EXPECT_EQ(f.Number(), 26);
    }
    jet::Connection again;
    again.Open(a, kTestPassword);
    EXPECT_EQ(test::Rows(again, "SELECT x FROM T"), "in a\n");

    // A password change forgets the keys: the file opens with the new one and not the old.
    c2.Close();
    c3.Close();
    again.Close();
    c1.Execute("PRAGMA journal_mode = DELETE");
    c1.ChangePassword("a new one");
    c1.Close();
    const long long changed = jet::KeyDerivations();
    jet::Connection d;
    d.Open(a, "a new one");
    EXPECT_EQ(test::Rows(d, "SELECT x FROM T"), "in a\n");
    EXPECT_EQ(jet::KeyDerivations(), changed + 1);
    d.Close();
    jet::Connection old;
    EXPECT_THROW(old.Open(a, kTestPassword), Failure);
}

// A key prepared ahead (on another thread while this one opens another file) is the one
// the file's open takes; threads asking for the same file at once derive it once, and a
// file that does not exist prepares nothing.
TEST(DerivedKeys, KeysPreparedOnThreadsAreDerivedOnceAndOpenTheirFiles) {
    TempDir dir;
    const std::string a = dir / "a.pvd", b = dir / "b.pvd";
    test::MakeDatabase(a, {"CREATE TABLE T (x TEXT)", "INSERT INTO T VALUES ('in a')"});
    test::MakeDatabase(b, {"CREATE TABLE T (x TEXT)", "INSERT INTO T VALUES ('in b')"});
    jet::ForgetDerivedKeys();
    const long long before = jet::KeyDerivations();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { jet::PrepareKey(b, kTestPassword); });
    jet::Connection ca;
    ca.Open(a, kTestPassword);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(jet::KeyDerivations(), before + 2);
    jet::Connection cb;
    cb.Open(b, kTestPassword);
    EXPECT_EQ(test::Rows(cb, "SELECT x FROM T"), "in b\n");
    EXPECT_EQ(test::Rows(ca, "SELECT x FROM T"), "in a\n");
    EXPECT_EQ(jet::KeyDerivations(), before + 2);
    jet::PrepareKey(dir / "missing.pvd", kTestPassword);
    EXPECT_EQ(jet::KeyDerivations(), before + 2);
    // A key prepared with another password opens nothing: the file is still refused.
    jet::PrepareKey(a, "not the password");
    jet::Connection wrong;
    EXPECT_THROW(wrong.Open(a, "not the password"), Failure);
}

std::string Hex(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

TEST(DerivedKeys, TheDerivationIsPbkdf2WithHmacSha1) {
    // RFC 6070's vectors, then passphrases of every length around HMAC's block (a longer one
    // is hashed first), salts of the file's size and outputs of one and two blocks, each
    // against OpenSSL's PBKDF2.
    unsigned char out[32];
    jet::Pbkdf2HmacSha1("password", 8, reinterpret_cast<const unsigned char*>("salt"), 4, 1, out, 20);
    EXPECT_EQ(Hex(out, 20), "0c60c80f961f0e71f3a9b524af6012062fe037a6");
    jet::Pbkdf2HmacSha1("password", 8, reinterpret_cast<const unsigned char*>("salt"), 4, 4096, out, 20);
    EXPECT_EQ(Hex(out, 20), "4b007901b765489abead49d926f721d065a429c1");
    const std::string salty = "saltSALTsaltSALTsaltSALTsaltSALTsalt";
    jet::Pbkdf2HmacSha1("passwordPASSWORDpassword", 24, reinterpret_cast<const unsigned char*>(salty.data()),
                        salty.size(), 4096, out, 25);
    EXPECT_EQ(Hex(out, 25), "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
    unsigned char salt[16];
    for (int i = 0; i < 16; ++i) salt[i] = static_cast<unsigned char>(i * 37 + 1);
    for (std::size_t length : {0u, 1u, 9u, 63u, 64u, 65u, 200u}) {
        SCOPED_TRACE(length);
        std::string passphrase(length, '\0');
        for (std::size_t i = 0; i < length; ++i) passphrase[i] = static_cast<char>(i * 13 + 5);
        for (int iterations : {1, 2, 1000}) {
            unsigned char want[32];
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(length), salt, 16, iterations,
                                        EVP_sha1(), 32, want),
                      1);
            jet::Pbkdf2HmacSha1(passphrase.data(), length, salt, 16, iterations, out, 32);
            EXPECT_EQ(Hex(out, 32), Hex(want, 32)) << iterations;
        }
    }
}

TEST(DerivedKeys, AFileWithoutASaltYetIsKeyedWithThePassphrase) {
    TempDir dir;
    const std::string empty = dir / "empty.pvd";
    test::WriteFileBytes(empty, "");
    unsigned char salt[16];
    EXPECT_FALSE(jet::ReadFileSalt(empty, salt));
    EXPECT_FALSE(jet::ReadFileSalt(dir / "missing.pvd", salt));
    std::string used;
    jet::WithFileKey(empty, kTestPassword, [&](const std::string& k) { used = k; });
    EXPECT_EQ(used, kTestPassword);
    // A new file made by opening gets its salt then, and is keyed by it afterwards.
    const std::string made = dir / "made.pvd";
    test::MakeDatabase(made, {"CREATE TABLE T (x)"});
    ASSERT_TRUE(jet::ReadFileSalt(made, salt));
    jet::WithFileKey(made, kTestPassword, [&](const std::string& k) { used = k; });
    EXPECT_EQ(used.substr(0, 2), "x'");
    EXPECT_EQ(used.size(), 67u);
}

}  // namespace
}  // namespace pv
