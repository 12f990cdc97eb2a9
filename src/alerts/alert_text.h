// The forms an alert change is sent in: the JSON document of webhooks, MQTT
// and /api/alerts, and the message with ntfy's headers. Pure functions, safe
// on any thread.
#pragma once

#include <string>

#include "alerts/alert_engine.h"
#include "formats/json.h"

namespace hox {

// "2026-12-14T01:42:28Z"
std::string IsoTime(TAlertTime time);

// {"alert","state","monitor","name","value","unit","since","message",
// "instance","time"}: value is the real value as a number, the state text of
// a pump or door, or null; monitor and name are null for alerts of the
// service itself. instance is the service's -name, empty for none.
TJsonValue AlertDocument(const TAlertChange& change, const std::string& instance);

// /api/alerts: {"active": [...], "changes": [...]}, the documents of the
// active alerts (oldest first) and of the last changes (newest first).
std::string AlertsJson(const TAlertState& state, const std::string& instance);

// A change as ntfy shows it: the plain message as the body, the rest in its
// headers.
struct TNtfyMessage {
    std::string Title;
    std::string Tags;
    std::string Priority;
    std::string Body;
};
TNtfyMessage NtfyMessage(const TAlertChange& change, const std::string& instance);

// A change as one short mail, in German like the pages.
struct TMailText {
    std::string Subject;
    std::string Body;  // lines ending in "\n"
};
TMailText MailText(const TAlertChange& change, const std::string& instance);

}  // namespace hox
