// The server's HTTPS and login gate with real clients: certificates made by
// the openssl program for a test CA, a client that verifies them, openssl
// s_client for the protocol versions, and Basic logins against a users file.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "http/http_login.h"
#include "http/http_server.h"
#include "http/login_users.h"
#include "http/password_hash.h"
#include "support/child_process.h"
#include "support/http_test_client.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using test::RunProgram;
using test::TProgramResult;

// Cheap hashes keep the tests quick; the server checks any cost the same way.
const TPasswordCost kTestCost{1, 8192};

TProgramResult OpenSsl(std::vector<std::string> args) {
    // The program path goes in front so that the first element RunProgram gets is the program to
    // run, followed by its arguments; the result carries ExitCode, Stdout and Stderr.
    args.insert(args.begin(), "/usr/bin/openssl");
    return RunProgram(args);
}

// A test CA and server certificates it signs, all ECDSA P-256, in a
// temporary directory.
class TTestCa {
  public:
    // Makes a self-signed CA with an unencrypted key (-nodes), valid for two days, so that Issue
    // can later sign with ca.key without a passphrase.
    TTestCa() {
        Check(OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-nodes", "-days", "2", "-subj", "/CN=hoxmondata test CA", "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign",
                       "-keyout", Dir() + "ca.key", "-out", CaFile()}));
        std::ofstream(Dir() + "ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    }
    // Writes a certificate for localhost, organisation org, and its key.
    void Issue(const std::string& org, const std::string& cert, const std::string& key) {
        // Shared by every Issue call and overwritten each time; only the signed certificate and
        // the key stay.
        const std::string csr = Dir() + "request.csr";
        // Makes a fresh P-256 key at the given path and a signing request whose subject carries
        // O=org, which PeerOrganisation reads back later.
        Check(OpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                       "-subj", "/O=" + org + "/CN=localhost", "-keyout", key, "-out", csr}));
        // ++FSerial gives the certificates serials 1, 2, 3 and so on, one per call. Issuing again
        // to the same cert and key paths replaces the files the server reads on Start and Reload.
        Check(OpenSsl({"x509", "-req", "-in", csr, "-CA", CaFile(), "-CAkey", Dir() + "ca.key",
                       "-set_serial", std::to_string(++FSerial), "-days", "2", "-extfile",
                       Dir() + "ext", "-out", cert}));
    }
    // The trailing slash lets callers append a bare file name, as in Dir() + "ca.key".
    std::string Dir() const { return FTemp.Path() + "/"; }
    std::string CaFile() const { return Dir() + "ca.pem"; }

  private:
    // ASSERT_EQ needs a function returning void, so it lives here. A failed openssl run shows its
    // Stderr with the failure.
    static void Check(const TProgramResult& r) { ASSERT_EQ(r.ExitCode, 0) << r.Stderr; }
    test::TempDir FTemp;
    // Counts the certificates issued so far; it is the source of each serial.
    int FSerial = 0;
};

// Header relies on beast's fields returning an empty value for a missing field, so a test can
// compare an absent header with "" instead of checking for it first.
struct TAnswer {
    int Status = 0;
    std::string Body;
    std::string Header(const char* name) const { return std::string(Fields[name]); }
    http::fields Fields;
};

// A TLS client that verifies the server against the test CA and the name
// "localhost", and keeps its connection for several requests.
class TTlsClient {
  public:
    // Only the test CA is trusted and verify_peer is set, so the handshake fails unless the chain
    // leads to that CA and the certificate names localhost. A failed connect or handshake throws,
    // which AtOnce catches and counts as status 0.
    TTlsClient(const std::string& caFile, uint16_t port) : FContext(ssl::context::tls_client) {
        FContext.load_verify_file(caFile);
        FContext.set_verify_mode(ssl::verify_peer);
        FStream.set_verify_callback(ssl::host_name_verification("localhost"));
        // Sends "localhost" as SNI; it has to be set on the SSL object before the handshake below.
        SSL_set_tlsext_host_name(FStream.native_handle(), "localhost");
        // Connects the plain TCP socket under the TLS stream first; the handshake then runs over
        // it.
        FStream.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        FStream.handshake(ssl::stream_base::client);
    }
    // Sends an HTTP/1.1 GET (version 11) on the kept connection and reads one answer. FBuffer
    // lives as long as the client, so bytes read past one response stay there for the next read.
    // An empty authorization sends no Authorization header.
    TAnswer Get(const std::string& target, const std::string& authorization = {}) {
        http::request<http::empty_body> request{http::verb::get, target, 11};
        request.set(http::field::host, "localhost");
        if (!authorization.empty()) {
            request.set(http::field::authorization, authorization);
        }
        http::write(FStream, request);
        http::response<http::string_body> response;
        http::read(FStream, FBuffer, response);
        // The brace order follows the data members Status, Body, Fields; base() hands over the
        // response's header fields.
        return {static_cast<int>(response.result_int()), response.body(), response.base()};
    }
    // "O=first" of the server's certificate.
    std::string PeerOrganisation() {
        // The get1 form takes a reference of its own, hence the X509_free below. The organisation
        // is written into a zeroed 256-byte buffer, so a name too long for it comes back cut
        // short.
        X509* cert = SSL_get1_peer_certificate(FStream.native_handle());
        char text[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_organizationName, text,
                                  sizeof text);
        X509_free(cert);
        return text;
    }
    // Gives the negotiated protocol version as OpenSSL names it, for example "TLSv1.3".
    std::string Protocol() { return SSL_get_version(FStream.native_handle()); }

  private:
    // Must stay declared before FContext and FStream, because FStream's initializer uses both FIo
    // and FContext, and members are built in declaration order.
    asio::io_context FIo;
    ssl::context FContext;
    ssl::stream<tcp::socket> FStream{FIo, FContext};
    boost::beast::flat_buffer FBuffer;
};

// Builds the Basic Authorization value by base64-encoding "user:password". Each 3 bytes become 4
// digits. "owner:geheim" is 12 bytes, so it gives 4 groups and 16 digits with no '='.
// "nobody:geheim" is 13 bytes, so its last group holds one byte and ends in "==", giving 20
// digits.
std::string Basic(const std::string& user, const std::string& password) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = user + ":" + password;
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        // The cast to unsigned char keeps bytes from 0x80 upward from being sign-extended into the
        // upper bits of n.
        uint32_t n = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            n |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            n |= static_cast<unsigned char>(in[i + 2]);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        // A '=' stands in for each byte the last group lacks: one missing byte gives one '=', two
        // missing bytes give two.
        out += i + 1 < in.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kDigits[n & 63] : '=';
    }
    return "Basic " + out;
}

class HttpsTest : public ::testing::Test {
  protected:
    // Every test starts with a certificate for organisation "first" in server.pem and server.key.
    // FCalls counts the requests that reach the handler, so a count of 0 shows that a request was
    // turned away before it. FLogs is guarded by FMu because Logs reads it from the test thread.
    void SetUp() override {
        FCa.Issue("first", Cert(), Key());
        // Port 0 leaves the choice of port to the system; the tests then ask FServer.Port() for
        // the port actually bound.
        FServer.SetPort(0);
        FServer.SetBindAddress("127.0.0.1");
        FServer.SetHandler([this](const THttpRequestInfo&, THttpResponseInfo& response) {
            ++FCalls;
            response.ContentText = "hello";
        });
        FServer.SetLogHandler([this](const std::string& text) {
            std::lock_guard lock(FMu);
            FLogs.push_back(text);
        });
    }
    // SetTls has to come before Start; each call of StartTls uses the current server.pem and
    // server.key.
    void StartTls() {
        FServer.SetTls(Cert(), Key());
        FServer.Start();
    }
    // A users file with the user "owner" and the password "geheim".
    std::string UsersFile(const TPasswordCost& cost = kTestCost) {
        TLoginUsers users;
        users.Set("owner", HashPassword("geheim", cost));
        const std::string path = FCa.Dir() + "users";
        users.Save(path);
        return path;
    }
    std::string Cert() const { return FCa.Dir() + "server.pem"; }
    std::string Key() const { return FCa.Dir() + "server.key"; }
    // Copies the lines under the lock, one per line, so the result can be searched after the lock
    // is released.
    std::string Logs() {
        std::lock_guard lock(FMu);
        std::string all;
        for (const std::string& line : FLogs) {
            all += line + "\n";
        }
        return all;
    }
    // It runs through the shell so that stdin comes from /dev/null. s_client then ends after the
    // handshake and prints the negotiated protocol in its summary.
    TProgramResult SClient(const std::string& version) {
        // SECLEVEL 0 lets the client offer the old versions at all, so that
        // it is the server that refuses them.
        return RunProgram({"/bin/sh", "-c",
                           "openssl s_client -connect 127.0.0.1:" + std::to_string(FServer.Port()) +
                               " " + version + " -cipher DEFAULT@SECLEVEL=0 </dev/null"});
    }

    // The server's handlers capture this and use FCalls, FMu and FLogs, and its certificate files
    // are in FCa's directory. That is why FServer is declared after all of these.
    TTestCa FCa;
    std::atomic<int> FCalls = 0;
    std::mutex FMu;
    std::vector<std::string> FLogs;
    THttpServer FServer;  // last, so that it stops before the rest goes
};

// Three requests on one verifying connection must each reach the handler and carry the same
// security headers. FCalls of 3 shows that none of them was answered by the server alone.
TEST_F(HttpsTest, AVerifyingClientGetsAnswersOnOneConnectionWithTheSecurityHeaders) {
    StartTls();
    TTlsClient client(FCa.CaFile(), FServer.Port());
    for (const char* target : {"/", "/index.html", "/graph.hox"}) {
        const TAnswer answer = client.Get(target);
        EXPECT_EQ(answer.Status, 200) << target;
        EXPECT_EQ(answer.Body, "hello");
        EXPECT_EQ(answer.Header("Strict-Transport-Security"), "max-age=31536000");
        EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer.Header("Referrer-Policy"), "same-origin");
        EXPECT_EQ(answer.Header("Content-Security-Policy"), kDefaultContentSecurityPolicy);
    }
    EXPECT_EQ(FCalls, 3);
    EXPECT_EQ(client.PeerOrganisation(), "first");
}

// TLS 1.0 and 1.1 must fail with the server's protocol version alert, and 1.2 and 1.3 must finish
// the handshake and show "New, TLSv1.x, Cipher is" in s_client's summary. s_client sends no HTTP
// request, so FCalls stays 0.
TEST_F(HttpsTest, TlsBelow12IsRefusedAnd12And13AreTaken) {
    StartTls();
    struct TCase {
        const char* Flag;
        bool Accepted;
        const char* Protocol;
    };
    for (const TCase& c : {TCase{"-tls1", false, ""}, TCase{"-tls1_1", false, ""},
                           TCase{"-tls1_2", true, "TLSv1.2"}, TCase{"-tls1_3", true, "TLSv1.3"}}) {
        const TProgramResult r = SClient(c.Flag);
        if (c.Accepted) {
            EXPECT_EQ(r.ExitCode, 0) << c.Flag << r.Stderr;
            EXPECT_NE(r.Stdout.find(std::string("New, ") + c.Protocol + ", Cipher is"),
                      std::string::npos)
                << c.Flag << r.Stdout;
        } else {
            EXPECT_NE(r.ExitCode, 0) << c.Flag << r.Stdout;
            // The server's alert, not a client that would not try.
            EXPECT_NE(r.Stderr.find("alert protocol version"), std::string::npos)
                << c.Flag << r.Stderr;
        }
    }
    EXPECT_EQ(FCalls, 0);
}

// A plain HTTP request on the TLS port must only see the connection closed, without ever reaching
// the handler.
TEST_F(HttpsTest, PlainHttpOnTheTlsPortIsNotServed) {
    StartTls();
    test::TestSocket plain("127.0.0.1", FServer.Port());
    ASSERT_TRUE(plain.Send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    EXPECT_TRUE(plain.WaitClosed());
    EXPECT_EQ(FCalls, 0);
}

// The "before" connection is opened on the "first" certificate. Reissuing as "second" and
// reloading must change what new connections see while "before" keeps working.
TEST_F(HttpsTest, ReloadTakesANewCertificateWithoutClosingThePortOrOpenConnections) {
    StartTls();
    TTlsClient before(FCa.CaFile(), FServer.Port());
    EXPECT_EQ(before.Get("/").Status, 200);

    // Overwrites server.pem and server.key in place with a certificate for organisation "second".
    FCa.Issue("second", Cert(), Key());
    FServer.Reload();
    TTlsClient after(FCa.CaFile(), FServer.Port());
    EXPECT_EQ(after.Get("/").Status, 200);
    EXPECT_EQ(after.PeerOrganisation(), "second");
    // The connection made before goes on with the certificate it had.
    EXPECT_EQ(before.Get("/").Status, 200);
    EXPECT_EQ(before.PeerOrganisation(), "first");

    // A key that cannot be read keeps the certificate in use.
    std::ofstream(Key(), std::ios::trunc) << "no key\n";
    // Reload has to read the truncated key, fail and throw. The next connection shows that
    // "second" is still in use and the port is still open.
    EXPECT_THROW(FServer.Reload(), EHttpServerError);
    TTlsClient still(FCa.CaFile(), FServer.Port());
    EXPECT_EQ(still.Get("/").Status, 200);
    EXPECT_EQ(still.PeerOrganisation(), "second");
}

// Each case gives a key the server must refuse at Start: a missing file, no key path, a
// certificate in place of a key, and a valid key of another certificate. Each must throw with its
// reason and leave the server inactive.
TEST_F(HttpsTest, AMissingOrWrongKeyStopsTheStartWithOneClearReason) {
    struct TCase {
        std::string Cert, Key, Expected;
    };
    // Gives a real key that does not match server.pem, for the "does not belong" case.
    FCa.Issue("other", FCa.Dir() + "other.pem", FCa.Dir() + "other.key");
    for (const TCase& c : {TCase{Cert(), FCa.Dir() + "missing.key", "missing.key cannot be read"},
                           TCase{Cert(), "", "needs both tls_cert and tls_key"},
                           TCase{Cert(), Cert(), "holds no PEM private key"},
                           TCase{Cert(), FCa.Dir() + "other.key", "does not belong"}}) {
        // The same server is used for every case, so each round sets its own pair before trying to
        // start.
        FServer.SetTls(c.Cert, c.Key);
        try {
            FServer.Start();
            ADD_FAILURE() << "started with " << c.Key;
        } catch (const EHttpServerError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos) << e.what();
        }
        EXPECT_FALSE(FServer.Active());
    }
}

TEST_F(HttpsTest, LoginsAreAskedForCheckedAndRemembered) {
    // The realm contains quotes, and the expected WWW-Authenticate shows "Heizung Keller" without
    // them.
    FServer.SetLogin({UsersFile(), "Heizung \"Keller\"", {}, false});
    StartTls();
    TTlsClient client(FCa.CaFile(), FServer.Port());

    const TAnswer ask = client.Get("/");
    EXPECT_EQ(ask.Status, 401);
    EXPECT_EQ(ask.Header("WWW-Authenticate"), "Basic realm=\"Heizung Keller\", charset=\"UTF-8\"");
    EXPECT_EQ(client.Get("/", Basic("owner", "falsch")).Status, 401);
    EXPECT_EQ(client.Get("/", Basic("nobody", "geheim")).Status, 401);
    // "!!!" is not base64, so this header is refused the same way as a wrong password.
    EXPECT_EQ(client.Get("/", "Basic !!!").Status, 401);
    EXPECT_EQ(FCalls, 0);

    // From here on, the right password reaches the handler: 2 calls in total. A different password
    // for the same user is refused even though a login has already passed.
    const TAnswer in = client.Get("/", Basic("owner", "geheim"));
    EXPECT_EQ(in.Status, 200);
    EXPECT_EQ(in.Body, "hello");
    EXPECT_EQ(client.Get("/values.hox", Basic("owner", "geheim")).Status, 200);
    // The remembered login is this one only.
    EXPECT_EQ(client.Get("/", Basic("owner", "anders")).Status, 401);
    EXPECT_EQ(FCalls, 2);
    EXPECT_NE(Logs().find("HTTP login as \"owner\" from 127.0.0.1 failed"), std::string::npos)
        << Logs();
    // The failed-login line names the user and the address, but the password must not appear
    // anywhere in the log.
    EXPECT_EQ(Logs().find("geheim"), std::string::npos);
}

// Ten wrong passwords from one address within 60 s block that address. Then even the right
// password gets 429 with Retry-After 60, on this connection and on a new one, and nothing reaches
// the handler.
TEST_F(HttpsTest, TenFailuresWithinAMinuteTurnTheAddressAway) {
    FServer.SetLogin({UsersFile(), "Heizung", {}, false});
    StartTls();
    TTlsClient guesser(FCa.CaFile(), FServer.Port());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(guesser.Get("/", Basic("owner", "guess" + std::to_string(i))).Status, 401);
    }
    // Even the right password is turned away now, on any connection.
    const TAnswer blocked = guesser.Get("/", Basic("owner", "geheim"));
    EXPECT_EQ(blocked.Status, 429);
    EXPECT_EQ(blocked.Header("Retry-After"), "60");
    TTlsClient other(FCa.CaFile(), FServer.Port());
    EXPECT_EQ(other.Get("/", Basic("owner", "geheim")).Status, 429);
    EXPECT_EQ(FCalls, 0);
    // The server is stopped before the log is read.
    FServer.Stop();
    const std::string logs = Logs();
    const std::string line = "HTTP client 127.0.0.1 failed to log in 10 times within 60 s";
    EXPECT_NE(logs.find(line), std::string::npos) << logs;
    // find equal to rfind means the line, found just above, appears exactly once.
    EXPECT_EQ(logs.find(line), logs.rfind(line)) << logs;
}

// Opens n connections first, then lets all of them send their request at
// once. With askAgainWhenBusy, a client answered "busy" (429, Retry-After:
// 1) asks again at once, as its password was not checked. Counts the last
// answers by status (0: the connection failed).
std::map<int, int> AtOnce(const std::string& caFile, uint16_t port, int n,
                          const std::string& authorization, bool askAgainWhenBusy) {
    // All connections, and so all handshakes, are made before any thread starts; only the requests
    // themselves overlap.
    std::vector<std::unique_ptr<TTlsClient>> clients;
    for (int i = 0; i < n; ++i) {
        clients.push_back(std::make_unique<TTlsClient>(caFile, port));
    }
    // Each thread arrives and blocks until all n have arrived, so the n requests leave as close
    // together as the threads allow.
    std::latch start(n);
    std::vector<int> statuses(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        // Each thread writes only its own slot of statuses, and the slots are read only after
        // every join.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                TAnswer answer;
                // A 429 with Retry-After 1 means the server was busy and the password was not
                // checked, so the request is sent again. A 429 with Retry-After 60 is a block and
                // ends the loop.
                do {
                    answer = clients[i]->Get("/", authorization);
                } while (askAgainWhenBusy && answer.Status == 429 &&
                         answer.Header("Retry-After") == "1");
                statuses[i] = answer.Status;
            } catch (const std::exception&) {
                statuses[i] = 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::map<int, int> counts;
    for (int status : statuses) {
        ++counts[status];
    }
    return counts;
}

// Formats counts for failure messages; {401: 10, 429: 30} gives "10 x 401  30 x 429  ".
std::string Counts(const std::map<int, int>& counts) {
    std::string text;
    for (const auto& [status, count] : counts) {
        text += std::to_string(count) + " x " + std::to_string(status) + "  ";
    }
    return text;
}

// Guesses in flight count as they start: however many connections guess at
// once, ten passwords are checked, the rest are turned away unchecked.
TEST_F(HttpsTest, ConcurrentGuessesGetTenChecksAndNoMore) {
    // A check that takes some milliseconds, so that the guesses overlap.
    FServer.SetLogin({UsersFile({1, 16u << 20}), "Heizung", {}, false});
    // TLS is set once; the server is started and stopped once per round, with the same
    // certificate.
    FServer.SetTls(Cert(), Key());
    for (int n : {40, 200}) {
        FServer.Start();  // with a throttle that knows nobody yet
        const std::map<int, int> counts =
            AtOnce(FCa.CaFile(), FServer.Port(), n, Basic("owner", "falsch"), true);
        // For n = 40, exactly 10 guesses are checked and answered 401, and the other 30 get the
        // blocking 429; for n = 200 the split is 10 and 190.
        EXPECT_EQ(counts, (std::map<int, int>{{401, 10}, {429, n - 10}}))
            << n << " at once: " << Counts(counts);
        FServer.Stop();
        const std::string logs = Logs();
        const std::string line = "HTTP client 127.0.0.1 failed to log in 10 times within 60 s";
        EXPECT_NE(logs.find(line), std::string::npos) << logs;
        EXPECT_EQ(logs.find(line), logs.rfind(line)) << logs;
        // Cleared so that the next round's find and rfind count only the block line logged in that
        // round.
        std::lock_guard lock(FMu);
        FLogs.clear();
    }
    EXPECT_EQ(FCalls, 0);
}

// After its first login, a browser opens several connections at once with
// the header that passed: they pass without a check, so without a turn.
TEST_F(HttpsTest, ALoginThatPassedPassesOnManyNewConnectionsAtOnce) {
    // A check that takes some milliseconds, so that checks would overlap.
    FServer.SetLogin({UsersFile({1, 16u << 20}), "Heizung", {}, false});
    // One login with the right password passes first, then 20 new connections send the same header
    // at the same moment. All of them must get 200, so FCalls is 1 + 20 = 21.
    StartTls();
    TTlsClient first(FCa.CaFile(), FServer.Port());
    EXPECT_EQ(first.Get("/", Basic("owner", "geheim")).Status, 200);
    const std::map<int, int> counts =
        AtOnce(FCa.CaFile(), FServer.Port(), 20, Basic("owner", "geheim"), false);
    EXPECT_EQ(counts, (std::map<int, int>{{200, 20}})) << Counts(counts);
    EXPECT_EQ(FCalls, 21);
}

// A check no worker takes is answered 503 and gives its turn back.
TEST_F(HttpsTest, ALoginNoWorkerTakesCostsTheClientNoTurn) {
    // entered tells the test that the handler for /slow is running. released holds that handler
    // until the test sets release, keeping the only worker taken until then.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FServer.SetHandler([&](const THttpRequestInfo& request, THttpResponseInfo& response) {
        if (request.Document == "/slow") {
            entered.set_value();
            released.wait();
        }
        response.ContentText = "hello";
    });
    // One worker and no waiting queue, so while /slow holds the worker, any other request that
    // needs it is answered 503.
    FServer.SetLimits({.Workers = 1, .MaxWaitingRequests = 0});
    FServer.SetLogin({UsersFile(), "Heizung", {}, false});
    StartTls();
    TTlsClient busy(FCa.CaFile(), FServer.Port());
    std::thread slow([&] { EXPECT_EQ(busy.Get("/slow", Basic("owner", "geheim")).Status, 200); });
    entered.get_future().wait();  // the one worker is taken

    TTlsClient guesser(FCa.CaFile(), FServer.Port());
    // Five guesses answered 503 while the worker is taken. If they counted as failures, only five
    // of the ten 401s below would come before the block.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(guesser.Get("/", Basic("owner", "guess")).Status, 503) << i;
    }
    release.set_value();
    slow.join();
    // The one worker is free only once its task has returned, a moment after
    // its answer went out; until then a guess is turned away as before, which
    // costs it no turn either, and is sent again.
    auto taken = [&](const std::string& password) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        TAnswer answer = guesser.Get("/", Basic("owner", password));
        while (answer.Status == 503 && std::chrono::steady_clock::now() < deadline) {
            answer = guesser.Get("/", Basic("owner", password));
        }
        return answer;
    };
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(taken("guess" + std::to_string(i)).Status, 401) << i;
    }
    // The eleventh checked guess is the first to be blocked. This shows that the earlier 503
    // answers used up no turns.
    const TAnswer blocked = taken("guess");
    EXPECT_EQ(blocked.Status, 429);
    EXPECT_EQ(blocked.Header("Retry-After"), "60");
}

// ClientKey keeps an IPv4 address as it is and strips the ::ffff: mapping down to the IPv4
// address. It reduces IPv6 to its /64 network and returns text that is not an address unchanged.
// So 2001:db8:1:2::5 and 2001:db8:1:2:ffff:ffff:ffff:ffff share one count, while 2001:db8:1:3::5
// has its own.
TEST(HttpLoginTest, AnIPv6ClientCountsWithItsNetworkAndAMappedIPv4AsItself) {
    struct TCase {
        const char* Remote;
        const char* Key;
    };
    for (const TCase& c : {TCase{"192.0.2.7", "192.0.2.7"}, TCase{"::ffff:192.0.2.7", "192.0.2.7"},
                           TCase{"2001:db8:1:2::5", "2001:db8:1:2::/64"},
                           TCase{"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
                           TCase{"2001:db8:1:3::5", "2001:db8:1:3::/64"}, TCase{"::1", "::/64"},
                           TCase{"no address", "no address"}}) {
        EXPECT_EQ(THttpLogin::ClientKey(c.Remote), c.Key) << c.Remote;
    }
}

TEST_F(HttpsTest, ReloadReadsTheUsersFileAndForgetsRememberedLogins) {
    const std::string users = UsersFile();
    FServer.SetLogin({users, "Heizung", {}, false});
    StartTls();
    TTlsClient client(FCa.CaFile(), FServer.Port());
    EXPECT_EQ(client.Get("/", Basic("owner", "geheim")).Status, 200);

    // Rewrites the same users file: owner is removed and guest is added with password "gast".
    TLoginUsers changed = TLoginUsers::Load(users);
    changed.Remove("owner");
    changed.Set("guest", HashPassword("gast", kTestCost));
    changed.Save(users);
    FServer.Reload();
    // The connection that logged in as owner is refused after Reload. This shows the remembered
    // login was dropped along with the user.
    EXPECT_EQ(client.Get("/", Basic("owner", "geheim")).Status, 401);
    EXPECT_EQ(client.Get("/", Basic("guest", "gast")).Status, 200);
}

// There is no SetTls, so these tests talk plain HTTP. Each Ask opens a new connection and sends
// one GET with the given Authorization header.
class PlainLoginTest : public HttpsTest {
  protected:
    std::optional<test::TestResponse> Ask(const std::string& authorization) {
        test::TestSocket s("127.0.0.1", FServer.Port());
        EXPECT_TRUE(s.Send(
            "GET /index.html HTTP/1.1\r\nHost: x\r\nAuthorization: " + authorization + "\r\n\r\n"));
        return s.ReadResponse();
    }
};

TEST_F(PlainLoginTest, APasswordOverPlainHttpIsRefusedUnlessAllowed) {
    struct TCase {
        std::vector<std::string> AllowWithoutLogin;
        bool AllowPlainLogin;
        std::string Authorization;
        int Status;
    };
    const std::string users = UsersFile();
    for (const TCase& c : {
             TCase{{}, false, Basic("owner", "geheim"), 403},
             TCase{{}, true, Basic("owner", "geheim"), 200},
             TCase{{}, true, Basic("owner", "falsch"), 401},
             TCase{{"127.0.0.1"}, false, "", 200},
             TCase{{"10.0.0.0/8", "127.0.0.0/8"}, false, "", 200},
             TCase{{"127.0.0.2/32", "::1"}, false, "", 403},
         }) {
        // Each case sets its own login settings and starts and stops the server.
        FServer.SetLogin({users, "Heizung", c.AllowWithoutLogin, c.AllowPlainLogin});
        FServer.Start();
        const auto answer = Ask(c.Authorization);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.Status) << c.Authorization << " " << c.AllowPlainLogin;
        EXPECT_EQ(answer->Header("x-content-type-options"), "nosniff");
        EXPECT_FALSE(answer->HasHeader("strict-transport-security"));
        FServer.Stop();
    }
}

TEST_F(PlainLoginTest, ABadUsersFileOrAddressStopsTheStart) {
    std::ofstream(FCa.Dir() + "bad") << "owner:plaintext\n";
    struct TCase {
        std::string UsersFile;
        std::vector<std::string> Allow;
        std::string Expected;
    };
    // Each case must stop the start, and the error must name the cause: a users file that is
    // missing, a bad hash line, a /33 prefix that is too long for IPv4, and a host name where an
    // address belongs.
    for (const TCase& c : {TCase{FCa.Dir() + "none", {}, "cannot be read"},
                           TCase{FCa.Dir() + "bad", {}, "line 1: the hash of owner"},
                           TCase{UsersFile(), {"192.168.1.0/33"}, "192.168.1.0/33"},
                           TCase{UsersFile(), {"boiler.lan"}, "boiler.lan"}}) {
        FServer.SetLogin({c.UsersFile, "Heizung", c.Allow, false});
        try {
            FServer.Start();
            ADD_FAILURE() << c.Expected;
        } catch (const EHttpServerError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos) << e.what();
        }
    }
}

// A users file with a hash that can never match still loads; the log says
// which user cannot log in and why, and the others log in.
TEST_F(PlainLoginTest, AUsersFileWithAUselessHashLoadsAndSaysWhichAndWhy) {
    const std::string path = UsersFile();
    TLoginUsers users = TLoginUsers::Load(path);
    const std::string hash = HashPassword("gast", kTestCost);
    // Cuts the last three characters off guest's hash, so the file still loads but guest's
    // password can never match.
    users.Set("guest", hash.substr(0, hash.size() - 3));
    users.Save(path);
    // AllowPlainLogin is true here, so Basic logins over plain HTTP are checked rather than
    // refused with 403.
    FServer.SetLogin({path, "Heizung", {}, true});
    FServer.Start();
    EXPECT_EQ(Ask(Basic("owner", "geheim"))->status, 200);
    EXPECT_EQ(Ask(Basic("guest", "gast"))->status, 401);
    FServer.Stop();
    const std::string logs = Logs();
    // owner's cheap test hash draws a "costs less" line in the log, yet owner still logs in with
    // 200.
    EXPECT_NE(logs.find("users file " + path + ": line 1: the hash of owner costs less"),
              std::string::npos)
        << logs;
    EXPECT_NE(logs.find("line 2: the hash of guest is truncated (30 of 32 bytes): guest cannot "
                        "log in"),
              std::string::npos)
        << logs;
}

TEST_F(HttpsTest, TheRedirectPortSendsEveryRequestToHttps) {
    // The probe listens only for as long as the block lasts, so the port it was given is free
    // again when the server binds it for redirects.
    uint16_t redirect = 0;
    {
        test::TSilentListener probe;  // a port that is free now
        redirect = probe.Port();
    }
    FServer.SetRedirectPort(redirect);
    StartTls();
    struct TCase {
        std::string Host, Target, Location;
    };
    const std::string port = std::to_string(FServer.Port());
    // The Host's port is replaced by the TLS port and the target is kept. A bracketed IPv6 host
    // keeps its brackets. A Host containing a quote gets 400 and no Location. The redirect port
    // never calls the handler, so FCalls stays 0.
    for (const TCase& c : {TCase{"boiler.lan:8080", "/graph.hox?Width=10",
                                 "https://boiler.lan:" + port + "/graph.hox?Width=10"},
                           TCase{"[fd00::5]:80", "/", "https://[fd00::5]:" + port + "/"},
                           TCase{"evil\"host", "/", ""}}) {
        test::TestSocket s("127.0.0.1", redirect);
        ASSERT_TRUE(s.Send("GET " + c.Target + " HTTP/1.1\r\nHost: " + c.Host + "\r\n\r\n"));
        const auto answer = s.ReadResponse();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.Location.empty() ? 400 : 301) << c.Host;
        EXPECT_EQ(answer->Header("location"), c.Location);
    }
    EXPECT_EQ(FCalls, 0);
}

}  // namespace
}  // namespace hox
