/*
 * Loads string-table texts into two static buffers, so two results can be held together.
 */
#include <windows.h>
#include "wide_literal.h"

#include "stub_strings.h"

const WCHAR* StubString(UINT id, int slot) {
  static WCHAR texts[2][32768];
  WCHAR* text = texts[slot ? 1 : 0];
  if (LoadStringW(GetModuleHandleW(nullptr), id, text, 32768) <= 0) text[0] = WSTR('\0');
  return text;
}
