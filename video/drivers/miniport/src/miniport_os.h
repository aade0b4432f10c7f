// The system headers a video miniport builds against: the port driver's services, the kernel's
// types and the standard video requests.
#pragma once
#ifdef _WIN32
// The kernel headers define the interlocked bit tests as intrinsics only for C.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
#include <ntddk.h>
#include <ddk/video.h>
#include <ntddvdeo.h>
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

#ifndef ERROR_DEV_NOT_EXIST
#define ERROR_DEV_NOT_EXIST 55L
#endif
