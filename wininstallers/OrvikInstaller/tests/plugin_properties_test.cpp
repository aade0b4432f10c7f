// The component's property interface: names, versions, the status buffer's size, the flags,
// unknown ids and the adoption of the setup engine's log.
#include <cstring>

#include "component.h"
#include "plugin_fixture.h"

namespace {

using namespace plugintest;

const char kPackage[] =
    "<name><name_xlate lang=\"en\">NIC drivers</name_xlate>"
    "<name_xlate lang=\"de\">NIC-Treiber</name_xlate></name>"
    "<description><description_xlate lang=\"en\"><![CDATA[Drivers & service]]>"
    "</description_xlate></description>"
    "<version value=\"2.1.0.5\"/>"
    "<sw_keys><sw_keys_and><sw_key name=\"nic.sys\"><sw_key_expectedpath>C:\\drv"
    "</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>"
    "<installation><install><install_caps silent=\"no\"/></install></installation>";

class PluginPropertiesTest : public PackageTest {
 protected:
  // Replaces the base SetUp instead of calling it, because the machine has to be opened with its
  // own description. The order matters: WriteFile maps its path through the current machine, so
  // the definition can only be written after OpenMachine, and it must be there before a test
  // initialises a component.
  void SetUp() override {
    simtest::MachineDescription d;
    // This is the file that the sw_key names, by expected path plus name; its version is what
    // property 3 answers.
    d.Set({{"file C:\\drv\\nic.sys", "version", "2.0.9.9"}});
    OpenMachine(d);
    WriteFile("C:\\pkg\\cp001.xml", Definition(kPackage));
  }
};

TEST_F(PluginPropertiesTest, TextPropertiesAndFlags) {
  CComponent component;
  ASSERT_EQ(component.InitFromCommandLine(u"zpksetup.exe OrvikInstaller.dll"), 1);
  WCHAR text[64];
  // The definition says "de", so asking for "DE" shows that the language is matched without regard
  // to case.
  ASSERT_EQ(component.GetProperty(1, text, 64, const_cast<WCHAR*>(u"DE")), 1);
  EXPECT_EQ(std::u16string(text), u"NIC-Treiber");
  ASSERT_EQ(component.GetProperty(1, text, 64, const_cast<WCHAR*>(u"ja")), 1);  // no ja: English
  EXPECT_EQ(std::u16string(text), u"NIC drivers");
  // The terminator needs a twelfth place, so a buffer of exactly the text's length is refused.
  EXPECT_EQ(component.GetProperty(1, text, 11, const_cast<WCHAR*>(u"en")), 0);  // 11 characters
  // The description exists in English only, so French falls back to it. CDATA lets the bare
  // ampersand through the XML parser.
  ASSERT_EQ(component.GetProperty(2, text, 64, const_cast<WCHAR*>(u"fr")), 1);
  EXPECT_EQ(std::u16string(text), u"Drivers & service");
  ASSERT_EQ(component.GetProperty(3, text, 64, nullptr), 1);
  EXPECT_EQ(std::u16string(text), u"2.0.9.9");
  ASSERT_EQ(component.GetProperty(4, text, 64, nullptr), 1);
  EXPECT_EQ(std::u16string(text), u"2.1.0.5");
  EXPECT_EQ(component.GetProperty(4, text, 7, nullptr), 0);  // "2.1.0.5" needs 8

  // 6 and 7 give the silent flag (install_caps silent="no"), 8 always 1.
  for (int id : {6, 7, 8}) {
    // 55 is neither expected answer, so a call that returned 1 without writing the value would
    // fail the next check.
    int32_t value = 55;
    EXPECT_EQ(component.GetProperty(id, &value, 4, nullptr), 1) << id;
    EXPECT_EQ(value, id == 8 ? 1 : 0) << id;
  }
}

TEST_F(PluginPropertiesTest, UnknownIdsAnswerZeroAndWriteNothing) {
  CComponent component;
  component.InitFromCommandLine(u"zpksetup.exe");
  // 0 and 10 lie just outside the ids 1 to 9 that the other tests use; the rest cover negative and
  // very large values.
  for (int id : {0, -1, 10, 11, 100, 0x7FFFFFFF}) {
    unsigned char buffer[16];
    std::memset(buffer, 0xA5, sizeof buffer);
    EXPECT_EQ(component.GetProperty(id, buffer, sizeof buffer, nullptr), 0) << id;
    for (unsigned char b : buffer) EXPECT_EQ(b, 0xA5) << id;
  }
}

TEST_F(PluginPropertiesTest, StatusBufferOf2051BytesIsRefused) {
  CComponent component;
  component.InitFromCommandLine(u"zpksetup.exe");
  ComponentStatusRecord record;
  std::memset(&record, 0x5A, sizeof record);
  // One byte short of the 2052 accepted below. The refusal must come before anything is written,
  // which the fill pattern proves.
  EXPECT_EQ(component.GetProperty(5, &record, 2051, const_cast<WCHAR*>(u"en")), 0);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
  // ASSERT rather than EXPECT, so that an overwritten record reports its first changed byte and
  // not thousands of failures.
  for (size_t i = 0; i < 2052; ++i) ASSERT_EQ(bytes[i], 0x5A) << i;
  EXPECT_EQ(component.GetProperty(5, &record, 2052, const_cast<WCHAR*>(u"en")), 1);
  EXPECT_GE(record.status, 1);
  EXPECT_LE(record.status, 8);
}

TEST_F(PluginPropertiesTest, EngineLogKeptApartWithoutVerboseSwitch) {
  CComponent component;
  component.InitFromCommandLine(u"zpksetup.exe OrvikInstaller.dll /no_overwrite");
  EXPECT_EQ(component.GetNoOverwrite(), 1);
  CCmpLog* own = component.GetLog();
  CCmpLog engine(u"engine.log", nullptr);
  engine.SetVerbose(1);
  ASSERT_EQ(engine.Open(), CMPLOG_SUCCESS);
  // The answer is 1 although the log is not taken over, so a caller cannot tell adoption from the
  // return value; GetLog and IsLogOwned show it. The size of 0 is accepted for this property.
  EXPECT_EQ(component.GetProperty(9, &engine, 0, nullptr), 1);
  EXPECT_EQ(component.GetLog(), own);
  EXPECT_EQ(component.IsLogOwned(), 1);
  EXPECT_EQ(std::u16string(engine.GetVerboseLogName()), u"engine.log");
  engine.Close();
  EXPECT_FALSE(Exists(LogFolder() + "cp001.exe.log"));
  EXPECT_EQ(ReadFile(LogFolder() + "engine.log"), "");
}

TEST_F(PluginPropertiesTest, VerboseComponentAdoptsEngineLog) {
  // Created on the heap so that it can be deleted while the engine's log, a local, is still open
  // and in use.
  auto* component = new CComponent();
  component->InitFromCommandLine(u"zpksetup.exe OrvikInstaller.dll /VERBOSE_LOG");
  // Copied before the hand-over, because GetLog returns the engine's log afterwards and the
  // component's own file name could no longer be asked for.
  std::u16string own_name = component->GetLog()->GetVerboseLogName();
  ASSERT_EQ(own_name.substr(0, 3), u"_CP");
  CCmpLog engine(u"engine.log", nullptr);
  engine.SetVerbose(1);
  ASSERT_EQ(engine.Open(), CMPLOG_SUCCESS);
  engine.Write(LOG_VERBOSE, LOG_INFORMATION, nullptr, 0, u"engine line 1\r\n");
  EXPECT_EQ(component->GetProperty(9, &engine, 0, nullptr), 1);
  EXPECT_EQ(component->GetLog(), &engine);
  EXPECT_EQ(component->IsLogOwned(), 0);
  // Later lines of the component go to the engine's file, now named after the component.
  component->GetLog()->Write(LOG_VERBOSE, LOG_INFORMATION, nullptr, 0, u"after adoption\r\n");
  EXPECT_EQ(std::u16string(engine.GetVerboseLogName()), u"cp001.exe.log");
  delete component;  // must not destroy the engine's log
  engine.Write(LOG_VERBOSE, LOG_INFORMATION, nullptr, 0, u"engine line 2\r\n");
  engine.Close();

  std::string text = ReadFile(LogFolder() + "cp001.exe.log");
  EXPECT_NE(text.find("engine line 1"), std::string::npos);
  // This line and the next were logged during initialisation, before the engine's log existed, so
  // finding them here shows that the component's earlier lines were carried over.
  EXPECT_NE(text.find("/no_overwrite ABSENT"), std::string::npos);
  EXPECT_NE(text.find("Reading package definition file cp001.xml... Done."), std::string::npos);
  EXPECT_NE(text.find("after adoption"), std::string::npos);
  EXPECT_NE(text.find("engine line 2"), std::string::npos);
  EXPECT_LT(text.find("engine line 1"), text.find("after adoption"));
  // Neither earlier file remains: the component's own one is gone after the merge, and engine.log
  // lives on under the component's name.
  EXPECT_FALSE(Exists(LogFolder() + winplat::ToUtf8(own_name)));
  EXPECT_FALSE(Exists(LogFolder() + "engine.log"));
}

TEST_F(PluginPropertiesTest, InitReportsUnreadableFiles) {
  WriteFile("C:\\pkg\\install.xml", "<zpk_install><inf_information>");  // not well formed
  CComponent component;
  EXPECT_EQ(component.InitFromCommandLine(u"zpksetup.exe"), 0);
  // What was read before stays.
  WCHAR text[64];
  // The definition in cp001.xml is intact, so its version is still answered even though
  // initialisation returned 0 for install.xml.
  EXPECT_EQ(component.GetProperty(4, text, 64, nullptr), 1);
  EXPECT_EQ(component.GetInfType(), -1);
}

TEST_F(PluginPropertiesTest, MissingPackageFilesLeaveDefaults) {
  // Takes away the definition that SetUp wrote. An absent file is no error and initialisation
  // answers 1, unlike the malformed file in the test above.
  fs::remove_all(HostPath("C:\\pkg\\cp001.xml"));
  CComponent component;
  EXPECT_EQ(component.InitFromCommandLine(u"zpksetup.exe"), 1);
  WCHAR text[64];
  EXPECT_EQ(component.GetProperty(1, text, 64, const_cast<WCHAR*>(u"en")), 0);
  EXPECT_EQ(component.GetProperty(4, text, 64, nullptr), 0);
  // Starts at 0 so that the default of 1 must really have been written by the call.
  int32_t silent = 0;
  EXPECT_EQ(component.GetProperty(6, &silent, 4, nullptr), 1);
  EXPECT_EQ(silent, 1);
  EXPECT_EQ(component.GetInfType(), -1);
  EXPECT_TRUE(component.GetSupportedOs().empty());
  EXPECT_TRUE(component.GetSupportedDevices().empty());
}

}  // namespace

namespace {

using namespace plugintest;

class ComponentLoggerTest : public PackageTest {};

TEST_F(ComponentLoggerTest, SharedAndVerboseLinesWithPrefix) {
  CCmpLog log(u"nic.log", nullptr);
  log.SetVerbose(1);
  ASSERT_EQ(log.Open(), CMPLOG_SUCCESS);
  ComponentLogger* logger = GetComponentLogger();
  // A prefix longer than 63 characters is cut.
  logger->Attach(&log, std::u16string(70, u'p').c_str());
  EXPECT_EQ(std::u16string(logger->prefix), std::u16string(63, u'p'));
  logger->Attach(&log, u"[OrvikInstaller]");
  // Percent signs in the arguments reach the log as they are.
  logger->LogShared("D:\\src\\component.cpp", 12, u"Adapter %s found (%d).\r\n", u"100%s", 3);
  logger->LogVerbose("D:\\src\\component.cpp", 34, u"Adapter %s found (%d).\r\n", u"100%d", 4);
  log.Close();
  // The log is a local of this test, so the logger must let go of it before it is destroyed.
  logger->Attach(nullptr, u"");
  logger->LogShared("x.cpp", 1, u"dropped\r\n");  // no log: nothing happens
  // The whole file is compared: the shared line carries neither prefix nor source position, and
  // the verbose line is not in it.
  EXPECT_EQ(ReadFile(LogFolder() + "zpksetup.log"), "Adapter 100%s found (3).\r\n");
  std::string verbose = ReadFile(LogFolder() + "nic.log");
  // A verbose line gets the source file's name without its folders, the line number and the
  // prefix: D:\src\component.cpp and 34 become component.cpp[34].
  EXPECT_NE(verbose.find("::component.cpp[34] [OrvikInstaller] Adapter 100%d found (4).\r\n"),
            std::string::npos)
      << verbose;
  EXPECT_EQ(verbose.find("Adapter 100%s"), std::string::npos);  // shared only
}

}  // namespace
