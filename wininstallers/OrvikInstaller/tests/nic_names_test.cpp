// The driver families' names: family words, driver file and INF names per system, the staging
// lists per system, the 10 GbE package test and the hardware-ID tables' shape.
#include <cwctype>

#include "nic_fixture.h"
#include "nic_families.h"
#include "nic_install.h"

namespace {

using namespace nictest;

// Compares the name builders, staging lists, package test and family tables with literal expected
// values. A test that depends on the system passes an OsProfile to Use, which opens a simulated
// machine, and then calls the code under test, so Use has to come before FileName, InfName or
// GetStagingList. Staged names and update names are built by different functions, and the staging
// test ties them together by comparing the two INF names. The table test works on constant rows
// and opens no machine.
struct OsProfile {
  const char* name;
  const char* major;
  const char* minor;
  const char* architecture;  // 9 x64, 0 x86
};

// The system code in the expected names is not simply the version digits: 6.0 gives 60, 6.1 gives
// 62, 6.2 gives 63, 6.3 gives 64 and 10.0 gives 65.
const OsProfile k2016 = {"2016", "10", "0", "9"};
const OsProfile k2012R2 = {"2012 R2", "6", "3", "9"};
const OsProfile k2012 = {"2012", "6", "2", "9"};
const OsProfile k2008R2 = {"2008 R2", "6", "1", "9"};
const OsProfile kVista64 = {"6.0 x64", "6", "0", "9"};
const OsProfile kVista32 = {"6.0 x86", "6", "0", "0"};

class NicNamesTest : public NicTest {
 protected:
  // Can be called repeatedly within a test; the names built afterwards follow the latest profile.
  // Product type 3 is the Windows value for a server, which all the profiles share.
  void Use(const OsProfile& p) {
    Open(simtest::MachineDescription().Set({{"os", "major", p.major},
                                            {"os", "minor", p.minor},
                                            {"os", "product_type", "3"},
                                            {"os", "architecture", p.architecture}}));
  }
  // Returns the text whatever the answer was, so a caller can expect 0 and still check the name.
  // The buffer starts as "?" followed by zeros, so a builder that wrote nothing would return "?"
  // and fail the comparison.
  std::u16string FileName(const char16_t* family, int expected_answer = 1) {
    WCHAR name[64] = {u'?'};
    EXPECT_EQ(BuildDriverFileName(name, 64, family), expected_answer) << winplat::ToUtf8(family);
    return name;
  }
  // Expects answer 1 each time, so it suits only families that the current system supports.
  std::u16string InfName(const char16_t* family) {
    WCHAR name[64] = {u'?'};
    EXPECT_EQ(BuildDriverInfName(name, 64, family), 1);
    return name;
  }
};

TEST_F(NicNamesTest, DriverNamesPerSystem) {
  Use(k2012R2);
  EXPECT_EQ(FileName(u"qelon"), u"KQX64x64.sys");
  EXPECT_EQ(InfName(u"qelon"), u"KQX64x64.inf");
  EXPECT_EQ(FileName(u"QELOT"), u"JQZ64x64.sys");  // words ignore case
  EXPECT_EQ(FileName(u"qzv"), u"QZV64x64.sys");
  EXPECT_EQ(FileName(u"tambrovenk"), u"WQJ64x64.sys");
  EXPECT_EQ(FileName(u"wenta"), u"WENTA64x64.sys");
  EXPECT_EQ(FileName(u"qelonx"), u"KQX64x64.sys");  // the family word begins the caller's
  EXPECT_EQ(FileName(u"unknown"), u"64x64.sys");    // no label
  // The match works in one direction only: "qelonx" starts with the word "qelon" and gets KQX,
  // while "qel" is shorter than the word and gets no label. The answer is still 1, so it does not
  // tell a caller that the family was unknown.
  EXPECT_EQ(InfName(u"qel"), u"64x64.inf");

  Use(k2008R2);
  EXPECT_EQ(InfName(u"qelot"), u"JQZ62x64.inf");
  Use(k2012);
  EXPECT_EQ(FileName(u"qelon"), u"KQX63x64.sys");
  // One code for Windows Server 2016 in the staged files and in the names of the update.
  Use(k2016);
  EXPECT_EQ(FileName(u"qelon"), u"KQX65x64.sys");
  EXPECT_EQ(InfName(u"qzv"), u"QZV65x64.inf");
  // No virtual-function driver before Windows Server 2008 R2.
  Use(kVista64);
  // Answer 0 marks the family as unsupported here, yet the full name is still written to the
  // buffer.
  EXPECT_EQ(FileName(u"qzv", 0), u"QZV60x64.sys");
  EXPECT_EQ(FileName(u"qelon"), u"KQX60x64.sys");
  Use(kVista32);
  // Architecture 0 changes only the suffix, from x64 to x32; the system code stays 60.
  EXPECT_EQ(InfName(u"qelon"), u"KQX60x32.inf");
}

TEST_F(NicNamesTest, StagingListsPerSystem) {
  struct Case {
    OsProfile os;
    // GetStagingList takes the lower-case label, whereas the name builders take the family word,
    // such as "qelon" for kqx.
    const char16_t* code;
    std::vector<std::u16string> names;
  } cases[] = {
      {k2012R2,
       u"kqx",
       {u"PranelKQX.dll", u"kqx64x64.cat", u"kqx64x64.din", u"kqx64x64.inf", u"kqx64x64.sys",
        u"kqxmsg.dll", u"Trovasp36.dll"}},
      {k2016,
       u"qzv",
       {u"PranelQZV.dll", u"qzv65x64.cat", u"qzv65x64.din", u"qzv65x64.inf", u"qzv65x64.sys",
        u"qzvmsg.dll", u"Trovasp36.dll"}},
      {k2012,
       u"jqz",
       {u"PranelJQZ.dll", u"jqz63x64.cat", u"jqz63x64.din", u"jqz63x64.inf", u"jqz63x64.sys",
        u"jqzmsg.dll", u"Trovasp36.dll"}},
      {k2008R2,
       u"kqx",
       {u"PranelKQX.dll", u"kqx62x64.cat", u"kqx62x64.din", u"kqx62x64.inf", u"kqx62x64.sys",
        u"kqxmsg.dll", u"Trovasp36.dll"}},
      {kVista64,
       u"kqx",
       {u"PranelKQX.dll", u"kqx60x64.cat", u"kqx60x64.din", u"kqx60x64.inf", u"kqx60x64.sys",
        u"kqxmsg.dll", u"Trovasp26.dll"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os.name);
    Use(c.os);
    // One row per file, each with room for a full path; the lists compared here all hold seven
    // names.
    WCHAR names[7][MAX_PATH];
    ASSERT_EQ(GetStagingList(c.code, names, 7), 7);
    std::vector<std::u16string> got(names, names + 7);
    // Order matters as well as content, because the INF is read from index 3 below.
    EXPECT_EQ(got, c.names);
    // The staged INF is the one the update names (file names ignore case).
    WCHAR inf[64];
    // Translates the code into the family word. Codes other than kqx and qzv fall through to
    // "qelot", so a case for a further family needs its own branch.
    BuildDriverInfName(inf, 64,
                       c.code == std::u16string(u"kqx")   ? u"qelon"
                       : c.code == std::u16string(u"qzv") ? u"qzv"
                                                          : u"qelot");
    // On 6.3 this compares "KQX64x64.inf" with "kqx64x64.inf", which differ only in case.
    EXPECT_EQ(_wcsicmp(inf, names[3]), 0) << winplat::ToUtf8(inf);
  }
  WCHAR few[6][MAX_PATH];
  // Six rows cannot hold the seven names, and the answer is then 0 rather than a shortened count.
  EXPECT_EQ(GetStagingList(u"kqx", few, 6), 0);
}

TEST_F(NicNamesTest, TenGigPackageByItsVersionFile) {
  Use(k2012R2);
  struct Case {
    const char16_t* target;
    // The expected answer is 1 for kqx, qzv and jqz targets alike; "jqz.sys" shows that neither
    // the system code nor the drivers folder is needed.
    int kqx;
  } cases[] = {
      {u"C:\\Windows\\System32\\drivers\\kqx64x64.sys", 1},
      {u"C:\\Windows\\System32\\drivers\\qzv64x64.sys", 1},
      {u"C:\\drivers\\jqz.sys", 1},
      {u"C:\\Windows\\System32\\drivers\\KQX64x64.sys", 0},  // case-sensitive
      {u"C:\\Windows\\System32\\drivers\\wqj64x64.sys", 0},
      {u"", 0},
  };
  for (const Case& c : cases) {
    SetNicTargetFile(c.target);
    EXPECT_EQ(IsKQXComponent(), c.kqx) << winplat::ToUtf8(c.target);
  }
  // The text keeps 259 characters at most.
  std::u16string longer(400, u'a');
  // Puts "kqx" at offset 400, beyond the cut, so the kept text is 259 letters "a" and the answer
  // must be 0.
  longer += u"kqx";
  SetNicTargetFile(longer.c_str());
  EXPECT_EQ(IsKQXComponent(), 0);
  EXPECT_EQ(std::u16string(GetNicTargetFile()).size(), 259u);
}

TEST(NicFamilyTables, ShapeOfTheRows) {
  struct Case {
    const NicFamily* family;
    const char16_t* label;
    int rows;
  } cases[] = {
      {&g_KqxFamily, u"KQX", 6},  {&g_JqzFamily, u"JQZ", 3},     {&g_QzvFamily, u"QZV", 4},
      {&g_WqjFamily, u"WQJ", 10}, {&g_WentaFamily, u"WENTA", 7}, {&g_NoAgentFamily, nullptr, 1},
  };
  for (const Case& c : cases) {
    // The no-agent family has no label to compare, and building a string from a null pointer is
    // undefined.
    if (c.label) EXPECT_EQ(std::u16string(c.family->label), c.label);
    // Stops the test on a wrong count, before the loop could index past the end of the rows.
    ASSERT_EQ(c.family->row_count, c.rows);
    for (int i = 0; i < c.rows; ++i) {
      const std::u16string row = c.family->rows[i];
      SCOPED_TRACE(winplat::ToUtf8(row));
      // "PCI\VEN_" 4 digits "&DEV_" 4 digits, optionally "&SUBSYS_" 8 digits, upper case.
      ASSERT_TRUE(row.size() == 21 || row.size() == 37);
      // The lengths add up as 8 + 4 + 5 + 4 = 21, and 21 + 8 + 8 = 37 with the subsystem part. The
      // size check above is fatal, so these offsets stay inside the row.
      EXPECT_EQ(row.substr(0, 8), u"PCI\\VEN_");
      EXPECT_EQ(row.substr(12, 5), u"&DEV_");
      if (row.size() == 37) EXPECT_EQ(row.substr(21, 8), u"&SUBSYS_");
      // Offsets 8 to 11 are the vendor digits and 17 to 20 the device digits; iswxdigit also
      // accepts a to f, hence the second test.
      for (size_t k : {8, 9, 10, 11, 17, 18, 19, 20})
        EXPECT_TRUE(std::iswxdigit(row[k]) && !std::iswlower(row[k]));
    }
  }
  // The adapters of the simulated servers belong to their families.
  EXPECT_TRUE(IsFamilyDevice(g_KqxFamily, u"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086&REV_01"));
  // Case is ignored, and the ID may end without the revision part that the first ID carries.
  EXPECT_TRUE(IsFamilyDevice(g_WqjFamily, u"pci\\ven_8086&dev_1521&subsys_00a18086"));
  EXPECT_TRUE(IsFamilyDevice(g_QzvFamily, u"PCI\\VEN_8086&DEV_10ED&SUBSYS_00F88086&REV_01"));
  EXPECT_TRUE(IsFamilyDevice(g_JqzFamily, u"PCI\\VEN_8086&DEV_1528&SUBSYS_00D18086"));
  EXPECT_TRUE(IsFamilyDevice(g_WentaFamily, u"PCI\\VEN_8086&DEV_1572&SUBSYS_00018086"));
  EXPECT_TRUE(IsFamilyDevice(g_NoAgentFamily, u"PCI\\VEN_8086&DEV_10D6&SUBSYS_00C08086"));
  EXPECT_FALSE(IsFamilyDevice(g_KqxFamily, u"PCI\\VEN_8086&DEV_10FB"));  // shorter than a row
  EXPECT_FALSE(IsFamilyDevice(g_KqxFamily, u"PCI\\VEN_1678&DEV_4000&SUBSYS_40001678"));
  // The lookup follows the same rule as the names: the family word has to begin the given text, in
  // either case.
  EXPECT_EQ(FindNicFamily(u"Tambrovenk-1g"), &g_WqjFamily);
  EXPECT_EQ(FindNicFamily(u"qze"), nullptr);
  EXPECT_EQ(FindNicFamily(nullptr), nullptr);
}

}  // namespace
