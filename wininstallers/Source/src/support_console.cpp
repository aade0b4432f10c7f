// The installer plug-in's console for diagnostic output ("/consoleout").
#include <cstdio>

#include "support.h"

#ifndef ZPK_STUB_BUILD
int AttachConsoleOutput() {
  if (!AllocConsole()) return 0;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  if (GetConsoleScreenBufferInfo(output, &info)) {
    info.dwSize.Y = 500;
    SetConsoleScreenBufferSize(output, info.dwSize);
  }
  // The standard streams write through at once.
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  setvbuf(stdin, nullptr, _IONBF, 0);
  return 1;
}
#endif
