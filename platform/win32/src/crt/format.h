// printf-style formatting with the Windows meaning of the conversions:
//   wide functions:   %s %ls %ws wide, %hs %S narrow;  %c wide, %hc %C narrow
//   narrow functions: %s %hs narrow, %ls %ws %S wide;  %c narrow, %lc %wc %C wide
//   %ld %lu %lx are 32-bit (long is 32 bits on Windows); %I64d %lld %llx %I %z %j %t are 64-bit;
//   %p is 16 upper-case hex digits; %Z / %wZ print an ANSI_STRING / UNICODE_STRING; %n is ignored.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

#include "winnt.h"

namespace winplat {

// How wide arguments become narrow output: the ANSI code page for text kept in buffers, UTF-8 for
// text written to the host's console or files.
enum class NarrowOutput { Ansi, Host };

// Both work on a copy of `args`.
std::u16string FormatWide(const WCHAR* format, va_list args);
std::string FormatNarrow(const char* format, va_list args,
                         NarrowOutput output = NarrowOutput::Ansi);
// Arguments from 64-bit slots, each an integer or a pointer (no floating point).
std::u16string FormatWideArray(const WCHAR* format, const uint64_t* args, size_t count);
std::string FormatNarrowArray(const char* format, const uint64_t* args, size_t count);

}  // namespace winplat
