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

// Console control events. Ctrl+C reaches the process as SIGINT (a person at the terminal, or
// kill -INT); GenerateConsoleCtrlEvent raises one from inside. Either way the handlers run on a
// new thread of their own, the last installed first, until one answers TRUE; when none does (or
// none is installed) the process ends with STATUS_CONTROL_C_EXIT, as the console's default does.
#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6

typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD CtrlType);

// Adds (Add TRUE) or removes a handler; a null handler with TRUE makes the process ignore
// Ctrl+C, with FALSE restores it. Removing a handler that is not installed fails with
// ERROR_INVALID_PARAMETER.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);
// CTRL_C_EVENT or CTRL_BREAK_EVENT to this process's console group (0).
BOOL GenerateConsoleCtrlEvent(DWORD dwCtrlEvent, DWORD dwProcessGroupId);
