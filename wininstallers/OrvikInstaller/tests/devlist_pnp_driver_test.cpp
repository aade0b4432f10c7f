// A plug-and-play driver package: collected IDs and files, staging into the pnpdrvs folder and the
// update of each ID through newdev.dll, with the install results.
#include <newdev.h>
#include <setupapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devlist_fixture.h"
#include "sim/machine/programs.h"
#include "win2000_pnp_driver.h"

namespace {

using devlisttest::DevListMachine;

// Checks a driver package from its lists to the installed driver. The list tests need no machine
// and look only at what the Add methods collected. The install tests run on the fixture's
// simulated machine: they write the package, let the driver stage or install it, and then read the
// staged files and the registry to see what really happened. Failures are planned through the
// simulator or made by changing newdev.dll.
std::vector<std::string> Utf8List(const std::vector<CStr>& list) {
  std::vector<std::string> out;
  for (const CStr& s : list) out.push_back(winplat::ToUtf8(s.GetString()));
  return out;
}

using devlisttest::kId10G;
using devlisttest::kId40G;
// Has to name the folder that Install builds from the system drive and PNP_STAGING_FOLDER;
// otherwise the checks that nothing was staged would pass for the wrong reason.
const char kStaging[] = "C:\\RUVIZAVUV\\pnpdrvs";

TEST(PnpDriverLists, FilesWithTheirCompressedTwins) {
  struct Case {
    const char16_t* name;
    std::vector<std::string> listed;
  };
  // The cases sit around the limit of three: .b and .ab are short and get a _ appended, while .sys
  // and .html have their last character replaced.
  const Case cases[] = {
      {u"kqx64x64.sys", {"kqx64x64.sys", "kqx64x64.sy_"}}, {u"driver.b", {"driver.b", "driver.b_"}},
      {u"driver.ab", {"driver.ab", "driver.ab_"}},         {u"README", {"README", "README._"}},
      {u"page.html", {"page.html", "page.htm_"}},          {u"", {}},
  };
  for (const Case& c : cases) {
    CWin2000PnPDriver driver(u"x.inf", 1);
    driver.AddFile(c.name);
    driver.AddFile(c.name);  // a second time changes nothing
    EXPECT_EQ(Utf8List(driver.Files()), c.listed) << winplat::ToUtf8(c.name);
  }
}

TEST(PnpDriverLists, HardwareIdsOnceEach) {
  CWin2000PnPDriver driver(u"x.inf", 1);
  driver.AddHardwareId(kId10G);
  driver.AddHardwareId(kId10G);
  driver.AddHardwareId(u"pci\\ven_8086&dev_10fb&subsys_00f88086");  // exact comparison
  driver.AddDeviceId(u"PNP0A03");
  driver.AddDeviceId(u"808610FB");
  // The 16-character form expands to exactly kId10G, which is already listed, so five usable calls
  // after the first leave four entries in all.
  driver.AddDeviceId(u"808610FB00F88086");
  driver.AddDeviceId(u"80861");  // no form of that length
  EXPECT_EQ(Utf8List(driver.HardwareIds()),
            (std::vector<std::string>{"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086",
                                      "pci\\ven_8086&dev_10fb&subsys_00f88086", "*PNP0A03",
                                      "PCI\\VEN_8086&DEV_10FB"}));
}

class PnpDriverInstall : public DevListMachine {
 protected:
  // Follows a device to its driver: the first instance under Enum\PCI whose device name starts
  // with pci_id, its Driver value, and the InfPath of the class key that value names. Empty text
  // means that no driver is set.
  std::string DriverOf(const std::string& pci_id) {
    for (const std::string& device :
         reg().SubkeyNames("HKLM\\System\\CurrentControlSet\\Enum\\PCI"))
      if (device.rfind(pci_id, 0) == 0) {
        const std::string key = "HKLM\\System\\CurrentControlSet\\Enum\\PCI\\" + device;
        for (const std::string& instance : reg().SubkeyNames(key)) {
          auto driver = reg().GetString(key + "\\" + instance, "Driver");
          if (!driver) return "";
          return reg()
              .GetString("HKLM\\System\\CurrentControlSet\\Control\\Class\\" + *driver, "InfPath")
              .value_or("");
        }
      }
    return "";
  }
};

TEST_F(PnpDriverInstall, StagesThePackage) {
  ASSERT_NO_FATAL_FAILURE(WritePackage());
  CWin2000PnPDriver driver(u"kqx64x64.inf", 1);
  // The compressed twins are not in the package: the copy answers 0, the others are copied.
  EXPECT_EQ(driver.CopyPackageFiles(u"C:\\RUVIZAVUV\\pnpdrvs"), 0);
  // The order is that of collection: the INF, the catalogs, files named with @ while the CopyFiles
  // lines are read, and last the contents of the file sections. That is why kqxmsg.dll comes
  // before kqx64x64.sys although its line names kqx.files first.
  EXPECT_EQ(
      Utf8List(driver.Files()),
      (std::vector<std::string>{"kqx64x64.inf", "kqx64x64.in_", "kqx64x64.cat", "kqx64x64.ca_",
                                "kqx64amd.cat", "kqx64amd.ca_", "kqxmsg.dll", "kqxmsg.dl_",
                                "kqx64x64.sys", "kqx64x64.sy_", "PranelKQX.src", "PranelKQX.sr_"}));
  for (const char* f : {"kqx64x64.inf", "kqx64x64.cat", "kqx64amd.cat", "kqx64x64.sys",
                        "kqxmsg.dll", "PranelKQX.src"})
    EXPECT_EQ(ReadFile(std::string(kStaging) + "\\" + f), f == std::string("kqx64x64.inf")
                                                              ? devlisttest::kPackageInf
                                                              : std::string("contents of ") + f)
        << f;
  EXPECT_FALSE(Exists(std::string(kStaging) + "\\kqx64x64.sy_"));
}

TEST_F(PnpDriverInstall, FileSectionsPastFourThousandCharactersOfSectionNames) {
  // 300 sections of 28-character names come first: the list of names runs to 8700 characters.
  std::string inf;
  // The names overrun a buffer of 4096 characters and one of 8192 as well, so the reading loop has
  // to double twice, to 16384, before the list is whole.
  for (int i = 0; i < 300; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "[Filler.Section.Number.%05d]\r\nKey = value\r\n", i);
    inf += name;
  }
  // The package goes last, so its sections are the ones a cut list would lose.
  inf += devlisttest::kPackageInf;
  ASSERT_NO_FATAL_FAILURE(WritePackage(inf));
  CWin2000PnPDriver driver(u"kqx64x64.inf", 1);
  driver.CopyPackageFiles(u"C:\\RUVIZAVUV\\pnpdrvs");
  // Both files are named only in kqx.files, which is reached through the CopyFiles line of a
  // section past the fillers.
  EXPECT_TRUE(Exists(std::string(kStaging) + "\\kqx64x64.sys"));
  EXPECT_TRUE(Exists(std::string(kStaging) + "\\PranelKQX.src"));
}

TEST_F(PnpDriverInstall, NamesFromTheInfStayInTheirFolders) {
  std::string inf = devlisttest::kPackageInf;
  // The second field is the source name, so the INF now asks for ..\secret.txt. The counts 28 and
  // 11 are the lengths of the replaced texts.
  inf.replace(inf.find("PranelKQX.dll, PranelKQX.src"), 28, "x.dll, ..\\secret.txt");
  inf.replace(inf.find("@kqxmsg.dll"), 11, "@C:\\evil.dll");
  ASSERT_NO_FATAL_FAILURE(WritePackage(inf));
  // The file lies where ..\secret.txt leads from C:\pkg. Without the name check the copy would
  // succeed and land in C:\RUVIZAVUV.
  WriteFile("C:\\secret.txt", "not part of the package");
  CWin2000PnPDriver driver(u"kqx64x64.inf", 1);
  // Missing compressed twins give 0 as well, so it is the file checks below that show the refusal.
  EXPECT_EQ(driver.CopyPackageFiles(u"C:\\RUVIZAVUV\\pnpdrvs"), 0);
  EXPECT_FALSE(Exists("C:\\RUVIZAVUV\\secret.txt"));
  EXPECT_FALSE(Exists("C:\\RUVIZAVUV\\pnpdrvs\\secret.txt"));
  // A refused name is skipped and the remaining files are still copied.
  EXPECT_TRUE(Exists("C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.sys"));
  // An INF name that climbs is not opened.
  CWin2000PnPDriver outside(u"..\\kqx64x64.inf", 1);
  // With the INF unopened, only its own name and twin are listed, and both are refused.
  EXPECT_EQ(outside.CopyPackageFiles(u"C:\\RUVIZAVUV\\other"), 0);
  EXPECT_FALSE(Exists("C:\\RUVIZAVUV\\kqx64x64.inf"));
}

TEST_F(PnpDriverInstall, UpdatesEachIdOnceThroughNewdev) {
  ASSERT_NO_FATAL_FAILURE(WritePackage());
  CWin2000PnPDriver driver(u"kqx64x64.inf", 1);
  driver.AddHardwareId(kId10G);
  driver.AddHardwareId(kId40G);
  driver.AddHardwareId(kId10G);
  // A third update would fail: there are two.
  sim::FailCall("UpdateDriverForPlugAndPlayDevicesW", ERROR_GEN_FAILURE, 3);
  // Install succeeds although the twins are missing, because it does not use the result of the
  // staging.
  EXPECT_EQ(driver.Install(0, 0), 0);
  EXPECT_EQ(driver.IsRebootRequired(), 0);
  EXPECT_EQ(ReadFile(std::string(kStaging) + "\\kqx64x64.inf"), devlisttest::kPackageInf);
  // Both functions end on the same published INF, the first replacing its miniport's driver and
  // the second getting its first one.
  EXPECT_EQ(DriverOf("VEN_8086&DEV_10FB"), "oem0.inf");
  EXPECT_EQ(DriverOf("VEN_8086&DEV_1572"), "oem0.inf");
  EXPECT_TRUE(Exists("C:\\Windows\\System32\\drivers\\kqx64x64.sys"));
}

TEST_F(PnpDriverInstall, RebootFlagIsTheOrOfEveryUpdate) {
  // This replaces the machine that SetUp opened, so it comes before the package is written to it.
  OpenMachine({{"device installer", "in use", "PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086&REV_01"}});
  ASSERT_NO_FATAL_FAILURE(WritePackage());
  CWin2000PnPDriver driver(u"kqx64x64.inf", 1);
  // The ID in use goes first, so the second update, which needs no restart, must not clear the
  // flag.
  driver.AddHardwareId(kId10G);  // in use: needs a restart
  driver.AddHardwareId(kId40G);  // does not
  EXPECT_EQ(driver.Install(0, 0), 0);
  EXPECT_EQ(driver.IsRebootRequired(), 1);
}

TEST_F(PnpDriverInstall, Results) {
  ASSERT_NO_FATAL_FAILURE(WritePackage());
  {
    // No IDs: 1, or 0 when the caller kept no-overwrite and left a device alone.
    CWin2000PnPDriver driver(u"kqx64x64.inf", 1);
    EXPECT_EQ(driver.Install(0, 0), 1);
    EXPECT_EQ(driver.Install(1, 0), 1);
    EXPECT_EQ(driver.Install(0, 1), 1);
    EXPECT_EQ(driver.Install(1, 1), 0);
    // Without IDs Install returns before it loads newdev.dll or copies a file.
    EXPECT_FALSE(Exists(kStaging));
  }
  {
    // One update fails (the INF has no model for the ID), the other still runs: 4.
    CWin2000PnPDriver driver(u"kqx64x64.inf", 1);
    // The failing ID goes first to show that the loop carries on to the next one.
    driver.AddHardwareId(u"PCI\\VEN_8086&DEV_10FB&CC_020000");
    driver.AddHardwareId(kId40G);
    EXPECT_EQ(driver.Install(0, 0), 4);
    EXPECT_EQ(DriverOf("VEN_8086&DEV_1572"), "oem0.inf");
  }
  {
    // The entry point missing from newdev.dll: 3, and nothing staged.
    sim::InstallFile(std::string(TEST_PROGRAM_DIR) + "/test_coinstaller.dll",
                     "C:\\Windows\\System32\\newdev.dll");
    // The blocks share one machine, so the folder staged by the block before is removed; otherwise
    // the check below would find it.
    std::filesystem::remove_all(Host(kStaging));
    CWin2000PnPDriver driver(u"kqx64x64.inf", 1);
    driver.AddHardwareId(kId10G);
    EXPECT_EQ(driver.Install(0, 0), 3);
    EXPECT_FALSE(Exists(kStaging));
  }
  {
    // No newdev.dll in the system folder: 2.
    std::filesystem::remove_all(Host("C:\\Windows\\System32\\newdev.dll"));
    CWin2000PnPDriver driver(u"kqx64x64.inf", 1);
    driver.AddHardwareId(kId10G);
    EXPECT_EQ(driver.Install(0, 0), 2);
    EXPECT_FALSE(Exists(kStaging));
  }
  // Its only update that reached newdev.dll was the failing one; the last two blocks returned
  // before any update.
  EXPECT_NE(DriverOf("VEN_8086&DEV_10FB"), "oem0.inf") << "the 10G function kept its driver";
}

}  // namespace
