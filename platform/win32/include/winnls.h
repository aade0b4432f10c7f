// National language support: locales, their names and formats, and the code pages.
//
// The machine's description gives the system's default locale and the user's interface language
// ([os] locale = 1033 and ui_language, an LCID each; ui_language follows locale when absent).
// Known locales: 1033 English (United States), 2057 English (United Kingdom), 1031 German, 1036
// French, 1040 Italian, 3082 Spanish, 1041 Japanese, 2052 Chinese (Simplified); any other LCID
// behaves as 1033. The ANSI code page of the Win32 calls stays 1252 (stringapiset.h); the C
// runtime's locale follows the user's default locale (_wsetlocale in wincrt.h).
#pragma once
#include "winnt.h"
#include "sysinfoapi.h"

typedef DWORD LCID;
typedef WORD LANGID;
typedef DWORD LCTYPE;

#define LOCALE_SYSTEM_DEFAULT ((DWORD)0x0800)
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_INVARIANT 0x007F
#define LOCALE_NOUSEROVERRIDE 0x80000000

#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SABBREVLANGNAME 0x00000003
#define LOCALE_SSHORTDATE 0x0000001F
#define LOCALE_SLONGDATE 0x00000020
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SENGLISHLANGUAGENAME 0x00001001
#define LOCALE_SENGCOUNTRY 0x00001002
#define LOCALE_SENGLISHCOUNTRYNAME 0x00001002
#define LOCALE_STIMEFORMAT 0x00001003
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A

#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008

#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define LANG_JAPANESE 0x11
#define LANG_CHINESE 0x04
#define LANG_FRENCH 0x0c
#define LANG_GERMAN 0x07
#define LANG_ITALIAN 0x10
#define LANG_SPANISH 0x0a

LCID GetSystemDefaultLCID();
LCID GetUserDefaultLCID();
LANGID GetSystemDefaultLangID();
LANGID GetUserDefaultLangID();
LANGID GetUserDefaultUILanguage();
LANGID GetSystemDefaultUILanguage();
LANGID GetThreadUILanguage();
// The ANSI and OEM code pages of the Win32 calls: 1252 and 437.
UINT GetACP();
UINT GetOEMCP();

// Result: characters written with the terminating zero, or, with cchData 0, the size needed;
// 0 with ERROR_INSUFFICIENT_BUFFER or ERROR_INVALID_FLAGS (unknown LCTYPE).
int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
// Pictures: d dd ddd dddd M MM MMM MMMM y yy yyyy and 'quoted text' for dates; h hh H HH m mm
// s ss t tt for times. A null time is the local time now; a null format the locale's.
int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat,
                   LPWSTR lpDateStr, int cchDate);
int GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat,
                   LPWSTR lpTimeStr, int cchTime);

// Lead bytes of the ANSI code page (1252 has none) and of a given one (932, 936).
BOOL IsDBCSLeadByte(BYTE TestChar);
BOOL IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);
