#include "webserver/values_json.h"

#include "graphs/curves.h"
#include "monitor/monitor_list.h"
#include "platform/json.h"
#include "webserver/monitor_param.h"
#include "webserver/request_dispatch.h"

namespace hox {

namespace {

TJsonValue ValueElement(const TMonitor& monitor) {
    // One read of Wert, so that "Wert" and "Realwert" agree.
    const double wert = monitor.Wert();
    TJsonValue element = TJsonValue::object();
    element["Index"] = monitor.MIndex();
    element["Name"] = monitor.Name();
    if (monitor.Einheit() <= TEinheit::ehTuer) {
        element["Einheit"] = EinheitText(monitor.Einheit());
    }
    element["Faktor"] = monitor.Faktor();
    element["Wert"] = wert;
    element["Realwert"] = wert * monitor.Faktor();
    element["Aboniert"] = monitor.Abonement();
    return element;
}

}  // namespace

void AnswerValuesJson(const THttpRequestInfo& request, THttpResponseInfo& response,
                      const TMonitorList& monitors) {
    TMonitorGraphList graphs;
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
    response.ContentText = monitors.toJSON();
    response.CharSet = "UTF-8";
    response.ContentType = "application/json";
}

}  // namespace hox
