// A CA, a certificate for 127.0.0.1 it signed, and a second CA that signed
// nothing, all ECDSA P-256, made with the openssl tool in a temporary
// directory. Header only; one thread.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hox::test {

struct TCertificates {
    TCertificates() {
        const std::string d = FDir.Dir();
        FDir.Write("ext", "subjectAltName=IP:127.0.0.1\n");
        const std::vector<std::vector<std::string>> steps = {
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", d + "ca.key", "-out", d + "ca.crt", "-days", "2", "-subj", "/CN=hox CA"},
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", d + "other.key", "-out", d + "other.crt", "-days", "2", "-subj",
             "/CN=another CA"},
            {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             d + "server.key", "-out", d + "server.csr", "-subj", "/CN=127.0.0.1"},
            {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.crt", "-CAkey", d + "ca.key",
             "-CAcreateserial", "-out", d + "server.crt", "-days", "2", "-extfile", d + "ext"},
        };
        for (std::vector<std::string> step : steps) {
            step.insert(step.begin(), "/usr/bin/openssl");
            const TProgramResult r = RunProgram(step);
            if (r.ExitCode != 0) {
                throw std::runtime_error("openssl failed: " + r.Stderr);
            }
        }
    }
    std::string Path(const std::string& name) const { return FDir.Dir() + name; }

    TempDir FDir;
};

}  // namespace hox::test
