// Threads: the main-thread dispatcher that runs hand-overs from worker threads
// one at a time, and named worker threads, which their owner joins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "os/errors.h"

namespace hox {

// Thrown by Synchronize in the calling worker when the dispatcher has stopped
// before the call could run.
class EDispatcherStopped : public EError {
  public:
    using EError::EError;
};

// The process's main thread as a queue of hand-overs: a worker passes a call
// with Synchronize and waits until the main thread has run it, so that state
// owned by the main thread is only ever touched there. Calls run one at a
// time, in the order in which they arrived. Every method may be called from
// any thread.
//
// The main thread is the one that runs Run. Before Run starts, no thread is the
// main thread and calls wait in the queue; once the dispatcher has stopped,
// queued and new calls fail with EDispatcherStopped instead of waiting forever.
class TMainThreadDispatcher {
  public:
    TMainThreadDispatcher() = default;
    // Drops posted calls that never ran.
    ~TMainThreadDispatcher();
    TMainThreadDispatcher(const TMainThreadDispatcher&) = delete;
    TMainThreadDispatcher& operator=(const TMainThreadDispatcher&) = delete;

    // Runs hand-overs on the calling thread until Stop. Returns at once when
    // Stop came first. A dispatcher runs once.
    void Run();
    // Makes Run return once the hand-over running now has finished, and fails
    // every call still queued. Also allowed from inside a hand-over.
    void Stop();

    // Runs fn on the main thread and waits for it; an exception thrown by fn is
    // rethrown here. On the main thread itself fn runs at once. Throws
    // EDispatcherStopped when the dispatcher stopped before fn ran.
    void Synchronize(const std::function<void()>& fn);

    // Queues fn for the main thread and returns at once, for work whose
    // caller must not wait (a log line from an I/O thread). Posted calls run
    // in order with the waiting ones; what fn throws is dropped. False, and fn
    // dropped, once the dispatcher has stopped.
    bool Post(std::function<void()> fn);

    // Delivers an event on the main thread and waits for it. An unassigned event
    // returns at once without touching the queue.
    template <typename... Params, typename... Args>
    void SyncEvent(const std::function<void(Params...)>& event, Args&&... args) {
        if (!event) {
            return;
        }
        Synchronize([&] { event(std::forward<Args>(args)...); });
    }

    bool IsMainThread() const;
    // Calls waiting in the queue (not the one running).
    size_t PendingCount() const;

  private:
    // One hand-over. A waiting one lives on the worker's stack until Done is
    // set; a posted one (Posted set, Fn pointing at Own) belongs to the queue
    // and is deleted once it has run or failed.
    struct TCall {
        const std::function<void()>* Fn;
        std::exception_ptr Failure;
        bool Done = false;
        bool Posted = false;
        std::function<void()> Own;
    };

    void FailPending();  // with FMu held

    mutable std::mutex FMu;
    std::condition_variable FQueueCv;  // main thread: a call arrived or Stop
    std::condition_variable FDoneCv;   // workers: some call finished
    std::deque<TCall*> FQueue;
    std::optional<std::thread::id> FMainId;  // set by Run
    bool FStopped = false;                   // once true, stays true
};

// The dispatcher of this process, created on first use; the program's entry
// runs it on the process's main thread.
TMainThreadDispatcher& MainThread();

// Delivers an event on the process's main thread (see SyncEvent above).
template <typename... Params, typename... Args>
void SyncEvent(const std::function<void(Params...)>& event, Args&&... args) {
    MainThread().SyncEvent(event, std::forward<Args>(args)...);
}

// A thread's sleep that a stop request ends at once: the thread that asks
// for the stop calls Wake after request_stop. It takes the place of a wait on
// the stop token itself, whose std::stop_callback may be ended by the sleeper
// while the stop request still runs it; MinGW's libstdc++ then waits on a
// semaphore that can miss its wake-up, and the sleeper hangs for good. Any
// thread; one sleeper at a time.
class TStopSleep {
  public:
    // Sleeps for d, or less when stop is requested first. Returns whether
    // stop was requested.
    bool SleepFor(const std::stop_token& stop, std::chrono::milliseconds d);
    // Ends the sleep of a stop already requested.
    void Wake();

  private:
    std::mutex FMu;
    std::condition_variable FCv;
};

// Names the calling thread for debuggers and the process list; the system
// keeps the first 15 bytes.
void SetCurrentThreadName(std::string_view name);

// Lowers the calling thread's scheduling priority to the least, for
// background work that must never hold up the rest of the process.
void LowerCurrentThreadPriority();

// Starts a thread that runs body under the given name. The returned jthread
// asks the body to stop through its stop_token and joins it when destroyed.
std::jthread StartNamedThread(std::string name, std::function<void(std::stop_token)> body);

}  // namespace hox
