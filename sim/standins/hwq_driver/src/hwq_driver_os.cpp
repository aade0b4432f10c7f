// Operating-system operations of the library's kernel driver (IOCTL_HWQ_OS_REQUEST): ports,
// delays, the debug print and switch, and the dispatch to the memory operations.
#include <algorithm>

#include "hwq_driver_internal.h"
#include "sim/hw/device_models.h"
#include "sim/hw/ioports.h"
#include "sim/machine/clock.h"
#include "winerror.h"

namespace sim {

namespace {

// Each part takes 16 bits with the first one highest, so parts 1, 2, 3, 4 would give
// 0x0001000200030004. A part above 0xFFFF would spill into its neighbour.
constexpr uint64_t kDriverVersionValue =
    uint64_t{kHwqDriverVersion[0]} << 48 | uint64_t{kHwqDriverVersion[1]} << 32 |
    uint64_t{kHwqDriverVersion[2]} << 16 | kHwqDriverVersion[3];

// Fetches the address before storing the value at the start of the payload, so the two may share
// bytes. A refused port leaves the payload as it came.
uint32_t ReadPort(Machine& machine, hwqdrv::Record& r, unsigned size) {
  uint64_t port = r.Get<uint64_t>(offsetof(HWQ_OS_READ_PAYLOAD, Address));
  // Checked on the full 64 bits, before the cast: 0x10080 would otherwise be narrowed to port
  // 0x80.
  if (port > 0xFFFF) return ERROR_INVALID_PARAMETER;
  uint32_t value = machine.Get<IoPortSpace>().Read(static_cast<uint16_t>(port), size);
  // The value is stored at the width of the access, so an 8-bit read puts one byte.
  switch (size) {
    case 1:
      r.Put<uint8_t>(0, static_cast<uint8_t>(value));
      break;
    case 2:
      r.Put<uint16_t>(0, static_cast<uint16_t>(value));
      break;
    default:
      r.Put<uint32_t>(0, value);
      break;
  }
  return ERROR_SUCCESS;
}

uint32_t WritePort(Machine& machine, hwqdrv::Record& r, unsigned size) {
  uint64_t port = r.Get<uint64_t>(offsetof(HWQ_OS_WRITE_PAYLOAD, Address));
  if (port > 0xFFFF) return ERROR_INVALID_PARAMETER;
  constexpr size_t at = offsetof(HWQ_OS_WRITE_PAYLOAD, Value);
  // Takes only as many bytes as the access is wide and widens them with zeros: a byte 0xFF reaches
  // the port space as 0x000000FF.
  uint32_t value = size == 1   ? r.Get<uint8_t>(at)
                   : size == 2 ? r.Get<uint16_t>(at)
                               : r.Get<uint32_t>(at);
  machine.Get<IoPortSpace>().Write(static_cast<uint16_t>(port), size, value);
  // Set only once the write has been made; a refused port returns earlier and leaves this byte
  // alone.
  r.Put<uint8_t>(offsetof(HWQ_OS_WRITE_PAYLOAD, Result), 1);
  return ERROR_SUCCESS;
}

}  // namespace

// The return value is the Win32 result of the whole request; answers go into the record's payload.
// The flag given to the memory operations picks their user variant, and the process id goes only
// to those that map, unmap, allocate or free.
uint32_t HwqDriver::Impl::OsRequest(hwqdrv::Record& r, uint32_t pid) {
  switch (r.operation) {
    case HWQ_OS_READ_PORT8:
      return ReadPort(machine, r, 1);
    case HWQ_OS_READ_PORT16:
      return ReadPort(machine, r, 2);
    case HWQ_OS_READ_PORT32:
      return ReadPort(machine, r, 4);
    case HWQ_OS_WRITE_PORT8:
      return WritePort(machine, r, 1);
    case HWQ_OS_WRITE_PORT16:
      return WritePort(machine, r, 2);
    case HWQ_OS_WRITE_PORT32:
      return WritePort(machine, r, 4);
    case HWQ_OS_READ_REGISTER8:
      return ReadRegister(r, 1);
    case HWQ_OS_READ_REGISTER16:
      return ReadRegister(r, 2);
    case HWQ_OS_READ_REGISTER32:
      return ReadRegister(r, 4);
    case HWQ_OS_WRITE_REGISTER8:
      return WriteRegister(r, 1);
    case HWQ_OS_WRITE_REGISTER16:
      return WriteRegister(r, 2);
    case HWQ_OS_WRITE_REGISTER32:
      return WriteRegister(r, 4);
    case HWQ_OS_MMAP_ADDRESS:
      return Map(r, false, pid);
    case HWQ_OS_UNMAP_ADDRESS:
      return Unmap(r, false, pid);
    case HWQ_OS_MMAP_ADDRESS_TO_USER:
      return Map(r, true, pid);
    case HWQ_OS_UNMAP_ADDRESS_FROM_USER:
      return Unmap(r, true, pid);
    case HWQ_OS_ALLOCATE_DMA:
      return AllocateDma(r, false, pid);
    case HWQ_OS_FREE_DMA:
      return FreeDma(r, false, pid);
    case HWQ_OS_ALLOCATE_DMA_TO_USER:
      return AllocateDma(r, true, pid);
    case HWQ_OS_FREE_DMA_FROM_USER:
      return FreeDma(r, true, pid);
    case HWQ_OS_GET_PHYSICAL_ADDRESS:
      return PhysicalAddress(r, false);
    case HWQ_OS_GET_PHYSICAL_ADDRESS_FROM_USER:
      return PhysicalAddress(r, true);
    // These four share one handler, which gets nothing but the record and so has to tell them
    // apart by its operation.
    case HWQ_OS_SET_DMA_MEMORY:
    case HWQ_OS_COPY_FROM_DMA_MEMORY:
    case HWQ_OS_COPY_BETWEEN_DMA_MEMORY:
    case HWQ_OS_COPY_TO_DMA_MEMORY:
      return DmaMemory(r);

    case HWQ_OS_DELAY_MICROSECONDS:
      // Never sleeps: machine time moves on, and the end of the request lets the models see it.
      machine.Get<Clock>().AdvanceMicroseconds(
          r.Get<uint32_t>(offsetof(HWQ_OS_DELAY_PAYLOAD, Microseconds)));
      // Comes after the clock has moved, so that the models are told of the delay at the new time.
      // A machine without attached models just advances its clock.
      if (DeviceModels* models = AttachedDeviceModels(machine)) models->DriverDelay();
      return ERROR_SUCCESS;

    case HWQ_OS_QUERY_VALUE:
      r.Put<uint64_t>(offsetof(HWQ_OS_VALUE64_PAYLOAD, Value), kDriverVersionValue);
      return ERROR_SUCCESS;

    // Known operations that are refused, with a different error from the one for unknown codes.
    case HWQ_OS_QUERY_ARGUMENT_A:
    case HWQ_OS_QUERY_ARGUMENT_B:
    case HWQ_OS_QUERY_ARGUMENTS:
      return ERROR_NOT_SUPPORTED;

    case HWQ_OS_DEBUG_PRINT: {
      const char* text =
          reinterpret_cast<const char*>(r.Payload(offsetof(HWQ_OS_DEBUG_PRINT_PAYLOAD, Text)));
      // The search ends after 199 characters, so a text without a terminator is cut there instead
      // of being read beyond the field.
      size_t length = std::find(text, text + 199, '\0') - text;
      Log(std::string(text, length));
      r.Put<uint32_t>(offsetof(HWQ_OS_DEBUG_PRINT_PAYLOAD, Status), HWQ_SUCCESS);
      return ERROR_SUCCESS;
    }

    case HWQ_OS_SET_DRIVER_DEBUG:
      // Any nonzero byte is stored as 1, so readers of the shared switch see only 0 or 1.
      shared.Store(shared.layout().debug_switch, r.Get<uint8_t>(0) ? 1 : 0);
      return ERROR_SUCCESS;
  }
  // Every case above returns, so only an operation without a case gets here.
  return ERROR_INVALID_FUNCTION;
}

}  // namespace sim
