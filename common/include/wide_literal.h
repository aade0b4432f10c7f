// Wide literals of the product's code: WSTR("text") and WSTR('c') are WCHAR literals. On Windows
// WCHAR is wchar_t and they are L"text"; the platform layer beneath the simulated server defines
// its own form (UTF-16 literals), which this header keeps.
#pragma once
#include <windows.h>

#ifndef WSTR
#define WSTR(s) L##s
#endif
