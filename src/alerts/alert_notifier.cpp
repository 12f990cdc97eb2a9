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
    for (const std::string& header : FConf.Headers) {
        const size_t colon = header.find(':');
        const size_t value = header.find_first_not_of(" \t", colon + 1);
        FHeaders.emplace_back(header.substr(0, colon),
                              value == std::string::npos ? "" : header.substr(value));
    }
    for (const std::string& text : FConf.Webhooks) {
        if (std::optional<THttpUrl> url = ParseHttpUrl(text)) {
            TWebhook hook;
            hook.Url = *url;
            hook.Name = "webhook " + std::to_string(FHooks.size() + 1) + " (" +
                        (url->Tls ? "https://" : "http://") + HostPortText(url->Host, url->Port) +
                        ")";
            FHooks.push_back(std::move(hook));
        }
    }
    if (!FHooks.empty()) {
        FThread = StartNamedThread("HOXMonAlerts", [this](std::stop_token) { Run(); });
    }
}

TAlertNotifier::~TAlertNotifier() {
    {
        std::lock_guard<std::mutex> lock(FMu);
        FStop = true;
    }
    FCv.notify_all();
    FCancel.Cancel();
    if (FThread.joinable()) {
        FThread.join();
    }
    for (const TWebhook& hook : FHooks) {
        if (!hook.Queue.empty()) {
            FLog("alerts: " + hook.Name + ": " + std::to_string(hook.Queue.size()) +
                 " notification(s) not delivered at the stop");
        }
    }
}

void TAlertNotifier::Send(const std::vector<TAlertChange>& changes) {
    if (changes.empty()) {
        return;
    }
    if (FPublisher != nullptr && FConf.Mqtt) {
        for (const TAlertChange& change : changes) {
            FPublisher->OfferAlert(change.Alert, JsonCompact(AlertDocument(change, FInstance)));
        }
    }
    {
        std::lock_guard<std::mutex> lock(FMu);
        for (TWebhook& hook : FHooks) {
            hook.Queue.insert(hook.Queue.end(), changes.begin(), changes.end());
        }
    }
    FCv.notify_all();
}

bool TAlertNotifier::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(FMu);
    return FCv.wait_for(lock, timeout, [this] {
        return std::all_of(FHooks.begin(), FHooks.end(),
                           [](const TWebhook& hook) { return hook.Queue.empty(); });
    });
}

void TAlertNotifier::Run() {
    std::unique_lock<std::mutex> lock(FMu);
    while (!FStop) {
        const auto now = std::chrono::steady_clock::now();
        TWebhook* due = nullptr;
        auto wake = std::chrono::steady_clock::time_point::max();
        for (TWebhook& hook : FHooks) {
            if (hook.Queue.empty()) {
                continue;
            }
            if (hook.NextTry <= now) {
                due = &hook;
                break;
            }
            wake = std::min(wake, hook.NextTry);
        }
        if (due == nullptr) {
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
            Post(*due, change);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        lock.lock();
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

void TAlertNotifier::Post(const TWebhook& hook, const TAlertChange& change) {
    THttpPost post;
    post.CaFile = FConf.CaFile;
    post.Headers = FHeaders;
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
    HttpPost(hook.Url, post, kLimits, &FCancel);
}

void TAlertNotifier::NoteDelivered(TWebhook& hook) {
    hook.Queue.pop_front();
    hook.NextTry = {};
    if (hook.Backoff.count() != 0) {
        hook.Backoff = std::chrono::milliseconds(0);
        FLog("alerts: " + hook.Name + " delivers again");
    }
}

void TAlertNotifier::NoteFailed(TWebhook& hook, const std::string& reason,
                                std::chrono::steady_clock::time_point now) {
    if (hook.Backoff.count() == 0) {
        hook.FailingSince = now;
        hook.Backoff = FTiming.FirstBackoff;
        FLog("alerts: " + hook.Name + ": " + reason + "; trying again for up to a day");
    } else {
        hook.Backoff = std::min(hook.Backoff * 2, FTiming.MaxBackoff);
    }
    if (now - hook.FailingSince >= FTiming.GiveUpAfter) {
        // A day late, a notification tells nothing that the pages do not:
        // the ones waiting go, and the webhook starts afresh with the next.
        FLog("alerts: " + hook.Name + ": gave up " + std::to_string(hook.Queue.size()) +
             " notification(s) after failing for a day");
        hook.Queue.clear();
        hook.Backoff = std::chrono::milliseconds(0);
        return;
    }
    hook.NextTry = now + hook.Backoff;
}

}  // namespace hox
