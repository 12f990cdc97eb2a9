/*
 * Tests TWorkerPool's admission and shutdown with TBlocker, a job that holds its worker until the
 * test releases it, so the number of running and queued jobs is fixed while TrySubmit is probed.
 * With one thread, the pool takes one running job plus as many as it has waiting places, and
 * refuses the next without blocking. Finished jobs give their places back. Stop waits for the
 * running job, destroys queued jobs without running them and leaves the pool refusing new ones.
 * WaitUntil gives each condition ten seconds, so a hang fails instead of stalling.
 */
#include "http/worker_pool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace hox {
namespace {

// Waits until cond holds; false when it did not within a safety limit.
template <class TCond>
bool WaitUntil(TCond cond) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A job that blocks its worker until the test lets it go.
class TBlocker {
  public:
    TWorkerPool::TJob Job() {
        // The job captures this, so the blocker must outlive the job's run.
        return [this] {
            FEntered.set_value();
            FReleased.wait();
            FDone = true;
        };
    }
    void WaitEntered() { FEnteredFuture.wait(); }
    void Release() { FRelease.set_value(); }
    bool Done() const { return FDone; }

  private:
    std::promise<void> FEntered;
    // Members initialize in declaration order, so each promise exists before its future is taken
    // from it.
    std::future<void> FEnteredFuture = FEntered.get_future();
    std::promise<void> FRelease;
    std::shared_future<void> FReleased = FRelease.get_future().share();
    std::atomic<bool> FDone = false;
};

TEST(WorkerPool, TakesAsManyJobsAsItHasThreadsAndRoomForWaiting) {
    for (size_t waiting : {0u, 1u, 3u}) {
        SCOPED_TRACE(waiting);
        TWorkerPool pool(1, waiting, "test");
        TBlocker blocker;
        ASSERT_TRUE(pool.TrySubmit(blocker.Job()));
        // Waiting until the job runs makes sure the one thread is busy, so the jobs that follow
        // can only queue.
        blocker.WaitEntered();
        std::atomic<int> ran = 0;
        for (size_t i = 0; i < waiting; ++i) {
            EXPECT_TRUE(pool.TrySubmit([&ran] { ++ran; }));
        }
        EXPECT_FALSE(pool.TrySubmit([&ran] { ++ran; }));
        blocker.Release();
        ASSERT_TRUE(WaitUntil([&] { return ran == static_cast<int>(waiting); }));
        // Jobs that have finished give back their places.
        std::promise<void> again;
        // Retried because a job's place may come back a little after its own effects are visible.
        ASSERT_TRUE(WaitUntil([&] { return pool.TrySubmit([&again] { again.set_value(); }); }));
        again.get_future().wait();
    }
}

TEST(WorkerPool, StopWaitsForRunningJobsAndDropsWaitingOnes) {
    TWorkerPool pool(1, 1, "test");
    TBlocker blocker;
    ASSERT_TRUE(pool.TrySubmit(blocker.Job()));
    blocker.WaitEntered();
    // The weak_ptr expires only once the queued job, which owns the shared_ptr, is destroyed.
    auto capture = std::make_shared<int>(0);
    std::weak_ptr<int> watch = capture;
    std::atomic<bool> waitingRan = false;
    ASSERT_TRUE(pool.TrySubmit([capture = std::move(capture), &waitingRan] { waitingRan = true; }));

    bool doneWhenStopReturned = false;
    // Stop runs on its own thread because it blocks until the running job returns, and that job is
    // released only after the queued one is seen dropped.
    std::thread stopper([&] {
        pool.Stop();
        doneWhenStopReturned = blocker.Done();
    });
    // The waiting job goes while the running one still runs.
    const bool dropped = WaitUntil([&] { return watch.expired(); });
    blocker.Release();
    stopper.join();
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(doneWhenStopReturned);
    EXPECT_FALSE(waitingRan);
    EXPECT_FALSE(pool.TrySubmit([] {}));
}

}  // namespace
}  // namespace hox
