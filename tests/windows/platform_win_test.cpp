// The Windows halves of the platform layer against the real system under
// Wine: the ANSI code page, the user's regional settings, the program's own
// path, the font files and the file layer.
#include <windows.h>
// windows.h names TextOutA or TextOutW this way; the canvas's TextOut is meant.
#undef TextOut

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/regional.h"
#include "formats/text.h"
#include "graphics/canvas.h"
#include "graphics/font.h"
#include "graphs/samples.h"
#include "host/service_host.h"
#include "http/http_server.h"
#include "http/tls_roots.h"
#include "logging/day_file.h"
#include "os/durable_file.h"
#include "os/errors.h"
#include "os/stream.h"
#include "os/win32_util.h"

namespace hox {
namespace {

TEST(WindowsText, AnsiCodePageRoundTripFollowsTheSystemTables) {
    // Every byte of the code page goes through UTF-8 and back unchanged, and
    // agrees with the system's own conversion of the same byte.
    for (int b = 1; b < 256; ++b) {
        const std::string ansi(1, static_cast<char>(b));
        const std::string utf8 = AnsiToUtf8(ansi);
        wchar_t wide[4] = {};
        const int n = MultiByteToWideChar(GetACP(), 0, ansi.data(), 1, wide, 4);
        ASSERT_EQ(n, 1) << b;
        EXPECT_EQ(utf8, win32::Narrow(std::wstring_view(wide, 1))) << b;
        EXPECT_EQ(Utf8ToAnsi(utf8), ansi) << b;
    }
}

TEST(WindowsText, WidenAndNarrowAreInverse) {
    const std::string cases[] = {"", "plain",
                                 "Au\xC3\x9F"
                                 "entemperatur \xE2\x82\xAC",
                                 "\xF0\x9F\x98\x80 beyond the BMP"};
    for (const std::string& utf8 : cases) {
        EXPECT_EQ(win32::Narrow(win32::Widen(utf8)), utf8);
    }
    EXPECT_EQ(win32::Widen("\xC3\xA4"), L"\u00E4");
}

// Sets the user's regional values for one test and puts the old ones back.
class TUserLocale {
  public:
    TUserLocale(const wchar_t* decimal, const wchar_t* shortDate) {
        Save(LOCALE_SDECIMAL, decimal_);
        Save(LOCALE_SSHORTDATE, shortDate_);
        ok_ = SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal) &&
              SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, shortDate);
    }
    ~TUserLocale() {
        SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal_.c_str());
        SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, shortDate_.c_str());
        SetRegionalFormat(TRegionalFormat{});
    }
    bool ok() const { return ok_; }

  private:
    static void Save(LCTYPE what, std::wstring& into) {
        wchar_t buffer[128];
        const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, what, buffer, 128);
        into.assign(buffer, n > 0 ? static_cast<size_t>(n - 1) : 0);
    }
    std::wstring decimal_, shortDate_;
    bool ok_ = false;
};

TEST(WindowsRegional, ReadsTheUsersDecimalSeparatorAndShortDate) {
    struct TCase {
        const wchar_t* decimal;
        const wchar_t* shortDate;
        char separator;
        const char* order;
        char dateSeparator;
    };
    const TCase cases[] = {
        {L",", L"dd.MM.yyyy", ',', "dmy", '.'},
        {L".", L"M/d/yyyy", '.', "mdy", '/'},
        {L".", L"yyyy-MM-dd", '.', "ymd", '-'},
    };
    for (const TCase& c : cases) {
        TUserLocale locale(c.decimal, c.shortDate);
        ASSERT_TRUE(locale.ok());
        InitRegionalFormat();
        EXPECT_EQ(Regional().DecimalSeparator, c.separator);
        EXPECT_EQ(Regional().DateOrder, c.order);
        EXPECT_EQ(Regional().DateSeparator, c.dateSeparator);
        double value = 0;
        const std::string text = std::string("2") + c.separator + "5";
        EXPECT_TRUE(TryStrToFloat(text, value));
        EXPECT_EQ(value, 2.5);
    }
}

TEST(WindowsRegional, WindowsPatternsBecomeStrftimePatterns) {
    struct TCase {
        const char* windows;
        const char* strftime;
    };
    const TCase cases[] = {
        {"dd.MM.yyyy", "%d.%m.%Y"},
        {"M/d/yyyy", "%m/%d/%Y"},
        {"yyyy-MM-dd", "%Y-%m-%d"},
        {"HH:mm:ss", "%H:%M:%S"},
        {"h:mm:ss tt", "%H:%M:%S %p"},
        {"dddd, d. MMMM yyyy", "%a, %d. %b %Y"},
        {"d 'de' MMMM", "%d de %b"},
        {"'100%' d", "100%% %d"},
        {"''d", "'%d"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(StrftimeFromWindowsPattern(c.windows), c.strftime) << c.windows;
    }
}

TEST(WindowsProgram, ExecutablePathIsThisProgram) {
    const std::string path = ExecutablePath();
    EXPECT_TRUE(path.ends_with("\\windows_test.exe")) << path;
    EXPECT_TRUE(FileExists(path)) << path;
    // The application's program directory uses "/" and ends in one.
    TServiceApplication app(TServiceOptions{});
    const std::string dir = app.ProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(dir.find('\\'), std::string::npos) << dir;
    EXPECT_TRUE(FileExists(dir + "windows_test.exe")) << dir;
}

TEST(WindowsFont, TahomaFromTheFontsFolderComesFirst) {
    const std::vector<std::string> files = FontFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0].ends_with("\\Fonts\\tahoma.ttf")) << files[0];
    EXPECT_TRUE(files[1].ends_with("\\DejaVuSans.ttf")) << files[1];
    // The test run puts Tahoma where Windows has it: text is drawn with it.
    const TTextLayout layout = LayoutText(FontPixelSize(9), "Kesseltemperatur 12:00");
    EXPECT_GT(layout.Width, 60);
    EXPECT_GT(layout.Height(), 10);
    TBitmap bitmap(200, 30);
    bitmap.TextOut(2, 2, "Kesseltemperatur 12:00");
    int dark = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            dark += bitmap.Pixel(x, y) != 0xFFFFFF;
        }
    }
    EXPECT_GT(dark, 100);
}

class WindowsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // A directory name outside ASCII: the file layer takes UTF-8 paths.
        dir_ = win32::Narrow(temp) + "hox files \xC3\xA4\xE2\x82\xAC " +
               std::to_string(GetCurrentProcessId()) + "\\";
        ASSERT_TRUE(CreateDirectoryW(win32::Widen(dir_).c_str(), nullptr));
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(win32::Widen(dir_)), ignored);
    }
    std::string dir_;
};

TEST_F(WindowsFiles, ForceDirectoriesMakesUtf8Paths) {
    const std::string deep = dir_ + "Log\\Monitor \xC3\xB6\\x";
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(DirectoryExists(dir_ + "Log\\Monitor \xC3\xB6"));
    WriteFileBytes(deep + "\\f", "x");
    EXPECT_FALSE(ForceDirectories(deep + "\\f"));
}

TEST_F(WindowsFiles, StreamsReadWriteAndRefuseDirectories) {
    const std::string path = dir_ + "Tag.log";
    WriteFileBytes(path, std::string("abc\0def", 7));
    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(DirectoryExists(path));
    EXPECT_TRUE(DirectoryExists(dir_));
    EXPECT_FALSE(FileExists(dir_));
    EXPECT_EQ(ReadFileBytes(path), std::string("abc\0def", 7));
    {
        TFileStream file(path, TFileMode::fmOpenReadWrite);
        EXPECT_EQ(file.Size(), 7);
        file.Seek(5);
        file.WriteBuffer("XYZ", 3);
        EXPECT_EQ(file.Position(), 8);
        file.Flush();
        file.Seek(0);
        char buf[9];
        EXPECT_THROW(file.ReadBuffer(buf, 9), EReadError);
    }
    EXPECT_EQ(ReadFileBytes(path), std::string("abc\0dXYZ", 8));
    EXPECT_THROW(TFileStream(dir_ + "missing", TFileMode::fmOpenRead), EInOutError);
    EXPECT_THROW(TFileStream(dir_, TFileMode::fmOpenRead), EInOutError);
}

TEST_F(WindowsFiles, ReplacingAFileThatAReaderHoldsOpenWaitsForIt) {
    const std::string path = dir_ + "12_2026_01_02_Monitor.log";
    WriteFileBytes(path, "old");
    auto reader = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
    // A graph request reads a day file while the logging thread replaces it:
    // the reader gets the old bytes, the replacement goes through once the
    // reader has let go.
    std::thread request([&reader] {
        char buf[3];
        reader->ReadBuffer(buf, 3);
        EXPECT_EQ(std::string(buf, 3), "old");
        Sleep(50);
        reader.reset();
    });
    ReplaceFileBytes(path, "new bytes");
    request.join();
    EXPECT_EQ(ReadFileBytes(path), "new bytes");
    EXPECT_FALSE(FileExists(path + ".tmp"));
}

TEST_F(WindowsFiles, DurableFileWritesInPlaceAndTruncates) {
    const std::string path = dir_ + "durable.log";
    WriteFileBytes(path, "0123456789");
    {
        TDurableFile file(path);
        EXPECT_EQ(file.Size(), 10);
        file.WriteAt(8, "abcd", 4);
        char buf[4];
        file.ReadAt(2, buf, 4);
        EXPECT_EQ(std::string(buf, 4), "2345");
        EXPECT_THROW(file.ReadAt(10, buf, 4), EReadError);
        file.Truncate(6);
        file.SyncData();
        EXPECT_EQ(file.Size(), 6);
    }
    EXPECT_EQ(ReadFileBytes(path), "012345");
    RenameFile(path, dir_ + "renamed.log");
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(ReadFileBytes(dir_ + "renamed.log"), "012345");
    EXPECT_THROW(TDurableFile(dir_ + "missing.log"), EInOutError);
}

// Graphs find day files under a program directory outside ASCII, both by
// name (short ranges) and by listing the log directory (long ones).
TEST_F(WindowsFiles, GraphsReadDayFilesUnderUtf8Paths) {
    std::string base = dir_;
    std::replace(base.begin(), base.end(), '\\', '/');
    const TDateTime day = EncodeDate(2024, 3, 10);
    ASSERT_TRUE(ForceDirectories(base + "Log/Monitor"));
    TDayLog list;
    list.SetDate(day);
    list.SetMIndex(12);
    list.Add(TLogSample(day + 0.5, 12, 65.5));
    list.SaveToFile(DayFileName(base, 12, day));

    const std::vector<std::string> named = GraphDayFiles(base, 12, day - 1, day + 1);
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[1], DayFileName(base, 12, day));
    const std::vector<std::string> listed = GraphDayFiles(base, 12, day - 500, day + 1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], DayFileName(base, 12, day));
    const TGraphDayFile samples = GraphDayFile(DayFileName(base, 12, day));
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 1u);
    EXPECT_EQ((*samples)[0].Value, 65.5);
}

// This build has OpenSSL and libsodium: files it cannot use stop the start
// with a reason that names them, as on Linux. (HTTPS and logins themselves
// are tested against the installed service.)
TEST(WindowsHttpServer, HasHttpsAndLoginsAndNamesFilesItCannotUse) {
    EXPECT_TRUE(THttpServer::TlsAvailable());
    EXPECT_TRUE(THttpServer::LoginAvailable());
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "hox-tls-test";
    std::filesystem::create_directories(dir);
    const std::string notPem = (dir / "not.pem").string();
    const std::string users = (dir / "users").string();
    std::ofstream(notPem, std::ios::binary) << "this is no certificate\r\n";
    std::ofstream(users, std::ios::binary)
        << "owner:$argon2id$v=19$m=8,t=1,p=1$a$b\nno colon here\n";
    struct TCase {
        std::string Cert, Key, Users, Says;
    };
    for (const TCase& c :
         {TCase{(dir / "missing.pem").string(), notPem, "", "missing.pem cannot be read"},
          TCase{notPem, notPem, "", "not.pem"}, TCase{"", "", users, "line 2"}}) {
        THttpServer server;
        server.SetBindAddress("127.0.0.1");
        server.SetHandler([](const THttpRequestInfo&, THttpResponseInfo&) {});
        server.SetTls(c.Cert, c.Key);
        if (!c.Users.empty()) {
            server.SetLogin({c.Users, "Heizung", {}, true});
        }
        try {
            server.Start();
            ADD_FAILURE() << c.Says;
        } catch (const EHttpServerError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
        }
        EXPECT_FALSE(server.Active());
    }
    std::filesystem::remove_all(dir);
}

// HTTPS clients (webhooks, forwarding) with no ca_file trust the Windows
// "ROOT" store, which OpenSSL itself never reads; Wine fills it with the
// host's authorities.
TEST(WindowsTls, ClientsTrustTheSystemStore) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(UseSystemCertificates(context), "");
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(context));
    EXPECT_GT(sk_X509_OBJECT_num(objects), 10);
    SSL_CTX_free(context);
}

}  // namespace
}  // namespace hox
