// The installers' support functions and WMI query: switches, trimming, wrapping, folders, names,
// the WMI service test, Windows PE, and WMI values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "sim/machine/faults.h"
#include "sim/standins/wmi.h"
#include "sim/testing/machine_folder.h"
#include "support.h"
#include "winplat/strings.h"
#include "wmiquery.h"

namespace fs = std::filesystem;

namespace {

// A class with two instances, for the rule that the last object's value stands.
class TwoInstances : public sim::wmi::Provider {
 public:
  // The three properties have the types in which Instances supplies their values: text, signed
  // 32-bit number and byte array. The query test reads one of each.
  std::vector<sim::wmi::ClassDefinition> Classes() override {
    return {{"Test_TwoInstances",
             "Name",
             {{"Name", sim::wmi::kCimString, {}},
              {"Number", sim::wmi::kCimSint32, {}},
              {"Bytes", sim::wmi::kCimUint8Array, {}}},
             {}}};
  }
  // The order matters, because the query test expects the values of the last object. The two
  // objects differ in every property, so a value taken from the first would show: 1 instead of -2,
  // or two bytes instead of six.
  std::vector<sim::wmi::Properties> Instances(const std::string&) override {
    return {{{"Name", sim::wmi::kCimString, std::string("first")},
             {"Number", sim::wmi::kCimSint32, int64_t{1}},
             {"Bytes", sim::wmi::kCimUint8Array, sim::wmi::Bytes{9, 9}}},
            {{"Name", sim::wmi::kCimString, std::string("second")},
             {"Number", sim::wmi::kCimSint32, int64_t{-2}},
             {"Bytes", sim::wmi::kCimUint8Array, sim::wmi::Bytes{1, 2, 3, 4, 5, 6}}}};
  }
  // The class declares no methods, so every call is answered with an error.
  uint32_t ExecMethod(const std::string&, const std::string&, const std::string&,
                      const sim::wmi::Properties&, sim::wmi::Properties*) override {
    return sim::wmi::kInvalidMethod;
  }
};
// The constant itself is not read; its initializer registers the provider before the tests run.
// The namespace is in lower case here while the tests connect to ROOT\CIMV2, so the lookup must
// ignore case.
const bool kTwoInstances = sim::wmi::RegisterProvider(
    "root\\cimv2", [](sim::Machine&) { return std::make_shared<TwoInstances>(); });

TEST(FindStringNoCaseTest, Cases) {
  struct Case {
    const char16_t* text;
    const char16_t* pattern;
    int index;
  };
  // The first index is 16 because "zpksetup.exe" takes 12 characters, the blank 1, "/s" 2 and the
  // next blank 1. An empty pattern counts as not found, unlike wcsstr, which would find it at the
  // start.
  const Case cases[] = {
      {u"zpksetup.exe /s /verbose_log /x", u"/VERBOSE_LOG", 16},
      {u"/verbose_log", u"/verbose_log", 0},
      {u"abc", u"", -1},
      {u"ab", u"abc", -1},
      {u"abcabc", u"CA", 2},
      {u"abc", u"d", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindStringNoCase(c.text, c.pattern), c.index);
  EXPECT_EQ(FindStringNoCase(nullptr, u"a"), -1);
  EXPECT_EQ(FindStringNoCase(u"a", nullptr), -1);
}

TEST(TrimTrailingWhitespaceTest, Cases) {
  struct Case {
    const char16_t* text;
    const char16_t* trimmed;
  };
  const Case cases[] = {
      {u"   ", u""}, {u"S10 Gen2 \t\r\n", u"S10 Gen2"}, {u"  lead", u"  lead"}, {u"", u""}};
  for (const Case& c : cases) {
    // The function takes a writable text, so each case works on its own copy and not on the
    // literal. Only the end is trimmed: leading blanks stay, and a text of nothing but blanks
    // becomes empty.
    std::u16string text = c.text;
    text.push_back(0);
    EXPECT_EQ(std::u16string(TrimTrailingWhitespace(text.data())), c.trimmed);
  }
  EXPECT_EQ(TrimTrailingWhitespace(nullptr), nullptr);
}

TEST(WrapTextTest, BreaksAtBlanksWithinTheWidth) {
  WCHAR out[400];
  const char16_t* text =
      u"The component is marked for removal upon the next reboot.\nInstall can not continue.";
  ASSERT_EQ(WrapText(out, 400, text, 30, u"\n"), 1);
  // "The component is marked for" has 27 characters and " removal" would make 35, more than 30, so
  // the line ends at that blank, which is dropped. The line break inside the text starts a new
  // line too, and the last line also gets its line end.
  EXPECT_EQ(std::u16string(out),
            u"The component is marked for\nremoval upon the next reboot.\nInstall can not "
            u"continue.\n");
  // A word longer than the width is cut at the width.
  ASSERT_EQ(WrapText(out, 400, u"0123456789012345678901234567890123456789", 30, u"|"), 1);
  // The 40 digits hold no blank, so they come out as 30 and 10, each followed by the given line
  // end.
  EXPECT_EQ(std::u16string(out), u"012345678901234567890123456789|0123456789|");
  // Refusals: width below 30, capacity below 1.5 times the text, missing arguments.
  EXPECT_EQ(WrapText(out, 400, text, 29, u"\n"), 0);
  // The text has 83 characters, and 1.5 times that is 124.5. A capacity of 100 is refused,
  // although 400 was enough above.
  EXPECT_EQ(WrapText(out, 100, text, 30, u"\n"), 0);
  EXPECT_EQ(WrapText(nullptr, 400, text, 30, u"\n"), 0);
  EXPECT_EQ(WrapText(out, 400, text, 30, nullptr), 0);
}

class SupportTest : public ::testing::Test {
 protected:
  // Not a SetUp, because tests need differently described machines. A test may call it again to go
  // on with another one, as the date and Windows PE tests do.
  void Open(simtest::MachineDescription d = simtest::MachineDescription()) {
    folder_.Open("support", d);
  }
  fs::path Host(const std::string& relative) { return folder_.path() / "fs" / relative; }
  simtest::MachineFolder folder_;
};

TEST_F(SupportTest, CreateDirectoryPathMakesEveryLevel) {
  Open();
  // Both kinds of slash separate levels. What follows the last one is taken as a file name and is
  // not created, so a folder path needs a closing backslash to have its last level made.
  EXPECT_EQ(CreateDirectoryPath(u"C:\\one\\two/three\\file.txt"), 1);
  EXPECT_TRUE(fs::is_directory(Host("C/one/two/three")));
  EXPECT_FALSE(fs::exists(Host("C/one/two/three/file.txt")));
  EXPECT_EQ(CreateDirectoryPath(u"C:\\one\\two\\three\\"), 1);  // existing levels are no failure
  std::ofstream(Host("C/blocker")).put('x');
  // A plain file stands where a folder level is needed, so the levels below cannot be made and the
  // result is 0.
  EXPECT_EQ(CreateDirectoryPath(u"C:\\blocker\\below\\"), 0);
  EXPECT_EQ(CreateDirectoryPath(nullptr), 0);
}

TEST_F(SupportTest, WindowsPe) {
  Open();
  EXPECT_EQ(IsWinPE(), 0);
  simtest::MachineDescription pe;
  // The second machine differs from the first only by this registry key, so the key alone turns
  // the answer to 1.
  pe.Set({{"registry HKLM\\SYSTEM\\CurrentControlSet\\Control\\MiniNT", "@", "sz:"}});
  Open(pe);
  EXPECT_EQ(IsWinPE(), 1);
}

TEST_F(SupportTest, WmiServiceState) {
  struct Case {
    const char* state;
    const char* account;
    int running;
  };
  // A stopped service and one that is not there both give 0, so a caller cannot tell them apart by
  // the result.
  const Case cases[] = {{"running", "administrator", 1},
                        {"stopped", "administrator", 0},
                        {"absent", "administrator", 0},
                        {"running", "user", 1},  // the status needs no administrator
                        {"stopped", "user", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.account);
    Open(simtest::MachineDescription().WmiService(c.state).Account(c.account));
    EXPECT_EQ(IsWmiServiceRunning(nullptr), c.running);
  }
}

TEST_F(SupportTest, ProgramNameVersionAndTemporaryNames) {
  Open();
  WCHAR text[MAX_PATH];
  ASSERT_EQ(GetModuleFileNameOnly(text, MAX_PATH), 1);
  EXPECT_EQ(winplat::ToUtf8(text), std::string(TEST_PROGRAM_NAME) + ".exe");
  EXPECT_EQ(GetModuleVersionString(text, 9), 0);
  EXPECT_EQ(GetModuleVersionString(text, MAX_PATH), 0);  // the test program has no version
  ASSERT_EQ(MakeTempLogName(u"_CP", text, MAX_PATH), 1);
  EXPECT_TRUE(std::regex_match(winplat::ToUtf8(text), std::regex("_CP[0-9A-F]{1,4}\\.TMP")));
  // This machine has no set clock, so only the shape can be checked. The hour may have one or two
  // digits; minutes and seconds have two.
  ASSERT_EQ(GetTimeString(text, MAX_PATH), 1);
  EXPECT_TRUE(std::regex_match(winplat::ToUtf8(text), std::regex("\\d{1,2}:\\d\\d:\\d\\d")))
      << winplat::ToUtf8(text);
  ASSERT_EQ(GetDateTimeString(text, MAX_PATH), 1);
  EXPECT_TRUE(std::regex_match(winplat::ToUtf8(text),
                               std::regex("\\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d\\d:\\d\\d")))
      << winplat::ToUtf8(text);
  // A folder counts as existing too, not only a file.
  EXPECT_EQ(FileExists(u"C:\\Windows"), 1);
  EXPECT_EQ(FileExists(u"C:\\nothing.txt"), 0);
}

TEST_F(SupportTest, DateAndTimeFollowTheSystemLocale) {
  // Both machines start a virtual clock at the same moment, so only the locale differs. Locale
  // 1041 puts the year first and pads the month, "2016/03/18"; the default one gives "3/18/2016".
  // The exact seconds can be compared because the clock is virtual.
  Open(simtest::MachineDescription().Locale(1041).Set(
      {{"clock", "mode", "virtual"}, {"clock", "start", "2016-03-18 15:04:05"}}));
  WCHAR text[64];
  ASSERT_EQ(GetDateString(text, 64), 1);
  EXPECT_EQ(winplat::ToUtf8(text), "2016/03/18");
  ASSERT_EQ(GetTimeString(text, 64), 1);
  EXPECT_EQ(winplat::ToUtf8(text), "15:04:05");
  Open(simtest::MachineDescription().Set(
      {{"clock", "mode", "virtual"}, {"clock", "start", "2016-03-18 15:04:05"}}));
  ASSERT_EQ(GetDateTimeString(text, 64), 1);
  EXPECT_EQ(winplat::ToUtf8(text), "3/18/2016 15:04:05");
}

TEST_F(SupportTest, WmiValuesOfTheLastObject) {
  Open();
  CWmiQuery query;
  ASSERT_EQ(query.GetErrorCode(), 0);
  ASSERT_EQ(query.Connect(u"ROOT\\CIMV2"), 1);
  ASSERT_EQ(query.ExecQuery(u"Test_TwoInstances"), 1);
  WCHAR name[256] = {};
  // The capacity is given in bytes, also for text, hence sizeof and not a count of characters.
  ASSERT_EQ(query.GetValue(u"Name", name, sizeof(name)), 1);
  EXPECT_EQ(winplat::ToUtf8(name), "second");
  int32_t number = 0;
  ASSERT_EQ(query.GetValue(u"Number", &number, sizeof(number)), 1);
  EXPECT_EQ(number, -2);
  // A byte array longer than the output is cut at the output's capacity.
  BYTE bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(query.GetValue(u"Bytes", bytes, 4), 1);
  // The 0xEE filling shows any write past the capacity: four of the six bytes arrive, and the
  // other four places keep their filling.
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 8),
            (std::vector<BYTE>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));
  // A text is cut to the caller's capacity, never beyond it.
  WCHAR small[4] = {u'x', u'x', u'x', u'x'};
  WCHAR guard = u'G';
  // Room for three characters means two of text and the terminator, so "second" becomes "se" and
  // the fourth element keeps its "x".
  ASSERT_EQ(query.GetValue(u"Name", small, 3 * sizeof(WCHAR)), 1);
  EXPECT_EQ(std::u16string(small), u"se");
  EXPECT_EQ(small[3], u'x');
  EXPECT_EQ(guard, u'G');
  EXPECT_EQ(query.GetValue(u"Missing", name, sizeof(name)), 0);
  query.ReleaseEnumerator();
  // Values can be read only while the query's result is held. After its release even a property
  // that exists gives 0.
  EXPECT_EQ(query.GetValue(u"Name", name, sizeof(name)), 0);
  EXPECT_EQ(query.ExecQuery(u"No_Such_Class"), 0);
}

// Connecting again replaces the first connection; the leak check at the program's end sees a
// connection that was dropped without its release.
TEST_F(SupportTest, WmiReconnectReplacesTheConnection) {
  Open();
  CWmiQuery query;
  ASSERT_EQ(query.Connect(u"ROOT\\CIMV2"), 1);
  ASSERT_EQ(query.ExecQuery(u"Test_TwoInstances"), 1);
  ASSERT_EQ(query.Connect(u"ROOT\\CIMV2"), 1);
  WCHAR name[256] = {};
  // The second Connect also drops the first query's result, so there is nothing to read until
  // ExecQuery runs again.
  EXPECT_EQ(query.GetValue(u"Name", name, sizeof(name)), 0);
  ASSERT_EQ(query.ExecQuery(u"Test_TwoInstances"), 1);
  ASSERT_EQ(query.GetValue(u"Name", name, sizeof(name)), 1);
  EXPECT_EQ(winplat::ToUtf8(name), "second");
}

TEST_F(SupportTest, WmiConnectionFailure) {
  Open();
  CWmiQuery query;
  EXPECT_EQ(query.Connect(u"ROOT\\NOWHERE"), 0);
  // The error code and text can still be read after the failed Connect, and a query without a
  // connection returns 0.
  EXPECT_EQ(query.GetErrorCode(), WMIQUERY_ERROR);
  EXPECT_EQ(winplat::ToUtf8(query.GetErrorText()),
            "An error occurred initializing the COM environment.");
  EXPECT_EQ(query.ExecQuery(u"Win32_BIOS"), 0);
}

TEST_F(SupportTest, ModelCheckIgnoresCaseAndTrailingBlanks) {
  Open(simtest::MachineDescription().Set({{"smbios", "product", "Rack Server S10 Gen2"}}));
  CModelQuery model;
  // Case and the blanks and tab at the end do not count, but the rest must agree with the
  // machine's product name.
  EXPECT_EQ(model.IsModel(u"rack server s10 GEN2  \t"), 1);
  model.Close();
  CModelQuery other;
  // A common beginning is not enough: "Rack Server S20" is not "Rack Server S10 Gen2".
  EXPECT_EQ(other.IsModel(u"Rack Server S20"), 0);
}

}  // namespace
