/*
 * Worker threads wait on one condition variable for jobs queued by TrySubmit. FTaken counts a job
 * from submission until a worker has run and destroyed it, which bounds running and waiting jobs
 * together. Stop empties the queue and joins the threads.
 */
#include "http/worker_pool.h"

#include <algorithm>

#include "os/thread.h"

namespace hox {

TWorkerPool::TWorkerPool(size_t threads, size_t maxWaiting, const std::string& name)
    : FMaxTaken(std::max<size_t>(threads, 1) + maxWaiting) {
    try {
        for (size_t i = std::max<size_t>(threads, 1); i > 0; --i) {
            FThreads.emplace_back([this, name] {
                SetCurrentThreadName(name);
                Work();
            });
        }
    } catch (...) {
        // A throwing constructor runs no destructor, so the threads already started are stopped
        // and joined here.
        Stop();
        throw;
    }
}

bool TWorkerPool::TrySubmit(TJob job) {
    {
        std::lock_guard lock(FMu);
        if (FStopping || FTaken >= FMaxTaken) {
            return false;
        }
        ++FTaken;
        FWaiting.push_back(std::move(job));
    }
    FCv.notify_one();
    return true;
}

void TWorkerPool::Stop() {
    std::deque<TJob> dropped;
    {
        std::lock_guard lock(FMu);
        FStopping = true;
        dropped.swap(FWaiting);
    }
    FCv.notify_all();
    // Destroyed here, outside the lock: a job's captures may do work of
    // their own when they go.
    dropped.clear();
    for (std::thread& thread : FThreads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void TWorkerPool::Work() {
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(FMu);
            FCv.wait(lock, [this] { return FStopping || !FWaiting.empty(); });
            // Stop has emptied the queue, so a woken worker leaves at once instead of taking more.
            if (FStopping) {
                return;
            }
            job = std::move(FWaiting.front());
            FWaiting.pop_front();
        }
        job();
        job = nullptr;  // its captures go before the place is given back
        std::lock_guard lock(FMu);
        --FTaken;
    }
}

}  // namespace hox
