// Little-endian fields of the controller's packets and the driver's blocks, and the GUIDs of the
// contracts in the kernel's own form.
#pragma once
#include <ntddk.h>

#include "chif_channel.h"
#include "driver_text.h"
#include "health_core.h"

// Built byte by byte, so the address needs no alignment: bytes 34 12 give 0x1234.
inline USHORT GetU16(const UCHAR* at) {
  return static_cast<USHORT>(at[0] | (at[1] << 8));
}
inline ULONG GetU32(const UCHAR* at) {
  // The top byte is widened before the shift, since a value of 0x80 or more would not fit a signed
  // int.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<ULONG>(at[3]) << 24);
}
// Keeps only the low 16 bits: 0x12345 is stored as 45 23. Callers limit the value beforehand where
// that matters.
inline void PutU16(PUCHAR at, ULONG value) {
  at[0] = static_cast<UCHAR>(value);
  at[1] = static_cast<UCHAR>(value >> 8);
}
inline void PutU32(PUCHAR at, ULONG value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<UCHAR>(value >> (8 * i));
}

// The reference to an array of eight makes an array of another size a compile error.
inline GUID GuidOf(ULONG data1, USHORT data2, USHORT data3, const UCHAR (&data4)[8]) {
  return {data1,
          data2,
          data3,
          {data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]}};
}
// GUID_DEVINTERFACE_CHIF and GUID_CHIF_DRIVER_INTERFACE.
inline const GUID kChifInterfaceClass =
    GuidOf(chif::kInterfaceGuidData1, chif::kInterfaceGuidData2, chif::kInterfaceGuidData3,
           chif::kInterfaceGuidData4);
inline const GUID kChifKernelInterface =
    GuidOf(chif::kKernelInterfaceGuidData1, chif::kKernelInterfaceGuidData2,
           chif::kKernelInterfaceGuidData3, chif::kKernelInterfaceGuidData4);
