// SMTP through libcurl's easy interface: one handle per mail.
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "alerts/smtp_client.h"
#include "formats/text.h"

namespace hox {

namespace {

// Holds the whole message and how much of it libcurl has already read.
struct TUpload {
    std::string Bytes;
    size_t Sent = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<TUpload*>(user);
    // libcurl asks for at most size*count bytes. Once Sent reaches the end, the copy is 0 bytes,
    // and returning 0 tells libcurl the upload is complete.
    const size_t n = std::min(size * count, upload->Bytes.size() - upload->Sent);
    std::memcpy(buffer, upload->Bytes.data() + upload->Sent, n);
    upload->Sent += n;
    return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::atomic<bool>*>(user);
    // A non-zero return makes libcurl abort the transfer, so setting *stop ends SendMail with an
    // error. A null stop never aborts.
    return stop != nullptr && stop->load() ? 1 : 0;
}

// curl_global_init is not thread-safe in older libcurl; once for the process.
void InitCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool MailAvailable() {
    return true;
}

void SendMail(const TSmtpOptions& options, const TMail& mail, const std::atomic<bool>* stop) {
    InitCurl();
    const std::string server = HostPortText(options.Host, options.Port);
    // The handle is freed on every way out of SendMail, the throws included.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        throw ESmtpError("mail to " + server + ": libcurl has no handle");
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(nullptr,
                                                                           curl_slist_free_all);
    for (const std::string& to : mail.To) {
        // curl_slist_append returns the head of the longer list, or null and leaves the old list
        // as it was. The old head is released before reset because it is now part of the longer
        // list, and freeing it would free that list too.
        curl_slist* longer = curl_slist_append(recipients.get(), ("<" + to + ">").c_str());
        if (longer == nullptr) {
            throw ESmtpError("mail to " + server + ": out of memory");
        }
        recipients.release();
        recipients.reset(longer);
    }
    // The message is built once, with the Date header set to the current time cut to whole
    // seconds.
    TUpload upload{MailMessage(mail, std::chrono::floor<std::chrono::seconds>(
                                         std::chrono::system_clock::now())),
                   0};
    const std::string url = (options.ImplicitTls ? "smtps://" : "smtp://") + server;
    const std::string from = "<" + mail.From + ">";
    char error[CURL_ERROR_SIZE] = "";
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Never a login or a mail in the clear: STARTTLS or no mail at all.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // Peer verification checks the certificate chain, and VERIFYHOST 2 requires the certificate to
    // name the host in the URL. TLS 1.2 is the lowest version accepted.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!options.CaFile.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, options.CaFile.c_str());
    }
    if (!options.User.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, options.User.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, options.Password.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    // The declared size is the exact length of the message that ReadUpload hands out.
    curl_easy_setopt(h, CURLOPT_INFILESIZE, static_cast<long>(upload.Bytes.size()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(options.Timeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Progress reporting must be switched on, or libcurl never calls the Progress callback and
    // stop has no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, stop);
    // libcurl writes a detailed message into this buffer on failure. It is preferred over the
    // generic text of the result code, and neither one contains the password.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) {
        throw ESmtpError("mail to " + server + " failed: " +
                         (error[0] != '\0' ? std::string(error) : curl_easy_strerror(result)));
    }
}

}  // namespace hox
