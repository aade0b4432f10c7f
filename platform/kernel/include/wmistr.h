// Firmware and driver data blocks read through the kernel's WMI calls.
#pragma once
#include "wdm.h"

// Lays out the block that IoWMIQueryAllData fills: a common header, then offsets and lengths that
// lead to each instance's data, read through the object that IoWMIOpenBlock returns.
typedef struct _WNODE_HEADER {
  ULONG BufferSize;
  ULONG ProviderId;
  union {
    ULONG64 HistoricalContext;
    struct {
      ULONG Version;
      ULONG Linkage;
    };
  };
  union {
    HANDLE KernelHandle;
    LARGE_INTEGER TimeStamp;
  };
  GUID Guid;
  ULONG ClientContext;
  ULONG Flags;
} WNODE_HEADER, *PWNODE_HEADER;
static_assert(sizeof(WNODE_HEADER) == 48);

#define WNODE_FLAG_ALL_DATA 0x00000001
#define WNODE_FLAG_FIXED_INSTANCE_SIZE 0x00000010

typedef struct _OFFSETINSTANCEDATAANDLENGTH {
  ULONG OffsetInstanceData;
  ULONG LengthInstanceData;
} OFFSETINSTANCEDATAANDLENGTH, *POFFSETINSTANCEDATAANDLENGTH;

typedef struct _WNODE_ALL_DATA {
  WNODE_HEADER WnodeHeader;
  ULONG DataBlockOffset;
  ULONG InstanceCount;
  ULONG OffsetInstanceNameOffsets;
  // WNODE_FLAG_FIXED_INSTANCE_SIZE in the header's Flags selects the arm: one size for all
  // instances, or an array with an offset and length for each of the InstanceCount instances.
  union {
    ULONG FixedInstanceSize;
    OFFSETINSTANCEDATAANDLENGTH OffsetInstanceDataAndLength[1];
  };
} WNODE_ALL_DATA, *PWNODE_ALL_DATA;
static_assert(offsetof(WNODE_ALL_DATA, OffsetInstanceDataAndLength) == 60);

#define WMIGUID_QUERY 0x0001
NTSTATUS IoWMIOpenBlock(const GUID* Guid, ULONG DesiredAccess, PVOID* DataBlockObject);
NTSTATUS IoWMIQueryAllData(PVOID DataBlockObject, PULONG InOutBufferSize, PVOID OutBuffer);
