/*
 * Tests TMainThreadDispatcher, which lets worker threads hand calls to the thread that runs Run:
 * Synchronize waits for its call and brings back any exception, Post queues without waiting, and
 * Stop makes Run return and fails or drops whatever is still queued. SyncEvent wraps Synchronize
 * for event functions and skips empty ones. Each test starts Run on the test thread and ends it
 * with Stop from some thread, so a missing Stop hangs the test. StartNamedThread is tested last.
 */
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/thread.h"

namespace hox {
namespace {

// Waits (without asserting anything about time) until cond holds.
template <class TCond>
void WaitUntil(TCond cond) {
    // Has no timeout; a condition that never holds hangs the test.
    while (!cond()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(Dispatcher, RunsCallsOnTheMainThreadAndCarriesExceptionsBack) {
    TMainThreadDispatcher dispatcher;
    const auto mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    std::string caught;
    std::thread worker([&] {
        dispatcher.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        try {
            // The exception thrown on the main thread reaches the waiting worker as the same type
            // and message.
            dispatcher.Synchronize([] { throw std::out_of_range("no such monitor"); });
        } catch (const std::out_of_range& e) {
            caught = e.what();
        }
        // Stop from the worker makes Run return on the main thread.
        dispatcher.Stop();
    });
    dispatcher.Run();
    worker.join();
    EXPECT_EQ(ranOn, mainId);
    EXPECT_EQ(caught, "no such monitor");
}

TEST(Dispatcher, RunsCallsOneAtATimeInArrivalOrder) {
    constexpr int kWorkers = 8;
    TMainThreadDispatcher dispatcher;
    std::vector<int> order;
    std::atomic<int> running = 0;
    int mostAtOnce = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            dispatcher.Synchronize([&, i] {
                // mostAtOnce and order are plain variables, which is sound only because every call
                // runs on the main thread.
                mostAtOnce = std::max(mostAtOnce, ++running);
                order.push_back(i);
                std::this_thread::yield();
                --running;
            });
        });
        // The next worker starts only once this one's call is queued.
        WaitUntil([&] { return dispatcher.PendingCount() == static_cast<size_t>(i + 1); });
    }
    // Stop comes only after all workers have returned, so Run has finished all eight calls first.
    std::thread closer([&] {
        for (auto& w : workers) {
            w.join();
        }
        dispatcher.Stop();
    });
    dispatcher.Run();
    closer.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(mostAtOnce, 1);
}

TEST(Dispatcher, CallFromTheMainThreadRunsAtOnce) {
    TMainThreadDispatcher dispatcher;
    int depth = 0;
    std::thread worker([&] {
        // A hand-over that itself synchronizes must not wait for itself.
        dispatcher.Synchronize([&] { dispatcher.Synchronize([&] { depth = 2; }); });
        dispatcher.Stop();
    });
    dispatcher.Run();
    worker.join();
    EXPECT_EQ(depth, 2);
    // The thread that ran Run stays the main thread after Run returns.
    EXPECT_TRUE(dispatcher.IsMainThread());
    bool ran = false;
    dispatcher.Synchronize([&] { ran = true; });  // stopped, but this is the main thread
    EXPECT_TRUE(ran);
}

TEST(Dispatcher, StopFailsQueuedAndLaterCallsInsteadOfHanging) {
    TMainThreadDispatcher dispatcher;
    bool queuedFailed = false;
    bool ran = false;
    std::thread queued([&] {
        try {
            dispatcher.Synchronize([&] { ran = true; });
        } catch (const EDispatcherStopped&) {
            queuedFailed = true;
        }
    });
    // The call is queued but Run has not started, so Stop finds it still pending.
    WaitUntil([&] { return dispatcher.PendingCount() == 1; });
    dispatcher.Stop();
    queued.join();
    EXPECT_TRUE(queuedFailed);

    std::thread late(
        [&] { EXPECT_THROW(dispatcher.Synchronize([&] { ran = true; }), EDispatcherStopped); });
    late.join();
    // Run after Stop returns at once without running anything, so ran stays false.
    dispatcher.Run();  // stopped before it ran: returns at once
    EXPECT_FALSE(ran);
}

TEST(Dispatcher, PostedCallsDoNotWaitAndRunInOrderWithWaitingOnes) {
    TMainThreadDispatcher dispatcher;
    std::vector<std::string> order;
    std::thread worker([&] {
        EXPECT_TRUE(dispatcher.Post([&] { order.push_back("posted 1"); }));
        // An exception from a posted call has no caller to return to and is dropped; Run goes on.
        EXPECT_TRUE(dispatcher.Post([] { throw std::runtime_error("dropped"); }));
        dispatcher.Synchronize([&] { order.push_back("waited"); });
        EXPECT_TRUE(dispatcher.Post([&] {
            order.push_back("posted 2");
            dispatcher.Stop();
        }));
    });
    dispatcher.Run();
    worker.join();
    // Posted and waiting calls share one queue and run in arrival order.
    EXPECT_EQ(order, (std::vector<std::string>{"posted 1", "waited", "posted 2"}));
    // Post reports false once the dispatcher is stopped.
    EXPECT_FALSE(dispatcher.Post([&] { order.push_back("late"); }));
}

TEST(Dispatcher, PostedCallsLeftWhenStoppedAreDropped) {
    auto dispatcher = std::make_unique<TMainThreadDispatcher>();
    auto counter = std::make_shared<int>(0);
    dispatcher->Post([counter] { ++*counter; });
    dispatcher->Post([counter] { ++*counter; });
    // One reference is held here and one by each queued call.
    EXPECT_EQ(counter.use_count(), 3);
    dispatcher->Stop();
    // Stop destroys the queued calls without running them.
    EXPECT_EQ(counter.use_count(), 1);
    auto unstopped = std::make_unique<TMainThreadDispatcher>();
    unstopped->Post([counter] { ++*counter; });
    // Destroying a dispatcher that was never stopped also drops its queued call.
    unstopped.reset();
    EXPECT_EQ(counter.use_count(), 1);
    EXPECT_EQ(*counter, 0);
}

TEST(Dispatcher, UnassignedEventDoesNotTouchTheQueue) {
    TMainThreadDispatcher dispatcher;
    dispatcher.Stop();  // any call that reached the queue would now throw
    std::function<void(int, const std::string&)> unassigned;
    std::function<void(int, const std::string&)> assigned = [](int, const std::string&) {};
    std::thread worker([&] {
        // An empty function returns at once without queueing; that it does not throw on a stopped
        // dispatcher proves the queue was not touched.
        EXPECT_NO_THROW(dispatcher.SyncEvent(unassigned, 1, std::string("text")));
        EXPECT_THROW(dispatcher.SyncEvent(assigned, 1, std::string("text")), EDispatcherStopped);
        // The process dispatcher is not running here: a queued call would hang.
        SyncEvent(unassigned, 2, std::string("text"));
    });
    worker.join();
}

TEST(Dispatcher, EventArgumentsArriveOnTheMainThread) {
    TMainThreadDispatcher dispatcher;
    std::string received;
    std::function<void(int, const std::string&)> event = [&](int n, const std::string& text) {
        received = std::to_string(n) + ":" + text + (dispatcher.IsMainThread() ? ":main" : "");
    };
    std::thread worker([&] {
        // The arguments are carried to the main thread and passed to the event there.
        dispatcher.SyncEvent(event, 7, std::string("Error Parse Request"));
        dispatcher.Stop();
    });
    dispatcher.Run();
    worker.join();
    EXPECT_EQ(received, "7:Error Parse Request:main");
}

TEST(NamedThread, CarriesItsNameAndStopsWhenDestroyed) {
    std::string name;
    std::atomic<bool> named = false;
    bool stopped = false;
    {
        std::jthread t = StartNamedThread("HOXDataWebserverThread", [&](std::stop_token stop) {
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            name = buf;
            named = true;
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            stopped = true;
        });
        // Waiting for the name ensures it was read before the jthread leaves scope.
        WaitUntil([&] { return named.load(); });
    }
    EXPECT_EQ(name, "HOXDataWebserve");  // the system keeps 15 bytes
    // Leaving the scope destroyed the jthread, which requests a stop and joins, so the loop has
    // ended.
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace hox
