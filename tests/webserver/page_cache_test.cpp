// Text pages kept as read: a page is read anew whenever its file's stamp
// changes, never kept while its stamp could still hide a change, and the cache
// stays within its bounds. Its placeholders are filled on every request.
#include "webserver/page_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "monitor/monitor_list.h"
#include "support/monitors.h"
#include "support/temp_dir.h"
#include "webserver/request_handler.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const std::string> Text(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

TEST(PageCache, KeepsATextForItsStampOnly) {
    TPageCache cache(100, 1000);
    const TFileStamp stamp{4, std::chrono::system_clock::now() - 1h};
    cache.Keep("a.html", stamp, Text("AAAA"));
    ASSERT_NE(cache.Find("a.html", stamp), nullptr);
    EXPECT_EQ(*cache.Find("a.html", stamp), "AAAA");

    const TFileStamp otherSize{5, stamp.Modified};
    const TFileStamp otherTime{4, stamp.Modified + 1ns};
    EXPECT_EQ(cache.Find("a.html", otherSize), nullptr);
    EXPECT_EQ(cache.Find("a.html", otherTime), nullptr);
    EXPECT_EQ(cache.Find("b.html", stamp), nullptr);

    cache.Keep("a.html", otherTime, Text("BBBB"));
    EXPECT_EQ(cache.Find("a.html", stamp), nullptr) << "a page is kept once, at its last stamp";
    EXPECT_EQ(*cache.Find("a.html", otherTime), "BBBB");
}

TEST(PageCache, KeepsNeitherLargeNorFreshlyWrittenPages) {
    TPageCache cache(100, 1000);
    const auto now = std::chrono::system_clock::now();
    struct TCase {
        const char* label;
        TFileStamp stamp;
    } cases[] = {
        {"larger than a page may be", {101, now - 1h}},
        {"written just now", {4, now}},
        {"written in the future", {4, now + 1h}},
    };
    for (const TCase& c : cases) {
        cache.Keep("a.html", c.stamp, Text("AAAA"));
        EXPECT_EQ(cache.Find("a.html", c.stamp), nullptr) << c.label;
    }
}

TEST(PageCache, ForgetsAPageWhoseNewTextIsNotKept) {
    TPageCache cache(100, 1000);
    const TFileStamp stamp{4, std::chrono::system_clock::now() - 1h};
    cache.Keep("a.html", stamp, Text("AAAA"));
    EXPECT_TRUE(cache.Holds("a.html"));
    EXPECT_FALSE(cache.Holds("b.html"));
    cache.Keep("a.html", {101, stamp.Modified}, Text(std::string(101, 'A')));
    EXPECT_FALSE(cache.Holds("a.html"));
    EXPECT_EQ(cache.Find("a.html", stamp), nullptr);
}

TEST(PageCache, MakesRoomWithinItsTotal) {
    TPageCache cache(100, 10);
    const TFileStamp stamp{6, std::chrono::system_clock::now() - 1h};
    cache.Keep("a.html", stamp, Text("AAAAAA"));
    cache.Keep("b.html", stamp, Text("BBBBBB"));
    EXPECT_EQ(cache.Find("a.html", stamp), nullptr);
    ASSERT_NE(cache.Find("b.html", stamp), nullptr);
    // Replacing a page frees its own room first.
    cache.Keep("b.html", stamp, Text("CCCCCCCCCC"));
    EXPECT_EQ(*cache.Find("b.html", stamp), "CCCCCCCCCC");
}

// Over the request handler with real files whose times are set back, so that
// the pages are kept.
class CachedPages : public ::testing::Test {
  protected:
    CachedPages() {
        FMonitor = test::AddMonitor(FMonitors, 12, "Kessel", TUnit::Degree, 0.1, 655);
        FHandler = std::make_unique<TRequestHandler>(FMonitors, FTemp.Dir(), "", FLoggingRuns,
                                                     [](const std::string&) {});
    }

    // Writes the page and dates it `age` back.
    void WritePage(std::string_view text, std::chrono::seconds age) {
        const std::filesystem::path path = FTemp.Write("www/page.html", text);
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
    }

    // Pages go out with CR LF line ends, the last line ended too.
    THttpResponseInfo Get() {
        THttpRequestInfo request;
        request.Document = "/page.html";
        THttpResponseInfo response;
        FHandler->Handle(request, response);
        return response;
    }

    test::TempDir FTemp;
    TMonitorList FMonitors;
    TMonitor* FMonitor = nullptr;
    std::atomic<bool> FLoggingRuns = true;
    std::unique_ptr<TRequestHandler> FHandler;
};

// A filled page is kept for the requests that follow, and every change of a
// monitor shows in the next one: its value, its name, its factor, a new list.
TEST_F(CachedPages, PlaceholdersShowEveryChangeOfTheMonitors) {
    WritePage("<p>#[Monitor(12)<name>]# #[Monitor(12)<wert>]#</p>", 1h);
    auto expect = [this](const std::string& text) {
        for (int i = 0; i < 2; ++i) {  // filled, then kept
            const THttpResponseInfo response = Get();
            EXPECT_EQ(response.ContentText, text);
            ASSERT_EQ(response.CustomHeaders.size(), 1u);
            EXPECT_EQ(response.CustomHeaders[0].first, "ETag");
            EXPECT_EQ(response.CustomHeaders[0].second, BodyETag(text));
        }
    };
    expect("<p>Kessel 65.50</p>\r\n");
    FMonitor->SetValue(700);
    expect("<p>Kessel 70.00</p>\r\n");
    FMonitor->SetName("Puffer");
    expect("<p>Puffer 70.00</p>\r\n");
    FMonitor->SetFactor(1);
    expect("<p>Puffer 700.00</p>\r\n");
    FMonitors.Clear();
    test::AddMonitor(FMonitors, 12, "Neu", TUnit::Degree, 1, 5);
    expect("<p>Neu 5.00</p>\r\n");
}

TEST_F(CachedPages, AChangedFileIsReadAnew) {
    WritePage("<p>alt</p>", 1h);
    EXPECT_EQ(Get().ContentText, "<p>alt</p>\r\n");
    // The same size, written later.
    WritePage("<p>neu</p>", 30min);
    EXPECT_EQ(Get().ContentText, "<p>neu</p>\r\n");
    // Another size at the same time.
    WritePage("<p>neuer</p>", 30min);
    EXPECT_EQ(Get().ContentText, "<p>neuer</p>\r\n");

    std::filesystem::remove(FTemp.Dir() + "www/page.html");
    EXPECT_EQ(Get().ResponseNo, 404);
}

// Once a kept page has been found unchanged, requests take it on the word of
// its directory's watch: a rewrite that even keeps the file's stamp is seen,
// as are a file renamed over it and the whole directory replaced.
TEST_F(CachedPages, EveryChangeOfAWatchedPageIsSeen) {
#ifdef _WIN32
    GTEST_SKIP() << "directories are not watched here";
#endif
    namespace fs = std::filesystem;
    const std::string www = FTemp.Dir() + "www";
    const std::string page = www + "/page.html";
    struct TCase {
        const char* label;
        std::function<void(const fs::file_time_type&)> change;  // writes "<p>neu</p>"
    } cases[] = {
        {"written in place, its stamp set back",
         [&](const fs::file_time_type& stamp) {
             FTemp.Write("www/page.html", "<p>neu</p>");
             fs::last_write_time(page, stamp);
         }},
        {"another file renamed over it",
         [&](const fs::file_time_type& stamp) {
             FTemp.Write("www/page.tmp", "<p>neu</p>");
             fs::last_write_time(www + "/page.tmp", stamp);
             fs::rename(www + "/page.tmp", page);
         }},
        {"the directory replaced",
         [&](const fs::file_time_type& stamp) {
             fs::rename(www, www + ".old");
             FTemp.Write("www/page.html", "<p>neu</p>");
             fs::last_write_time(page, stamp);
         }},
    };
    for (const TCase& c : cases) {
        fs::remove_all(www + ".old");
        WritePage("<p>alt</p>", 1h);
        const fs::file_time_type stamp = fs::last_write_time(page);
        EXPECT_EQ(Get().ContentText, "<p>alt</p>\r\n") << c.label;  // read and kept
        EXPECT_EQ(Get().ContentText, "<p>alt</p>\r\n") << c.label;  // found unchanged
        EXPECT_EQ(Get().ContentText, "<p>alt</p>\r\n") << c.label;  // taken from the cache
        c.change(stamp);
        EXPECT_EQ(Get().ContentText, "<p>neu</p>\r\n") << c.label;
    }
}

// A symbolic link can be pointed elsewhere, or its target changed, without a
// change in the directory that holds it: such pages are looked at each time.
TEST_F(CachedPages, PagesBehindALinkAreLookedAtEachTime) {
#ifdef _WIN32
    GTEST_SKIP() << "no symbolic links here";
#endif
    namespace fs = std::filesystem;
    const std::string dir = FTemp.Dir();
    // Writes real/page.html, or the page of another directory, dated back.
    auto write = [&](const std::string& relative, std::string_view text, std::chrono::minutes age) {
        FTemp.Write(relative, text);
        fs::last_write_time(dir + relative, fs::file_time_type::clock::now() - age);
    };
    struct TCase {
        const char* label;
        std::string link;
        std::string target;
        std::function<void()> change;  // makes the page "<p>neu</p>"
    } cases[] = {
        {"the page a link, its target rewritten", dir + "www/page.html", dir + "real/page.html",
         [&] { write("real/page.html", "<p>neu</p>", 30min); }},
        {"the directory a link, pointed elsewhere", dir + "www", dir + "real",
         [&] {
             write("other/page.html", "<p>neu</p>", 30min);
             fs::remove(dir + "www");
             fs::create_directory_symlink(dir + "other", dir + "www");
         }},
    };
    for (const TCase& c : cases) {
        for (const char* sub : {"www", "real", "other"}) {
            fs::remove_all(dir + sub);
        }
        fs::create_directories(dir + "www");
        fs::remove(c.link);
        write("real/page.html", "<p>alt</p>", 60min);
        fs::create_symlink(c.target, c.link);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Get().ContentText, "<p>alt</p>\r\n") << c.label;
        }
        c.change();
        EXPECT_EQ(Get().ContentText, "<p>neu</p>\r\n") << c.label;
    }
}

// Where a request runs is decided by asking the cache: a kept page is
// answered on the I/O thread. One that has grown past the quick size since is
// answered there once, and then goes to the workers.
TEST_F(CachedPages, AKeptPageIsQuickUntilItHasGrown) {
    THttpRequestInfo request;
    request.Document = "/page.html";
    WritePage("<p>klein</p>", 1h);
    EXPECT_EQ(Get().ContentText, "<p>klein</p>\r\n");
    EXPECT_TRUE(FHandler->IsQuick(request));

    const std::string large(100 * 1024, 'x');
    WritePage(large, 30min);
    EXPECT_TRUE(FHandler->IsQuick(request));
    EXPECT_EQ(Get().ContentText, large + "\r\n");
    EXPECT_FALSE(FHandler->IsQuick(request));
}

}  // namespace
}  // namespace hox
