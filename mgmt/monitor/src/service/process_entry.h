// The process entry of KavrelMonitor: both services under the service manager, or with the
// single argument "/debug" (any letter case) in the console until Ctrl+C. Always 0.
#pragma once
#include <windows.h>

int KavrelMonitorMain(int argc, WCHAR** argv);
