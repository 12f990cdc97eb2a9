// The pieces of the web login: users files, Argon2id hashes and the guessing
// throttle, with the times given by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "http/login_throttle.h"
#include "http/login_users.h"
#include "http/password_hash.h"
#include "os/errors.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

// Cost {1, 8192} appears in the encoded string as t=1 and m=8, so the second value is memory in
// bytes shown in KiB (8192 / 1024 = 8).
TEST(PasswordHash, VerifiesItsOwnHashesOnly) {
    const std::string hash = HashPassword("Kessel 21°", {1, 8192});
    // The prefix pins the variant, version 19 and the cost fields in the order the string form
    // writes them; on failure the whole hash is printed.
    EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=8,t=1,p=1$")) << hash;
    EXPECT_TRUE(IsPasswordHash(hash));
    EXPECT_TRUE(VerifyPassword(hash, "Kessel 21°"));
    // The password without its last character fails, so the whole input counts and not a prefix of
    // it.
    EXPECT_FALSE(VerifyPassword(hash, "Kessel 21"));
    EXPECT_FALSE(VerifyPassword(hash, ""));
    // Because the two hashes differ, hashes of one password cannot be compared as strings and must
    // go through VerifyPassword.
    EXPECT_NE(HashPassword("Kessel 21°", {1, 8192}), hash);  // a salt of its own
    // An argon2i string with the same cost fields is refused, so the variant name is checked and
    // not only the layout after it.
    EXPECT_FALSE(VerifyPassword("$argon2i$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaA", "x"));
    // Text that is no hash verifies against nothing, not even itself, so a clear password in a
    // users file grants no login.
    EXPECT_FALSE(VerifyPassword("plain", "plain"));
}

// Every group of four digits must be complete. Four digits give three bytes (YTpi to a:b; sixteen
// digits to the twelve of owner:geheim), and a trailing = drops one. A short group, a foreign
// character or trailing text gives nullopt rather than a partial result.
TEST(PasswordHash, DecodesBase64Strictly) {
    EXPECT_EQ(DecodeBase64("b3duZXI6Z2VoZWlt"), "owner:geheim");
    EXPECT_EQ(DecodeBase64("YTpi"), "a:b");
    EXPECT_EQ(DecodeBase64("YTo="), "a:");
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
    TLoginUsers users = TLoginUsers::Parse(text);
    // Names come in file order, and comment and blank lines yield none.
    EXPECT_EQ(users.Names(), (std::vector<std::string>{"owner", "guest"}));
    // The \r of the CRLF ending is not part of the hash.
    EXPECT_EQ(users.HashOf("guest"), "$argon2id$v=19$m=8,t=1,p=1$c$d");
    // Names match case-sensitively, and an unknown name gives an empty string instead of throwing.
    EXPECT_EQ(users.HashOf("Owner"), "");
    // Set replaces an existing name's hash where it stands and appends a new name at the end, as
    // the expected Text() below shows.
    users.Set("owner", "$argon2id$new");
    users.Set("third", "$argon2id$3");
    // Remove reports whether a line went, so a second removal of the same name returns false.
    EXPECT_TRUE(users.Remove("guest"));
    EXPECT_FALSE(users.Remove("guest"));
    // Comment and blank line keep their places, the guest line is gone and third follows the blank
    // line.
    EXPECT_EQ(users.Text(), "# web logins\nowner:$argon2id$new\n\nthird:$argon2id$3\n");
    // Read back, a colon in the name would split the line at the wrong place, so Set throws EError
    // instead of storing it.
    EXPECT_THROW(users.Set("a:b", "$argon2id$x"), EError);

    // Each case pairs a file that must not parse with a fragment its error message must contain.
    struct TCase {
        const char* Text;
        const char* Expected;
    };
    for (const TCase& c : {TCase{"owner\n", "line 1: wants NAME:HASH"},
                           TCase{"\nowner:geheim\n", "line 2: the hash of owner"},
                           TCase{"a b:$argon2id$x\n", "line 1: the name"},
                           TCase{":$argon2id$x\n", "line 1: the name"},
                           TCase{"a:$argon2id$x\na:$argon2id$y\n", "line 2: a is listed twice"}}) {
        try {
            TLoginUsers::Parse(c.Text);
            // Reached only when Parse accepted a file it should refuse.
            ADD_FAILURE() << c.Text;
        } catch (const EError& e) {
            // This is a substring match, so the message may say more than the fragment.
            EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos) << e.what();
        }
    }
}

using TAdmission = TLoginThrottle::TAdmission;

// One check of client that fails at `at`; whether it is the one that blocks.
bool Fail(TLoginThrottle& throttle, const std::string& client,
          TLoginThrottle::TClock::time_point at) {
    // A failure must follow a Begin that admitted a check, and any other admission is flagged with
    // the client. Failed is true only for the failure that starts a block.
    EXPECT_EQ(throttle.Begin(client, at), TAdmission::Check) << client;
    return throttle.Failed(client, at);
}

TEST(LoginUsers, WarnsOfHashesThatCanNeverMatchOrCostTooLittle) {
    const std::string strong = HashPassword("geheim");
    const std::string weak = HashPassword("geheim", {1, 8192});
    // Cut to 40 Base64 digits, it still reads, as 30 bytes.
    const std::string cut = strong.substr(0, strong.size() - 3);
    const std::string text =
        "# web logins\n"
        "owner:" +
        strong +
        "\n"
        "guest:" +
        cut +
        "\n"
        "cheap:" +
        weak +
        "\n"
        "broken:$argon2id$v=19$m=8,t=1,p=1$a$b\n"
        "short:" +
        strong.substr(0, strong.size() - 40) + "\n";
    // Parse keeps damaged and cheap hashes instead of throwing, and reports each through
    // Warnings() with its line.
    TLoginUsers users = TLoginUsers::Parse(text);
    EXPECT_EQ(users.Names().size(), 5u);  // all load
    // Worked: strong ends in 43 Base64 digits for its 32 bytes, and cutting 3 leaves 40, which
    // decode to 30 bytes, so guest is told truncated with both counts. Cheap quotes its own t=1,
    // m=8 KiB against t=2, m=65536 KiB. The one-digit hash of broken and the 40-shorter hash of
    // short read only as damaged or truncated.
    EXPECT_EQ(users.Warnings(),
              (std::vector<std::string>{
                  "line 3: the hash of guest is truncated (30 of 32 bytes): guest cannot log in",
                  "line 4: the hash of cheap costs less (t=1, m=8 KiB) than libsodium's "
                  "interactive limits (t=2, m=65536 KiB): \"hoxmonctl user add\" makes a "
                  "stronger one",
                  "line 5: the hash of broken is damaged or truncated: broken cannot log in",
                  "line 6: the hash of short is damaged or truncated: short cannot log in"}));
    // The weak hash is still good for its password, the cut one for none.
    EXPECT_TRUE(VerifyPassword(weak, "geheim"));
    // The cut digits lose hash bytes, so no password can match.
    EXPECT_FALSE(VerifyPassword(cut, "geheim"));
    users.Set("guest", weak);
    // Setting guest drops its truncation warning, and the cheap hash put in by Set adds no new
    // one, leaving the three of cheap, broken and short.
    EXPECT_EQ(users.Warnings().size(), 3u);
}

TEST(LoginThrottle, BlocksTheTenthFailureWithinTheWindowForTheBlockTime) {
    TLoginThrottle throttle;
    const auto t0 = TLoginThrottle::TClock::now();
    // Nine failures one second apart, all within the window, stay below the limit of ten.
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(Fail(throttle, "10.0.0.1", t0 + i * 1s));
    }
    EXPECT_FALSE(throttle.Blocked("10.0.0.1", t0 + 9s));
    EXPECT_TRUE(Fail(throttle, "10.0.0.1", t0 + 9s));  // the one that blocks, said once
    // A client that comes while blocked is told Blocked and gets no check.
    EXPECT_EQ(throttle.Begin("10.0.0.1", t0 + 10s), TAdmission::Blocked);
    // The block starts at the tenth failure (9 s) and lasts 60 s: at 68 s it holds, and at 69 s it
    // has ended.
    EXPECT_TRUE(throttle.Blocked("10.0.0.1", t0 + 68s));
    // Blocks are per client, so another address is untouched.
    EXPECT_FALSE(throttle.Blocked("10.0.0.2", t0 + 10s));
    EXPECT_FALSE(throttle.Blocked("10.0.0.1", t0 + 69s));

    // Failures spread wider than the window never block.
    for (int i = 0; i < 30; ++i) {
        // Any ten failures 7 s apart span 63 s, more than the window, so no ten ever count
        // together.
        EXPECT_FALSE(Fail(throttle, "10.0.0.3", t0 + i * 7s));
    }
}

TEST(LoginThrottle, ChecksCountFromTheirStartAndASuccessGivesItsBack) {
    // Ten failures block, and the fifth value, 100, lets more checks run at once than ten, so the
    // running checks meet the failure limit first.
    TLoginThrottle throttle({10, 60s, 60s, 4096, 100});  // running checks bounded by the ten only
    const auto t0 = TLoginThrottle::TClock::now();
    for (int i = 0; i < 10; ++i) {
        // Each check begun counts toward the ten until its outcome is known, as if it might fail.
        EXPECT_EQ(throttle.Begin("a", t0), TAdmission::Check) << i;
    }
    // Ten run at once: an eleventh could be one failure too many.
    EXPECT_EQ(throttle.Begin("a", t0), TAdmission::Busy);
    // A success ends a running check without a failure and gives back its place.
    throttle.Succeeded("a");
    EXPECT_EQ(throttle.Begin("a", t0), TAdmission::Check);
    // Abandoned also ends a check without counting it, so ten run again after 10 - 1 + 1 - 1 + 1.
    throttle.Abandoned("a");
    EXPECT_EQ(throttle.Begin("a", t0), TAdmission::Check);
    // The ten running checks all fail at 1 s, and the tenth starts the block.
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(throttle.Failed("a", t0 + 1s)) << i;
    }
    EXPECT_TRUE(throttle.Failed("a", t0 + 1s));
    // The block from 1 s lasts until 61 s, so 60 s is still inside it.
    EXPECT_EQ(throttle.Begin("a", t0 + 60s), TAdmission::Blocked);

    // Once the block ends, the right password gets its check, and a fresh
    // window its ten.
    EXPECT_EQ(throttle.Begin("a", t0 + 61s), TAdmission::Check);
    throttle.Succeeded("a");
    // After the block, ten new failures are needed; the ten at 1 s do not add to them.
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(Fail(throttle, "a", t0 + 62s)) << i;
    }
    EXPECT_TRUE(Fail(throttle, "a", t0 + 62s));
}

TEST(LoginThrottle, AClientRunsFewChecksAtOnceAndTheTurnedAwayDoNotCount) {
    TLoginThrottle throttle;
    const auto t0 = TLoginThrottle::TClock::now();
    // With default settings a client runs two checks at once, and a third is Busy.
    EXPECT_EQ(throttle.Begin("a", t0), TAdmission::Check);
    EXPECT_EQ(throttle.Begin("a", t0), TAdmission::Check);
    for (int i = 0; i < 100; ++i) {
        // Busy turn-aways are no failures: below, 2 + 7 failures stay short and the next is the
        // tenth, so none of these 100 counted.
        EXPECT_EQ(throttle.Begin("a", t0), TAdmission::Busy);
    }
    EXPECT_EQ(throttle.Begin("b", t0), TAdmission::Check);  // others are not held up
    // These two end the running checks as failures, freeing both places for the Fail calls that
    // follow.
    EXPECT_FALSE(throttle.Failed("a", t0));
    EXPECT_FALSE(throttle.Failed("a", t0));
    for (int i = 0; i < 7; ++i) {
        EXPECT_FALSE(Fail(throttle, "a", t0)) << i;
    }
    EXPECT_TRUE(Fail(throttle, "a", t0));
}

TEST(LoginThrottle, ACrowdOfAddressesKeepsTheBlockedOnesAndStaysBounded) {
    // Two failures block, and the table holds 100 records.
    TLoginThrottle throttle({2, 60s, 60s, 100});
    const auto t0 = TLoginThrottle::TClock::now();
    Fail(throttle, "blocked", t0);
    EXPECT_TRUE(Fail(throttle, "blocked", t0));
    // A thousand addresses with one failure each overflow the table of 100, yet the blocked record
    // must stay.
    for (int i = 0; i < 1000; ++i) {
        Fail(throttle, "crowd" + std::to_string(i), t0 + 1s);
    }
    // Still blocked 2 s in, so its record survived the crowd.
    EXPECT_TRUE(throttle.Blocked("blocked", t0 + 2s));
}

TEST(LoginThrottle, AFullTableForgetsNoBlockedOrBusyClientAndThrottlesNewcomersTogether) {
    // The table holds three records, two failures block, and a client may run two checks at once.
    TLoginThrottle throttle({2, 60s, 60s, 3, 2});
    const auto t0 = TLoginThrottle::TClock::now();
    for (const char* client : {"blocked1", "blocked2"}) {
        Fail(throttle, client, t0);
        EXPECT_TRUE(Fail(throttle, client, t0)) << client;
    }
    // busy keeps two checks running, so its record, the third, cannot be dropped either.
    EXPECT_EQ(throttle.Begin("busy", t0), TAdmission::Check);
    EXPECT_EQ(throttle.Begin("busy", t0), TAdmission::Check);

    // Every record blocks or has checks running: newcomers share one.
    EXPECT_FALSE(Fail(throttle, "new1", t0 + 1s));
    // new1 and new2 land on one shared record, so new2's failure is the second there and blocks
    // it.
    EXPECT_TRUE(Fail(throttle, "new2", t0 + 1s));
    // new3 never failed, yet the shared record it lands on is blocked.
    EXPECT_EQ(throttle.Begin("new3", t0 + 2s), TAdmission::Blocked);
    EXPECT_TRUE(throttle.Blocked("blocked1", t0 + 2s));
    EXPECT_TRUE(throttle.Blocked("blocked2", t0 + 2s));
    // busy's record was kept: its two running checks end here, and the second failure reaches the
    // limit of two.
    EXPECT_FALSE(throttle.Failed("busy", t0 + 2s));
    EXPECT_TRUE(throttle.Failed("busy", t0 + 2s));

    // The first blocks have ended, the newcomers' not yet: a newcomer gets a
    // record of its own.
    EXPECT_EQ(throttle.Begin("new4", t0 + 60500ms), TAdmission::Check);
}

TEST(LoginThrottle, ACheckEndsOnTheSharedRecordItBeganOn) {
    // The table holds one record, and the limit of two checks at once also bounds the shared
    // record.
    TLoginThrottle throttle({10, 60s, 60s, 1, 2});
    const auto t0 = TLoginThrottle::TClock::now();
    EXPECT_EQ(throttle.Begin("a", t0), TAdmission::Check);  // fills the table
    EXPECT_EQ(throttle.Begin("b", t0), TAdmission::Check);  // shared
    EXPECT_EQ(throttle.Begin("c", t0), TAdmission::Check);  // shared
    // b and c fill the shared record's two places, so d is turned away.
    EXPECT_EQ(throttle.Begin("d", t0), TAdmission::Busy);
    // b's failure ends its check on the shared record.
    EXPECT_FALSE(throttle.Failed("b", t0));
    // c's success frees the other place, so both d and b get one.
    throttle.Succeeded("c");
    EXPECT_EQ(throttle.Begin("d", t0), TAdmission::Check);
    EXPECT_EQ(throttle.Begin("b", t0), TAdmission::Check);

    // a's record may go now, but b's check runs on the shared record, where
    // b stays until it ends.
    throttle.Succeeded("a");
    EXPECT_EQ(throttle.Begin("b", t0), TAdmission::Busy);
    // Each failure is booked on the shared record where its check began; with b's earlier one that
    // makes three of the ten, so nothing blocks.
    EXPECT_FALSE(throttle.Failed("b", t0));
    EXPECT_FALSE(throttle.Failed("d", t0));
    // Both places on the shared record are free again.
    EXPECT_EQ(throttle.Begin("b", t0), TAdmission::Check);
}

}  // namespace
}  // namespace hox
