// What the window layer leaves in the machine's user-interface log (sim/machine/ui_script.h).
#pragma once
#include <string>

#include "ui/window.h"

namespace winplat::ui {

// A line (or lines) of the log, under the program's name.
void LogLine(const std::string& text);
// The window's picture, when it differs from the last one recorded for it (or `always`).
void RecordPicture(Window* w, const std::string& why, bool always = false);
// A top-level window shown, hidden, minimised or restored; one destroyed.
void NoteShown(Window* w);
void NoteDestroyed(Window* w);
// How a window is named in the log: "dialog 101" or its class and id.
std::string WindowName(const Window* w);

// The picture of a window: drawn as text, then a legend of its controls.
std::string Picture(HWND hwnd);

// Frame of a top-level window with a caption, in pixels.
constexpr int kFrame = 3;
constexpr int kCaption = 19;
bool HasFrame(const Window* w);

}  // namespace winplat::ui
