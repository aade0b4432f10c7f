// Public header of the library's kernel driver (service "HWQ", device "\\.\HWQ"): everything
// that the driver and its clients agree on. The request header, the four control codes, the
// operation numbers and the payloads that the library's client sends live in
// hwq_driver_request.h, which this header includes; here are the payloads of the operations
// that only the driver knows how to answer, the payload size and input length of every
// operation, and a check of every field offset, so that a change on either side fails to build.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_driver_request.h"
#include "hwq_types.h"

// ---- Payloads that hwq_driver_request.h leaves out --------------------------------------------

// IOCTL_HWQ_OS_REQUEST 27: one 64-bit value out (preset 0). Size and length 8.
typedef struct _HWQ_OS_VALUE64_PAYLOAD {
  uint64_t Value;
} HWQ_OS_VALUE64_PAYLOAD;
static_assert(sizeof(HWQ_OS_VALUE64_PAYLOAD) == 8);

// IOCTL_HWQ_OS_REQUEST 40 and 41: 32-bit value out (preset 0), 64-bit argument. Size and length
// 16. Operation 42 adds two 32-bit arguments; size and length 24.
typedef struct _HWQ_OS_QUERY_PAYLOAD {
  uint32_t Value;
  uint32_t Reserved;
  uint64_t Argument;
  uint32_t Argument2;  // operation 42 only
  uint32_t Argument3;  // operation 42 only
} HWQ_OS_QUERY_PAYLOAD;
static_assert(sizeof(HWQ_OS_QUERY_PAYLOAD) == 24);
static_assert(offsetof(HWQ_OS_QUERY_PAYLOAD, Value) == 0);
static_assert(offsetof(HWQ_OS_QUERY_PAYLOAD, Argument) == 8);
static_assert(offsetof(HWQ_OS_QUERY_PAYLOAD, Argument2) == 16);
static_assert(offsetof(HWQ_OS_QUERY_PAYLOAD, Argument3) == 20);

// IOCTL_HWQ_OS_REQUEST 54: the driver's debug switch (the library sends 1). Size 1, length 17.
typedef struct _HWQ_OS_DRIVER_DEBUG_PAYLOAD {
  uint8_t Switch;
} HWQ_OS_DRIVER_DEBUG_PAYLOAD;
static_assert(sizeof(HWQ_OS_DRIVER_DEBUG_PAYLOAD) == 1);

// IOCTL_HWQ_PCI_REQUEST 1: one 16-bit value out (preset 0). Size 2, length 18.
typedef struct _HWQ_PCI_QUERY_VALUE_PAYLOAD {
  uint16_t Value;
} HWQ_PCI_QUERY_VALUE_PAYLOAD;
static_assert(sizeof(HWQ_PCI_QUERY_VALUE_PAYLOAD) == 2);

// IOCTL_HWQ_DRIVER_REQUEST 3 (context out) and 4 (context in). Size 8, length 24.
typedef struct _HWQ_DRIVER_CONTEXT_ONLY_PAYLOAD {
  uint64_t Context;
} HWQ_DRIVER_CONTEXT_ONLY_PAYLOAD;
static_assert(sizeof(HWQ_DRIVER_CONTEXT_ONLY_PAYLOAD) == 8);

// IOCTL_HWQ_DRIVER_REQUEST 6: the number of open handles on the driver. Size and length 4.
typedef struct _HWQ_DRIVER_OPEN_COUNT_PAYLOAD {
  uint32_t Count;
} HWQ_DRIVER_OPEN_COUNT_PAYLOAD;
static_assert(sizeof(HWQ_DRIVER_OPEN_COUNT_PAYLOAD) == 4);

// The bound device's name (IOCTL_HWQ_DRIVER_REQUEST 2) is the device's kernel name, ANSI,
// NUL-terminated, in the 264 bytes from payload offset 8.
inline constexpr uint32_t HWQ_DEVICE_NAME_BYTES = 264;

// ---- Every field offset of the request records ------------------------------------------------

static_assert(offsetof(HWQ_DRIVER_REQUEST, Operation) == 0);
static_assert(offsetof(HWQ_DRIVER_REQUEST, PayloadSize) == 8);
static_assert(offsetof(HWQ_DRIVER_REQUEST, NotWritten) == 12);
static_assert(offsetof(HwqDriverRequestOf<HWQ_OS_READ_PAYLOAD>, Payload) == 16);

static_assert(offsetof(HWQ_OS_READ_PAYLOAD, Value) == 0);
static_assert(offsetof(HWQ_OS_READ_PAYLOAD, Address) == 8);
static_assert(offsetof(HWQ_OS_WRITE_PAYLOAD, Result) == 0);
static_assert(offsetof(HWQ_OS_WRITE_PAYLOAD, Address) == 8);
static_assert(offsetof(HWQ_OS_WRITE_PAYLOAD, Value) == 16);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, VirtualAddress) == 8);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, PhysicalAddress) == 16);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, Length) == 24);
static_assert(offsetof(HWQ_OS_MAP_PAYLOAD, ProcessId) == 32);
static_assert(offsetof(HWQ_OS_DELAY_PAYLOAD, Microseconds) == 0);
static_assert(offsetof(HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD, PhysicalAddress) == 0);
static_assert(offsetof(HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD, VirtualAddress) == 8);
static_assert(offsetof(HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD, Zero) == 16);
static_assert(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, VirtualAddress) == 0);
static_assert(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, Size) == 8);
static_assert(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, Alignment) == 12);
static_assert(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, PhysicalAddress) == 16);
static_assert(offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, ProcessId) == 24);
static_assert(offsetof(HWQ_OS_FREE_DMA_PAYLOAD, VirtualAddress) == 0);
static_assert(offsetof(HWQ_OS_FREE_DMA_PAYLOAD, ProcessId) == 8);
static_assert(offsetof(HWQ_OS_DEBUG_PRINT_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_OS_DEBUG_PRINT_PAYLOAD, Text) == 4);
static_assert(offsetof(HWQ_OS_DMA_MEMORY_PAYLOAD, SourceOrFill) == 0);
static_assert(offsetof(HWQ_OS_DMA_MEMORY_PAYLOAD, Destination) == 8);
static_assert(offsetof(HWQ_OS_DMA_MEMORY_PAYLOAD, Count) == 16);

static_assert(offsetof(HWQ_PCI_LIST_HEADER, Status) == 0);
static_assert(offsetof(HWQ_PCI_LIST_HEADER, Count) == 4);
static_assert(offsetof(HWQ_PCI_READ_BYTES_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_PCI_READ_BYTES_PAYLOAD, Location) == 8);
static_assert(offsetof(HWQ_PCI_READ_BYTES_PAYLOAD, Argument) == 272);
static_assert(offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, Location) == 8);
static_assert(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, First) == 272);
static_assert(offsetof(HWQ_PCI_SET_VALUE_PAYLOAD, Second) == 276);

static_assert(offsetof(HWQ_INTERRUPT_PAYLOAD, Status) == 0);
static_assert(offsetof(HWQ_INTERRUPT_PAYLOAD, Context) == 8);

static_assert(offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, Context) == 0);
static_assert(offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, PciAddress) == 8);
static_assert(offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, DeviceName) == 8);
static_assert(sizeof(HWQ_DRIVER_CONTEXT_PAYLOAD::DeviceName) == HWQ_DEVICE_NAME_BYTES);
static_assert(offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, Location) == 0);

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
      case 1: case 2: case 3: case 13: case 14: case 15: return {16, 32};
      case 7: case 8: case 9: case 19: case 20: case 21: return {24, 40};
      case 25: case 26: case 57: case 58: return {40, 40};
      case 27: return {8, 8};
      case 36: return {4, 4};
      case 37: case 59: return {24, 24};
      case 38: case 55: return {32, 32};
      case 39: case 56: return {16, 16};
      case 40: case 41: return {16, 16};
      case 42: return {24, 24};
      case 47: return {204, 220};
      case 48: case 49: case 50: case 51: return {24, 24};
      case 54: return {1, 17};
      default: return {0, 0};
    }
  }
  if (code == IOCTL_HWQ_PCI_REQUEST) {
    switch (operation) {
      case 1: return {2, 18};
      case 2: return {272, 288};  // no location: see HwqPciListRequestSize
      case 3: return {536, 552};
      case 4: case 5: return {280, 296};
      case 6: return {288, 304};
      default: return {0, 0};
    }
  }
  if (code == IOCTL_HWQ_INTERRUPT_REQUEST) {
    return operation >= 1 && operation <= 3 ? HWQ_REQUEST_SIZE{16, 16} : HWQ_REQUEST_SIZE{0, 0};
  }
  if (code == IOCTL_HWQ_DRIVER_REQUEST) {
    switch (operation) {
      case 1: case 2: return {272, 288};
      case 3: case 4: return {8, 24};
      case 6: return {4, 4};
      case 7: case 8: return {272, 272};
      default: return {0, 0};
    }
  }
  return {0, 0};
}

// IOCTL_HWQ_PCI_REQUEST 2 with room for `count` locations.
inline constexpr HWQ_REQUEST_SIZE HwqPciListRequestSize(uint32_t count) {
  return {count * 264u + 272u, count * 264u + 272u + 16u};
}
static_assert(HwqPciListRequestSize(1).PayloadSize == 536);
