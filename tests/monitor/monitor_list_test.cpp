// TMonitor and TMonitorList: "monitorlist.json" read and written byte for
// byte, the JSON document of current values, lookups and copies.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/monitor_list.h"
#include "os/errors.h"
#include "os/stream.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

// Appends a monitor with its definition fields set; value and subscription keep their zero
// defaults unless a test sets them through the returned pointer.
TMonitor* AddMonitor(TMonitorList& list, int32_t index, const std::string& name, double factor,
                     TUnit unit) {
    TMonitor* m = list.Add(std::make_unique<TMonitor>());
    m->SetMIndex(index);
    m->SetName(name);
    m->SetFactor(factor);
    m->SetUnit(unit);
    return m;
}

class MonitorFileTest : public ::testing::Test {
  protected:
    // Loads the text into a list that already holds one monitor, so that a
    // load that forgets to clear shows up.
    void Load(const std::string& bytes) {
        WriteFileBytes(FFile, bytes);
        AddMonitor(FList, 777, "stale", 1, TUnit::Degree);
        FList.LoadFromJsonFile(FFile);
    }

    test::TempDir FDir;
    // Members are built in declaration order, so FDir must stay above FFile, whose initializer
    // reads the directory's name.
    std::string FFile = FDir.Dir() + "monitorlist.json";
    TMonitorList FList;
};

// The file uses CRLF line ends and four-space indentation; only the four definition members are
// written, not Wert or Abonement, and TUnit::Degree appears as its number 1.
TEST_F(MonitorFileTest, SaveOneMonitorWritesTheTenLines) {
    AddMonitor(FList, 12, "Kessel", 0.1, TUnit::Degree);
    FList.SaveToJsonFile(FFile);
    EXPECT_EQ(ReadFileBytes(FFile),
              "{\r\n"
              "    \"SH\": [\r\n"
              "        {\r\n"
              "            \"Index\": 12,\r\n"
              "            \"Name\": \"Kessel\",\r\n"
              "            \"Faktor\": 0.1,\r\n"
              "            \"Einheit\": 1\r\n"
              "        }\r\n"
              "    ]\r\n"
              "}\r\n");
}

TEST_F(MonitorFileTest, SaveEmptyListWritesFourLines) {
    FList.SaveToJsonFile(FFile);
    EXPECT_EQ(ReadFileBytes(FFile), "{\r\n    \"SH\": [\r\n    ]\r\n}\r\n");
}

// Names are held as UTF-8 but written as single Windows-1252 bytes, so ß becomes 0xDF and ° 0xB0;
// a whole factor 1.0 is written as 1, 1e-6 with an upper-case E, a unit outside the named ones as
// its plain number, and blocks are separated by a comma after the closing brace.
TEST_F(MonitorFileTest, SaveWritesWindows1252AndTwoBlocks) {
    AddMonitor(FList, 1, "Au\u00DFen \u00B0", 1.0, TUnit::Unknown);
    AddMonitor(FList, -2, "Puffer", 1e-6, static_cast<TUnit>(200));
    FList.SaveToJsonFile(FFile);
    EXPECT_EQ(ReadFileBytes(FFile),
              "{\r\n"
              "    \"SH\": [\r\n"
              "        {\r\n"
              "            \"Index\": 1,\r\n"
              "            \"Name\": \"Au\xDF"
              "en \xB0\",\r\n"
              "            \"Faktor\": 1,\r\n"
              "            \"Einheit\": 0\r\n"
              "        },\r\n"
              "        {\r\n"
              "            \"Index\": -2,\r\n"
              "            \"Name\": \"Puffer\",\r\n"
              "            \"Faktor\": 1E-6,\r\n"
              "            \"Einheit\": 200\r\n"
              "        }\r\n"
              "    ]\r\n"
              "}\r\n");
}

// The file holds only definitions, so the loaded value is 0 and the subscription false; the name
// comes back as UTF-8 with its quotes, and 1/3 returns as 0.333333333333333, the 15 significant
// digits the file keeps.
TEST_F(MonitorFileTest, SaveThenLoadKeepsDefinitionsAndResetsValues) {
    TMonitor* a = AddMonitor(FList, 12, "Kessel \u00B0C", 0.1, TUnit::Degree);
    a->SetValue(655);
    a->SetSubscribed(true);
    AddMonitor(FList, 40, "Pumpe \"A\"", 1.0 / 3.0, static_cast<TUnit>(255));
    FList.SaveToJsonFile(FFile);

    TMonitorList loaded;
    loaded.LoadFromJsonFile(FFile);
    ASSERT_EQ(loaded.Count(), 2);
    const TMonitor* m = loaded.Items(0);
    EXPECT_EQ(m->MIndex(), 12);
    EXPECT_EQ(m->Name(), "Kessel \u00B0C");
    EXPECT_EQ(m->Unit(), TUnit::Degree);
    EXPECT_EQ(m->Factor(), 0.1);
    EXPECT_EQ(m->Value(), 0.0);
    EXPECT_FALSE(m->Subscribed());
    m = loaded.Items(1);
    EXPECT_EQ(m->MIndex(), 40);
    EXPECT_EQ(m->Name(), "Pumpe \"A\"");
    EXPECT_EQ(static_cast<int>(m->Unit()), 255);
    EXPECT_EQ(m->Factor(), 0.333333333333333);
}

// The save does not create missing directories; the failure surfaces as EInOutError.
TEST_F(MonitorFileTest, SaveIntoMissingDirectoryFails) {
    EXPECT_THROW(FList.SaveToJsonFile(FDir.Dir() + "no/such/monitorlist.json"), EInOutError);
}

// An absent file is no error and the list is not cleared, so monitors already in it remain.
TEST_F(MonitorFileTest, MissingFileKeepsTheList) {
    AddMonitor(FList, 5, "Kessel", 1, TUnit::Degree);
    FList.LoadFromJsonFile(FDir.Dir() + "absent.json");
    EXPECT_EQ(FList.Count(), 1);
}

// A directory at the file's path is treated like an absent file: no exception and no clearing.
TEST_F(MonitorFileTest, DirectoryOfThatNameCountsAsMissing) {
    std::filesystem::create_directory(FFile);
    AddMonitor(FList, 5, "Kessel", 1, TUnit::Degree);
    FList.LoadFromJsonFile(FFile);
    EXPECT_EQ(FList.Count(), 1);
}

// Permission 0 makes the read fail; the list is cleared before the read is tried, so it ends empty
// even though the call throws. Root ignores the permission, hence the skip.
TEST_F(MonitorFileTest, UnreadableFileFailsAfterClearing) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    WriteFileBytes(FFile, "{}");
    chmod(FFile.c_str(), 0);
    AddMonitor(FList, 5, "Kessel", 1, TUnit::Degree);
    EXPECT_THROW(FList.LoadFromJsonFile(FFile), EInOutError);
    EXPECT_EQ(FList.Count(), 0);
}

// Empty text, text that is not JSON or is cut off, a missing SH member and the lower-case key sh
// all load as no monitors without an exception; the stale monitor Load adds shows the list is
// cleared first.
TEST_F(MonitorFileTest, TextsWithoutMonitorsGiveAnEmptyList) {
    for (const char* text : {"{}", "", "not json", "{\"SH\": [", "{\"sh\": []}", "{\"SH\": []}"}) {
        SCOPED_TRACE(text);
        Load(text);
        EXPECT_EQ(FList.Count(), 0);
    }
}

// A root, SH member or element value of the wrong kind throws EJsonTypeError; an Index must be an
// integer literal within int32, so 12.0, 1e2 and 4294967296, which is 2^32, are refused, as are a
// fractional or boolean unit.
TEST_F(MonitorFileTest, WrongValueKindsFail) {
    const char* cases[] = {
        "[]",
        "\"SH\"",
        "{\"SH\": {}}",
        "{\"SH\": [1]}",
        "{\"SH\": [{\"Index\": \"12\"}]}",
        "{\"SH\": [{\"Index\": 12.0}]}",
        "{\"SH\": [{\"Index\": 1e2}]}",
        "{\"SH\": [{\"Index\": 4294967296}]}",
        "{\"SH\": [{\"Faktor\": \"0.1\"}]}",
        "{\"SH\": [{\"Faktor\": null}]}",
        "{\"SH\": [{\"Einheit\": 1.5}]}",
        "{\"SH\": [{\"Einheit\": true}]}",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Load(text), EJsonTypeError);
        EXPECT_EQ(FList.Count(), 0);
    }
}

// Monitors are added as each element is read, so the two before the element with Index 3.5 stay
// while the stale one is gone and the fourth is never reached.
TEST_F(MonitorFileTest, FailureKeepsTheMonitorsBeforeTheBadElement) {
    EXPECT_THROW(
        Load("{\"SH\": [{\"Index\": 1}, {\"Index\": 2}, {\"Index\": 3.5, \"Name\": \"x\"}, "
             "{\"Index\": 4}]}"),
        EJsonTypeError);
    ASSERT_EQ(FList.Count(), 2);
    EXPECT_EQ(FList.Items(0)->MIndex(), 1);
    EXPECT_EQ(FList.Items(1)->MIndex(), 2);
}

// Members are matched by name in any order and unknown ones are skipped; Wert and Abonement in the
// file are ignored on load, so value and subscription stay zero, and Einheit 2 is TUnit::Percent.
// An empty object becomes an all-zero monitor.
TEST_F(MonitorFileTest, MembersInAnyOrderAbsentOnesStayZero) {
    Load(
        "{\"other\": 1, \"SH\": [{\"Einheit\": 2, \"Extra\": [1], \"Faktor\": 2.5, \"Wert\": 9, "
        "\"Abonement\": true}, {}]}");
    ASSERT_EQ(FList.Count(), 2);
    const TMonitor* m = FList.Items(0);
    EXPECT_EQ(m->MIndex(), 0);
    EXPECT_EQ(m->Name(), "");
    EXPECT_EQ(m->Factor(), 2.5);
    EXPECT_EQ(m->Unit(), TUnit::Percent);
    EXPECT_EQ(m->Value(), 0.0);
    EXPECT_FALSE(m->Subscribed());
    EXPECT_EQ(FList.Items(1)->Factor(), 0.0);
    EXPECT_EQ(FList.Items(1)->Unit(), TUnit::Unknown);
}

TEST_F(MonitorFileTest, UnitKeepsItsLowByte) {
    const struct {
        const char* text;
        int unit;
    } cases[] = {{"7", 7}, {"9", 9}, {"255", 255}, {"256", 0}, {"257", 1}, {"-1", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Load(std::string("{\"SH\": [{\"Index\": 3, \"Einheit\": ") + c.text + "}]}");
        ASSERT_EQ(FList.Count(), 1);
        EXPECT_EQ(static_cast<int>(FList.Items(0)->Unit()), c.unit);
    }
}

// Found by fuzzing: a name with a control character was saved unescaped,
// and the saved file then loaded as no monitors at all.
TEST_F(MonitorFileTest, NameWithAControlCharacterSurvivesSaveAndLoad) {
    Load("{\"SH\":[{\"Index\":1,\"Name\":\"a\\u0001b\"},{\"Index\":2,\"Name\":\"c\"}]}");
    ASSERT_EQ(FList.Count(), 2);
    EXPECT_EQ(FList.Items(0)->Name(),
              "a\x01"
              "b");
    // Saving must write the control character escaped, so the file loads again with both monitors
    // and the same name.
    FList.SaveToJsonFile(FFile);

    TMonitorList loaded;
    loaded.LoadFromJsonFile(FFile);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.Items(0)->Name(),
              "a\x01"
              "b");
    EXPECT_EQ(loaded.Items(1)->MIndex(), 2);
}

TEST_F(MonitorFileTest, NamesLoseOneLeadingAndTrailingQuote) {
    const struct {
        const char* json;
        const char* name;
    } cases[] = {
        {"\"Kessel\"", "Kessel"},
        {"\"\\\"Kessel\\\"\"", "Kessel"},
        {"\"\\\"\"", ""},
        {"\"\\\"\\\"\"", ""},
        {"\"\\\"\\\"\\\"\"", "\""},
        {"\"Kessel\\\"\"", "Kessel\""},
        {"\"\\\"Kessel\"", "Kessel"},
        {"12", "12"},
        {"\"a\\/b\\u00e4\"", "a/b\u00E4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Load(std::string("{\"SH\": [{\"Name\": ") + c.json + "}]}");
        ASSERT_EQ(FList.Count(), 1);
        EXPECT_EQ(FList.Items(0)->Name(), c.name);
    }
}

TEST_F(MonitorFileTest, ReadsWindows1252AndJoinsLines) {
    // The line break inside the name vanishes with the others.
    Load("{\r\n\"SH\": [{\"Index\": 12,\n\"Name\": \"Kessel \xB0\r\nC\",\r\"Faktor\": 0.1}]}\r\n");
    ASSERT_EQ(FList.Count(), 1);
    // The byte 0xB0 reads as the UTF-8 degree sign, and lone CR, lone LF and CRLF are all dropped,
    // so the name inside the quotes joins into Kessel °C.
    EXPECT_EQ(FList.Items(0)->Name(), "Kessel \u00B0C");
    EXPECT_EQ(FList.Items(0)->Factor(), 0.1);
}

// Of repeated members the first counts at every level: the second Index 6 and the second, empty SH
// are both ignored.
TEST_F(MonitorFileTest, FirstOfDuplicateMembersCounts) {
    Load("{\"SH\": [{\"Index\": 5, \"Index\": 6}], \"SH\": []}");
    ASSERT_EQ(FList.Count(), 1);
    EXPECT_EQ(FList.Items(0)->MIndex(), 5);
}

// MonitorByIndex returns the first monitor of a number in list order, and nullptr for a number no
// monitor has, 0 included.
TEST_F(MonitorFileTest, DuplicateIndexesFindTheFirst) {
    Load(
        "{\"SH\": [{\"Index\": 4, \"Name\": \"a\"}, {\"Index\": 5, \"Name\": \"b\"}, "
        "{\"Index\": 5, \"Name\": \"c\"}]}");
    ASSERT_EQ(FList.Count(), 3);
    ASSERT_NE(FList.MonitorByIndex(5), nullptr);
    EXPECT_EQ(FList.MonitorByIndex(5)->Name(), "b");
    EXPECT_EQ(FList.MonitorByIndex(4)->Name(), "a");
    EXPECT_EQ(FList.MonitorByIndex(6), nullptr);
    EXPECT_EQ(FList.MonitorByIndex(0), nullptr);
}

// The list's limit: a file may name kMaxMonitors monitors, one more and the
// whole file is refused.
TEST_F(MonitorFileTest, ListsBeyondTheLimitAreRefused) {
    auto file = [](size_t count) {
        std::string text = "{\"SH\":[";
        for (size_t i = 0; i < count; ++i) {
            text += (i == 0 ? "" : ",") + std::string("{\"Index\":") + std::to_string(i) + "}";
        }
        return text + "]}";
    };
    Load(file(kMaxMonitors));
    ASSERT_EQ(FList.Count(), static_cast<int>(kMaxMonitors));
    EXPECT_EQ(FList.MonitorByIndex(kMaxMonitors - 1), FList.Items(kMaxMonitors - 1));

    WriteFileBytes(FFile, file(kMaxMonitors + 1));
    // One monitor over the limit throws ERangeError and leaves the list empty, not cut to the
    // limit, with no lookup left either.
    EXPECT_THROW(FList.LoadFromJsonFile(FFile), ERangeError);
    EXPECT_EQ(FList.Count(), 0);
    EXPECT_EQ(FList.MonitorByIndex(0), nullptr);
}

// The first monitor of a number in list order, searched plainly.
const TMonitor* FirstOf(const TMonitorList& list, int32_t index) {
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Items(i)->MIndex() == index) {
            return list.Items(i);
        }
    }
    return nullptr;
}

// Numbers -1 to 9 cover every number the lookup test gives a monitor plus some that no monitor
// has, so both hits and misses are compared with the plain search.
void ExpectFirstOfEachNumber(const TMonitorList& list, const std::string& step) {
    for (int32_t index = -1; index <= 9; ++index) {
        EXPECT_EQ(list.MonitorByIndex(index), FirstOf(list, index)) << step << ", number " << index;
    }
}

// Lookups find the first monitor of a number also after the numbers of
// monitors already in the list have changed.
TEST(MonitorListTest, LookupsFindTheFirstOfANumberThroughEveryChange) {
    TMonitorList list;
    TMonitor* a = AddMonitor(list, 5, "a", 1, TUnit::Degree);
    TMonitor* b = AddMonitor(list, 3, "b", 1, TUnit::Degree);
    TMonitor* c = AddMonitor(list, 5, "c", 1, TUnit::Degree);
    ExpectFirstOfEachNumber(list, "added");
    EXPECT_EQ(list.MonitorByIndex(5), a);

    // Renumbering a monitor already in the list moves the first 5 on to the later c and makes a
    // the first 3, ahead of b.
    a->SetMIndex(3);
    ExpectFirstOfEachNumber(list, "first 5 became 3");
    EXPECT_EQ(list.MonitorByIndex(5), c);
    EXPECT_EQ(list.MonitorByIndex(3), a);

    TMonitor* d = AddMonitor(list, 7, "d", 1, TUnit::Degree);
    ExpectFirstOfEachNumber(list, "added while the numbers were changed");

    // Assign copies d's number 7 into b, which stands earlier in the list than d, so b becomes the
    // first 7.
    b->Assign(d);
    ExpectFirstOfEachNumber(list, "a copy took another number");
    EXPECT_EQ(list.MonitorByIndex(7), b);

    // A monitor that belongs to no list changes number; lookups in the list must not be affected.
    TMonitor outside;
    outside.SetMIndex(9);
    ExpectFirstOfEachNumber(list, "a monitor outside the list changed");

    list.Clear();
    ExpectFirstOfEachNumber(list, "cleared");
    TMonitor* e = AddMonitor(list, 3, "e", 1, TUnit::Degree);
    ExpectFirstOfEachNumber(list, "added after clearing");
    EXPECT_EQ(list.MonitorByIndex(3), e);

    TMonitorList copy;
    // The copy answers lookups from its own monitors: renumbering the source's first monitor
    // afterwards changes only the source's lookups.
    copy.Assign(&list);
    list.Items(0)->SetMIndex(4);
    ExpectFirstOfEachNumber(copy, "copy");
    ExpectFirstOfEachNumber(list, "source changed after the copy");
    ASSERT_NE(copy.MonitorByIndex(3), nullptr);
    EXPECT_EQ(copy.MonitorByIndex(3)->Name(), "e");
}

// Request threads look up monitors at once; the first lookups after a
// number changed must agree with each other.
TEST(MonitorListTest, LookupsFromSeveralThreadsAfterANumberChanged) {
    TMonitorList list;
    for (int32_t i = 0; i < 1000; ++i) {
        AddMonitor(list, i, "m", 1, TUnit::Degree);
    }
    // Renumbering the first of 1000 monitors to 999 leaves two monitors with 999; every thread's
    // lookup must return the first of them, Items(0), not the later Items(999), and 0 is then
    // found nowhere.
    list.Items(0)->SetMIndex(999);
    std::vector<const TMonitor*> found(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < found.size(); ++t) {
        threads.emplace_back([&list, &found, t] { found[t] = list.MonitorByIndex(999); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const TMonitor* m : found) {
        EXPECT_EQ(m, list.Items(0));
    }
    EXPECT_EQ(list.MonitorByIndex(0), nullptr);
}

// ToJson uses the file's layout but ends after the closing brace without a final CRLF.
TEST(MonitorListTest, ToJsonOfEmptyList) {
    TMonitorList list;
    EXPECT_EQ(list.ToJson(), "{\r\n    \"SH\": [\r\n    ]\r\n}");
}

// ToJson adds Wert and Realwert, the value times the factor: 655 times 0.1 gives 65.5 and 1 times
// 0 gives 0. In names the slash is written as \/ and quotes are escaped while ü stays as it is,
// and TUnit::Door is 7.
TEST(MonitorListTest, ToJsonCarriesValueAndRealValue) {
    TMonitorList list;
    AddMonitor(list, 12, "Kessel", 0.1, TUnit::Degree)->SetValue(655);
    AddMonitor(list, 3, "Tür/\"1\"", 0, TUnit::Door)->SetValue(1);
    EXPECT_EQ(list.ToJson(),
              "{\r\n"
              "    \"SH\": [\r\n"
              "        {\r\n"
              "            \"Index\": 12,\r\n"
              "            \"Name\": \"Kessel\",\r\n"
              "            \"Faktor\": 0.1,\r\n"
              "            \"Einheit\": 1,\r\n"
              "            \"Wert\": 655,\r\n"
              "            \"Realwert\": 65.5\r\n"
              "        },\r\n"
              "        {\r\n"
              "            \"Index\": 3,\r\n"
              "            \"Name\": \"Tür\\/\\\"1\\\"\",\r\n"
              "            \"Faktor\": 0,\r\n"
              "            \"Einheit\": 7,\r\n"
              "            \"Wert\": 1,\r\n"
              "            \"Realwert\": 0\r\n"
              "        }\r\n"
              "    ]\r\n"
              "}");
}

TEST(MonitorListTest, NewMonitorIsZero) {
    TMonitor m;
    EXPECT_EQ(m.MIndex(), 0);
    EXPECT_EQ(m.Name(), "");
    EXPECT_EQ(m.Unit(), TUnit::Unknown);
    EXPECT_EQ(m.Factor(), 0.0);
    EXPECT_EQ(m.Value(), 0.0);
    EXPECT_FALSE(m.Subscribed());
}

// SubscribedCount counts monitors, not numbers: the two subscribed monitors share number 1 and
// still count twice.
TEST(MonitorListTest, SubscribedCountCountsSubscribedMonitors) {
    TMonitorList list;
    EXPECT_EQ(list.SubscribedCount(), 0);
    AddMonitor(list, 1, "a", 1, TUnit::Degree)->SetSubscribed(true);
    AddMonitor(list, 2, "b", 1, TUnit::Degree);
    AddMonitor(list, 1, "c", 1, TUnit::Degree)->SetSubscribed(true);
    EXPECT_EQ(list.SubscribedCount(), 2);
}

// Assign replaces the target's monitors, so 99 is no longer found, and copies every field, value,
// subscription and a unit outside the named ones included, into new objects.
TEST(MonitorListTest, AssignCopiesEveryField) {
    TMonitorList source;
    TMonitor* a = AddMonitor(source, 12, "Kessel", 0.1, static_cast<TUnit>(9));
    a->SetValue(655);
    a->SetSubscribed(true);
    AddMonitor(source, 12, "Zweiter", 2, TUnit::Percent);

    TMonitorList target;
    AddMonitor(target, 99, "old", 1, TUnit::Degree);
    target.Assign(&source);

    ASSERT_EQ(target.Count(), 2);
    const TMonitor* m = target.Items(0);
    EXPECT_NE(m, a);
    EXPECT_EQ(m->MIndex(), 12);
    EXPECT_EQ(m->Name(), "Kessel");
    EXPECT_EQ(static_cast<int>(m->Unit()), 9);
    EXPECT_EQ(m->Factor(), 0.1);
    EXPECT_EQ(m->Value(), 655);
    EXPECT_TRUE(m->Subscribed());
    EXPECT_EQ(target.Items(1)->Name(), "Zweiter");
    EXPECT_EQ(target.MonitorByIndex(99), nullptr);

    // The copy is independent of its source.
    a->SetValue(1);
    EXPECT_EQ(target.Items(0)->Value(), 655);
}

// A null source and self-assignment leave both a list and a single monitor untouched.
TEST(MonitorListTest, AssignFromNullOrItselfChangesNothing) {
    TMonitorList list;
    AddMonitor(list, 7, "a", 1, TUnit::Degree);
    list.Assign(nullptr);
    list.Assign(&list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->MIndex(), 7);

    TMonitor* m = list.Items(0);
    m->Assign(nullptr);
    m->Assign(m);
    EXPECT_EQ(m->Name(), "a");
}

// Items checks both ends of the range and throws ERangeError, also for 0 in an empty list.
TEST(MonitorListTest, ItemsOutsideTheListFail) {
    TMonitorList list;
    AddMonitor(list, 7, "a", 1, TUnit::Degree);
    EXPECT_THROW(list.Items(1), ERangeError);
    EXPECT_THROW(list.Items(-1), ERangeError);
    list.Clear();
    EXPECT_THROW(list.Items(0), ERangeError);
}

// Of the tested units only 1, 2 and 6 have a text; every other number, 255 included, gives an
// empty string.
TEST(MonitorListTest, UnitTexts) {
    const struct {
        int unit;
        std::string text;
    } cases[] = {{0, ""}, {1, "\u00B0"}, {2, "%"}, {3, ""}, {4, ""},
                 {5, ""}, {6, "U/Min"},  {7, ""},  {8, ""}, {255, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(UnitText(static_cast<TUnit>(c.unit)), c.text) << c.unit;
    }
}

}  // namespace
}  // namespace hox
