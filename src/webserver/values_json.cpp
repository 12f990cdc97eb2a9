#include "webserver/values_json.h"

#include "graphs/curves.h"
#include "monitor/monitor_list.h"
#include "platform/json.h"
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
    TCurveList graphs;
    if (!ParseMonitorParam(GetParamValue(request, "Monitor"), graphs, monitors)) {
        return;
    }
    TJsonValue document = TJsonValue::object();
    document["Name"] = "ValueArray";
    document["Count"] = graphs.Count();
    TJsonValue data = TJsonValue::array();
    for (int i = 0; i < graphs.Count(); ++i) {
        if (const TMonitor* monitor = monitors.MonitorByIndex(graphs.Items(i)->MIndex())) {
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
    response.ContentText = monitors.ToJSON();
    response.CharSet = "UTF-8";
    response.ContentType = "application/json";
}

}  // namespace hox
