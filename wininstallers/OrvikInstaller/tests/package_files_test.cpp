// The package definition, install and dependency files: finding the definition, every field the
// plug-in reads, the compact hardware IDs, the edition names and names that leave their folder.
#include "base_component.h"
#include "plugin_fixture.h"

namespace {

using namespace plugintest;

// Unlike OsSupportTest, this class leaves the fixture's set-up in place, so the tests can write to
// C:\pkg at once without describing a machine.
class PackageFilesTest : public PackageTest {};

TEST_F(PackageFilesTest, FindsTheFirstValidDefinition) {
  CBaseComponent component;
  WCHAR name[MAX_PATH];
  EXPECT_EQ(component.FindPackageXml(name, MAX_PATH), 0);  // no cp*.xml at all

  // Each of these files fails for a different reason: no XML, the wrong root element, or a valid
  // definition under a name that does not fit cp*.xml. Since cp2.xml will be the only valid
  // candidate, the result does not depend on the order in which the folder is searched.
  WriteFile("C:\\pkg\\cp1.xml", "this is not XML");
  WriteFile("C:\\pkg\\cp3.xml", "<other_root/>");
  WriteFile("C:\\pkg\\package.xml", Definition(""));  // not cp*.xml
  EXPECT_EQ(component.FindPackageXml(name, MAX_PATH), 0);
  WriteFile("C:\\pkg\\cp2.xml", Definition(""));
  ASSERT_EQ(component.FindPackageXml(name, MAX_PATH), 1);
  EXPECT_EQ(std::u16string(name), u"cp2.xml");
  // A buffer that is too small makes the search fail; the name is not cut short.
  EXPECT_EQ(component.FindPackageXml(name, 7), 0);  // "cp2.xml" needs 8 characters
}

TEST_F(PackageFilesTest, ReadResults) {
  WriteFile("C:\\pkg\\bad.xml", "<zpk_package><filename>");
  WriteFile("C:\\pkg\\cp1.xml", Definition(""));
  // The codes are 0 for read, 1 for already read, 3 for a missing file, 4 for a null name and 5
  // for text that cannot be parsed. A null name leaves the component usable, but a failed parse
  // does not: the good file read next gives 1. After a 5, a new component is needed.
  CBaseComponent component;
  EXPECT_EQ(component.ReadPackageXml(nullptr), 4);
  EXPECT_EQ(component.ReadPackageXml(u"bad.xml"), 5);
  EXPECT_EQ(component.ReadPackageXml(u"cp1.xml"), 1);  // the reader exists: read once only
  CBaseComponent second;
  EXPECT_EQ(second.ReadPackageXml(u"missing.xml"), 3);
  CBaseComponent third;
  EXPECT_EQ(third.ReadPackageXml(u"cp1.xml"), 0);
  EXPECT_EQ(std::u16string(third.GetComponentName()), u"cp001");
  // ReadInstallXml has no such limit: on one object it reports 4, 3 and 5 and still reads the next
  // file. A 0 only says that the file was parsed, so callers have to check the INF type, which
  // stays -1 when nothing was read.
  EXPECT_EQ(third.ReadInstallXml(nullptr), 4);
  EXPECT_EQ(third.ReadInstallXml(u"missing.xml"), 3);
  EXPECT_EQ(third.ReadInstallXml(u"bad.xml"), 5);
  EXPECT_EQ(third.ReadInstallXml(u"cp1.xml"), 0);  // no zpk_install root: nothing read
  EXPECT_EQ(third.GetInfType(), -1);
}

TEST_F(PackageFilesTest, ComponentNames) {
  struct Case {
    const char* filename;
    const char16_t* name;
  };
  // The name is the file name without its last four characters, whatever they are: "abcde" becomes
  // "a", and anything of four characters or fewer becomes empty. A file name with a slash, a
  // backslash or a colon gives an empty name too, yet the definition still counts as read.
  const Case cases[] = {
      {"cp012345.exe", u"cp012345"},
      {"abcde", u"a"},
      {".exe", u""},
      {"abc", u""},
      {"..\\..\\Windows\\evil.exe", u""},  // would name a log file in another folder
      {"C:evil.exe", u""},
      {"\\evil.exe", u""},
      {"sub/evil.exe", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    WriteFile("C:\\pkg\\cp1.xml", Definition("", c.filename));
    // A component reads a package definition only once, so every row needs a new one.
    CBaseComponent component;
    ASSERT_EQ(component.ReadPackageXml(u"cp1.xml"), 0);
    EXPECT_EQ(std::u16string(component.GetComponentName()), c.name);
  }
  // Without the extension 200 characters are left, and they are cut to 127. An overlong name is
  // shortened, not rejected.
  WriteFile("C:\\pkg\\cp1.xml", Definition("", std::string(200, 'n') + ".exe"));
  CBaseComponent component;
  ASSERT_EQ(component.ReadPackageXml(u"cp1.xml"), 0);
  EXPECT_EQ(std::u16string(component.GetComponentName()), std::u16string(127, u'n'));
}

TEST_F(PackageFilesTest, VersionKeyPath) {
  // Each key is an alternative place for the file. The first path has no closing backslash and the
  // second has one, and both must be joined to the name with exactly one. The third needs its
  // environment variable expanded.
  const std::string keys =
      "<sw_keys><sw_keys_and><sw_key name=\"a.sys\"><sw_key_expectedpath>C:\\one"
      "</sw_key_expectedpath></sw_key></sw_keys_and>"
      "<sw_keys_and><sw_key name=\"b.sys\"><sw_key_expectedpath>C:\\two\\"
      "</sw_key_expectedpath></sw_key></sw_keys_and>"
      "<sw_keys_and><sw_key><sw_key_expectedpath>%systemroot%\\system32\\drivers"
      "</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>";
  WriteFile("C:\\pkg\\cp1.xml", Definition(keys));
  {
    // When none of the files exists, the path of the first key is returned, so the result is not
    // empty but may name a file that is not there.
    CBaseComponent component;
    ASSERT_EQ(component.ReadPackageXml(u"cp1.xml"), 0);
    EXPECT_EQ(std::u16string(component.GetSwKeyPath().c_str()), u"C:\\one\\a.sys");  // none
  }
  // Now the second key's file exists, and an existing file is preferred to the first key's missing
  // one.
  WriteFile("C:\\two\\b.sys", "x");
  {
    CBaseComponent component;
    ASSERT_EQ(component.ReadPackageXml(u"cp1.xml"), 0);
    EXPECT_EQ(std::u16string(component.GetSwKeyPath().c_str()), u"C:\\two\\b.sys");
  }
  // The third key has no name: it keeps the name of the key read before it, which in the
  // reader's child order (first, last, ..., second) is the first's, a.sys.
  fs::remove_all(HostPath("C:\\two\\b.sys"));
  // With b.sys removed, the third key's file is the only one present. Had that key taken over the
  // name b.sys, nothing would be found and the first key's path would come back.
  WriteFile("C:\\Windows\\system32\\drivers\\a.sys", "x");
  {
    CBaseComponent component;
    ASSERT_EQ(component.ReadPackageXml(u"cp1.xml"), 0);
    // Compared in upper case, so that the spelling of the expanded system folder does not matter.
    EXPECT_EQ(winplat::ToUpper(component.GetSwKeyPath().c_str()),
              u"C:\\WINDOWS\\SYSTEM32\\DRIVERS\\A.SYS");
  }
}

TEST_F(PackageFilesTest, FlagsAndDiskSpace) {
  struct Case {
    const char* inner;
    int silent, reboot;
    DWORD disk;
  };
  // The defaults are silent 1, reboot 0 and disk space 0, and an element without its attribute
  // keeps them. The words are compared without regard to case. Only an explicit "no" turns silent
  // off in these rows, and a size that is not a number, such as "OEM", counts as 0.
  const Case cases[] = {
      {"", 1, 0, 0},
      {"<installation><install><install_caps silent=\"YES\"/><reboot_required value=\"Yes\"/>"
       "</install></installation>",
       1, 1, 0},
      {"<installation><install><install_caps silent=\"no\"/><reboot_required value=\"no\"/>"
       "</install></installation>",
       0, 0, 0},
      {"<installation><install><install_caps/></install></installation>", 1, 0, 0},
      {"<prerequisites><required_diskspace/></prerequisites>", 1, 0, 0},
      {"<prerequisites><required_diskspace size_kb=\"2048\"/></prerequisites>", 1, 0, 2048},
      {"<prerequisites><required_diskspace size_kb=\"OEM\"/></prerequisites>", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    WriteFile("C:\\pkg\\cp1.xml", Definition(c.inner));
    CBaseComponent component;
    ASSERT_EQ(component.ReadPackageXml(u"cp1.xml"), 0);
    EXPECT_EQ(component.GetSilent(), c.silent);
    EXPECT_EQ(component.GetRebootRequired(), c.reboot);
    EXPECT_EQ(component.GetRequiredDiskSpace(), c.disk);
  }
}

// Puts one device into a group of its own. The data elements inside a group are combined into a
// single hardware ID, so two devices in one group would be mixed up.
std::string Device(const std::string& type, const std::string& data) {
  return "<supported_devices_and><supported_device type=\"" + type + "\">" + data +
         "</supported_device></supported_devices_and>";
}
std::string Data(const std::string& name, const std::string& text) {
  return "<supported_device_data name=\"" + name + "\">" + text + "</supported_device_data>";
}

TEST_F(PackageFilesTest, SupportedDevices) {
  // The parts of a PCI device are joined as ven, dev, subven, subdev, here "123456789ABCDEF0", and
  // BuildHardwareId expands that text. Type and data names ignore case. An eisa ID gets a leading
  // star, and a pnp ID is taken as it stands. The scsi and usb devices, the eisa device without an
  // id and the group with a foreign element add nothing, whereas the PCI device with only a vendor
  // still adds an empty entry.
  std::string devices =
      Device("pci", Data("ven", "1234") + Data("dev", "5678") + Data("subven", "9ABC") +
                        Data("subdev", "DEF0")) +
      Device("PCI", Data("dev", "5678") + Data("ven", "8086")) +  // joined in the fixed order
      Device("pci", Data("ven", "1234")) +                        // 4 characters: empty ID
      Device("eisa", Data("id", "PNP0A03")) + Device("pnp", Data("ID", "ACPI\\IPI0001")) +
      Device("scsi", Data("id", "disk")) + Device("usb", Data("id", "x")) +
      Device("eisa", Data("name", "PNP0A03")) +
      "<supported_devices_and><other/></supported_devices_and>";
  WriteFile("C:\\pkg\\cp1.xml", Definition("<prerequisites><supported_devices>" + devices +
                                           "</supported_devices></prerequisites>"));
  CBaseComponent component;
  ASSERT_EQ(component.ReadPackageXml(u"cp1.xml"), 0);
  std::vector<std::u16string> ids;
  for (const auto& id : component.GetSupportedDevices()) ids.push_back(id.c_str());
  std::sort(ids.begin(), ids.end());  // the reader's child order is not the document's
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"", u"*PNP0A03", u"ACPI\\IPI0001",
                                              u"PCI\\VEN_1234&DEV_5678&SUBSYS_DEF09ABC",
                                              u"PCI\\VEN_8086&DEV_5678"}));
}

TEST(HardwareIdTest, CompactTexts) {
  struct Case {
    const char16_t* compact;
    const char16_t* id;
  };
  // The length decides the form: 7 characters give a star ID, 8 give vendor and device, 16 add the
  // subsystem, and the other lengths tested give an empty ID. In the 16-character form the last
  // two groups change places, so 9ABC and DEF0 become DEF09ABC. The case of the letters is kept,
  // and null is accepted.
  const Case cases[] = {
      {u"PNP0A03", u"*PNP0A03"},
      {u"12345678", u"PCI\\VEN_1234&DEV_5678"},
      {u"abcd5678", u"PCI\\VEN_abcd&DEV_5678"},
      {u"123456789ABCDEF0", u"PCI\\VEN_1234&DEV_5678&SUBSYS_DEF09ABC"},
      {u"1234", u""},
      {u"123456789", u""},
      {u"", u""},
      {nullptr, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(std::u16string(BuildHardwareId(c.compact).c_str()), c.id);
}

TEST(EditionMaskTest, Names) {
  struct Case {
    const char16_t* name;
    int32_t mask;
  };
  // The combined dc and r2 names are the bitwise AND of their parts: "dc" 0x040F and "r2" 0xFF0C
  // give "dcr2" 0x040C, and with "srvr" 0xFF05 that becomes 0x0404. Case is ignored, but spaces
  // are not trimmed, so "dc " is unknown and gives 0. An empty name gives 0xFFFF, which holds all
  // sixteen bits, the opposite of an unknown one.
  const Case cases[] = {
      {u"", 0xFFFF},         {u"srvr", 0xFF05},       {u"core", 0xFF0A},  {u"r2", 0xFF0C},
      {u"r2srvr", 0xFF04},   {u"r2core", 0xFF08},     {u"dc", 0x040F},    {u"DC", 0x040F},
      {u"dcsrvr", 0x0405},   {u"dccore", 0x040A},     {u"dcr2", 0x040C},  {u"dcr2srvr", 0x0404},
      {u"dcr2core", 0x0408}, {u"sbs", 0x0205},        {u"sbsr2", 0x0204}, {u"ebs", 0x0206},
      {u"EBSR2", 0x0207},    {u"datacenter", 0x0000}, {u"dc ", 0x0000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EditionMaskFromName(c.name), c.mask) << winplat::ToUtf8(c.name);
}

TEST_F(PackageFilesTest, SupportedOperatingSystems) {
  WriteFile("C:\\pkg\\cp1.xml",
            Definition(OsList("<supported_operating_system platform=\"nt_x86-64\" major=\"6\" "
                              "minor=\"3\" sr=\"0\" edition=\"DC\"/>"
                              "<supported_operating_system/>"
                              "<supported_operating_system major=\"10\" edition=\"bogus\"/>"
                              "<not_an_os major=\"5\"/>")));
  CBaseComponent component;
  ASSERT_EQ(component.ReadPackageXml(u"cp1.xml"), 0);
  // The element with another name is skipped, which leaves three records. The loop tells them
  // apart by content because the reader does not keep the document's order.
  const auto& list = component.GetSupportedOs();
  ASSERT_EQ(list.size(), 3u);
  int found = 0;
  for (const auto& r : list) {
    if (std::u16string(r.platform) == u"nt_x86-64") {
      ++found;
      EXPECT_EQ(r.major, 6);
      EXPECT_EQ(r.minor, 3);
      EXPECT_EQ(r.service_release, 0);
      EXPECT_EQ(r.edition_mask, 0x040F);
    } else if (r.major == 10) {
      ++found;
      // A missing attribute is stored as -1, while an unknown edition is stored as 0. The two must
      // stay distinct: -1 sets no condition, and 0 matches no edition. The record with the unknown
      // edition is kept in the list, not dropped.
      EXPECT_EQ(r.minor, -1);
      EXPECT_EQ(r.edition_mask, 0);
    } else {
      ++found;
      EXPECT_EQ(std::u16string(r.platform), u"");
      EXPECT_EQ(r.major, -1);
      EXPECT_EQ(r.minor, -1);
      EXPECT_EQ(r.service_release, -1);
      EXPECT_EQ(r.edition_mask, -1);
    }
  }
  EXPECT_EQ(found, 3);
}

TEST_F(PackageFilesTest, InstallFile) {
  struct Case {
    const char* entry;
    const char16_t* path;
    int type;
    const char16_t* section;
    const char16_t* service;
  };
  // The type word ignores case and maps to 1 for legacy, 2 for PnP and 3 for virtual; any other
  // word gives -1. A subfolder such as drv is allowed. For a path that leaves the folder only the
  // path is emptied: the type is still 2 and the read still returns 0, so a caller has to check
  // the path itself.
  const Case cases[] = {
      {"<inf_file filename=\"nic.inf\" type=\"Pnp\" section=\"Inst\" service_name=\"nicsvc\"/>",
       u"nic.inf", 2, u"Inst", u"nicsvc"},
      {"<inf_file filename=\"drv\\legacy.inf\" type=\"legacy\"/>", u"drv\\legacy.inf", 1, u"", u""},
      {"<inf_file filename=\"v.inf\" type=\"VIRTUAL\"/>", u"v.inf", 3, u"", u""},
      {"<inf_file filename=\"x.inf\" type=\"SCSI\"/>", u"x.inf", -1, u"", u""},
      // Only the entry for this system's release is read; without one, inf_file.
      {"<inf_file_nt5 filename=\"old.inf\" type=\"PNP\"/><inf_file filename=\"new.inf\" "
       "type=\"LEGACY\"/>",
       u"new.inf", 1, u"", u""},
      // An INF outside the package's folder is not taken.
      {"<inf_file filename=\"..\\..\\Windows\\inf\\x.inf\" type=\"PNP\"/>", u"", 2, u"", u""},
      {"<inf_file filename=\"C:\\Windows\\inf\\x.inf\" type=\"PNP\"/>", u"", 2, u"", u""},
      {"<inf_file filename=\"\\x.inf\" type=\"PNP\"/>", u"", 2, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    WriteFile("C:\\pkg\\install.xml", std::string("<zpk_install><inf_information>") + c.entry +
                                          "</inf_information></zpk_install>");
    CBaseComponent component;
    ASSERT_EQ(component.ReadInstallXml(u"install.xml"), 0);
    EXPECT_EQ(std::u16string(component.GetInfPath()), c.path);
    EXPECT_EQ(component.GetInfType(), c.type);
    EXPECT_EQ(std::u16string(component.GetInfSection().c_str()), c.section);
    EXPECT_EQ(std::u16string(component.GetServiceName().c_str()), c.service);
  }
}

// Environment variables are expanded in both the file and the default folder. This file has no INF
// information, so the INF type keeps its -1.
TEST_F(PackageFilesTest, ShellExecuteEntry) {
  WriteFile("C:\\pkg\\install.xml",
            "<zpk_install><ShellExecute><ShellExecute_Info file=\"%SystemRoot%\\notes.txt\" "
            "DefaultDir=\"%SystemRoot%\"/></ShellExecute></zpk_install>");
  CBaseComponent component;
  ASSERT_EQ(component.ReadInstallXml(u"install.xml"), 0);
  EXPECT_EQ(winplat::ToUpper(component.GetShellExecuteFile()), u"C:\\WINDOWS\\NOTES.TXT");
  EXPECT_EQ(winplat::ToUpper(component.GetShellExecuteDir()), u"C:\\WINDOWS");
  EXPECT_EQ(component.GetInfType(), -1);
}

TEST_F(PackageFilesTest, DependencyFile) {
  WCHAR message[64];
  {
    CBaseComponent component;
    // The buffer is emptied first, so it holds a valid string even if the check writes no message.
    message[0] = 0;
    EXPECT_EQ(component.CheckDependencies(message, 64, u"en"), 1);  // no dependency.xml
  }
  WriteFile("C:\\pkg\\dependency.xml", "not xml at all");
  {
    CBaseComponent component;
    EXPECT_EQ(component.CheckDependencies(message, 64, u"en"), 1);
  }
  // A dependency file that can be read but names no fitting platform refuses the system, even when
  // it is only an empty root element. A missing or unreadable file, as above, lets the
  // installation go on. Whoever changes the parsing has to keep these two outcomes apart.
  const std::string cases[] = {
      "<componentdependencies><dependent_hardware><platforms><platform model=\"Other\"/>"
      "<platform/></platforms></dependent_hardware></componentdependencies>",
      "<componentdependencies><dependent_hardware/></componentdependencies>",
      "<componentdependencies/>",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    WriteFile("C:\\pkg\\dependency.xml", text);
    CBaseComponent component;
    // Cleared for each row, so that the text found below cannot be left over from the row before.
    message[0] = 0;
    EXPECT_EQ(component.CheckDependencies(message, 64, u"en"), 0);
    EXPECT_EQ(std::u16string(message), u"System model not supported.");
  }
}

TEST(ContainedNameTest, Names) {
  struct Case {
    const char16_t* name;
    int contained;
  };
  // Two dots are refused only as a complete path element: "a..b.inf" passes, "a\..\x" does not,
  // although it would end up inside the folder again. Both kinds of slash separate elements, and
  // neither may come first. A drive letter is refused even without a slash, since "C:x" is
  // relative to another folder. Empty and null names count as not contained.
  const Case cases[] = {
      {u"nic.inf", 1},  {u"drv\\nic.inf", 1}, {u"a..b.inf", 1}, {u"..", 0},   {u"..\\x", 0},
      {u"a\\..\\x", 0}, {u"a/../x", 0},       {u"x\\..", 0},    {u"\\x", 0},  {u"/x", 0},
      {u"C:x", 0},      {u"C:\\x", 0},        {u"", 0},         {nullptr, 0},
  };
  // The failure text uses the word "null" for the null row, so that no null pointer is passed to
  // the conversion.
  for (const Case& c : cases)
    EXPECT_EQ(IsContainedName(c.name), c.contained) << (c.name ? winplat::ToUtf8(c.name) : "null");
}

}  // namespace
