// OS support over a matrix of OS profiles: the OS classes (also by the network stack's driver
// file), the driver OS codes, Windows PE, the package's supported systems with editions and
// service packs, the 64-bit test and kernel32.dll's absence.
#include "component.h"
#include "os_version.h"
#include "plugin_fixture.h"

namespace {

using namespace plugintest;

// One simulated machine in short form. Describe turns it into a full description, and a null field
// there means that the key is left out, so the simulation's own default applies.
struct Profile {
  unsigned major, minor;
  unsigned product_type;     // 1 workstation, 3 server
  const char* ndis;          // ndis.sys file version, or null for none
  const char* product_info;  // GetProductInfo's type, or null for the default
  bool winpe;
};

// The optional fields add a key only when they are given. For WinPE, a MiniNT registry key with an
// empty default value is all that is added, so the WinPE rows differ from ordinary machines by
// nothing but that key and their version numbers.
simtest::MachineDescription Describe(const Profile& p) {
  simtest::MachineDescription d;
  d.Set({{"os", "major", std::to_string(p.major)},
         {"os", "minor", std::to_string(p.minor)},
         {"os", "product_type", std::to_string(p.product_type)}});
  if (p.ndis) d.Set({{"file C:\\Windows\\System32\\drivers\\ndis.sys", "version", p.ndis}});
  if (p.product_info) d.Set({{"os", "product_info", p.product_info}});
  if (p.winpe) d.Set({{"registry HKLM\\SYSTEM\\CurrentControlSet\\Control\\MiniNT", "@", "sz:"}});
  return d;
}

// One case for CheckRecords: the machine comes from profile plus extra, the package's system list
// from record, and supported is the answer expected from IsOSSupported.
struct RecordCase {
  const char* name;
  Profile profile;
  const char* extra;  // more [os] keys, "key=value;..." ("registry" sets CurrentVersion)
  const char* record;
  int supported;
};

// One case for Check. The class number comes from GetOSVersion, code and width from
// GetDriverOsCode. They are separate expectations, because the same code can go with different
// classes: "63" appears with class 2 and with class 4.
struct ClassCase {
  const char* name;
  Profile profile;
  int os_class;
  const char16_t* code;
  const char16_t* width;
};

class OsSupportTest : public PackageTest {
 protected:
  void SetUp() override {}  // each test describes its machines
  // N is deduced from the array reference, so a table can grow without a count to maintain. Each
  // row opens its own machine, and SCOPED_TRACE puts the row's name into any failure message.
  template <size_t N>
  void Check(const ClassCase (&cases)[N]) {
    for (const ClassCase& c : cases) {
      SCOPED_TRACE(c.name);
      Use(c.profile);
      EXPECT_EQ(GetOSVersion(), c.os_class);
      // GetDriverOsCode receives no buffer length. Three elements hold the two characters of a
      // value such as "65" plus the terminator, so a longer code would need larger buffers here.
      WCHAR code[3], width[3];
      GetDriverOsCode(code, width);
      EXPECT_EQ(std::u16string(code), c.code);
      EXPECT_EQ(std::u16string(width), c.width);
    }
  }
  // The order matters: the version information has to be reloaded after the new machine is open.
  // Without the reload, a later row of a table could be judged by what was read on the machine of
  // the row before it.
  void Use(const simtest::MachineDescription& d) {
    OpenMachine(d);
    ReloadOsVersionInfo();
  }
  void Use(const Profile& p) { Use(Describe(p)); }
  // Works like Check for RecordCase tables, but runs the whole path from a package definition on
  // disk to IsOSSupported.
  template <size_t N>
  void CheckRecords(const RecordCase (&cases)[N]) {
    for (const RecordCase& c : cases) {
      SCOPED_TRACE(c.name);
      simtest::MachineDescription d = Describe(c.profile);
      std::string extra = c.extra;
      // Takes one "key=value" item off the front per round. For "csd=Service Pack 1;registry=6.3",
      // the first round finds the semicolon at 18 and sets csd to "Service Pack 1"; the second
      // finds none, takes the whole rest and ends the loop. Values may hold spaces but no
      // semicolon. An item without "=" would be used as both key and value, since npos + 1 wraps
      // to 0.
      while (!extra.empty()) {
        size_t end = extra.find(';');
        std::string item = extra.substr(0, end);
        size_t eq = item.find('=');
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        // "registry" is no key of the [os] section. It writes the CurrentVersion value, so a row
        // can let the registry and the version record disagree.
        if (key == "registry")
          d.Set({{"registry HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion",
                  "CurrentVersion", "sz:" + value}});
        else
          d.Set({{"os", key, value}});
        extra = end == std::string::npos ? "" : extra.substr(end + 1);
      }
      // The machine is opened only when the extra keys are complete, and the package is written
      // after that, so that it is in place on the machine under test.
      Use(d);
      WriteFile("C:\\pkg\\cp001.xml", Definition(OsList(c.record)));
      // The base class is used on purpose: it judges by the package's list, whereas CComponent
      // decides some server releases by their class first. A new object per row keeps the records
      // of one definition out of the next check.
      CBaseComponent component;
      component.InitFromCommandLine(u"zpksetup.exe");
      EXPECT_EQ(component.IsOSSupported(), c.supported);
    }
  }
};

// Windows reports 6.2 to programs that do not declare support for later releases, so the version
// of ndis.sys has to reveal the real one: 6.2 with ndis 10.0 gives class 0, with ndis 6.3 class 1.
// A reported 10.0 or 6.3 is enough without ndis.sys, but 6.2 is not: lacking the file, 2012 falls
// to class 4 while its driver code stays "63".
TEST_F(OsSupportTest, ClassesOfServerReleases) {
  const ClassCase cases[] = {
      {"2016", {10, 0, 3, nullptr, nullptr, false}, 0, u"65", u"64"},
      {"2016 told 6.2", {6, 2, 3, "10.0.14393.0", nullptr, false}, 0, u"65", u"64"},
      {"2012 R2", {6, 3, 3, nullptr, nullptr, false}, 1, u"64", u"64"},
      {"2012 R2 told 6.2", {6, 2, 3, "6.3.9600.16384", nullptr, false}, 1, u"64", u"64"},
      {"2012 by ndis", {6, 2, 3, "6.2.9200.16384", nullptr, false}, 2, u"63", u"64"},
      {"2012 without ndis", {6, 2, 3, nullptr, nullptr, false}, 4, u"63", u"64"},
      {"2008 R2", {6, 1, 3, nullptr, nullptr, false}, 3, u"62", u"64"},
  };
  Check(cases);
}

// Class 4 is also the result for systems outside the known server releases. Both 10.0 workstations
// end there, whether the 10.0 comes from the version record or from ndis.sys, so the product type
// counts as much as the version. The 2003 row expects width "32" although it sets no architecture.
// In WinPE the version picks the class: 6.2 gives 7 and 6.3 gives 8.
TEST_F(OsSupportTest, ClassesOfOlderAndOtherSystems) {
  const ClassCase cases[] = {
      {"2008", {6, 0, 3, nullptr, nullptr, false}, 4, u"60", u"64"},
      {"workstation 10.0", {10, 0, 1, nullptr, nullptr, false}, 4, u"60", u"64"},
      {"workstation with ndis 10.0", {6, 2, 1, "10.0.14393.0", nullptr, false}, 4, u"60", u"64"},
      {"2003 without SP2", {5, 2, 3, nullptr, nullptr, false}, 5, u"60", u"32"},
      {"WinPE 4", {6, 2, 1, nullptr, nullptr, true}, 7, u"60", u"64"},
      {"WinPE 5", {6, 3, 1, nullptr, nullptr, true}, 8, u"60", u"64"},
  };
  Check(cases);
}

// The service pack separates the two 2003 classes: the same profile without it gives 5 in the
// table above, with sp_major 2 it gives 6. Profile has no fields for service pack or architecture,
// so the keys are added to the description by hand.
TEST_F(OsSupportTest, ServicePackTwoOf2003AndThirtyTwoBits) {
  simtest::MachineDescription d = Describe({5, 2, 3, nullptr, nullptr, false});
  d.Set({{"os", "sp_major", "2"}, {"os", "architecture", "0"}});
  Use(d);
  EXPECT_EQ(GetOSVersion(), 6);
  WCHAR code[3], width[3];
  GetDriverOsCode(code, width);
  EXPECT_EQ(std::u16string(code) + u"x" + width, u"60x32");
}

// The two WinPE functions answer differently on the same 6.3 machine: IsWinPE4OrLater returns 0
// and logs the version as unsupported, while IsWinPERunning returns 1. Callers cannot use one in
// place of the other.
TEST_F(OsSupportTest, WinPETestsLogTheirFinding) {
  Use(Profile{6, 3, 1, nullptr, nullptr, true});
  CComponent component;  // points the wrapper at its log
  // Verbose logging is switched on before the log is opened, and the text is looked for in the
  // verbose log file, not in the ordinary one.
  component.GetLog()->SetVerbose(1);
  component.GetLog()->Open();
  // The tag given here is the prefix that the expected lines below start with.
  GetComponentLogger()->Attach(component.GetLog(), u"[OrvikInstaller]");
  EXPECT_EQ(IsWinPE4OrLater(), 0);
  EXPECT_EQ(IsWinPERunning(), 1);
  // The log is closed before the file is read, so that everything written to it is on disk.
  component.GetLog()->Close();
  std::string verbose =
      ReadFile(LogFolder() + winplat::ToUtf8(component.GetLog()->GetVerboseLogName()));
  EXPECT_NE(verbose.find("[OrvikInstaller] Unsupported WinPE version detected.\r\n"),
            std::string::npos)
      << verbose;
  EXPECT_NE(verbose.find("[OrvikInstaller] IsWinPERunning returned TRUE.\r\n"), std::string::npos);
}

// The NIC component's check: for 2016, 2012 R2 and 2012 only major and minor count.
TEST_F(OsSupportTest, ComponentSupportByClass) {
  struct Case {
    const char* name;
    Profile profile;
    const char* records;
    int supported;
  };
  // The first row shows that the record is compared with the detected release, not with the
  // reported 6.2, and that neither an unknown platform nor an unknown edition prevents a match. In
  // the 2012 row, sr 9 is ignored although the machine has no service pack. 2008 R2 is class 3 and
  // is judged by the package's list, where the platform does count, so "nt" fails on a 64-bit
  // machine. An empty list excludes no system.
  const Case cases[] = {
      {"2016 told 6.2, record 10.0 of any platform",
       {6, 2, 3, "10.0.14393.0", nullptr, false},
       "<supported_operating_system platform=\"whatever\" major=\"10\" minor=\"0\" "
       "edition=\"bogus\"/>",
       1},
      {"2016 without a 10.0 record",
       {10, 0, 3, nullptr, nullptr, false},
       "<supported_operating_system platform=\"nt_x86-64\" major=\"6\" minor=\"3\"/>",
       0},
      {"2012 R2",
       {6, 3, 3, nullptr, nullptr, false},
       "<supported_operating_system major=\"6\" minor=\"3\"/>",
       1},
      {"2012",
       {6, 2, 3, "6.2.9200.0", nullptr, false},
       "<supported_operating_system major=\"6\" minor=\"2\" sr=\"9\"/>",
       1},
      {"2008 R2 goes to the package's list",
       {6, 1, 3, nullptr, nullptr, false},
       "<supported_operating_system platform=\"nt_x86-64\" major=\"6\" minor=\"1\"/>",
       1},
      {"2008 R2 of another platform",
       {6, 1, 3, nullptr, nullptr, false},
       "<supported_operating_system platform=\"nt\" major=\"6\" minor=\"1\"/>",
       0},
      {"empty list", {6, 1, 3, nullptr, nullptr, false}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(c.profile);
    WriteFile("C:\\pkg\\cp001.xml", Definition(OsList(c.records)));
    // CComponent, not the base class, so that the check by OS class runs before the package's list
    // is considered.
    CComponent component;
    component.InitFromCommandLine(u"zpksetup.exe");
    EXPECT_EQ(component.IsOSSupported(), c.supported);
  }
}

// The package's list: platform, version, service pack and edition.
TEST_F(OsSupportTest, BaseSupportByEdition) {
  // This record leaves out minor and edition. An attribute that is left out sets no condition, so
  // the record fits every 6.x system of its platform that meets sr 0.
  const char* any = "<supported_operating_system platform=\"nt_x86-64\" major=\"6\" sr=\"0\"/>";
  // The results fit a rule in which the record's mask must contain every bit of the machine's
  // mask. "dc" is 0x040F and holds product 8's 0x0405 and product 12's 0x040A, but not product 7's
  // 0xFF05. "srvr" is 0xFF05 and equals product 7's mask, but lacks bit 0x0002 of product 13's
  // 0x0102. An unknown name gives mask 0, which can hold none of them, so a misspelled edition
  // excludes the system instead of admitting it.
  const RecordCase cases[] = {
      {"any edition and service pack", {6, 1, 3, nullptr, "8", false}, "", any, 1},
      {"dc on datacenter",
       {6, 1, 3, nullptr, "8", false},
       "",
       "<supported_operating_system platform=\"nt_x86-64\" edition=\"dc\"/>",
       1},
      {"dc on datacenter core",
       {6, 1, 3, nullptr, "12", false},
       "",
       "<supported_operating_system platform=\"nt_x86-64\" edition=\"dc\"/>",
       1},
      {"dc on standard",
       {6, 1, 3, nullptr, "7", false},
       "",
       "<supported_operating_system platform=\"nt_x86-64\" edition=\"dc\"/>",
       0},
      {"srvr on standard",
       {6, 1, 3, nullptr, "7", false},
       "",
       "<supported_operating_system platform=\"nt_x86-64\" edition=\"srvr\"/>",
       1},
      {"srvr on standard core",
       {6, 1, 3, nullptr, "13", false},
       "",
       "<supported_operating_system platform=\"nt_x86-64\" edition=\"srvr\"/>",
       0},
      {"unknown edition",
       {6, 1, 3, nullptr, "7", false},
       "",
       "<supported_operating_system platform=\"nt_x86-64\" edition=\"gold\"/>",
       0},
  };
  CheckRecords(cases);
}

TEST_F(OsSupportTest, BaseSupportByVersionAndServicePack) {
  // The platform is compared without regard to case. The service pack number comes from the csd
  // text, so "Service Pack 1" satisfies sr 1 and a missing text does not. The two registry rows
  // belong together: with the same machine, sr 0 passes and sr 1 fails, which shows that the pack
  // of the 6.2 record is not carried over to 6.3.
  const RecordCase cases[] = {
      {"platform case",
       {6, 1, 3, nullptr, nullptr, false},
       "",
       "<supported_operating_system platform=\"NT_X86-64\" major=\"6\" minor=\"1\"/>",
       1},
      {"wrong minor",
       {6, 1, 3, nullptr, nullptr, false},
       "",
       "<supported_operating_system platform=\"nt_x86-64\" major=\"6\" minor=\"0\"/>",
       0},
      {"wrong major",
       {6, 1, 3, nullptr, nullptr, false},
       "",
       "<supported_operating_system platform=\"nt_x86-64\" major=\"5\"/>",
       0},
      {"32-bit platform",
       {6, 1, 3, nullptr, nullptr, false},
       "architecture=0",
       "<supported_operating_system platform=\"nt\" major=\"6\"/>",
       1},
      {"service pack 1 is enough for sr 1",
       {6, 1, 3, nullptr, nullptr, false},
       "csd=Service Pack 1",
       "<supported_operating_system platform=\"nt_x86-64\" major=\"6\" sr=\"1\"/>",
       1},
      {"no service pack for sr 1",
       {6, 1, 3, nullptr, nullptr, false},
       "",
       "<supported_operating_system platform=\"nt_x86-64\" major=\"6\" sr=\"1\"/>",
       0},
      // The registry says 6.3 while the version record says 6.2 SP1: 6.3 without service pack.
      {"registry 6.3 over 6.2 SP1",
       {6, 2, 3, nullptr, nullptr, false},
       "csd=Service Pack 1;registry=6.3",
       "<supported_operating_system platform=\"nt_x86-64\" major=\"6\" minor=\"3\" sr=\"0\"/>",
       1},
      {"registry 6.3: the service pack is gone",
       {6, 2, 3, nullptr, nullptr, false},
       "csd=Service Pack 1;registry=6.3",
       "<supported_operating_system platform=\"nt_x86-64\" major=\"6\" minor=\"3\" sr=\"1\"/>",
       0},
  };
  CheckRecords(cases);
}

TEST_F(OsSupportTest, OsCheckLogsItsSteps) {
  Use(Profile{6, 1, 3, nullptr, "8", false});
  // The order of the two records matters. The 6.0 record has to be tried first to log the failed
  // minor check; the 6.1 record then matches and ends the loop. The other way round, the loop
  // would stop before the miss was ever logged.
  WriteFile("C:\\pkg\\cp001.xml",
            Definition(OsList("<supported_operating_system platform=\"nt_x86-64\" major=\"6\" "
                              "minor=\"0\"/><supported_operating_system platform=\"nt_x86-64\" "
                              "major=\"6\" minor=\"1\" edition=\"dc\"/>")));
  CBaseComponent component;
  component.InitFromCommandLine(u"zpksetup.exe /verbose_log");
  EXPECT_EQ(component.IsOSSupported(), 1);
  component.GetLog()->Close();
  std::string verbose =
      ReadFile(LogFolder() + winplat::ToUtf8(component.GetLog()->GetVerboseLogName()));
  // Most texts include the line break before them, so they must match a whole line and not the end
  // of a longer one. Each search starts at the beginning of the log, so the order of the lines is
  // not checked.
  for (const char* line : {
           "\r\nIsOSSupported: Calling GetSystemDirectory\r\n",
           "\r\nIsOSSupported: LoadLibrary Call for kernel32.dll - succeeds\r\n",
           "\r\nIsOSSupported: sysinfo.wProcessorArchitecture: (nt_x86-64) "
           "PROCESSOR_ARCHITECTURE_AMD64\r\n",
           "\r\nIsOSSupported: Current.nMajor: (0x6)\r\n",
           "\r\nIsOSSupported: Current.nMinor: (0x1)\r\n",
           "\r\nIsOSSupported: dwEdition is (0x8)\r\n",
           "\r\nIsOSSupported: Current.nEdition is (0x405)\r\n",
           "\r\nIsOSSupported: Minor OS Version Check fails - bMatch is FALSE\r\n",
           "\r\nIsOSSupported: Breaking out of loop - bMatch is TRUE\r\n",
           "\r\nIsOSSupported: Leaving IsOSSupported - bMatch is TRUE\r\n",
           "    - Operating system is 64-bit x64 based.\r\n",
       })
    EXPECT_NE(verbose.find(line), std::string::npos) << line;
}

TEST_F(OsSupportTest, WithoutKernel32) {
  // The record below would fit the machine, so the 0 comes from the missing module alone.
  // Is64BitOs also returns 0 here, which means that a 0 from it does not prove a 32-bit system.
  simtest::MachineDescription d;
  d.Set({{"system modules", "absent", "kernel32.dll"}});
  Use(d);
  WriteFile("C:\\pkg\\cp001.xml",
            Definition(OsList("<supported_operating_system platform=\"nt_x86-64\"/>")));
  CBaseComponent component;
  component.InitFromCommandLine(u"zpksetup.exe");
  EXPECT_EQ(component.IsOSSupported(), 0);
  EXPECT_EQ(component.Is64BitOs(), 0);
}

TEST_F(OsSupportTest, SixtyFourBitSystems) {
  struct Case {
    const char* architecture;
    int answer;
  };
  // Only 6 and 9 count as 64-bit. Any other value in the table, including 5, answers 0.
  const Case cases[] = {{"0", 0}, {"6", 1}, {"9", 1}, {"5", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.architecture);
    simtest::MachineDescription d;
    d.Set({{"os", "architecture", c.architecture}});
    Use(d);
    CBaseComponent component;
    EXPECT_EQ(component.Is64BitOs(), c.answer);
  }
}

TEST_F(OsSupportTest, EditionMasksOfProductTypes) {
  struct Case {
    DWORD product;
    WORD mask, r2_mask;
  };
  // R2 changes only the low byte: product 8 goes from 0x0405 to 0x0404 and product 13 from 0x0102
  // to 0x0108, while the high byte stays. Product 0 gets the same masks as product 7. The values
  // must stay in step with the masks of the edition names, where "dcsrvr" is 0x0405 and "dcr2srvr"
  // is 0x0404.
  const Case cases[] = {
      {8, 0x0405, 0x0404},  {9, 0x0205, 0x0204},  {25, 0x0205, 0x0204}, {12, 0x040A, 0x0408},
      {13, 0x0102, 0x0108}, {14, 0x0102, 0x0108}, {7, 0xFF05, 0xFF04},  {0, 0xFF05, 0xFF04},
  };
  // R2 is a property of the machine, so each value needs a machine of its own. The product type is
  // passed as an argument, so one machine serves all rows.
  for (bool r2 : {false, true}) {
    simtest::MachineDescription d;
    if (r2) d.Set({{"os", "server_r2", "1"}});
    Use(d);
    for (const Case& c : cases)
      EXPECT_EQ(GetCurrentEditionMask(c.product), r2 ? c.r2_mask : c.mask) << c.product << r2;
  }
}

TEST_F(OsSupportTest, DiskSpace) {
  struct Case {
    const char* free;
    DWORD required;
    int answer;
  };
  // The requirement is in KB and the limit is inclusive: 400K satisfies 400, 399K does not. The
  // large rows guard against 32-bit arithmetic. The low 32 bits of 5T in bytes are all zero, which
  // would look like a full disk. 3T is 3221225472 KB, less than 4294967295, so the answer is 0; a
  // requirement multiplied by 1024 in 32 bits would wrap to 0xFFFFFC00 bytes and pass.
  const Case cases[] = {
      {"399K", 400, 0}, {"400K", 400, 1},      {"5T", 400, 1}, {"0x7FFFFFFFFFFF", 0xFFFFFFFF, 1},
      {"1K", 0, 1},     {"3T", 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    simtest::MachineDescription d;
    d.DriveFreeSpace('C', c.free);
    Use(d);
    CBaseComponent component;
    component.SetRequiredDiskSpace(c.required);
    // No path is given, and the answer follows the free space of drive C, the only drive that the
    // test sets.
    EXPECT_EQ(component.HasDiskSpace(nullptr), c.answer);
  }
}

TEST_F(OsSupportTest, PresentDevicesAndHardware) {
  simtest::MachineDescription d;
  // In the hardware ID the subsystem's device comes before its vendor, so Subsystem(0x9ABC,
  // 0xDEF0) has to appear as SUBSYS_DEF09ABC.
  d.Pci("00:03.0")
      .Vendor(0x1234)
      .Device(0x5678)
      .Subsystem(0x9ABC, 0xDEF0)
      .Revision(1)
      .Class(0x020000);
  Use(d);
  CBaseComponent component;
  // With 0 the list leaves out the IDs that carry a revision or a class code; with 1, further
  // down, the form with REV_01 has to be there.
  component.BuildPresentDeviceList(0);
  std::vector<std::u16string> ids;
  for (const auto& r : component.GetPresentDevices()) ids.push_back(r.hardware_id.c_str());
  EXPECT_NE(std::find(ids.begin(), ids.end(), u"PCI\\VEN_1234&DEV_5678&SUBSYS_DEF09ABC"),
            ids.end());
  for (const auto& id : ids) {
    EXPECT_EQ(id.find(u"&REV"), std::u16string::npos) << winplat::ToUtf8(id);
    EXPECT_EQ(id.find(u"&CC"), std::u16string::npos) << winplat::ToUtf8(id);
  }
  component.BuildPresentDeviceList(1);
  ids.clear();
  for (const auto& r : component.GetPresentDevices()) ids.push_back(r.hardware_id.c_str());
  EXPECT_NE(std::find(ids.begin(), ids.end(), u"PCI\\VEN_1234&DEV_5678&SUBSYS_DEF09ABC&REV_01"),
            ids.end());

  CBaseComponent empty;
  EXPECT_EQ(empty.IsHardwarePresent(), 1);  // no supported IDs
  // The test builds no device list for this component, yet the device is found. The comparison
  // ignores case, and the record that FindPresentDevice fills in holds the machine's spelling, not
  // the lower-case text that was added.
  CBaseComponent lower;
  lower.AddSupportedDevice(u"pci\\ven_1234&dev_5678&subsys_def09abc");
  EXPECT_EQ(lower.IsHardwarePresent(), 1);
  PresentDeviceRecord record;
  EXPECT_EQ(lower.FindPresentDevice(u"PCI\\VEN_1234&DEV_5678&SUBSYS_DEF09ABC", &record), 1);
  EXPECT_EQ(std::u16string(record.hardware_id.c_str()), u"PCI\\VEN_1234&DEV_5678&SUBSYS_DEF09ABC");
  // The device does have revision 1, but IsHardwarePresent does not match IDs with a revision, so
  // a package must list the form without REV. The second ID belongs to a device that this machine
  // lacks.
  CBaseComponent other;
  other.AddSupportedDevice(u"PCI\\VEN_1234&DEV_5678&SUBSYS_DEF09ABC&REV_01");
  other.AddSupportedDevice(u"PCI\\VEN_8086&DEV_10FB");
  EXPECT_EQ(other.IsHardwarePresent(), 0);
}

TEST_F(OsSupportTest, PnpInstancesOfAService) {
  simtest::MachineDescription d;
  d.Pci("00:03.0").Vendor(0x1234).Device(0x5678).Subsystem(0x9ABC, 0xDEF0).Class(0x020000);
  // Windows lists the device instances of a service under its Enum key: Count gives their number,
  // and values named from "0" hold the instance paths. One service gets a legacy root entry, the
  // other an instance of the PCI device above.
  d.Set({{"registry HKLM\\SYSTEM\\CurrentControlSet\\Services\\legsvc\\Enum", "Count", "dword:1"},
         {"registry HKLM\\SYSTEM\\CurrentControlSet\\Services\\legsvc\\Enum", "0",
          "sz:Root\\LEGACY_LEGSVC\\0000"},
         {"registry HKLM\\SYSTEM\\CurrentControlSet\\Services\\pnpsvc\\Enum", "Count", "dword:1"},
         {"registry HKLM\\SYSTEM\\CurrentControlSet\\Services\\pnpsvc\\Enum", "0",
          "sz:PCI\\VEN_1234&DEV_5678\\3&1"}});
  Use(d);
  CBaseComponent component;
  EXPECT_EQ(component.HasPnpInstances(u"legsvc"), 1);  // no supported IDs
  component.AddSupportedDevice(u"PCI\\VEN_1234&DEV_5678&SUBSYS_DEF09ABC");
  // As soon as the component has a supported ID, a legacy root entry no longer counts; the
  // instance has to belong to a supported device. A service without an Enum key answers 0 as well.
  EXPECT_EQ(component.HasPnpInstances(u"legsvc"), 0);
  EXPECT_EQ(component.HasPnpInstances(u"pnpsvc"), 1);
  EXPECT_EQ(component.HasPnpInstances(u"nosvc"), 0);
  component.AddSupportedDevice(u"PCI\\VEN_1234&DEV_5678&SUBSYS_DEF09ABC");  // found twice
  EXPECT_EQ(component.HasPnpInstances(u"pnpsvc"), 0);
}

}  // namespace
