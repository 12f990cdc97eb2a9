/*
 * Turns the Monitor parameter into a selection. Text without a dash must parse whole as one
 * integer. Dashed text is split by SplitAtDash, and each part that parses is named from the
 * monitor list through Select.
 */
#include "webserver/monitor_param.h"

#include "formats/regional.h"
#include "formats/text.h"
#include "monitor/monitor_list.h"

namespace hox {

namespace {

void Select(int32_t index, TMonitorSelection& selection, const TMonitorList& monitors) {
    const TMonitor* monitor = monitors.MonitorByIndex(index);
    selection.push_back({index, monitor != nullptr ? monitor->Name() : "Unbekannt"});
}

}  // namespace

bool ParseMonitorParam(std::string_view text, TMonitorSelection& selection,
                       const TMonitorList& monitors) {
    selection.clear();
    int index = 0;
    if (text.find('-') == std::string_view::npos) {
        if (!TryStrToInt(text, index)) {
            return false;
        }
        Select(index, selection, monitors);
        return true;
    }
    for (std::string_view part : SplitAtDash(text)) {
        if (TryStrToInt(part, index)) {
            // This is checked before adding, so a text with more than kMaxSelectedMonitors integer
            // parts clears the selection and fails. For example, "1-x-2" gives indices 1 and 2.
            if (selection.size() == static_cast<size_t>(kMaxSelectedMonitors)) {
                selection.clear();
                return false;
            }
            Select(index, selection, monitors);
        }
    }
    return !selection.empty();
}

}  // namespace hox
