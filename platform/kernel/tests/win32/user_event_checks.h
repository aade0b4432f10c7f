// A user program's event handles as the test driver (wdmtest) references them: the driver holds
// the event the handle names in the calling process and sets it; the handle's type and access
// are checked, and a handle the process does not hold is refused. Shared by the in-process
// kernel's tests and the kernel host's.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstdint>

namespace usereventtest {

constexpr DWORD kReference =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x809, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kSignal = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x80A, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kDrop = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x80B, METHOD_BUFFERED, FILE_ANY_ACCESS);

constexpr uint32_t kInvalidHandle = 0xC0000008;
constexpr uint32_t kAccessDenied = 0xC0000022;
constexpr uint32_t kTypeMismatch = 0xC0000024;

// The driver's status for referencing `handle` with `access` as an event (type 0) or a file (1).
inline uint32_t Reference(HANDLE device, uint64_t handle, uint32_t access, uint32_t type = 0) {
  struct {
    uint64_t handle;
    uint32_t access;
    uint32_t type;
  } request{handle, access, type};
  static_assert(sizeof request == 16);
  uint32_t status = 0xFFFFFFFF;
  DWORD n = 0;
  if (!DeviceIoControl(device, kReference, &request, sizeof request, &status, sizeof status, &n,
                       nullptr))
    return 0xFFFFFFFE;
  return status;
}
inline uint64_t Value(HANDLE h) { return reinterpret_cast<uintptr_t>(h); }
inline bool Send(HANDLE device, DWORD code) {
  DWORD n = 0;
  return DeviceIoControl(device, code, nullptr, 0, nullptr, 0, &n, nullptr) != FALSE;
}

// `device` references; `other`, another open file of the device, has the driver set the event.
inline void CheckEventReferences(HANDLE device, HANDLE other) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(Reference(device, Value(event), 0x1F0003 /* EVENT_ALL_ACCESS */), 0u);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(Send(other, kSignal));
  EXPECT_EQ(WaitForSingleObject(event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto-reset
  // The driver's reference keeps the event after the process closes its handle.
  HANDLE waiter = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &waiter, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  const uint64_t closed = Value(event);
  CloseHandle(event);
  ASSERT_TRUE(Send(other, kSignal));
  EXPECT_EQ(WaitForSingleObject(waiter, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(Send(device, kDrop));
  EXPECT_FALSE(Send(other, kSignal));  // none held now
  CloseHandle(waiter);

  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE named = CreateEventW(nullptr, TRUE, FALSE, u"UserEventReference");
  HANDLE synchronize = OpenEventW(0x00100000 /* SYNCHRONIZE */, FALSE, u"UserEventReference");
  ASSERT_TRUE(mutex && named && synchronize);
  struct Case {
    const char* what;
    uint64_t handle;
    uint32_t access;
    uint32_t type;
    uint32_t status;
  } cases[] = {
      {"a closed handle", closed, 0x1F0003, 0, kInvalidHandle},
      {"a value the process never had", 0x7FFFFFF0, 0x1F0003, 0, kInvalidHandle},
      {"a kernel handle from user mode", 0xFFFF800000000004ull, 0x1F0003, 0, kInvalidHandle},
      {"a mutex asked as an event", Value(mutex), 0x1F0003, 0, kTypeMismatch},
      {"an event asked as a file", Value(named), 0x1F0003, 1, kTypeMismatch},
      {"modify through a synchronize-only handle", Value(synchronize), 2, 0, kAccessDenied},
      {"all access through a synchronize-only handle", Value(synchronize), 0x1F0003, 0,
       kAccessDenied},
      {"synchronize through a synchronize-only handle", Value(synchronize), 0x00100000, 0, 0},
      {"generic all through a full handle", Value(named), 0x10000000, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Reference(device, c.handle, c.access, c.type), c.status) << c.what;
  EXPECT_TRUE(Send(device, kDrop));
  CloseHandle(synchronize);
  CloseHandle(named);
  CloseHandle(mutex);
}

}  // namespace usereventtest
