// The web server thread in this process: set-up from a real program directory,
// request dispatch over real sockets, set-up failures, and termination.
#include "service/service_worker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "config/settings.h"
#include "e2e/pages_data_service.h"
#include "e2e/raw_http.h"
#include "http/login_users.h"
#include "http/password_hash.h"
#include "os/thread.h"
#include "support/dispatcher_env.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using namespace std::chrono_literals;
using e2e::Get;

// The log events go through the main-thread dispatcher, which a thread of this
// test program runs for the whole run.
class ServiceWorkerTest : public ::testing::Test {
  protected:
    ServiceWorkerTest() {
        FTemp.Write("www/index.html", "<p>Hallo</p>");
        FTemp.Write("monitorlist.json",
                    R"({"SH":[{"Index":12,"Name":"Kessel","Faktor":0.1,"Einheit":1}]})");
        WriteSettings(0);
    }
    // The worker is reset here, in the body, so it ends while FMu, FCv and FLog still exist. Its
    // log handler locks and fills them, and as members declared after FServer they would otherwise
    // be destroyed before it.
    ~ServiceWorkerTest() override { FServer.reset(); }

    // Port 0 lets the system pick a free port, so tests can run side by side. Tests also pass
    // 70000 and -1 to see such values refused.
    void WriteSettings(int port) {
        TSettings settings;
        settings.SetWebServerPort(port);
        settings.SaveToFile((FDir / "settings.dat").string());
    }

    // Starts the thread with its log collected here; returns the port it
    // listens on, or 0 when it did not come up.
    uint16_t Start(const std::function<void(TServiceWorker&)>& configure = {}) {
        // The directory is handed over with a trailing slash. The optional configure step runs
        // after construction and before Start, so data service, poll interval or failure handler
        // are in place when the thread begins.
        FServer = std::make_unique<TServiceWorker>(true, FDir.string() + "/");
        if (configure) {
            configure(*FServer);
        }
        // The handler is called from another thread (the dispatcher thread), so each line is
        // appended under FMu and every waiter is woken to look again.
        FServer->SetOnWebLog([this](TServiceWorker*, const std::string& text) {
            std::lock_guard<std::mutex> lock(FMu);
            FLog.push_back(text);
            FCv.notify_all();
        });
        FServer->Start();
        std::unique_lock<std::mutex> lock(FMu);
        // Waits at most 10 s for the first log line, taken as the sign that set-up has gone far
        // enough. The result of the wait is ignored: on a timeout Port() is still returned and
        // reads 0 when nothing listens.
        FCv.wait_for(lock, 10s, [&] { return !FLog.empty(); });
        return FServer->Port();
    }

    // Every collected line is searched on each wake-up, so a line logged before this call is found
    // too. Returns false only after 10 s without any match.
    bool WaitForLog(const std::string& part) {
        std::unique_lock<std::mutex> lock(FMu);
        return FCv.wait_for(lock, 10s, [&] {
            for (const std::string& line : FLog) {
                if (line.find(part) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }

    test::TempDir FTemp;
    // Initialised from FTemp, which works because FTemp is declared first and members are built in
    // declaration order.
    std::filesystem::path FDir = FTemp.Path();
    std::unique_ptr<TServiceWorker> FServer;
    std::mutex FMu;
    std::condition_variable FCv;
    std::vector<std::string> FLog;  // guarded by mu_
};

TEST_F(ServiceWorkerTest, ListensAndServesTheIndexPage) {
    uint16_t port = Start();
    ASSERT_NE(port, 0);
    // The trailing space keeps a port such as 80 from matching a log line that names 8080.
    EXPECT_TRUE(WaitForLog("listening on port " + std::to_string(port) + " "));
    auto a = Get(port, "/");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Status, 200);
    // The file has no line end, yet the body is expected with "\r\n": text pages come back with
    // CRLF line ends and a final one added.
    EXPECT_EQ(a->Body, "<p>Hallo</p>\r\n");
    EXPECT_EQ(a->Header("Content-Type"), "text/html; charset=UTF-8");
}

TEST_F(ServiceWorkerTest, RoutesByTypeAndExistence) {
    std::filesystem::create_directories(FDir / "www" / "sub");
    FTemp.Write("www/readme.txt", "text");
    FTemp.Write("www/app.js", "let a = 1;\nlet b = 2;");
    FTemp.Write("www/style.CSS", "p {}\r");
    FTemp.Write("www/data.json", "{\"a\":1}\n");
    // The byte 0xB0 alone is no valid UTF-8. The expectations below want it back re-encoded as
    // UTF-8, with the line end kept as CRLF.
    FTemp.Write("www/latin.htm", "21\xB0\r\n");
    uint16_t port = Start();
    ASSERT_NE(port, 0);

    struct TCase {
        const char* target;
        int status;
        const char* reason;
        const char* body;
        const char* type;  // nullptr: not checked
    };
    // Directories and missing files give an empty 404. An unknown extension gives 404 with a body.
    // Extension matching ignores case (style.CSS is served as CSS), but file lookup does not
    // (INDEX.html is not found). JSON passes unchanged, keeping its bare "\n", while JavaScript
    // lines gain CRLF.
    const TCase cases[] = {
        {"/sub/", 404, "File not found", "", nullptr},
        {"/sub", 404, "File not found", "", nullptr},
        {"/readme.txt", 404, "File not found", "Unknown Filetype", nullptr},
        {"/missing.txt", 404, "File not found", "", nullptr},
        {"/missing.html", 404, "File not found", "", nullptr},
        {"/app.js", 200, "OK", "let a = 1;\r\nlet b = 2;\r\n", "text/javascript; charset=UTF-8"},
        {"/style.CSS", 200, "OK", "p {}\r\n", "text/css; charset=UTF-8"},
        {"/latin.htm", 200, "OK", "21\xC2\xB0\r\n", "text/html; charset=UTF-8"},
        {"/data.json", 200, "OK", "{\"a\":1}\n", "application/json"},
        {"/INDEX.html?Format=json", 404, "File not found", "", nullptr},
    };
    for (const TCase& c : cases) {
        // Each target goes out as its own request. The target is streamed into every failure
        // message so a broken case can be told apart.
        auto a = Get(port, c.target);
        ASSERT_TRUE(a) << c.target;
        EXPECT_EQ(a->Status, c.status) << c.target;
        EXPECT_EQ(a->Reason, c.reason) << c.target;
        EXPECT_EQ(a->Body, c.body) << c.target;
        if (c.type != nullptr) {
            EXPECT_EQ(a->Header("Content-Type"), c.type) << c.target;
        }
    }
}

TEST_F(ServiceWorkerTest, JsonDocumentWithoutFileAnswersTheMonitorList) {
    uint16_t port = Start();
    ASSERT_NE(port, 0);
    // Any path ending in .json, in either case, that has no file behind it (even under a missing
    // directory) is answered from the monitor list written in the constructor.
    for (const char* target : {"/values.json", "/x/y.JSON"}) {
        auto a = Get(port, target);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->Status, 200);
        EXPECT_TRUE(a->Header("Content-Type").starts_with("application/json"))
            << a->Header("Content-Type");
        EXPECT_NE(a->Body.find("\"Name\": \"Kessel\""), std::string::npos) << a->Body;
    }
}

TEST_F(ServiceWorkerTest, PathsThatLeaveWwwAreNotFound) {
    FTemp.Write("secret.html", "secret");
    uint16_t port = Start();
    ASSERT_NE(port, 0);
    constexpr size_t npos = std::string_view::npos;
    // Traversal attempts: plain dots, percent-encoded dots in both cases, encoded slash and
    // backslash, a raw backslash, and an encoded NUL before an image extension.
    for (std::string_view target :
         {"/../secret.html", "/%2e%2e/secret.html", "/sub/%2E%2E/%2e%2e/secret.html",
          "/..%2fsecret.html", "/..%5csecret.html", "/..\\secret.html", "/index.html%00.png"}) {
        auto a = Get(port, target);
        ASSERT_TRUE(a) << target;
        // A NUL byte is refused by the server before the handler sees it.
        EXPECT_TRUE(a->Status == 404 || (a->Status == 400 && target.find("%00") != npos))
            << target << ": " << a->Status;
        // secret.html lies one level above www, so its text must never appear in any body.
        EXPECT_EQ(a->Body.find("secret"), std::string::npos) << target;
    }
}

TEST_F(ServiceWorkerTest, FailingBranchAnswers500AndLogs) {
    // A page too large to be read into memory for one request.
    { std::ofstream big(FDir / "www" / "big.html", std::ios::binary); }
    // resize_file grows the empty file to 17 MiB of zeros without writing them. The test expects
    // reading this page for one request to fail.
    std::filesystem::resize_file(FDir / "www" / "big.html", 17 * 1024 * 1024);
    uint16_t port = Start();
    ASSERT_NE(port, 0);
    auto a = Get(port, "/big.html");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Status, 500);
    EXPECT_EQ(a->Reason, "Internal Server Error");
    EXPECT_EQ(a->Body, "");
    // The failure is only logged, under this prefix, while the client gets an empty 500.
    EXPECT_TRUE(WaitForLog("Error Parse Request: the page "));
    // The failure of one request leaves the server serving.
    auto b = Get(port, "/");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Status, 200);
}

TEST_F(ServiceWorkerTest, PhpInterpreterStoppedAtItsLimitIsLogged) {
    // An "interpreter" that writes more than a page may hold.
    const std::filesystem::path php =
        FTemp.Write("php", "#!/bin/sh\nexec head -c 17000000 /dev/zero\n");
    // Without execute permission the script could not be run as the interpreter.
    std::filesystem::permissions(php, std::filesystem::perms::owner_all);
    FTemp.Write("www/flood.php", "<?php ?>");
    // The settings are written by hand because, besides the port, they must name the PHP
    // interpreter.
    TSettings settings;
    settings.SetWebServerPort(0);
    settings.SetPathToPHP(php.string());
    settings.SaveToFile((FDir / "settings.dat").string());

    uint16_t port = Start();
    ASSERT_NE(port, 0);
    auto a = Get(port, "/flood.php");
    ASSERT_TRUE(a);
    // The answer still carries status 200, and at least 16 MiB of what the interpreter wrote
    // before it was stopped reaches the client.
    EXPECT_EQ(a->Status, 200);
    EXPECT_GE(a->Body.size(), 16u * 1024 * 1024) << "the page as far as it was written";
    EXPECT_TRUE(
        WaitForLog("PHP page /flood.php wrote more than 16777216 bytes: interpreter "
                   "stopped"));
}

// Neither a key that cannot be read nor a configuration that cannot be read
// lets the web server start without the HTTPS or the login it may ask for.
TEST_F(ServiceWorkerTest, WhatCannotBeReadKeepsTheWebServerFromStarting) {
    // The certificate file exists, but the configuration of the first case names server.key, which
    // does not.
    FTemp.Write("server.pem", "a certificate without its key");
    struct TCase {
        std::string Conf;
        std::string Says;
    };
    for (const TCase& c : {
             TCase{"[http]\ntls_cert = \"server.pem\"\ntls_key = \"server.key\"\n",
                   "TLS key " + FDir.string() + "/server.key cannot be read"},
             TCase{"[auth]\nusers_file = \"users\"\nrealm = 7\n",
                   "line 3: auth.realm: wants a text in double quotes"},
             TCase{"[auth]\nusers_file = \"users\n", "not valid TOML"},
             TCase{"[auth]\nusers_file = \"missing\"\n", "missing cannot be read"},
         }) {
        FTemp.Write("hoxmondata.conf", c.Conf);
        // The returned port is not used: it is checked once both log lines have arrived.
        Start();
        EXPECT_TRUE(WaitForLog(c.Says)) << c.Conf;
        EXPECT_TRUE(WaitForLog("web server not started")) << c.Conf;
        EXPECT_EQ(FServer->Port(), 0) << c.Conf;
        FServer.reset();
        MainThread().Synchronize([] {});  // lines posted before the end have arrived
        std::lock_guard<std::mutex> lock(FMu);
        // The log is cleared because WaitForLog searches all lines. Otherwise "web server not
        // started" from one round would satisfy the next round at once.
        FLog.clear();
    }
}

TEST_F(ServiceWorkerTest, PortInUseLeavesTheWebServerOffAndThePollsGoing) {
    // With IPV6_V6ONLY off, the socket bound to the IPv6 any-address also holds the port for IPv4,
    // so the worker cannot bind it in either family.
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    // Binding port 0 lets the system pick one. getsockname reads it back, and it is written into
    // the settings so the worker tries that same port.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    WriteSettings(ntohs(addr.sin6_port));

    // A poll interval of 20 ms lets the fake service see three requests in well under the 10 s
    // wait, which shows polling goes on without the web server.
    e2e::TFakeDataService data("{\"Data\":[{\"Index\":12,\"Wert\":655}]}");
    EXPECT_EQ(Start([&](TServiceWorker& worker) {
                  worker.SetDataService("127.0.0.1", data.Port());
                  worker.SetPollInterval(20ms);
              }),
              0);
    EXPECT_TRUE(WaitForLog("web server not started: "));
    EXPECT_TRUE(data.WaitForRequests(3, 10s)) << "the polls go on";
    // WaitFor(0ms) returning false means the thread has not ended.
    EXPECT_FALSE(FServer->WaitFor(0ms)) << "the thread runs on";
    ::close(fd);
}

TEST_F(ServiceWorkerTest, SettingsThatCannotBeUsedFailTheService) {
    struct TCase {
        const char* name;
        std::function<void()> prepare;
        std::string reason;
    };
    const std::string file = (FDir / "settings.dat").string();
    // The first case is a three-byte file, too short to be read as settings. The port cases lie
    // just outside 0 to 65535.
    const std::vector<TCase> cases = {
        {"cut short", [&] { FTemp.Write("settings.dat", std::string("\x05\0\0", 3)); },
         file + " cannot be read: "},
        {"port beyond 65535", [&] { WriteSettings(70000); },
         file + ": WebServerPort 70000 is no port (0 to 65535)"},
        {"negative port", [&] { WriteSettings(-1); }, file + ": WebServerPort -1 is no port"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        std::string failure;
        EXPECT_EQ(Start([&](TServiceWorker& worker) {
                      worker.SetOnFailed([&](const std::string& reason) { failure = reason; });
                  }),
                  0);
        // The thread is expected to end by itself within 10 s once the settings are refused.
        EXPECT_TRUE(FServer->WaitFor(10s));
        // rfind at position 0 can only match at the start, so this is a prefix test. The reason
        // may carry more text after the expected part, such as the system's error after "cannot be
        // read: ".
        EXPECT_EQ(failure.rfind("web server not started: " + c.reason, 0), 0u) << failure;
        EXPECT_TRUE(WaitForLog(c.reason));
        FServer.reset();
        MainThread().Synchronize([] {});  // lines posted before the end have arrived
        std::lock_guard<std::mutex> lock(FMu);
        FLog.clear();
    }
}

TEST_F(ServiceWorkerTest, MonitorListThatIsNoJsonIsToldAndTheServiceRuns) {
    // The list is cut off mid-object, so it is no JSON at all. That is only logged, and the server
    // still starts.
    FTemp.Write("monitorlist.json", R"({"SH":[{"Index":12,)");
    bool failed = false;
    Start([&](TServiceWorker& worker) {
        worker.SetOnFailed([&](const std::string&) { failed = true; });
    });
    EXPECT_TRUE(WaitForLog((FDir / "monitorlist.json").string() + " holds no JSON document"));
    EXPECT_TRUE(WaitForLog("listening on port "));
    EXPECT_FALSE(failed);
}

TEST_F(ServiceWorkerTest, DamagedMonitorListEndsTheThread) {
    // This list is valid JSON, but Index is a string. It ends the thread without calling the
    // failure handler.
    FTemp.Write("monitorlist.json", R"({"SH":[{"Index":"12"}]})");
    bool failed = false;
    EXPECT_EQ(Start([&](TServiceWorker& worker) {
                  worker.SetOnFailed([&](const std::string&) { failed = true; });
              }),
              0);
    EXPECT_TRUE(FServer->WaitFor(10s));
    EXPECT_TRUE(
        WaitForLog("web server not started: " + (FDir / "monitorlist.json").string() + ": "));
    EXPECT_FALSE(failed) << "a reload may mend the list; the service runs on";
}

TEST_F(ServiceWorkerTest, MissingFilesLeaveDefaultsAndAnEmptyList) {
    std::filesystem::remove(FDir / "settings.dat");
    std::filesystem::remove(FDir / "monitorlist.json");
    uint16_t port = Start();
    ASSERT_NE(port, 0) << "port 0 by default: the system picks one";
    auto a = Get(port, "/values.json");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Status, 200);
    EXPECT_EQ(a->Body.find("Kessel"), std::string::npos);
}

TEST_F(ServiceWorkerTest, TerminateEndsTheThreadAndClosesThePort) {
    uint16_t port = Start();
    ASSERT_NE(port, 0);
    // An idle kept-alive connection must not hold the tear-down.
    e2e::TSocket idle = e2e::Connect(port);
    ASSERT_TRUE(idle.valid());
    FServer->Terminate();
    EXPECT_TRUE(FServer->WaitFor(2s));
    EXPECT_EQ(FServer->Port(), 0);
    EXPECT_FALSE(e2e::Connect(port).valid());
}

TEST_F(ServiceWorkerTest, TerminateEndsAPollInFlightAtOnce) {
    // A data service that accepts and never answers.
    e2e::TSocket service(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(service.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(service.fd(), 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(service.fd(), reinterpret_cast<sockaddr*>(&addr), &len);

    uint16_t port = Start([&](TServiceWorker& s) {
        s.SetDataService("127.0.0.1", ntohs(addr.sin_port));
        s.SetPollInterval(20ms);
    });
    ASSERT_NE(port, 0);
    pollfd p{service.fd(), POLLIN, 0};
    // Waits up to 10 s for the worker's poll connection to be pending on the listening socket.
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "no poll reached the data service";
    e2e::TSocket pending(::accept4(service.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(pending.valid());
    // The request has arrived: the poll waits for its answer.
    pollfd request{pending.fd(), POLLIN, 0};
    // Once the request bytes can be read, the worker is waiting for an answer, so Terminate below
    // meets a poll in flight.
    ASSERT_EQ(::poll(&request, 1, 10000), 1);

    FServer->Terminate();
    EXPECT_TRUE(FServer->WaitFor(500ms)) << "the poll's answer time limit held the tear-down";
    EXPECT_FALSE(e2e::Connect(port).valid());
    // Closing the accepted connection from its side within 2 s shows the cancelled poll let go of
    // its socket.
    EXPECT_TRUE(e2e::PeerClosed(pending, 2000)) << "the cancelled poll closed its connection";
}

// Every kind of answer asks for the login when the client is outside
// AllowWithoutLogin; a reload that finds the configuration unchanged reads the
// users file afresh while the port, and a connection made before, stay open.
TEST_F(ServiceWorkerTest, LoginsGuardEveryKindOfAnswerAndReloadInPlace) {
    // echo ends its output with "\n", which comes back to the client as "\r\n".
    const std::filesystem::path php = FTemp.Write("php", "#!/bin/sh\necho php-ran\n");
    std::filesystem::permissions(php, std::filesystem::perms::owner_all);
    TSettings settings;
    settings.SetWebServerPort(0);
    settings.SetPathToPHP(php.string());
    settings.SaveToFile((FDir / "settings.dat").string());
    FTemp.Write("www/style.css", "p { color: red; }");
    FTemp.Write("www/logo.png", "\x89PNG\r\n");
    FTemp.Write("www/page.php", "<?php ?>");
    const std::string usersFile = (FDir / "users").string();
    TLoginUsers users;
    // Cheap hash parameters keep the test fast. The users file loader warns about them, which the
    // first awaited log line checks.
    users.Set("owner", HashPassword("geheim", {1, 8192}));
    users.Save(usersFile);

    // An empty allow_without_login leaves no client exempt, so every target below answers 401
    // without credentials.
    FTemp.Write("hoxmondata.conf",
                "[auth]\nusers_file = \"users\"\nallow_without_login = []\n"
                "allow_plain_login = true\n");
    // The users file's warning about its cheap test hash comes first.
    Start();
    EXPECT_TRUE(WaitForLog("users file " + usersFile + ": line 1: the hash of owner costs less"));
    ASSERT_TRUE(WaitForLog("listening on port "));
    const uint16_t port = FServer->Port();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(WaitForLog("listening on port " + std::to_string(port) + " "));
    EXPECT_TRUE(WaitForLog("; logins from " + usersFile));

    const std::string owner = "Authorization: Basic b3duZXI6Z2VoZWlt\r\n";  // owner:geheim
    const std::string guest = "Authorization: Basic Z3Vlc3Q6Z2FzdA==\r\n";  // guest:gast
    // The targets cover static pages, styles, images, PHP, .hox values and graphs, JSON, the
    // history API and metrics.
    for (const char* target :
         {"/", "/style.css", "/logo.png", "/page.php", "/values.hox?Format=json&Monitor=12",
          "/all.json", "/graph.hox?Width=120&Height=80&Monitor=12&PicType=png", "/api/history",
          "/metrics"}) {
        auto without = e2e::Request(port, "GET", target);
        ASSERT_TRUE(without) << target;
        EXPECT_EQ(without->Status, 401) << target;
        EXPECT_EQ(without->Header("WWW-Authenticate"),
                  "Basic realm=\"Heizung\", charset=\"UTF-8\"");
        auto with = e2e::Request(port, "GET", target, owner);
        ASSERT_TRUE(with) << target;
        // With valid credentials only "not 401" is required, since some targets may answer with
        // other statuses.
        EXPECT_NE(with->Status, 401) << target;
        EXPECT_EQ(with->Header("X-Content-Type-Options"), "nosniff") << target;
    }
    EXPECT_EQ(e2e::Request(port, "GET", "/page.php", owner)->Body, "php-ran\r\n");

    // A connection kept alive across the reload.
    e2e::TSocket kept = e2e::Connect(port);
    // HTTP/1.1 without "Connection: close" keeps the socket open, so the same connection is reused
    // after the reload. pending carries any bytes read past one answer into the next read.
    const std::string keepAlive = "GET / HTTP/1.1\r\nHost: x\r\n" + owner + "\r\n";
    std::string pending;
    ASSERT_TRUE(e2e::SendAll(kept, keepAlive));
    EXPECT_EQ(e2e::ReadAnswer(kept, false, pending)->Status, 200);

    // guest is added only after start. A 200 for guest after ReloadInPlace shows the users file
    // was read afresh.
    users.Set("guest", HashPassword("gast", {1, 8192}));
    users.Save(usersFile);
    EXPECT_TRUE(FServer->ReloadInPlace());
    EXPECT_TRUE(WaitForLog("the port stayed open"));
    EXPECT_EQ(FServer->Port(), port);
    EXPECT_EQ(e2e::Request(port, "GET", "/", guest)->Status, 200);
    ASSERT_TRUE(e2e::SendAll(kept, keepAlive));
    EXPECT_EQ(e2e::ReadAnswer(kept, false, pending)->Status, 200);

    // A changed configuration file needs the whole set-up again.
    settings.SetPathToPHP("");
    // With a changed PHP path in the saved settings, ReloadInPlace refuses and returns false.
    settings.SaveToFile((FDir / "settings.dat").string());
    EXPECT_FALSE(FServer->ReloadInPlace());
}

}  // namespace
}  // namespace hox
