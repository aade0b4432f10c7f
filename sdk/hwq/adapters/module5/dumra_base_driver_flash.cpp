// The flash through the adapter's own NIC driver (the library's NIC-driver access mode): reads of
// flash bytes, pages and modules, the erase of a module's free provisioning area and module
// writes in driver command phases, each confirmed by polling the driver's flash state.
#include <cstring>
#include <initializer_list>

#include "dumra_module.h"

namespace {

constexpr HWQ_DEBUG_MASK kDriverTrace = HWQ_DUMRA_TRACE_FLASH;
// The largest piece sent in one read or write request, and also the unit in which the erase
// request counts.
constexpr uint32_t kDriverPage = 4096;
constexpr uint32_t kBusyRetries = 180000, kBusyWaitMs = 1000;
constexpr uint32_t kLongWaitMs = 180000, kLongStepUs = 1000;
// The short wait used between write steps: 200 ms in steps of 100 us, so at most 2,000 status
// queries.
constexpr uint32_t kReadyWaitMs = 200, kReadyStepUs = 100;
// The phase is passed as the command number of NvmCommand. A module write opens with 0, continues
// with 1 and closes with 2.
constexpr uint32_t kPhaseFirst = 0, kPhaseMiddle = 1, kPhaseLast = 2;
constexpr uint32_t kShadowRamModule = 0;
// A byte offset; where words are addressed it is halved to 0x8000.
constexpr uint32_t kSecondBank = 0x10000;
// Module 0 goes in 2-byte pieces through its first and last 4 KB, in pages between.
constexpr uint32_t kWordPiecesBelow = 0x1000, kWordPiecesFrom = 0xF000;

HWQ_STATUS DumraNotImplementedRead16(HWQ_ADAPTER_HANDLE, uint32_t, uint16_t*) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS DumraNotImplementedWrite(HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint16_t) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS DumraNotImplementedFlash(HWQ_ADAPTER_HANDLE, uint8_t, uint32_t, uint8_t*, uint32_t) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS DumraNotImplementedCommand(HWQ_ADAPTER_HANDLE, uint32_t, uint8_t, uint32_t,
                                      const uint8_t*, uint32_t) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS DumraNotImplementedErase(HWQ_ADAPTER_HANDLE, uint8_t, uint32_t) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS DumraNotImplementedQuery(HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint32_t, uint8_t*,
                                    uint32_t) {
  return HWQ_NOT_IMPLEMENTED;
}

// The initializers are positional, so their order must follow the fields of
// DUMRA_BASE_DRIVER_SERVICES.
const DUMRA_BASE_DRIVER_SERVICES kDumraSystemDriverServices = {
    DumraNotImplementedRead16,  DumraNotImplementedWrite, DumraNotImplementedFlash,
    DumraNotImplementedCommand, DumraNotImplementedErase, DumraNotImplementedQuery};

// One table serves all adapter handles. It starts at the default and the setter replaces null with
// that default, which is why the code below calls through it without a null check.
const DUMRA_BASE_DRIVER_SERVICES* g_dumra_driver_services = &kDumraSystemDriverServices;

// A driver read, repeated while the driver is busy (1 s apart, at most 180,000 times in a row).
template <typename Call>
HWQ_STATUS DumraWhileBusy(Call call) {
  HWQ_STATUS status = call();
  for (uint32_t retries = 0; status == HWQ_FLASH_BUSY && retries < kBusyRetries; ++retries) {
    HwqDelayMilliseconds(kBusyWaitMs);
    status = call();
  }
  return status;
}

// Does no range check of its own. With pointer 0 the offset is a position in the whole flash; with
// a module's pointer it counts from the start of that module. Each call has its own allowance of
// busy repeats, so a loop over pages gets a fresh one per page.
HWQ_STATUS DumraDriverRead(HWQ_ADAPTER_HANDLE handle, uint8_t pointer, uint32_t offset,
                           uint8_t* buffer, uint32_t count) {
  return DumraWhileBusy(
      [&] { return g_dumra_driver_services->ReadFlash(handle, pointer, offset, buffer, count); });
}

HWQ_STATUS DumraDriverReadChecked(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t width,
                                  uint8_t* bytes) {
  uint32_t size = 0;
  HWQ_STATUS status = HwqGetFlashSize(handle, &size);
  if (status != HWQ_SUCCESS) return status;
  // The sum needs 64 bits: offset 0xFFFFFFFE with width 4 would wrap to 2 and pass as in range.
  if (uint64_t{offset} + width > size) return HWQ_FLASH_BAD_INDEX;
  return DumraDriverRead(handle, 0, offset, bytes, width);
}

HWQ_STATUS DumraModulePointerOf(HWQ_ADAPTER_HANDLE handle, uint32_t module, uint8_t* pointer) {
  *pointer = 0;
  // Module 0 is reached through pointer 0 plus a bank offset, so it needs no pointer lookup.
  if (module == kShadowRamModule) return HWQ_SUCCESS;
  return _HwqDumraGetFlashModulePointer(handle, module, pointer);
}

// Module 0 is read from the shadow-RAM bank the NVM marks valid (bits 7:6 of its first word 01b).
HWQ_STATUS DumraDriverValidBank(HWQ_ADAPTER_HANDLE handle, uint32_t* bank) {
  uint16_t word = 0;
  // A first word of 0x0040 gives 1 after the shift and mask and marks the bank valid; 0x0080 gives
  // 2 and does not. A failed read counts like an unmarked bank, and the first bank wins if both
  // are marked.
  if (HwqReadEeprom16(handle, 0, &word) == HWQ_SUCCESS && ((word >> 6) & 3) == 1) {
    *bank = 0;
    return HWQ_SUCCESS;
  }
  // The second bank starts at word 0x8000, which the doubled limit of the driver's single-word
  // read leaves room for.
  if (HwqReadEeprom16(handle, kSecondBank / 2, &word) == HWQ_SUCCESS && ((word >> 6) & 3) == 1) {
    *bank = kSecondBank;
    return HWQ_SUCCESS;
  }
  HwqDebugPrint(kDriverTrace, "Error: Can't read number of active Shadow RAM bank.\n");
  return HWQ_EEPROM_DOES_NOT_EXIST;
}

// offset serves twice, as the position in the module and as the position in the caller's buffer.
// phase can be changed while the step is being sent.
struct DumraWriteStep {
  uint32_t offset, size, phase;
};

// The steps of a module write: their sizes by module, the phases by position.
DumraWriteStep DumraNextWriteStep(uint32_t module, uint32_t offset, uint32_t module_size,
                                  bool first) {
  DumraWriteStep step = {offset, kDriverPage, first ? kPhaseFirst : kPhaseMiddle};
  // For a module 0 of 0x10000 bytes this gives 2,048 two-byte steps, then 14 pages from 0x1000 to
  // 0xEFFF, then 2,048 two-byte steps again.
  if (module == kShadowRamModule && (offset < kWordPiecesBelow || offset >= kWordPiecesFrom))
    step.size = 2;
  // The offset must lie below module_size or the subtraction wraps; the caller's loop condition
  // ensures that. A module of 10,000 bytes is cut into 4096, 4096 and 1808.
  if (step.size > module_size - offset) step.size = module_size - offset;
  // This overrides the first phase, so a module that fits one page is sent with phase 2 alone.
  // Module 0 gets no last phase here; its write is closed by the checksum update.
  if (module != kShadowRamModule && offset + step.size >= module_size) step.phase = kPhaseLast;
  return step;
}

// One step sent until the driver takes it: a busy driver is waited for and asked again.
HWQ_STATUS DumraSendWriteStep(HWQ_ADAPTER_HANDLE handle, uint32_t module, uint8_t pointer,
                              DumraWriteStep* step, const uint8_t* buffer) {
  // The loop has no retry count. It ends when the driver answers anything but busy, or when the
  // wait in between fails.
  for (;;) {
    HWQ_STATUS status = g_dumra_driver_services->NvmCommand(
        handle, step->phase, pointer, step->offset, buffer + step->offset, step->size);
    HwqDebugPrint(kDriverTrace, "Write offset: 0x%X, data size %d.\n", step->offset, step->size);
    // A protected piece of module 0 counts as written, so the write passes over such regions and
    // goes on; for other modules the same answer is an error.
    if (module == kShadowRamModule && status == HWQ_FLASH_REGION_PROTECTED) status = HWQ_SUCCESS;
    if (status != HWQ_FLASH_BUSY) return status;
    status = _HwqDumraBaseDriverWaitForCompletion(handle, kLongWaitMs, kLongStepUs);
    if (status != HWQ_SUCCESS && status != HWQ_FLASH_WRITE_ACTIVE) return status;
    // Once a busy answer has been waited out, an opening step is sent again as a middle one. The
    // change is made in the caller's step; a middle or last step keeps its phase.
    if (step->phase == kPhaseFirst) step->phase = kPhaseMiddle;
  }
}

// After a step: the last one waits for the whole module, the others for the driver's readiness.
HWQ_STATUS DumraAfterWriteStep(HWQ_ADAPTER_HANDLE handle, uint32_t module,
                               const DumraWriteStep& step) {
  // Module 0 takes this branch for all its steps, since none of them carries the last phase.
  if (step.phase != kPhaseLast) {
    const HWQ_STATUS status =
        _HwqDumraBaseDriverWaitForCompletion(handle, kReadyWaitMs, kReadyStepUs);
    return status == HWQ_FLASH_WRITE_ACTIVE ? HWQ_SUCCESS : status;
  }
  HwqDebugPrint(kDriverTrace, "Waiting for update module 0x%X completion.\n", module);
  // The closing step gets the three-minute limit in place of the 200 ms one, because it waits for
  // the whole module to be finished.
  const HWQ_STATUS status = _HwqDumraBaseDriverWaitForCompletion(handle, kLongWaitMs, kLongStepUs);
  if (status == HWQ_TIMEOUT_ERROR) {
    HwqDebugPrint(kDriverTrace, "Error: Waiting for completion timeout.\n");
  } else if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverTrace, "Error: Can't finish waiting for completion - error 0x%X occus.\n",
                  status);
  }
  return status;
}

}  // namespace

extern "C" {

const DUMRA_BASE_DRIVER_SERVICES* _HwqDumraBaseDriverServices(void) {
  return g_dumra_driver_services;
}

// Just the pointer is kept, so the table passed in has to outlive its use. Passing null puts the
// default table back.
void _HwqDumraSetBaseDriverServices(const DUMRA_BASE_DRIVER_SERVICES* Services) {
  g_dumra_driver_services = Services != nullptr ? Services : &kDumraSystemDriverServices;
}

HWQ_STATUS _HwqDumraBaseDriverGetStatus(HWQ_ADAPTER_HANDLE Handle) {
  uint8_t state = 0;
  // Any failed query becomes HWQ_IO_FAILURE. With the default table this is the result of every
  // status query, so a wait ends at its first poll.
  const HWQ_STATUS status = g_dumra_driver_services->QueryStatus(Handle, 6, 15, 0, &state, 1);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverTrace, "Reading driver status failed with error 0x%X.\n", status);
    return HWQ_IO_FAILURE;
  }
  switch (state) {
    case 0:
      return HWQ_SUCCESS;
    case 1:
      return HWQ_FLASH_READ_ACTIVE;
    case 2:
      return HWQ_FLASH_WRITE_ACTIVE;
    // Both states are reported as busy, which keeps the wait loop polling.
    case 3:
    case 4:
      return HWQ_FLASH_BUSY;
    // An unknown state byte, 5 for example, becomes HWQ_FLASH_WRITE_FAILED, which the wait loop
    // treats like busy and polls again.
    default:
      HwqDebugPrint(kDriverTrace, "Unexpected status returned from driver.\n");
      return HWQ_FLASH_WRITE_FAILED;
  }
}

HWQ_STATUS _HwqDumraBaseDriverWaitForCompletion(HWQ_ADAPTER_HANDLE Handle, uint32_t LimitMs,
                                                uint32_t StepUs) {
  // The product is taken in 64 bits, as a limit above 4,294,967 ms would not fit into 32 bits of
  // microseconds.
  const uint64_t limit_us = uint64_t{LimitMs} * 1000;
  // A zero limit, a zero step or a step longer than the limit means no wait at all: the driver is
  // not asked and the result is success.
  if (LimitMs == 0 || StepUs == 0 || StepUs > limit_us) return HWQ_SUCCESS;
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint64_t waited = 0;;) {
    status = _HwqDumraBaseDriverGetStatus(Handle);
    HwqDebugPrint(kDriverTrace, "Returned status from driver 0x%X.\n", status);
    // Busy and write-failed are polled again; idle, active and a failed query end the loop
    // immediately.
    if (status != HWQ_FLASH_BUSY && status != HWQ_FLASH_WRITE_FAILED) break;
    HwqDelayMicroseconds(StepUs);
    // Set ahead of the limit check so that running out of time reports a timeout. If time remains,
    // the next query overwrites it.
    status = HWQ_TIMEOUT_ERROR;
    // Just the requested delays are counted, not the time the queries take, so the real wait can
    // exceed LimitMs.
    waited += StepUs;
    if (waited >= limit_us) break;
  }
  // The two active states end the wait as success, so callers do not receive either code from this
  // function.
  if (status == HWQ_FLASH_READ_ACTIVE || status == HWQ_FLASH_WRITE_ACTIVE) return HWQ_SUCCESS;
  return status;
}

HWQ_STATUS _HwqDumraBaseDriverReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint8_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  return DumraDriverReadChecked(Handle, Offset, 1, Value);
}

// A word across a 4 KB page goes as two single bytes.
HWQ_STATUS _HwqDumraBaseDriverReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint16_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint8_t bytes[2] = {};
  HWQ_STATUS status;
  // Offset 0xFFE stays in page 0 and is read in one request, while 0xFFF and 0x1000 lie in pages 0
  // and 1 and are split. The 64-bit sum keeps offset 0xFFFFFFFF from wrapping to page 0.
  if (Offset / kDriverPage == (uint64_t{Offset} + 1) / kDriverPage) {
    status = DumraDriverReadChecked(Handle, Offset, 2, bytes);
  } else {
    status = DumraDriverReadChecked(Handle, Offset, 1, &bytes[0]);
    if (status == HWQ_SUCCESS) status = DumraDriverReadChecked(Handle, Offset + 1, 1, &bytes[1]);
  }
  // The byte at the lower offset is the low half: bytes 0x34, 0x12 give 0x1234. After an error
  // Value keeps its old content.
  if (status == HWQ_SUCCESS) *Value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return status;
}

HWQ_STATUS _HwqDumraBaseDriverReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint8_t bytes[4] = {};
  const HWQ_STATUS status = DumraDriverReadChecked(Handle, Offset, 4, bytes);
  // The bytes are copied in flash order, so the number is the little-endian one on a little-endian
  // host. Value is left alone when the read fails.
  if (status == HWQ_SUCCESS) memcpy(Value, bytes, 4);
  return status;
}

HWQ_STATUS _HwqDumraBaseDriverReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                             uint32_t* Length, HWQ_PROGRESS_CALLBACK Progress) {
  if (Buffer == nullptr || Length == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  HWQ_STATUS status = HwqGetFlashSize(Handle, &size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverTrace, "Error: Can not retrieve flash size.\n");
    return status;
  }
  // Length is both input and output: a buffer that is too small gets the required size back, so
  // the caller can allocate that much and call again.
  if (*Length < size) {
    HwqDebugPrint(kDriverTrace, "Error: Buffer is too small.\n");
    *Length = size;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  *Length = size;
  // Rounded up so that a partial last page is still read; a flash of 0x800000 bytes gives 2,048
  // pages.
  const uint32_t pages = (size + kDriverPage - 1) / kDriverPage;
  for (uint32_t page = 0; page < pages; ++page) {
    const uint32_t offset = page * kDriverPage;
    const uint32_t count = size - offset < kDriverPage ? size - offset : kDriverPage;
    status = DumraDriverRead(Handle, 0, offset, Buffer + offset, count);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kDriverTrace, "Error: Can not read Flash page %d (offset: %d).\n", page,
                    offset);
      return status;
    }
    // Reported after the page has been read, so the last page gives exactly 100; with 2,048 pages,
    // page 1023 gives 50.
    _HwqReportFlashProgress(Progress, (page + 1) * 100 / pages);
  }
  return HWQ_SUCCESS;
}

// The last byte of the largest flash that answers gives the size.
HWQ_STATUS _HwqDumraBaseDriverGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  // A size found earlier is kept in the adapter's FlashInfo, and zero means not probed yet.
  if (flash.UsableSize != 0) {
    HwqDebugPrint(kDriverTrace, "Flash size read from structure.\n");
    *Size = flash.UsableSize;
    return HWQ_SUCCESS;
  }
  // The order must go from large to small, since a large flash also answers at the smaller sizes'
  // last bytes. For 8 MB the probe reads byte 0x7FFFFF.
  for (uint32_t candidate : {0x800000u, 0x400000u, 0x200000u}) {
    uint8_t byte = 0;
    // The unchecked read is needed here: the checked one asks for the flash size first, which is
    // what is being determined. Any error just moves on to the next smaller candidate.
    if (DumraDriverRead(Handle, 0, candidate - 1, &byte, 1) != HWQ_SUCCESS) continue;
    flash.UsableSize = candidate;
    *Size = candidate;
    HwqDebugPrint(kDriverTrace, "Read flash size is %d.\n", candidate);
    return HWQ_SUCCESS;
  }
  HwqDebugPrint(kDriverTrace, "Error. Flash doesn't exist.\n");
  *Size = 0;
  return HWQ_FLASH_DOES_NOT_EXIST;
}

HWQ_STATUS _HwqDumraBaseDriverReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                              uint32_t Offset, uint8_t* Buffer, uint32_t Length) {
  uint8_t pointer = 0;
  HWQ_STATUS status = DumraModulePointerOf(Handle, Module, &pointer);
  if (status != HWQ_SUCCESS) return status;
  uint32_t size = 0;
  status = _HwqDumraGetFlashModuleSize(Handle, Module, &size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverTrace, "Error: Can not retrieve module size.\n");
    return status;
  }
  // An Offset equal to the size is refused even when Length is zero.
  if (Offset >= size || Buffer == nullptr) return HWQ_INVALID_PARAMETER;
  if (uint64_t{Offset} + Length > size) {
    HwqDebugPrint(kDriverTrace, "Error: Requested Offset+BufferSize overlaps module size.\n");
    return HWQ_INVALID_PARAMETER;
  }
  // Filled after the checks, so a rejected call leaves the buffer alone, while a read that fails
  // midway leaves 0xFF in the pages it did not reach.
  memset(Buffer, 0xFF, Length);
  uint32_t at = Offset;
  // The bank is added after the range check, which concerns the offset within the module. Offset
  // 0x20 in the second bank is read at 0x10020.
  if (Module == kShadowRamModule) {
    uint32_t bank = 0;
    status = DumraDriverValidBank(Handle, &bank);
    if (status != HWQ_SUCCESS) return status;
    at += bank;
  }
  for (uint32_t done = 0, page = 0; done < Length; ++page) {
    // The first piece ends at a page boundary so that no request crosses one. Reading 0x30 bytes
    // at 0xFF0 takes 0x10 bytes and then 0x20 bytes from 0x1000.
    uint32_t piece = kDriverPage - at % kDriverPage;
    if (piece > Length - done) piece = Length - done;
    status = DumraDriverRead(Handle, pointer, at, Buffer + done, piece);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kDriverTrace, "Error: Can not read Flash Module %d, page %d (offset: %d).\n",
                    Module, page, at);
      return status;
    }
    done += piece;
    at += piece;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraBaseDriverEraseFpa(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  if (!_HwqDumraIsFlashModuleSupported(Handle, Module)) {
    HwqDebugPrint(kDriverTrace, "Error: Flash Module %d is not supported by this device.\n",
                  Module);
    return HWQ_WRONG_MODULE_FOR_DEVICE;
  }
  uint32_t size = 0, fpa = 0xFF;
  HWQ_STATUS status = _HwqDumraGetFlashModuleSize(Handle, Module, &size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverTrace, "Error: Can not retrieve module size.\n");
    return status;
  }
  status = _HwqDumraGetModuleFpa(Handle, Module, &fpa);
  // 0xFF stands for a module without a free provisioning area; turning it into an error sends it
  // down the same failure path as a failed lookup.
  if (status == HWQ_SUCCESS && fpa == 0xFF) status = HWQ_INVALID_PARAMETER;  // no FPA
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverTrace, "Error: Can not retrieve FPA type for specified module.\n");
    return status;
  }
  uint8_t pointer = 0;
  // The area is itself identified by a module number, so its pointer comes from the same lookup as
  // a module's.
  status = _HwqDumraGetFlashModulePointer(Handle, fpa, &pointer);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverTrace, "Error: Can not retrieve module pointer for specified FPA.\n");
    return status;
  }
  // The page count comes from the size of the module to be written, not from the area: a module of
  // 0x40000 bytes asks for 64 pages.
  status = DumraWhileBusy([&] {
    return g_dumra_driver_services->EraseFlashModule(Handle, pointer, size / kDriverPage);
  });
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverTrace, "Error: Can not erase FPA.\n");
    return status;
  }
  status = _HwqDumraBaseDriverWaitForCompletion(Handle, kLongWaitMs, kLongStepUs);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kDriverTrace, "Error: Timeout waiting for erase completion.\n");
  return status;
}

// Closes a write that broke off: the last phase is sent with a single zero byte at offset 0, since
// the phase is what matters and not the data. The driver's answer is returned without waiting for
// completion.
HWQ_STATUS _HwqDumraBaseDriverEndNvmWrite(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  uint8_t pointer = 0;
  if ((Module & 0xFF) != 0) {
    const HWQ_STATUS status = _HwqDumraGetFlashModulePointer(Handle, Module, &pointer);
    if (status != HWQ_SUCCESS) return status;
  }
  const uint8_t zero = 0;
  return g_dumra_driver_services->NvmCommand(Handle, kPhaseLast, pointer, 0, &zero, 1);
}

// The whole module, in the driver's phases; a module size that is not a whole number of pages
// ends with a shorter page (nothing of the buffer is left out).
HWQ_STATUS _HwqDumraBaseDriverWriteFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t,
                                               const uint8_t* Buffer, uint32_t Length) {
  if (!_HwqDumraIsFlashModuleSupported(Handle, Module)) {
    HwqDebugPrint(kDriverTrace, "Error: Flash Module %d is not supported by this device.\n",
                  Module);
    return HWQ_WRONG_MODULE_FOR_DEVICE;
  }
  uint8_t pointer = 0;
  HWQ_STATUS status = DumraModulePointerOf(Handle, Module, &pointer);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverTrace, "Error: Can not get module pointer.\n");
    return status;
  }
  uint32_t size = 0;
  status = _HwqDumraGetFlashModuleSize(Handle, Module, &size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverTrace, "Error: Can not retrieve module size.\n");
    return status;
  }
  // The write covers the complete module, so Length has to match its size exactly. Without the
  // test for zero, an empty module would skip the loop and report success.
  if (Length != size || Buffer == nullptr || size == 0) {
    HwqDebugPrint(kDriverTrace,
                  "Error: Data buffer wrong size or buffer doesn't exist, buffer address %X "
                  "buffer size: %X, module size %X.\n",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Buffer)), Length, size);
    return HWQ_INVALID_PARAMETER;
  }
  for (uint32_t offset = 0; offset < size;) {
    DumraWriteStep step = DumraNextWriteStep(Module, offset, size, offset == 0);
    status = DumraSendWriteStep(Handle, Module, pointer, &step, Buffer);
    // Tells the driver that the write is over before giving up; the result of that call is ignored
    // so that the caller gets the status of the failed step.
    if (status != HWQ_SUCCESS) {
      (void)_HwqDumraBaseDriverEndNvmWrite(Handle, Module);
      HwqDebugPrint(kDriverTrace, "Error: Can not write Flash %d, offset: %d.\n", Module, offset);
      return status;
    }
    status = DumraAfterWriteStep(Handle, Module, step);
    if (status != HWQ_SUCCESS) return status;
    offset += step.size;
  }
  if (Module != kShadowRamModule) return HWQ_SUCCESS;
  // Follows the last piece because the checksum depends on the contents just written.
  status = HwqUpdateEepromChecksum(Handle);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kDriverTrace, "Error: Can not update Shadow RAM module in flash.\n");
  return status;
}

// Runs in a fixed order: wait until the driver is ready, erase the free provisioning area, write
// the module. If the wait or the erase fails, nothing is written.
HWQ_STATUS _HwqDumraBaseDriverUpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                                uint8_t* Buffer, uint32_t Length) {
  HWQ_STATUS status = _HwqDumraBaseDriverWaitForCompletion(Handle, kReadyWaitMs, kReadyStepUs);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverTrace,
                  "Waiting for driver readiness failed, probably driver is not supporting "
                  "extended communication.\n");
    return status;
  }
  // Module 0 skips the erase and goes straight to the writer.
  if (Module != kShadowRamModule) {
    HwqDebugPrint(kDriverTrace, "Erasing FPA for module 0x%X.\n", Module);
    status = _HwqDumraBaseDriverEraseFpa(Handle, Module);
    if (status != HWQ_SUCCESS) return status;
  }
  HwqDebugPrint(kDriverTrace, "Writing module 0x%X.\n", Module);
  return _HwqDumraBaseDriverWriteFlashModule(Handle, Module, 0, Buffer, Length);
}

// There is nothing to take in this mode, so acquire and release succeed for any handle.
HWQ_STATUS _HwqDumraBaseDriverAcquireFlashOwnership(HWQ_ADAPTER_HANDLE, uint8_t) {
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraBaseDriverReleaseFlashOwnership(HWQ_ADAPTER_HANDLE) {
  return HWQ_SUCCESS;
}

}  // extern "C"
