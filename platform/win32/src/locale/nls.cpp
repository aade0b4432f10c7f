// GetLocaleInfo, GetDateFormat and GetTimeFormat over the known locales, and the default locale
// and language calls.
#include <string>

#include "core/platform_internal.h"
#include "locale/locales.h"
#include "text/ansi.h"
#include "winnls.h"

namespace {

using winplat::FindLocale;
using winplat::LocaleData;

// Indexed by wDayOfWeek, which counts from Sunday as 0. Day and month names are English for every
// locale.
const char16_t* const kDays[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                 u"Thursday", u"Friday", u"Saturday"};
const char16_t* const kMonths[] = {u"January",   u"February", u"March",    u"April",
                                   u"May",       u"June",     u"July",     u"August",
                                   u"September", u"October",  u"November", u"December"};

// `digits` is a minimum, not a limit: (7, 2) gives "07" and (2024, 2) gives "2024". The do-while
// makes 0 print as "0" instead of nothing.
std::u16string Number(unsigned value, size_t digits) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value);
  while (text.size() < digits) text.insert(text.begin(), u'0');
  return text;
}

// The size rule shared by the three formatting calls: size 0 asks for the length, and every length
// counts the terminator. A buffer that is too small is left untouched.
int CopyResult(const std::u16string& text, LPWSTR out, int size) {
  int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  if (out == nullptr || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  text.copy(out, text.size());
  out[text.size()] = 0;
  return needed;
}

// The run of one picture letter at `i` and its length.
size_t RunLength(const std::u16string& format, size_t i) {
  // The character at `i` counts itself, so callers must pass an index inside the format; the
  // result is at least 1 and their loops advance.
  size_t n = 1;
  while (i + n < format.size() && format[i + n] == format[i]) ++n;
  return n;
}

// Walks the picture run by run. Quoted text is copied without its quotes, and an unclosed quote
// reaches to the end. For Tuesday, 5 March, "dddd, d' de 'MMMM" gives "Tuesday, 5 de March".
std::u16string FormatDate(const std::u16string& format, const SYSTEMTIME& t) {
  std::u16string out;
  for (size_t i = 0; i < format.size();) {
    char16_t c = format[i];
    if (c == u'\'') {
      size_t end = format.find(u'\'', i + 1);
      if (end == std::u16string::npos) end = format.size();
      out += format.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    size_t n = RunLength(format, i);
    if (c == u'd') {
      if (n <= 2)
        out += Number(t.wDay, n);
      else {
        // The remainder keeps an out-of-range weekday from the caller inside the array.
        std::u16string day = kDays[t.wDayOfWeek % 7];
        out += n == 3 ? day.substr(0, 3) : day;
      }
    } else if (c == u'M') {
      if (n <= 2)
        out += Number(t.wMonth, n);
      else {
        // Months count from 1 and the array from 0: 1 gives index 0 and 12 gives 11. Adding 11
        // instead of subtracting 1 keeps month 0 from going negative.
        std::u16string month = kMonths[(t.wMonth + 11) % 12];
        out += n == 3 ? month.substr(0, 3) : month;
      }
    } else if (c == u'y') {
      // For 2005, "y" gives "5", "yy" gives "05" and longer runs give "2005".
      out += n <= 2 ? Number(t.wYear % 100, n) : Number(t.wYear, 4);
    } else {
      out.append(n, c);
    }
    i += n;
  }
  return out;
}

// The picture is taken by value because dropping the marker edits it before the walk.
std::u16string FormatTime(std::u16string format, DWORD flags, const SYSTEMTIME& t) {
  if (flags & TIME_NOTIMEMARKER) {
    // The marker goes with the blanks in front of it.
    for (size_t i; (i = format.find(u't')) != std::u16string::npos;) {
      size_t start = i, end = i + RunLength(format, i);
      while (start > 0 && format[start - 1] == u' ') --start;
      // Erasing the whole run with its blanks turns "h:mm:ss tt" into "h:mm:ss"; each pass removes
      // a run, so the search ends.
      format.erase(start, end - start);
    }
  }
  std::u16string out;
  for (size_t i = 0; i < format.size();) {
    char16_t c = format[i];
    if (c == u'\'') {
      size_t end = format.find(u'\'', i + 1);
      if (end == std::u16string::npos) end = format.size();
      out += format.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    size_t n = RunLength(format, i);
    size_t digits = n >= 2 ? 2 : 1;
    if (c == u'h' && !(flags & TIME_FORCE24HOURFORMAT)) {
      // Hours 0 and 12 both show as 12, and 13 shows as 1. With TIME_FORCE24HOURFORMAT an "h"
      // falls through to the next branch and prints like "H".
      unsigned hour = t.wHour % 12;
      out += Number(hour == 0 ? 12 : hour, digits);
    } else if (c == u'h' || c == u'H') {
      out += Number(t.wHour, digits);
    } else if (c == u'm') {
      if (!(flags & TIME_NOMINUTESORSECONDS)) out += Number(t.wMinute, digits);
    } else if (c == u's') {
      // Only the number is left out here. "HH:mm:ss" without seconds gives "14:05:" at first, and
      // the loop at the end takes the colon off.
      if (!(flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS))) out += Number(t.wSecond, digits);
    } else if (c == u't') {
      out += t.wHour < 12 ? (n == 1 ? u"A" : u"AM") : (n == 1 ? u"P" : u"PM");
    } else {
      out.append(n, c);
    }
    i += n;
  }
  // Separators left dangling by the flags go too.
  while (!out.empty() && (out.back() == u':' || out.back() == u' ')) out.pop_back();
  return out;
}

}  // namespace

// Going through the table means that a machine locale it does not hold is reported as 1033, in
// line with the data the other calls use.
LCID GetSystemDefaultLCID() {
  return FindLocale(winplat::MachineLocale()).lcid;
}

LCID GetUserDefaultLCID() {
  return GetSystemDefaultLCID();
}

LANGID GetSystemDefaultLangID() {
  return static_cast<LANGID>(GetSystemDefaultLCID());
}

LANGID GetUserDefaultLangID() {
  return GetSystemDefaultLangID();
}

LANGID GetUserDefaultUILanguage() {
  return winplat::MachineUiLanguage();
}

LANGID GetSystemDefaultUILanguage() {
  return winplat::MachineUiLanguage();
}

LANGID GetThreadUILanguage() {
  return winplat::MachineUiLanguage();
}

// Fixed, whatever code page the locale's entry names. IsDBCSLeadByte asks with this value and so
// answers FALSE for every byte.
UINT GetACP() {
  return 1252;
}

UINT GetOEMCP() {
  return 437;
}

int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  WINPLAT_FAULT_POINT("GetLocaleInfoW", 0);
  // Only size 0 may come with a null buffer; CopyResult then returns the length needed.
  if (cchData < 0 || (cchData > 0 && lpLCData == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const LocaleData& data = FindLocale(Locale);
  std::u16string text;
  // The flag is masked off because there are no user overrides: the table's value is the answer
  // either way.
  switch (LCType & ~LOCALE_NOUSEROVERRIDE) {
    case LOCALE_ILANGUAGE: {
      static const char16_t kHex[] = u"0123456789abcdef";
      // Four hex digits, highest first: 1033 is 0x0409 and gives "0409".
      for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(data.lcid >> shift) & 0xF];
      break;
    }
    case LOCALE_SABBREVLANGNAME:
      text = data.abbreviation;
      break;
    case LOCALE_SSHORTDATE:
      text = data.short_date;
      break;
    case LOCALE_SLONGDATE:
      text = data.long_date;
      break;
    case LOCALE_SENGLANGUAGE:
      text = data.english_language;
      break;
    case LOCALE_SENGCOUNTRY:
      text = data.english_country;
      break;
    case LOCALE_STIMEFORMAT:
      text = data.time_format;
      break;
    case LOCALE_IDEFAULTANSICODEPAGE:
      text = Number(data.ansi_code_page, 1);
      break;
    case LOCALE_SISO639LANGNAME:
      text = data.iso_language;
      break;
    case LOCALE_SISO3166CTRYNAME:
      text = data.iso_country;
      break;
    default:
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
  }
  return CopyResult(text, lpLCData, cchData);
}

int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat,
                   LPWSTR lpDateStr, int cchDate) {
  WINPLAT_FAULT_POINT("GetDateFormatW", 0);
  // The two flags choose one of the locale's pictures, which contradicts a picture given by the
  // caller.
  if (lpFormat != nullptr && (dwFlags & (DATE_SHORTDATE | DATE_LONGDATE))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  SYSTEMTIME now;
  if (lpDate == nullptr) {
    GetLocalTime(&now);
    lpDate = &now;
  }
  const LocaleData& data = FindLocale(Locale);
  // The caller's picture comes first, then the long date if asked for; with neither flag the short
  // date is used.
  std::u16string format = lpFormat != nullptr         ? winplat::WideString(lpFormat)
                          : (dwFlags & DATE_LONGDATE) ? data.long_date
                                                      : data.short_date;
  return CopyResult(FormatDate(format, *lpDate), lpDateStr, cchDate);
}

int GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat,
                   LPWSTR lpTimeStr, int cchTime) {
  WINPLAT_FAULT_POINT("GetTimeFormatW", 0);
  SYSTEMTIME now;
  if (lpTime == nullptr) {
    GetLocalTime(&now);
    lpTime = &now;
  }
  // The flags act on the caller's picture just as on the locale's, since FormatTime applies them
  // to either.
  std::u16string format =
      lpFormat != nullptr ? winplat::WideString(lpFormat) : FindLocale(Locale).time_format;
  return CopyResult(FormatTime(format, dwFlags, *lpTime), lpTimeStr, cchTime);
}

// Code page 932 has a gap from 0xA0 to 0xDF, where half-width katakana are single bytes. Pages not
// listed have no lead bytes.
BOOL IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
  if (CodePage == 932) return (TestChar >= 0x81 && TestChar <= 0x9F) || TestChar >= 0xE0;
  if (CodePage == 936 || CodePage == 949 || CodePage == 950) return TestChar >= 0x81;
  return FALSE;
}

BOOL IsDBCSLeadByte(BYTE TestChar) {
  return IsDBCSLeadByteEx(GetACP(), TestChar);
}
