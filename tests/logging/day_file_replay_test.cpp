// Replays every state a crash can leave of the day files: the logging thread
// runs a few polls, a count update and a change of day under a file-operation
// recorder; then, for every point of the recorded operations and every way
// the kernel may have dropped or cut (at 512-byte sectors) the operations no
// sync covered yet, the day files are rebuilt and read back. Each must hold
// every sample of every acknowledged poll; anything else is an unsynced tail,
// which the next save sets aside as ".damaged" and cuts.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/day_file.h"
#include "logging/log_thread.h"
#include "os/file_trace.h"
#include "os/stream.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

constexpr int kMonitors = 3;
constexpr int64_t kSector = 512;

// One poll: its day, the value every monitor logged (poll * 10 + monitor)
// and how many operations were recorded when AddEntry returned.
struct TPoll {
    TDateTime Day;
    int Number;
    size_t AckedAt;
};

// A write, a truncation or a rename that no sync covers at a crash point,
// with the ways it may have reached the device.
struct TLoose {
    size_t Op;
    int Choices;  // of a write: every subset of its sector pieces; else 2
};

class ReplayTest : public ::testing::Test {
  protected:
    // Runs the logging thread under the recorder.
    void Record() {
        FClock = EncodeDate(2024, 3, 10) + EncodeTime(23, 40, 0, 0);
        SetFileOpRecorder([this](const TFileOp& op) { FOps.push_back(op); });
        {
            TLogThread thread(FDir.Dir(), {1, 2, 3}, [this] { return FClock.load(); });
            thread.Start();
            ASSERT_TRUE(thread.WaitReady(std::chrono::seconds(10)));
            TMonitorList monitors;
            for (int m = 1; m <= kMonitors; ++m) {
                auto monitor = std::make_unique<TMonitor>();
                monitor->SetMIndex(m);
                monitor->SetFactor(1.0);
                monitors.Add(std::move(monitor));
            }
            // Ten seconds apart, then a gap that lets the counts follow,
            // then the next day.
            const double second = 1.0 / 86400.0;
            for (int poll = 1; poll <= 7; ++poll) {
                if (poll == 4)
                    FClock = FClock + 11 * 60 * second;
                else if (poll == 6)
                    FClock = EncodeDate(2024, 3, 11) + 5 * second;
                else
                    FClock = FClock + 10 * second;
                for (int m = 0; m < kMonitors; ++m)
                    monitors.Items(m)->SetValue(poll * 10 + m + 1);
                thread.AddEntry(monitors);
                FPolls.push_back({DateOf(FClock.load()), poll, FOps.size()});
            }
            ASSERT_TRUE(thread.Stop(std::chrono::seconds(10)));
        }
        SetFileOpRecorder(nullptr);
    }

    // Whether op i is on the device at every crash after the first `issued`
    // operations.
    bool Durable(size_t i, size_t issued) const {
        const TFileOp& op = FOps[i];
        if (op.Kind == TFileOpKind::foReplace || op.Kind == TFileOpKind::foSync)
            return true;
        for (size_t j = i + 1; j < issued; ++j) {
            const TFileOp& later = FOps[j];
            if (op.Kind == TFileOpKind::foRename
                    ? later.Kind == TFileOpKind::foReplace
                    : later.Kind == TFileOpKind::foSync && later.Path == op.Path)
                return true;
        }
        return false;
    }

    // The sector pieces of a write: [from, to) of its bytes.
    static std::vector<std::pair<size_t, size_t>> Pieces(const TFileOp& op) {
        std::vector<std::pair<size_t, size_t>> pieces;
        size_t from = 0;
        while (from < op.Bytes.size()) {
            const int64_t at = op.Offset + static_cast<int64_t>(from);
            const size_t to =
                std::min(op.Bytes.size(), from + static_cast<size_t>(kSector - at % kSector));
            pieces.emplace_back(from, to);
            from = to;
        }
        return pieces;
    }

    // The files after the first `issued` operations, with the loose ones
    // applied as choice says (a bit per sector piece of a write, one bit
    // for the others; a clear bit drops it).
    std::map<std::string, std::string> Files(size_t issued, const std::vector<TLoose>& loose,
                                             const std::vector<int>& choice) const {
        std::map<std::string, std::string> files;
        size_t next = 0;
        for (size_t i = 0; i < issued; ++i) {
            const TFileOp& op = FOps[i];
            int mask = -1;
            if (next < loose.size() && loose[next].Op == i)
                mask = choice[next++];
            switch (op.Kind) {
                case TFileOpKind::foReplace:
                    files[op.Path] = op.Bytes;
                    break;
                case TFileOpKind::foRename:
                    if (mask != 0 && files.count(op.Path)) {
                        files[op.Target] = files[op.Path];
                        files.erase(op.Path);
                    }
                    break;
                case TFileOpKind::foTruncate:
                    if (mask != 0)
                        files[op.Path].resize(static_cast<size_t>(op.Offset));
                    break;
                case TFileOpKind::foWrite: {
                    std::string& bytes = files[op.Path];
                    const auto pieces = Pieces(op);
                    for (size_t p = 0; p < pieces.size(); ++p) {
                        if ((mask & (1 << p)) == 0)
                            continue;
                        const size_t at = static_cast<size_t>(op.Offset) + pieces[p].first;
                        const size_t n = pieces[p].second - pieces[p].first;
                        if (bytes.size() < at + n)
                            bytes.resize(at + n, '\0');
                        bytes.replace(at, n, op.Bytes, pieces[p].first, n);
                    }
                    break;
                }
                case TFileOpKind::foSync:
                    break;
            }
        }
        return files;
    }

    // A day file as a crash left it: every acknowledged sample of the file
    // and then at most the following ones in order; a save after one more
    // sample leaves exactly the whole-file form, and whatever it cut is kept
    // as ".damaged".
    void CheckFile(const std::string& bytes, int m, TDateTime day, size_t issued) {
        std::vector<double> acked;
        std::vector<double> later;
        for (const TPoll& poll : FPolls) {
            if (poll.Day == day)
                (poll.AckedAt <= issued ? acked : later).push_back(poll.Number * 10 + m);
        }
        const std::string key = std::to_string(m) + "|" + std::to_string(day) + "|" +
                                std::to_string(acked.size()) + "|" + bytes;
        if (!FChecked.insert(key).second)
            return;
        SCOPED_TRACE("monitor " + std::to_string(m) + ", " + std::to_string(bytes.size()) +
                     " bytes");
        const std::string path = DayFileName(FScratch.Dir(), m, day);
        ForceDirectories(ExtractFilePath(path));
        RemoveFile(path + ".damaged");
        WriteFileBytes(path, bytes);

        TDayLog list;
        ASSERT_NO_THROW(list.LoadFromFile(path, true));
        ASSERT_GE(list.Count(), static_cast<int>(acked.size()));
        ASSERT_LE(list.Count(), static_cast<int>(acked.size() + later.size()));
        for (int i = 0; i < list.Count(); ++i) {
            const size_t n = static_cast<size_t>(i);
            EXPECT_EQ(list.Items(i).Value(), n < acked.size() ? acked[n] : later[n - acked.size()]);
        }
        const TDayFileRead read = ReadDayFile(bytes, [](const TDayFileRecord&) {});
        EXPECT_EQ(read.Damaged, 0);
        EXPECT_EQ(read.Missing, 0);

        list.Add(TLogSample(day + 0.5, m, 1.0));
        ASSERT_NO_THROW(list.SaveChanges(path));
        TDayLog whole;
        whole.SetDate(day);
        whole.SetMIndex(m);
        for (const TLogSample& s : list)
            whole.Add(s);
        whole.SaveToFile(FScratch.Dir() + "whole.log");
        EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(FScratch.Dir() + "whole.log"));
        if (read.Tail > 0)
            EXPECT_EQ(ReadFileBytes(path + ".damaged"), bytes);
        else
            EXPECT_FALSE(FileExists(path + ".damaged"));
    }

    test::TempDir FDir;
    test::TempDir FScratch;
    std::atomic<TDateTime> FClock{0.0};
    std::vector<TFileOp> FOps;
    std::vector<TPoll> FPolls;
    std::set<std::string> FChecked;  // the states already checked
};

TEST_F(ReplayTest, EveryCrashStateKeepsTheAcknowledgedSamples) {
    Record();
    ASSERT_FALSE(HasFatalFailure());
    const TDateTime days[] = {EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 11)};
    size_t states = 0;
    for (size_t issued = 0; issued <= FOps.size(); ++issued) {
        std::vector<TLoose> loose;
        size_t combinations = 1;
        for (size_t i = 0; i < issued; ++i) {
            if (Durable(i, issued))
                continue;
            const int choices =
                FOps[i].Kind == TFileOpKind::foWrite ? 1 << Pieces(FOps[i]).size() : 2;
            loose.push_back({i, choices});
            combinations *= static_cast<size_t>(choices);
        }
        ASSERT_LE(combinations, 1u << 16) << "at operation " << issued;
        std::vector<int> choice(loose.size(), 0);
        for (size_t c = 0; c < combinations; ++c) {
            size_t rest = c;
            for (size_t l = 0; l < loose.size(); ++l) {
                choice[l] = static_cast<int>(rest % static_cast<size_t>(loose[l].Choices));
                rest /= static_cast<size_t>(loose[l].Choices);
            }
            const auto files = Files(issued, loose, choice);
            ++states;
            for (TDateTime day : days) {
                for (int m = 1; m <= kMonitors; ++m) {
                    SCOPED_TRACE("after operation " + std::to_string(issued) + ", state " +
                                 std::to_string(c));
                    const auto found = files.find(DayFileName(FDir.Dir(), m, day));
                    if (found != files.end())
                        CheckFile(found->second, m, day, issued);
                    else
                        for (const TPoll& poll : FPolls)
                            EXPECT_FALSE(poll.Day == day && poll.AckedAt <= issued)
                                << "an acknowledged day file is missing";
                    if (HasFailure())
                        return;
                }
            }
        }
    }
    // The recording must hold what the test is about: appends that no sync
    // covered yet, counts written apart from them, and the day change.
    EXPECT_GT(states, FOps.size());
    size_t countWrites = 0;
    for (const TFileOp& op : FOps) {
        if (op.Kind == TFileOpKind::foWrite && op.Offset == TDayLog::kCountOffset)
            ++countWrites;
    }
    EXPECT_GE(countWrites, 2u * kMonitors);
}

}  // namespace
}  // namespace hox
