// TWorkerPool: a fixed set of threads that run the jobs handed to them, with
// room for a bounded number of jobs waiting, so that slow work neither holds
// up its caller nor piles up without limit. Every method may be called from
// any thread but a worker's own; the pool owns and joins its threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hox {

class TWorkerPool {
  public:
    // A job must not throw.
    using TJob = std::function<void()>;

    // Starts `threads` threads (at least one) named `name`; throws
    // std::system_error when one cannot start.
    TWorkerPool(size_t threads, size_t maxWaiting, const std::string& name);
    ~TWorkerPool() { Stop(); }
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Takes the job unless every thread runs one and maxWaiting wait already,
    // or the pool has stopped; then returns false and destroys the job.
    bool TrySubmit(TJob job);
    // Destroys the waiting jobs unrun, waits for the running ones and joins
    // the threads; TrySubmit refuses from then on.
    void Stop();

  private:
    void Work();

    const size_t FMaxTaken;  // running and waiting jobs together
    std::mutex FMu;
    std::condition_variable FCv;  // a job waits, or Stop
    std::deque<TJob> FWaiting;    // guarded by FMu
    size_t FTaken = 0;            // guarded by FMu: jobs waiting or running
    bool FStopping = false;       // guarded by FMu
    std::vector<std::thread> FThreads;
};

}  // namespace hox
