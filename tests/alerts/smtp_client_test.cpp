// Alert mails through a real mail server: Debian's python3-aiosmtpd started
// by the test on a free loopback port, with STARTTLS or implicit TLS, a
// certificate of a test CA and a login it checks.
#include "alerts/smtp_client.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alerts/alert_notifier.h"
#include "alerts/alert_text.h"
#include "formats/json.h"
#include "support/certificates.h"
#include "support/child_process.h"
#include "support/mosquitto_broker.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

// The server, and the mails it accepted as JSON lines on its output.
class TMailServer {
  public:
    // The free port is taken before the spawn and handed to the script together with the
    // certificate paths, the login the server accepts and the mode ("starttls", "tls" or "plain").
    TMailServer(const test::TCertificates& certs, const std::string& mode)
        : FPort(test::FreeLoopbackPort()) {
        FServer.Spawn({"/usr/bin/python3",
                       std::string(HOX_SOURCE_DIR) + "/tests/support/smtp_server.py",
                       std::to_string(FPort), certs.Path("server.crt"), certs.Path("server.key"),
                       "heizung", "s3cret!", mode});
        // Waits up to 20 s for the first "ready" line. Throwing with the server's stderr turns a
        // failed start into a clear error rather than a later timeout in Mail().
        if (!FServer.WaitForStdout(std::regex("ready\n"), 1, 20s)) {
            throw std::runtime_error("the mail server did not start: " + FServer.Stderr());
        }
    }
    uint16_t Port() const { return FPort; }
    // The count-th mail, or nothing by the deadline.
    std::optional<TJsonValue> Mail(int count = 1) {
        // The server prints each accepted mail as one JSON object on a line of its own. count
        // selects the count-th match, so Mail(2) waits for the second mail.
        const std::optional<std::string> line =
            FServer.WaitForStdout(std::regex("(\\{[^\n]*\\})\n"), count, 20s);
        // Nothing when no line came before the deadline; ParseJson may also give nothing for a
        // line it cannot read.
        return line ? ParseJson(*line) : std::nullopt;
    }
    // Both output streams together, streamed into failure messages so a failing assertion shows
    // what the server saw.
    std::string Log() { return FServer.Stdout() + FServer.Stderr(); }

  private:
    uint16_t FPort;
    test::TChildProcess FServer;
};

// Two recipients, so both the To header and the envelope carry a list. The body uses bare "\n",
// which the message must turn into CR LF.
TMail Mail() {
    return {"heizung@example.org",
            {"owner@example.org", "neighbour@example.org"},
            "Heizung: Alarm buffer-cold",
            "Puffer unter 35 \u00B0C\n\nWert: 33.5 \u00B0\n"};
}

TEST(SmtpClient, MessageHasItsHeadersAnEncodedSubjectAndCrLfLines) {
    TMail mail = Mail();
    mail.Subject = "Heizung: T\u00FCr offen";
    // A fixed time makes the Date header predictable. Every header and body line must end in CR
    // LF, and the non-ASCII subject is sent as a UTF-8 base64 encoded word.
    EXPECT_EQ(MailMessage(mail, std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000))),
              "Date: Fri, 15 Jan 2027 08:00:00 +0000\r\n"
              "From: heizung@example.org\r\n"
              "To: owner@example.org, neighbour@example.org\r\n"
              "Subject: =?UTF-8?B?SGVpenVuZzogVMO8ciBvZmZlbg==?=\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n"
              "\r\n"
              "Puffer unter 35 \u00B0C\r\n\r\nWert: 33.5 \u00B0\r\n");
    // A line break cannot start a header of its own.
    mail.Subject = "a\r\nBcc: x@example.org";
    // A default time point, because only the Subject header is checked here.
    const std::string message = MailMessage(mail, {});
    // No "\nBcc:" means no line of the message starts with the injected header name. The next
    // check confirms the whole subject, the injected text included, stays inside one encoded word.
    EXPECT_EQ(message.find("\nBcc:"), std::string::npos);
    EXPECT_NE(message.find("Subject: =?UTF-8?B?YSAgQmNjOiB4QGV4YW1wbGUub3Jn?=\r\n"),
              std::string::npos);
}

TEST(SmtpClient, SendsOverStartTlsOrImplicitTlsWithTheLogin) {
    const test::TCertificates certs;
    // The same mail goes through both TLS modes. Each pass builds its own server on a fresh port,
    // so the two runs cannot see each other's mails.
    for (const char* mode : {"starttls", "tls"}) {
        SCOPED_TRACE(mode);
        TMailServer server(certs, mode);
        TSmtpOptions options;
        options.Host = "127.0.0.1";
        options.Port = server.Port();
        // Implicit TLS only in "tls" mode. In "starttls" mode the client must upgrade the plain
        // connection itself before it logs in.
        options.ImplicitTls = std::string(mode) == "tls";
        options.User = "heizung";
        options.Password = "s3cret!";
        options.CaFile = certs.Path("ca.crt");
        ASSERT_NO_THROW(SendMail(options, Mail())) << server.Log();
        const std::optional<TJsonValue> got = server.Mail();
        ASSERT_TRUE(got) << server.Log();
        EXPECT_EQ((*got)["from"], "heizung@example.org");
        EXPECT_EQ((*got)["to"], TJsonValue::array({"owner@example.org", "neighbour@example.org"}));
        // The server reports whether the session that carried the mail was encrypted.
        EXPECT_TRUE((*got)["tls"].get<bool>());
        const std::string message = (*got)["message"];
        EXPECT_NE(message.find("Subject: Heizung: Alarm buffer-cold\r\n"), std::string::npos);
        EXPECT_NE(message.find("\r\n\r\nPuffer unter 35 \u00B0C\r\n"), std::string::npos);
    }
}

// What the server or its certificate refuses is an error that names the
// server, never the password.
TEST(SmtpClient, RefusedLoginOrCertificateFailsWithoutThePassword) {
    const test::TCertificates certs;
    TMailServer server(certs, "starttls");
    struct TCase {
        const char* What;
        std::string Password;
        std::string CaFile;
    };
    // One case is refused by the server's login check. The other is refused by the client, because
    // the CA file does not vouch for the server's certificate.
    const TCase cases[] = {
        {"a wrong password", "wrong-pw", certs.Path("ca.crt")},
        {"a certificate of another CA", "s3cret!", certs.Path("other.crt")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TSmtpOptions options;
        options.Host = "127.0.0.1";
        options.Port = server.Port();
        options.User = "heizung";
        options.Password = c.Password;
        options.CaFile = c.CaFile;
        try {
            SendMail(options, Mail());
            // Reaching this line means SendMail returned normally although it should have thrown.
            // Any exception other than ESmtpError escapes the loop and fails the test.
            ADD_FAILURE() << "sent";
        } catch (const ESmtpError& e) {
            const std::string text = e.what();
            // The error must name the host and port it tried, so a log line shows which server
            // refused.
            EXPECT_NE(text.find("mail to 127.0.0.1:" + std::to_string(server.Port())),
                      std::string::npos)
                << text;
            // The password text must not appear anywhere in the error text.
            EXPECT_EQ(text.find(c.Password), std::string::npos) << text;
        }
    }
}

// A server without TLS gets neither the login nor the mail.
TEST(SmtpClient, NeverSendsInTheClear) {
    const test::TCertificates certs;
    // In "plain" mode the server offers no TLS, so the client has no encrypted channel to use.
    TMailServer server(certs, "plain");
    TSmtpOptions options;
    options.Host = "127.0.0.1";
    options.Port = server.Port();
    options.User = "heizung";
    options.Password = "s3cret!";
    options.CaFile = certs.Path("ca.crt");
    EXPECT_THROW(SendMail(options, Mail()), ESmtpError);
    // Without a user the send must still fail, so the refusal does not depend on a login being
    // configured.
    options.User.clear();
    EXPECT_THROW(SendMail(options, Mail()), ESmtpError);
    // Mails are printed as JSON objects, so a log without "{" means the server accepted no mail in
    // either attempt.
    EXPECT_EQ(server.Log().find("{"), std::string::npos) << server.Log();
}

// The notifier sends one short German mail per change through the channel.
TEST(SmtpClient, NotifierMailsEachChange) {
    const test::TCertificates certs;
    TMailServer server(certs, "starttls");
    TNotifyConf conf;
    conf.SmtpHost = "127.0.0.1";
    conf.SmtpPort = server.Port();
    conf.SmtpUser = "heizung";
    conf.SmtpPassword = "s3cret!";
    conf.From = "heizung@example.org";
    conf.To = {"owner@example.org"};
    conf.CaFile = certs.Path("ca.crt");
    TAlertChange change;
    change.Alert = "door-open";
    change.Firing = true;
    change.Monitor = 50;
    change.MonitorName = "T\u00FCr";
    change.StateText = "Offen";
    change.Message = "Die T\u00FCr ist offen";
    change.Since = TAlertTime(std::chrono::seconds(1'800'000'000));
    change.Time = change.Since;
    std::vector<std::string> log;
    // An empty instance, nullptr for the third argument, and a callback that collects the
    // notifier's log lines. The test expects that callback to stay silent.
    TAlertNotifier notifier(conf, "", nullptr,
                            [&log](const std::string& line) { log.push_back(line); });
    // A firing and then a resolved change of the same alert, each sent on its own.
    notifier.Send({change});
    change.Firing = false;
    notifier.Send({change});
    // Waits up to 20 s for the notifier to finish its sends before the log and the server are
    // checked.
    ASSERT_TRUE(notifier.WaitIdle(20s));
    // log.front() is streamed only when the expectation fails, that is only when the log is
    // non-empty.
    EXPECT_TRUE(log.empty()) << log.front();
    // Mails are expected in the order they were sent: the first is the firing one, the second the
    // resolved one.
    const std::optional<TJsonValue> firing = server.Mail(1);
    const std::optional<TJsonValue> resolved = server.Mail(2);
    ASSERT_TRUE(firing && resolved) << server.Log();
    const std::string message = (*resolved)["message"];
    EXPECT_NE(message.find("Subject: Heizung: behoben: door-open\r\n"), std::string::npos);
    // The body is the message, a blank line, then German labelled lines. Seit uses a plain date
    // and time with "UTC", not the ISO form used in the JSON documents.
    EXPECT_NE(message.find("Die T\u00FCr ist offen\r\n\r\nAlarm: door-open\r\nZustand: behoben\r\n"
                           "Monitor: 50 T\u00FCr\r\nWert: Offen\r\n"
                           "Seit: 2027-01-15 08:00:00 UTC\r\n"),
              std::string::npos)
        << message;
    // The firing mail must carry the other state word, "ausgelöst".
    EXPECT_NE(std::string((*firing)["message"]).find("Zustand: ausgel\u00F6st\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace hox
