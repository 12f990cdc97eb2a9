#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "monitor/uMonitorData.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo's monitor list is in the file's own format: what the service
// writes for the same monitors, byte for byte (Windows-1252, CR LF, indented).
TEST(DemoFiles, MonitorListIsInTheFileFormat) {
    const std::string file = std::string(HOX_SOURCE_DIR) + "/demo/monitorlist.json";
    TMonitorList list;
    list.LoadFromJSONFile(file);
    ASSERT_EQ(list.Count(), 11);
    EXPECT_EQ(list.MonitorByIndex(30)->Name(), "Au\u00DFentemperatur");
    EXPECT_EQ(list.MonitorByIndex(12)->Einheit(), TEinheit::ehGrad);
    EXPECT_EQ(list.MonitorByIndex(41)->Einheit(), TEinheit::ehPuPumpe);
    test::TempDir dir;
    list.SaveToJSONFile(dir.Path() + "/monitorlist.json");
    EXPECT_EQ(ReadBytes(dir.Path() + "/monitorlist.json"), ReadBytes(file));
}

}  // namespace
}  // namespace hox
