// The HTTP server alone for the HTTPS load script: a plain port, a TLS port
// and a TLS port that asks for a login against the users file, all answering
// a page of 4 KiB from memory, so that what is measured is the server and
// TLS, not the pages. Prints "plain PORT", "tls PORT" and "login PORT", then
// serves until stdin closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "http/http_server.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: https_serve CERT KEY USERS_FILE\n");
        return 2;
    }
    const std::string page(4096, 'x');
    auto handler = [&page](const hox::THttpRequestInfo&, hox::THttpResponseInfo& response) {
        response.ContentText = page;
    };
    try {
        hox::THttpServer servers[3];
        for (hox::THttpServer& server : servers) {
            server.SetBindAddress("127.0.0.1");
            server.SetHandler(handler);
            server.SetQuickTest([](const hox::THttpRequestInfo&) { return true; });
            server.SetLogHandler(
                [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
        }
        servers[1].SetTls(argv[1], argv[2]);
        servers[2].SetTls(argv[1], argv[2]);
        // Everyone logs in: no address goes without.
        servers[2].SetLogin({argv[3], "Heizung", {}, false});
        for (hox::THttpServer& server : servers) {
            server.Start();
        }
        std::printf("plain %u\ntls %u\nlogin %u\n", servers[0].Port(), servers[1].Port(),
                    servers[2].Port());
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "https_serve: %s\n", e.what());
        return 1;
    }
    return 0;
}
