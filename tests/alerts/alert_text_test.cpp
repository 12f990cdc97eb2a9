// The documents and texts an alert change is sent as.

#include "alerts/alert_text.h"

#include <gtest/gtest.h>

namespace hox {
namespace {

using std::chrono::seconds;

// Builds one change of a numeric monitor with a degree unit. Only Firing varies between callers,
// and Time lies 600 seconds after Since, so the document's "time" and "since" members must differ
// by exactly ten minutes.
TAlertChange BufferCold(bool firing) {
    TAlertChange change;
    change.Alert = "buffer-cold";
    change.Firing = firing;
    change.Since = TAlertTime(seconds(1'800'000'000));  // 2027-01-15T08:00:00Z
    change.Time = change.Since + seconds(600);
    change.Monitor = 20;
    change.MonitorName = "Puffer oben";
    change.Value = 33.5;
    change.Unit = "\u00B0";
    change.Message = "Puffer unter 35 \u00B0C";
    return change;
}

TEST(AlertText, IsoTimesInUtc) {
    // Each case pairs Unix seconds with the expected UTC text. The cases cover the epoch, a leap
    // day and the last second of a year, so a slip in day or month arithmetic shows up.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1'800'000'000, "2027-01-15T08:00:00Z"},
        {951'825'599, "2000-02-29T11:59:59Z"},
        {4'102'444'799, "2099-12-31T23:59:59Z"},
    };
    for (const auto& [unix, text] : cases) {
        EXPECT_EQ(IsoTime(TAlertTime(seconds(unix))), text);
    }
}

TEST(AlertText, DocumentHasEveryMemberAndNullsForTheServiceItself) {
    EXPECT_EQ(JsonCompact(AlertDocument(BufferCold(true), "keller")),
              "{\"alert\":\"buffer-cold\",\"state\":\"firing\",\"monitor\":20,\"name\":\"Puffer "
              "oben\",\"value\":33.5,\"unit\":\"\u00B0\",\"since\":\"2027-01-15T08:00:00Z\","
              "\"message\":\"Puffer unter 35 \u00B0C\",\"instance\":\"keller\",\"time\":\"2027-01-"
              "15T08:10:00Z\"}");
    // A resolved change with no numeric value. "value" must then fall back to StateText, and
    // "state" reads "resolved" because Firing is false.
    TAlertChange door = BufferCold(false);
    door.Value.reset();
    door.StateText = "Offen";
    door.Unit = "";
    EXPECT_EQ(AlertDocument(door, "")["value"], "Offen");
    EXPECT_EQ(AlertDocument(door, "")["state"], "resolved");
    // Only name and state are set, as for an alert about the service itself. Monitor, name and
    // value must come out as JSON null, not as zero or an empty string, and not left out.
    TAlertChange silent;
    silent.Alert = "data-service-silent";
    silent.Firing = true;
    const TJsonValue json = AlertDocument(silent, "");
    EXPECT_TRUE(json["monitor"].is_null());
    EXPECT_TRUE(json["name"].is_null());
    EXPECT_TRUE(json["value"].is_null());
}

TEST(AlertText, ListsActiveOldestFirstAndChangesNewestFirst) {
    TAlertState state;
    state.Active.push_back(BufferCold(true));
    // Changes are pushed firing first, then resolved. The JSON must list the resolved one first,
    // so changes come newest first, while active keeps its stored order.
    state.Changes.push_back(BufferCold(true));
    state.Changes.push_back(BufferCold(false));
    const std::optional<TJsonValue> json = ParseJson(AlertsJson(state, ""));
    ASSERT_TRUE(json);
    ASSERT_EQ((*json)["active"].size(), 1u);
    ASSERT_EQ((*json)["changes"].size(), 2u);
    EXPECT_EQ((*json)["changes"][0]["state"], "resolved");
    EXPECT_EQ((*json)["changes"][1]["state"], "firing");
    // An empty state still yields both arrays, empty rather than missing.
    EXPECT_EQ(AlertsJson({}, ""), "{\"active\":[],\"changes\":[]}");
}

TEST(AlertText, NtfyTitleTagsPriorityAndBody) {
    const TNtfyMessage firing = NtfyMessage(BufferCold(true), "keller");
    // The instance name is appended in parentheses only when it is non-empty, as the resolved
    // title with "" shows.
    EXPECT_EQ(firing.Title, "Alarm: buffer-cold (keller)");
    EXPECT_EQ(firing.Tags, "warning");
    EXPECT_EQ(firing.Priority, "high");
    // The body joins the message, the value with its unit in parentheses and the ISO text of
    // Since.
    EXPECT_EQ(firing.Body, "Puffer unter 35 \u00B0C (33.5 \u00B0), seit 2027-01-15T08:00:00Z");
    const TNtfyMessage resolved = NtfyMessage(BufferCold(false), "");
    EXPECT_EQ(resolved.Title, "Behoben: buffer-cold");
    EXPECT_EQ(resolved.Tags, "white_check_mark");
    EXPECT_EQ(resolved.Priority, "default");
    EXPECT_TRUE(resolved.Body.starts_with("Behoben: Puffer unter 35"));
}

}  // namespace
}  // namespace hox
