// Keys derived once: every connection, attachment, copy and check of a data file takes the
// key derived for its salt the first time, and a password change forgets them.
#include <gtest/gtest.h>

#include <string>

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
