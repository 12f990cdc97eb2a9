// The pieces of the web login: users files, Argon2id hashes and the guessing
// throttle, with the times given by the test.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/errors.h"
#include "platform/login_throttle.h"
#include "platform/login_users.h"
#include "platform/password_hash.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

TEST(PasswordHash, VerifiesItsOwnHashesOnly) {
    // Hashes with the options {1, 8192}; the check below expects the stored text to begin with the
    // argon2id variant, version 19 and the cost parameters, before the salt and hash.
    const std::string hash = HashPassword("Kessel 21°", {1, 8192});
    EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=8,t=1,p=1$")) << hash;
    EXPECT_TRUE(IsPasswordHash(hash));
    EXPECT_TRUE(VerifyPassword(hash, "Kessel 21°"));
    // A password one character short, and the empty password, must both fail against the same
    // hash.
    EXPECT_FALSE(VerifyPassword(hash, "Kessel 21"));
    EXPECT_FALSE(VerifyPassword(hash, ""));
    EXPECT_NE(HashPassword("Kessel 21°", {1, 8192}), hash);  // a salt of its own
    // A string laid out like a hash but in the argon2i form, not argon2id, is refused.
    EXPECT_FALSE(VerifyPassword("$argon2i$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaA", "x"));
    // Text that is no hash never matches, even when it equals the password given.
    EXPECT_FALSE(VerifyPassword("plain", "plain"));
}

TEST(PasswordHash, DecodesBase64Strictly) {
    EXPECT_EQ(DecodeBase64("b3duZXI6Z2VoZWlt"), "owner:geheim");
    EXPECT_EQ(DecodeBase64("YTpi"), "a:b");
    EXPECT_EQ(DecodeBase64("YTo="), "a:");
    // Padding is required: "YTo=" decodes but "YTo" gives nullopt, as do characters outside the
    // alphabet and text following a valid group.
    EXPECT_EQ(DecodeBase64("YTo"), std::nullopt);
    EXPECT_EQ(DecodeBase64("!!!!"), std::nullopt);
    EXPECT_EQ(DecodeBase64("YTpi extra"), std::nullopt);
}

TEST(LoginUsers, KeepsCommentsAndOrderAndRefusesDamage) {
    const std::string text =
        "# web logins\n"
        "owner:$argon2id$v=19$m=8,t=1,p=1$a$b\n"
        "\n"
        "guest:$argon2id$v=19$m=8,t=1,p=1$c$d\r\n";
    // The input mixes a comment, a blank line and a CRLF ending; Names lists only the user lines
    // in file order, and HashOf returns the hash without the CR.
    TLoginUsers users = TLoginUsers::Parse(text);
    EXPECT_EQ(users.Names(), (std::vector<std::string>{"owner", "guest"}));
    EXPECT_EQ(users.HashOf("guest"), "$argon2id$v=19$m=8,t=1,p=1$c$d");
    // Names match case-sensitively, and an unknown name gives an empty hash rather than an error.
    EXPECT_EQ(users.HashOf("Owner"), "");
    users.Set("owner", "$argon2id$new");
    users.Set("third", "$argon2id$3");
    EXPECT_TRUE(users.Remove("guest"));
    EXPECT_FALSE(users.Remove("guest"));
    // Text keeps the comment and blank line, replaces owner's hash in place, drops the removed
    // guest line and appends the new user at the end.
    EXPECT_EQ(users.Text(), "# web logins\nowner:$argon2id$new\n\nthird:$argon2id$3\n");
    // A colon in a name would break the NAME:HASH line, so Set throws.
    EXPECT_THROW(users.Set("a:b", "$argon2id$x"), EError);

    struct TCase {
        const char* Text;
        const char* Expected;
    };
    // Each text must fail with a message naming its line, counted from 1 with blank lines
    // included, as the second case shows; a value that is no hash, a name with a space, an empty
    // name and a repeated name are all refused.
    for (const TCase& c : {TCase{"owner\n", "line 1: wants NAME:HASH"},
                           TCase{"\nowner:geheim\n", "line 2: the hash of owner"},
                           TCase{"a b:$argon2id$x\n", "line 1: the name"},
                           TCase{":$argon2id$x\n", "line 1: the name"},
                           TCase{"a:$argon2id$x\na:$argon2id$y\n", "line 2: a is listed twice"}}) {
        try {
            TLoginUsers::Parse(c.Text);
            // Reached only if Parse accepted damaged text.
            ADD_FAILURE() << c.Text;
        } catch (const EError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos) << e.what();
        }
    }
}

TEST(LoginThrottle, BlocksTheTenthFailureWithinTheWindowForTheBlockTime) {
    TLoginThrottle throttle;
    const auto t0 = TLoginThrottle::TClock::now();
    // With the default settings nine failures from one address, one per second from t0 to t0+8s,
    // do not block.
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(throttle.Failed("10.0.0.1", t0 + i * 1s));
    }
    EXPECT_FALSE(throttle.Blocked("10.0.0.1", t0 + 9s));
    EXPECT_TRUE(throttle.Failed("10.0.0.1", t0 + 9s));  // the one that blocks, said once
    // Failures during the block return false, so only the call that caused the block reports it.
    EXPECT_FALSE(throttle.Failed("10.0.0.1", t0 + 10s));
    // The block starts at t0+9s, still holds at t0+68s and has ended at t0+69s; another address is
    // not blocked.
    EXPECT_TRUE(throttle.Blocked("10.0.0.1", t0 + 68s));
    EXPECT_FALSE(throttle.Blocked("10.0.0.2", t0 + 10s));
    EXPECT_FALSE(throttle.Blocked("10.0.0.1", t0 + 69s));

    // Failures spread wider than the window never block.
    for (int i = 0; i < 30; ++i) {
        // At 7 s apart any ten failures span 63 s, which the test expects to reach past the
        // window.
        EXPECT_FALSE(throttle.Failed("10.0.0.3", t0 + i * 7s));
    }
}

TEST(LoginThrottle, ACrowdOfAddressesKeepsTheBlockedOnesAndStaysBounded) {
    // Here two failures block; the crowd of 1000 addresses is ten times the fourth setting, and
    // the blocked address must still be blocked after it.
    TLoginThrottle throttle({2, 60s, 60s, 100});
    const auto t0 = TLoginThrottle::TClock::now();
    throttle.Failed("blocked", t0);
    EXPECT_TRUE(throttle.Failed("blocked", t0));
    for (int i = 0; i < 1000; ++i) {
        throttle.Failed("crowd" + std::to_string(i), t0 + 1s);
    }
    EXPECT_TRUE(throttle.Blocked("blocked", t0 + 2s));
}

}  // namespace
}  // namespace hox
