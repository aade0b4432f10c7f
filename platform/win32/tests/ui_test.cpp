// The window layer: dialogs from templates driven by the machine's answer script, their
// pictures, message boxes, posted messages, the folder browser and the resource language rule.
#include <gtest/gtest.h>

#include <string>

#include "sim/machine/faults.h"
#include "sim/machine/outputs.h"
#include "sim/machine/ui_script.h"
#include "sim/testing/machine_folder.h"
#include <commctrl.h>
#include <shlobj.h>
#include <windows.h>
#include <winplat/dialog_resources.h>

// This test program's dialogs and their strings: English and Japanese.
WINPLAT_DIALOG(ui_test_small_en, .id = 300, .language = 0x0409, .title = u"Test",
               .style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, .cx = 60, .cy = 24,
               .controls = {{.id = 11,
                             .cls = u"Button",
                             .text = u"&OK",
                             .style = BS_DEFPUSHBUTTON | WS_TABSTOP,
                             .x = 5,
                             .y = 5,
                             .cx = 40,
                             .cy = 14}});
// The tests rely on these ids: 21 counts, 22 ends the dialog, 23 is disabled so that a scripted
// press must be refused, 24 shows the count and 25 shows it as a bar. The Japanese dialog below
// has the same id, 301, so the user interface language decides which one opens.
WINPLAT_DIALOG(ui_test_form_en, .id = 301, .language = 0x0409, .title = u"Form",
               .style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, .cx = 200, .cy = 80,
               .controls = {
                   {.id = 21,
                    .cls = u"Button",
                    .text = u"&Count",
                    .style = BS_PUSHBUTTON | WS_TABSTOP,
                    .x = 5,
                    .y = 5,
                    .cx = 40,
                    .cy = 14},
                   {.id = 22,
                    .cls = u"Button",
                    .text = u"&Done",
                    .style = BS_DEFPUSHBUTTON | WS_TABSTOP,
                    .x = 50,
                    .y = 5,
                    .cx = 40,
                    .cy = 14},
                   {.id = 23,
                    .cls = u"Button",
                    .text = u"&Off",
                    .style = BS_PUSHBUTTON | WS_DISABLED,
                    .x = 95,
                    .y = 5,
                    .cx = 40,
                    .cy = 14},
                   {.id = 24, .cls = u"Static", .text = u"", .x = 5, .y = 25, .cx = 190, .cy = 10},
                   {.id = 25, .cls = u"msctls_progress32", .x = 5, .y = 40, .cx = 100, .cy = 10}});
// Holds control 22 alone, so scripts that press 21 need the English form. The language 0x0411 is
// the 1041 that the log prints, and the font differs from the default so that the log shows which
// template was used.
WINPLAT_DIALOG(ui_test_form_ja, .id = 301, .language = 0x0411, .title = u"フォーム",
               .style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, .cx = 200, .cy = 80,
               .font = u"MS UI Gothic", .font_size = 9,
               .controls = {{.id = 22,
                             .cls = u"Button",
                             .text = u"完了(&D)",
                             .style = BS_DEFPUSHBUTTON | WS_TABSTOP,
                             .x = 50,
                             .y = 5,
                             .cx = 40,
                             .cy = 14}});
// The language test expects this text for string 7 under 1041, and "seven" under 1033 and 2052.
WINPLAT_STRING_TABLE_IN(ui_test_strings_ja, 0x0411, {7, u"七"});

namespace {

// Holds the simulated machine for the window tests. A test opens the machine, sets a script of
// user actions, runs a dialog, message box or folder browser, and then checks the return value,
// the log and the number of actions left over.
class WindowLayerTest : public ::testing::Test {
 protected:
  // Called by the tests instead of from SetUp, so that a test can choose the language and a loop
  // can start each case on a newly opened machine. The virtual clock is added to whatever
  // description is passed.
  void Open(simtest::MachineDescription description = simtest::MachineDescription()) {
    folder_.Open("ui-test", description.VirtualClock());
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  simtest::MachineFolder folder_;
};

// The form's procedure: Count sets the static's text to the number of presses, Done ends with
// it; a close ends with -5 unless the test keeps the dialog from closing.
struct Form {
  // Shown in control 24, scaled for the progress bar, and returned as the dialog's result by Done.
  int presses = 0;
  bool refuse_close = false;
  // Recorded before the command is acted on, so it also shows a close that was refused.
  UINT last_command = 0;
};

// The Form's address arrives as the lparam of WM_INITDIALOG and is kept in DWLP_USER for later
// messages. Until then the stored pointer is null, so no message handled before that may use form.
INT_PTR CALLBACK FormProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  Form* form = reinterpret_cast<Form*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      return TRUE;
    case WM_COMMAND:
      form->last_command = LOWORD(wparam);
      if (LOWORD(wparam) == 21) {
        WCHAR text[16];
        // The increment comes first, so the text and the bar both show the new count. Sixteen
        // characters hold any 32-bit number with its sign and the terminating null.
        wsprintfW(text, u"%d", ++form->presses);
        SetDlgItemTextW(dialog, 24, text);
        // Each press moves the bar by 25: two presses give position 50.
        SendDlgItemMessageW(dialog, 25, PBM_SETPOS, form->presses * 25, 0);
      } else if (LOWORD(wparam) == 22) {
        EndDialog(dialog, form->presses);
      } else if (LOWORD(wparam) == IDCANCEL && !form->refuse_close) {
        // Chosen to differ from IDCANCEL and from the -1 of a failed call, so a test can tell who
        // ended the dialog.
        EndDialog(dialog, -5);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

// Returns what EndDialog was given, or -1 if no dialog could be made. The call is modal, so a Form
// on the caller's stack outlives the dialog.
INT_PTR Show(int id, Form* form) {
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), nullptr, FormProc,
                         reinterpret_cast<LPARAM>(form));
}

TEST_F(WindowLayerTest, ScriptPressesWhatAPersonCouldPress) {
  Open();
  sim::SetUiScript(
      "# the user\n"
      "dialog 301 press 21\n"
      "dialog 301 press 23\n"  // disabled
      "dialog 301 press 99\n"  // no such control
      "dialog 301 press 21\n"
      "dialog 301 picture\n"
      "dialog 301 press 22\n"
      "messagebox yes\n");
  Form form;
  // The two presses of 21 count to 2. The presses of 23 and 99 are used up and logged without
  // reaching the form, and pressing 22 then ends the dialog with the count.
  EXPECT_EQ(Show(301, &form), 2);
  EXPECT_EQ(form.presses, 2);
  EXPECT_EQ(sim::PendingUiActions(), 1);  // the message box's answer stays for later
  std::string log = sim::ReadUiLog();
  EXPECT_TRUE(Has(log, "dialog 301: press 23: disabled, not pressed"));
  EXPECT_TRUE(Has(log, "dialog 301: press 99: no such control"));
  EXPECT_TRUE(Has(log, "24 Static \"2\""));
  EXPECT_TRUE(Has(log, "25 msctls_progress32 position 50 of 0..100"));
  // In the picture the ampersand is dropped, the default button has double brackets and a disabled
  // one has its text in parentheses. The bar is half full, since its position is 50 of 100.
  EXPECT_TRUE(Has(log, "|  [ Count ] [[ Done ]]  [ (Off) ]"));
  EXPECT_TRUE(Has(log, "[############............]"));
}

TEST_F(WindowLayerTest, NobodysAnswerClosesTheDialog) {
  Open();
  sim::SetUiScript("");
  Form form;
  // With no action left the dialog receives IDCANCEL, which FormProc turns into -5.
  EXPECT_EQ(Show(301, &form), -5);
  EXPECT_EQ(form.last_command, static_cast<UINT>(IDCANCEL));
  // One that does not close is ended all the same.
  Form stubborn;
  stubborn.refuse_close = true;
  // The result is IDCANCEL and not -5, which shows that the dialog was ended without FormProc
  // calling EndDialog.
  EXPECT_EQ(Show(301, &stubborn), IDCANCEL);
  EXPECT_TRUE(Has(sim::ReadUiLog(), "dialog 301: does not close: ended"));
  // An action for another dialog is not taken.
  sim::SetUiScript("dialog 999 press 22\n");
  EXPECT_EQ(Show(301, &form), -5);
  EXPECT_EQ(sim::PendingUiActions(), 1);
  // No template: -1; and a call made to fail.
  EXPECT_EQ(Show(777, &form), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  sim::FailCall("DialogBoxParamW", ERROR_NOT_ENOUGH_MEMORY, 1);
  EXPECT_EQ(Show(301, &form), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // This fixture has no TearDown, so the test has to remove its own fault.
  sim::ClearFaults();
}

TEST_F(WindowLayerTest, PictureDrawsTheDialogInCharacterCells) {
  Open();
  sim::SetUiScript("dialog 300 close\n");
  Form form;
  Show(300, &form);
  std::string log = sim::ReadUiLog();
  // 60 x 24 dialog units: 90 x 39 pixels of client area, 15 x 3 cells; the button at 5,5.
  const std::string picture =
      "dialog 300 waits:\n"
      "+---------------+\n"
      "| Test       [x]|\n"
      "+---------------+\n"
      "|  [[ OK ]]     |\n"
      "|               |\n"
      "|               |\n"
      "+---------------+\n"
      "  dialog 300 \"Test\" language 1033, font \"MS Sans Serif\" 8, 96 x 64 pixels\n"
      "  system menu: \"&Move\" (61456) \"&Close\" (61536)\n"
      "  11 Button default focus \"&OK\"\n";
  // Compared as one string, so a shift of a single space fails. The sizes follow from a 6 x 13
  // pixel character: 60 * 6 / 4 = 90 and 24 * 13 / 8 = 39; the frame and caption add 6 and 25,
  // which gives 96 x 64.
  EXPECT_TRUE(Has(log, picture)) << log;
  EXPECT_TRUE(Has(log, "dialog 300: close"));
}

TEST_F(WindowLayerTest, MessageBoxAnswersFromTheScript) {
  // An answer counts only if the box has that button: "no" for an MB_OK box still gives IDOK. A
  // number is taken as a button id, so 7 means IDNO.
  struct Case {
    UINT type;
    const char* script;
    int answer;
  } cases[] = {
      {MB_YESNO, "", IDYES},
      {MB_YESNO, "messagebox no", IDNO},
      {MB_OK, "messagebox no", IDOK},
      {MB_OKCANCEL, "messagebox Cancel", IDCANCEL},
      {MB_YESNOCANCEL, "messagebox 7", IDNO},
      {MB_YESNO, "dialog 5 press 1", IDYES},  // not meant for a message box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Reopened for each case, so the list of message boxes read below holds just this case's box.
    Open();
    sim::SetUiScript(c.script);
    EXPECT_EQ(MessageBoxW(nullptr, u"Go on?", u"Question", c.type | MB_ICONQUESTION), c.answer);
    auto boxes = sim::ReadMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].answer, c.answer);
    EXPECT_EQ(boxes[0].text, "Go on?");
  }
  // Looks at the last case only, whose dialog action must still be waiting. That row has to stay
  // last in the table.
  EXPECT_EQ(sim::PendingUiActions(), 1);
}

TEST_F(WindowLayerTest, ResourcesInTheUserInterfaceLanguage) {
  struct Case {
    unsigned ui_language;
    const char* title;
    const char16_t* seven;
  } cases[] = {
      {1041, "\"フォーム\" language 1041, font \"MS UI Gothic\" 9", u"七"},
      {1033, "\"Form\" language 1033", u"seven"},
      {2052, "\"Form\" language 1033", u"seven"},  // no Chinese: U.S. English
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ui_language);
    // 1041 is 0x0411 and 1033 is 0x0409, the languages of the two forms. 2052 matches neither and
    // must fall back to 1033.
    Open(simtest::MachineDescription().UiLanguage(c.ui_language));
    sim::SetUiScript("");
    Form form;
    Show(301, &form);
    EXPECT_TRUE(Has(sim::ReadUiLog(), c.title));
    WCHAR text[16];
    // Stops the test on failure, because text would then hold nothing to compare.
    ASSERT_GT(LoadStringW(GetModuleHandleW(nullptr), 7, text, 16), 0);
    EXPECT_EQ(std::u16string(text), c.seven);
  }
}

TEST_F(WindowLayerTest, PostedMessagesReachTheirWindow) {
  Open();
  Form form;
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(301), nullptr,
                                   FormProc, reinterpret_cast<LPARAM>(&form));
  ASSERT_NE(dialog, nullptr);
  // The template has no WS_VISIBLE style, and posted messages must reach the window even while it
  // is hidden.
  EXPECT_FALSE(IsWindowVisible(dialog));
  ASSERT_TRUE(PostMessageW(dialog, WM_COMMAND, 21, 0));
  ASSERT_TRUE(PostMessageW(dialog, WM_COMMAND, 21, 0));
  MSG m;
  // WM_COMMAND is 0x0111 and lies below WM_USER, 0x0400, so both posted messages stay in the
  // queue.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));  // filtered out
  // PM_NOREMOVE leaves the message queued; the loop below still finds both and brings presses to
  // 2.
  EXPECT_TRUE(PeekMessageW(&m, dialog, 0, 0, PM_NOREMOVE));
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(form.presses, 2);
  WCHAR text[8];
  EXPECT_EQ(GetDlgItemTextW(dialog, 24, text, 8), 1u);
  EXPECT_EQ(std::u16string(text), u"2");
  PostQuitMessage(4);
  // GetMessageW returns FALSE for WM_QUIT, and the exit code given to PostQuitMessage arrives in
  // wParam.
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 4u);
  EXPECT_TRUE(DestroyWindow(dialog));
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(PostMessageW(dialog, WM_COMMAND, 21, 0));
}

// Data is the lParam of the BROWSEINFOW. TRUE tells the browser that it is a path string and not
// an item list.
int CALLBACK Preselect(HWND browser, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

TEST_F(WindowLayerTest, FolderBrowserTakesTheScriptedChoice) {
  Open();
  // One line for each of the first three calls below; the fourth finds the script empty.
  sim::SetUiScript("browse C:\\data\\out\nbrowse other Network\nbrowse cancel\n");
  WCHAR name[MAX_PATH], path[MAX_PATH];
  BROWSEINFOW browse = {};
  browse.pszDisplayName = name;
  browse.lpszTitle = u"Pick one";
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  browse.lpfn = Preselect;
  browse.lParam = reinterpret_cast<LPARAM>(u"C:\\start");
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(SHGetPathFromIDListW(chosen, path));
  EXPECT_EQ(std::u16string(path), u"C:\\data\\out");
  EXPECT_EQ(std::u16string(name), u"out");
  // The caller owns the returned item list and frees it before the variable is used again.
  CoTaskMemFree(chosen);
  chosen = SHBrowseForFolderW(&browse);
  ASSERT_NE(chosen, nullptr);
  // Network is a choice without a file system path: the item list is not null, but the conversion
  // fails and leaves an empty string.
  EXPECT_FALSE(SHGetPathFromIDListW(chosen, path));
  EXPECT_EQ(path[0], 0);
  CoTaskMemFree(chosen);
  EXPECT_EQ(SHBrowseForFolderW(&browse), nullptr);
  EXPECT_EQ(SHBrowseForFolderW(&browse), nullptr);  // nobody's answer
  EXPECT_TRUE(Has(sim::ReadUiLog(), "folder browser: preselected \"C:\\start\""));
}

}  // namespace
