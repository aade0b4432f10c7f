// The request protocol of the library's kernel driver ("\\.\HWQ"): one header per request,
// then the operation's payload; the driver answers in the payload's out fields in place.
// Both the library's driver client and the driver include this header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_types.h"

// Device type 0x8086, any access, METHOD_NEITHER.
inline constexpr uint32_t IOCTL_HWQ_OS_REQUEST = 0x80862007u;         // ports, memory, DMA, delay
inline constexpr uint32_t IOCTL_HWQ_PCI_REQUEST = 0x8086200Bu;        // PCI configuration
inline constexpr uint32_t IOCTL_HWQ_INTERRUPT_REQUEST = 0x8086200Fu;  // adapter interrupts
inline constexpr uint32_t IOCTL_HWQ_DRIVER_REQUEST = 0x80862013u;     // driver bookkeeping

typedef struct _HWQ_DRIVER_REQUEST {
  uint64_t Operation;
  uint32_t PayloadSize;
  uint8_t NotWritten[4];
  // The payload follows at offset 16.
} HWQ_DRIVER_REQUEST;
static_assert(sizeof(HWQ_DRIVER_REQUEST) == 16);

// A request record with its payload, as the client builds it in its own memory.
template <typename PayloadType>
struct HwqDriverRequestOf {
  HWQ_DRIVER_REQUEST Header;
  PayloadType Payload;
};

// ---- IOCTL_HWQ_OS_REQUEST --------------------------------------------------------------------
enum HWQ_OS_OPERATION : uint64_t {
  HWQ_OS_READ_PORT8 = 1,
  HWQ_OS_READ_PORT16 = 2,
  HWQ_OS_READ_PORT32 = 3,
  HWQ_OS_WRITE_PORT8 = 7,
  HWQ_OS_WRITE_PORT16 = 8,
  HWQ_OS_WRITE_PORT32 = 9,
  HWQ_OS_READ_REGISTER8 = 13,
  HWQ_OS_READ_REGISTER16 = 14,
  HWQ_OS_READ_REGISTER32 = 15,
  HWQ_OS_WRITE_REGISTER8 = 19,
  HWQ_OS_WRITE_REGISTER16 = 20,
  HWQ_OS_WRITE_REGISTER32 = 21,
  HWQ_OS_MMAP_ADDRESS = 25,
  HWQ_OS_UNMAP_ADDRESS = 26,
  HWQ_OS_QUERY_VALUE = 27,
  HWQ_OS_DELAY_MICROSECONDS = 36,
  HWQ_OS_GET_PHYSICAL_ADDRESS = 37,
  HWQ_OS_ALLOCATE_DMA = 38,
  HWQ_OS_FREE_DMA = 39,
  HWQ_OS_QUERY_ARGUMENT_A = 40,
  HWQ_OS_QUERY_ARGUMENT_B = 41,
  HWQ_OS_QUERY_ARGUMENTS = 42,
  HWQ_OS_DEBUG_PRINT = 47,
  HWQ_OS_SET_DMA_MEMORY = 48,
  HWQ_OS_COPY_FROM_DMA_MEMORY = 49,
  HWQ_OS_COPY_BETWEEN_DMA_MEMORY = 50,
  HWQ_OS_COPY_TO_DMA_MEMORY = 51,
  HWQ_OS_SET_DRIVER_DEBUG = 54,
  HWQ_OS_ALLOCATE_DMA_TO_USER = 55,
  HWQ_OS_FREE_DMA_FROM_USER = 56,
  HWQ_OS_MMAP_ADDRESS_TO_USER = 57,
  HWQ_OS_UNMAP_ADDRESS_FROM_USER = 58,
  HWQ_OS_GET_PHYSICAL_ADDRESS_FROM_USER = 59,
};

// Operations 1-3 and 13-15: the value (8, 16 or 32 bits at +0, preset 0) and the port or
// mapped address. Payload size 16, input length 32.
typedef struct _HWQ_OS_READ_PAYLOAD {
  uint64_t Value;
  uint64_t Address;
} HWQ_OS_READ_PAYLOAD;
static_assert(sizeof(HWQ_OS_READ_PAYLOAD) == 16 && offsetof(HWQ_OS_READ_PAYLOAD, Address) == 8);

// Operations 7-9 and 19-21: result byte out (preset 0), port or address, value (8, 16 or 32
// bits at +16). Payload size 24, input length 40.
typedef struct _HWQ_OS_WRITE_PAYLOAD {
  uint8_t Result;
  uint8_t Reserved[7];
  uint64_t Address;
  uint64_t Value;
} HWQ_OS_WRITE_PAYLOAD;
static_assert(sizeof(HWQ_OS_WRITE_PAYLOAD) == 24 && offsetof(HWQ_OS_WRITE_PAYLOAD, Value) == 16);

// Operations 25, 26, 57, 58: status out (preset 1), virtual address (out for a map), physical
// address, length (granted length out for a map), process id (57 and 58). Size and length 40.
typedef struct _HWQ_OS_MAP_PAYLOAD {
  uint32_t Status;
  uint32_t Reserved1;
  uint64_t VirtualAddress;
  uint64_t PhysicalAddress;
  uint32_t Length;
  uint32_t Reserved2;
  uint64_t ProcessId;
} HWQ_OS_MAP_PAYLOAD;
static_assert(sizeof(HWQ_OS_MAP_PAYLOAD) == 40);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, PhysicalAddress) == 16);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, Length) == 24);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, ProcessId) == 32);

// Operation 36: size and length 4.
typedef struct _HWQ_OS_DELAY_PAYLOAD {
  uint32_t Microseconds;
} HWQ_OS_DELAY_PAYLOAD;
static_assert(sizeof(HWQ_OS_DELAY_PAYLOAD) == 4);

// Operations 37 and 59: physical address out (preset 0), virtual address, and (59) a zero
// word. Size and length 24.
typedef struct _HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD {
  uint64_t PhysicalAddress;
  uint64_t VirtualAddress;
  uint64_t Zero;
} HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD;
static_assert(sizeof(HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD) == 24);

// Operations 38 and 55: virtual address out, size, alignment, physical address out, process
// id (55). Size and length 32.
typedef struct _HWQ_OS_ALLOCATE_DMA_PAYLOAD {
  uint64_t VirtualAddress;
  uint32_t Size;
  uint32_t Alignment;
  uint64_t PhysicalAddress;
  uint64_t ProcessId;
} HWQ_OS_ALLOCATE_DMA_PAYLOAD;
static_assert(sizeof(HWQ_OS_ALLOCATE_DMA_PAYLOAD) == 32);
static_assert(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, PhysicalAddress) == 16);

// Operations 39 and 56: virtual address, process id (56). Size and length 16.
typedef struct _HWQ_OS_FREE_DMA_PAYLOAD {
  uint64_t VirtualAddress;
  uint64_t ProcessId;
} HWQ_OS_FREE_DMA_PAYLOAD;
static_assert(sizeof(HWQ_OS_FREE_DMA_PAYLOAD) == 16);

// Operation 48: fill byte value, destination, count. Operations 49-51: source, destination,
// count. Size and length 24.
typedef struct _HWQ_OS_DMA_MEMORY_PAYLOAD {
  uint64_t SourceOrFill;
  uint64_t Destination;
  uint64_t Count;
} HWQ_OS_DMA_MEMORY_PAYLOAD;
static_assert(sizeof(HWQ_OS_DMA_MEMORY_PAYLOAD) == 24);

// Operation 47: status out (preset HWQ_DEBUG_PRINT_FAILED), up to 199 characters of text.
// Size 204, input length 220.
typedef struct _HWQ_OS_DEBUG_PRINT_PAYLOAD {
  uint32_t Status;
  char Text[200];
} HWQ_OS_DEBUG_PRINT_PAYLOAD;
static_assert(sizeof(HWQ_OS_DEBUG_PRINT_PAYLOAD) == 204);

// ---- IOCTL_HWQ_PCI_REQUEST --------------------------------------------------------------------
enum HWQ_PCI_OPERATION : uint64_t {
  HWQ_PCI_QUERY_VALUE = 1,
  HWQ_PCI_LIST_LOCATIONS = 2,
  HWQ_PCI_READ_BYTES = 3,
  HWQ_PCI_READ_CONFIG32 = 4,
  HWQ_PCI_WRITE_CONFIG32 = 5,
  HWQ_PCI_SET_VALUE = 6,
};

// Operations 4 and 5: status out (preset 0), the location, dword index, value (out for a read,
// preset 0). Size 280, input length 296.
typedef struct _HWQ_PCI_CONFIG32_PAYLOAD {
  uint32_t Status;
  uint32_t Reserved;
  HWQ_DEVICE_LOCATION Location;
  uint32_t DwordIndex;
  uint32_t Value;
} HWQ_PCI_CONFIG32_PAYLOAD;
static_assert(sizeof(HWQ_PCI_CONFIG32_PAYLOAD) == 280);
static_assert(offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Location) == 8);
static_assert(offsetof(HWQ_PCI_CONFIG32_PAYLOAD, DwordIndex) == 272);
static_assert(offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Value) == 276);

// Operation 3: status, location, argument, 256 bytes out. Size 536, input length 552.
typedef struct _HWQ_PCI_READ_BYTES_PAYLOAD {
  uint32_t Status;
  uint32_t Reserved1;
  HWQ_DEVICE_LOCATION Location;
  uint32_t Argument;
  uint8_t Bytes[256];
  uint32_t Reserved2;
} HWQ_PCI_READ_BYTES_PAYLOAD;
static_assert(sizeof(HWQ_PCI_READ_BYTES_PAYLOAD) == 536);
static_assert(offsetof(HWQ_PCI_READ_BYTES_PAYLOAD, Bytes) == 276);

// Operation 6: status, location, 32-bit, 8-bit and 32-bit arguments. Size 288, length 304.
typedef struct _HWQ_PCI_SET_VALUE_PAYLOAD {
  uint32_t Status;
  uint32_t Reserved1;
  HWQ_DEVICE_LOCATION Location;
  uint32_t First;
  uint8_t Second;
  uint8_t Reserved2[3];
  uint32_t Third;
  uint32_t Reserved3;
} HWQ_PCI_SET_VALUE_PAYLOAD;
static_assert(sizeof(HWQ_PCI_SET_VALUE_PAYLOAD) == 288);
static_assert(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, Third) == 280);

// Operation 2: status, location count, then that many locations from +8 (out). Payload size
// count x 264 + 272, input length size + 16.
typedef struct _HWQ_PCI_LIST_HEADER {
  uint32_t Status;
  uint16_t Count;
  uint16_t Reserved;
} HWQ_PCI_LIST_HEADER;
static_assert(sizeof(HWQ_PCI_LIST_HEADER) == 8);

// ---- IOCTL_HWQ_INTERRUPT_REQUEST --------------------------------------------------------------
enum HWQ_INTERRUPT_OPERATION : uint64_t {
  HWQ_INTERRUPT_INITIALIZE = 1,
  HWQ_INTERRUPT_OCCURRED = 2,
  HWQ_INTERRUPT_RELEASE = 3,
};

// Status out (preset 1; operations 1 and 3) or answer byte at +4 (operation 2), and the
// adapter's device context. Size and length 16.
typedef struct _HWQ_INTERRUPT_PAYLOAD {
  uint32_t Status;
  uint8_t Answer;
  uint8_t Reserved[3];
  uint64_t Context;
} HWQ_INTERRUPT_PAYLOAD;
static_assert(sizeof(HWQ_INTERRUPT_PAYLOAD) == 16);
static_assert(offsetof(HWQ_INTERRUPT_PAYLOAD, Answer) == 4);

// ---- IOCTL_HWQ_DRIVER_REQUEST -----------------------------------------------------------------
enum HWQ_DRIVER_OPERATION : uint64_t {
  HWQ_DRIVER_BIND_CONTEXT = 1,
  HWQ_DRIVER_CONTEXT_NAME = 2,
  HWQ_DRIVER_CREATE_CONTEXT = 3,
  HWQ_DRIVER_FREE_CONTEXT = 4,
  HWQ_DRIVER_OPEN_COUNT = 6,
  HWQ_DRIVER_MARK_IN_USE = 7,
  HWQ_DRIVER_IS_IN_USE = 8,
};

// Operations 1 and 2: context, then the first word of the location (1) or the bound device's
// name out (2). Size 272, input length 288.
typedef struct _HWQ_DRIVER_CONTEXT_PAYLOAD {
  uint64_t Context;
  union {
    uint32_t PciAddress;
    char DeviceName[264];
  };
} HWQ_DRIVER_CONTEXT_PAYLOAD;
static_assert(sizeof(HWQ_DRIVER_CONTEXT_PAYLOAD) == 272);

// Operations 7 and 8: the location, answer byte out (preset 0), in-use mark (7).
// Size and input length 272.
typedef struct _HWQ_DRIVER_IN_USE_PAYLOAD {
  HWQ_DEVICE_LOCATION Location;
  uint8_t Answer;
  uint8_t InUse;
  uint8_t Reserved[6];
} HWQ_DRIVER_IN_USE_PAYLOAD;
static_assert(sizeof(HWQ_DRIVER_IN_USE_PAYLOAD) == 272);
static_assert(offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, Answer) == 264);
static_assert(offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, InUse) == 265);
