/*
 * Implements the main-thread dispatcher, the stoppable sleep and the thread helpers. Workers pass
 * calls to Run through FQueue under FMu. Synchronize queues a TCall from its own stack and waits
 * on FDoneCv until Run marks it Done. Post hands a heap TCall to the queue, which deletes it once
 * it has run. Stop sets FStopped for good and fails what is queued.
 */
#include "os/thread.h"

#include <pthread.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <memory>

namespace hox {

TMainThreadDispatcher::~TMainThreadDispatcher() {
    for (TCall* call : FQueue) {
        if (call->Posted) {
            delete call;
        }
    }
}

void TMainThreadDispatcher::Run() {
    std::unique_lock lock(FMu);
    FMainId = std::this_thread::get_id();
    for (;;) {
        FQueueCv.wait(lock, [this] { return FStopped || !FQueue.empty(); });
        if (FStopped) {
            break;
        }
        TCall* call = FQueue.front();
        FQueue.pop_front();
        // FMu is released while the call runs. Workers can then queue more, and the call itself
        // can Post, Stop or Synchronize (which runs inline here) without deadlock.
        lock.unlock();
        try {
            (*call->Fn)();
        } catch (...) {
            call->Failure = std::current_exception();
        }
        // Nobody waits on a posted call, so its exception is dropped with it.
        if (call->Posted) {
            delete call;
            lock.lock();
            continue;
        }
        lock.lock();
        // Done is set under FMu as the last access to a waiting call. Once the worker sees it, the
        // worker returns and its stack TCall is gone.
        call->Done = true;
        FDoneCv.notify_all();
    }
    FailPending();
}

void TMainThreadDispatcher::Stop() {
    std::lock_guard lock(FMu);
    FStopped = true;
    FailPending();
    FQueueCv.notify_all();
}

void TMainThreadDispatcher::FailPending() {
    for (TCall* call : FQueue) {
        if (call->Posted) {
            delete call;
            continue;
        }
        call->Failure = std::make_exception_ptr(
            EDispatcherStopped("The main thread has stopped; the hand-over did not run"));
        call->Done = true;
    }
    FQueue.clear();
    FDoneCv.notify_all();
}

void TMainThreadDispatcher::Synchronize(const std::function<void()>& fn) {
    std::unique_lock lock(FMu);
    // On the main thread the call runs inline. Queuing it would wait on the very thread that must
    // run it.
    if (FMainId == std::this_thread::get_id()) {
        lock.unlock();
        fn();
        return;
    }
    if (FStopped) {
        throw EDispatcherStopped("The main thread has stopped; the hand-over did not run");
    }
    // This TCall lives on the worker's stack. The wait below keeps the frame alive until Run or
    // FailPending sets Done.
    TCall call{&fn, nullptr, false, false, {}};
    FQueue.push_back(&call);
    FQueueCv.notify_one();
    FDoneCv.wait(lock, [&call] { return call.Done; });
    if (call.Failure) {
        std::rethrow_exception(call.Failure);
    }
}

bool TMainThreadDispatcher::Post(std::function<void()> fn) {
    auto call = std::make_unique<TCall>();
    call->Own = std::move(fn);
    call->Fn = &call->Own;
    call->Posted = true;
    std::lock_guard lock(FMu);
    if (FStopped) {
        return false;
    }
    FQueue.push_back(call.release());
    FQueueCv.notify_one();
    return true;
}

bool TMainThreadDispatcher::IsMainThread() const {
    std::lock_guard lock(FMu);
    return FMainId == std::this_thread::get_id();
}

size_t TMainThreadDispatcher::PendingCount() const {
    std::lock_guard lock(FMu);
    return FQueue.size();
}

TMainThreadDispatcher& MainThread() {
    // A function-local static, created once even if several threads reach it together.
    static TMainThreadDispatcher dispatcher;
    return dispatcher;
}

bool TStopSleep::SleepFor(const std::stop_token& stop, std::chrono::milliseconds d) {
    std::unique_lock lock(FMu);
    // Wake takes FMu after request_stop, so the stop is either seen here or
    // its notification reaches the wait.
    return FCv.wait_for(lock, d, [&stop] { return stop.stop_requested(); });
}

void TStopSleep::Wake() {
    { std::lock_guard lock(FMu); }
    // The empty lock above means any sleeper that has already tested the stop is inside its wait,
    // so this notification cannot fall between its test and its wait.
    FCv.notify_all();
}

void SetCurrentThreadName(std::string_view name) {
    // Linux refuses names longer than 15 bytes instead of cutting them.
    std::string shortName(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

void LowerCurrentThreadPriority() {
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
#else
    // On Linux a nice value belongs to the thread, and 0 names the caller.
    setpriority(PRIO_PROCESS, 0, 19);
#endif
}

std::jthread StartNamedThread(std::string name, std::function<void(std::stop_token)> body) {
    // The jthread passes its own stop_token to the lambda, which names the thread before handing
    // that token to body.
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) {
        SetCurrentThreadName(name);
        body(std::move(stop));
    });
}

}  // namespace hox
