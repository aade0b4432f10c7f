/*
 * Turns window events into entries of the machine's user-interface log, under the program's name.
 * Showing or closing a window writes a state line and, unless it is modal, a picture; the last
 * picture is kept on the window so that repeats can be skipped.
 */
#include "ui/ui_record.h"

#include "sim/machine/ui_script.h"
#include "winplat/strings.h"

namespace winplat::ui {

std::string WindowName(const Window* w) {
  if (w->is_dialog) return "dialog " + std::to_string(w->template_id);
  return winplat::ToUtf8(w->cls) + " " + std::to_string(w->id);
}

void LogLine(const std::string& text) {
  sim::AppendUiLog("[" + ProgramName() + "] " + text + "\n");
}

void RecordPicture(Window* w, const std::string& why, bool always) {
  std::string picture = Picture(w->handle);
  if (!always && picture == w->last_picture) return;
  w->last_picture = picture;
  sim::AppendUiLog("[" + ProgramName() + "] " + WindowName(w) + " " + why + ":\n" + picture);
}

void NoteShown(Window* w) {
  if (w->destroying) return;
  const char* state = !(w->style & WS_VISIBLE) ? "hidden" : w->minimized ? "minimized" : "shown";
  LogLine(WindowName(w) + " " + state);
  if ((w->style & WS_VISIBLE) && !w->minimized && !w->modal) RecordPicture(w, "shown");
}

void NoteDestroyed(Window* w) {
  if (!w->is_dialog) return;
  // Runs before the children are destroyed, so the picture still has its controls.
  if (!w->modal) RecordPicture(w, "as it closes", true);
  LogLine(WindowName(w) + " closed");
}

bool HasFrame(const Window* w) {
  // WS_CAPTION is two bits; a plain border sets just one.
  return !(w->style & WS_CHILD) && (w->style & WS_CAPTION) == WS_CAPTION;
}

}  // namespace winplat::ui
