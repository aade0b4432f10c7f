/*
 * Hands out scripted UI actions one at a time from a text file in the current machine's state
 * folder, and keeps a UI log beside it. Setting a script stores its text and resets a saved line
 * position; each request then reads both files again, looks at the next action from that position,
 * and moves on only if it fits the request. Script and position share one lock file and the log
 * has its own, so logging does not wait for a script request.
 */
#include "sim/machine/ui_script.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "sim/machine/machine.h"
#include "sim/machine/text_parts.h"
#include "winplat/strings.h"

namespace sim {

namespace {

const char kScript[] = "ui-script.txt";
const char kPosition[] = "ui-script.pos";
const char kLock[] = "ui-script.lock";
const char kLog[] = "ui-log.txt";
const char kLogLock[] = "ui-log.lock";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the script's words are separated by and its lines may end in.
const char kScriptBlanks[] = " \t\r\n";

// The first word of `s` (lower case for the keywords), and the rest after blanks.
std::string Word(std::string* s) {
  std::string t = TrimOf(*s, kScriptBlanks);
  // Without a blank, `end` is npos: the word is then the whole text and the rest becomes empty, so
  // a further call returns an empty word.
  size_t end = t.find_first_of(" \t");
  std::string word = t.substr(0, end);
  *s = end == std::string::npos ? "" : TrimOf(t.substr(end), kScriptBlanks);
  return word;
}

std::optional<UiAction> Parse(const std::string& raw, int line) {
  std::string rest = raw;
  UiAction action;
  action.line = line;
  action.kind = winplat::ToLowerAscii(Word(&rest));
  // "Dialog 12 Press OK now" gives kind "dialog", target "12", verb "press" and argument "OK now".
  // Missing words do not fail the parse; they leave their fields empty.
  if (action.kind == "dialog") {
    action.target = Word(&rest);
    action.verb = winplat::ToLowerAscii(Word(&rest));
    action.argument = rest;
  } else if (action.kind == "messagebox" || action.kind == "browse") {
    action.argument = rest;
  } else {
    return std::nullopt;
  }
  return action;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The position is the zero-based index of the next line to look at. A missing or empty file, or
// any character that is not a digit, counts as 0, the start of the script.
size_t ReadPosition(Machine& machine) {
  std::string text = TrimOf(Slurp(machine.StatePath(kPosition)), kScriptBlanks);
  size_t pos = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    pos = pos * 10 + static_cast<size_t>(c - '0');
  }
  return pos;
}

void WritePosition(Machine& machine, size_t pos) {
  std::ofstream(machine.StatePath(kPosition), std::ios::trunc) << pos << "\n";
}

}  // namespace

void SetUiScript(const std::string& text) {
  Machine& machine = Machine::Current();
  // Held over both writes, so that no request pairs the new script with the old position.
  FileLock lock(machine.StatePath(kLock), true);
  std::ofstream(machine.StatePath(kScript), std::ios::trunc | std::ios::binary) << text;
  WritePosition(machine, 0);
}

std::optional<UiAction> TakeUiAction(const std::string& kind, const std::string& dialog_id) {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath(kLock), true);
  std::vector<std::string> lines = Lines(Slurp(machine.StatePath(kScript)));
  for (size_t i = ReadPosition(machine); i < lines.size(); ++i) {
    std::string line = TrimOf(lines[i], kScriptBlanks);
    if (line.empty() || line[0] == '#') continue;
    std::optional<UiAction> action = Parse(line, static_cast<int>(i + 1));
    if (!action) {  // not an action anybody can take: passed over
      WritePosition(machine, i + 1);
      continue;
    }
    // An action that does not fit stays next in line and holds back those after it: with a
    // "messagebox" line next, a "browse" request gets nothing until the message box has been
    // taken.
    if (action->kind != kind) return std::nullopt;
    if (kind == "dialog" && action->target != "*" && action->target != dialog_id)
      return std::nullopt;
    // Moved on under the lock before returning, so an action is handed out once.
    WritePosition(machine, i + 1);
    return action;
  }
  return std::nullopt;
}

// Counts what is left without moving the position. The line number 0 is a filler, since only the
// success of the parse matters.
int PendingUiActions() {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath(kLock), false);
  std::vector<std::string> lines = Lines(Slurp(machine.StatePath(kScript)));
  int pending = 0;
  for (size_t i = ReadPosition(machine); i < lines.size(); ++i) {
    std::string line = TrimOf(lines[i], kScriptBlanks);
    if (!line.empty() && line[0] != '#' && Parse(line, 0)) ++pending;
  }
  return pending;
}

void AppendUiLog(const std::string& text) {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath(kLogLock), true);
  std::ofstream(machine.StatePath(kLog), std::ios::app | std::ios::binary) << text;
}

std::string ReadUiLog() {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath(kLogLock), false);
  return Slurp(machine.StatePath(kLog));
}

}  // namespace sim
