// The watch of a directory against real file changes: each is reported by
// name and watch, a directory is watched only under its one canonical name,
// and a directory moved away ends its watch.
#include "os/file_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace hox {
namespace {

namespace fs = std::filesystem;

using TChanges = std::vector<std::pair<int, std::string>>;

// Drains every pending change into (watch, name) pairs; the name arrives as a string_view and is
// copied before it is kept.
TChanges Take(TFileWatch& watch) {
    TChanges changes;
    watch.TakeChanges(
        [&](int w, std::string_view name) { changes.emplace_back(w, std::string(name)); });
    return changes;
}

class FileWatchTest : public ::testing::Test {
  protected:
    // The file is written first so that the www directory exists before a test watches it; FDir
    // keeps the trailing slash the watch is given.
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "directories are not watched here";
#endif
        FTemp.Write("www/page.html", "alt");
        FDir = FTemp.Dir() + "www/";
    }

    test::TempDir FTemp;
    std::string FDir;
    TFileWatch FWatch;
};

TEST_F(FileWatchTest, ChangesAreReportedByNameUntilTheDirectoryGoes) {
    const int watch = FWatch.Watch(FDir);
    ASSERT_GE(watch, 0);
    // Watching the same directory twice gives back the same watch rather than a second one.
    EXPECT_EQ(FWatch.Watch(FDir), watch);
    EXPECT_FALSE(FWatch.Pending());
    EXPECT_TRUE(Take(FWatch).empty());

    FTemp.Write("www/page.html", "neu");
    EXPECT_TRUE(FWatch.Pending());
    const TChanges written = Take(FWatch);
    ASSERT_FALSE(written.empty());
    for (const auto& [w, name] : written) {
        EXPECT_EQ(w, watch);
        EXPECT_EQ(name, "page.html");
    }
    EXPECT_FALSE(FWatch.Pending());

    fs::rename(FDir, FTemp.Dir() + "moved");
    const TChanges moved = Take(FWatch);
    // Moving the directory away reports a change with an empty name for its watch; once the
    // directory is made again under the old name, watching it gives a new number.
    EXPECT_NE(std::find(moved.begin(), moved.end(), std::make_pair(watch, std::string())),
              moved.end());
    fs::create_directories(FDir);
    const int again = FWatch.Watch(FDir);
    EXPECT_GE(again, 0);
    EXPECT_NE(again, watch) << "the moved directory is no longer watched under its old name";
}

TEST_F(FileWatchTest, OnlyTheCanonicalNameIsWatched) {
    fs::create_directory_symlink(FDir, FTemp.Dir() + "link");
    const std::string base = FTemp.Dir();
    // A path with ./, a doubled slash, .., a symlink or no directory at all is refused with -1,
    // and only the plain path is watched.
    for (const std::string& name :
         {base + "www/./", base + "www//", base + "www/../www/", base + "link/", base + "none/"}) {
        EXPECT_EQ(FWatch.Watch(name), -1) << name;
    }
    EXPECT_GE(FWatch.Watch(FDir), 0);
}

}  // namespace
}  // namespace hox
