// The monitor's WMI registrar worker: the registrar thread with the provider's instance classes,
// woken and stopped through its worker record.
#pragma once
#include <windows.h>

// The thread procedure; the argument is the worker's MonitorWorkerThread record.
DWORD WINAPI MonitorWmiRegistrarThread(LPVOID record);
