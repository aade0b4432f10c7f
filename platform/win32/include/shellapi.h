// Shell calls in use: command-line splitting.
#pragma once
#include "winnt.h"

// Splits a command line as the shell does: the first word (the program) ends at the first blank
// or, when it starts with a quote, at the next quote, and takes no escapes; the other words
// follow the C runtime's rules (quotes group, 2n backslashes and a quote give n backslashes and
// toggle quoting, 2n+1 give n and a literal quote, "" inside quotes is a literal quote). An empty
// command line gives the program's own path. The result is one LocalAlloc block: free it with
// LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

// The notification-area icon: recorded in the machine's user-interface log (winuser.h).
#include "winuser.h"
typedef struct _NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
// FALSE for NIM_ADD of an icon (window and id) already there, and for NIM_MODIFY or NIM_DELETE
// of one that is not.
BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);
