// The known locales and the machine description's choice of one.
#include "locale/locales.h"

#include "sim/machine/ini.h"
#include "sim/machine/machine.h"

namespace winplat {

namespace {

// The first entry doubles as the answer for unknown LCIDs, so 1033 has to stay in front.
const LocaleData kLocales[] = {
    {1033, u"English", u"United States", u"ENU", u"en", u"US", u"M/d/yyyy", u"dddd, MMMM d, yyyy",
     u"h:mm:ss tt", 1252},
    {2057, u"English", u"United Kingdom", u"ENG", u"en", u"GB", u"dd/MM/yyyy", u"dd MMMM yyyy",
     u"HH:mm:ss", 1252},
    {1031, u"German", u"Germany", u"DEU", u"de", u"DE", u"dd.MM.yyyy", u"dddd, d. MMMM yyyy",
     u"HH:mm:ss", 1252},
    {1036, u"French", u"France", u"FRA", u"fr", u"FR", u"dd/MM/yyyy", u"dddd d MMMM yyyy",
     u"HH:mm:ss", 1252},
    {1040, u"Italian", u"Italy", u"ITA", u"it", u"IT", u"dd/MM/yyyy", u"dddd d MMMM yyyy",
     u"HH:mm:ss", 1252},
    {3082, u"Spanish", u"Spain", u"ESN", u"es", u"ES", u"dd/MM/yyyy",
     u"dddd, d' de 'MMMM' de 'yyyy", u"H:mm:ss", 1252},
    {1041, u"Japanese", u"Japan", u"JPN", u"ja", u"JP", u"yyyy/MM/dd",
     u"yyyy'\u5e74'M'\u6708'd'\u65e5'", u"H:mm:ss", 932},
    {2052, u"Chinese", u"China", u"CHS", u"zh", u"CN", u"yyyy/M/d",
     u"yyyy'\u5e74'M'\u6708'd'\u65e5'", u"H:mm:ss", 936},
};

// Missing text, text that is no number and numbers above 0xFFFF all give the fallback.
LCID DescribedNumber(const char* key, LCID fallback) {
  std::string text = sim::Machine::Current().Description().Get("os", key);
  if (text.empty()) return fallback;
  auto n = sim::ParseNumber(text);
  return n && *n <= 0xFFFF ? static_cast<LCID>(*n) : fallback;
}

}  // namespace

// The default constants and 0 are replaced by the machine's locale before the mask drops the sort
// bits: 0x10407 becomes 0x0407, which is 1031, German. A machine locale outside the table ends at
// the first entry as well.
const LocaleData& FindLocale(LCID lcid) {
  if (lcid == LOCALE_SYSTEM_DEFAULT || lcid == LOCALE_USER_DEFAULT || lcid == 0)
    lcid = MachineLocale();
  lcid &= 0xFFFF;
  for (const LocaleData& data : kLocales)
    if (data.lcid == lcid) return data;
  return kLocales[0];
}

// Returns the number as described, even when the table has no such locale; FindLocale does the
// narrowing.
LCID MachineLocale() {
  return DescribedNumber("locale", 1033);
}

// Without a ui_language of its own the machine uses its locale's number.
LANGID MachineUiLanguage() {
  return static_cast<LANGID>(DescribedNumber("ui_language", MachineLocale()));
}

}  // namespace winplat
