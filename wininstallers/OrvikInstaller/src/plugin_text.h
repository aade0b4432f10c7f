// Text helpers that several of the plug-in's files share.
#pragma once
#include <windows.h>
#include "wide_literal.h"

#include <string>

#include "cstr.h"

// 1 when `text` begins with `prefix`, ASCII letters compared without case; 0 for a null text.
inline int StartsWithNoCase(const WCHAR* text, const WCHAR* prefix) {
  if (text == nullptr || prefix == nullptr) return 0;
  for (; *prefix != 0; ++text, ++prefix) {
    WCHAR a = *text;
    WCHAR b = *prefix;
    if (a >= WSTR('a') && a <= WSTR('z')) a = static_cast<WCHAR>(a - WSTR('a') + WSTR('A'));
    if (b >= WSTR('a') && b <= WSTR('z')) b = static_cast<WCHAR>(b - WSTR('a') + WSTR('A'));
    if (a == 0 || a != b) return 0;
  }
  return 1;
}

// An upper-cased copy (ASCII letters; hardware IDs and service names are ASCII).
inline CStr UpperCopy(const CStr& text) {
  CStr copy(text);
  copy.MakeUpper();
  return copy;
}

// A standard wide string as the plug-in's string.
inline CStr ToCStr(const std::basic_string<WCHAR>& text) {
  return CStr(text.c_str());
}

// Copies a message for the engine into its buffer (each message is well under its size).
inline void CopyEngineMessage(WCHAR* message, const WCHAR* text) {
  if (message == nullptr || text == nullptr) return;
  size_t i = 0;
  for (; text[i] != 0; ++i) message[i] = text[i];
  message[i] = 0;
}
