// TSettings and "settings.dat": defaults, exact bytes of version 3, older and
// newer versions, damaged files, and where SaveToFile refuses to write.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/settings.h"
#include "formats/field_codec.h"
#include "os/errors.h"
#include "os/stream.h"
#include "support/le32.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using test::Le32;

// A text item as stored: its byte count as one little-endian 32-bit integer, then the bytes; the
// count is of the given string, so callers pass bytes already in the file's encoding.
std::string LenText(const std::string& ansi) {
    return Le32({static_cast<int32_t>(ansi.size())}) + ansi;
}

// Items 1 to 18 of a file: Comport, serial settings, port 8080, WebserverUNC, ComLog.
std::string Head(const std::string& comport = "COM3") {
    // The fifteen integers in order: baud 10 (br38400), data bits 2, parity 1, replace char 63,
    // parity check -1, parity replace 0, stop bits 2, flow control 1, DTR 1, RTS 0, Xon/Xoff in 1
    // and out 0, Xoff 19, Xon 17 (swapped against the defaults), port 8080.
    return LenText(comport) + Le32({10, 2, 1, 63, -1, 0, 2, 1, 1, 0, 1, 0, 19, 17, 8080}) +
           LenText("\\\\pi\\www") + Le32({1});
}

// Items 21 to 26.
std::string Middle() {
    // ServiceComSimulation -1, LastComStr, then the four log flags -1, 0, -1, 0; the zeros differ
    // from Marked(), so a read of these items shows.
    return Le32({-1}) + LenText("MD 1 2") + Le32({-1, 0, -1, 0});
}

class SettingsFile : public ::testing::Test {
  protected:
    // FDir is already set here: members are initialized in declaration order, and FTemp is
    // declared before FDir.
    void SetUp() override { FPath = FDir + "/settings.dat"; }

    void Write(const std::string& bytes) { WriteFileBytes(FPath, bytes); }
    std::string Read() { return ReadFileBytes(FPath); }

    // Values that differ from every default and from what the test files
    // hold, to see which settings a load leaves alone.
    static TSettings Marked() {
        TSettings s;
        s.SetServiceComSimulation(false);
        s.SetLastComStr("before");
        s.SetWriteMonitorLog(true);
        s.SetWriteComLog(true);
        s.SetWriteWebLog(true);
        s.SetWriteUserLog(true);
        s.SetPathToPHP("/old/php");
        s.SetLoggedMonitors({99, 98, 97, 96});
        return s;
    }

    test::TempDir FTemp;
    std::string FDir = FTemp.Path();
    std::string FPath;
};

TEST(Settings, Defaults) {
    const TSettings s;
    EXPECT_EQ(s.Comport(), "");
    EXPECT_EQ(s.Baudrate(), br19200);
    EXPECT_EQ(s.Databits(), dbEight);
    EXPECT_EQ(s.Parity(), prNone);
    EXPECT_EQ(s.ParityReplaceChar(), 0);
    EXPECT_FALSE(s.ParityCheck());
    EXPECT_FALSE(s.ParityReplace());
    EXPECT_EQ(s.Stopbits(), sbOneStopBit);
    EXPECT_EQ(s.FlowControl(), fcNone);
    EXPECT_FALSE(s.DTR() || s.RTS() || s.XonXoffIn() || s.XonXoffOut());
    EXPECT_EQ(s.XoffChar(), 17);
    EXPECT_EQ(s.XonChar(), 19);
    EXPECT_EQ(s.WebServerPort(), 0);
    EXPECT_EQ(s.WebserverUNC(), "");
    EXPECT_FALSE(s.ComLog());
    EXPECT_TRUE(s.LoggedMonitors().empty());
    EXPECT_FALSE(s.ServiceComSimulation());
    EXPECT_EQ(s.LastComStr(), "");
    EXPECT_FALSE(s.WriteMonitorLog() || s.WriteComLog() || s.WriteWebLog() || s.WriteUserLog());
    EXPECT_EQ(s.PathToPHP(), "");
    // Filename stays empty until a load, a save or SetFilename gives one.
    EXPECT_EQ(s.Filename(), "");
}

TEST(Settings, EnumerationsAreOneByteWithTheListedOrdinals) {
    // One byte each, with ordinals fixed by the stored file: br19200 is written as 9, fcNone as 2.
    static_assert(sizeof(TBaudRate) == 1 && sizeof(TFlowControl) == 1);
    EXPECT_EQ(br19200, 9);
    EXPECT_EQ(br256000, 15);
    EXPECT_EQ(dbEight, 3);
    EXPECT_EQ(prSpace, 4);
    EXPECT_EQ(sbTwoStopBits, 2);
    EXPECT_EQ(fcNone, 2);
}

TEST(Settings, EnumerationNamesBothWays) {
    uint8_t ordinal = 0;
    EXPECT_EQ(EnumName(BaudRateNames(), br115200), "br115200");
    // An ordinal past the last name gives an empty text.
    EXPECT_EQ(EnumName(BaudRateNames(), 16), "");
    EXPECT_EQ(EnumName(FlowControlNames(), fcCustom), "fcCustom");
    // Names match regardless of case, and the bare value without its prefix ("57600", "1.5", "7",
    // "even") is accepted too.
    EXPECT_TRUE(TryEnumFromName(BaudRateNames(), "BR19200", ordinal));
    EXPECT_EQ(ordinal, br19200);
    EXPECT_TRUE(TryEnumFromName(BaudRateNames(), "57600", ordinal));
    EXPECT_EQ(ordinal, br57600);
    EXPECT_TRUE(TryEnumFromName(StopBitsNames(), "1.5", ordinal));
    EXPECT_EQ(ordinal, sbOne5StopBits);
    EXPECT_TRUE(TryEnumFromName(DataBitsNames(), "7", ordinal));
    EXPECT_EQ(ordinal, dbSeven);
    EXPECT_TRUE(TryEnumFromName(ParityBitsNames(), "even", ordinal));
    EXPECT_EQ(ordinal, prEven);
    // An unknown value or an empty text returns false.
    EXPECT_FALSE(TryEnumFromName(BaudRateNames(), "19201", ordinal));
    EXPECT_FALSE(TryEnumFromName(ParityBitsNames(), "", ordinal));
}

// Growing appends zeros, shrinking drops from the end.
TEST(Settings, SetMonitorSizeKeepsEntriesAndZeroesNewOnes) {
    TSettings s;
    s.SetLoggedMonitors({3, 7, 12});
    s.SetMonitorSize(5);
    EXPECT_EQ(s.LoggedMonitors(), (TLoggedMonitors{3, 7, 12, 0, 0}));
    s.SetMonitorSize(2);
    EXPECT_EQ(s.LoggedMonitors(), (TLoggedMonitors{3, 7}));
    // A negative size throws ERangeError and leaves the list as it was.
    EXPECT_THROW(s.SetMonitorSize(-1), ERangeError);
    EXPECT_EQ(s.LoggedMonitors(), (TLoggedMonitors{3, 7}));
}

TEST(Settings, AssignCopiesEverythingAndNullChangesNothing) {
    TSettings source;
    source.SetComport("COM7");
    source.SetBaudrate(br115200);
    source.SetWebServerPort(8080);
    source.SetLoggedMonitors({1, 2});
    source.SetPathToPHP("/usr/bin/php");
    source.SetFilename("/etc/hox/settings.dat");

    TSettings copy;
    // Assign copies every setting, Filename included.
    copy.Assign(&source);
    EXPECT_EQ(copy.Comport(), "COM7");
    EXPECT_EQ(copy.Baudrate(), br115200);
    EXPECT_EQ(copy.WebServerPort(), 8080);
    EXPECT_EQ(copy.PathToPHP(), "/usr/bin/php");
    EXPECT_EQ(copy.Filename(), "/etc/hox/settings.dat");
    // Shrinking the source after Assign leaves the copy's list alone: the list is not shared.
    source.SetMonitorSize(0);
    EXPECT_EQ(copy.LoggedMonitors(), (TLoggedMonitors{1, 2}));

    // A null source is ignored, not an error.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Comport(), "COM7");
    EXPECT_EQ(copy.LoggedMonitors(), (TLoggedMonitors{1, 2}));
}

TEST_F(SettingsFile, DefaultFileIsTwentySevenFields) {
    TSettings().SaveToFile(FPath);
    // Version 3, an empty Comport (count 0 only), the serial defaults, port 0, empty WebserverUNC,
    // ComLog 0, an empty monitor list, the six later items and an empty PathToPHP: 27 integers of
    // 4 bytes, 108 in all.
    const std::string expected =
        Le32({3, 0, 9, 3, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 17, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(expected.size(), 108u);
    EXPECT_EQ(Read(), expected);
}

TEST_F(SettingsFile, ComportTextFollowsItsCount) {
    TSettings s;
    s.SetComport("COM3");
    s.SaveToFile(FPath);
    const std::string bytes = Read();
    EXPECT_EQ(bytes.size(), 112u);
    // Comport is the second item, at byte 4 after the version; four text bytes make the file 108 +
    // 4 = 112 bytes.
    EXPECT_EQ(bytes.substr(4, 8), std::string("\x04\x00\x00\x00"
                                              "COM3",
                                              8));
}

TEST_F(SettingsFile, SaveThenLoadKeepsEverySetting) {
    TSettings s;
    s.SetComport("/dev/ttyUSB0");
    s.SetBaudrate(br57600);
    s.SetDatabits(dbSeven);
    s.SetParity(prMark);
    s.SetParityReplaceChar(63);
    s.SetParityCheck(true);
    s.SetParityReplace(true);
    s.SetStopbits(sbTwoStopBits);
    s.SetFlowControl(fcSoftware);
    s.SetDTR(true);
    s.SetRTS(true);
    s.SetXonXoffIn(true);
    s.SetXonXoffOut(true);
    s.SetXoffChar(1);
    s.SetXonChar(2);
    s.SetWebServerPort(65535);
    s.SetWebserverUNC("\\\\kessel\\www");
    s.SetComLog(true);
    s.SetLoggedMonitors({3, 7, 12, -4});
    s.SetServiceComSimulation(true);
    s.SetLastComStr("Außentemperatur 21°");
    s.SetWriteMonitorLog(true);
    s.SetWriteComLog(true);
    s.SetWriteWebLog(true);
    s.SetWriteUserLog(true);
    s.SetPathToPHP("/usr/bin/php");
    s.SaveToFile(FPath);

    // Texts are stored in Windows-1252: "ß" and "°" take one byte each.
    EXPECT_NE(Read().find(LenText("Au\xDF"
                                  "entemperatur 21\xB0")),
              std::string::npos);

    // Saving both to memory and comparing bytes checks every field at once, including those
    // without an EXPECT below.
    TSettings t;
    t.LoadFromFile(FPath);
    TMemoryStream a;
    TMemoryStream b;
    s.SaveToStream(a);
    t.SaveToStream(b);
    EXPECT_EQ(a.Bytes(), b.Bytes());
    EXPECT_EQ(t.LastComStr(), "Außentemperatur 21°");
    EXPECT_EQ(t.LoggedMonitors(), (TLoggedMonitors{3, 7, 12, -4}));
    // LoadFromFile remembers the path it read.
    EXPECT_EQ(t.Filename(), FPath);
}

TEST_F(SettingsFile, VersionDecidesWhichItemsAreRead) {
    // Monitor list: count 2, then entries 5 and 6.
    const std::string list = Le32({2, 5, 6});
    const struct {
        const char* what;
        std::string bytes;
        bool hasMiddle;
        bool hasPhp;
    } cases[] = {
        {"version 1", Le32({1}) + Head() + list, false, false},
        {"version 0", Le32({0}) + Head() + list + "ignored", false, false},
        {"version 2", Le32({2}) + Head() + list + Middle(), true, false},
        {"version 3", Le32({3}) + Head() + list + Middle() + LenText("/usr/bin/php"), true, true},
        {"version 7 with trailing bytes",
         Le32({7}) + Head() + list + Middle() + LenText("/usr/bin/php") + "\x01\x02\x03", true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.bytes);
        // Starting from Marked() shows which items a version leaves unread.
        TSettings s = Marked();
        s.LoadFromFile(FPath);
        EXPECT_EQ(s.Comport(), "COM3");
        EXPECT_EQ(s.Baudrate(), br38400);
        EXPECT_EQ(s.Databits(), dbSeven);
        EXPECT_EQ(s.Parity(), prOdd);
        EXPECT_EQ(s.ParityReplaceChar(), 63);
        EXPECT_TRUE(s.ParityCheck());
        EXPECT_FALSE(s.ParityReplace());
        EXPECT_EQ(s.Stopbits(), sbTwoStopBits);
        EXPECT_EQ(s.FlowControl(), fcSoftware);
        EXPECT_TRUE(s.DTR());
        EXPECT_FALSE(s.RTS());
        EXPECT_TRUE(s.XonXoffIn());
        EXPECT_FALSE(s.XonXoffOut());
        EXPECT_EQ(s.XoffChar(), 19);
        EXPECT_EQ(s.XonChar(), 17);
        EXPECT_EQ(s.WebServerPort(), 8080);
        EXPECT_EQ(s.WebserverUNC(), "\\\\pi\\www");
        EXPECT_TRUE(s.ComLog());
        EXPECT_EQ(s.LoggedMonitors(), (TLoggedMonitors{5, 6}));

        EXPECT_EQ(s.ServiceComSimulation(), c.hasMiddle);
        EXPECT_EQ(s.LastComStr(), c.hasMiddle ? "MD 1 2" : "before");
        EXPECT_TRUE(s.WriteMonitorLog());
        // The middle writes 0 here; without it Marked()'s true stays.
        EXPECT_EQ(s.WriteComLog(), !c.hasMiddle);
        EXPECT_TRUE(s.WriteWebLog());
        EXPECT_EQ(s.WriteUserLog(), !c.hasMiddle);
        EXPECT_EQ(s.PathToPHP(), c.hasPhp ? "/usr/bin/php" : "/old/php");
    }
}

TEST_F(SettingsFile, OnlyTheLowByteOfAnEnumerationCounts) {
    // Baud 265 = 0x109 keeps 9 (br19200); data bits 0x103 keeps 3; parity keeps its low byte 200;
    // stop bits -255 = 0xFFFFFF01 keeps 1; flow control 0x202 keeps 2 (fcNone).
    Write(Le32({3,  0, 265, 0x103, 0x7FFFFF00 + 200,
                0,  0, 0,   -255,  0x202,
                0,  0, 0,   0,     17,
                19, 0, 0,   0,     0,
                0,  0, 0,   0,     0,
                0,  0}));
    TSettings s;
    s.LoadFromFile(FPath);
    EXPECT_EQ(s.Baudrate(), br19200);
    EXPECT_EQ(s.Databits(), dbEight);
    EXPECT_EQ(s.Stopbits(), sbOne5StopBits);
    EXPECT_EQ(s.FlowControl(), fcNone);
    // An ordinal beyond the named ones is kept and written back as it was.
    EXPECT_EQ(static_cast<int>(s.Parity()), 200);
    s.SaveToFile(FPath);
    // Parity is the fifth integer, bytes 16 to 19; the high bytes from the file are gone, only 200
    // is written.
    EXPECT_EQ(Read().substr(16, 4), Le32({200}));
}

TEST_F(SettingsFile, NonZeroBooleanReadsTrueAndIsWrittenAsMinusOne) {
    Write(
        Le32({3, 0, 9, 3, 0, 0, 1, 0, 0, 2, 7, 0, 0, 0, 17, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    TSettings s;
    s.LoadFromFile(FPath);
    EXPECT_TRUE(s.ParityCheck());
    EXPECT_TRUE(s.DTR());
    s.SaveToFile(FPath);
    // Every true boolean is written as -1, whatever non-zero value it was read from.
    EXPECT_EQ(Read().substr(24, 4), Le32({-1}));
    EXPECT_EQ(Read().substr(40, 4), Le32({-1}));
}

TEST_F(SettingsFile, TruncatedMonitorListIsReadErrorAfterEarlierSettings) {
    // The list claims three entries but only two follow.
    Write(Le32({3}) + Head() + Le32({3, 5, 6}));
    TSettings s = Marked();
    EXPECT_THROW(s.LoadFromFile(FPath), EReadError);
    // Items before the list stay loaded despite the exception.
    EXPECT_EQ(s.Comport(), "COM3");
    EXPECT_EQ(s.WebServerPort(), 8080);
    EXPECT_TRUE(s.ComLog());
    // The list is refused before it is resized: its length came from the data.
    EXPECT_EQ(s.LoggedMonitors(), (TLoggedMonitors{99, 98, 97, 96}));
    EXPECT_EQ(s.LastComStr(), "before");
    EXPECT_EQ(s.PathToPHP(), "/old/php");
}

TEST_F(SettingsFile, DamagedFilesRaiseAndKeepWhatWasReadSoFar) {
    // rangeError picks ERangeError over EReadError; headRead says whether Comport to ComLog were
    // loaded before the failure.
    const struct {
        const char* what;
        std::string bytes;
        bool rangeError;
        bool headRead;
    } cases[] = {
        {"empty file", "", false, false},
        {"2 GiB Comport", Le32({3, INT32_MAX}) + "COM3", false, false},
        {"negative Comport count", Le32({3, -4}) + "COM3", false, false},
        {"2 Gi monitor entries", Le32({3}) + Head() + Le32({INT32_MAX}) + Middle(), false, true},
        {"negative monitor count", Le32({3}) + Head() + Le32({-1}) + Middle(), true, true},
        {"file ends in PathToPHP",
         Le32({3}) + Head() + Le32({0}) + Middle() + LenText("/usr").substr(0, 6), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.bytes);
        TSettings s = Marked();
        if (c.rangeError) {
            EXPECT_THROW(s.LoadFromFile(FPath), ERangeError);
        } else {
            EXPECT_THROW(s.LoadFromFile(FPath), EReadError);
        }
        // "" and 0 are the defaults Marked() keeps for these two items.
        EXPECT_EQ(s.Comport(), c.headRead ? "COM3" : "");
        EXPECT_EQ(s.WebServerPort(), c.headRead ? 8080 : 0);
        // PathToPHP is the last item, so no failing case reaches a complete one.
        EXPECT_EQ(s.PathToPHP(), "/old/php");
    }
}

TEST_F(SettingsFile, MissingFileKeepsSettingsAndRemembersTheName) {
    TSettings s = Marked();
    // A missing file raises nothing and changes no setting, but its name is kept.
    s.LoadFromFile(FPath);
    EXPECT_EQ(s.Filename(), FPath);
    EXPECT_EQ(s.PathToPHP(), "/old/php");
    EXPECT_EQ(s.WebServerPort(), 0);

    // A directory of that name is no settings file either.
    std::filesystem::create_directory(FPath);
    s.LoadFromFile(FPath);
    EXPECT_EQ(s.PathToPHP(), "/old/php");
}

// SaveToFile() and LoadFromFile() without a name use the stored Filename, set here by the first
// save and by SetFilename.
TEST_F(SettingsFile, EmptyNameMeansTheStoredOne) {
    TSettings s;
    s.SetWebServerPort(8080);
    s.SaveToFile(FPath);
    s.SetWebServerPort(9090);
    s.SaveToFile();
    TSettings t;
    t.SetFilename(FPath);
    t.LoadFromFile();
    EXPECT_EQ(t.WebServerPort(), 9090);
}

TEST_F(SettingsFile, SaveWithoutAnExistingDirectoryWritesNothing) {
    TSettings s;
    // No exception: the save quietly skips writing, creates no directory, and still keeps the
    // name.
    s.SaveToFile(FDir + "/missing/settings.dat");
    EXPECT_FALSE(std::filesystem::exists(FDir + "/missing"));
    EXPECT_EQ(s.Filename(), FDir + "/missing/settings.dat");

    // A bare name has no directory part: nothing lands in the working directory.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(FDir);
    s.SaveToFile("settings.dat");
    // The old working directory is restored before checking, so later tests run where they
    // started.
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(std::filesystem::exists(FPath));
}

TEST_F(SettingsFile, SaveReplacesLongerFileAndReportsCreateErrors) {
    // A 500-byte file is replaced whole, not overwritten at its start: 108 bytes remain.
    Write(std::string(500, 'x'));
    TSettings().SaveToFile(FPath);
    EXPECT_EQ(Read().size(), 108u);

    std::filesystem::create_directory(FDir + "/sub");
    // Unlike a missing directory, a path that names an existing directory throws EInOutError.
    EXPECT_THROW(TSettings().SaveToFile(FDir + "/sub"), EInOutError);
}

}  // namespace
}  // namespace hox
