/*
 * Tests the JSON answers for monitor values and for the monitor list against a fixture of four
 * monitors, comparing bodies byte for byte. A values answer is an object named "ValueArray" with
 * Count and a Data array, one entry per requested monitor with Index, Name, Einheit, Faktor, Wert,
 * Realwert and Aboniert. TValueAnswers keeps answers per parameter and must match a fresh
 * AnswerValuesJson after every change to the shared list, adding an ETag taken from BodyETag. An
 * unusable Monitor parameter leaves the response as default-constructed.
 */
#include "webserver/values_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/monitors.h"

namespace hox {
namespace {

using test::AddMonitor;

// Method and document are fixed, so each answer depends only on the parameters.
THttpRequestInfo RequestWith(std::vector<std::string> params) {
    THttpRequestInfo request;
    request.Method = "GET";
    request.Document = "/values.hox";
    request.Params = std::move(params);
    return request;
}

class ValuesJson : public ::testing::Test {
  protected:
    // Monitor 9's unit is a cast number with no named enumerator, and its entry omits Einheit
    // entirely. Monitor 20's name holds a slash and quotes to exercise escaping, and it is the
    // only subscribed monitor.
    ValuesJson() {
        AddMonitor(FList, 12, "Kessel", TUnit::Degree, 0.1, 655);
        AddMonitor(FList, 7, "Saugzug", TUnit::Speed, 1, 1450);
        AddMonitor(FList, 9, "Sonder", static_cast<TUnit>(9), 2, 3);
        AddMonitor(FList, 20, "Zu/Ab \"Luft\"", TUnit::Pump, 1, 1)->SetSubscribed(true);
    }
    // Every body comparison also checks status 200, the JSON content type and UTF-8 through this
    // helper.
    std::string Answer(std::vector<std::string> params) {
        THttpResponseInfo response;
        AnswerValuesJson(RequestWith(std::move(params)), response, FList);
        EXPECT_EQ(response.ResponseNo, 200);
        EXPECT_EQ(response.ContentType, "application/json");
        EXPECT_EQ(response.CharSet, "UTF-8");
        return response.ContentText;
    }

    TMonitorList FList;
};

// Realwert is Wert times Faktor: 655 × 0.1 = 65.5.
const char* const kBoilerJson =
    "{\"Index\":12,\"Name\":\"Kessel\",\"Einheit\":\"\u00B0\",\"Faktor\":0.1,\"Wert\":655,"
    "\"Realwert\":65.5,\"Aboniert\":false}";

// Format=json is optional; UnitsAndEscapes omits it and still gets JSON.
TEST_F(ValuesJson, OneMonitorByteForByte) {
    EXPECT_EQ(Answer({"Format=json", "Monitor=12"}),
              std::string("{\"Name\":\"ValueArray\",\"Count\":1,\"Data\":[") + kBoilerJson + "]}");
}

// Entries follow the order of the dash-separated list. Slashes are escaped as "\/", quotes as
// "\"". TUnit::Pump gives an empty Einheit, and Realwert for monitor 9 is 3 × 2 = 6.
TEST_F(ValuesJson, UnitsAndEscapes) {
    EXPECT_EQ(Answer({"Monitor=7-9-20"}),
              "{\"Name\":\"ValueArray\",\"Count\":3,\"Data\":["
              "{\"Index\":7,\"Name\":\"Saugzug\",\"Einheit\":\"U\\/Min\",\"Faktor\":1,"
              "\"Wert\":1450,\"Realwert\":1450,\"Aboniert\":false},"
              "{\"Index\":9,\"Name\":\"Sonder\",\"Faktor\":2,\"Wert\":3,\"Realwert\":6,"
              "\"Aboniert\":false},"
              "{\"Index\":20,\"Name\":\"Zu\\/Ab \\\"Luft\\\"\",\"Einheit\":\"\",\"Faktor\":1,"
              "\"Wert\":1,\"Realwert\":1,\"Aboniert\":true}]}");
}

// Count counts every number in the list, known or not and duplicates included, while Data holds
// only existing monitors, once per mention. For "99-x-98" the non-numeric "x" is not counted,
// giving 2 with empty Data.
TEST_F(ValuesJson, CountHoldsEveryRequestedNumber) {
    const std::string head = "{\"Name\":\"ValueArray\",";
    EXPECT_EQ(Answer({"Monitor=12-99"}), head + "\"Count\":2,\"Data\":[" + kBoilerJson + "]}");
    EXPECT_EQ(Answer({"Monitor=12-12"}),
              head + "\"Count\":2,\"Data\":[" + kBoilerJson + "," + kBoilerJson + "]}");
    EXPECT_EQ(Answer({"Monitor=99-x-98"}), head + "\"Count\":2,\"Data\":[]}");
    // The name ignores case and the last occurrence counts.
    EXPECT_EQ(Answer({"Monitor=7", "monitor=12"}),
              head + "\"Count\":1,\"Data\":[" + kBoilerJson + "]}");
}

// These lists hold no number at all ("x-y" fails while "99-x-98" answers), so no status, text or
// type is set.
TEST_F(ValuesJson, AnUnusableMonitorParameterSetsNothing) {
    for (std::vector<std::string> params : std::vector<std::vector<std::string>>{
             {}, {"Monitor=abc"}, {"Monitor="}, {"Monitor=-"}, {"Monitor=x-y"}}) {
        THttpResponseInfo response;
        AnswerValuesJson(RequestWith(params), response, FList);
        const THttpResponseInfo untouched;
        EXPECT_EQ(response.ResponseNo, untouched.ResponseNo);
        EXPECT_EQ(response.ResponseText, untouched.ResponseText);
        EXPECT_EQ(response.ContentText, "");
        EXPECT_EQ(response.ContentType, "");
        EXPECT_EQ(response.CharSet, "");
    }
}

// Kept answers are the answers AnswerValuesJson gives, at every change of
// the monitors, for each parameter apart.
TEST_F(ValuesJson, KeptAnswersFollowTheMonitors) {
    // The store reads FList itself, so SetValue and SetName below must reach its answers.
    TValueAnswers answers(FList);
    auto kept = [&answers](std::vector<std::string> params) {
        THttpResponseInfo response;
        answers.Answer(RequestWith(std::move(params)), response);
        EXPECT_EQ(response.ResponseNo, 200);
        EXPECT_EQ(response.ContentType, "application/json");
        EXPECT_EQ(response.CharSet, "UTF-8");
        // ETag is the only custom header and is always derived from the body sent.
        EXPECT_EQ(response.CustomHeaders, (std::vector<std::pair<std::string, std::string>>{
                                              {"ETag", BodyETag(response.ContentText)}}));
        return response.ContentText;
    };
    // The second pass is served from what the first pass kept, and must still equal a fresh
    // answer.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kept({"Monitor=12"}), Answer({"Monitor=12"}));
        EXPECT_EQ(kept({"Monitor=7-12"}), Answer({"Monitor=7-12"}));
    }
    FList.MonitorByIndex(12)->SetValue(700);
    // After SetValue(700) the old body must not come back, so a kept answer cannot outlive a value
    // change.
    EXPECT_NE(kept({"Monitor=12"}),
              std::string("{\"Name\":\"ValueArray\",\"Count\":1,\"Data\":[") + kBoilerJson + "]}");
    EXPECT_EQ(kept({"Monitor=12"}), Answer({"Monitor=12"}));
    EXPECT_EQ(kept({"Monitor=7-12"}), Answer({"Monitor=7-12"}));
    // A name change must also renew a kept answer that covers several monitors.
    FList.MonitorByIndex(7)->SetName("Gebläse");
    EXPECT_EQ(kept({"Monitor=7-12"}), Answer({"Monitor=7-12"}));

    // More parameters than are kept: every answer is still right.
    for (size_t i = 0; i < 2 * TValueAnswers::kKeptAnswers; ++i) {
        const std::string param = "Monitor=12-" + std::to_string(i);
        EXPECT_EQ(kept({param}), Answer({param}));
    }
    // An unusable parameter sets nothing, asked once or again.
    for (int i = 0; i < 2; ++i) {
        THttpResponseInfo response;
        answers.Answer(RequestWith({"Monitor=abc"}), response);
        EXPECT_EQ(response.ResponseNo, THttpResponseInfo().ResponseNo);
        EXPECT_EQ(response.ContentText, "");
        EXPECT_TRUE(response.CustomHeaders.empty());
    }
}

// The list answer is exactly FList.ToJson(), whose layout puts a space after the colon, unlike the
// compact values answer.
TEST_F(ValuesJson, MonitorListAnswer) {
    THttpResponseInfo response;
    AnswerMonitorListJson(response, FList);
    EXPECT_EQ(response.ResponseNo, 200);
    EXPECT_EQ(response.ContentType, "application/json");
    EXPECT_EQ(response.CharSet, "UTF-8");
    EXPECT_EQ(response.ContentText, FList.ToJson());
    EXPECT_NE(response.ContentText.find("\"Realwert\": 65.5"), std::string::npos);
}

}  // namespace
}  // namespace hox
