// The install status: statuses 1 to 8 from the component's answers, the localized messages, and
// the status on machines that decide it themselves (disk space, hardware, dependencies).
#include <cstring>

#include "base_component.h"
#include "install_messages.h"
#include "plugin_fixture.h"

namespace {

using namespace plugintest;

// A component whose answers a test chooses.
class ScriptedComponent : public CBaseComponent {
 public:
  // The defaults describe a component that can be installed but is not there yet, which gives
  // status 5. Each case changes just the answers it is about.
  int os = 1, disk = 1, hardware = 1, installed = 0, marked = 0, version = 0;
  int prerequisites = 1, dependencies = 1;
  // The texts are held as plain pointers, so a string that a test assigns must live until the
  // status has been read.
  const WCHAR* prerequisite_text = u"";
  const WCHAR* dependency_text = u"";

  int IsOSSupported() override { return os; }
  int HasDiskSpace(const WCHAR*) override { return disk; }
  int IsHardwarePresent() override { return hardware; }
  int IsInstalled() override { return installed; }
  int IsMarkedForRemoval() override { return marked; }
  int GetVersionStatus() override { return version; }
  int CheckPrerequisites(WCHAR* message, int capacity, const WCHAR*) override {
    // Cuts the text at the capacity that the caller passes, so a long text exercises the caller's
    // buffer without overrunning it.
    wcsncpy_s(message, capacity, prerequisite_text, _TRUNCATE);
    return prerequisites;
  }
  int CheckDependencies(WCHAR* message, int capacity, const WCHAR*) override {
    wcsncpy_s(message, capacity, dependency_text, _TRUNCATE);
    return dependencies;
  }
};

// These texts include their closing line break, unlike the dependency and prerequisite texts, and
// the comparisons are exact.
const char16_t kOsEn[] = u"The OS is not supported.\r\n";
const char16_t kOsFr[] = u"Le système d'exploitation n'est pas pris en charge\r\n";
const char16_t kOsDe[] = u"Das Betriebssystem wird nicht unterstützt\r\n";
const char16_t kOsJa[] = u"このOSはサポートされていません。\r\n";
const char16_t kDiskEn[] = u"There is not enough disk space to install this component.\r\n";
const char16_t kDiskFr[] = u"Espace disque insuffisant pour l'installation du composant.\r\n";
const char16_t kDiskEs[] =
    u"No dispone de suficiente espacio en el disco para instalar este componente.\r\n";
const char16_t kRemovalEn[] =
    u"The component is marked for removal upon the next reboot.  Install can not continue.\r\n";
const char16_t kRemovalDe[] =
    u"Die markierte Komponente wird beim nächsten Neustart des Systems entfernt.  Die "
    u"Installation kann nicht fortgesetzt werden.\r\n";
const char16_t kRemovalJa[] =
    u"このコンポーネントは次回のリブート時に削除されるようにマークされています。"
    u"インストールを続行できません。\r\n";

class InstallStatusTest : public PackageTest {};

TEST_F(InstallStatusTest, StatusesFromAnswers) {
  // The setters are lambdas without captures, which is what lets them convert to plain function
  // pointers in a constant table.
  struct Case {
    const char* name;
    void (*set)(ScriptedComponent*);
    int status;
    const char16_t* message;
  };
  // The order of the checks shows where two answers compete. An unsupported OS gives 7 even though
  // the dependencies fail too, while failed dependencies turn a pending removal from 7 into 6. For
  // an installed component the version answers 0, 1 and 2 give the statuses 2, 1 and 3, and any
  // unknown one such as 3 gives 8.
  const Case cases[] = {
      {"installed same", [](ScriptedComponent* c) { c->installed = 1, c->version = 1; }, 1, u""},
      {"installed older", [](ScriptedComponent* c) { c->installed = 1, c->version = 0; }, 2, u""},
      {"installed newer", [](ScriptedComponent* c) { c->installed = 1, c->version = 2; }, 3, u""},
      {"no hardware, installed", [](ScriptedComponent* c) { c->hardware = 0, c->installed = 1; }, 4,
       u""},
      {"not installed", [](ScriptedComponent*) {}, 5, u""},
      {"no hardware, not installed", [](ScriptedComponent* c) { c->hardware = 0; }, 6, u""},
      {"dependencies",
       [](ScriptedComponent* c) {
         c->dependencies = 0, c->dependency_text = u"System model not supported.";
       },
       6, u"System model not supported."},
      {"dependencies override a removal",
       [](ScriptedComponent* c) {
         c->marked = 1, c->dependencies = 0, c->dependency_text = u"System model not supported.";
       },
       6, u"System model not supported."},
      {"OS", [](ScriptedComponent* c) { c->os = 0, c->dependencies = 0; }, 7, kOsEn},
      {"disk", [](ScriptedComponent* c) { c->disk = 0; }, 7, kDiskEn},
      {"marked", [](ScriptedComponent* c) { c->marked = 1, c->installed = 1; }, 7, kRemovalEn},
      {"prerequisite",
       [](ScriptedComponent* c) {
         c->prerequisites = 0, c->prerequisite_text = u"Firmware too old.";
       },
       7, u"Firmware too old."},
      {"prerequisite without text", [](ScriptedComponent* c) { c->prerequisites = 0; }, 7, u""},
      {"unknown version status", [](ScriptedComponent* c) { c->installed = 1, c->version = 3; }, 8,
       u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedComponent component;
    c.set(&component);
    ComponentStatusRecord record;
    // Fills the record with bytes other than 0, so a message that should be empty passes just if
    // the call clears it.
    std::memset(&record, 0x11, sizeof record);
    // The return value 1 says that the record was filled in. The outcome itself is in the record's
    // status, even where the component cannot be installed.
    ASSERT_EQ(component.GetInstallStatus(&record, 2052, u"en"), 1);
    EXPECT_EQ(record.status, c.status);
    EXPECT_EQ(std::u16string(record.message), c.message);
  }
}

TEST_F(InstallStatusTest, MessagesInTheRequestedLanguage) {
  struct Case {
    const char16_t* language;
    void (*set)(ScriptedComponent*);
    const char16_t* message;
  };
  // Letter case does not matter: FR, ES and Ja find their columns. A language without a column,
  // such as pt, and a null pointer both give English.
  const Case cases[] = {
      {u"FR", [](ScriptedComponent* c) { c->os = 0; }, kOsFr},
      {u"de", [](ScriptedComponent* c) { c->os = 0; }, kOsDe},
      {u"ja", [](ScriptedComponent* c) { c->os = 0; }, kOsJa},
      {u"it", [](ScriptedComponent* c) { c->os = 0; }, kOsEn},  // the Italian column is English
      {u"fr", [](ScriptedComponent* c) { c->disk = 0; }, kDiskFr},
      {u"ES", [](ScriptedComponent* c) { c->disk = 0; }, kDiskEs},
      {u"de", [](ScriptedComponent* c) { c->marked = 1; }, kRemovalDe},
      {u"Ja", [](ScriptedComponent* c) { c->marked = 1; }, kRemovalJa},
      {u"pt", [](ScriptedComponent* c) { c->marked = 1; }, kRemovalEn},
      {nullptr, [](ScriptedComponent* c) { c->marked = 1; }, kRemovalEn},
  };
  for (const Case& c : cases) {
    // The null language needs its own label because it cannot be converted to text for the trace.
    SCOPED_TRACE(c.language ? winplat::ToUtf8(c.language) : "null");
    ScriptedComponent component;
    c.set(&component);
    ComponentStatusRecord record = {};
    ASSERT_EQ(component.GetInstallStatus(&record, sizeof record, c.language), 1);
    EXPECT_EQ(record.status, 7);
    EXPECT_EQ(std::u16string(record.message), c.message);
  }
}

TEST_F(InstallStatusTest, LongMessagesAreCut) {
  ScriptedComponent component;
  // Declared in the test and not as a temporary, since the component keeps just a pointer to its
  // characters.
  std::u16string long_text(3000, u'x');
  component.dependencies = 0;
  component.dependency_text = long_text.c_str();
  ComponentStatusRecord record = {};
  ASSERT_EQ(component.GetInstallStatus(&record, sizeof record, u"en"), 1);
  // 1023 characters and the terminator fill the message's 1024 places.
  EXPECT_EQ(std::u16string(record.message), std::u16string(1023, u'x'));
}

TEST(InstallMessagesTest, LanguagesAndInstallMessages) {
  struct Case {
    const char16_t* language;
    int index;
  };
  // The code must have exactly two letters: fra does not count as fr, and j does not count as ja.
  // Whatever is not recognized gives index 0, English.
  const Case cases[] = {{u"fr", 1}, {u"IT", 2}, {u"De", 3},  {u"es", 4}, {u"JA", 5},
                        {u"en", 0}, {u"", 0},   {u"fra", 0}, {u"j", 0},  {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(GetLanguageIndex(c.language), c.index);

  // Installation messages exist in English and Japanese: French asks get English.
  EXPECT_EQ(std::u16string(GetInstallMessage(0, u"FR")),
            u"Unknown INF file type -- installation will not continue.");
  EXPECT_EQ(std::u16string(GetInstallMessage(0, u"ja")),
            u"不明なINFファイル タイプです -- インストールを続行できません");
  EXPECT_EQ(std::u16string(GetInstallMessage(4, u"de")), u"No supported devices were specified.");
  EXPECT_EQ(std::u16string(GetInstallMessage(5, u"ja")), u"インストール中にエラーが発生しました。");
  // A null language is accepted here too and gives the English text.
  EXPECT_EQ(std::u16string(GetInstallMessage(6, nullptr)), u"No devices were found to install.");
  EXPECT_EQ(std::u16string(GetInstallMessage(7, u"en")),
            u"Installation failed on at least one device.  One of the devices may have been "
            u"deleted through Device Manager and a reboot may be necessary to complete the driver "
            u"installation for this device.");
  // This row reads the same in the Japanese column, so a request for ja gets English.
  EXPECT_EQ(std::u16string(GetInstallMessage(8, u"ja")),
            u"An error occurred during the ShellExecute command.");
}

// The machine decides: too little disk space, no supported hardware, a model dependency.
TEST_F(InstallStatusTest, StatusOnDescribedMachines) {
  const std::string disk = Definition(
      "<prerequisites><required_diskspace size_kb=\"400\"/>"
      "</prerequisites>");
  const std::string hardware = Definition(
      "<prerequisites><supported_devices><supported_devices_and>"
      "<supported_device type=\"pci\"><supported_device_data name=\"ven\">1234"
      "</supported_device_data><supported_device_data name=\"dev\">5678"
      "</supported_device_data></supported_device></supported_devices_and>"
      "</supported_devices></prerequisites>");
  const std::string dependency =
      "<componentdependencies><dependent_hardware><platforms><platform model=\"Other Model\"/>"
      "<platform model=\"Second Model\"/></platforms></dependent_hardware>"
      "</componentdependencies>";
  // An empty free leaves the drive's space as the machine has it by default, and an empty
  // dependency means that no dependency.xml is written.
  struct Case {
    const char* name;
    std::string free;
    std::string definition;
    std::string dependency;
    int status;
    const char16_t* message;
  };
  // The limit is inclusive: 399K is too little for the required 400 KB and 400K is enough. 5T is 5
  // * 2^40 bytes, a multiple of 2^32, so a count cut to 32 bits would come out as 0 and wrongly
  // give status 7.
  const Case cases[] = {
      {"399K free", "399K", disk, "", 7, kDiskFr},
      {"400K free", "400K", disk, "", 5, u""},
      {"5T free", "5T", disk, "", 5, u""},
      {"no supported hardware", "", hardware, "", 6, u""},
      {"other models", "", Definition(""), dependency, 6, u"System model not supported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simtest::MachineDescription d;
    if (!c.free.empty()) d.DriveFreeSpace('C', c.free);
    // Each case needs a machine of its own because the drive's free space is part of its
    // description, and because a dependency.xml left behind would change later results.
    OpenMachine(d);
    WriteFile("C:\\pkg\\cp001.xml", c.definition);
    if (!c.dependency.empty()) WriteFile("C:\\pkg\\dependency.xml", c.dependency);
    CBaseComponent component;
    component.InitFromCommandLine(u"zpksetup.exe");
    ComponentStatusRecord record = {};
    // Asking in French shows which texts are translated: the disk message comes back in French,
    // while the one about the system model is in English.
    ASSERT_EQ(component.GetInstallStatus(&record, sizeof record, u"fr"), 1);
    EXPECT_EQ(record.status, c.status);
    EXPECT_EQ(std::u16string(record.message), c.message);
  }
}

TEST_F(InstallStatusTest, StatusStepsAreLogged) {
  ScriptedComponent component;
  // Installed with the same version, so the status run passes through the version step and logs
  // its line as well.
  component.installed = 1;
  component.version = 1;
  ComponentStatusRecord record = {};
  component.GetLog()->Open();
  ASSERT_EQ(component.GetInstallStatus(&record, sizeof record, u"en"), 1);
  component.GetLog()->Close();
  std::string shared = ReadFile(LogFolder() + "zpksetup.log");
  // Some steps write the answer on the question's line and others on the next one, so the line
  // breaks are part of what is compared. Each piece is searched for on its own; their order is not
  // checked.
  for (const char* line :
       {"    - Is operating system supported...\r\n Operating System IS Supported\r\n",
        "    - Is necessary disk space available... \r\nNecessary disk space IS available\r\n",
        "    - Is hardware present... \r\nHardware IS present\r\n",
        "    - Is component already installed... Component IS already installed\r\n",
        "    - Is component marked for removal... Component NOT marked for removal\r\n",
        "    - Installed component version status... Component version is Same\r\n",
        "    - Checking dependency list... Done.\r\n\r\n"})
    EXPECT_NE(shared.find(line), std::string::npos) << line;
}

}  // namespace
