#include <gtest/gtest.h>

#include <string>

#include "monitor/monitor_list.h"
#include "os/stream.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

// The demo's monitor list is in the file's own format: what the service
// writes for the same monitors, byte for byte (Windows-1252, CR LF, indented).
TEST(DemoFiles, MonitorListIsInTheFileFormat) {
    const std::string file = std::string(HOX_SOURCE_DIR) + "/demo/monitorlist.json";
    TMonitorList list;
    list.LoadFromJsonFile(file);
    ASSERT_EQ(list.Count(), 11);
    EXPECT_EQ(list.MonitorByIndex(30)->Name(), "Au\u00DFentemperatur");
    EXPECT_EQ(list.MonitorByIndex(12)->Unit(), TUnit::Degree);
    EXPECT_EQ(list.MonitorByIndex(41)->Unit(), TUnit::BufferPump);
    test::TempDir dir;
    list.SaveToJsonFile(dir.Path() + "/monitorlist.json");
    EXPECT_EQ(ReadFileBytes(dir.Path() + "/monitorlist.json"), ReadFileBytes(file));
}

}  // namespace
}  // namespace hox
