// TForwarder: sends every sample of the day files to one time-series
// database, oldest first, from a durable cursor (forward_cursor.h): a first
// pass sends the history the target asks for, each Wake (after a poll) the
// new samples; a target that is down, slow or answers 5xx or 429 is retried
// with backoff and then sent the gap. A batch it refuses with another 4xx is
// set aside in a file beside the cursor. Owns one thread; Wake, Status and
// the destructor may be called from any thread.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/service_conf.h"
#include "http/http_client.h"
#include "integrations/forward_batch.h"
#include "integrations/forward_cursor.h"

namespace hox {

// How a send failed, for /metrics.
enum TForwardFailure : size_t {
    ffNetwork,   // no connection, no answer in time, a broken transfer
    ffServer,    // 5xx, 429 (too many requests), 408
    ffRefused,   // 401, 403, 404: a login or URL the owner must mend; retried
    ffRejected,  // any other 4xx: the batch is set aside
    ffKinds
};
const char* ForwardFailureName(TForwardFailure kind);

struct TForwardStatus {
    std::string Target;             // the URL without its query
    uint64_t Sent = 0;              // samples acknowledged (or set aside) since the start
    uint64_t Waiting = 0;           // samples in the day files not yet acknowledged
    double LastAcknowledged = 0.0;  // time of the newest acknowledged sample, s since 1970
    std::array<uint64_t, ffKinds> Failures{};
};

// The name and unit label of a monitor, as /metrics shows them.
struct TForwardMonitor {
    std::string Name;
    std::string Unit;
};

struct TForwardSetup {
    TForwardTarget Target;  // ca_file already taken from the program directory
    std::string Base;       // the program directory, with its trailing separator
    std::string Instance;   // the instance label
    std::map<int32_t, TForwardMonitor> Monitors;
    std::vector<int32_t> Logged;  // the monitors the logging writes day files of
    std::function<void(const std::string&)> Log;
    // Between attempts while the target fails: 1 s doubling to 60 s.
    std::chrono::milliseconds FirstRetry{1000};
    std::chrono::milliseconds LastRetry{60000};
    size_t BatchSamples = 10000;
};

class TForwarder {
  public:
    // Starts the thread, which begins with the history the cursor lacks.
    explicit TForwarder(TForwardSetup setup);
    // Ends a send in flight and joins the thread; what was not acknowledged
    // goes out after the next start.
    ~TForwarder();
    TForwarder(const TForwarder&) = delete;
    TForwarder& operator=(const TForwarder&) = delete;

    // The day files have new samples.
    void Wake();
    TForwardStatus Status() const;

  private:
    void Run();
    void LoadCursor();
    void SaveCursor(bool force);
    // One pass over the day files from the cursor; false when stopped.
    bool Pass();
    // About how many samples of a day file are behind the cursor.
    uint64_t Waiting(int32_t mindex, int64_t day) const;
    // Adds the samples of one day file behind the cursor to the batch,
    // sending each batch that is full (throws TStopped when stopped); false
    // when the file cannot be read now and the monitor's later days must wait.
    bool SendDayFile(int32_t mindex, int64_t day, bool today);
    // The bytes of a day file to read from the cursor on: the whole file, or
    // when the last record read of it is known, its header (counting what
    // follows) and the bytes from that record on. before is the number of
    // records ahead of those bytes, base where they start in the file less
    // the header. EInOutError.
    std::string ReadDayFileFrom(const std::string& path, int32_t mindex, int64_t day,
                                const TMonitorCursor& resume, int32_t& before, int64_t& base);
    // Sends the batch until the target takes or refuses it; false when stopped.
    bool Send();
    bool Post(const std::string& body, std::string& failure, int& status);
    void SetAside(int status, const std::string& answer);
    // Waits for a wake, the stop or the time; true when stopped.
    bool WaitUntil(std::chrono::steady_clock::time_point until, bool wakeEnds);
    void AddSample(int32_t mindex, TDateTime time, double value);
    int64_t UnixMs(TDateTime local);

    const TForwardSetup FSetup;
    const std::string FName;  // the URL without its query
    const std::string FStem;  // the cursor file, without its ending
    THttpUrl FUrl;
    std::vector<std::pair<std::string, std::string>> FHeaders;

    // The thread's own.
    TForwardCursor FCursor;
    bool FCursorLoaded = false;
    std::chrono::steady_clock::time_point FLastSave;
    bool FSaveFailed = false;
    std::map<int32_t, size_t> FSeriesOf;  // monitor -> its series in FBatch
    std::vector<TForwardSeries> FBatch;
    size_t FBatchCount = 0;
    std::map<int32_t, TMonitorCursor> FBatchCursor;  // where the batch ends per monitor
    size_t FBatchLimit;  // samples: at most a second's worth of the rate
    // The last record read of a monitor's day file, so that the next pass
    // reads the file from there rather than whole: the record's number
    // (from 1) and where it starts. Lost with the forwarder.
    struct TFileTail {
        int64_t Day = 0;
        int32_t Count = 0;
        int64_t Start = 0;
    };
    std::map<int32_t, TFileTail> FTails;
    bool FListed = false;  // the directory was read for monitors without a cursor
    std::chrono::milliseconds FRetry;
    int FFailedSends = 0;  // in a row
    std::chrono::steady_clock::time_point FOutageStart;
    TForwardFailure FOutageKind = ffNetwork;  // of the last failure of the outage
    std::chrono::steady_clock::time_point FNextSend;
    int64_t FHourKey = INT64_MIN;  // the local hour whose UTC offset FHourOffset is
    int64_t FHourOffset = 0;

    mutable std::mutex FMu;
    std::condition_variable FCv;
    bool FStop = false;      // guarded by FMu
    bool FWoken = false;     // guarded by FMu
    TForwardStatus FStatus;  // guarded by FMu
    THttpCancel FCancel;
    std::jthread FThread;  // last: starts after everything above exists
};

}  // namespace hox
