// "hoxmonctl user" as the administrator runs it, and the users file it writes
// read by the web server: a real child process, a real server and client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/http_server.h"
#include "http/login_users.h"
#include "os/stream.h"
#include "support/child_process.h"
#include "support/http_test_client.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using test::TProgramResult;

class HoxmonctlUser : public ::testing::Test {
  protected:
    // Runs hoxmonctl with stdin fed from the text.
    TProgramResult Run(const std::string& stdinText, const std::vector<std::string>& args) {
        // The text travels as $1 and the program as $2, so nothing is quoted into the script, and
        // "sh" fills $0. printf '%s' writes the text exactly with no newline added, so an empty
        // text gives an empty stdin. The remaining arguments reach hoxmonctl unchanged through
        // "$@".
        std::vector<std::string> argv{
            "/bin/sh",
            "-c",
            "input=$1; program=$2; shift 2; printf '%s' \"$input\" | \"$program\" \"$@\"",
            "sh",
            stdinText,
            std::string(HOX_BIN_DIR) + "/hoxmonctl"};
        argv.insert(argv.end(), args.begin(), args.end());
        TProgramResult r = test::RunProgram(argv);
        if (r.ExitCode < 0) {
            ADD_FAILURE() << "hoxmonctl did not run or exit normally";
        }
        return r;
    }
    // This sends one GET of / to the loopback port with the given Basic credentials. A failed send
    // is recorded, but the read is still tried.
    std::optional<test::TestResponse> AskServer(uint16_t port, const std::string& basic) {
        test::TestSocket s("127.0.0.1", port);
        EXPECT_TRUE(
            s.Send("GET / HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + basic + "\r\n\r\n"));
        return s.ReadResponse();
    }

    test::TempDir FTemp;
    // FTemp is declared just above, so it is already constructed when this path is built.
    std::string FFile = FTemp.Path() + "/users";
};

TEST_F(HoxmonctlUser, AddedUsersLogInToTheServer) {
    TProgramResult add = Run("geheim\n", {"user", "add", FFile, "owner"});
    ASSERT_EQ(add.ExitCode, 0) << add.Stderr;
    EXPECT_EQ(add.Stdout, "added owner in " + FFile + "\n");
    const std::string text = ReadFileBytes(FFile);
    // Each line is a name, a colon and an Argon2id hash; the password itself never appears in the
    // file.
    EXPECT_TRUE(text.starts_with("owner:$argon2id$v=19$")) << text;
    EXPECT_EQ(text.find("geheim"), std::string::npos);
    ASSERT_EQ(Run("zweites\n", {"user", "add", FFile, "guest"}).ExitCode, 0);

    THttpServer server;
    server.SetBindAddress("127.0.0.1");
    server.SetHandler([](const THttpRequestInfo&, THttpResponseInfo& r) { r.ContentText = "ok"; });
    // The server checks Basic logins against the users file the tool wrote.
    server.SetLogin({FFile, "Heizung", {}, true});
    server.Start();
    struct TCase {
        const char* Basic;  // Base64 of name:password
        int Status;
    };
    for (const TCase& c : {TCase{"b3duZXI6Z2VoZWlt", 200},         // owner:geheim
                           TCase{"Z3Vlc3Q6endlaXRlcw==", 200},     // guest:zweites
                           TCase{"b3duZXI6endlaXRlcw==", 401}}) {  // owner:zweites
        // Both stored passwords log in, and owner with guest's password gets 401.
        const auto answer = AskServer(server.Port(), c.Basic);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.Status) << c.Basic;
    }
}

TEST_F(HoxmonctlUser, ListChangeAndRemove) {
    ASSERT_EQ(Run("eins\n", {"user", "add", FFile, "owner"}).ExitCode, 0);
    ASSERT_EQ(Run("zwei\n", {"user", "add", FFile, "guest"}).ExitCode, 0);
    const std::string before = TLoginUsers::Load(FFile).HashOf("owner");
    // Adding an existing name replaces its password, with a message of its own and a new hash.
    const TProgramResult change = Run("drei\n", {"user", "add", FFile, "owner"});
    EXPECT_EQ(change.Stdout, "new password for owner in " + FFile + "\n");
    EXPECT_NE(TLoginUsers::Load(FFile).HashOf("owner"), before);
    // list prints the names one per line in file order.
    EXPECT_EQ(Run("", {"user", "list", FFile}).Stdout, "owner\nguest\n");

    EXPECT_EQ(Run("", {"user", "remove", FFile, "owner"}).ExitCode, 0);
    EXPECT_EQ(Run("", {"user", "list", FFile}).Stdout, "guest\n");
    // Removing a name that is already gone exits 1 with a message, not with a usage error.
    const TProgramResult again = Run("", {"user", "remove", FFile, "owner"});
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_NE(again.Stderr.find("has no user owner"), std::string::npos) << again.Stderr;
}

TEST_F(HoxmonctlUser, RefusesWhatCannotBeStoredAndChangesNothing) {
    ASSERT_EQ(Run("eins\n", {"user", "add", FFile, "owner"}).ExitCode, 0);
    const std::string before = ReadFileBytes(FFile);
    struct TCase {
        std::string Stdin;
        std::vector<std::string> Args;
        int Exit;
        std::string Says;
    };
    for (const TCase& c : {
             // Exit 2 covers input that cannot be stored: no stdin at all, a bare newline (an
             // empty password once the newline is dropped), a name containing the colon that
             // separates name and hash, and too few or too many arguments.
             TCase{"", {"user", "add", FFile, "guest"}, 2, "no password given"},
             TCase{"\n", {"user", "add", FFile, "guest"}, 2, "1 to 1024 bytes"},
             TCase{"pw\n", {"user", "add", FFile, "a:b"}, 2, "cannot be a user's name"},
             TCase{"pw\n", {"user", "add", FFile}, 2, "wants FILE NAME"},
             TCase{"pw\n", {"user", "add", FFile, "owner", "geheim"}, 2, "wants FILE NAME"},
         }) {
        const TProgramResult r = Run(c.Stdin, c.Args);
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Says;
        EXPECT_NE(r.Stderr.find(c.Says), std::string::npos) << r.Stderr;
    }
    // None of the refused runs touched the file.
    EXPECT_EQ(ReadFileBytes(FFile), before);

    // A line without a hash makes the file unreadable, so add exits 1, names the line and leaves
    // the file as it was.
    WriteFileBytes(FFile, "owner:plaintext\n");
    const TProgramResult damaged = Run("pw\n", {"user", "add", FFile, "guest"});
    EXPECT_EQ(damaged.ExitCode, 1);
    EXPECT_NE(damaged.Stderr.find("line 1"), std::string::npos) << damaged.Stderr;
    EXPECT_EQ(ReadFileBytes(FFile), "owner:plaintext\n");
}

}  // namespace
}  // namespace hox
