// The package stub's dialogs: the main dialog, the licence agreement, the package contents, the
// usage help, the extraction progress and the folder browser.
#pragma once
#include <windows.h>

#include "stub_context.h"

// The main dialog (101, or 115 with the package data setting "LARGE_WINDOW" "1") over the
// desktop; its buttons set `stub.result`, which it answers.
int ShowMainDialog(StubContext& stub);
// The main dialog's command handler, which the package contents dialog shares (the dialog it
// acts on is the one given).
void MainDialogCommand(HWND dialog, StubContext& stub, int command);
// The usage help (108) over the desktop; "Close" sets the result to 3.
void ShowUsageDialog(StubContext& stub);
// The licence agreement (114): true when accepted; "Cancel" sets the result to 3.
bool ShowLicenseDialog(StubContext& stub, HWND owner);
// The package contents (105): one row per archive member.
void ShowContentsDialog(StubContext& stub, HWND owner);

// The extraction progress (110), made without blocking, centred over its owner and shown; null
// when it cannot be made.
HWND CreateProgressDialog(StubContext& stub, HWND owner);
void SetProgress(HWND progress, int percent);

// The folder browser for extraction: false when cancelled, or when the choice is not a
// file-system folder (message 1002 first).
bool BrowseForExtractionFolder(StubContext& stub, HWND owner, WCHAR* folder);

// A message box with its text and caption from the string table.
int ShowStringMessage(HWND owner, UINT text_id, UINT caption_id, UINT type);
