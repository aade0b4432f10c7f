// A module's user-interface resources (winplat/dialog_resources.h) and the platform's rule for
// the language of a resource.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "windows.h"

namespace winplat::ui {

// Of the languages a resource exists in, the one the platform takes: the thread's user-interface
// language, else one of its primary language, else neutral (0), else U.S. English, else the
// first. `count` 0 gives 0.
WORD PickLanguage(const WORD* languages, size_t count);

struct ControlTemplate {
  WORD id = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD resource = 0;
  std::u16string cls, text;
};

struct DialogTemplate {
  WORD id = 0;
  WORD language = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD font_size = 0;
  std::u16string title, font;
  std::vector<ControlTemplate> controls;
};

// The dialog template of a module in the language the rule picks; nothing with the last error
// ERROR_RESOURCE_NAME_NOT_FOUND (ERROR_RESOURCE_DATA_NOT_FOUND for an unknown module).
std::optional<DialogTemplate> FindDialogTemplate(HINSTANCE module, WORD id);
bool HasIcon(HINSTANCE module, WORD id);

}  // namespace winplat::ui
