#include "webserver/values_json.h"

#include "formats/json.h"
#include "monitor/monitor_list.h"
#include "webserver/monitor_param.h"
#include "webserver/request_handler.h"

namespace hox {

namespace {

// The element in the compact JSON form, written straight into the answer: a
// request for the live values is asked every few seconds by every open page,
// and a document built first would cost an allocation per member.
void AppendValueElement(std::string& out, const TMonitor& monitor) {
    // One read of Wert, so that "Wert" and "Realwert" agree.
    const double value = monitor.Value();
    out += "{\"Index\":";
    out += std::to_string(monitor.MIndex());
    out += ",\"Name\":";
    out += JsonQuote(monitor.Name());
    if (monitor.Unit() <= TUnit::Door) {
        out += ",\"Einheit\":";
        out += JsonQuote(UnitText(monitor.Unit()));
    }
    out += ",\"Faktor\":";
    out += JsonNumber(monitor.Factor());
    out += ",\"Wert\":";
    out += JsonNumber(value);
    out += ",\"Realwert\":";
    out += JsonNumber(value * monitor.Factor());
    out += ",\"Aboniert\":";
    out += monitor.Subscribed() ? "true" : "false";
    out += '}';
}

}  // namespace

void AnswerValuesJson(const THttpRequestInfo& request, THttpResponseInfo& response,
                      const TMonitorList& monitors) {
    TMonitorSelection selection;
    if (!ParseMonitorParam(GetParamValue(request, "Monitor"), selection, monitors)) {
        return;
    }
    std::string& out = response.ContentText;
    out.reserve(64 + 160 * selection.size());
    out += "{\"Name\":\"ValueArray\",\"Count\":";
    out += std::to_string(selection.size());
    out += ",\"Data\":[";
    bool first = true;
    for (const TSelectedMonitor& selected : selection) {
        if (const TMonitor* monitor = monitors.MonitorByIndex(selected.MIndex)) {
            if (!first) {
                out += ',';
            }
            first = false;
            AppendValueElement(out, *monitor);
        }
    }
    out += "]}";
    response.SetResponseNo(200);
    response.ContentType = "application/json";
    response.CharSet = "UTF-8";
}

void AnswerMonitorListJson(THttpResponseInfo& response, const TMonitorList& monitors) {
    response.SetResponseNo(200);
    response.ContentText = monitors.ToJson();
    response.CharSet = "UTF-8";
    response.ContentType = "application/json";
}

}  // namespace hox
