// The narrow ("ANSI") text of the layer's A functions and the copy-out rules of Win32 calls.
//
// Narrow input is read as UTF-8 when it is valid UTF-8 with at least one multi-byte sequence
// (source literals of this system), else as code page 1252; narrow output is code page 1252, the
// ANSI code page of the machine (characters 1252 lacks become '?').
#pragma once
#include <string>

#include "winnt.h"

namespace winplat {

std::u16string FromAnsi(const char* text);
std::u16string FromAnsi(const std::string& text);
std::string ToAnsi(const std::u16string& text);
std::string ToAnsi(const WCHAR* text);
// UTF-8 for text that leaves the machine (host console, host file names).
std::string ToHostText(const std::u16string& text);
std::string ToHostText(const char16_t* text, size_t length);
// Narrow text that is host text as it stands: valid UTF-8 (ASCII included), which FromAnsi reads
// as UTF-8 and ToHostText gives back byte for byte.
bool IsHostText(const char* text, size_t length);
// ToHostText(FromAnsi(text)) without the UTF-16 step.
std::string AnsiToHostText(const char* text, size_t length);

// Code page conversions (code page numbers as MultiByteToWideChar takes them, CP_ACP resolved).
// False when the code page is unknown; `invalid` counts bytes or characters without a mapping.
bool DecodeCodePage(unsigned code_page, const char* bytes, size_t length, std::u16string* out,
                    size_t* invalid);
bool EncodeCodePage(unsigned code_page, const char16_t* text, size_t length, std::string* out,
                    size_t* unmapped, char default_char);

// Win32 copy-out: the whole text and its terminating zero when `size` holds them (result: length
// without the zero), else the size needed with the zero (and nothing written, as most calls do).
DWORD CopyOut(const std::u16string& text, WCHAR* buffer, DWORD size);
DWORD CopyOutAnsi(const std::u16string& text, char* buffer, DWORD size);

// Wide string helpers that tolerate null.
size_t WideLength(const WCHAR* text);
std::u16string WideString(const WCHAR* text);

}  // namespace winplat
