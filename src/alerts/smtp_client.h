// One e-mail sent over SMTP through libcurl: STARTTLS (required, never
// plain) or implicit TLS, a login, the server's certificate checked. Builds
// without libcurl (Windows) have the functions, but sending throws. Safe on
// any thread; calls share nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "os/errors.h"

namespace hox {

// A mail that did not go; the text names the server and what failed, never
// the login's password.
class ESmtpError : public EError {
  public:
    using EError::EError;
};

struct TSmtpOptions {
    std::string Host;
    uint16_t Port = 587;
    bool ImplicitTls = false;  // smtps (465); otherwise STARTTLS
    std::string User;          // empty: no login
    std::string Password;
    std::string CaFile;  // empty: the system's certificates
    std::chrono::seconds Timeout{30};
};

struct TMail {
    std::string From;
    std::vector<std::string> To;
    std::string Subject;  // UTF-8
    std::string Body;     // UTF-8, lines ending in "\n"
};

// Whether this build can send mail.
bool MailAvailable();

// The message as it goes over the wire: headers (the subject encoded for
// mail, the date in UTC) and the body with CR LF line ends.
std::string MailMessage(const TMail& mail, std::chrono::sys_seconds date);

// Sends mail; a set stop ends the transfer at once. Throws ESmtpError.
void SendMail(const TSmtpOptions& options, const TMail& mail,
              const std::atomic<bool>* stop = nullptr);

}  // namespace hox
