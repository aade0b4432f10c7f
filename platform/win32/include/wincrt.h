// The C runtime of Windows programs, on UTF-16 text and on the simulated machine.
//
// Wide strings: the wcs* functions below take WCHAR (char16_t) text. They overload the host's
// wchar_t functions of the same names, which stay untouched.
//
// Formatting has the Windows meaning (see the list at swprintf): %s follows the function's width,
// %hs is narrow, %ls/%ws wide, %S the opposite width; %ld/%lu/%lx are 32-bit; %I64x and %llx
// 64-bit; %p 16 hex digits.
//
// Files, environment and processes act on the machine: paths are Windows paths on the machine's
// file system (relative to the process's current directory), variables are the process's Windows
// environment. The Windows-only names (_wfopen, _wstat, _wremove, _wgetenv, _wsystem, ...) are
// declared here directly. The names the host's C library also has (fopen, remove, rename, getenv,
// system, printf, sprintf, snprintf, fprintf, vsprintf, vsnprintf, vprintf, vfprintf, sscanf,
// vsscanf) are function-
// like macros that lead to the layer's winplat_* functions, so product code that includes
// <windows.h> and calls them reaches the machine and gets the Windows meaning. Consequences:
//   - include <windows.h> after standard and third-party headers (this header includes the C and
//     C++ headers that declare these names first, so their declarations are not renamed);
//   - a member function with one of these names, called after <windows.h>, is renamed too;
//   - define WINPLAT_NO_CRT_MACROS before including <windows.h> to keep the host's functions
//     (tests and tools that work on host files do so).
// FILE* streams are host streams of the mapped file: fread, fwrite, fgets, fclose work as usual.
// _wfopen's ", ccs=UTF-16LE" / ", ccs=UNICODE" / ", ccs=UTF-8" modes are honoured by fputws,
// fwprintf and fgetws; other streams carry UTF-8.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "winnt.h"
#include "winplat/varargs.h"

typedef int errno_t;
#ifndef _countof
#define _countof(array) (sizeof(array) / sizeof((array)[0]))
#endif
#define _TRUNCATE ((size_t)-1)
#ifndef STRUNCATE
#define STRUNCATE 80
#endif

// ---------------------------------------------------------------------------------------------
// Wide strings
// ---------------------------------------------------------------------------------------------
size_t wcslen(const WCHAR* s);
size_t wcsnlen(const WCHAR* s, size_t max);
WCHAR* wcscpy(WCHAR* dest, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, size_t count);
WCHAR* wcscat(WCHAR* dest, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dest, const WCHAR* src, size_t count);
// The _s forms: 0, or EINVAL / ERANGE with dest emptied (no abort, unlike the Windows runtime's
// default handler). wcsncpy_s and strncpy_s take _TRUNCATE (result STRUNCATE when cut).
errno_t wcscpy_s(WCHAR* dest, size_t size, const WCHAR* src);
errno_t wcsncpy_s(WCHAR* dest, size_t size, const WCHAR* src, size_t count);
errno_t wcscat_s(WCHAR* dest, size_t size, const WCHAR* src);
errno_t wcsncat_s(WCHAR* dest, size_t size, const WCHAR* src, size_t count);
template <size_t N>
errno_t wcscpy_s(WCHAR (&dest)[N], const WCHAR* src) {
  return wcscpy_s(dest, N, src);
}
template <size_t N>
errno_t wcsncpy_s(WCHAR (&dest)[N], const WCHAR* src, size_t count) {
  return wcsncpy_s(dest, N, src, count);
}
template <size_t N>
errno_t wcscat_s(WCHAR (&dest)[N], const WCHAR* src) {
  return wcscat_s(dest, N, src);
}
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
// Case-insensitive over ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic.
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find);
WCHAR* wcsstr(WCHAR* s, const WCHAR* find);
const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set);
WCHAR* wcspbrk(WCHAR* s, const WCHAR* set);
size_t wcsspn(const WCHAR* s, const WCHAR* set);
size_t wcscspn(const WCHAR* s, const WCHAR* set);
WCHAR* wcstok_s(WCHAR* s, const WCHAR* delimiters, WCHAR** context);
WCHAR* _wcsdup(const WCHAR* s);  // free() it
errno_t _wcsupr_s(WCHAR* s, size_t size);
errno_t _wcslwr_s(WCHAR* s, size_t size);
template <size_t N>
errno_t _wcsupr_s(WCHAR (&s)[N]) {
  return _wcsupr_s(s, N);
}
template <size_t N>
errno_t _wcslwr_s(WCHAR (&s)[N]) {
  return _wcslwr_s(s, N);
}
WCHAR* _wcsupr(WCHAR* s);
WCHAR* _wcslwr(WCHAR* s);
// On WCHAR (the host's iswspace, iswdigit, ... take WCHAR values as they are).
WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);

// Numbers. long is 32 bits on Windows: wcstol / wcstoul answer LONG / ULONG and saturate there.
int _wtoi(const WCHAR* s);
LONG _wtol(const WCHAR* s);
LONGLONG _wtoi64(const WCHAR* s);
LONG wcstol(const WCHAR* s, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base);
LONGLONG _wcstoi64(const WCHAR* s, WCHAR** end, int base);
ULONGLONG _wcstoui64(const WCHAR* s, WCHAR** end, int base);
errno_t _itow_s(int value, WCHAR* buffer, size_t size, int radix);
errno_t _ultow_s(ULONG value, WCHAR* buffer, size_t size, int radix);
errno_t _i64tow_s(LONGLONG value, WCHAR* buffer, size_t size, int radix);
errno_t _ui64tow_s(ULONGLONG value, WCHAR* buffer, size_t size, int radix);
template <size_t N>
errno_t _itow_s(int value, WCHAR (&buffer)[N], int radix) {
  return _itow_s(value, buffer, N, radix);
}
WCHAR* _itow(int value, WCHAR* buffer, int radix);

// The C runtime's locale (LC_* categories of <clocale>; all categories share one code page):
// "" is the user's default locale (winnls.h), "C" maps each byte to the character of its value,
// ".932" or "Japanese_Japan.932" name a code page; null asks for the current name. The multibyte
// conversions below follow it (the host's wchar_t forms stay untouched).
WCHAR* _wsetlocale(int category, const WCHAR* locale);
// Characters written (a terminating zero follows when there is room), or with a null `dest` the
// count needed; (size_t)-1 for a sequence the code page cannot convert.
size_t mbstowcs(WCHAR* dest, const char* src, size_t count);
size_t wcstombs(char* dest, const WCHAR* src, size_t count);
// The length of the character at `src` (1 or 2), 0 for the terminating zero, -1 when invalid.
int mbtowc(WCHAR* dest, const char* src, size_t count);

// ---------------------------------------------------------------------------------------------
// Narrow strings (Windows-only names)
// ---------------------------------------------------------------------------------------------
errno_t strcpy_s(char* dest, size_t size, const char* src);
errno_t strncpy_s(char* dest, size_t size, const char* src, size_t count);
errno_t strcat_s(char* dest, size_t size, const char* src);
template <size_t N>
errno_t strcpy_s(char (&dest)[N], const char* src) {
  return strcpy_s(dest, N, src);
}
template <size_t N>
errno_t strncpy_s(char (&dest)[N], const char* src, size_t count) {
  return strncpy_s(dest, N, src, count);
}
template <size_t N>
errno_t strcat_s(char (&dest)[N], const char* src) {
  return strcat_s(dest, N, src);
}
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
char* _strupr(char* s);
char* _strlwr(char* s);
errno_t _itoa_s(int value, char* buffer, size_t size, int radix);
template <size_t N>
errno_t _itoa_s(int value, char (&buffer)[N], int radix) {
  return _itoa_s(value, buffer, N, radix);
}
char* _itoa(int value, char* buffer, int radix);
char* _ultoa(ULONG value, char* buffer, int radix);
LONGLONG _atoi64(const char* s);
LONGLONG _strtoi64(const char* s, char** end, int base);
ULONGLONG _strtoui64(const char* s, char** end, int base);

// ---------------------------------------------------------------------------------------------
// Formatting
// ---------------------------------------------------------------------------------------------
// Wide functions:  %s %ls %ws wide, %hs %S narrow;  %c wide, %hc %C narrow.
// Narrow functions: %s %hs narrow, %ls %ws %S wide;  %c narrow, %lc %wc %C wide.
// Narrow arguments read as UTF-8 when valid, else code page 1252; wide arguments in narrow buffers
// become code page 1252, on the console and in files UTF-8.
//
// swprintf / vswprintf (ISO form with count): truncated and terminated, -1 when cut.
// swprintf (two arguments, the old Windows form): unbounded.
// swprintf_s / sprintf_s: -1 and an empty buffer when the text does not fit.
// _snwprintf / _snprintf: no terminating zero when the text fills the count exactly (result: the
//   count) or is cut (result: -1).
// _snwprintf_s / _snprintf_s: count _TRUNCATE cuts to the buffer (terminated, -1); a count below
//   the size cuts at the count (terminated, -1); else as the _s forms.
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int swprintf(WCHAR* buffer, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...);
int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args);
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int _snwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, ...);
int _vsnwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, va_list args);
int _scwprintf(const WCHAR* format, ...);
int _vscwprintf(const WCHAR* format, va_list args);
template <size_t N>
int swprintf_s(WCHAR (&buffer)[N], const WCHAR* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, vswprintf_s(buffer, N, format, args));
}
template <size_t N>
int _snwprintf_s(WCHAR (&buffer)[N], size_t count, const WCHAR* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, _vsnwprintf_s(buffer, N, count, format, args));
}
int wprintf(const WCHAR* format, ...);
int vwprintf(const WCHAR* format, va_list args);
int fwprintf(FILE* stream, const WCHAR* format, ...);
int vfwprintf(FILE* stream, const WCHAR* format, va_list args);
int fputws(const WCHAR* text, FILE* stream);
int _putws(const WCHAR* text);
// Reads up to count - 1 characters, through the end of a line.
WCHAR* fgetws(WCHAR* buffer, int count, FILE* stream);

int sprintf_s(char* buffer, size_t size, const char* format, ...);
int vsprintf_s(char* buffer, size_t size, const char* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...);
int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* format, va_list args);
int _scprintf(const char* format, ...);
int _vscprintf(const char* format, va_list args);
template <size_t N>
int sprintf_s(char (&buffer)[N], const char* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, vsprintf_s(buffer, N, format, args));
}
template <size_t N>
int _snprintf_s(char (&buffer)[N], size_t count, const char* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, _vsnprintf_s(buffer, N, count, format, args));
}

// The Windows meaning of the host's own narrow names (reached through the macros below).
int winplat_printf(const char* format, ...);
int winplat_vprintf(const char* format, va_list args);
int winplat_fprintf(FILE* stream, const char* format, ...);
int winplat_vfprintf(FILE* stream, const char* format, va_list args);
int winplat_sprintf(char* buffer, const char* format, ...);
int winplat_vsprintf(char* buffer, const char* format, va_list args);
// C99: terminated within count, the result is the full length.
int winplat_snprintf(char* buffer, size_t count, const char* format, ...);
int winplat_vsnprintf(char* buffer, size_t count, const char* format, va_list args);

// Scanning with the same meanings: %d %u %x %o %i are 32-bit, also with l; %I64x, %llx 64-bit;
// %hd 16-bit, %hhx 8-bit; %s / %c / %[...] follow the function's width (%hs narrow, %ls / %ws wide,
// %S the other width); %n, %*; the _s forms take a buffer size (unsigned) after each text target.
// The result is the number of targets assigned, or -1 when the input ends before the first.
int swscanf(const WCHAR* input, const WCHAR* format, ...);
int vswscanf(const WCHAR* input, const WCHAR* format, va_list args);
int swscanf_s(const WCHAR* input, const WCHAR* format, ...);
int sscanf_s(const char* input, const char* format, ...);
int winplat_sscanf(const char* input, const char* format, ...);
int winplat_vsscanf(const char* input, const char* format, va_list args);

// ---------------------------------------------------------------------------------------------
// Files, environment and processes on the machine
// ---------------------------------------------------------------------------------------------
FILE* _wfopen(const WCHAR* path, const WCHAR* mode);
errno_t _wfopen_s(FILE** stream, const WCHAR* path, const WCHAR* mode);
FILE* _wfsopen(const WCHAR* path, const WCHAR* mode, int share);
FILE* winplat_fopen(const char* path, const char* mode);
errno_t fopen_s(FILE** stream, const char* path, const char* mode);
int _wremove(const WCHAR* path);
int winplat_remove(const char* path);
int _wunlink(const WCHAR* path);
int _unlink(const char* path);
int _wrename(const WCHAR* from, const WCHAR* to);
int winplat_rename(const char* from, const char* to);
int _waccess(const WCHAR* path, int mode);
int _access(const char* path, int mode);
int _wmkdir(const WCHAR* path);
int _mkdir(const char* path);
int _wrmdir(const WCHAR* path);
int _rmdir(const char* path);
int _wchdir(const WCHAR* path);
int _chdir(const char* path);
WCHAR* _wgetcwd(WCHAR* buffer, int size);
char* _getcwd(char* buffer, int size);

#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFCHR 0x2000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#define _S_IEXEC 0x0040
// st_mode uses the values above (_S_IFDIR, _S_IFREG, _S_IREAD, _S_IWRITE); st_size, st_mtime,
// st_atime and st_ctime as usual.
struct _stat : stat {};
struct _stat64 : stat {};
struct _stati64 : stat {};
int _wstat(const WCHAR* path, struct _stat* buffer);
int _stat(const char* path, struct _stat* buffer);
int _wstat64(const WCHAR* path, struct _stat64* buffer);
int _stat64(const char* path, struct _stat64* buffer);
int _wstati64(const WCHAR* path, struct _stati64* buffer);

// Pointers into storage that lives until the variable changes again.
char* winplat_getenv(const char* name);
WCHAR* _wgetenv(const WCHAR* name);
errno_t _wdupenv_s(WCHAR** value, size_t* count, const WCHAR* name);  // free() the value
errno_t _dupenv_s(char** value, size_t* count, const char* name);
errno_t getenv_s(size_t* required, char* buffer, size_t size, const char* name);
// "NAME=value"; "NAME=" removes the variable.
int _putenv(const char* assignment);
int _wputenv(const WCHAR* assignment);
// Runs a program of the machine (the command line's first word, a Windows path or a name found
// in the current folder, the system folder or the Windows folder) and answers its exit code;
// -1 with errno ENOENT when there is none. A null command answers 1 (a command processor exists).
int winplat_system(const char* command);
int _wsystem(const WCHAR* command);

#ifndef WINPLAT_NO_CRT_MACROS
// std:: spellings of the renamed calls keep working.
namespace std {
using ::winplat_fopen;
using ::winplat_fprintf;
using ::winplat_getenv;
using ::winplat_printf;
using ::winplat_remove;
using ::winplat_rename;
using ::winplat_snprintf;
using ::winplat_sprintf;
using ::winplat_sscanf;
using ::winplat_system;
using ::winplat_vfprintf;
using ::winplat_vprintf;
using ::winplat_vsnprintf;
using ::winplat_vsprintf;
using ::winplat_vsscanf;
template <class It, class T>
It winplat_remove(It first, It last, const T& value) {
  return std::remove(first, last, value);
}
}  // namespace std
#define fopen(...) winplat_fopen(__VA_ARGS__)
#define remove(...) winplat_remove(__VA_ARGS__)
#define rename(...) winplat_rename(__VA_ARGS__)
#define getenv(...) winplat_getenv(__VA_ARGS__)
#define system(...) winplat_system(__VA_ARGS__)
#define printf(...) winplat_printf(__VA_ARGS__)
#define vprintf(...) winplat_vprintf(__VA_ARGS__)
#define fprintf(...) winplat_fprintf(__VA_ARGS__)
#define vfprintf(...) winplat_vfprintf(__VA_ARGS__)
#define sprintf(...) winplat_sprintf(__VA_ARGS__)
#define vsprintf(...) winplat_vsprintf(__VA_ARGS__)
#define snprintf(...) winplat_snprintf(__VA_ARGS__)
#define vsnprintf(...) winplat_vsnprintf(__VA_ARGS__)
#define sscanf(...) winplat_sscanf(__VA_ARGS__)
#define vsscanf(...) winplat_vsscanf(__VA_ARGS__)
#endif
