/*
 * Turns an alert change into each form it is sent in: one JSON document per change, the
 * /api/alerts document that collects those, a German mail and an ntfy message. IsoTime formats
 * every time stamp. AlertDocument alone decides the JSON fields, and AlertsJson only gathers its
 * results. MailText and NtfyMessage share ValueText for the value with its unit. The functions
 * keep no state between calls.
 */
#include "alerts/alert_text.h"

#include <cstdio>

namespace hox {

std::string IsoTime(TAlertTime time) {
    // Flooring to whole days splits the time point into a calendar day and the time within that
    // day; hh_mm_ss then gives whole seconds, so 08:00:00.750 prints as 08:00:00.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(time - day);
    // The text "YYYY-MM-DDTHH:MM:SSZ" needs 21 bytes with its terminator, and 32 leaves room for
    // wider years; snprintf cuts the text short rather than writing past the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

TJsonValue AlertDocument(const TAlertChange& change, const std::string& instance) {
    TJsonValue json = TJsonValue::object();
    json["alert"] = change.Alert;
    json["state"] = change.Firing ? "firing" : "resolved";
    json["monitor"] = change.Monitor ? TJsonValue(*change.Monitor) : TJsonValue();
    json["name"] = change.Monitor ? TJsonValue(change.MonitorName) : TJsonValue();
    // A number wins over a state text, and null stands for neither: a door with no number but the
    // StateText "Offen" gives "value":"Offen".
    json["value"] = change.Value                ? TJsonValue(*change.Value)
                    : !change.StateText.empty() ? TJsonValue(change.StateText)
                                                : TJsonValue();
    json["unit"] = change.Unit;
    json["since"] = IsoTime(change.Since);
    json["message"] = change.Message;
    json["instance"] = instance;
    json["time"] = IsoTime(change.Time);
    return json;
}

std::string AlertsJson(const TAlertState& state, const std::string& instance) {
    TJsonValue json = TJsonValue::object();
    json["active"] = TJsonValue::array();
    for (const TAlertChange& change : state.Active) {
        json["active"].push_back(AlertDocument(change, instance));
    }
    json["changes"] = TJsonValue::array();
    // Changes is walked from back to front, so its last element comes first in "changes".
    for (auto change = state.Changes.rbegin(); change != state.Changes.rend(); ++change) {
        json["changes"].push_back(AlertDocument(*change, instance));
    }
    return JsonCompact(json);
}

namespace {

// "33.5 °", "Offen", or empty.
std::string ValueText(const TAlertChange& change) {
    if (change.Value) {
        // The unit follows only when it is set, after a space: Value 33.5 with Unit "°" gives
        // "33.5 °", and with no unit just the number text.
        return JsonNumber(*change.Value) + (change.Unit.empty() ? "" : " " + change.Unit);
    }
    return change.StateText;
}

// "2027-01-15 08:00:00 UTC"
std::string ReadableTime(TAlertTime time) {
    std::string text = IsoTime(time);
    // This depends on IsoTime's fixed layout with a four-digit year: position 10 holds the 'T' and
    // the last character is 'Z', so "2027-01-15T08:00:00Z" becomes "2027-01-15 08:00:00 UTC".
    text[10] = ' ';
    text.pop_back();
    return text + " UTC";
}

}  // namespace

TMailText MailText(const TAlertChange& change, const std::string& instance) {
    TMailText mail;
    // With no instance the subject reads "Heizung: Alarm X"; with instance "nord" it reads
    // "Heizung (nord): Alarm X".
    const std::string where = instance.empty() ? "" : " (" + instance + ")";
    mail.Subject = std::string("Heizung") + where + ": " +
                   (change.Firing ? "Alarm " : "behoben: ") + change.Alert;
    mail.Body = change.Message + "\n\nAlarm: " + change.Alert +
                "\nZustand: " + (change.Firing ? "ausgel\u00F6st" : "behoben") + "\n";
    if (change.Monitor) {
        mail.Body +=
            "Monitor: " + std::to_string(*change.Monitor) + " " + change.MonitorName + "\n";
    }
    if (const std::string value = ValueText(change); !value.empty()) {
        mail.Body += "Wert: " + value + "\n";
    }
    mail.Body += "Seit: " + ReadableTime(change.Since) + "\n";
    // Time is printed as the end of the alert only for a resolved change; a firing change shows
    // only Since.
    if (!change.Firing) {
        mail.Body += "Behoben: " + ReadableTime(change.Time) + "\n";
    }
    if (!instance.empty()) {
        mail.Body += "Instanz: " + instance + "\n";
    }
    return mail;
}

TNtfyMessage NtfyMessage(const TAlertChange& change, const std::string& instance) {
    TNtfyMessage message;
    const std::string where = instance.empty() ? "" : " (" + instance + ")";
    message.Title = (change.Firing ? "Alarm: " : "Behoben: ") + change.Alert + where;
    message.Tags = change.Firing ? "warning" : "white_check_mark";
    message.Priority = change.Firing ? "high" : "default";
    const std::string value = ValueText(change);
    message.Body = (change.Firing ? "" : "Behoben: ") + change.Message +
                   (value.empty() ? "" : " (" + value + ")") + ", seit " + IsoTime(change.Since);
    return message;
}

}  // namespace hox
