// The demo dashboard in a real browser: headless Chromium (Debian's chromium)
// loads the page from the running service, runs its script, and the DOM it
// ends with must show the live values, refreshed from the values JSON, with no
// script error and nothing refused by the content security policy on the
// console.
#include <filesystem>
#include <regex>
#include <string>

#include "e2e/pages_data_service.h"
#include "e2e/pages_locale.h"
#include "e2e/service_fixture.h"

namespace hox::e2e {
namespace {

using namespace std::chrono_literals;

const char* const kChromium = "/usr/bin/chromium";

const char* const kDemoValues =
    "{\"Data\":[{\"Index\":12,\"Wert\":655},{\"Index\":13,\"Wert\":152},"
    "{\"Index\":20,\"Wert\":619},{\"Index\":21,\"Wert\":500},{\"Index\":22,\"Wert\":380},"
    "{\"Index\":23,\"Wert\":64},{\"Index\":30,\"Wert\":-35},{\"Index\":40,\"Wert\":2080},"
    "{\"Index\":41,\"Wert\":3},{\"Index\":42,\"Wert\":1},{\"Index\":50,\"Wert\":2}]}";

struct TBrowserResult {
    std::string Dom;
    std::string Log;
};

// Loads url in headless Chromium, lets its scripts run for a few seconds of
// virtual time, and returns the final DOM and the browser's log. A browser
// that dies on start-up is tried once more.
TBrowserResult DumpDom(const std::string& url) {
    TBrowserResult result;
    for (int attempt = 0; attempt < 2 && result.Dom.find("</html>") == std::string::npos;
         ++attempt) {
        test::TempDir profile;
        TChildProcess browser;
        browser.Spawn(
            {kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--user-data-dir=" + profile.Path(), "--enable-logging=stderr",
             "--v=0", "--virtual-time-budget=5000", "--dump-dom", url},
            {"HOME=" + profile.Path()});
        if (!browser.WaitExit(120s)) {
            browser.Signal(SIGKILL);
            browser.WaitExit(10s);
        }
        result.Dom = browser.Stdout();
        result.Log = browser.Stderr();
    }
    return result;
}

class DemoPage : public TServiceFixture {
  protected:
    DemoPage() {
        const std::string source = HOX_SOURCE_DIR;
        std::filesystem::copy(source + "/www", Www(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(source + "/demo/monitorlist.json", Dir() + "monitorlist.json",
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

// The text of the value element of one card in the dumped DOM.
std::string CardValue(const std::string& dom, const std::string& index) {
    std::smatch m;
    std::regex card("data-monitor=\"" + index + "\"[^>]*>[\\s\\S]*?<span class=\"wert\">([^<]*)<");
    return std::regex_search(dom, m, card) ? m[1].str() : "(no card " + index + ")";
}

TEST_F(DemoPage, RendersTheLiveValuesAndRefreshesThemWithoutScriptErrors) {
    ASSERT_TRUE(std::filesystem::exists(kChromium)) << "install Debian's chromium";
    std::vector<std::string> env = CommaSystemEnvironment();
    ASSERT_FALSE(env.empty());
    TFakeDataService dataService(kDemoValues);
    ASSERT_NE(Start(dataService.ComSvrArgs(), env), 0);
    ASSERT_TRUE(WaitForValues(Port()));

    // As the server sends it: every placeholder filled.
    std::optional<TAnswer> page = Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Body.find("#["), std::string::npos);
    EXPECT_NE(page->Body.find("<h3>Au\u00DFentemperatur</h3>"), std::string::npos);
    // The page works under the server's policy: its own scripts and styles only.
    EXPECT_NE(page->Header("Content-Security-Policy").find("default-src 'self'"),
              std::string::npos);

    TBrowserResult browser = DumpDom("http://127.0.0.1:" + std::to_string(Port()) + "/");
    const std::string& dom = browser.Dom;
    ASSERT_NE(dom.find("</html>"), std::string::npos) << browser.Log;
    // The script refreshed the values from the values JSON without failing.
    EXPECT_NE(dom.find("id=\"stand\" data-state=\"ok\""), std::string::npos) << dom;
    EXPECT_EQ(CardValue(dom, "12"), "65,50");
    EXPECT_EQ(CardValue(dom, "30"), "-3,50");
    EXPECT_EQ(CardValue(dom, "23"), "64");
    EXPECT_EQ(CardValue(dom, "40"), "2080");
    EXPECT_EQ(CardValue(dom, "41"), "RLM \u00F6ffnet");
    EXPECT_EQ(CardValue(dom, "42"), "Ein");
    EXPECT_EQ(CardValue(dom, "50"), "Offen");
    EXPECT_NE(dom.find("<h3>Saugzuggebl\u00E4se</h3>"), std::string::npos);
    EXPECT_NE(dom.find("id=\"graphs\""), std::string::npos);
    EXPECT_NE(dom.find("class=\"card state alert\""), std::string::npos);
    EXPECT_NE(dom.find("width: 64%"), std::string::npos);

    for (const char* problem :
         {"Uncaught", "Failed to load resource", "SyntaxError", "Content Security Policy"}) {
        EXPECT_EQ(browser.Log.find(problem), std::string::npos) << browser.Log;
    }
}

}  // namespace
}  // namespace hox::e2e
