/*
 * Runs one thread that forwards day-file samples to a target. The thread first loads the cursor,
 * or builds one from the target's "history" setting. Each pass then lists, per monitor, the day
 * files from its cursor day to today, reads each one from its last acknowledged record, and
 * gathers the samples as labelled series. Each batch is posted with pacing, backoff and jitter.
 * Only Send, after a batch is taken or set aside, copies the batch's per-monitor ends
 * (FBatchCursor) into FCursor and saves it, so a stop or failure can repeat samples but never
 * skips any. FStop, FWoken and FStatus are shared with other threads under FMu; everything else
 * belongs to the thread.
 */
#include "integrations/forwarder.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "config/forward_conf.h"
#include "formats/local_time.h"
#include "integrations/snappy_block.h"
#include "logging/day_file.h"
#include "os/errors.h"
#include "os/file.h"
#include "os/stream.h"
#include "os/thread.h"

namespace hox {

namespace {

// The __name__ label of every series; the monitor itself is told apart by the index label.
constexpr const char* kMetricName = "hoxmon_monitor_value";
// Without a wake, a pass runs this often: a wake lost between two passes
// costs no more than this delay.
constexpr std::chrono::seconds kIdlePass{60};
// The cursor is written at most this often while a gap is filled; a crash
// sends the samples of that time twice, which the databases keep once.
constexpr std::chrono::seconds kSaveEvery{1};
// (local - 25569) * 86400000 reads a date value as milliseconds since 1970 as if local time were
// UTC, e.g. 25569.5 gives 43200000.
constexpr int64_t kDateToUnixDays = 25569;  // 1970-01-01 as a day of the date type
constexpr int64_t kMsPerHour = 3600000;
// The count DayFileCountOf reads lies in these bytes; ReadDayFileFrom puts them ahead of a file's
// tail so the reader sees a whole file.
constexpr int64_t kHeaderBytes = 24;  // of a day file

// Thrown through the day-file reader to leave a pass.
struct TStopped {};
// A day file holds other records than those the cursor counted: it is sent
// again from its start.
struct TRestartDay {};

// Standard Base64 with '=' padding, for the Basic Authorization header: each 3 input bytes become
// 4 digits, so "ab" gives 3 digits and one '='.
std::string Base64(const std::string& in) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        // The cast to uint8_t keeps a byte above 0x7F from being sign-extended into the upper
        // bits.
        uint32_t n = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) {
            n |= static_cast<uint8_t>(in[i + 1]) << 8;
        }
        if (i + 2 < in.size()) {
            n |= static_cast<uint8_t>(in[i + 2]);
        }
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        // With one byte left both last digits are '='; with two, only the last.
        out += i + 1 < in.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? digits[n & 63] : '=';
    }
    return out;
}

// The record count a day file's header states (0 for a file without one)
// and the file's size.
int32_t HeaderCount(const std::string& path, int64_t& size) {
    TNativeFile file;
    char header[kHeaderBytes];
    // Set before the open, so an unopenable or too-short file reports size 0 with count 0, and
    // Waiting counts nothing for it.
    size = 0;
    if (!file.Open(path, TFileMode::fmOpenRead) ||
        file.ReadFull(header, sizeof header) != kHeaderBytes) {
        return 0;
    }
    size = file.Size();
    return DayFileCountOf(std::string_view(header, sizeof header));
}

// An answer's text for one log line: controls become blanks, and invalid
// UTF-8 is left for the log to cope with.
std::string Printable(std::string text) {
    // Trailing line ends and blanks go first, so the log line ends on text rather than on blanks.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    for (char& c : text) {
        // Bytes from 0x80 on are left alone, so multi-byte UTF-8 survives; the unsigned cast keeps
        // them from comparing as negative and being blanked.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return text;
}

std::string DayText(int64_t day) {
    return FormatDateTime("yyyy-mm-dd", static_cast<TDateTime>(day));
}

}  // namespace

const char* ForwardFailureName(TForwardFailure kind) {
    // The order must match TForwardFailure; kind must be below ffKinds.
    static const char* names[ffKinds] = {"network", "server", "refused", "rejected"};
    return names[kind];
}

// FBatchLimit caps a batch at one second of MaxRate, e.g. MaxRate 2000 with BatchSamples 10000
// gives 2000, so Send's pacing holds a full batch back about one second at most.
TForwarder::TForwarder(TForwardSetup setup)
    : FSetup(std::move(setup)),
      FName(ForwardTargetName(FSetup.Target.Url)),
      FStem(ForwardFileStem(FSetup.Base, FSetup.Target.Url)),
      FBatchLimit(std::min(FSetup.BatchSamples, static_cast<size_t>(FSetup.Target.MaxRate))),
      FRetry(FSetup.FirstRetry) {
    // A URL that does not parse leaves a default THttpUrl.
    FUrl = ParseHttpUrl(FSetup.Target.Url).value_or(THttpUrl{});
    const TForwardTarget& t = FSetup.Target;
    // A username takes precedence over a bearer token when both are set.
    if (!t.Username.empty()) {
        FHeaders.emplace_back("Authorization", "Basic " + Base64(t.Username + ":" + t.Password));
    } else if (!t.BearerToken.empty()) {
        FHeaders.emplace_back("Authorization", "Bearer " + t.BearerToken);
    }
    // These two headers go with every post to a Prometheus target, whose bodies Send
    // snappy-compresses.
    if (t.Protocol == "prometheus") {
        FHeaders.emplace_back("Content-Encoding", "snappy");
        FHeaders.emplace_back("X-Prometheus-Remote-Write-Version", "0.1.0");
    }
    FStatus.Target = FName;
    // The stop_token is unused: the destructor stops the thread through FStop, FCv and FCancel.
    FThread = StartNamedThread("HOXForward", [this](std::stop_token) { Run(); });
}

TForwarder::~TForwarder() {
    {
        // FStop is set under FMu so a waiter's predicate cannot miss it between its check and its
        // sleep.
        std::lock_guard<std::mutex> lock(FMu);
        FStop = true;
    }
    FCv.notify_all();
    // Cancelling ends a post in flight, so the join need not wait out the 30 s answer timeout.
    FCancel.Cancel();
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TForwarder::Wake() {
    std::lock_guard<std::mutex> lock(FMu);
    // FWoken stays set until a WaitUntil with wakeEnds takes it, so a wake during a pass ends the
    // next idle wait at once.
    FWoken = true;
    FCv.notify_all();
}

TForwardStatus TForwarder::Status() const {
    std::lock_guard<std::mutex> lock(FMu);
    return FStatus;
}

bool TForwarder::WaitUntil(std::chrono::steady_clock::time_point until, bool wakeEnds) {
    std::unique_lock<std::mutex> lock(FMu);
    // With wakeEnds false, as in Send's pacing and backoff, only the stop or the time ends the
    // wait and FWoken is kept for the idle wait.
    FCv.wait_until(lock, until, [&] { return FStop || (wakeEnds && FWoken); });
    if (wakeEnds) {
        // Cleared even when the time or the stop ended the wait.
        FWoken = false;
    }
    return FStop;
}

void TForwarder::Run() {
    for (;;) {
        bool stopped = false;
        try {
            // FCursorLoaded stays false after a failed load, so the load is tried again after the
            // idle wait.
            if (!FCursorLoaded) {
                LoadCursor();
            }
            stopped = !Pass();
        } catch (const std::exception& e) {
            FSetup.Log("forward to " + FName + ": " + e.what() + "; trying again in a minute");
        }
        // Also after a stop, so batches acknowledged within the last kSaveEvery are written before
        // the thread ends; without a loaded cursor nothing is written.
        SaveCursor(true);
        if (stopped || WaitUntil(std::chrono::steady_clock::now() + kIdlePass, true)) {
            return;
        }
    }
}

void TForwarder::LoadCursor() {
    // A readable, parsable file is taken as it is; otherwise the cursor is built from "history"
    // below.
    const std::string file = FStem + ".cursor";
    if (FileExists(file)) {
        std::string text;
        try {
            text = ReadFileBytes(file);
        } catch (const std::exception& e) {
            // Without the cursor, the history would go out again in full: the
            // owner should mend the file's access rather than pay that.
            throw EError(file + " cannot be read: " + e.what());
        }
        if (std::optional<TForwardCursor> cursor = TForwardCursor::Parse(text)) {
            FCursor = *cursor;
            FCursorLoaded = true;
            return;
        }
        FSetup.Log("forward to " + FName + ": " + file +
                   " is damaged; the history is sent again as \"history\" asks (the database "
                   "keeps each sample once)");
    }
    // The cast truncates the date value to its day number.
    const int64_t today = static_cast<int64_t>(Now());
    const std::string& history = FSetup.Target.History;
    FCursor = TForwardCursor();
    if (history == "new") {
        FCursor.StartDay = today;
        // For "new", each monitor that is logged or has a file today gets a cursor at the end of
        // today's file, so only samples logged afterwards go out.
        std::set<int32_t> monitors(FSetup.Logged.begin(), FSetup.Logged.end());
        for (const TDayFileKey& key : ListDayFiles(FSetup.Base)) {
            if (key.Day == today) {
                monitors.insert(key.MIndex);
            }
        }
        for (int32_t m : monitors) {
            TMonitorCursor c{today, 0, 0};
            const std::string path = DayFileName(FSetup.Base, m, static_cast<TDateTime>(today));
            if (FileExists(path)) {
                ReadDayFile(ReadFileBytes(path), [&](const TDayFileRecord& r) {
                    ++c.Count;
                    // A record without a sample leaves Last 0, which turns off the rewrite check
                    // in SendDayFile.
                    c.Last = r.Sample ? r.Sample->DateTime() : 0;
                });
            }
            FCursor.Monitors[m] = c;
        }
    } else if (std::optional<int64_t> day = ForwardHistoryDay(history)) {
        FCursor.StartDay = *day;
    } else {
        // Otherwise the oldest day file sets the start, e.g. files of days 45000 and 45010 with
        // today 45020 give 45000; with no files, today.
        const std::vector<TDayFileKey> keys = ListDayFiles(FSetup.Base);
        FCursor.StartDay = today;
        for (const TDayFileKey& key : keys) {
            FCursor.StartDay = std::min(FCursor.StartDay, key.Day);
        }
    }
    FCursorLoaded = true;
    FLastSave = {};
    // Written at once, so a restart before the first batch keeps this start rather than computing
    // a new one.
    SaveCursor(true);
}

void TForwarder::SaveCursor(bool force) {
    if (!FCursorLoaded) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Unforced writes happen at most once per kSaveEvery; each failure is logged only once until a
    // write succeeds again.
    if (!force && now - FLastSave < kSaveEvery) {
        return;
    }
    FLastSave = now;
    const std::string file = FStem + ".cursor";
    try {
        ReplaceFileBytes(file, FCursor.Text(FSetup.Target.Url));
        if (FSaveFailed) {
            FSetup.Log("forward to " + FName + ": " + file + " written again");
            FSaveFailed = false;
        }
    } catch (const std::exception& e) {
        if (!FSaveFailed) {
            FSetup.Log("forward to " + FName + ": cursor not written (" + e.what() +
                       "); after a restart samples since the last write go out twice");
            FSaveFailed = true;
        }
    }
}

bool TForwarder::Pass() {
    // What a pass that ended in an error had gathered is gathered again.
    FBatch.clear();
    FSeriesOf.clear();
    FBatchCursor.clear();
    FBatchCount = 0;
    const int64_t today = static_cast<int64_t>(Now());
    // The pass covers the logged monitors plus every monitor the cursor knows.
    std::set<int32_t> monitors(FSetup.Logged.begin(), FSetup.Logged.end());
    for (const auto& [m, c] : FCursor.Monitors) {
        monitors.insert(m);
    }
    // A clock set back makes the logging append to a day already sent: that
    // day goes again from its start (the databases keep each sample once).
    auto fromOf = [&](int32_t m) {
        auto it = FCursor.Monitors.find(m);
        return it == FCursor.Monitors.end() ? FCursor.StartDay : std::min(it->second.Day, today);
    };
    // first is the oldest day any monitor starts from; it bounds the days TDayFileCandidates is
    // asked about.
    int64_t first = today;
    for (int32_t m : monitors) {
        first = std::min(first, fromOf(m));
    }
    // Monitors no longer logged, or not logged yet, have their history too;
    // once they have a cursor, the directory need not be read again.
    if (!FListed) {
        // The directory is read on the first pass only; the monitors it adds get a cursor at the
        // end of the pass, so later passes find them in FCursor.
        FListed = true;
        for (const TDayFileKey& key : ListDayFiles(FSetup.Base)) {
            if (key.Day >= FCursor.StartDay && monitors.insert(key.MIndex).second) {
                first = std::min(first, fromOf(key.MIndex));
            }
        }
    }
    TDayFileCandidates candidates(
        FSetup.Base, std::vector<int32_t>(monitors.begin(), monitors.end()), first, today);
    std::vector<std::pair<int64_t, int32_t>> work;  // day, monitor: oldest first
    for (int32_t m : monitors) {
        const int64_t from = fromOf(m);
        for (int64_t day : candidates.Of(m)) {
            // Each monitor's own days run from its start to today.
            if (day >= from && day <= today) {
                work.emplace_back(day, m);
            }
        }
    }
    // Sorting by (day, monitor) sends every monitor's oldest day before any later day.
    std::sort(work.begin(), work.end());

    uint64_t waiting = 0;
    for (auto& [day, m] : work) {
        waiting += Waiting(m, day);
    }
    {
        std::lock_guard<std::mutex> lock(FMu);
        FStatus.Waiting = waiting;
    }
    // More than a few polls' worth: a gap (or the history) is being filled.
    const bool gap = waiting > 3 * std::max<uint64_t>(monitors.size(), 1);
    const auto gapStart = std::chrono::steady_clock::now();
    if (gap) {
        FSetup.Log("forward to " + FName + ": filling a gap of " + std::to_string(waiting) +
                   " samples from " + DayText(work.front().first));
    }

    std::set<int32_t> unread;  // monitors whose later days must wait for an unread day
    try {
        for (const auto& [day, m] : work) {
            // Once a monitor's file cannot be read, its later days are skipped for this pass, so
            // its cursor never passes an unsent day.
            if (!unread.contains(m) && !SendDayFile(m, day, day == today)) {
                unread.insert(m);
            }
        }
        // Sends the last, partly filled batch; an empty one still moves the cursor past records
        // without samples.
        if (!Send()) {
            return false;
        }
    } catch (const TStopped&) {
        return false;
    }
    for (int32_t m : monitors) {
        if (unread.contains(m)) {
            continue;
        }
        // A monitor without samples since before yesterday is looked for
        // from yesterday on (yesterday's file may still take the last poll
        // of the day), not from a day long past.
        auto it = FCursor.Monitors.find(m);
        if (it == FCursor.Monitors.end()) {
            // E.g. today 45020: a cursor at 45010 becomes {45019, 0, 0}, so the next pass starts
            // at yesterday's file and does not list the days between.
            FCursor.Monitors[m] = {today - 1, 0, 0};
        } else if (it->second.Day < today - 1) {
            it->second = {today - 1, 0, 0};
        }
    }
    {
        std::lock_guard<std::mutex> lock(FMu);
        // Samples logged during the pass show up at the next pass's count.
        FStatus.Waiting = 0;
    }
    if (gap) {
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - gapStart);
        // E.g. 12345 ms prints as "12.3 s".
        FSetup.Log("forward to " + FName + ": gap of " + std::to_string(waiting) +
                   " samples filled in " + std::to_string(took.count() / 1000) + "." +
                   std::to_string(took.count() % 1000 / 100) + " s");
    }
    return true;
}

uint64_t TForwarder::Waiting(int32_t mindex, int64_t day) const {
    const auto it = FCursor.Monitors.find(mindex);
    // Records count as done only when the cursor is on this very day.
    const int32_t done =
        it != FCursor.Monitors.end() && it->second.Day == day ? it->second.Count : 0;
    int64_t size = 0;
    int64_t waiting =
        HeaderCount(DayFileName(FSetup.Base, mindex, static_cast<TDateTime>(day)), size) - done;
    // The logging writes the count seldom: behind the last record read, the
    // bytes say more, at the size of the records before it.
    const auto tail = FTails.find(mindex);
    // Count > 1 is needed to divide by Count - 1.
    if (tail != FTails.end() && tail->second.Day == day && tail->second.Count > 1) {
        const TFileTail& t = tail->second;
        // E.g. Start 1024 and Count 101 give (1024-24)/100 = 10 bytes a record; with size 1124,
        // (1124-1024)/10 - 1 + 101 = 110 records, and with 101 done, 9 are waiting.
        const int64_t record = std::max<int64_t>(1, (t.Start - kHeaderBytes) / (t.Count - 1));
        waiting = std::max(waiting, (size - t.Start) / record - 1 + t.Count - done);
    }
    return static_cast<uint64_t>(std::max<int64_t>(0, waiting));
}

std::string TForwarder::ReadDayFileFrom(const std::string& path, int32_t mindex, int64_t day,
                                        const TMonitorCursor& resume, int32_t& before,
                                        int64_t& base) {
    before = 0;
    base = 0;
    const auto tail = FTails.find(mindex);
    // The fast path applies only when the last record read is the last one acknowledged; otherwise
    // the whole file is read.
    if (tail != FTails.end() && tail->second.Day == day && tail->second.Count == resume.Count &&
        resume.Count > 0) {
        TNativeFile file;
        const int64_t start = tail->second.Start;
        const int64_t size = file.Open(path, TFileMode::fmOpenRead) ? file.Size() : -1;
        // A file that shrank to or below that record, or could not be opened, is read whole, and
        // the whole read reports the error or the change.
        if (size > start) {
            std::string bytes(static_cast<size_t>(kHeaderBytes + size - start), '\0');
            if (file.ReadFullAt(0, bytes.data(), kHeaderBytes) == kHeaderBytes &&
                file.ReadFullAt(start, bytes.data() + kHeaderBytes,
                                static_cast<size_t>(size - start)) == size - start) {
                // The header counts the records from the last one read on.
                const int32_t count = std::max(0, DayFileCountOf(bytes) - (resume.Count - 1));
                // The count is stored as 4 bytes, low byte first.
                for (int i = 0; i < 4; ++i) {
                    bytes[TDayLog::kCountOffset + i] = static_cast<char>(count >> (8 * i));
                }
                // SendDayFile numbers records from this value, so record 100 keeps its number and
                // its time can be checked against resume.Last.
                before = resume.Count - 1;
                base = start - kHeaderBytes;
                return bytes;
            }
        }
    }
    FTails.erase(mindex);
    return ReadFileBytes(path);
}

bool TForwarder::SendDayFile(int32_t m, int64_t day, bool today) {
    const std::string path = DayFileName(FSetup.Base, m, static_cast<TDateTime>(day));
    if (!FileExists(path)) {
        // A missing file counts as done, so later days go ahead.
        return true;
    }
    auto it = FCursor.Monitors.find(m);
    TMonitorCursor resume = it != FCursor.Monitors.end() && it->second.Day == day
                                ? it->second
                                : TMonitorCursor{day, 0, 0};
    for (;;) {
        std::string bytes;
        int32_t number = 0;
        int64_t base = 0;
        try {
            bytes = ReadDayFileFrom(path, m, day, resume, number, base);
        } catch (const std::exception& e) {
            FSetup.Log("forward to " + FName + ": " + e.what() +
                       "; the monitor's later samples wait for it");
            return false;
        }
        TFileTail last{day, 0, 0};
        bool changed = false;
        try {
            ReadDayFile(std::move(bytes), [&](const TDayFileRecord& r) {
                ++number;
                // last follows every record, including those already sent, so FTails ends on the
                // file's last record.
                last = {day, number, base + r.Offset};
                // Records up to resume.Count were sent; the one at resume.Count must carry
                // resume.Last, or the file was rewritten and is sent again.
                if (number < resume.Count) {
                    return;
                }
                if (number == resume.Count) {
                    if (resume.Last != 0 && (!r.Sample || r.Sample->DateTime() != resume.Last)) {
                        throw TRestartDay{};
                    }
                    return;
                }
                const TDateTime time = r.Sample ? r.Sample->DateTime() : 0;
                // Set for records without samples too, so an acknowledged batch moves the cursor
                // past them.
                FBatchCursor[m] = {day, number, time};
                if (r.Sample) {
                    AddSample(m, time, r.Sample->Value());
                }
                // A full batch goes out mid-file; TStopped leaves the reader and the pass when the
                // stop comes during the send.
                if (FBatchCount >= FBatchLimit && !Send()) {
                    throw TStopped{};
                }
            });
            changed = number < resume.Count;  // fewer records than were sent
        } catch (const TRestartDay&) {
            changed = true;
        } catch (const TStopped&) {
            throw;
        } catch (const std::exception&) {
            // A header being written (today) is read again at the next pass;
            // a damaged one of a past day holds nothing.
            return !today;
        }
        if (!changed) {
            if (last.Count > 0) {
                // Tails are kept only for files read without error.
                FTails[m] = last;
            }
            return true;
        }
        FSetup.Log("forward to " + FName + ": " + path +
                   " changed since it was sent; sending it again from its start");
        // The tail is dropped so the next read takes the whole file, from record 1.
        FTails.erase(m);
        resume = {day, 0, 0};
    }
}

int64_t TForwarder::UnixMs(TDateTime local) {
    const int64_t naive = std::llround((local - kDateToUnixDays) * 86400000.0);
    // Floor division, so a negative time lands in the hour before, e.g. -1 ms gives hour -1.
    const int64_t hour = naive >= 0 ? naive / kMsPerHour : (naive - kMsPerHour + 1) / kMsPerHour;
    if (hour != FHourKey) {
        // The time zone's offset changes on whole hours: one look-up per hour
        // of samples rather than one per sample.
        FHourKey = hour;
        // The offset is the zone's shift at the start of the hour, kept until a sample of another
        // hour comes.
        FHourOffset =
            LocalToUnixMs(kDateToUnixDays + static_cast<double>(hour * kMsPerHour) / 86400000.0) -
            hour * kMsPerHour;
    }
    return naive + FHourOffset;
}

void TForwarder::AddSample(int32_t mindex, TDateTime time, double value) {
    // The index recorded is FBatch.size(), the position the new series takes at its push_back
    // below.
    auto [it, fresh] = FSeriesOf.try_emplace(mindex, FBatch.size());
    if (fresh) {
        TForwardSeries series;
        const auto names = FSetup.Monitors.find(mindex);
        series.Labels = {{"__name__", kMetricName},
                         {"index", std::to_string(mindex)},
                         {"instance", FSetup.Instance}};
        // A monitor without setup names gets no name or unit label.
        if (names != FSetup.Monitors.end()) {
            series.Labels.emplace_back("name", names->second.Name);
            series.Labels.emplace_back("unit", names->second.Unit);
        }
        series.Labels.insert(series.Labels.end(), FSetup.Target.Labels.begin(),
                             FSetup.Target.Labels.end());
        // Labels are sorted by name, then value; empty values are dropped afterwards, so the order
        // holds.
        std::sort(series.Labels.begin(), series.Labels.end());
        std::erase_if(series.Labels, [](const auto& label) { return label.second.empty(); });
        FBatch.push_back(std::move(series));
    }
    FBatch[it->second].Points.push_back({UnixMs(time), value});
    ++FBatchCount;
}

bool TForwarder::Post(const std::string& body, std::string& failure, int& status) {
    THttpPost post;
    post.ContentType = FSetup.Target.Protocol == "prometheus" ? "application/x-protobuf"
                                                              : "text/plain; charset=utf-8";
    post.Body = body;
    post.Headers = FHeaders;
    post.CaFile = FSetup.Target.CaFile;
    THttpClientLimits limits;
    limits.AnswerTimeout = std::chrono::seconds(30);
    limits.MaxBodyBytes = 1 << 20;
    try {
        HttpPost(FUrl, post, limits, &FCancel);
        return true;
    } catch (const EHttpClientError& e) {
        failure = e.what();
        status = e.StatusCode();
        if (status >= 400 && status < 500 && !e.Answer().empty()) {
            failure += ": " + Printable(e.Answer());
        }
    } catch (const std::exception& e) {
        failure = e.what();
        status = 0;
    }
    return false;
}

bool TForwarder::Send() {
    const size_t count = FBatchCount;
    if (count > 0) {
        // Encoded once: every retry posts the same bytes.
        const std::string encoded = FSetup.Target.Protocol == "prometheus"
                                        ? SnappyCompress(EncodeWriteRequest(FBatch))
                                        : EncodeLineProtocol(FBatch);
        std::mt19937 random(std::random_device{}());
        for (;;) {
            if (WaitUntil(FNextSend, false)) {
                return false;
            }
            const auto start = std::chrono::steady_clock::now();
            // Pacing: e.g. 2000 samples at MaxRate 1000 put the next send 2 s after this one's
            // start.
            FNextSend = start + std::chrono::microseconds(static_cast<int64_t>(count) * 1000000 /
                                                          FSetup.Target.MaxRate);
            std::string failure;
            int status = 0;
            if (Post(encoded, failure, status)) {
                break;
            }
            // start is past, so this only asks whether the stop came.
            if (WaitUntil(start, false)) {
                return false;  // the stop cancelled the send: no failure to tell
            }
            // E.g. 429 counts as ffServer and is retried; 400 counts as ffRejected and is set
            // aside.
            TForwardFailure kind = status == 0                                       ? ffNetwork
                                   : status >= 500 || status == 429 || status == 408 ? ffServer
                                   : status == 401 || status == 403 || status == 404 ? ffRefused
                                                                                     : ffRejected;
            {
                std::lock_guard<std::mutex> lock(FMu);
                ++FStatus.Failures[kind];
            }
            if (kind == ffRejected) {
                SetAside(status, failure);
                // A set-aside batch counts as delivered: its cursor moves on below.
                break;
            }
            // The first failure of an outage resets the backoff and is logged; later ones are
            // logged only when the kind changes.
            if (FFailedSends++ == 0) {
                FOutageStart = start;
                FRetry = FSetup.FirstRetry;
                FSetup.Log("forward to " + FName + " failed: " + failure +
                           "; the samples wait in the day files, retrying");
            } else if (kind != FOutageKind) {
                FSetup.Log("forward to " + FName + " still failing, now: " + failure);
            }
            FOutageKind = kind;
            // Jitter keeps a fleet of services from coming back in step.
            std::uniform_real_distribution<double> jitter(0.8, 1.2);
            // E.g. FRetry 4000 ms with jitter 1.1 waits 4400 ms, and the next FRetry is 8000, up
            // to LastRetry.
            const auto delay = std::chrono::milliseconds(
                static_cast<int64_t>(static_cast<double>(FRetry.count()) * jitter(random)));
            FRetry = std::min(FRetry * 2, FSetup.LastRetry);
            if (WaitUntil(std::chrono::steady_clock::now() + delay, false)) {
                return false;
            }
        }
        if (FFailedSends > 0) {
            const auto down = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::steady_clock::now() - FOutageStart);
            FSetup.Log("forward to " + FName + ": back after " + std::to_string(FFailedSends) +
                       (FFailedSends == 1 ? " failed attempt" : " failed attempts") + " in " +
                       std::to_string(down.count()) + " s");
            FFailedSends = 0;
        }
    }
    // The newest point's time becomes LastAcknowledged in seconds.
    int64_t newest = 0;
    for (const TForwardSeries& series : FBatch) {
        newest = std::max(newest, series.Points.empty() ? 0 : series.Points.back().UnixMs);
    }
    {
        std::lock_guard<std::mutex> lock(FMu);
        FStatus.Sent += count;
        // Waiting never goes below 0, since the pass's estimate can fall short.
        FStatus.Waiting -= std::min<uint64_t>(FStatus.Waiting, count);
        FStatus.LastAcknowledged =
            std::max(FStatus.LastAcknowledged, static_cast<double>(newest) / 1000.0);
    }
    // The only place the cursor moves: after the target took the batch or it was set aside.
    for (const auto& [m, c] : FBatchCursor) {
        FCursor.Monitors[m] = c;
    }
    FBatchCursor.clear();
    FBatch.clear();
    FSeriesOf.clear();
    FBatchCount = 0;
    SaveCursor(false);
    return true;
}

void TForwarder::SetAside(int status, const std::string& failure) {
    const std::string file = FStem + ".rejected";
    // Appends a comment line, then one line per point, "{labels} value ms"; the whole file is read
    // and replaced on each call.
    std::string text = "# " + FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()) + " " + FName +
                       " answered " + std::to_string(status) + ": " + failure + "\n";
    for (const TForwardSeries& series : FBatch) {
        std::string labels;
        for (const auto& [name, value] : series.Labels) {
            labels += (labels.empty() ? "" : ",") + name + "=\"" + value + "\"";
        }
        for (const TForwardPoint& point : series.Points) {
            char line[64];
            // %.17g keeps every double's exact value.
            std::snprintf(line, sizeof line, " %.17g %lld\n", point.Value,
                          static_cast<long long>(point.UnixMs));
            text += "{" + labels + "}" + line;
        }
    }
    try {
        ReplaceFileBytes(file, (FileExists(file) ? ReadFileBytes(file) : std::string()) + text);
    } catch (const std::exception& e) {
        FSetup.Log("forward to " + FName + ": " + file + " not written: " + e.what());
    }
    // Logged even when the file could not be written.
    FSetup.Log("forward to " + FName + " refused a batch of " + std::to_string(FBatchCount) +
               " samples (" + failure + "); set aside in " + file);
}

}  // namespace hox
