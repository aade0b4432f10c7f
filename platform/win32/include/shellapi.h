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
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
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

// Shell execution. The verb "open" (or none) on a program file (".exe") starts it with its full
// path as application name, the parameters after its quoted path, in lpDirectory when given, with
// no handles inherited; the result is above 32 on success. Errors: SE_ERR_FNF (2) for a missing
// file, SE_ERR_PNF (3) for a missing folder, SE_ERR_ACCESSDENIED (5), SE_ERR_NOASSOC (31) for a
// file no program is associated with (any other type or verb here).
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, INT nShowCmd);
