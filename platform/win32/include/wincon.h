// Consoles: a program may make one for itself. The machine's programs share the host's standard
// streams, so a console is a record of its size, and its streams are the process's own.
#pragma once
#include "winnt.h"

typedef struct _COORD {
  SHORT X;
  SHORT Y;
} COORD, *PCOORD;

typedef struct _SMALL_RECT {
  SHORT Left;
  SHORT Top;
  SHORT Right;
  SHORT Bottom;
} SMALL_RECT, *PSMALL_RECT;

typedef struct _CONSOLE_SCREEN_BUFFER_INFO {
  COORD dwSize;
  COORD dwCursorPosition;
  WORD wAttributes;
  SMALL_RECT srWindow;
  COORD dwMaximumWindowSize;
} CONSOLE_SCREEN_BUFFER_INFO, *PCONSOLE_SCREEN_BUFFER_INFO;
static_assert(sizeof(CONSOLE_SCREEN_BUFFER_INFO) == 22);

// FALSE with ERROR_ACCESS_DENIED when the process has a console already.
BOOL AllocConsole();
BOOL FreeConsole();
// 80 x 300 characters until changed.
BOOL GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                PCONSOLE_SCREEN_BUFFER_INFO lpConsoleScreenBufferInfo);
BOOL SetConsoleScreenBufferSize(HANDLE hConsoleOutput, COORD dwSize);
