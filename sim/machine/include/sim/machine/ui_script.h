// What a person at the screen would do, for programs that show dialogs: the machine's answer
// script, and the user-interface log where those programs leave what they showed.
//
// The script is the state file "ui-script.txt", read in order, one action a line (UTF-8; blank
// lines and lines starting with '#' are skipped):
//
//   dialog <id> press <control id>     click a button of dialog <id> ('*': any dialog)
//   dialog <id> close                  the window's close command
//   dialog <id> syscommand <command>   a system-menu command (only one the menu offers)
//   dialog <id> focus <control id>     move the keyboard focus to a control
//   dialog <id> picture                record the dialog's picture now, and wait on
//   messagebox <answer>                ok, cancel, abort, retry, ignore, yes, no or a number
//   browse <folder>                    the folder browser's choice: a folder path
//   browse cancel                      ... cancelled
//   browse other <name>                ... a place that is not a file-system folder
//
// A program that waits for its user takes the next action when it is meant for what waits (a
// dialog of that id, a message box, the browser); otherwise the action stays for later and what
// waits gets its default (a dialog is closed, a message box gets its first button's answer, the
// browser is cancelled). How far the script has been read is kept in "ui-script.pos", so one
// script serves the programs of a machine one after another.
//
// The user-interface log is the state file "ui-log.txt": the dialogs' pictures, the actions
// taken and what the programs showed, as plain text.
#pragma once
#include <optional>
#include <string>

namespace sim {

struct UiAction {
  std::string kind;      // "dialog", "messagebox" or "browse"
  std::string target;    // a dialog's id or "*"
  std::string verb;      // dialog: press, close, syscommand, focus, picture
  std::string argument;  // the rest of the line
  int line = 0;          // its line in the script
};

// Writes the script and starts reading it from the top.
void SetUiScript(const std::string& text);
// The next action when it is of `kind` (and, for dialogs, names `dialog_id` or "*"): consumed.
std::optional<UiAction> TakeUiAction(const std::string& kind, const std::string& dialog_id = "");
// Actions not taken yet.
int PendingUiActions();

void AppendUiLog(const std::string& text);
std::string ReadUiLog();

}  // namespace sim
