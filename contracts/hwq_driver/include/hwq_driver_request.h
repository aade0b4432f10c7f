// The request protocol of the library's kernel driver (service "HWQ", device "\\.\HWQ"):
// everything the driver and its clients agree on. One header per request, then the operation's
// payload; the driver answers in the payload's out fields in place. Here are the four control
// codes, every operation number (those the library never sends included), every payload with a
// check of its size and field offsets, and the payload size and input length of every
// operation, so that a change on either side fails to build. The library's driver client and
// the driver both include this header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_device_location.h"
#include "hwq_status.h"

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
static_assert(offsetof(HWQ_DRIVER_REQUEST, Operation) == 0);
static_assert(offsetof(HWQ_DRIVER_REQUEST, PayloadSize) == 8);
static_assert(offsetof(HWQ_DRIVER_REQUEST, NotWritten) == 12);

// A request record with its payload, as the client builds it in its own memory.
template <typename PayloadType>
struct HwqDriverRequestOf {
  HWQ_DRIVER_REQUEST Header;
  PayloadType Payload;
};
static_assert(offsetof(HwqDriverRequestOf<uint64_t>, Payload) == 16);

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
static_assert(sizeof(HWQ_OS_READ_PAYLOAD) == 16);
static_assert(offsetof(HWQ_OS_READ_PAYLOAD, Value) == 0);
static_assert(offsetof(HWQ_OS_READ_PAYLOAD, Address) == 8);

// Operations 7-9 and 19-21: result byte out (preset 0), port or address, value (8, 16 or 32
// bits at +16). Payload size 24, input length 40.
typedef struct _HWQ_OS_WRITE_PAYLOAD {
  uint8_t Result;
  uint8_t Reserved[7];
  uint64_t Address;
  uint64_t Value;
} HWQ_OS_WRITE_PAYLOAD;
static_assert(sizeof(HWQ_OS_WRITE_PAYLOAD) == 24);
static_assert(offsetof(HWQ_OS_WRITE_PAYLOAD, Result) == 0);
static_assert(offsetof(HWQ_OS_WRITE_PAYLOAD, Address) == 8);
static_assert(offsetof(HWQ_OS_WRITE_PAYLOAD, Value) == 16);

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
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, VirtualAddress) == 8);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, PhysicalAddress) == 16);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, Length) == 24);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, ProcessId) == 32);

// Operation 36: size and length 4.
typedef struct _HWQ_OS_DELAY_PAYLOAD {
  uint32_t Microseconds;
} HWQ_OS_DELAY_PAYLOAD;
static_assert(sizeof(HWQ_OS_DELAY_PAYLOAD) == 4);
static_assert(offsetof(HWQ_OS_DELAY_PAYLOAD, Microseconds) == 0);

// Operation 27 (not sent by the library): one 64-bit value out (preset 0). Size and length 8.
typedef struct _HWQ_OS_VALUE64_PAYLOAD {
  uint64_t Value;
} HWQ_OS_VALUE64_PAYLOAD;
static_assert(sizeof(HWQ_OS_VALUE64_PAYLOAD) == 8);
static_assert(offsetof(HWQ_OS_VALUE64_PAYLOAD, Value) == 0);

// Operations 40 and 41 (not sent by the library): 32-bit value out (preset 0), 64-bit argument.
// Size and length 16. Operation 42 adds two 32-bit arguments; size and length 24.
typedef struct _HWQ_OS_QUERY_PAYLOAD {
  uint32_t Value;
  uint32_t Reserved1;
  uint64_t First;
  uint32_t Second;  // operation 42 only
  uint32_t Third;   // operation 42 only
} HWQ_OS_QUERY_PAYLOAD;
static_assert(sizeof(HWQ_OS_QUERY_PAYLOAD) == 24);
static_assert(offsetof(HWQ_OS_QUERY_PAYLOAD, Value) == 0);
static_assert(offsetof(HWQ_OS_QUERY_PAYLOAD, First) == 8);
static_assert(offsetof(HWQ_OS_QUERY_PAYLOAD, Second) == 16);
static_assert(offsetof(HWQ_OS_QUERY_PAYLOAD, Third) == 20);

// Operation 54: the driver's debug switch (the library sends 1). Size 1, length 17.
typedef struct _HWQ_OS_DRIVER_DEBUG_PAYLOAD {
  uint8_t Switch;
} HWQ_OS_DRIVER_DEBUG_PAYLOAD;
static_assert(sizeof(HWQ_OS_DRIVER_DEBUG_PAYLOAD) == 1);

// Operations 37 and 59: physical address out (preset 0), virtual address, and (59) a zero
// word. Size and length 24.
typedef struct _HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD {
  uint64_t PhysicalAddress;
  uint64_t VirtualAddress;
  uint64_t Zero;
} HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD;
static_assert(sizeof(HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD) == 24);
static_assert(offsetof(HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD, PhysicalAddress) == 0);
static_assert(offsetof(HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD, VirtualAddress) == 8);
static_assert(offsetof(HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD, Zero) == 16);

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
static_assert(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, VirtualAddress) == 0);
static_assert(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, Size) == 8);
static_assert(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, Alignment) == 12);
static_assert(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, PhysicalAddress) == 16);
static_assert(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, ProcessId) == 24);

// Operations 39 and 56: virtual address, process id (56). Size and length 16.
typedef struct _HWQ_OS_FREE_DMA_PAYLOAD {
  uint64_t VirtualAddress;
  uint64_t ProcessId;
} HWQ_OS_FREE_DMA_PAYLOAD;
static_assert(sizeof(HWQ_OS_FREE_DMA_PAYLOAD) == 16);
static_assert(offsetof(HWQ_OS_FREE_DMA_PAYLOAD, VirtualAddress) == 0);
static_assert(offsetof(HWQ_OS_FREE_DMA_PAYLOAD, ProcessId) == 8);

// Operation 48: fill byte value, destination, count. Operations 49-51: source, destination,
// count. Size and length 24.
typedef struct _HWQ_OS_DMA_MEMORY_PAYLOAD {
  uint64_t SourceOrFill;
  uint64_t Destination;
  uint64_t Count;
} HWQ_OS_DMA_MEMORY_PAYLOAD;
static_assert(sizeof(HWQ_OS_DMA_MEMORY_PAYLOAD) == 24);
static_assert(offsetof(HWQ_OS_DMA_MEMORY_PAYLOAD, SourceOrFill) == 0);
static_assert(offsetof(HWQ_OS_DMA_MEMORY_PAYLOAD, Destination) == 8);
static_assert(offsetof(HWQ_OS_DMA_MEMORY_PAYLOAD, Count) == 16);

// Operation 47: status out (preset HWQ_DEBUG_PRINT_FAILED), up to 199 characters of text.
// Size 204, input length 220.
typedef struct _HWQ_OS_DEBUG_PRINT_PAYLOAD {
  uint32_t Status;
  char Text[200];
} HWQ_OS_DEBUG_PRINT_PAYLOAD;
static_assert(sizeof(HWQ_OS_DEBUG_PRINT_PAYLOAD) == 204);
static_assert(offsetof(HWQ_OS_DEBUG_PRINT_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_OS_DEBUG_PRINT_PAYLOAD, Text) == 4);

// ---- IOCTL_HWQ_PCI_REQUEST --------------------------------------------------------------------
enum HWQ_PCI_OPERATION : uint64_t {
  HWQ_PCI_QUERY_VALUE = 1,
  HWQ_PCI_LIST_LOCATIONS = 2,
  HWQ_PCI_READ_BYTES = 3,
  HWQ_PCI_READ_CONFIG32 = 4,
  HWQ_PCI_WRITE_CONFIG32 = 5,
  HWQ_PCI_SET_VALUE = 6,
};

// Operation 1 (not sent by the library): one 16-bit value out (preset 0). Size 2, length 18.
typedef struct _HWQ_PCI_QUERY_VALUE_PAYLOAD {
  uint16_t Value;
} HWQ_PCI_QUERY_VALUE_PAYLOAD;
static_assert(sizeof(HWQ_PCI_QUERY_VALUE_PAYLOAD) == 2);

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
static_assert(offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Location) == 8);
static_assert(offsetof(HWQ_PCI_CONFIG32_PAYLOAD, DwordIndex) == 272);
static_assert(offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Value) == 276);

// Operation 3 (not sent by the library): status, location, argument, 256 bytes out. Size 536,
// input length 552.
typedef struct _HWQ_PCI_READ_BYTES_PAYLOAD {
  uint32_t Status;
  uint32_t Reserved1;
  HWQ_DEVICE_LOCATION Location;
  uint32_t Argument;
  uint8_t Bytes[256];
  uint32_t Reserved2;
} HWQ_PCI_READ_BYTES_PAYLOAD;
static_assert(sizeof(HWQ_PCI_READ_BYTES_PAYLOAD) == 536);
static_assert(offsetof(HWQ_PCI_READ_BYTES_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_PCI_READ_BYTES_PAYLOAD, Location) == 8);
static_assert(offsetof(HWQ_PCI_READ_BYTES_PAYLOAD, Argument) == 272);
static_assert(offsetof(HWQ_PCI_READ_BYTES_PAYLOAD, Bytes) == 276);

// Operation 6 (not sent by the library): status, location, 32-bit, 8-bit and 32-bit
// arguments. Size 288, length 304.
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
static_assert(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, Location) == 8);
static_assert(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, First) == 272);
static_assert(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, Second) == 276);
static_assert(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, Third) == 280);

// Operation 2 (not sent by the library): status, location count, then that many locations
// from +8 (out). Payload size count x 264 + 272, input length size + 16.
typedef struct _HWQ_PCI_LIST_HEADER {
  uint32_t Status;
  uint16_t Count;
  uint16_t Reserved;
} HWQ_PCI_LIST_HEADER;
static_assert(sizeof(HWQ_PCI_LIST_HEADER) == 8);
static_assert(offsetof(HWQ_PCI_LIST_HEADER, Status) == 0);
static_assert(offsetof(HWQ_PCI_LIST_HEADER, Count) == 4);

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
static_assert(offsetof(HWQ_INTERRUPT_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_INTERRUPT_PAYLOAD, Answer) == 4);
static_assert(offsetof(HWQ_INTERRUPT_PAYLOAD, Context) == 8);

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
static_assert(offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, Context) == 0);
static_assert(offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, PciAddress) == 8);
static_assert(offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, DeviceName) == 8);

// The bound device's name (operation 2) is the device's kernel name, ANSI, NUL-terminated, in
// the 264 bytes from payload offset 8.
inline constexpr uint32_t HWQ_DEVICE_NAME_BYTES = 264;
static_assert(sizeof(HWQ_DRIVER_CONTEXT_PAYLOAD::DeviceName) == HWQ_DEVICE_NAME_BYTES);

// Operations 3 (context out) and 4 (context in). Size 8, length 24.
typedef struct _HWQ_DRIVER_CONTEXT_ONLY_PAYLOAD {
  uint64_t Context;
} HWQ_DRIVER_CONTEXT_ONLY_PAYLOAD;
static_assert(sizeof(HWQ_DRIVER_CONTEXT_ONLY_PAYLOAD) == 8);

// Operation 6: the number of open handles on the driver, out. Size and length 4.
typedef struct _HWQ_DRIVER_OPEN_COUNT_PAYLOAD {
  uint32_t Count;
} HWQ_DRIVER_OPEN_COUNT_PAYLOAD;
static_assert(sizeof(HWQ_DRIVER_OPEN_COUNT_PAYLOAD) == 4);

// Operations 7 and 8: the location, answer byte out (preset 0), in-use mark (7).
// Size and input length 272.
typedef struct _HWQ_DRIVER_IN_USE_PAYLOAD {
  HWQ_DEVICE_LOCATION Location;
  uint8_t Answer;
  uint8_t InUse;
  uint8_t Reserved[6];
} HWQ_DRIVER_IN_USE_PAYLOAD;
static_assert(sizeof(HWQ_DRIVER_IN_USE_PAYLOAD) == 272);
static_assert(offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, Location) == 0);
static_assert(offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, Answer) == 264);
static_assert(offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, InUse) == 265);

// ---- Payload size field and input length of every operation ----------------------------------

typedef struct _HWQ_REQUEST_SIZE {
  uint32_t PayloadSize;  // the header's payload size field
  uint32_t InputLength;  // the input length that DeviceIoControl is given
} HWQ_REQUEST_SIZE;

// {0, 0} for an operation the control code does not have. Operation 2 of IOCTL_HWQ_PCI_REQUEST
// depends on its location count: see HwqPciListRequestSize.
inline constexpr HWQ_REQUEST_SIZE HwqRequestSize(uint32_t code, uint64_t operation) {
  if (code == IOCTL_HWQ_OS_REQUEST) {
    switch (operation) {
      case 1:
      case 2:
      case 3:
      case 13:
      case 14:
      case 15:
        return {16, 32};
      case 7:
      case 8:
      case 9:
      case 19:
      case 20:
      case 21:
        return {24, 40};
      case 25:
      case 26:
      case 57:
      case 58:
        return {40, 40};
      case 27:
        return {8, 8};
      case 36:
        return {4, 4};
      case 37:
      case 59:
        return {24, 24};
      case 38:
      case 55:
        return {32, 32};
      case 39:
      case 56:
        return {16, 16};
      case 40:
      case 41:
        return {16, 16};
      case 42:
        return {24, 24};
      case 47:
        return {204, 220};
      case 48:
      case 49:
      case 50:
      case 51:
        return {24, 24};
      case 54:
        return {1, 17};
      default:
        return {0, 0};
    }
  }
  if (code == IOCTL_HWQ_PCI_REQUEST) {
    switch (operation) {
      case 1:
        return {2, 18};
      case 2:
        return {272, 288};  // no location: see HwqPciListRequestSize
      case 3:
        return {536, 552};
      case 4:
      case 5:
        return {280, 296};
      case 6:
        return {288, 304};
      default:
        return {0, 0};
    }
  }
  if (code == IOCTL_HWQ_INTERRUPT_REQUEST) {
    return operation >= 1 && operation <= 3 ? HWQ_REQUEST_SIZE{16, 16} : HWQ_REQUEST_SIZE{0, 0};
  }
  if (code == IOCTL_HWQ_DRIVER_REQUEST) {
    switch (operation) {
      case 1:
      case 2:
        return {272, 288};
      case 3:
      case 4:
        return {8, 24};
      case 6:
        return {4, 4};
      case 7:
      case 8:
        return {272, 272};
      default:
        return {0, 0};
    }
  }
  return {0, 0};
}

// IOCTL_HWQ_PCI_REQUEST 2 with room for `count` locations.
inline constexpr HWQ_REQUEST_SIZE HwqPciListRequestSize(uint32_t count) {
  return {count * 264u + 272u, count * 264u + 272u + 16u};
}
static_assert(HwqPciListRequestSize(1).PayloadSize == 536);
