/*
 * Carries alert changes to MQTT on the caller's thread and to the webhooks and mail on a thread of
 * their own. Send appends each change to every channel's queue under FMu and wakes Run. Run takes
 * the head of the first channel that is due, lets the lock go while Deliver posts or mails it,
 * then NoteDelivered pops it or NoteFailed sets the next try. Stop sets FStop, cancels the post or
 * mail in progress, joins the thread and hands back whatever the queues still hold. SendNow goes
 * past the queues and their pauses.
 */
#include "alerts/alert_notifier.h"

#include <algorithm>

#include "alerts/alert_text.h"
#include "formats/text.h"
#include "integrations/mqtt_publisher.h"
#include "os/thread.h"

namespace hox {

namespace {

// A webhook has this long to answer: its thread waits, not the polls.
const THttpClientLimits kLimits{std::chrono::seconds(5), std::chrono::seconds(10), 64 << 10,
                                "hoxmondata"};

}  // namespace

TAlertNotifier::TAlertNotifier(const TNotifyConf& conf, std::string instance,
                               TMqttPublisher* publisher, TLog log, TTiming timing)
    : FConf(conf),
      FInstance(std::move(instance)),
      FPublisher(publisher),
      FLog(std::move(log)),
      FTiming(timing) {
    // The name is the text before the first colon, and the value starts at the first character
    // after it that is not a space or tab. So "Authorization:  Bearer x" gives "Authorization" and
    // "Bearer x".
    for (const std::string& header : FConf.Headers) {
        const size_t colon = header.find(':');
        const size_t value = header.find_first_not_of(" \t", colon + 1);
        FHeaders.emplace_back(header.substr(0, colon),
                              value == std::string::npos ? "" : header.substr(value));
    }
    // A URL that does not parse is skipped and takes no number, because the number is the count of
    // webhooks already kept plus one.
    for (const std::string& text : FConf.Webhooks) {
        if (std::optional<THttpUrl> url = ParseHttpUrl(text)) {
            TChannel hook;
            hook.Url = *url;
            hook.Name = "webhook " + std::to_string(FChannels.size() + 1) + " (" +
                        (url->Tls ? "https://" : "http://") + HostPortText(url->Host, url->Port) +
                        ")";
            FChannels.push_back(std::move(hook));
        }
    }
    if (!FConf.SmtpHost.empty()) {
        FSmtp.Host = FConf.SmtpHost;
        FSmtp.Port = static_cast<uint16_t>(FConf.SmtpPort);
        FSmtp.ImplicitTls = FConf.SmtpTls == "tls";
        FSmtp.User = FConf.SmtpUser;
        FSmtp.Password = FConf.SmtpPassword;
        FSmtp.CaFile = FConf.CaFile;
        TChannel mail;
        mail.Mail = true;
        mail.Name = "mail (" + HostPortText(FSmtp.Host, FSmtp.Port) + ")";
        FChannels.push_back(std::move(mail));
    }
    // With no channel there is no thread. Send then only offers to MQTT, and WaitIdle returns true
    // at once.
    if (!FChannels.empty()) {
        FThread = StartNamedThread("HOXMonAlerts", [this](std::stop_token) { Run(); });
    }
}

TAlertNotifier::~TAlertNotifier() {
    Stop();
}

// Once the thread is joined, the queues are read without the lock. A second call, as from the
// destructor after an explicit Stop, finds them empty and returns nothing.
std::vector<TAlertChange> TAlertNotifier::Stop() {
    {
        std::lock_guard<std::mutex> lock(FMu);
        FStop = true;
    }
    FCv.notify_all();
    // Without these, join would wait for a post of up to the limits' seconds, or for a mail in
    // progress.
    FCancel.Cancel();
    FStopMail = true;
    if (FThread.joinable()) {
        FThread.join();
    }
    std::vector<TAlertChange> undelivered;
    for (TChannel& channel : FChannels) {
        if (!channel.Queue.empty()) {
            FLog("alerts: " + channel.Name + ": " + std::to_string(channel.Queue.size()) +
                 " notification(s) not delivered at the stop; sent again at the next start");
            undelivered.insert(undelivered.end(), channel.Queue.begin(), channel.Queue.end());
            channel.Queue.clear();
        }
    }
    return undelivered;
}

void TAlertNotifier::Send(const std::vector<TAlertChange>& changes) {
    {
        std::lock_guard<std::mutex> lock(FMu);
        // After Stop nothing is queued. The MQTT offer below runs outside the lock, so a slow
        // publisher holds up no other caller.
        if (changes.empty() || FStop) {
            return;
        }
    }
    if (FPublisher != nullptr && FConf.Mqtt) {
        for (const TAlertChange& change : changes) {
            FPublisher->OfferAlert(change.Alert, JsonCompact(AlertDocument(change, FInstance)));
        }
    }
    {
        std::lock_guard<std::mutex> lock(FMu);
        for (TChannel& channel : FChannels) {
            channel.Queue.insert(channel.Queue.end(), changes.begin(), changes.end());
        }
    }
    FCv.notify_all();
}

// Run notifies after every attempt, so the predicate is checked again each time. A channel waiting
// out a pause keeps its queue and holds this until the deadline; one that gave up has cleared it.
bool TAlertNotifier::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(FMu);
    return FCv.wait_for(lock, timeout, [this] {
        return std::all_of(FChannels.begin(), FChannels.end(),
                           [](const TChannel& channel) { return channel.Queue.empty(); });
    });
}

std::vector<std::pair<std::string, std::string>> TAlertNotifier::SendNow(
    const TAlertChange& change) {
    std::vector<std::pair<std::string, std::string>> results;
    for (const TChannel& channel : FChannels) {
        std::string failure;
        try {
            Deliver(channel, change);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        results.emplace_back(channel.Name, failure);
    }
    return results;
}

// Channels are scanned in their order, and the first one that is due wins. A fresh queue's NextTry
// is the clock's epoch, so it is due at once. wake is the earliest pause end among the rest.
void TAlertNotifier::Run() {
    std::unique_lock<std::mutex> lock(FMu);
    while (!FStop) {
        const auto now = std::chrono::steady_clock::now();
        TChannel* due = nullptr;
        auto wake = std::chrono::steady_clock::time_point::max();
        for (TChannel& channel : FChannels) {
            if (channel.Queue.empty()) {
                continue;
            }
            if (channel.NextTry <= now) {
                due = &channel;
                break;
            }
            wake = std::min(wake, channel.NextTry);
        }
        if (due == nullptr) {
            // All queues are empty, so only Send or Stop can give work.
            if (wake == std::chrono::steady_clock::time_point::max()) {
                FCv.wait(lock);
            } else {
                FCv.wait_until(lock, wake);
            }
            continue;
        }
        // The queue grows only at its end, and only this thread takes from
        // it: the head stays while the lock is let go for the post.
        const TAlertChange change = due->Queue.front();
        lock.unlock();
        std::string failure;
        try {
            Deliver(*due, change);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        lock.lock();
        // A change whose delivery was under way at the stop is still at its head, so Stop returns
        // it even when the post went through.
        if (FStop) {
            break;
        }
        if (failure.empty()) {
            NoteDelivered(*due);
        } else {
            NoteFailed(*due, failure, std::chrono::steady_clock::now());
        }
        FCv.notify_all();
    }
}

// FHeaders are copied into each post, so the ntfy headers added after them never build up between
// posts.
void TAlertNotifier::Deliver(const TChannel& channel, const TAlertChange& change) {
    if (channel.Mail) {
        const TMailText text = MailText(change, FInstance);
        SendMail(FSmtp, {FConf.From, FConf.To, text.Subject, text.Body}, &FStopMail);
        return;
    }
    THttpPost post;
    post.CaFile = FConf.CaFile;
    post.Headers = FHeaders;
    // Any other format value gets the JSON document, the same one that MQTT receives.
    if (FConf.Format == "ntfy") {
        const TNtfyMessage message = NtfyMessage(change, FInstance);
        post.ContentType = "text/plain; charset=utf-8";
        post.Body = message.Body;
        post.Headers.emplace_back("Title", message.Title);
        post.Headers.emplace_back("Tags", message.Tags);
        post.Headers.emplace_back("Priority", message.Priority);
    } else {
        post.ContentType = "application/json";
        post.Body = JsonCompact(AlertDocument(change, FInstance));
    }
    HttpPost(channel.Url, post, kLimits, &FCancel);
}

void TAlertNotifier::NoteDelivered(TChannel& channel) {
    channel.Queue.pop_front();
    // Resetting NextTry makes the next head due at once. The log line appears only when a failing
    // spell ends.
    channel.NextTry = {};
    if (channel.Backoff.count() != 0) {
        channel.Backoff = std::chrono::milliseconds(0);
        FLog("alerts: " + channel.Name + " delivers again");
    }
}

// With the default timing the pauses go 5 s, 10 s, 20 s and so on up to 320 s, then stay at the
// 600 s cap.
void TAlertNotifier::NoteFailed(TChannel& channel, const std::string& reason,
                                std::chrono::steady_clock::time_point now) {
    if (channel.Backoff.count() == 0) {
        channel.FailingSince = now;
        channel.Backoff = FTiming.FirstBackoff;
        FLog("alerts: " + channel.Name + ": " + reason + "; trying again for up to a day");
    } else {
        channel.Backoff = std::min(channel.Backoff * 2, FTiming.MaxBackoff);
    }
    // The day is counted from the spell's first failure, not from when a change was queued. With
    // Backoff back at 0, the next failure logs again and starts a new spell.
    if (now - channel.FailingSince >= FTiming.GiveUpAfter) {
        // A day late, a notification tells nothing that the pages do not:
        // the ones waiting go, and the channel starts afresh with the next.
        FLog("alerts: " + channel.Name + ": gave up " + std::to_string(channel.Queue.size()) +
             " notification(s) after failing for a day");
        channel.Queue.clear();
        channel.Backoff = std::chrono::milliseconds(0);
        return;
    }
    channel.NextTry = now + channel.Backoff;
}

}  // namespace hox
