// Message boxes: recorded in the machine's state and answered from its answer script, or with
// the answer of the box's first button.
#include <cstdlib>

#include "core/platform_internal.h"
#include "modules/module_names.h"
#include "sim/machine/outputs.h"
#include "sim/machine/ui_script.h"
#include "text/ansi.h"
#include "ui/ui_record.h"
#include "winplat/strings.h"

namespace {

// One kind of box: the bits that select it, the answers it can give and the button names for the
// log.
struct Buttons {
  UINT type;
  std::vector<int> answers;  // the first is what nobody's answer gives
  const char* names;
};

// The order of the answers is independent of the names: an Abort Retry Ignore box left unanswered
// gives IDIGNORE. The first row also serves unknown kinds.
const Buttons kButtons[] = {
    {MB_OK, {IDOK}, "OK"},
    {MB_OKCANCEL, {IDOK, IDCANCEL}, "OK Cancel"},
    {MB_ABORTRETRYIGNORE, {IDIGNORE, IDABORT, IDRETRY}, "Abort Retry Ignore"},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, "Yes No Cancel"},
    {MB_YESNO, {IDYES, IDNO}, "Yes No"},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, "Retry Cancel"},
};

// The low four bits hold the kind and the rest icons and options. MB_YESNO | MB_ICONQUESTION is
// 0x24, and 0x24 & 0xF is 4, MB_YESNO. A kind not in the table is treated as a plain OK box.
const Buttons& ButtonsOf(UINT type) {
  for (const Buttons& b : kButtons)
    if (b.type == (type & 0xF)) return b;
  return kButtons[0];
}

// Takes a button's name in any case or its number, so "Yes" and "6" both give IDYES. Other text
// becomes 0, which is no button's answer and is refused by MessageBoxImpl.
int ParseAnswer(const std::string& text) {
  static const struct {
    const char* name;
    int answer;
  } kNames[] = {{"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
                {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO}};
  std::string lower;
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const auto& n : kNames)
    if (lower == n.name) return n.answer;
  return std::atoi(text.c_str());
}

// Opens no window and does not wait: the answer is settled at once, recorded and logged.
int MessageBoxImpl(const std::u16string& text, const std::u16string& caption, UINT type) {
  const Buttons& buttons = ButtonsOf(type);
  int answer = buttons.answers[0];
  std::string how = "nobody's answer";
  if (std::optional<sim::UiAction> action = sim::TakeUiAction("messagebox")) {
    int scripted = ParseAnswer(action->argument);
    bool offered = false;
    for (int a : buttons.answers) offered = offered || a == scripted;
    // A scripted answer the box has no button for is not returned, since the program could not get
    // it from a real box. The default stands and the log says why.
    if (offered) {
      answer = scripted;
      how = "scripted";
    } else {
      how = "\"" + action->argument + "\" is not a button of the box";
    }
  }
  std::string title = winplat::ToUtf8(caption.empty() ? u"Error" : caption);
  std::string body = winplat::ToUtf8(text);
  sim::RecordMessageBox(sim::MessageBoxRecord{title, body, type, answer,
                                              winplat::ToUtf8(winplat::ProgramWindowsPath())});
  winplat::ui::LogLine("message box \"" + title + "\" [" + buttons.names + "]:\n  " + body +
                       "\n  -> " + std::to_string(answer) + " (" + how + ")");
  return answer;
}

}  // namespace

// The owner window is ignored. Both forms turn their strings into UTF-16 and share MessageBoxImpl,
// so script and record work alike for them.
int MessageBoxW(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  WINPLAT_FAULT_POINT("MessageBoxW", 0);
  return MessageBoxImpl(winplat::WideString(lpText), winplat::WideString(lpCaption), uType);
}

int MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  WINPLAT_FAULT_POINT("MessageBoxA", 0);
  return MessageBoxImpl(winplat::FromAnsi(lpText), winplat::FromAnsi(lpCaption), uType);
}
