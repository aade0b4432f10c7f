// Clients of the driver's operating-system operations (IOCTL_HWQ_OS_REQUEST): ports, mapped
// registers, physical memory mapping, DMA memory, delay and the driver's debug switch.
#include "hwqioctllib_send.h"
#include "hwq_services.h"

extern "C" {
// Passes operating-system work to the driver, one request per call. The helpers in the unnamed
// namespace create a record, fill its payload, send it with an operation code and read the answer
// from the same record; the exported functions choose the code and convert types. The result of
// sending is not looked at, so a failure shows only in what the payload holds afterwards, which is
// why some fields are preset.
HANDLE g_HwqDriverHandle = INVALID_HANDLE_VALUE;
}

namespace {

// Addresses travel as 64-bit numbers, so the payload does not depend on the pointer width of the
// process. Going through uintptr_t avoids sign extension of a 32-bit pointer.
uint64_t AddressOf(const void* address) {
  return reinterpret_cast<uintptr_t>(address);
}
void* PointerOf(uint64_t address) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

// Serves ports and mapped registers of each width; the operation code tells them apart and the
// caller narrows the value. The record starts zeroed, so an unanswered request reads as 0, just
// like a real 0.
uint64_t Read(uint64_t operation, uint64_t address) {
  auto request = _HwqNewRequest<HWQ_OS_READ_PAYLOAD>();
  request.Payload.Address = address;
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, operation, 16, 32, &request);
  return request.Payload.Value;
}

// The value is widened to 64 bits for each access width. The returned byte is the payload's result
// field, which stays 0 if nothing fills it.
uint8_t Write(uint64_t operation, uint64_t address, uint64_t value) {
  auto request = _HwqNewRequest<HWQ_OS_WRITE_PAYLOAD>();
  request.Payload.Address = address;
  request.Payload.Value = value;
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, operation, 24, 40, &request);
  return request.Payload.Result;
}

// Both pointers are dereferenced unchecked, so the exported callers test them first. The length
// goes both ways: requested size in, granted size out. The address is stored even when the status
// is an error, so callers must check the status before using it.
HWQ_STATUS Map(uint64_t operation, void** virtualAddress, uint64_t physicalAddress,
               uint32_t* length, uint64_t processId) {
  auto request = _HwqNewRequest<HWQ_OS_MAP_PAYLOAD>();
  // The preset is an error code, since 0 means success and a zeroed record that comes back
  // unfilled would pass for a mapping.
  request.Payload.Status = 1;
  request.Payload.PhysicalAddress = physicalAddress;
  request.Payload.Length = *length;
  request.Payload.ProcessId = processId;
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, operation, 40, 40, &request);
  *virtualAddress = PointerOf(request.Payload.VirtualAddress);
  // The granted length goes back to the caller, who copies and unmaps with it.
  if (request.Payload.Status == HWQ_SUCCESS) *length = request.Payload.Length;
  return request.Payload.Status;
}

// Uses the same payload as mapping, but with the virtual address as input. The length comes by
// value and should be the one that mapping granted, which may differ from the one requested.
HWQ_STATUS Unmap(uint64_t operation, void* virtualAddress, uint64_t physicalAddress,
                 uint32_t length, uint64_t processId) {
  auto request = _HwqNewRequest<HWQ_OS_MAP_PAYLOAD>();
  // Preset to an error for the same reason as in mapping.
  request.Payload.Status = 1;
  request.Payload.VirtualAddress = AddressOf(virtualAddress);
  request.Payload.PhysicalAddress = physicalAddress;
  request.Payload.Length = length;
  request.Payload.ProcessId = processId;
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, operation, 40, 40, &request);
  return request.Payload.Status;
}

// There is no status: a null return is the sign of failure. The physical address is optional, but
// when asked for it is written on failure too, so the returned pointer has to be tested first.
void* AllocateDma(uint64_t operation, uint32_t size, uint32_t alignment, uint64_t* physicalAddress,
                  uint64_t processId) {
  auto request = _HwqNewRequest<HWQ_OS_ALLOCATE_DMA_PAYLOAD>();
  request.Payload.Size = size;
  request.Payload.Alignment = alignment;
  request.Payload.ProcessId = processId;
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, operation, 32, 32, &request);
  if (physicalAddress != nullptr) *physicalAddress = request.Payload.PhysicalAddress;
  return PointerOf(request.Payload.VirtualAddress);
}

// No answer is read back, so the caller cannot learn whether the memory was released.
void FreeDma(uint64_t operation, void* virtualAddress, uint64_t processId) {
  auto request = _HwqNewRequest<HWQ_OS_FREE_DMA_PAYLOAD>();
  request.Payload.VirtualAddress = AddressOf(virtualAddress);
  request.Payload.ProcessId = processId;
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, operation, 16, 16, &request);
}

// An answer of 0 can mean that the request was not answered, as the field starts at 0.
uint64_t PhysicalAddress(uint64_t operation, const void* virtualAddress) {
  auto request = _HwqNewRequest<HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD>();
  request.Payload.VirtualAddress = AddressOf(virtualAddress);
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, operation, 24, 24, &request);
  return request.Payload.PhysicalAddress;
}

// One field carries either a source address or a fill value, and the operation code decides which.
// The returned destination was put into the record before sending, so getting it back does not
// prove that memory was changed.
uint64_t DmaMemory(uint64_t operation, uint64_t sourceOrFill, void* destination, uint64_t count) {
  auto request = _HwqNewRequest<HWQ_OS_DMA_MEMORY_PAYLOAD>();
  request.Payload.SourceOrFill = sourceOrFill;
  request.Payload.Destination = AddressOf(destination);
  request.Payload.Count = count;
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, operation, 24, 24, &request);
  return request.Payload.Destination;
}

// Shared by the queries with one argument and the one with three. The size differs, 16 against 24,
// while the unused arguments are sent as 0.
uint32_t Arguments(uint64_t operation, uint32_t payloadSize, uint64_t first, uint32_t second,
                   uint32_t third) {
  auto request = _HwqNewRequest<HWQ_OS_QUERY_PAYLOAD>();
  request.Payload.First = first;
  request.Payload.Second = second;
  request.Payload.Third = third;
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, operation, payloadSize, payloadSize, &request);
  return request.Payload.Value;
}

}  // namespace

extern "C" {

// Tests for the invalid-handle value the variable starts with, not for null, so a null handle
// would count as open.
bool _HwqIsDriverConnectionOpen(void) {
  return g_HwqDriverHandle != INVALID_HANDLE_VALUE;
}

uint8_t _HwqIoctlReadPort8(uint64_t Port) {
  // The answer is 64 bits wide for every width; the cast keeps the low 8 bits here, and 16 or 32
  // in the next two functions.
  return static_cast<uint8_t>(Read(HWQ_OS_READ_PORT8, Port));
}
uint16_t _HwqIoctlReadPort16(uint64_t Port) {
  return static_cast<uint16_t>(Read(HWQ_OS_READ_PORT16, Port));
}
uint32_t _HwqIoctlReadPort32(uint64_t Port) {
  return static_cast<uint32_t>(Read(HWQ_OS_READ_PORT32, Port));
}
uint8_t _HwqIoctlWritePort8(uint64_t Port, uint8_t Value) {
  return Write(HWQ_OS_WRITE_PORT8, Port, Value);
}
uint8_t _HwqIoctlWritePort16(uint64_t Port, uint16_t Value) {
  return Write(HWQ_OS_WRITE_PORT16, Port, Value);
}
uint8_t _HwqIoctlWritePort32(uint64_t Port, uint32_t Value) {
  return Write(HWQ_OS_WRITE_PORT32, Port, Value);
}

uint8_t _HwqIoctlReadRegister8(const void* Address) {
  // The address is passed on as a number and not dereferenced here; the access is left to the
  // driver.
  return static_cast<uint8_t>(Read(HWQ_OS_READ_REGISTER8, AddressOf(Address)));
}
uint16_t _HwqIoctlReadRegister16(const void* Address) {
  return static_cast<uint16_t>(Read(HWQ_OS_READ_REGISTER16, AddressOf(Address)));
}
uint32_t _HwqIoctlReadRegister32(const void* Address) {
  return static_cast<uint32_t>(Read(HWQ_OS_READ_REGISTER32, AddressOf(Address)));
}
uint8_t _HwqIoctlWriteRegister8(void* Address, uint8_t Value) {
  // The write functions return the driver's result byte, not a status code, so 0 must not be read
  // as success in the status sense.
  return Write(HWQ_OS_WRITE_REGISTER8, AddressOf(Address), Value);
}
uint8_t _HwqIoctlWriteRegister16(void* Address, uint16_t Value) {
  return Write(HWQ_OS_WRITE_REGISTER16, AddressOf(Address), Value);
}
uint8_t _HwqIoctlWriteRegister32(void* Address, uint32_t Value) {
  return Write(HWQ_OS_WRITE_REGISTER32, AddressOf(Address), Value);
}

HWQ_STATUS _HwqIoctlMmapAddress(void** VirtualAddress, uint64_t PhysicalAddress, uint32_t* Length) {
  if (VirtualAddress == nullptr || Length == nullptr) return HWQ_INVALID_PARAMETER;
  // Saved before the call because mapping replaces the length with the granted one, and the print
  // below shows both.
  const uint32_t requested = *Length;
  HWQ_STATUS status = Map(HWQ_OS_MMAP_ADDRESS, VirtualAddress, PhysicalAddress, Length, 0);
  HwqDebugPrint(0x200000,
                "Mapped VirtualAddress = %08X, PhysAddr = %08X, Req Len: %d, Actual Len: %d\n",
                static_cast<uint32_t>(AddressOf(*VirtualAddress)),
                static_cast<uint32_t>(PhysicalAddress), requested, *Length);
  return status;
}

HWQ_STATUS _HwqIoctlUnmapAddress(void* VirtualAddress, uint64_t PhysicalAddress, uint32_t Length) {
  // Process id 0 goes with the operations that do not name a process; the user variants pass the
  // caller's id.
  return Unmap(HWQ_OS_UNMAP_ADDRESS, VirtualAddress, PhysicalAddress, Length, 0);
}

HWQ_STATUS _HwqIoctlMmapAddressToUser(void** VirtualAddress, uint64_t PhysicalAddress,
                                      uint32_t* Length, uint64_t ProcessId) {
  if (VirtualAddress == nullptr || Length == nullptr) return HWQ_INVALID_PARAMETER;
  // Differs from the plain mapping in the operation code and in the process id, which the payload
  // carries to the driver.
  return Map(HWQ_OS_MMAP_ADDRESS_TO_USER, VirtualAddress, PhysicalAddress, Length, ProcessId);
}

HWQ_STATUS _HwqIoctlUnmapAddressFromUser(void* VirtualAddress, uint64_t PhysicalAddress,
                                         uint32_t Length, uint64_t ProcessId) {
  return Unmap(HWQ_OS_UNMAP_ADDRESS_FROM_USER, VirtualAddress, PhysicalAddress, Length, ProcessId);
}

uint64_t _HwqIoctlQueryValue(void) {
  auto request = _HwqNewRequest<HWQ_OS_VALUE64_PAYLOAD>();
  // The request has no argument to fill in; if it is not answered, the result is 0.
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, HWQ_OS_QUERY_VALUE, 8, 8, &request);
  return request.Payload.Value;
}

void _HwqIoctlDelayMicroseconds(uint32_t Microseconds) {
  auto request = _HwqNewRequest<HWQ_OS_DELAY_PAYLOAD>();
  request.Payload.Microseconds = Microseconds;
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, HWQ_OS_DELAY_MICROSECONDS, 4, 4, &request);
}

uint64_t _HwqIoctlGetPhysicalAddress(const void* VirtualAddress) {
  // This and the next function send the same payload, without a process id; the operation code
  // alone tells whether the address is a user one.
  return PhysicalAddress(HWQ_OS_GET_PHYSICAL_ADDRESS, VirtualAddress);
}

uint64_t _HwqIoctlGetPhysicalAddressFromUser(const void* VirtualAddress) {
  return PhysicalAddress(HWQ_OS_GET_PHYSICAL_ADDRESS_FROM_USER, VirtualAddress);
}

void* _HwqIoctlAllocateDma(uint32_t Size, uint32_t Alignment, uint64_t* PhysicalAddress) {
  return AllocateDma(HWQ_OS_ALLOCATE_DMA, Size, Alignment, PhysicalAddress, 0);
}

void* _HwqIoctlAllocateDmaToUser(uint32_t Size, uint32_t Alignment, uint64_t* PhysicalAddress,
                                 uint64_t ProcessId) {
  // Keep the process id with the buffer, since the matching release takes it as well.
  return AllocateDma(HWQ_OS_ALLOCATE_DMA_TO_USER, Size, Alignment, PhysicalAddress, ProcessId);
}

void _HwqIoctlFreeDma(void* VirtualAddress) {
  FreeDma(HWQ_OS_FREE_DMA, VirtualAddress, 0);
}

void _HwqIoctlFreeDmaFromUser(void* VirtualAddress, uint64_t ProcessId) {
  FreeDma(HWQ_OS_FREE_DMA_FROM_USER, VirtualAddress, ProcessId);
}

uint32_t _HwqIoctlQueryArgumentA(uint64_t Argument) {
  return Arguments(HWQ_OS_QUERY_ARGUMENT_A, 16, Argument, 0, 0);
}
uint32_t _HwqIoctlQueryArgumentB(uint64_t Argument) {
  return Arguments(HWQ_OS_QUERY_ARGUMENT_B, 16, Argument, 0, 0);
}
uint32_t _HwqIoctlQueryArguments(uint64_t First, uint32_t Second, uint32_t Third) {
  // The larger size covers the second and third arguments, which the two single-argument queries
  // leave at 0.
  return Arguments(HWQ_OS_QUERY_ARGUMENTS, 24, First, Second, Third);
}

HWQ_STATUS _HwqIoctlDebugPrint(const char* Text) {
  auto request = _HwqNewRequest<HWQ_OS_DEBUG_PRINT_PAYLOAD>();
  // Preset to failure, so an unfilled answer is not taken for success. A null text is still sent,
  // as an empty string.
  request.Payload.Status = HWQ_DEBUG_PRINT_FAILED;
  if (Text != nullptr) {
    // At most 199 characters; the zero-filled record keeps the terminator.
    size_t length = strnlen(Text, sizeof(request.Payload.Text) - 1);
    // The length is capped at 199, so a text of 250 characters loses its last 51 and the copy
    // stays inside the field.
    memcpy(request.Payload.Text, Text, length);
  }
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, HWQ_OS_DEBUG_PRINT, 204, 220, &request);
  return request.Payload.Status;
}

uint64_t _HwqIoctlSetDmaMemory(void* Destination, uint32_t Value, uint64_t Count) {
  // The fill value is widened into the field that the copy operations use for their source
  // address.
  return DmaMemory(HWQ_OS_SET_DMA_MEMORY, Value, Destination, Count);
}
uint64_t _HwqIoctlCopyFromDmaMemory(void* Destination, const void* Source, uint64_t Count) {
  // The helper takes the source before the destination, the reverse of this function's own order;
  // swapping them would turn the copy around.
  return DmaMemory(HWQ_OS_COPY_FROM_DMA_MEMORY, AddressOf(Source), Destination, Count);
}
uint64_t _HwqIoctlCopyBetweenDmaMemory(void* Destination, const void* Source, uint64_t Count) {
  return DmaMemory(HWQ_OS_COPY_BETWEEN_DMA_MEMORY, AddressOf(Source), Destination, Count);
}
uint64_t _HwqIoctlCopyToDmaMemory(void* Destination, const void* Source, uint64_t Count) {
  return DmaMemory(HWQ_OS_COPY_TO_DMA_MEMORY, AddressOf(Source), Destination, Count);
}

void _HwqIoctlSetDriverDebug(uint8_t Switch) {
  auto request = _HwqNewRequest<HWQ_OS_DRIVER_DEBUG_PAYLOAD>();
  request.Payload.Switch = Switch;
  // Nothing is read back, so the caller gets no confirmation that the switch was taken over.
  _HwqSendRequest(IOCTL_HWQ_OS_REQUEST, HWQ_OS_SET_DRIVER_DEBUG, 1, 17, &request);
}

}  // extern "C"
