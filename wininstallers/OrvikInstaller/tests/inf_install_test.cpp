// The plug-in's INF interpreter and the installs by INF type: file lists per destination folder,
// registry, services, software settings, root-device keys, files in use and bad input.
#include <gtest/gtest.h>

#include <windows.h>

#include "base_component.h"
#include "inf.h"
#include "plugin_fixture.h"
#include "sim/machine/restart.h"
#include "sim/machine/services.h"

namespace {

using namespace plugintest;

// A legacy driver package: two file lists into the drivers folder and a sub-folder of the system
// folder, a deletion, a rename, a service and its software settings.
std::string LegacyInf(const std::string& destination_dirs =
                          "[DestinationDirs]\r\n"
                          "DefaultDestDir = 12\r\n"
                          "Files.Sub = 11,orvik\\tools\r\n",
                      const std::string& extra = "") {
  // The destination_dirs argument brings its own section header, so an empty string leaves the
  // whole section out. In the copy and rename lists the target comes first and the source second:
  // cfg_source.dat is installed as orvlegcfg.dat. NoSuchList has no section and absent.sys is not
  // created by the fixture, so a plain install also passes over a missing list and a missing file
  // to delete.
  return "[Version]\r\nSignature = \"$Windows NT$\"\r\n" + destination_dirs +
         "[Install]\r\n"
         "CopyFiles = Files.Drv, Files.Sub, NoSuchList\r\n"
         "DelFiles = Files.Old\r\n"
         "RenFiles = Files.Ren\r\n"
         "AddReg = Install.Reg\r\n"
         "[Install.Services]\r\nAddService = orvleg, 0, Service.Install\r\n"
         "[Install.SoftwareSettings]\r\nAddReg = Software.Reg\r\n"
         "[Service.Install]\r\nServiceType = 1\r\nStartType = 3\r\nErrorControl = 1\r\n"
         "ServiceBinary = %12%\\orvleg.sys\r\n"
         "[Files.Drv]\r\norvleg.sys\r\norvlegcfg.dat, cfg_source.dat\r\n"
         "[Files.Sub]\r\ntool.exe\r\n"
         "[Files.Old]\r\nobsolete.sys\r\nabsent.sys\r\n"
         "[Files.Ren]\r\nrenamed.ini, before.ini\r\n"
         "[Install.Reg]\r\nHKLM, Software\\Orvik\\Legacy, Installed, 0x10001, 1\r\n"
         "[Software.Reg]\r\nHKR,, Speed, 0x10001, 100\r\n" +
         extra;
}

class InfInstallTest : public PackageTest {
 protected:
  // Puts the package's sources in C:\pkg and, in the drivers folder, the two files that the INF
  // deletes and renames. It needs an open machine, and its files are gone once a test opens
  // another one.
  void WritePackage(const std::string& inf) {
    WriteFile("C:\\pkg\\orvleg.inf", inf);
    WriteFile("C:\\pkg\\orvleg.sys", "driver v2");
    WriteFile("C:\\pkg\\cfg_source.dat", "config");
    WriteFile("C:\\pkg\\tool.exe", "tool");
    WriteFile(std::string(kDrivers) + "obsolete.sys", "old");
    WriteFile(std::string(kDrivers) + "before.ini", "ini");
  }

  // A missing value, or one that is not a REG_DWORD, reads as 0xDEAD. The tests expect 1 and 100,
  // so a failed read cannot pass for a match.
  static DWORD ReadDword(const char16_t* path, const char16_t* name) {
    DWORD value = 0xDEAD, size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
      return 0xDEAD;
    return value;
  }

  // A component with the install file's INF entry.
  void Component(CBaseComponent* component, const char16_t* inf, int type) {
    component->SetInfFile(inf, type);
  }

  // The tests close the component's log before they read it here.
  std::string SharedLog() { return ReadFile(LogFolder() + "zpksetup.log"); }
};

TEST_F(InfInstallTest, LegacyInstallCopiesDeletesRenamesAndRegisters) {
  WritePackage(LegacyInf());
  CBaseComponent component;
  Component(&component, u"orvleg.inf", INF_TYPE_LEGACY);
  component.GetLog()->Open();
  WCHAR message[1024] = {};
  // Install answers 1 when the work is done, 2 when a restart has to finish it and 0 on failure.
  // On success the message buffer stays empty.
  EXPECT_EQ(component.Install(0, nullptr, message, 0, u"en"), 1);
  component.GetLog()->Close();
  EXPECT_EQ(message[0], 0);

  EXPECT_EQ(ReadFile(std::string(kDrivers) + "orvleg.sys"), "driver v2");
  EXPECT_EQ(ReadFile(std::string(kDrivers) + "orvlegcfg.dat"), "config");
  EXPECT_EQ(ReadFile("C:\\Windows\\System32\\orvik\\tools\\tool.exe"), "tool");
  EXPECT_FALSE(Exists(std::string(kDrivers) + "obsolete.sys"));
  EXPECT_FALSE(Exists(std::string(kDrivers) + "before.ini"));
  EXPECT_EQ(ReadFile(std::string(kDrivers) + "renamed.ini"), "ini");
  // The type 0x10001 in an AddReg line stands for a REG_DWORD, so the data arrives as a number and
  // not as text.
  EXPECT_EQ(ReadDword(u"Software\\Orvik\\Legacy", u"Installed"), 1u);
  // HKR in the software settings is relative to the driver's own key. For this service that is the
  // Device0 key below its service key, not the service key itself.
  EXPECT_EQ(ReadDword(u"System\\CurrentControlSet\\Services\\orvleg\\Device0", u"Speed"), 100u);
  sim::ServiceConfig config;
  ASSERT_EQ(sim::Machine::Current().Get<sim::ServiceManager>().GetConfig("orvleg", &config), 0u);
  EXPECT_EQ(config.type, 1u);
  // Nothing is left for a restart, which agrees with the answer 1 instead of 2.
  EXPECT_TRUE(sim::PendingFileOperations(sim::Machine::Current()).empty());

  std::string log = SharedLog();
  EXPECT_NE(log.find("Initiating installation... \r\n"), std::string::npos) << log;

  // Installing the services again: the service exists, which is no failure.
  CInf again(u"orvleg.inf");
  EXPECT_EQ(again.InstallServices(u"Install.Services"), 1);
  // A rename whose new name exists fails the list.
  WriteFile(std::string(kDrivers) + "before.ini", "ini");
  // renamed.ini is still there from the install above. With before.ini written again the source
  // exists, so the existing target is what makes the list fail.
  EXPECT_EQ(again.ProcessRenFiles(u"Install"), 0);
}

TEST_F(InfInstallTest, DestinationFoldersByListName) {
  // An empty folder stands for a list without a destination. A list's own entry wins over
  // DefaultDestDir, which serves the lists that are not named. With two usable entries, no default
  // and no match, as for Missing, there is no folder.
  struct Case {
    std::string dirs;
    const char16_t* list;
    std::u16string folder;
  } cases[] = {
      {"DefaultDestDir = 12\r\n", u"Anything", u"C:\\Windows\\system32\\drivers"},
      {"DefaultDestDir = 11\r\nFiles.Drv = 12\r\n", u"Files.Drv",
       u"C:\\Windows\\system32\\drivers"},
      {"DefaultDestDir = 11\r\nFiles.Drv = 12\r\n", u"Other", u"C:\\Windows\\system32"},
      // The list's name is compared with its letter case.
      {"DefaultDestDir = 11\r\nFiles.Drv = 12\r\n", u"files.drv", u"C:\\Windows\\system32"},
      {"Files.Sub = 11,sub\r\nOther = 10\r\n", u"Files.Sub", u"C:\\Windows\\system32\\sub"},
      {"Files.Sub = 11,sub\r\nOther = 10\r\n", u"Missing", u""},
      {"Fonts = 20\r\nHelp = 18\r\n", u"Fonts", u"C:\\Windows\\fonts"},
      {"Inf = 17\r\nHelp = 18\r\n", u"Help", u"C:\\Windows\\help"},
      {"Drive = 24\r\nHelp = 18\r\n", u"Drive", u"C:"},
      // A directory id the interpreter does not know gives no folder; that line is dropped, and
      // the one pair left serves every list.
      {"Odd = 99\r\nHelp = 18\r\n", u"Odd", u"C:\\Windows\\help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dirs);
    WriteFile("C:\\pkg\\dirs.inf",
              "[Version]\r\nSignature=\"$Windows NT$\"\r\n[DestinationDirs]\r\n" + c.dirs);
    // Each round rewrites dirs.inf and opens it through a new CInf, so the entries of the round
    // before do not carry over.
    CInf inf(u"dirs.inf");
    CStr folder;
    // The answer is 0 just where the case expects no folder. The comparison that follows then also
    // checks that the folder string is still empty.
    EXPECT_EQ(inf.GetDestinationDir(c.list, &folder), c.folder.empty() ? 0 : 1);
    // Letter case is ignored because the table spells the system folder in one way and the machine
    // may spell it in another.
    EXPECT_EQ(folder.CompareNoCase(c.folder.c_str()), 0) << winplat::ToUtf8(folder.c_str());
  }
  CInf inf(u"dirs.inf");
  CStr folder;
  // This asks for a directory id directly, with no list name, so the entries left in dirs.inf play
  // no part.
  EXPECT_EQ(inf.GetDirIdPath(16422, &folder), 1);
  EXPECT_EQ(folder.CompareNoCase(u"C:\\Program Files"), 0) << winplat::ToUtf8(folder.c_str());
}

TEST_F(InfInstallTest, CopyFlagsKeepAnExistingTarget) {
  // The fourth field of a copy line holds its flags. kept.sys carries 16 and kept2.sys carries
  // 65536, and either value leaves an existing target alone. new.sys carries 16 as well but has no
  // target yet, so it is copied.
  WritePackage(LegacyInf("[DestinationDirs]\r\nDefaultDestDir = 12\r\n",
                         "[Keep]\r\nCopyFiles = Keep.Files\r\n"
                         "[Keep.Files]\r\nkept.sys,,,16\r\nkept2.sys,,,65536\r\nnew.sys,,,16\r\n"));
  WriteFile("C:\\pkg\\kept.sys", "new");
  WriteFile("C:\\pkg\\kept2.sys", "new");
  WriteFile("C:\\pkg\\new.sys", "new");
  WriteFile(std::string(kDrivers) + "kept.sys", "mine");
  WriteFile(std::string(kDrivers) + "kept2.sys", "mine");
  CInf inf(u"orvleg.inf");
  // A file that was kept is no failure: the list still answers 1.
  EXPECT_EQ(inf.ProcessCopyFiles(u"Keep"), 1);
  EXPECT_EQ(ReadFile(std::string(kDrivers) + "kept.sys"), "mine");
  EXPECT_EQ(ReadFile(std::string(kDrivers) + "kept2.sys"), "mine");
  EXPECT_EQ(ReadFile(std::string(kDrivers) + "new.sys"), "new");
}

TEST_F(InfInstallTest, ATargetInUseIsReplacedAtTheRestart) {
  // Without an entry of its own, Files.Sub falls back to the default folder, so tool.exe goes to
  // the drivers folder here.
  WritePackage(LegacyInf("[DestinationDirs]\r\nDefaultDestDir = 12\r\n"));
  // The driver runs from the target file.
  WriteFile(std::string(kDrivers) + "orvleg.sys", "driver v1");
  // The simulated driver needs a load routine that answers 0, or the service below would not start
  // and its file would not be in use. The second routine, for unloading, has nothing to do.
  sim::RegisterKernelDriver("orvleg.sys", {[](const std::string&) { return 0u; }, [] {}});
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE running =
      CreateServiceW(scm, u"orvleg", u"orvleg", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"System32\\drivers\\orvleg.sys",
                     nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(StartServiceW(running, 0, nullptr));
  // Closing the handles does not stop the service. The driver keeps running, and its file stays in
  // use during the install.
  CloseServiceHandle(running);
  CloseServiceHandle(scm);

  CBaseComponent component;
  component.SetInfFile(u"orvleg.inf", INF_TYPE_LEGACY);
  WCHAR message[1024] = {};
  // 2 tells the caller that the install went through but needs a restart. Until then the old
  // driver file stays in place, as the next line checks.
  EXPECT_EQ(component.Install(0, nullptr, message, 0, u"en"), 2);
  EXPECT_EQ(ReadFile(std::string(kDrivers) + "orvleg.sys"), "driver v1");
  auto pending = sim::PendingFileOperations(sim::Machine::Current());
  // Of the files in the package just the one in use has to wait; the others were copied at once.
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(pending[0].replace);
  // The replacement waits in the target's own folder.
  EXPECT_EQ(
      winplat::ToLowerAscii(pending[0].from).rfind("c:\\windows\\system32\\drivers\\orvleg", 0), 0u)
      << pending[0].from;
  // The pending entry's source already holds the new contents, so the restart does not depend on
  // the package still being in C:\pkg.
  EXPECT_EQ(ReadFile(pending[0].from), "driver v2");

  // The restart carries out the pending replacement: the target then holds version 2 and the
  // waiting file is gone.
  sim::RestartMachine(sim::Machine::Current());
  // The registration is made by driver name without a machine, so the test takes it back itself
  // instead of leaving it to the next machine.
  sim::UnregisterKernelDriver("orvleg.sys");
  EXPECT_EQ(ReadFile(std::string(kDrivers) + "orvleg.sys"), "driver v2");
  EXPECT_FALSE(Exists(pending[0].from));
}

TEST_F(InfInstallTest, AFileInUseIsDeletedAndRenamedAtTheRestart) {
  // The 1 in the fourth field of the deletion line asks for the deletion at the next restart.
  // Nothing holds flagged.sys open here; the flag alone causes the delay.
  WritePackage(LegacyInf("[DestinationDirs]\r\nDefaultDestDir = 12\r\n",
                         "[Later]\r\nDelFiles = Later.Del\r\n"
                         "[Later.Del]\r\nflagged.sys,,,1\r\n"));
  WriteFile(std::string(kDrivers) + "flagged.sys", "x");
  CInf inf(u"orvleg.inf");
  // A postponed deletion counts as success. That a restart is needed is reported separately,
  // through the reboot flag of the same CInf object.
  EXPECT_EQ(inf.ProcessDelFiles(u"Later"), 1);
  EXPECT_EQ(inf.IsRebootFlagSet(), 1);
  EXPECT_TRUE(Exists(std::string(kDrivers) + "flagged.sys"));
  sim::RestartMachine(sim::Machine::Current());
  EXPECT_FALSE(Exists(std::string(kDrivers) + "flagged.sys"));
}

TEST_F(InfInstallTest, UnknownTypeMissingInfSourceOrDestinationDirs) {
  // An unknown INF type: row 0's message, the English text in the log with the error prefix.
  {
    // SetInfFile is not called, so the component keeps the type it was built with, which Install
    // does not know.
    CBaseComponent component;
    component.GetLog()->Open();
    WCHAR message[1024] = {};
    EXPECT_EQ(component.Install(0, nullptr, message, 0, u"ja"), 0);
    component.GetLog()->Close();
    // The caller gets the text in the requested language, Japanese here, while the log check below
    // expects the English one.
    EXPECT_EQ(std::u16string(message),
              u"不明なINFファイル タイプです -- インストールを続行できません");
    EXPECT_NE(SharedLog().find("**ERROR** - Unknown INF file type -- installation will not "
                               "continue.\r\n"),
              std::string::npos)
        << SharedLog();
  }
  // An empty inf means that no INF file is written at all, which differs from LegacyInf(""), an
  // INF that just lacks its destination section.
  struct Case {
    const char* name;
    std::string inf;
    bool write_sources;
  } cases[] = {
      {"missing INF", "", true},
      {"missing source file", LegacyInf(), false},
      {"no DestinationDirs", LegacyInf(""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh machine for each case removes the INF and the sources of the case before, which
    // would otherwise hide a missing file.
    OpenMachine(simtest::MachineDescription());
    if (!c.inf.empty()) WriteFile("C:\\pkg\\orvleg.inf", c.inf);
    if (c.write_sources) WriteFile("C:\\pkg\\orvleg.sys", "driver v2");
    CBaseComponent component;
    component.SetInfFile(u"orvleg.inf", INF_TYPE_LEGACY);
    WCHAR message[1024] = {};
    EXPECT_EQ(component.Install(0, nullptr, message, 0, u"en"), 0);
    EXPECT_FALSE(Exists(std::string(kDrivers) + "orvleg.sys"));
    EXPECT_FALSE(Exists("C:\\Windows\\System32\\orvik\\tools\\tool.exe"));
  }
}

TEST_F(InfInstallTest, NamesFromTheInfStayInTheirFolders) {
  // The first three columns of a path decide where it would land. From the drivers folder,
  // ..\..\evil.sys leads to C:\Windows\evil.sys, and from the system folder the sub-folder ..\..
  // leads to C:\, hence the places checked below. "C:evil.sys" names a drive without a root, and
  // "\evil.sys" starts at the root of the drive.
  struct Case {
    const char* name;
    std::string dirs;
    std::string list;
  } cases[] = {
      {"target climbs", "DefaultDestDir = 12\r\n", "..\\..\\evil.sys, orvleg.sys\r\n"},
      {"source climbs", "DefaultDestDir = 12\r\n", "evil.sys, ..\\secret.txt\r\n"},
      {"drive in name", "DefaultDestDir = 12\r\n", "C:evil.sys, orvleg.sys\r\n"},
      {"rooted name", "DefaultDestDir = 12\r\n", "\\evil.sys, orvleg.sys\r\n"},
      {"sub-folder climbs", "DefaultDestDir = 11,..\\..\r\n", "evil.sys, orvleg.sys\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenMachine(simtest::MachineDescription());
    // This file really exists where ..\secret.txt leads from C:\pkg. The copy therefore fails
    // because of the name and not for want of a source; orvleg.sys serves the same purpose in the
    // other cases.
    WriteFile("C:\\secret.txt", "secret");
    WriteFile("C:\\pkg\\orvleg.sys", "driver");
    WriteFile("C:\\pkg\\unsafe.inf",
              "[Version]\r\nSignature=\"$Windows NT$\"\r\n"
              "[DestinationDirs]\r\n" +
                  c.dirs + "[Inst]\r\nCopyFiles = Files\r\n[Files]\r\n" + c.list);
    CInf inf(u"unsafe.inf");
    int reboot = 0;
    // One such name fails the whole section, and no evil.sys may appear in any of the three
    // places.
    EXPECT_EQ(inf.InstallSection(u"Inst", &reboot), 0);
    EXPECT_FALSE(Exists("C:\\evil.sys"));
    EXPECT_FALSE(Exists("C:\\Windows\\evil.sys"));
    EXPECT_FALSE(Exists(std::string(kDrivers) + "evil.sys"));
  }
  // A rename pair that climbs out of the folder.
  OpenMachine(simtest::MachineDescription());
  // The source of the rename exists, so the climbing new name, which comes first in the pair, is
  // what fails it. The file must keep its old name.
  WriteFile(std::string(kDrivers) + "a.ini", "a");
  WriteFile("C:\\pkg\\ren.inf",
            "[Version]\r\nSignature=\"$Windows NT$\"\r\n[DestinationDirs]\r\nDefaultDestDir=12\r\n"
            "[Inst]\r\nRenFiles = Ren\r\n[Ren]\r\n..\\..\\a.ini, a.ini\r\n");
  CInf inf(u"ren.inf");
  EXPECT_EQ(inf.ProcessRenFiles(u"Inst"), 0);
  EXPECT_TRUE(Exists(std::string(kDrivers) + "a.ini"));
}

TEST_F(InfInstallTest, VirtualInstallAndExistingDeviceKeys) {
  // The copy list and the service hang on the install section's name: [Virt] has its services in
  // [Virt.Services]. This INF has no [Manufacturer] section, unlike the one used for new root
  // devices further down.
  const std::string inf =
      "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=System\r\n"
      "ClassGUID={4D36E97D-E325-11CE-BFC1-08002BE10318}\r\n"
      "[DestinationDirs]\r\nDefaultDestDir=12\r\n"
      "[Virt]\r\nCopyFiles = Virt.Files\r\n"
      "[Virt.Services]\r\nAddService = OrvVirt, 2, Virt.Service\r\n"
      "[Virt.Service]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\n"
      "ServiceBinary=%12%\\orvvirt.sys\r\n"
      "[Virt.Files]\r\norvvirt.sys\r\n";
  WriteFile("C:\\pkg\\virt.inf", inf);
  WriteFile("C:\\pkg\\orvvirt.sys", "virtual");
  // The device of the upper-cased service name exists already: no new device is made.
  HKEY key;
  // The key is spelled ORVVIRT because the device is looked up by the upper-cased service name,
  // while the service itself keeps the spelling OrvVirt.
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Enum\\Root\\ORVVIRT\\0000",
                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  RegCloseKey(key);
  CInf probe(u"virt.inf");
  WCHAR service[256];
  // With a null section name the INF is asked to find its service by itself. The name comes back
  // in the letter case of the AddService line.
  ASSERT_EQ(probe.GetServiceName(nullptr, service, 256), 1);
  EXPECT_EQ(std::u16string(service), u"OrvVirt");
  DWORD start = 0;
  // The start type is read from the service's own section, StartType=3 in [Virt.Service].
  ASSERT_EQ(probe.GetServiceStartType(nullptr, &start), 1);
  EXPECT_EQ(start, 3u);
  EXPECT_EQ(std::u16string(probe.GetClass()), u"System");
  EXPECT_EQ(probe.GetSignature() != nullptr, true);

  CBaseComponent component;
  component.SetInfFile(u"virt.inf", INF_TYPE_VIRTUAL);
  component.GetLog()->Open();
  WCHAR message[1024] = {};
  EXPECT_EQ(component.Install(0, nullptr, message, 0, u"en"), 1);
  component.GetLog()->Close();
  EXPECT_EQ(ReadFile(std::string(kDrivers) + "orvvirt.sys"), "virtual");
  sim::ServiceConfig config;
  // The service must be registered although the device was already there: finding the device skips
  // just its creation.
  EXPECT_EQ(sim::Machine::Current().Get<sim::ServiceManager>().GetConfig("OrvVirt", &config), 0u);
  // VIRTUAL writes the empty line and no type line.
  EXPECT_EQ(SharedLog().find("Type="), std::string::npos);
}

}  // namespace

namespace {

using namespace plugintest;

class InfRootDeviceTest : public PackageTest {
 protected:
  // The base SetUp must run first because it opens the machine that receives the key. The key
  // makes the INF's class known; without it no root device is created, as the last test of this
  // fixture shows.
  void SetUp() override {
    PackageTest::SetUp();
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"System\\CurrentControlSet\\Control\\Class\\"
                              u"{4D36E97D-E325-11CE-BFC1-08002BE10318}",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: 6 characters and a null, 2 bytes each,
    // make 14.
    RegSetValueExW(key, u"Class", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"System"), 14);
    RegCloseKey(key);
  }

  // One name serves as the service, the driver file and the last part of the hardware id
  // root\<service>. The models section carries the NTamd64 decoration that the manufacturer line
  // announces, so the two must change together.
  static std::string Inf(const std::string& service) {
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=System\r\n"
           "ClassGUID={4D36E97D-E325-11CE-BFC1-08002BE10318}\r\nProvider=Orvik\r\n"
           "DriverVer=01/02/2020,1.2.3.4\r\n"
           "[DestinationDirs]\r\nDefaultDestDir=12\r\n"
           "[Manufacturer]\r\nOrvik=Models,NTamd64\r\n"
           "[Models.NTamd64]\r\n\"Orvik root driver\" = Root.Install, root\\" +
           service +
           "\r\n"
           "[Root.Install]\r\nCopyFiles = Root.Files\r\n"
           "[Root.Install.Services]\r\nAddService = " +
           service +
           ", 2, Root.Service\r\n"
           "[Root.Service]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\n"
           "ServiceBinary=%12%\\" +
           service +
           ".sys\r\n"
           "[Root.Files]\r\n" +
           service + ".sys\r\n";
  }

  // A key that cannot be opened for whatever reason counts as missing.
  static bool KeyExists(const char16_t* path) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
};

TEST_F(InfRootDeviceTest, LegacyAndVirtualDriversGetTheirRootDevice) {
  // The device key is made from the upper-cased service name. A legacy driver gets the prefix
  // LEGACY_ in addition and a virtual one does not: orvleg gives LEGACY_ORVLEG and orvVirt gives
  // ORVVIRT.
  struct Case {
    const char* service;
    int type;
    const char16_t* device;
  } cases[] = {
      {"orvleg", INF_TYPE_LEGACY, u"System\\CurrentControlSet\\Enum\\Root\\LEGACY_ORVLEG\\0000"},
      {"orvVirt", INF_TYPE_VIRTUAL, u"System\\CurrentControlSet\\Enum\\Root\\ORVVIRT\\0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    WriteFile("C:\\pkg\\root.inf", Inf(c.service));
    WriteFile(std::string("C:\\pkg\\") + c.service + ".sys", "driver");
    CBaseComponent component;
    component.SetInfFile(u"root.inf", c.type);
    WCHAR message[1024] = {};
    EXPECT_EQ(component.Install(0, nullptr, message, 0, u"en"), 1);
    EXPECT_TRUE(KeyExists(c.device));
    WCHAR guid[64] = {};
    // RegGetValueW takes the buffer's size in bytes and writes back the length of the data.
    DWORD size = sizeof(guid);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, c.device, u"ClassGUID", RRF_RT_REG_SZ, nullptr, guid,
                           &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(guid), u"{4D36E97D-E325-11CE-BFC1-08002BE10318}");
    // The class installer bound the INF's driver to it.
    WCHAR driver[64] = {};
    // The call before replaced the size with the length of the GUID text, so it has to be set
    // again for this buffer.
    size = sizeof(driver);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, c.device, u"Driver", RRF_RT_REG_SZ, nullptr, driver,
                           &size),
              ERROR_SUCCESS);
    // A second install finds the device and makes no other.
    CBaseComponent again;
    again.SetInfFile(u"root.inf", c.type);
    EXPECT_EQ(again.Install(0, nullptr, message, 0, u"en"), 1);
    std::u16string second(c.device);
    // Changing the last digit turns instance 0000 into 0001, the key that a second device would
    // get.
    second.replace(second.size() - 1, 1, u"1");
    EXPECT_FALSE(KeyExists(second.c_str()));
  }
}

TEST_F(InfRootDeviceTest, AClassWithoutSetupClassCreatesNoDevice) {
  WriteFile("C:\\pkg\\root.inf", Inf("orvleg"));
  WriteFile("C:\\pkg\\orvleg.sys", "driver");
  // Takes away the class key that SetUp made, so the INF names a class that the machine does not
  // have.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                 u"System\\CurrentControlSet\\Control\\Class\\"
                 u"{4D36E97D-E325-11CE-BFC1-08002BE10318}");
  CInf inf(u"root.inf");
  // Starts at 1 so that the 0 checked below shows that the call itself cleared it.
  int reboot = 1;
  EXPECT_EQ(inf.CreateRootDevice(&reboot), 0);
  EXPECT_EQ(reboot, 0);
  EXPECT_FALSE(KeyExists(u"System\\CurrentControlSet\\Enum\\Root\\LEGACY_ORVLEG\\0000"));
}

}  // namespace

namespace {

using namespace plugintest;

class InfShellExecuteTest : public PackageTest {};

TEST_F(InfShellExecuteTest, AProgramThatDoesNotOpenFailsTheInstall) {
  WriteFile("C:\\pkg\\orvleg.inf", LegacyInf("[DestinationDirs]\r\nDefaultDestDir = 12\r\n"));
  for (const char* name : {"orvleg.sys", "cfg_source.dat", "tool.exe"})
    WriteFile(std::string("C:\\pkg\\") + name, "x");
  // The INF's rename needs this file. With it in place the driver part succeeds, and the failure
  // can come from the program alone.
  WriteFile("C:\\Windows\\System32\\drivers\\before.ini", "ini");
  WriteFile("C:\\pkg\\readme.txt", "text");
  // The two files fail in different ways: missing.exe does not exist, while readme.txt exists but
  // cannot be opened as a program on this machine. The Japanese request expects the English text
  // because this message has no translation.
  struct Case {
    const char* file;
    const char16_t* language;
    std::u16string message;
  } cases[] = {
      {"C:\\pkg\\missing.exe", u"en", u"An error occurred during the ShellExecute command."},
      {"C:\\pkg\\readme.txt", u"ja", u"An error occurred during the ShellExecute command."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The XML replaces SetInfFile here: it names the INF with its type and section, and the
    // program to open once the driver is installed.
    WriteFile("C:\\pkg\\install.xml",
              std::string("<?xml version=\"1.0\"?>\n<zpk_install><inf_information>"
                          "<inf_file filename=\"orvleg.inf\" type=\"LEGACY\" section=\"Install\"/>"
                          "</inf_information><ShellExecute><ShellExecute_Info file=\"") +
                  c.file + "\" DefaultDir=\"C:\\pkg\"/></ShellExecute></zpk_install>\n");
    CBaseComponent component;
    // ReadInstallXml answers 0 on success, the opposite of Install, where 0 is a failure.
    ASSERT_EQ(component.ReadInstallXml(u"install.xml"), 0);
    WCHAR message[1024] = {};
    EXPECT_EQ(component.Install(0, nullptr, message, 0, c.language), 0);
    EXPECT_EQ(std::u16string(message), c.message);
    // The driver installation itself went through.
    EXPECT_TRUE(Exists("C:\\Windows\\System32\\drivers\\orvleg.sys"));
    // The second round runs on the same machine. A renamed.ini left from the first would fail the
    // rename, and without a new before.ini there would be nothing to rename.
    DeleteFileW(u"C:\\Windows\\System32\\drivers\\renamed.ini");
    WriteFile("C:\\Windows\\System32\\drivers\\before.ini", "ini");
  }
}

}  // namespace
