// The installer's localized messages: nine rows, one text per language (en, fr, it, de, es, ja).
#pragma once
#include <windows.h>

#define INSTALL_LANGUAGE_COUNT 6

enum InstallMessageRow {
  INSTALL_MSG_UNKNOWN_INF_TYPE = 0,
  INSTALL_MSG_OS_NOT_SUPPORTED = 1,
  INSTALL_MSG_DISK_SPACE = 2,
  INSTALL_MSG_MARKED_FOR_REMOVAL = 3,
  INSTALL_MSG_NO_SUPPORTED_DEVICES = 4,
  INSTALL_MSG_INSTALL_ERROR = 5,
  INSTALL_MSG_NO_DEVICES_FOUND = 6,
  INSTALL_MSG_DEVICE_FAILED = 7,
  INSTALL_MSG_SHELLEXECUTE_ERROR = 8,
  INSTALL_MSG_ROW_COUNT = 9,
};

struct InstallMessageTable {
  const WCHAR* text[INSTALL_MSG_ROW_COUNT][INSTALL_LANGUAGE_COUNT];
};

extern const InstallMessageTable g_InstallMessages;

// "fr" 1, "it" 2, "de" 3, "es" 4, "ja" 5 (ASCII case ignored); anything else, null included, 0.
int GetLanguageIndex(const WCHAR* language);
// The row's text in the language's column; an empty cell gives the English text.
const WCHAR* GetLocalizedMessage(int row, const WCHAR* language);
// The messages of installation: Japanese for "ja", English otherwise.
const WCHAR* GetInstallMessage(int row, const WCHAR* language);
