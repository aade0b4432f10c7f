// zpkstub with its dialogs: a package program run on a machine whose answer script plays the
// user; the pictures, message boxes and actions it leaves in the machine's user-interface log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "package_builder.h"
#include "sim/machine/outputs.h"
#include "sim/machine/ui_script.h"
#include "sim/standins/zpksetup.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/programs.h"
#include <windows.h>

namespace fs = std::filesystem;
using stubtest::Member;

namespace {

// The package data most tests start from. The settings file is marked as encrypted, and
// MakePackage accordingly stores hexadecimal cipher text under that name.
const std::string kDialogData =
    "<cp_pkg_data>"
    "<configuration><configui><filename lang='en'>setup.ui</filename></configui>"
    "<config_file><filename encrypt='1'>settings.cfg</filename></config_file></configuration>"
    "</cp_pkg_data>";

// Inserts before the closing tag, so the addition becomes the last child of the root element. The
// tag must occur in kDialogData, or insert throws.
std::string WithData(const std::string& inner) {
  std::string data = kDialogData;
  return data.insert(data.find("</cp_pkg_data>"), inner);
}

std::string Settings(const std::string& values) {
  return WithData("<settings>" + values + "</settings>");
}

const std::string kDialogKeys =
    "<sw_keys><sw_keys_and><sw_key name='NicDriver'><sw_key_expectedpath>drivers\\nic.sys"
    "</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>";

// A test calls Open, then MakePackage, then Run, and reads the logs afterwards. Open comes first
// because the package is written into the folder it sets up. One package can be run several times;
// calling Open again starts over with a new machine, so the package must then be made again.
class StubDialogsTest : public ::testing::Test {
 protected:
  void Open(simtest::MachineDescription description = simtest::MachineDescription()) {
    folder_.Open("stub-dialogs", description.ClockSpeed("100"));
  }

  fs::path Host(const std::string& relative) const {
    return folder_.path() / "fs" / "C" / relative;
  }

  // Builds cp001.exe from the stub program and an archive of five standard members, followed by
  // the extra ones. The contents test relies on that number, and the tests that show a licence add
  // its text as an extra member.
  void MakePackage(const std::string& data = kDialogData, std::vector<Member> extra = {},
                   std::string definition = "") {
    // An empty definition stands for the usual one; a test that needs to alter it passes its own
    // text.
    if (definition.empty())
      definition = stubtest::Definition("cfgtool.exe", "zpksetup.exe", "/inst", kDialogKeys);
    std::vector<Member> members = {
        {"cp001.xml", definition},
        {"cp_data.xml", data},
        {"zpksetup.exe", stubtest::LoadFile(ZPKSETUP_PROGRAM)},
        {"settings.cfg", stubtest::LoadFile(stubtest::TestData() / "des" / "long.hex")},
        {"drivers/nic.inf", "[Version]\r\n"}};
    for (auto& m : extra) members.push_back(m);
    stubtest::MakeArchive(Host("pkg/cp001.exe"), members, stubtest::LoadFile(ZPKSTUB_PROGRAM));
  }

  int Run(const std::string& script, const std::string& arguments = "") {
    // The script has to be in place before the program starts, since it plays the user while the
    // dialogs are up. The return value is the program's exit code, which many tests check first.
    sim::SetUiScript(script);
    // The command line begins with the program's own path; a space follows only when there are
    // arguments.
    return simtest::RunProgram(Host("pkg/cp001.exe").string(), "C:\\pkg\\cp001.exe",
                               "C:\\pkg\\cp001.exe" + (arguments.empty() ? "" : " " + arguments));
  }

  // The log's text from the first line that holds `start` to the next entry of the program.
  static std::string EntryFrom(const std::string& log, const std::string& start) {
    // Returns an empty string when no line holds `start`. The searches for text in it then fail as
    // they should, but a check that something is absent would pass, so such a check needs a
    // positive one beside it.
    size_t at = log.find(start);
    if (at == std::string::npos) return "";
    // Entries of the program begin with its name in brackets at the start of a line, so a dialog's
    // picture of many lines is returned whole. The last entry runs to the end of the log.
    size_t end = log.find("\n[cp001.exe]", at + 1);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  // The line number of the first line holding `part`.
  static size_t LineOf(const std::string& text, const std::string& part) {
    size_t at = text.find(part);
    if (at == std::string::npos) return at;
    size_t line = 0;
    for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
    return line;
  }

  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  // Passes when the parts occur in this order, with anything in between. On failure it names the
  // first part not found and shows the whole text.
  static ::testing::AssertionResult InOrder(const std::string& text,
                                            const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const auto& part : parts) {
      size_t found = text.find(part, at);
      if (found == std::string::npos)
        return ::testing::AssertionFailure() << "missing or out of order: " << part << "\n" << text;
      // The next search starts behind this match, so two equal parts need two occurrences.
      at = found + part.size();
    }
    return ::testing::AssertionSuccess();
  }

  void CheckRebootQuestion(const std::string& answer, size_t shutdowns);
  void CheckLanguage(unsigned lcid, const std::vector<std::string>& parts,
                     const std::string& not_a_package);

  simtest::MachineFolder folder_;
};

TEST_F(StubDialogsTest, MainDialogShowsThePackageAndCloseGivesThree) {
  Open();
  MakePackage();
  // Button 1004 is Close; leaving the main dialog without installing gives 3.
  EXPECT_EQ(Run("dialog 101 press 1004\n"), 3);
  std::string log = sim::ReadUiLog();
  std::string picture = EntryFrom(log, "dialog 101 waits:");
  ASSERT_FALSE(picture.empty()) << log;
  EXPECT_TRUE(InOrder(
      picture,
      {"| Kvte Package Setup", "[[ Install ]]", "[ Extract... ]", "[ Close ]",
       "dialog 101 \"Kvte Package Setup\" language 1033, font \"MS Sans Serif\" 8",
       "icons large small",
       "system menu: \"&Move\" (61456) \"&Close\" (61536) ---- \"&View Contents...\" (4080)",
       "1005 Static icon 102",
       "1001 Static \"Kvte Setup is ready to install the contents of this package.  Press "
       "'Install' to run the installation program or press 'Extract...' to only extract the "
       "files.\"",
       "1006 RICHEDIT read-only", "| Network Driver Package", "| Version: 1.2.3.4",
       "| Last Configured: ", "| Installs the driver.",
       "bold 11pt face \"Arial\" \"Network Driver Package\"",
       "1002 Button default focus \"&Install\"", "1003 Button \"&Extract...\"",
       "1004 Button \"&Close\""}));
  EXPECT_TRUE(Has(log, "dialog 101: press 1004 \"&Close\""));
  EXPECT_TRUE(sim::ReadSetupEngineRuns().empty());
  // No action is left over, so the press really reached the dialog.
  EXPECT_EQ(sim::PendingUiActions(), 0);

  // Nobody at the screen closes it all the same; /dosretcode inverts the 3.
  EXPECT_EQ(Run(""), 3);
  EXPECT_TRUE(Has(sim::ReadUiLog(), "dialog 101: no scripted action: closed"));
  EXPECT_EQ(Run("", "/dosretcode"), 0);
}

TEST_F(StubDialogsTest, WithoutExtractOnlyInstallShows) {
  Open();
  MakePackage(Settings("<value name='DISABLE_EXTRACT_BUTTON' value='1'/>"));
  // A hidden button cannot be pressed.
  EXPECT_EQ(Run("dialog 101 press 1003\n"), 3);
  std::string log = sim::ReadUiLog();
  EXPECT_TRUE(InOrder(EntryFrom(log, "dialog 101 waits:"),
                      {"Press 'Install' to run the installation program or press 'Close' to exit.",
                       "1002 Button default focus", "1003 Button hidden"}));
  EXPECT_TRUE(Has(log, "dialog 101: press 1003: hidden, not pressed"));
  // Extraction starts with the folder browser, so its absence shows that the press did nothing.
  EXPECT_FALSE(Has(log, "folder browser"));
}

TEST_F(StubDialogsTest, WithNeitherButtonExtractTakesInstallsPlace) {
  Open();
  MakePackage();
  // This run only records the row in which Install stands when both buttons are shown; the package
  // with both disabled is compared with it.
  Run("");
  size_t install_row = LineOf(EntryFrom(sim::ReadUiLog(), "dialog 101 waits:"), "[[ Install");
  // LineOf gives npos for a missing text, and two missing texts would compare as equal at the end.
  ASSERT_NE(install_row, std::string::npos);
  Open();
  MakePackage(
      Settings("<value name='DISABLE_EXTRACT_BUTTON' value='1'/>"
               "<value name='DISABLE_INSTALL_BUTTON' value='1'/>"));
  // Both settings together do not leave the dialog without an action: Extract stays visible, takes
  // the default focus and moves to the recorded row.
  EXPECT_EQ(Run(""), 3);
  std::string picture = EntryFrom(sim::ReadUiLog(), "dialog 101 waits:");
  EXPECT_TRUE(
      InOrder(picture, {"Press the 'Extract' button to save the package contents in a folder on "
                        "your computer, or choose 'Close' to exit.",
                        "1002 Button hidden", "1003 Button default focus"}));
  EXPECT_EQ(LineOf(picture, "[[ Extract"), install_row);
}

TEST_F(StubDialogsTest, ContentsItemCanBeLeftOffTheSystemMenu) {
  Open();
  MakePackage(Settings("<value name='DISABLE_VIEW_CONTENTS' value='1'/>"));
  // The script tries the command although the menu does not offer it; the log must say so and the
  // contents dialog must not appear.
  EXPECT_EQ(Run("dialog 101 syscommand 4080\n"), 3);
  std::string log = sim::ReadUiLog();
  // The line break directly after Close matters: it shows that neither a separator nor another
  // item follows.
  EXPECT_TRUE(Has(EntryFrom(log, "dialog 101 waits:"),
                  "system menu: \"&Move\" (61456) \"&Close\" (61536)\n"));
  EXPECT_TRUE(Has(log, "dialog 101: syscommand 4080: not on the system menu"));
  EXPECT_FALSE(Has(log, "dialog 105"));
}

TEST_F(StubDialogsTest, PackageWithoutVersionShowsTheLabelAlone) {
  Open();
  std::string definition =
      stubtest::Definition("cfgtool.exe", "zpksetup.exe", "/inst", kDialogKeys);
  // Must match the text of the generated definition exactly. If it is not found, erase throws and
  // the test fails instead of running with the version still in place.
  const std::string version = "<version value=\"1.2.3.4\"/>";
  definition.erase(definition.find(version), version.size());
  MakePackage(kDialogData, {}, definition);
  EXPECT_EQ(Run(""), 3);
  // The three lines are compared as one piece, so nothing can follow the label "Version: " on its
  // line.
  EXPECT_TRUE(Has(EntryFrom(sim::ReadUiLog(), "dialog 101 waits:"),
                  "      | Network Driver Package\n      | Version: \n      | Last Configured: "));
}

TEST_F(StubDialogsTest, LargeWindowAndTheDescriptionGivesTheFocusBack) {
  Open();
  MakePackage(Settings("<value name='LARGE_WINDOW' value='1'/>"));
  // The setting brings up dialog 115 in place of 101. The script puts the focus on the description
  // and then takes a picture, in which the Install button must have the focus again.
  EXPECT_EQ(Run("dialog 115 focus 1006\ndialog 115 picture\n"), 3);
  std::string log = sim::ReadUiLog();
  EXPECT_TRUE(Has(log, "dialog 115: focus 1006"));
  std::string picture = EntryFrom(log, "dialog 115 picture:");
  EXPECT_TRUE(Has(picture, "1002 Button default focus"));
  EXPECT_FALSE(Has(picture, "RICHEDIT read-only focus"));
  EXPECT_TRUE(Has(picture, ", 453 x 340 pixels"));  // 298 x 194 dialog units and the frame
}

TEST_F(StubDialogsTest, LicenceMustBeAcceptedBeforeInstalling) {
  const std::string data =
      WithData("<license><filename lang='en'>license.txt</filename></license>");
  Open();
  MakePackage(data, {{"license.txt", "Terms of use\nLine two\r\nLine three\n"}});
  // Cancelled: nothing runs, the result is 3.
  EXPECT_EQ(Run("dialog 101 press 1002\ndialog 114 press 2\ndialog 101 picture\n"), 3);
  EXPECT_TRUE(sim::ReadSetupEngineRuns().empty());
  std::string log = sim::ReadUiLog();
  std::string licence = EntryFrom(log, "dialog 114 waits:");
  // The licence text mixes a bare line feed with a carriage return and line feed; both must show
  // as line breaks. Cancel is the default button, so accepting takes a deliberate choice.
  EXPECT_TRUE(InOrder(
      licence, {"| License Agreement", "[[ Cancel ]]",
                "Read the following license agreement. You must accept this "
                "license agreement to continue. Press the 'Accept' button if "
                "you agree with the license agreement.",
                "1012 Edit read-only", "| Terms of use\n      | Line two\n", "      | Line three",
                "1 Button \"Accept\"", "2 Button default focus \"Cancel\""}));
  EXPECT_TRUE(Has(log, "dialog 101 picture:"));  // the main dialog stayed open

  // Accepted: the install runs and its result is the program's.
  EXPECT_EQ(Run("dialog 101 press 1002\ndialog 114 press 1\n"), 1);
  EXPECT_EQ(sim::ReadSetupEngineRuns().size(), 1u);
}

TEST_F(StubDialogsTest, InstallShowsProgressAndTrayAndClosesTheMainWindow) {
  Open();
  MakePackage();
  // One press is the whole script: from there the main window has to close by itself, and the log
  // must not show that a dialog was left waiting.
  EXPECT_EQ(Run("dialog 101 press 1002\n"), 1);
  ASSERT_EQ(sim::ReadSetupEngineRuns().size(), 1u);
  // Not silent: the engine gets the stub's arguments alone and a console of its own.
  std::string log = sim::ReadUiLog();
  // The order matters here. The progress dialog goes from 0 to 100 and closes before the main
  // window is minimized and hidden, and the notification icon is removed before the main dialog
  // closes.
  EXPECT_TRUE(
      InOrder(log, {"dialog 101: press 1002 \"&Install\"", "dialog 110 shown",
                    "| Extraction Progress", "1011 msctls_progress32 position 0 of 0..100",
                    "notification icon added with an icon, tip \"Network Driver Package\"",
                    "dialog 110 as it closes:", "1011 msctls_progress32 position 100 of 0..100",
                    "dialog 110 closed", "dialog 101 minimized", "dialog 101 hidden",
                    "notification icon removed", "dialog 101 closed"}));
  EXPECT_FALSE(Has(log, "no scripted action"));
  EXPECT_TRUE(sim::ReadMessageBoxes().empty());
}

// An install whose engine asks for a reboot, with the user's answer to the question.
void StubDialogsTest::CheckRebootQuestion(const std::string& answer, size_t shutdowns) {
  // The simulated engine ends with 2, which makes the stub ask about the reboot.
  Open(simtest::MachineDescription().SetupEngineExitCode(2));
  MakePackage();
  // The exit code is 2 whatever the user answers; the answer decides only whether a shutdown is
  // requested.
  EXPECT_EQ(Run("dialog 101 press 1002\nmessagebox " + answer + "\n"), 2);
  auto boxes = sim::ReadMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Reboot Confirmation");
  EXPECT_EQ(boxes[0].text,
            "A reboot is required to finish the installation completely.\r\n\r\n"
            "Do you want to reboot your system now?");
  // The low four bits of a message box type select its buttons; the mask leaves out the icon and
  // other flags.
  EXPECT_EQ(boxes[0].type & 0xF, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ(sim::ReadShutdownRequests().size(), shutdowns);
  // The main window came back for the question and went again.
  EXPECT_TRUE(InOrder(sim::ReadUiLog(), {"dialog 101 hidden", "dialog 101 shown",
                                         "message box \"Reboot Confirmation\"", "dialog 101 hidden",
                                         "dialog 101 closed"}));
}

TEST_F(StubDialogsTest, FailedExtractionClosesTheProgressAndTheMainWindow) {
  Open();
  MakePackage();
  // A member whose data no longer match their CRC.
  std::string program = stubtest::LoadFile(Host("pkg/cp001.exe"));
  // The text is found only because this member is stored uncompressed in the program file; the
  // assertion below stops the test if that changes. The search runs from the back, where the
  // archive is.
  size_t data = program.rfind("[Version]\r\n");
  ASSERT_NE(data, std::string::npos);
  // Same length, different content: the headers stay valid and the archive opens, so the fault is
  // noticed only when the member's CRC is compared.
  program[data + 1] = 'v';
  stubtest::StoreFile(Host("pkg/cp001.exe"), program);
  // A failed extraction gives 0, not the 3 of a dialog that was closed.
  EXPECT_EQ(Run("dialog 101 press 1002\n"), 0);
  auto boxes = sim::ReadMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Kvte Package Setup was unable to extract the package properly.  Installation will "
            "not continue.");
  EXPECT_EQ(boxes[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
  // The message comes while the progress dialog is still open; both windows close after it.
  EXPECT_TRUE(InOrder(sim::ReadUiLog(), {"dialog 110 shown", "message box \"Kvte Package Setup\"",
                                         "dialog 110 closed", "dialog 101 closed"}));
  EXPECT_FALSE(Has(sim::ReadUiLog(), "notification icon"));
  EXPECT_TRUE(sim::ReadSetupEngineRuns().empty());
}

TEST_F(StubDialogsTest, InstallGoesOnWithoutProgressDialogOrNotificationIcon) {
  Open();
  MakePackage();
  ::setenv("SIM_FAULTS", "CreateDialogParamW=8,Shell_NotifyIconW=8", 1);
  // The faults are set for this run only and removed before the checks, so that they do not reach
  // later tests in the same process.
  int result = Run("dialog 101 press 1002\n");
  ::unsetenv("SIM_FAULTS");
  // The progress dialog and the icon are extras: without either the engine still runs once, its
  // result is passed on and the main dialog closes.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(sim::ReadSetupEngineRuns().size(), 1u);
  std::string log = sim::ReadUiLog();
  EXPECT_FALSE(Has(log, "dialog 110"));
  EXPECT_FALSE(Has(log, "notification icon"));
  EXPECT_TRUE(Has(log, "dialog 101 closed"));
}

TEST_F(StubDialogsTest, RebootDeclined) {
  // No shutdown request may appear after the answer "no".
  CheckRebootQuestion("no", 0);
}

TEST_F(StubDialogsTest, RebootAccepted) {
  // Exactly one shutdown request is expected after "yes".
  CheckRebootQuestion("yes", 1);
}

TEST_F(StubDialogsTest, ExtractThroughTheFolderBrowser) {
  Open();
  MakePackage();
  fs::create_directories(Host("out"));
  // Extraction does not end the program. The main dialog stays open, the script has nothing more
  // for it, and so it is closed with 3 as if nothing had been pressed.
  EXPECT_EQ(Run("dialog 101 press 1003\nbrowse C:\\out\n"), 3);
  EXPECT_EQ(stubtest::LoadFile(Host("out/drivers/nic.inf")), "[Version]\r\n");
  EXPECT_TRUE(fs::exists(Host("out/settings.cfg")));
  // The browser starts at the package's own folder, C:\pkg, and the progress dialog appears only
  // after a folder was chosen.
  EXPECT_TRUE(
      InOrder(sim::ReadUiLog(),
              {"folder browser opened: \"Select a folder to hold the extracted package "
               "contents.\", file-system folders only, new style",
               "folder browser: preselected \"C:\\pkg\"", "folder browser: chose \"C:\\out\"",
               "dialog 110 shown", "dialog 110 closed", "dialog 101: no scripted action: closed"}));
  EXPECT_TRUE(sim::ReadSetupEngineRuns().empty());

  // A place that is no folder: message 1002, nothing extracted; a cancel: nothing at all.
  Open();
  MakePackage();
  // Two attempts in one run: the first chooses a place that is not a folder, the second cancels
  // the browser. That the second press works shows that the main dialog survived the first.
  EXPECT_EQ(Run("dialog 101 press 1003\nbrowse other Network\ndialog 101 press 1003\n"
                "browse cancel\n"),
            3);
  auto boxes = sim::ReadMessageBoxes();
  // One box for two attempts: the unusable place is reported, the cancel is not.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The package contents may not be extracted to the selected folder.");
  EXPECT_EQ(boxes[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_FALSE(Has(sim::ReadUiLog(), "dialog 110"));
}

TEST_F(StubDialogsTest, ContentsListEveryMember) {
  Open();
  MakePackage();
  // The contents dialog is opened through its system menu item, 4080. The picture is taken before
  // it is closed, because the list is checked from it.
  EXPECT_EQ(Run("dialog 101 syscommand 4080\ndialog 105 picture\ndialog 105 close\n"), 3);
  std::string log = sim::ReadUiLog();
  std::string contents = EntryFrom(log, "dialog 105 picture:");
  // The five rows are the five standard members, in archive order. The 11 is the size of
  // drivers/nic.inf: nine characters of "[Version]" and the line end's two.
  EXPECT_TRUE(InOrder(
      contents, {"| Package Contents", "Filename", "Date", "Time", "Size", "400 x 200 pixels",
                 "1008 SysListView32 focus columns: \"Filename\" 125, \"Date\" 80, \"Time\" 80, "
                 "\"Size\" 80 right; 5 rows",
                 "| cp001.xml |", "| cp_data.xml |", "| zpksetup.exe |", "| settings.cfg |",
                 "| drivers/nic.inf |", " | 11 |"}));
  // Its close is the main dialog's close command: the main dialog stays until closed itself.
  EXPECT_TRUE(InOrder(log, {"dialog 105: close", "dialog 105 closed", "dialog 101 closed"}));
}

TEST_F(StubDialogsTest, DefaultServerInstallsWithTheExampleAnswerScript) {
  // Uses the default machine instead of the description that Open passes, together with an answer
  // script kept as a file.
  folder_.OpenDefault("stub-dialogs-default");
  MakePackage(WithData("<license><filename lang='en'>license.txt</filename></license>"),
              {{"license.txt", "Terms\n"}});
  EXPECT_EQ(Run(stubtest::LoadFile(fs::path(STUB_UI_SCRIPTS) / "package-install.txt")), 1);
  EXPECT_EQ(sim::ReadSetupEngineRuns().size(), 1u);
  EXPECT_TRUE(InOrder(sim::ReadUiLog(),
                      {"dialog 101: press 1002 \"&Install\"", "dialog 114: press 1 \"Accept\"",
                       "dialog 110 closed", "dialog 101 closed"}));
  // The script also holds an answer for the reboot question. This install did not ask, so that one
  // action remains.
  EXPECT_EQ(sim::PendingUiActions(), 1);  // no reboot question came
}

TEST_F(StubDialogsTest, UsageDialogExitsWithOne) {
  Open();
  MakePackage();
  // The argument /? brings up the usage dialog alone; its Close button has the id 2 and the result
  // is 1, not the main dialog's 3.
  EXPECT_EQ(Run("dialog 108 press 2\n", "/?"), 1);
  std::string picture = EntryFrom(sim::ReadUiLog(), "dialog 108 waits:");
  // Each option is listed as a pair, all its spellings first and then the description, so the
  // order checked here also ties each text to its option.
  EXPECT_TRUE(InOrder(
      picture, {"| Command Line Usage for Kavrel Package Setup", "[[ Close ]]", "\"Parameter\"",
                "\"Description\"", "\"/help, /h, /?\"",
                "\"Displays command line usage help (this dialog box).\"", "\"/silent, /s\"",
                "\"Installs without user interaction.\"", "\"/reboot, /r\"",
                "\"Allow the system to reboot if installation requires it (only "
                "applicable with /silent).\"",
                "\"/force, /f\"",
                "\"Allow a downgrade or reinstall if already up to date (only "
                "applicable with /silent).\"",
                "2 Button default focus \"Close\""}));
}

// The main dialog's picture and the not-a-package message in a user-interface language.
void StubDialogsTest::CheckLanguage(unsigned lcid, const std::vector<std::string>& parts,
                                    const std::string& not_a_package) {
  // Sets the locale and the user-interface language to the same value, so the test does not tell
  // which of the two selects the texts.
  Open(simtest::MachineDescription().Locale(lcid).UiLanguage(lcid));
  MakePackage();
  EXPECT_EQ(Run(""), 3);
  EXPECT_TRUE(InOrder(EntryFrom(sim::ReadUiLog(), "dialog 101 waits:"), parts));
  // A program without a package says so in the same language.
  stubtest::StoreFile(Host("pkg/cp001.exe"), stubtest::LoadFile(ZPKSTUB_PROGRAM));
  EXPECT_EQ(Run(""), 0);
  auto boxes = sim::ReadMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, not_a_package);
}

TEST_F(StubDialogsTest, JapaneseTexts) {
  // The expected texts cover the title, the system menu, the version label and the buttons, and
  // the fonts as well: Japanese has its own for the dialog and for the description.
  CheckLanguage(1041,
                {"| Kvte パッケージ セットアップ", "language 1041, font \"MS UI Gothic\" 9",
                 "\"内容の表示(&V)...\" (4080)", "バージョン: 1.2.3.4", "face \"MS PGothic\"",
                 "1002 Button default focus \"インストール(&I)\"", "1003 Button \"展開(&E)...\"",
                 "1004 Button \"閉じる(&C)\""},
                "パッケージ定義ファイルが見つかりませんでした。このファイルは有効なパッケージでは"
                "ありません。");
}

TEST_F(StubDialogsTest, SimplifiedChineseTexts) {
  // The dialog and the description share one font here, unlike in Japanese.
  CheckLanguage(
      2052,
      {"| Kvte 软件包安装程序", "language 2052, font \"SimSun\" 9", "\"查看内容(&V)...\" (4080)",
       "版本: 1.2.3.4", "face \"SimSun\"", "1002 Button default focus \"安装(&I)\"",
       "1003 Button \"解压(&E)...\"", "1004 Button \"关闭(&C)\""},
      "未找到软件包定义文件。该文件不是有效的软件包。");
}

TEST_F(StubDialogsTest, OtherLanguagesFallBackToEnglish) {
  // 1031 is German, for which the stub shows the English dialog: the picture reports language
  // 1033, and the message for a missing package is English too.
  CheckLanguage(1031,
                {"| Kvte Package Setup", "language 1033", "1002 Button default focus \"&Install\""},
                "A package definition file was not found.  The file is not a valid Package.");
}

}  // namespace
