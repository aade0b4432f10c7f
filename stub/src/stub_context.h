// What one run of the package stub holds for its whole life: its options, its own program file
// opened as the package archive, and the package description.
#pragma once
#include <windows.h>

#include "package.h"
#include "stub_options.h"
#include "zip_file.h"

struct StubContext {
  HINSTANCE instance;
  StubOptions options;
  WCHAR program_path[MAX_PATH];  // the program's own file (the archive)
  WCHAR program_name[MAX_PATH];  // its file name with extension
  const WCHAR* arguments;        // the command line after the program name
  zpkzip::ZIP_File archive;
  CPPkg package;
  // The program's icon (resource 102) in the small and the default size, and the main dialog
  // while it is open.
  HICON small_icon;
  HICON large_icon;
  HWND main_window;
  // What the dialogs make of the run: the program's result before the exit-code rule.
  int result;
};
