/*
 * Reports mail as unavailable; every SendMail call throws ESmtpError.
 */
#include "alerts/smtp_client.h"

namespace hox {

bool MailAvailable() {
    return false;
}

void SendMail(const TSmtpOptions&, const TMail&, const std::atomic<bool>*) {
    throw ESmtpError("this build has no e-mail support");
}

}  // namespace hox
