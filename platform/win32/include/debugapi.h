// OutputDebugString: the debugger output of the machine (its state folder's debug-output.log,
// which sim::ReadDebugOutput returns). With SIM_DEBUG_STDERR=1 the text is also copied to stderr.
#pragma once
#include "winnt.h"

void OutputDebugStringA(LPCSTR lpOutputString);
void OutputDebugStringW(LPCWSTR lpOutputString);
BOOL IsDebuggerPresent();
