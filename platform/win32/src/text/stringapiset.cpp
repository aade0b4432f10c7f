/*
 * Converts strings between multi-byte code pages and UTF-16. Both functions check their arguments,
 * resolve a symbolic code page to a number, convert the whole input into a temporary string and
 * write the caller's text buffer only once the result is known to fit. Failures found here return
 * 0 and leave the reason in SetLastError. A destination size of 0 turns a call into a size query.
 */
#include "stringapiset.h"

#include <cstring>

#include "core/platform_internal.h"
#include "text/ansi.h"

namespace {

// The symbolic pages get fixed numbers whatever the host's locale is, so CP_ACP means 1252 here; a
// real number such as 65001 passes through unchanged.
unsigned ResolveCodePage(UINT code_page) {
  switch (code_page) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return 1252;
    case CP_OEMCP:
      return 437;
    case CP_MACCP:
      return 10000;
    default:
      return code_page;
  }
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  WINPLAT_FAULT_POINT("MultiByteToWideChar", 0);
  if (!lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) ||
      reinterpret_cast<const void*>(lpMultiByteStr) ==
          reinterpret_cast<const void*>(lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dwFlags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS |
                                    MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // A negative count means a terminated string, and the terminator is converted with it: plain
  // "abc" in page 1252 gives 4 units for -1, but 3 units and no terminator for a count of 3.
  size_t length =
      cbMultiByte < 0 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::u16string out;
  size_t invalid = 0;
  if (!winplat::DecodeCodePage(ResolveCodePage(CodePage), lpMultiByteStr, length, &out, &invalid)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (invalid && (dwFlags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // The query comes after the invalid-input check, so it fails on the same input as the real call.
  if (cchWideChar == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  out.copy(lpWideCharStr, out.size());
  return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  WINPLAT_FAULT_POINT("WideCharToMultiByte", 0);
  unsigned code_page = ResolveCodePage(CodePage);
  if (!lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) ||
      reinterpret_cast<const void*>(lpMultiByteStr) ==
          reinterpret_cast<const void*>(lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (code_page == CP_UTF8 || code_page == CP_UTF7) {
    // The UTF code pages have no default character.
    if (lpDefaultChar || lpUsedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  }
  size_t length =
      cchWideChar < 0 ? winplat::WideLength(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  std::string out;
  size_t unmapped = 0;
  // One byte of lpDefaultChar is used, even if the string is longer.
  char default_char = lpDefaultChar ? *lpDefaultChar : '?';
  if (!winplat::EncodeCodePage(code_page, lpWideCharStr, length, &out, &unmapped, default_char)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (unmapped && code_page == CP_UTF8 && (dwFlags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // Set before the size query and the buffer check, so the caller learns of substitutions in those
  // cases too.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = unmapped ? TRUE : FALSE;
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cbMultiByte)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpMultiByteStr, out.data(), out.size());
  return static_cast<int>(out.size());
}
