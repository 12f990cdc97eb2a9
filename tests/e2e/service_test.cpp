// The running service end to end: the real hoxmondata on a temporary program
// directory, answering over real sockets and obeying its signals.
#include <atomic>
#include <filesystem>
#include <thread>

#include "e2e/service_fixture.h"

namespace hox::e2e {
namespace {

// An empty subclass so the tests below share the suite name Service; the program directory comes
// from the TServiceFixture constructor.
class Service : public TServiceFixture {};

// Whether IPv6 is among the addresses depends on the machine: the log says
// what a client on ::1 finds.
TEST_F(Service, LogsWhereItListens) {
    ASSERT_NE(Start(), 0);
    // A connection on ::1 to the reported port decides which of the two log lines the test
    // expects.
    const bool ipv6 = Connect(Port(), true).valid();
    EXPECT_TRUE(WaitForLog("HOX-Mon-Data: listening on port " + std::to_string(Port()) +
                           (ipv6 ? " (all IPv4 and IPv6 addresses)"
                                 : " (all IPv4 addresses; no IPv6 on this system)")));
}

TEST_F(Service, RootAnswersTheIndexPage) {
    ASSERT_NE(Start(), 0);
    // A doubled slash must reach the index page just like the root.
    for (const char* target : {"/", "//"}) {
        auto a = Get(target);
        ASSERT_TRUE(a) << target;
        EXPECT_EQ(a->Status, 200) << target;
        // The fixture writes the page with LF, so the CR LF in the expected body shows that text
        // pages have their line ends rewritten.
        EXPECT_EQ(a->Body, "<html><body>Hallo</body></html>\r\n") << target;
        EXPECT_EQ(a->Header("Content-Type"), "text/html; charset=UTF-8");
    }
}

TEST_F(Service, ExtensionIgnoresCaseAndTextPagesGetCrLf) {
    // LF, a lone CR and a missing final line end; the expected body shows each becomes CR LF, with
    // one added at the end.
    WriteWww("Index.HTML", "line 1\nline 2\rline 3");
    ASSERT_NE(Start(), 0);
    auto a = Get("/Index.HTML");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Status, 200);
    EXPECT_EQ(a->Body, "line 1\r\nline 2\r\nline 3\r\n");
    EXPECT_EQ(a->Header("Content-Type"), "text/html; charset=UTF-8");
}

TEST_F(Service, MissingFilesDirectoriesAndUnknownTypes) {
    WriteWww("sub/page.html", "x");
    WriteWww("readme.txt", "read me");
    ASSERT_NE(Start(), 0);
    struct TCase {
        const char* target;
        const char* body;
    };
    // Each case answers 404 "File not found"; only an existing file of an unknown type carries a
    // body, and a missing file of that type has none.
    for (const TCase& c : {TCase{"/sub/", ""}, TCase{"/sub/missing.html", ""},
                           TCase{"/readme.txt", "Unknown Filetype"}, TCase{"/readme2.txt", ""}}) {
        auto a = Get(c.target);
        ASSERT_TRUE(a) << c.target;
        EXPECT_EQ(a->Status, 404) << c.target;
        EXPECT_EQ(a->Reason, "File not found") << c.target;
        EXPECT_EQ(a->Body, c.body) << c.target;
    }
}

TEST_F(Service, PicturesAreSentUnchanged) {
    // The length is given because the literal holds NUL bytes, where the string would otherwise
    // stop; the CR and LF bytes inside would show any line-end rewriting.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\r\n\x1a\xff\x00", 21);
    WriteWww("img/logo.png", png);
    ASSERT_NE(Start(), 0);
    auto a = Get("/img/logo.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Status, 200);
    EXPECT_EQ(a->Body, png);
    EXPECT_EQ(a->Header("Content-Type"), "image/x-png");
    EXPECT_EQ(a->Header("Content-Disposition"), "attachment; filename=\"logo.png\";");
}

TEST_F(Service, HeadHasTheLengthAndNoBody) {
    ASSERT_NE(Start(), 0);
    // GET first, to learn the body length that HEAD must report.
    auto get = Get("/index.html");
    ASSERT_TRUE(get);
    TSocket s = Connect(Port());
    // Sent by hand rather than through Request so the bytes left after the answer stay visible in
    // pending.
    ASSERT_TRUE(SendAll(s, "HEAD /index.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    std::string pending;
    auto head = ReadAnswer(s, true, pending);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->Status, 200);
    EXPECT_EQ(head->Header("Content-Length"), std::to_string(get->Body.size()));
    // With head true, ReadAnswer reads no body, so an empty pending and a failing ReadSome mean
    // the server sent nothing after the headers and then closed.
    EXPECT_EQ(pending, "");
    EXPECT_FALSE(ReadSome(s, pending)) << "no body follows";
    EXPECT_EQ(pending, "");
}

TEST_F(Service, PathsOutsideWwwAreNotFound) {
    // The file sits next to www/, not inside it.
    WriteFileBytes(Dir() + "secret.html", "secret");
    ASSERT_NE(Start(), 0);
    // Plain and percent-encoded dots in either case, an encoded slash and backslash, a climb
    // through www/, settings.dat and a system file.
    for (const char* target : {"/../secret.html", "/%2e%2e/secret.html", "/www/../../secret.html",
                               "/%2E%2E%2Fsecret.html", "/..%5Csecret.html", "/../settings.dat",
                               "/%2e%2e/%2e%2e/etc/passwd"}) {
        auto a = Get(target);
        ASSERT_TRUE(a) << target;
        EXPECT_EQ(a->Status, 404) << target;
        // The body is checked too, since a 404 could still carry the file's bytes.
        EXPECT_EQ(a->Body.find("secret"), std::string::npos) << target;
    }
}

TEST_F(Service, BadClientsDoNotStopOthers) {
    ASSERT_NE(Start(), 0);

    // A client that sends one byte a second for as long as the test runs.
    std::atomic<bool> done = false;
    // done is checked before each byte and every 100 ms, so the join below returns soon after done
    // is set instead of waiting out the request.
    std::thread slow([&] {
        TSocket s = Connect(Port());
        const std::string request = "GET /index.html HTTP/1.1\r\nHost: slow\r\n\r\n";
        for (char c : request) {
            if (done || !SendAll(s, std::string_view(&c, 1))) {
                return;
            }
            for (int i = 0; i < 10 && !done; ++i) {
                std::this_thread::sleep_for(100ms);
            }
        }
    });

    TSocket malformed = Connect(Port());
    // The length 17 is given because the literal holds a NUL byte.
    ASSERT_TRUE(SendAll(malformed, std::string("\x16\x03\x01\x02\x00garbage\r\n\r\n", 17)));
    std::string pending;
    auto bad = ReadAnswer(malformed, false, pending);
    // The server may close without answering, so only an answer that comes is checked.
    if (bad) {
        EXPECT_EQ(bad->Status, 400);
    }

    TSocket oversized = Connect(Port());
    // A 64 KiB header line; the send result is ignored because the server may close before all
    // bytes go out.
    SendAll(oversized,
            "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n");
    pending.clear();
    auto big = ReadAnswer(oversized, false, pending);
    if (big) {
        EXPECT_GE(big->Status, 400);
        EXPECT_LT(big->Status, 500);
    }

    auto normal = Get("/");
    // done is set only after the normal request, so the slow connection stays half sent while it
    // is answered.
    done = true;
    slow.join();
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->Status, 200);
}

TEST_F(Service, ListensOnIpv6Too) {
    // Only tests whether an IPv6 socket can be created; nothing is bound.
    TSocket probe(::socket(AF_INET6, SOCK_STREAM, 0));
    if (!probe.valid()) {
        GTEST_SKIP() << "no IPv6 on this system";
    }
    ASSERT_NE(Start(), 0);
    auto a = Request(Port(), "GET", "/", {}, {}, true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Status, 200);
}

// Monitor 13 is new, so its name in values.json proves the list was read again.
constexpr const char* kTwoMonitors =
    R"({"SH":[{"Index":12,"Name":"Kessel","Faktor":0.1,"Einheit":1},)"
    R"({"Index":13,"Name":"Puffer oben","Faktor":0.1,"Einheit":1}]})";

TEST_F(Service, PauseStopsListeningAndContinueReadsTheFilesAfresh) {
    ASSERT_NE(Start(), 0);
    uint16_t first = Port();
    // SIGUSR1 pauses; once the log says so, the port must refuse connections.
    Process().Signal(SIGUSR1);
    ASSERT_TRUE(WaitForLog("HOX-Mon-Data: paused"));
    EXPECT_FALSE(Connect(first).valid()) << "paused: nobody listens";

    WriteMonitorList(kTwoMonitors);
    Process().Signal(SIGUSR2);
    // The second "listening on port" line, after continue; settings hold port 0, so the new port
    // may differ and Port() is not used.
    uint16_t second = WaitForListening(2);
    ASSERT_NE(second, 0);
    auto a = e2e::Get(second, "/values.json");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Status, 200);
    EXPECT_NE(a->Body.find("Puffer oben"), std::string::npos) << a->Body;
}

TEST_F(Service, HangupReloadsTheSettings) {
    ASSERT_NE(Start(), 0);
    WriteMonitorList(kTwoMonitors);
    // SIGHUP with a changed monitor list starts listening again, which logs a second port line.
    Process().Signal(SIGHUP);
    uint16_t second = WaitForListening(2);
    ASSERT_NE(second, 0);
    auto a = e2e::Get(second, "/values.json");
    ASSERT_TRUE(a);
    EXPECT_NE(a->Body.find("Puffer oben"), std::string::npos) << a->Body;
}

TEST_F(Service, HangupWithUnchangedFilesKeepsThePortAndItsConnections) {
    ASSERT_NE(Start(), 0);
    TSocket kept = Connect(Port());
    ASSERT_TRUE(kept.valid());
    std::string pending;
    // No "Connection: close", so the connection stays open for the second request after the
    // reload.
    ASSERT_TRUE(SendAll(kept, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(ReadAnswer(kept, false, pending));

    Process().Signal(SIGHUP);
    ASSERT_TRUE(WaitForLog("HOX-Mon-Data: reloaded: the configuration files are unchanged"));
    ASSERT_TRUE(SendAll(kept, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(ReadAnswer(kept, false, pending)) << "the connection outlived the reload";
    // Port() is still valid here because an unchanged reload keeps the port.
    EXPECT_TRUE(e2e::Get(Port(), "/values.json"));
}

TEST_F(Service, TerminateEndsTheProcessWithinASecond) {
    ASSERT_NE(Start(), 0);
    // An open keep-alive connection must not hold the stop.
    TSocket idle = Connect(Port());
    ASSERT_TRUE(idle.valid());
    ASSERT_TRUE(SendAll(idle, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string pending;
    ASSERT_TRUE(ReadAnswer(idle, false, pending));

    Process().Signal(SIGTERM);
    std::optional<int> status = Process().WaitExit(1000ms);
    ASSERT_TRUE(status) << "still running a second after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// A stop that must wait for an answer still being made says which step it
// waits on, and reports the service stopped only once the port is closed:
// an installer replaces the program when the service manager says stopped.
TEST_F(Service, StoppedIsSaidOnlyOnceThePortIsClosed) {
    // The test fails rather than skips when php is absent.
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/php")) << "install php-cli";
    WriteSettings([](TSettings& s) { s.SetPathToPHP("/usr/bin/php"); });
    // The page creates "started" before sleeping 3 s, so the test knows the answer is being made
    // when it sends SIGTERM.
    WriteWww("slow.php", "<?php touch(__DIR__ . '/started'); sleep(3); echo 'done'; ?>\n");
    ASSERT_NE(Start(), 0);
    // The answer is ignored; the jthread joins when the test ends.
    std::jthread client([port = Port()] { e2e::Get(port, "/slow.php"); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls every 10 ms for up to 10 s until the page has begun.
    while (!std::filesystem::exists(Www() + "started") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(std::filesystem::exists(Www() + "started")) << "the page never ran";

    Process().Signal(SIGTERM);
    ASSERT_TRUE(WaitForLog("HOX-Mon-Data: stopped"));
    // Once "stopped" is logged, a new connection must fail.
    EXPECT_FALSE(Connect(Port()).valid()) << "the port is still open once stopped";
    EXPECT_TRUE(
        WaitForLog("the web server thread is still ending (stopping the web server) after 0.5 s"));
}

TEST_F(Service, InterruptStopsLikeTerminate) {
    ASSERT_NE(Start(), 0);
    Process().Signal(SIGINT);
    std::optional<int> status = Process().WaitExit(1000ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(Service, UnusableSettingsEndTheProcessWithAFailureStatus) {
    // 70000 is beyond 65535, so the service should give up with exit status 1.
    WriteSettings([](TSettings& s) { s.SetWebServerPort(70000); });
    Launch();
    // Launch rather than Start, since no listening line will come.
    std::optional<int> status = Process().WaitExit(15000ms);
    ASSERT_TRUE(status) << "still running with an impossible port";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_TRUE(WaitForLog("stopped after a failure: web server not started: "));
    EXPECT_TRUE(WaitForLog("settings.dat: WebServerPort 70000 is no port (0 to 65535)"));
}

TEST_F(Service, PortInUseKeepsTheServiceRunning) {
    // Close-on-exec, or the service would inherit it and hold the port itself.
    TSocket holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Port 0 in the zeroed address lets bind pick a free port, which getsockname reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder.fd(), 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(holder.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
    WriteSettings([&](TSettings& s) { s.SetWebServerPort(ntohs(addr.sin_port)); });

    Launch();
    ASSERT_TRUE(WaitForLog("web server not started: "));
    // WaitExit with 0 ms returns nothing while the child still runs.
    EXPECT_FALSE(Process().WaitExit(0ms)) << "the service keeps running";

    // Once the port is free, pause and continue bring the web server up.
    holder.Close();
    Process().Signal(SIGUSR1);
    ASSERT_TRUE(WaitForLog("paused"));
    Process().Signal(SIGUSR2);
    // Count 1, because the failed first start logged no listening line; the port is the one taken
    // from holder.
    EXPECT_EQ(WaitForListening(1), ntohs(addr.sin_port));
}

TEST_F(Service, InstallWritesTheInstanceIntoTheUnit) {
    test::TempDir units;
    // -unitdir points at a temporary directory, so no system unit directory is touched.
    TProgramResult r = RunProgram(
        {ServiceProgram(), "-install", "-name", "Keller", "-unitdir", units.Path(), "-silent"});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    std::string unit = ReadFileBytes(units.Path() + "/HOXMonData_Keller.service");
    size_t at = unit.find("\nExecStart=");
    ASSERT_NE(at, std::string::npos) << unit;
    // 11 is the length of "\nExecStart=", so exec is the command line up to the end of that line.
    std::string exec = unit.substr(at + 11, unit.find('\n', at + 1) - at - 11);
    EXPECT_TRUE(exec.ends_with(" -name Keller")) << exec;
}

}  // namespace
}  // namespace hox::e2e
