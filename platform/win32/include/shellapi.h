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
