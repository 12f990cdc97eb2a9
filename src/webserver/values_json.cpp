#include "webserver/values_json.h"

#include "formats/json.h"
#include "monitor/monitor_list.h"
#include "webserver/monitor_param.h"
#include "webserver/request_handler.h"

namespace hox {

namespace {

TJsonValue ValueElement(const TMonitor& monitor) {
    // One read of Wert, so that "Wert" and "Realwert" agree.
    const double value = monitor.Value();
    TJsonValue element = TJsonValue::object();
    element["Index"] = monitor.MIndex();
    element["Name"] = monitor.Name();
    if (monitor.Unit() <= TUnit::Door) {
        element["Einheit"] = UnitText(monitor.Unit());
    }
    element["Faktor"] = monitor.Factor();
    element["Wert"] = value;
    element["Realwert"] = value * monitor.Factor();
    element["Aboniert"] = monitor.Subscribed();
    return element;
}

}  // namespace

void AnswerValuesJson(const THttpRequestInfo& request, THttpResponseInfo& response,
                      const TMonitorList& monitors) {
    TMonitorSelection selection;
    if (!ParseMonitorParam(GetParamValue(request, "Monitor"), selection, monitors)) {
        return;
    }
    TJsonValue document = TJsonValue::object();
    document["Name"] = "ValueArray";
    document["Count"] = static_cast<int>(selection.size());
    TJsonValue data = TJsonValue::array();
    for (const TSelectedMonitor& selected : selection) {
        if (const TMonitor* monitor = monitors.MonitorByIndex(selected.MIndex)) {
            data.push_back(ValueElement(*monitor));
        }
    }
    document["Data"] = std::move(data);
    response.ContentText = JsonCompact(document);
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
