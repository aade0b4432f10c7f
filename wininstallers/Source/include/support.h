// The installers' support functions: switches in command lines, text trimming and wrapping,
// folders, local date and time texts, temporary log names, the running program's name and
// version, the WMI service test and the Windows PE test.
//
// Every function answers 0 or -1 instead of failing on missing arguments. The package stub's
// build (ZPK_STUB_BUILD) lacks WrapText, GetDateString, AttachConsoleOutput and FileExists.
#pragma once
#include <windows.h>

// The index of the first occurrence of `pattern` in `text` ignoring case; -1 when it does not
// occur, when the pattern is empty or when the text is shorter.
int FindStringNoCase(const WCHAR* text, const WCHAR* pattern);

// Removes trailing blanks, tabs, line feeds and carriage returns in place (texts of up to 254
// characters) and answers the text.
WCHAR* TrimTrailingWhitespace(WCHAR* text);

// 1 while the system is Windows PE (HKLM\SYSTEM\CurrentControlSet\Control\MiniNT exists).
int IsWinPE();

// 1 when the service control manager of the machine (null: the local one) reports "winmgmt"
// running; 0 otherwise. Asks only for connect and query-status access, which every user has.
int IsWmiServiceRunning(const WCHAR* machine_name);

// Creates every folder of the path's drive and directory part, outermost first ("\" and "/"
// separate levels; a file name at the end is ignored; existing folders are no failure).
// 1 when the whole directory part exists afterwards.
int CreateDirectoryPath(const WCHAR* path);

// As CreateDirectoryPath, for folders at the system drive's root that hold staged drivers and
// logs: the first folder it creates gets a protected DACL (Administrators and SYSTEM full
// control, Users read and execute) that the folders below it inherit, so that only
// administrators and the system can change what they hold. Existing folders are left as they
// are. 0, creating nothing, when the DACL cannot be built.
int CreateProtectedDirectoryPath(const WCHAR* path);

// The local time in the system default locale's format, 24-hour clock, without a time marker;
// "date time" for GetDateTimeString. `capacity` in characters.
int GetTimeString(WCHAR* output, int capacity);
int GetDateTimeString(WCHAR* output, int capacity);

// A temporary file name: `prefix`, hexadecimal digits of a pseudo-random number, ".TMP"; no
// folder, and no file is created.
int MakeTempLogName(const WCHAR* prefix, WCHAR* output, int capacity);

// The running program's fixed file version "%d.%d.%d.%d"; 0 when the capacity is below 10
// characters or the program has no version resource.
int GetModuleVersionString(WCHAR* output, int capacity);
// The running program's file name with extension, without folder.
int GetModuleFileNameOnly(WCHAR* output, int capacity);

#ifndef ZPK_STUB_BUILD
// Splits `text` at each `separator` and breaks pieces longer than `width` at the last blank
// within the width (or at the width); each line is appended to `output` with the separator.
// 0 without arguments, for a width below 30 or a capacity below 1.5 times the text's length.
int WrapText(WCHAR* output, int capacity, const WCHAR* text, int width, const WCHAR* separator);
// The local date in the system default locale's short format.
int GetDateString(WCHAR* output, int capacity);
// A console for diagnostic output, 500 lines high, with the standard streams bound to it.
int AttachConsoleOutput();
// 1 when the file system reports the path's status.
int FileExists(const WCHAR* path);
#endif
