// The note entry that clearing the management log leaves behind: who cleared it and when, in the
// controller's log entry layout.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The note's text: the method's prefix, then " [", the administrator's note in the ANSI code page
// and "]" when a note is given (a note that cannot be converted counts as empty); at most 226
// bytes.
std::string ClearNoteText(const WCHAR* adminNote);

// The entry image: u16 length (text + 29), u32 0, 1, state 2, u16 33, u16 1, the local time as
// century, year, month, day, hour, minute (twice), u32 1, then the text and its zero.
std::vector<BYTE> ClearNoteEntry(const std::string& text, const SYSTEMTIME& localTime);
