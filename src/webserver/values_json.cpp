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

void TValueAnswers::Answer(const THttpRequestInfo& request, THttpResponseInfo& response) {
    const std::string param = GetParamValue(request, "Monitor");
    const uint64_t version = FMonitors.Version();
    std::shared_ptr<const TKept> kept;
    {
        std::lock_guard lock(FMutex);
        if (auto it = FKept.find(param); it != FKept.end() && it->second->Version == version) {
            kept = it->second;
        }
    }
    if (!kept) {
        AnswerValuesJson(request, response, FMonitors);
        if (response.ContentText.empty()) {
            return;  // an unusable parameter: the answer is left as it was
        }
        std::string etag = BodyETag(response.ContentText);
        kept = std::make_shared<const TKept>(
            TKept{version, std::move(response.ContentText), std::move(etag)});
        std::lock_guard lock(FMutex);
        // Another client's parameters may differ in every request; then the
        // answers kept so far go rather than the memory.
        if (FKept.size() >= kKeptAnswers && !FKept.contains(param)) {
            FKept.clear();
        }
        FKept[param] = kept;
    }
    response.ContentText = kept->Text;
    response.AddHeader("ETag", kept->ETag);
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
