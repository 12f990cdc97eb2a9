// The day files' stamps kept between answers follow every change to the
// files once the changes are taken: a file rewritten, created, removed, the
// whole directory replaced; a directory that cannot be watched (named
// through a link) has each stamp looked up afresh.
#include "logging/day_stamps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "formats/datetime.h"
#include "logging/day_file.h"
#include "os/file.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

const int64_t kDay = static_cast<int64_t>(EncodeDate(2026, 3, 10));

class DayStampsTest : public ::testing::Test {
  protected:
    std::string DayPath(const std::string& base, int64_t day) const {
        return DayFileName(base, 12, static_cast<TDateTime>(day));
    }
    void Write(const std::string& base, int64_t day, const std::string& bytes) const {
        ForceDirectories(DayFileDirectory(base));
        WriteFileBytes(DayPath(base, day), bytes);
    }

    // What the stamps give for days kDay .. kDay + 2 of monitor 12 against
    // what the files are now, after the changes are taken.
    void ExpectCurrent(TDayStamps& stamps, const std::string& base, const std::string& what) {
        stamps.Refresh();
        TDirectory files;
        files.Open(DayFileDirectory(base));
        for (int64_t day = kDay; day < kDay + 3; ++day) {
            EXPECT_EQ(stamps.StampOf(files, 12, day), FileStampOf(DayPath(base, day)))
                << what << ", day " << day - kDay;
        }
    }

    test::TempDir FTemp;
    std::string FBase = FTemp.Dir();
};

TEST_F(DayStampsTest, FollowEveryChangeOnceTaken) {
    Write(FBase, kDay, "first");
    Write(FBase, kDay + 1, "second");
    TDayStamps stamps(FBase);
    const std::string monitor = DayFileDirectory(FBase);
    struct TStep {
        const char* what;
        std::function<void()> change;
    };
    const TStep steps[] = {
        {"as written", [] {}},
        {"rewritten longer", [&] { Write(FBase, kDay, "first, longer"); }},
        {"appended to",
         [&] {
             TNativeFile file;
             ASSERT_TRUE(file.Open(DayPath(FBase, kDay + 1), TFileMode::fmOpenReadWrite));
             ASSERT_TRUE(file.Seek(file.Size()));
             ASSERT_TRUE(file.WriteFull("!", 1));
         }},
        {"created", [&] { Write(FBase, kDay + 2, "third"); }},
        {"removed", [&] { RemoveFile(DayPath(FBase, kDay)); }},
        {"directory replaced",
         [&] {
             std::filesystem::remove_all(monitor);
             Write(FBase, kDay, "anew");
         }},
        {"written after the replacement", [&] { Write(FBase, kDay + 1, "after the replacement"); }},
    };
    for (const TStep& step : steps) {
        step.change();
        ExpectCurrent(stamps, FBase, step.what);
        ExpectCurrent(stamps, FBase, std::string(step.what) + ", asked again");
    }
}

TEST_F(DayStampsTest, UnwatchedDirectoriesAreLookedUpEachTime) {
    const std::string real = FBase + "real/";
    const std::string link = FBase + "link";
    Write(real, kDay, "first");
    std::filesystem::create_directory_symlink(real, link);
    TDayStamps stamps(link + "/");
    ExpectCurrent(stamps, link + "/", "as written");
    Write(real, kDay, "first, longer");
    TDirectory files;
    files.Open(DayFileDirectory(link + "/"));
    EXPECT_EQ(stamps.StampOf(files, 12, kDay), FileStampOf(DayPath(real, kDay)))
        << "rewritten, changes not taken";
}

}  // namespace
}  // namespace hox
