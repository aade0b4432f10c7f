// The test driver's device interface and the driver interface it offers other kernel drivers.
#pragma once
#include <ntddk.h>

namespace kmdftest {

// {6C3E1F70-2B5D-4A83-9C41-7E0B5D2A9F11}: the test driver's device interface class.
inline constexpr GUID kDeviceInterface = {
    0x6C3E1F70, 0x2B5D, 0x4A83, {0x9C, 0x41, 0x7E, 0x0B, 0x5D, 0x2A, 0x9F, 0x11}};
// {0D8E4C21-7A63-4F0B-8E2D-51C9A3B6E402}: its driver interface, queried with
// IRP_MN_QUERY_INTERFACE.
inline constexpr GUID kDriverInterface = {
    0x0D8E4C21, 0x7A63, 0x4F0B, {0x8E, 0x2D, 0x51, 0xC9, 0xA3, 0xB6, 0xE4, 0x02}};

struct DriverInterface {
  INTERFACE header;  // size 48, version 1; referencing keeps the device from stopping
  ULONG (*Magic)(PVOID context);        // answers kMagic
  NTSTATUS (*Nothing)(PVOID context);
};
static_assert(sizeof(DriverInterface) == 48);
constexpr ULONG kMagic = 0x4B4D4446;

}  // namespace kmdftest
