/*
 * Loads packages through CPPkg and checks what it reports about them. Each test writes an archive
 * with Make into the host folder that backs drive C of a simulated machine, then loads it by its
 * Windows path, so Host("pkg/cpstub.exe") and C:\pkg\cpstub.exe are the same file. The archive
 * holds a definition and, in some tests, cp_data.xml and the members it names. The getters are
 * read after LoadByProgramName has succeeded, which is why the load is an ASSERT wherever getters
 * follow it.
 */
#include <gtest/gtest.h>

#include <string>

#include "package.h"
#include "package_builder.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"
#include <windows.h>

namespace fs = std::filesystem;
using stubtest::Member;

namespace {

// A null from a getter becomes visible text, so a failed comparison prints "(null)" instead of
// crashing the test program.
std::string Utf8(const WCHAR* text) {
  return text != nullptr ? winplat::ToUtf8(text) : std::string("(null)");
}

// The data carries the awkward cases on purpose: a setting present but 0, two maps for return code
// 2, a UI file in two languages and a licence in Japanese alone. The configuration file is marked
// as encrypted, so the archive's settings.cfg has to be hexadecimal cipher text for the load to
// succeed.
const char kPackageData[] =
    "<cp_pkg_data>"
    "<settings><value name='LARGE_WINDOW' value='1'/><value name='DISABLE_EXTRACT_BUTTON' "
    "value='0'/></settings>"
    "<installation><install>"
    "<commandline_arg_map><map source='/s' dest='/silent_install'/></commandline_arg_map>"
    "<returncode_map><map source='2' dest='4'/><map source='2' dest='1'/>"
    "<map source='7' dest='3'/></returncode_map>"
    "</install></installation>"
    "<configuration required='1'><configui><filename lang='en'>setup.ui</filename>"
    "<filename lang='ja'>setup_ja.ui</filename></configui>"
    "<config_file><filename encrypt='1'>settings.cfg</filename></config_file></configuration>"
    "<virtualization allow='1'/>"
    "<license><filename lang='ja'>license_ja.txt</filename></license>"
    "</cp_pkg_data>";

class PackageTest : public ::testing::Test {
 protected:
  // The machine has to be open before Make or Host is used, since both build on the folder's path.
  void SetUp() override { folder_.Open("stub-package", simtest::MachineDescription()); }

  fs::path Host(const std::string& relative) const {
    return folder_.path() / "fs" / "C" / relative;
  }

  // The archive is written without a program in front of it, although its name ends in .exe; the
  // loader needs just the archive.
  void Make(const std::vector<Member>& members, const std::string& name = "cpstub.exe") {
    stubtest::MakeArchive(Host("pkg/" + name), members);
  }

  // The folder holds pairs of files: a .hex with the encrypted text and a .txt with what it must
  // decrypt to.
  std::string Des(const std::string& file) const {
    return stubtest::LoadFile(stubtest::TestData() / "des" / file);
  }

  simtest::MachineFolder folder_;
  CPPkg package_;
};

TEST_F(PackageTest, DefinitionDataAndEncryptedConfigurationAreRead) {
  // The definition names cfgtool.exe while the archive is cpstub.exe. It is found as cpstub.xml,
  // after the archive's own name, and GetFileName then reports the name written inside it.
  Make({{"cpstub.xml", stubtest::Definition("cfgtool.exe", "zpksetup.exe", "/inst",
                                            "<sw_keys><sw_keys_and><sw_key name='NicDriver'>"
                                            "<sw_key_expectedpath>drivers\\nic.sys"
                                            "</sw_key_expectedpath></sw_key></sw_keys_and>"
                                            "</sw_keys>")},
        {"cp_data.xml", kPackageData},
        {"settings.cfg", Des("long.hex")},
        {"license_ja.txt", "Japanese licence\n"}});
  ASSERT_TRUE(package_.LoadByProgramName(u"C:\\pkg\\cpstub.exe", u"en"));
  EXPECT_EQ(Utf8(package_.GetFileName()), "cfgtool.exe");
  EXPECT_EQ(Utf8(package_.GetName()), "Network Driver Package");
  EXPECT_EQ(Utf8(package_.GetVersion()), "1.2.3.4");
  EXPECT_EQ(Utf8(package_.GetDescription()), "Installs the driver.");
  EXPECT_EQ(Utf8(package_.GetInstallCommand()), "zpksetup.exe");
  EXPECT_EQ(Utf8(package_.GetInstallParameters()), "/inst");
  EXPECT_EQ(Utf8(package_.GetSoftwareKeyName()), "NicDriver");
  EXPECT_EQ(Utf8(package_.GetSoftwareKeyExpectedPath()), "drivers\\nic.sys");

  // The data spells the name in capitals, so setting names match in any case.
  EXPECT_TRUE(package_.IsSettingOn(u"large_window"));
  EXPECT_FALSE(package_.IsSettingOn(u"DISABLE_EXTRACT_BUTTON"));
  // A setting that is absent gives null, which differs from one that is present with the value 0.
  EXPECT_EQ(package_.GetSetting(u"DISABLE_VIEW_CONTENTS"), nullptr);
  EXPECT_EQ(Utf8(package_.MapArgument(u"/S")), "/silent_install");
  EXPECT_EQ(Utf8(package_.MapArgument(u"/other")), "/other");
  // Two maps of 2: the last one in the file is met first by the stub's reader.
  EXPECT_EQ(package_.MapReturnCode(2), 1u);
  EXPECT_EQ(package_.MapReturnCode(7), 3u);
  // A code without a map comes back unchanged.
  EXPECT_EQ(package_.MapReturnCode(1), 1u);

  const PackageConfiguration& c = package_.GetConfiguration();
  EXPECT_EQ(c.required, 1);
  EXPECT_EQ(c.encrypt, 1);
  EXPECT_TRUE(package_.IsVirtualizationAllowed());
  EXPECT_TRUE(package_.HasConfigurationUi());
  EXPECT_EQ(Utf8(c.ui_file_name), "setup.ui");
  EXPECT_EQ(Utf8(package_.GetConfigurationFileName()), "settings.cfg");
  DWORD length = 0;
  const BYTE* data = package_.GetConfigurationData(&length);
  std::string plain = Des("long.txt");
  // The decrypted data may be longer than the plain text, so the test compares just the leading
  // part. The check also keeps the string built below from reading past the data.
  ASSERT_GE(length, plain.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), plain.size()), plain);

  // Licence only in Japanese: none for English.
  DWORD size = 0;
  EXPECT_FALSE(package_.GetLicenseText(nullptr, &size));
  EXPECT_GT(package_.GetTotalSize(), plain.size());
}

TEST_F(PackageTest, LicenceOfTheUiLanguageAndItsSize) {
  Make({{"cpstub.xml", stubtest::Definition("cpstub.exe", "zpksetup.exe")},
        {"cp_data.xml", kPackageData},
        {"settings.cfg", Des("long.hex")},
        {"license_ja.txt", "Japanese licence\n"}});
  ASSERT_TRUE(package_.LoadByProgramName(u"C:\\pkg\\cpstub.exe", u"ja"));
  EXPECT_EQ(Utf8(package_.GetConfiguration().ui_file_name), "setup_ja.ui");
  // The first call passes no buffer and asks for the size; the 3 must be overwritten, not taken as
  // a limit.
  DWORD size = 3;
  ASSERT_TRUE(package_.GetLicenseText(nullptr, &size));
  // The text has 17 bytes and the reported size adds 5 more, so a caller must allocate 22.
  EXPECT_EQ(size, 17u + 5u);
  // Filling with 'x' proves that the call itself writes the 5 zero bytes at the end.
  std::string buffer(size, 'x');
  ASSERT_TRUE(package_.GetLicenseText(buffer.data(), &size));
  EXPECT_EQ(buffer, std::string("Japanese licence\n") + std::string(5, '\0'));
}

TEST_F(PackageTest, PackageWithoutDataPassesEverythingThrough) {
  Make({{"cpstub.xml", stubtest::Definition("cpstub.exe", "zpksetup.exe")}});
  system(("ls -la " + Host("pkg").string()).c_str());
  // Without a language the package falls back to English.
  ASSERT_TRUE(package_.LoadByProgramName(u"C:\\pkg\\cpstub.exe", nullptr));
  EXPECT_EQ(Utf8(package_.GetLanguage()), "en");
  EXPECT_EQ(package_.GetSetting(u"LARGE_WINDOW"), nullptr);
  // With no cp_data.xml there are no maps, so arguments and return codes go through as they are.
  EXPECT_EQ(Utf8(package_.MapArgument(u"/s")), "/s");
  EXPECT_EQ(package_.MapReturnCode(2), 2u);
  DWORD size = 100;
  EXPECT_FALSE(package_.GetLicenseText(nullptr, &size));
  EXPECT_FALSE(package_.HasConfigurationUi());
  EXPECT_EQ(package_.GetConfigurationData(&size), nullptr);
  EXPECT_EQ(package_.GetInstallParameters(), nullptr);
}

TEST_F(PackageTest, ComponentDefinitionIsLocatedByItsFormatVersion) {
  std::string old_format = stubtest::Definition("old.exe", "zpksetup.exe");
  // The replacement has the same 7 characters as the version it overwrites, and the rest of the
  // definition stays valid.
  old_format.replace(old_format.find("2.0.1.0"), 7, "1.0.0.0");
  // One suitable definition stands among three members that must be passed over: a text file, a
  // definition of another format version and one whose root element is never closed.
  Make({{"readme.txt", "text"},
        {"old.xml", old_format},
        {"broken.xml", "<zpk_package version='2.0.1.0'>"},
        {"CP001.XML", stubtest::Definition("cp001.exe", "zpksetup.exe")}},
       "old.exe");
  // By the program's name even with another format version.
  ASSERT_TRUE(package_.LoadByProgramName(u"C:\\pkg\\old.exe", u"en"));
  EXPECT_EQ(Utf8(package_.GetFileName()), "old.exe");
  zpkzip::ZIP_File archive;
  ASSERT_EQ(archive.Open(u"C:\\pkg\\old.exe", true), 0);
  WCHAR name[MAX_PATH];
  // The search looks at format and content, not at the program's name, so it returns CP001.XML
  // although the archive is old.exe. The name keeps the case it has in the archive.
  ASSERT_TRUE(LocateComponentXml(archive, name, MAX_PATH));
  EXPECT_EQ(Utf8(name), "CP001.XML");
  EXPECT_FALSE(package_.LoadByProgramName(u"C:\\pkg\\missing.exe", u"en"));
  // A failed load also drops the package loaded before, so no data of old.exe lingers.
  EXPECT_FALSE(package_.IsLoaded());
}

TEST_F(PackageTest, DescriptionPrefersTheCdataSection) {
  std::string definition = stubtest::Definition("cpstub.exe", "zpksetup.exe");
  // Inserting with length 0 puts plain text in front of the CDATA section inside the same element,
  // and the getter must skip it.
  definition.replace(definition.find("<![CDATA["), 0, "plain text ");
  Make({{"cpstub.xml", definition}});
  ASSERT_TRUE(package_.LoadByProgramName(u"C:\\pkg\\cpstub.exe", u"en"));
  EXPECT_EQ(Utf8(package_.GetDescription()), "Installs the driver.");
}

TEST_F(PackageTest, BadEncryptedTextFailsTheLoad) {
  // Three kinds of bad text: a wrong digit at the end of 16, an odd count of 15 digits, and no
  // digits at all. Each fails the whole load instead of giving partly decrypted data.
  for (const char* text : {"0123456789ABCDEg", "0123456789ABCDE", "zz"}) {
    SCOPED_TRACE(text);
    Make({{"cpstub.xml", stubtest::Definition("cpstub.exe", "zpksetup.exe")},
          {"cp_data.xml", kPackageData},
          {"settings.cfg", text}});
    EXPECT_FALSE(package_.LoadByProgramName(u"C:\\pkg\\cpstub.exe", u"en"));
  }
}

TEST_F(PackageTest, KeySettingReplacesThePackageKey) {
  Make({{"cpstub.xml", stubtest::Definition("cfgtool.exe", "zpksetup.exe")},
        {"cp_data.xml", kPackageData},
        {"settings.cfg", Des("short.hex")}});
  HKEY key;
  // The value is written to the open machine's registry before the load, because the load is what
  // decrypts the configuration.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vornhal-Teskey\\Kvte Package Setup", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const BYTE value[8] = {'a', 'b', '.', 'x', 'm', 'l', ' ', ' '};
  ASSERT_EQ(RegSetValueExW(key, u"ConfigurationKey", 0, REG_BINARY, value, 8), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_TRUE(package_.LoadByProgramName(u"C:\\pkg\\cpstub.exe", u"en"));
  DWORD length = 0;
  const BYTE* data = package_.GetConfigurationData(&length);
  std::string plain = Des("short.txt");
  ASSERT_GE(length, plain.size());
  // The text comes out right although the definition member is still cpstub.xml, so the registry
  // value was used as the key.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), plain.size()), plain);
}

}  // namespace
