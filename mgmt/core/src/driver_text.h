// What both management controller drivers share beside the interface watch: wide literals, the
// contracts' GUIDs in the kernel's form, and a symbolic link copied into the pool.
#pragma once
#include <ntddk.h>

#include "health_core.h"

// Wide literals: WCHAR is wchar_t on Windows, UTF-16 text beneath the simulated server.
#ifndef WSTR
#ifdef _WIN32
#define WSTR(s) L##s
#else
#define WSTR(s) u##s
#endif
#endif

inline GUID GuidOf(const health_core::Guid& g) {
  return {g.data1,
          g.data2,
          g.data3,
          {g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
           g.data4[7]}};
}

// A NUL-terminated copy of `link` in non-paged pool with `tag`; false when none could be made.
inline BOOLEAN CopyLink(PCUNICODE_STRING link, ULONG tag, PUNICODE_STRING copy) {
  USHORT length = link->Length;
  auto buffer = static_cast<PWCH>(ExAllocatePoolWithTag(NonPagedPool, length + sizeof(WCHAR), tag));
  if (!buffer) return FALSE;
  RtlCopyMemory(buffer, link->Buffer, length);
  buffer[length / sizeof(WCHAR)] = 0;
  copy->Buffer = buffer;
  copy->Length = length;
  copy->MaximumLength = static_cast<USHORT>(length + sizeof(WCHAR));
  return TRUE;
}
