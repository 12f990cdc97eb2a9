#include "webserver/monitor_param.h"

#include "graphs/curves.h"
#include "monitor/monitor_list.h"
#include "platform/regional.h"
#include "platform/text.h"

namespace hox {

namespace {

void AddCurve(int32_t index, TCurveList& graphs, const TMonitorList& monitors) {
    TCurve* graph = graphs.Add();
    graph->SetMIndex(index);
    const TMonitor* monitor = monitors.MonitorByIndex(index);
    graph->SetName(monitor != nullptr ? monitor->Name() : "Unbekannt");
}

}  // namespace

bool ParseMonitorParam(std::string_view text, TCurveList& graphs, const TMonitorList& monitors) {
    graphs.Clear();
    int index = 0;
    if (text.find('-') == std::string_view::npos) {
        if (!TryStrToInt(text, index)) {
            return false;
        }
        AddCurve(index, graphs, monitors);
        return true;
    }
    for (std::string_view part : SplitAtDash(text)) {
        if (TryStrToInt(part, index)) {
            if (graphs.Count() == kMaxMonitorParamCurves) {
                graphs.Clear();
                return false;
            }
            AddCurve(index, graphs, monitors);
        }
    }
    return graphs.Count() > 0;
}

}  // namespace hox
