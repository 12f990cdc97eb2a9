// TAlertNotifier: carries the notifications of the alert engine to the
// owner's channels off the service's thread: MQTT through the publisher
// (which keeps the newest state of each alert and sends it again after a
// reconnect), and the webhooks and the mail of [notify], sent by a thread of
// its own. Each of those keeps its notifications in order; one that fails
// is tried again after a pause that doubles up to MaxBackoff, for up to
// GiveUpAfter, with one log line when it starts failing and one when it
// works again. Log lines never carry a webhook's path, query or headers, nor
// a password, which may hold secrets. Send may be called from any thread and
// never waits for the network; the owner makes and destroys the notifier on
// one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alerts/alert_engine.h"
#include "alerts/smtp_client.h"
#include "config/service_conf.h"
#include "http/http_client.h"

namespace hox {

class TMqttPublisher;

class TAlertNotifier {
  public:
    // Receives a log line on the notifier's thread or the caller's; must not
    // throw or wait.
    using TLog = std::function<void(const std::string& text)>;

    // The pauses between attempts; tests shorten them.
    struct TTiming {
        std::chrono::milliseconds FirstBackoff{std::chrono::seconds(5)};
        std::chrono::milliseconds MaxBackoff{std::chrono::minutes(10)};
        std::chrono::milliseconds GiveUpAfter{std::chrono::hours(24)};
    };

    // publisher may be null (no MQTT); the owner keeps it alive until the
    // notifier is destroyed. The thread starts at once when there are
    // webhooks or mail. conf.CaFile is taken as given (the owner resolves it).
    TAlertNotifier(const TNotifyConf& conf, std::string instance, TMqttPublisher* publisher,
                   TLog log, TTiming timing);
    TAlertNotifier(const TNotifyConf& conf, std::string instance, TMqttPublisher* publisher,
                   TLog log)
        : TAlertNotifier(conf, std::move(instance), publisher, std::move(log), TTiming()) {}
    // Stops, when Stop has not.
    ~TAlertNotifier();
    TAlertNotifier(const TAlertNotifier&) = delete;
    TAlertNotifier& operator=(const TAlertNotifier&) = delete;

    // Ends a post or mail in progress at once and joins the thread; logs
    // and returns what a channel had not delivered, oldest first. The
    // owner's thread; Send after it queues nothing.
    std::vector<TAlertChange> Stop();

    // Queues the changes for every channel.
    void Send(const std::vector<TAlertChange>& changes);
    // Waits until every channel has delivered or given up what was sent;
    // false at the deadline. Any thread but the notifier's.
    bool WaitIdle(std::chrono::milliseconds timeout);

    // Sends one change through every webhook and the mail at once on the
    // caller's thread, past the queues: the channel's name and its failure
    // (empty: delivered), in order. For "hoxmonctl alert test".
    std::vector<std::pair<std::string, std::string>> SendNow(const TAlertChange& change);

  private:
    // A webhook, or the mail when Mail.
    struct TChannel {
        bool Mail = false;
        THttpUrl Url;
        std::string Name;  // "webhook 1 (https://ntfy.sh)", "mail (smtp.example.org:587)"
        std::deque<TAlertChange> Queue;
        std::chrono::steady_clock::time_point NextTry{};  // of the queue's head
        std::chrono::milliseconds Backoff{0};             // 0: not failing
        std::chrono::steady_clock::time_point FailingSince{};
    };

    void Run();
    // Sends one change; throws EError.
    void Deliver(const TChannel& channel, const TAlertChange& change);
    // The head of the channel's queue went or failed; this thread, FMu held.
    void NoteDelivered(TChannel& channel);
    void NoteFailed(TChannel& channel, const std::string& reason,
                    std::chrono::steady_clock::time_point now);

    const TNotifyConf FConf;
    const std::string FInstance;
    TMqttPublisher* const FPublisher;
    const TLog FLog;
    const TTiming FTiming;
    std::vector<std::pair<std::string, std::string>> FHeaders;  // of every post
    TSmtpOptions FSmtp;

    std::mutex FMu;
    std::condition_variable FCv;          // wakes the thread, and WaitIdle
    std::vector<TChannel> FChannels;      // guarded by FMu
    bool FStop = false;                   // guarded by FMu
    THttpCancel FCancel;                  // ends the post in progress at the stop
    std::atomic<bool> FStopMail = false;  // ends the mail in progress at the stop
    std::jthread FThread;
};

}  // namespace hox
