// The locales the layer knows and the machine's choice among them.
#pragma once
#include <string>

#include "windows.h"

namespace winplat {

struct LocaleData {
  LCID lcid;
  const char16_t* english_language;
  const char16_t* english_country;
  const char16_t* abbreviation;  // LOCALE_SABBREVLANGNAME
  const char16_t* iso_language;
  const char16_t* iso_country;
  const char16_t* short_date;
  const char16_t* long_date;
  const char16_t* time_format;
  UINT ansi_code_page;
};

// The data of an LCID (the defaults resolved; unknown ones give 1033's).
const LocaleData& FindLocale(LCID lcid);
// [os] locale and ui_language of the machine.
LCID MachineLocale();
LANGID MachineUiLanguage();

}  // namespace winplat
