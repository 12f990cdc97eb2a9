// The HTTP server alone for the HTTPS load script: one plain port and one TLS
// port (with a login when a users file is given) answering a page of 4 KiB
// from memory, so that what is measured is the server and TLS, not the pages.
// Prints "plain PORT" and "tls PORT", then serves until stdin closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/http_server.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: https_serve CERT KEY [USERS_FILE]\n");
        return 2;
    }
    const std::string page(4096, 'x');
    auto handler = [&page](const hox::THttpRequestInfo&, hox::THttpResponseInfo& response) {
        response.ContentText = page;
    };
    try {
        hox::THttpServer plain;
        plain.SetBindAddress("127.0.0.1");
        plain.SetHandler(handler);
        plain.SetQuickTest([](const hox::THttpRequestInfo&) { return true; });
        plain.Start();
        hox::THttpServer tls;
        tls.SetBindAddress("127.0.0.1");
        tls.SetHandler(handler);
        tls.SetQuickTest([](const hox::THttpRequestInfo&) { return true; });
        tls.SetTls(argv[1], argv[2]);
        if (argc == 4) {
            tls.SetLogin({argv[3], "Heizung", {}, false});
        }
        tls.SetLogHandler([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
        tls.Start();
        std::printf("plain %u\ntls %u\n", plain.Port(), tls.Port());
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
