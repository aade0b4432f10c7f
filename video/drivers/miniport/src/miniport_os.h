// The system headers a video miniport builds against: the port driver's services, the kernel's
// types and the standard video requests.
#pragma once
#ifdef _WIN32
// The kernel headers define the interlocked bit tests as intrinsics only for C.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
#include <ntddk.h>
// The kernel header already has the bus and resource types the miniport header repeats.
#define __BROKEN__
#include <ddk/miniport.h>
#undef __BROKEN__
#include <ntddvdeo.h>
#include <ddk/video.h>
#include <ddk/dderror.h>
#else
#include "ntddk.h"
#include "ntddvdeo.h"
#include "video.h"
#endif
// Wide literals: WCHAR is wchar_t on Windows; the simulated layer's winnt.h gives its own form.
#ifndef WSTR
#define WSTR(s) L##s
#endif

// The image's entry: the video miniport's form on Windows, the loader's form of the kernel layer.
#ifdef _WIN32
typedef ULONG V310_ENTRY_RESULT;
#define V310_ENTRY_ARGUMENTS PVOID context1, PVOID context2
#else
typedef NTSTATUS V310_ENTRY_RESULT;
#define V310_ENTRY_ARGUMENTS PDRIVER_OBJECT context1, PUNICODE_STRING context2
#endif

// The initialisation data's size for a port driver that refuses the full structure.
#define V310_OLDER_INIT_DATA_SIZE 80

#ifndef ERROR_DEV_NOT_EXIST
#define ERROR_DEV_NOT_EXIST 55L
#endif
// The gamma-ramp request, which not every kernel header set defines.
#ifndef IOCTL_VIDEO_SET_COLOR_LUT_DATA
#define IOCTL_VIDEO_SET_COLOR_LUT_DATA 0x0023047C
#endif
