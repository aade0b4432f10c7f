// The C runtime's locale: _wsetlocale and the multibyte conversions that follow its code page.
// The "C" locale maps each byte to the character of the same value; "" takes the code page of
// the user's default locale (winnls.h); ".932" or "Japanese_Japan.932" name a code page.
#include <atomic>
#include <mutex>
#include <string>

#include "locale/locales.h"
#include "text/ansi.h"
#include "windows.h"

namespace {

// Holds one code page and its name for the whole process: _wsetlocale sets them and the
// conversions follow them. The mutex guards both values. mbstowcs, mbtowc and wcstombs each read
// the code page once through CodePage and then convert without the lock, so a locale change on
// another thread does not disturb a conversion under way. The mutex is not recursive, so code that
// holds it, as _wsetlocale does, must not call CodePage.
std::mutex g_locale_mutex;
unsigned g_code_page = 0;  // 0: the "C" locale
std::u16string g_name = u"C";

std::u16string LocaleName(const winplat::LocaleData& data) {
  std::u16string code_page;
  // The digits come out lowest first, so each goes in at the front: 932 grows as "2", "32", "932".
  for (unsigned n = data.ansi_code_page; n; n /= 10)
    code_page.insert(code_page.begin(), static_cast<char16_t>(u'0' + n % 10));
  return std::u16string(data.english_language) + u"_" + data.english_country + u"." + code_page;
}

unsigned CodePage() {
  std::lock_guard<std::mutex> lock(g_locale_mutex);
  return g_code_page;
}

// Decodes up to `count` characters of `src` (or all when `dest` is null); -1 for a byte sequence
// the code page does not know.
size_t DecodeMultiByte(WCHAR* dest, const char* src, size_t count) {
  size_t length = std::char_traits<char>::length(src);
  std::u16string text;
  unsigned code_page = CodePage();
  if (code_page == 0) {
    for (size_t i = 0; i < length; ++i)
      text += static_cast<char16_t>(static_cast<unsigned char>(src[i]));
  } else {
    size_t invalid = 0;
    if (!winplat::DecodeCodePage(code_page, src, length, &text, &invalid) || invalid)
      return static_cast<size_t>(-1);
  }
  // Without a destination `count` plays no part. The result leaves out the terminating zero, so a
  // caller sizing a buffer adds one.
  if (dest == nullptr) return text.size();
  size_t n = text.size() < count ? text.size() : count;
  text.copy(dest, n);
  // A text that fills `count` gets no terminating zero: "abc" with a count of 3 writes three
  // characters and returns 3.
  if (n < count) dest[n] = 0;
  return n;
}

}  // namespace

WCHAR* _wsetlocale(int category, const WCHAR* locale) {
  (void)category;
  // A copy for each thread, because g_name may be replaced by another thread once the lock is
  // gone. The returned text lasts until this thread's next call.
  static thread_local std::u16string answer;
  std::lock_guard<std::mutex> lock(g_locale_mutex);
  if (locale != nullptr) {
    std::u16string name = winplat::WideString(locale);
    if (name.empty()) {
      const winplat::LocaleData& data = winplat::FindLocale(LOCALE_USER_DEFAULT);
      g_code_page = data.ansi_code_page;
      g_name = LocaleName(data);
    } else if (name == u"C") {
      g_code_page = 0;
      g_name.assign(1, u'C');
    } else {
      size_t dot = name.rfind(u'.');
      unsigned code_page = 0;
      // Reads the digits after the last dot: ".932" gives 9, 93, 932. A name without a dot skips
      // the loop, leaves 0 and is refused below.
      for (size_t i = dot == std::u16string::npos ? name.size() : dot + 1; i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9') return nullptr;
        code_page = code_page * 10 + (name[i] - u'0');
      }
      if (code_page == 0) return nullptr;
      std::u16string probe;
      size_t invalid = 0;
      // Decoding one letter shows whether the code page is known. The globals change only after
      // this test, so a refused name leaves the locale as it was.
      if (!winplat::DecodeCodePage(code_page, "A", 1, &probe, &invalid)) return nullptr;
      g_code_page = code_page;
      g_name = name;
    }
  }
  answer = g_name;
  return answer.data();
}

size_t mbstowcs(WCHAR* dest, const char* src, size_t count) {
  if (src == nullptr) return static_cast<size_t>(-1);
  return DecodeMultiByte(dest, src, count);
}

int mbtowc(WCHAR* dest, const char* src, size_t count) {
  if (src == nullptr) return 0;
  if (count == 0 || *src == 0) {
    if (dest && count) *dest = 0;
    return 0;
  }
  unsigned code_page = CodePage();
  size_t length = code_page != 0 && IsDBCSLeadByteEx(code_page, static_cast<BYTE>(*src)) ? 2 : 1;
  // A lead byte needs its second byte within `count`; with a count of 1 the character is
  // incomplete and nothing is stored.
  if (length > count) return -1;
  std::u16string text;
  if (code_page == 0) {
    text = static_cast<char16_t>(static_cast<unsigned char>(*src));
  } else {
    size_t invalid = 0;
    if (!winplat::DecodeCodePage(code_page, src, length, &text, &invalid) || invalid ||
        text.empty())
      return -1;
  }
  if (dest) *dest = text[0];
  return static_cast<int>(length);
}

size_t wcstombs(char* dest, const WCHAR* src, size_t count) {
  if (src == nullptr) return static_cast<size_t>(-1);
  std::u16string wide = winplat::WideString(src);
  std::string bytes;
  unsigned code_page = CodePage();
  if (code_page == 0) {
    for (char16_t c : wide) {
      if (c > 0xFF) return static_cast<size_t>(-1);
      bytes += static_cast<char>(c);
    }
  } else {
    size_t unmapped = 0;
    // The '?' never reaches the caller, since one unmapped character makes the whole conversion
    // fail.
    if (!winplat::EncodeCodePage(code_page, wide.data(), wide.size(), &bytes, &unmapped, '?') ||
        unmapped)
      return static_cast<size_t>(-1);
  }
  if (dest == nullptr) return bytes.size();
  size_t n = bytes.size() < count ? bytes.size() : count;
  bytes.copy(dest, n);
  if (n < count) dest[n] = 0;
  return n;
}
