// The system headers the display driver builds against: the graphics engine's interface and the
// standard video requests, from the Windows headers or from the kernel layer's.
#pragma once
#ifdef _WIN32
#include <windows.h>
#include <winddi.h>
#include <ntddvdeo.h>
#else
#include <ntddk.h>
#include <ntddvdeo.h>
#include <winddi.h>
#include <thread>
#endif
// Wide literals: WCHAR is wchar_t on Windows; the simulated layer's winnt.h gives its own form.
// The gamma-ramp request, which not every header set defines.
#ifndef IOCTL_VIDEO_SET_COLOR_LUT_DATA
#define IOCTL_VIDEO_SET_COLOR_LUT_DATA 0x0023047C
#endif
#ifndef WSTR
#define WSTR(s) L##s
#endif

// Lets the other processors' work (the miniport's interrupt handler) run while an engine wait
// spins: the simulated server runs it on a thread of this machine; on Windows it preempts.
inline void DvYield() {
#ifndef _WIN32
  std::this_thread::yield();
#endif
}
