// The NVM's flash modules: which exist on which controller, where their pointer words and free
// provisioning areas are, their sizes, and their read, erase and write through the firmware; and
// the single-module update that replaces a module whole.
#include <cstring>

#include "dumra_module.h"
#include "shared/dumra_commands.h"

namespace {

// Answers questions about the NVM's modules from one constant table indexed by module id, and
// reads, erases and writes modules with firmware admin queue commands. An update checks its range,
// builds a full copy of the module if it starts past offset 0, erases the module's free
// provisioning area, then writes the data in pieces of at most 4 KB. Erase and write hold flash
// ownership across their commands, while a read takes it chunk by chunk. Writing module 12 ends
// with an adapter reset. Several getters leave their output untouched when there is no value, so
// callers preset it.
constexpr HWQ_DEBUG_MASK kModuleTrace = HWQ_DUMRA_TRACE_FLASH;
constexpr uint32_t kChunkBytes = 4096;
// Equals the 0xFF in the table's fpa column. Callers of _HwqDumraGetModuleFpa preset their
// variable to it, because that function writes nothing for a module without an area.
constexpr uint32_t kNoModule = 0xFF;
// Must stay the index of the last row of kDumraModules: the bounds checks before table lookups
// rely on it.
constexpr uint32_t kLastModule = 17;
constexpr uint16_t kModuleEraseOpcode = 0x0702;
constexpr uint32_t kEraseWaitMs = 80000, kEraseWaitStepMs = 100;
constexpr uint64_t kRenewBeforeUs = 80000000;
constexpr uint32_t kSmallModule = 0x2000, kImageModuleQ102 = 0x122000;
constexpr uint32_t kImageModuleQ104 = 0x138000;
// A failed update returns this value with the module id in the low byte, so module 12 gives
// 0xC86A2F0C.
constexpr uint32_t kUpdateFailedBase = 0xC86A2F00u;
constexpr uint32_t kEmpModule = 12;
constexpr uint32_t kEmpResetDelay = 0xB8180, kEmpResetStatus = 0xB8188;
constexpr uint32_t kEmpResetPolls = 10, kEmpResetPollMs = 100;

enum DumraSupport : uint8_t { kNeither, kQ102Only, kQ104Only, kBoth };

// A row is found by its position, so rows must stay in module id order, and an id not in use still
// needs its kNeither row.
struct DumraModuleRow {
  DumraSupport support;
  uint8_t pointer_word;  // 0xFF: none
  // Zero must be resolved through _HwqDumraGetFlashModuleSize, which looks at size_word first and
  // only then falls back to the controller's image size.
  uint32_t size;         // 0: an image module (Q102 0x122000, Q104 0x138000), or from a word
  uint8_t size_word;     // modules 14-17: the shadow RAM word with the size in 4K units
  // Itself a module id, 14, 15 or 16, whose own row gives the pointer word of the area.
  uint8_t fpa;           // 0xFF: none
  bool is_signed;
};

// Module ids 0-17 (the shadow RAM is module 0).
constexpr DumraModuleRow kDumraModules[] = {
    {kBoth, 0xFF, 0x10000, 0, 0xFF, false},       // 0 shadow RAM
    {kQ102Only, 0x03, kSmallModule, 0, 15, true},  // 1
    {kQ102Only, 0x04, kSmallModule, 0, 15, true},  // 2
    {kBoth, 0x09, kSmallModule, 0, 15, false},     // 3
    {kNeither, 0xFF, 0, 0, 0xFF, false},           // 4
    {kBoth, 0x0E, kSmallModule, 0, 15, false},     // 5
    {kBoth, 0x0F, kSmallModule, 0, 15, false},     // 6
    {kBoth, 0x05, 0, 0, 14, true},                 // 7
    {kQ104Only, 0x0C, 0, 0, 14, true},             // 8
    {kNeither, 0xFF, 0, 0, 0xFF, false},           // 9
    {kQ104Only, 0x3D, kSmallModule, 0, 15, false}, // 10
    {kBoth, 0x4D, 0x20000, 0, 16, false},          // 11
    {kBoth, 0x0B, 0, 0, 14, true},                 // 12 EMP image
    {kNeither, 0xFF, 0, 0, 0xFF, false},           // 13
    {kBoth, 0x40, 0, 0x41, 0xFF, false},           // 14
    {kBoth, 0x46, 0, 0x47, 0xFF, false},           // 15
    {kBoth, 0x44, 0, 0x45, 0xFF, false},           // 16
    {kBoth, 0x42, 0, 0x43, 0xFF, false},           // 17
};

// The range check comes first because the id indexes the table. A controller that is not
// HWQ_DUMRA_Q104 counts as Q102 here, so module 8 is refused there and module 1 is refused on
// Q104.
bool DumraModuleSupported(HWQ_ADAPTER_HANDLE handle, uint32_t module) {
  if (module > kLastModule) return false;
  const DumraSupport s = kDumraModules[module].support;
  const bool q104 = handle->MacType == HWQ_DUMRA_Q104;
  return s == kBoth || (s == kQ102Only && !q104) || (s == kQ104Only && q104);
}

uint32_t DumraImageModuleSize(HWQ_ADAPTER_HANDLE handle) {
  return handle->MacType == HWQ_DUMRA_Q104 ? kImageModuleQ104 : kImageModuleQ102;
}

// Takes NVM ownership again when less than 80 s of it are left.
HWQ_STATUS DumraRenewOwnership(HWQ_ADAPTER_HANDLE handle, dumra_hw* hw) {
  const uint64_t now = HwqReadMacRegister(handle, DUMRA_GLVFGEN_TIMER);
  // With 100 s left the present ownership is kept; with 50 s left it is released and taken afresh,
  // so the next chunk starts with a new period.
  if (hw->nvm.semaphore_deadline - now >= kRenewBeforeUs) return HWQ_SUCCESS;
  (void)HwqReleaseFlashOwnership(handle);
  // Whatever the reason for the failed acquire, the caller sees a write failure and stops before
  // sending the next chunk.
  return HwqAcquireFlashOwnership(handle, 1) == HWQ_SUCCESS ? HWQ_SUCCESS
                                                            : HWQ_FLASH_WRITE_FAILED;
}

// A new EMP image runs after a global reset: wait the firmware's reset delay, then for a reset
// already in progress, then reset the adapter (its admin queue starts again).
HWQ_STATUS DumraResetAfterEmpUpdate(HWQ_ADAPTER_HANDLE handle) {
  // The driver's record of held ownership is cleared before the reset, so later code does not take
  // it for still held.
  handle->FlashInfo.ReadOwnershipHeld = 0;
  handle->FlashInfo.WriteOwnershipHeld = 0;
  // The low six bits count units of 100 ms: 0x1F gives 3100 ms, and the largest value, 0x3F, gives
  // 6300 ms.
  const uint32_t delay_ms = (HwqReadMacRegister(handle, kEmpResetDelay) & 0x3F) * 100;
  HwqDelayMilliseconds(delay_ms);
  uint32_t polled_ms = 0;
  // Polls up to ten times, about one second in all. Running out of polls is not an error: the
  // adapter is reset in either case, and polled_ms only feeds the trace.
  for (uint32_t i = 0; i < kEmpResetPolls; ++i) {
    if ((HwqReadMacRegister(handle, kEmpResetStatus) & 0x3) == 0) break;
    HwqDelayMilliseconds(kEmpResetPollMs);
    polled_ms += kEmpResetPollMs;
  }
  const HWQ_STATUS status = _HwqDumraResetAdapterWithType(handle, 4);
  HwqDebugPrint(kModuleTrace, "EMP Image Update: reset done (0x%X) after %d + %d [ms]\n", status,
                delay_ms, polled_ms);
  return status;
}

}  // namespace

extern "C" {

bool _HwqDumraIsFlashModuleSupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  return DumraModuleSupported(Handle, Module);
}

// The support test must stay on the left: it also rejects ids beyond the table before the row is
// read.
bool _HwqDumraIsFlashModuleSigned(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  return DumraModuleSupported(Handle, Module) && kDumraModules[Module].is_signed;
}

// Module 0 is refused because the shadow RAM has no pointer word. The result is the number of the
// shadow RAM word, not the pointer stored in it.
HWQ_STATUS _HwqDumraGetFlashModulePointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                          uint8_t* Word) {
  if (Word == nullptr || Module == 0 || !DumraModuleSupported(Handle, Module))
    return HWQ_INVALID_PARAMETER;
  *Word = kDumraModules[Module].pointer_word;
  return HWQ_SUCCESS;
}

// Looks only at whether the id is in use, not at whether this controller has the module. Ids
// marked kNeither must be refused here, since their size of 0 would otherwise be taken for an
// image module.
HWQ_STATUS _HwqDumraGetFlashModuleSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                       uint32_t* Size) {
  if (Size == nullptr || Module > kLastModule || kDumraModules[Module].support == kNeither)
    return HWQ_INVALID_PARAMETER;
  const DumraModuleRow& row = kDumraModules[Module];
  // The size word is read from the device and counts 4 KB units, so a word of 0x10 means 0x10000
  // bytes. *Size is not written if the read fails.
  if (row.size_word != 0) {
    uint16_t units = 0;
    const HWQ_STATUS status = HwqReadEeprom16(Handle, row.size_word, &units);
    if (status != HWQ_SUCCESS) return status;
    *Size = static_cast<uint32_t>(units) * 4096;
    return HWQ_SUCCESS;
  }
  *Size = row.size != 0 ? row.size : DumraImageModuleSize(Handle);
  return HWQ_SUCCESS;
}

// Modules 14-17 take their size word from the image; the word must lie wholly inside it.
HWQ_STATUS _HwqDumraGetFlashModuleSizeFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                                uint8_t* Image, uint32_t Length, uint32_t* Size) {
  if (Size == nullptr || Module > kLastModule || kDumraModules[Module].support == kNeither)
    return HWQ_INVALID_PARAMETER;
  const DumraModuleRow& row = kDumraModules[Module];
  // The other modules have a size that does not depend on the image, so Image may be null for
  // them.
  if (row.size_word == 0) return _HwqDumraGetFlashModuleSize(Handle, Module, Size);
  // Word numbers become byte offsets: module 14 has size word 0x41, so its bytes are at 0x82 and
  // 0x83, low byte first, and an image shorter than 0x84 bytes is refused.
  const uint32_t at = row.size_word * 2u;
  if (Image == nullptr || at + 2 > Length) return HWQ_INVALID_PARAMETER;
  *Size = static_cast<uint32_t>(Image[at] | Image[at + 1] << 8) * 4096;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetModuleFpa(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Fpa) {
  if (Fpa == nullptr || !DumraModuleSupported(Handle, Module)) return HWQ_INVALID_PARAMETER;
  // A supported module without an area still returns success and leaves *Fpa as the caller set it,
  // so the caller has to compare it with its preset.
  if (kDumraModules[Module].fpa != kNoModule) *Fpa = kDumraModules[Module].fpa;
  return HWQ_SUCCESS;
}

// Gives a byte offset in the flash. Module 0 is located by testing its two banks, other modules by
// the pointer word in the shadow RAM.
HWQ_STATUS _HwqDumraGetFlashModuleOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                         uint32_t* Offset) {
  const char* name = "_HwqDumraGetFlashModuleOffset";
  if (Offset == nullptr || !DumraModuleSupported(Handle, Module)) return HWQ_INVALID_PARAMETER;
  if (Module == 0) {
    uint16_t first = 0, second = 0;
    if (HwqReadFlash16(Handle, 0, &first) != HWQ_SUCCESS) {
      HwqDebugPrint(kModuleTrace, "%s: ERROR - failed to read first basic bank control word\n",
                    name);
      // A failed read of the first bank is not final: a control word of 0 fails the test below,
      // and the second bank is tried.
      first = 0;
    }
    // A bank is current when bits 7 and 6 of its control word hold 1, as in 0x0040. The first bank
    // wins if both qualify.
    if (((first >> 6) & 3) == 1) {
      *Offset = 0;
      return HWQ_SUCCESS;
    }
    if (HwqReadFlash16(Handle, 0x10000, &second) != HWQ_SUCCESS) {
      HwqDebugPrint(kModuleTrace, "%s: ERROR - failed to read second basic bank control word\n",
                    name);
      return HWQ_FLASH_READ_FAILED;
    }
    // If neither bank qualifies, *Offset keeps the caller's value and the result is still success,
    // so it should be set beforehand.
    if (((second >> 6) & 3) == 1) *Offset = 0x10000;
    return HWQ_SUCCESS;
  }
  uint16_t word = 0;
  const HWQ_STATUS status = HwqReadEeprom16(Handle, kDumraModules[Module].pointer_word, &word);
  if (status != HWQ_SUCCESS) return status;
  // With bit 15 set the other bits count 4 KB units: 0x8123 gives 0x123000. With it clear, *Offset
  // is not changed.
  if ((word & 0x8000) != 0) *Offset = (word & 0x7FFFu) * 4096;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                    uint8_t* Buffer, uint32_t Length) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!DumraModuleSupported(Handle, Module) || Buffer == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = _HwqDumraAcquireToolsAdminQ(Handle);
  if (status != HWQ_SUCCESS) return status;
  uint32_t size = 0, start = 0;
  uint8_t pointer = 0;
  status = HwqGetFlashModuleSize(Handle, Module, &size);
  if (status == HWQ_SUCCESS) {
    // The shadow RAM is read by flat flash address with pointer 0. Other modules are read relative
    // to their pointer word, and start stays 0 for them.
    status = Module == 0 ? _HwqDumraGetFlashModuleOffset(Handle, 0, &start)
                         : _HwqDumraGetFlashModulePointer(Handle, Module, &pointer);
  }
  if (status == HWQ_SUCCESS) {
    // The buffer is filled before the range check, so it holds 0xFF even when the range is then
    // refused.
    std::memset(Buffer, 0xFF, Length);
    // Testing Offset first keeps size - Offset from wrapping below zero.
    if (Offset >= size || Length > size - Offset) {
      HwqDebugPrint(kModuleTrace, "Error: Requested Offset+BufferSize overlaps module size.\n");
      status = HWQ_INVALID_PARAMETER;
    }
  }
  uint32_t done = 0;
  uint32_t at = start + Offset;
  while (status == HWQ_SUCCESS && done < Length) {
    // No chunk crosses a 4 KB boundary. Reading 0x20 bytes at 0xFF0 takes two commands of 0x10
    // bytes each.
    uint32_t chunk = kChunkBytes - at % kChunkBytes;
    if (chunk > Length - done) chunk = Length - done;
    // Ownership is taken and given back around each chunk, so a long read does not hold the flash
    // throughout.
    if (HwqAcquireFlashOwnership(Handle, 0) != HWQ_SUCCESS) {
      status = HWQ_RESOURCE_NOT_AVAILABLE;
      break;
    }
    // Set on the final chunk alone, which tells the firmware that the command sequence ends there.
    const bool last = done + chunk == Length;
    const int32_t result = dumra_aq_read_nvm(hw, pointer, at, static_cast<uint16_t>(chunk),
                                             Buffer + done, last, nullptr);
    (void)HwqReleaseFlashOwnership(Handle);
    if (result != 0) status = HWQ_FLASH_READ_FAILED;
    done += chunk;
    at += chunk;
  }
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kModuleTrace, "Error: _HwqDumraReadFlashModule returned %x\n", status);
  (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return status;
}

HWQ_STATUS _HwqDumraEraseFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Module == 0 || !DumraModuleSupported(Handle, Module)) return HWQ_INVALID_PARAMETER;
  uint32_t fpa = kNoModule;
  uint8_t pointer = 0;
  HWQ_STATUS status = _HwqDumraGetModuleFpa(Handle, Module, &fpa);
  // Refuses the modules without an area, among them the provisioning areas 14 to 17 themselves.
  if (status == HWQ_SUCCESS && fpa == kNoModule) status = HWQ_INVALID_PARAMETER;
  // The pointer is that of the free provisioning area, not of the module: the area is what gets
  // erased, ready to receive the new content.
  if (status == HWQ_SUCCESS) status = _HwqDumraGetFlashModulePointer(Handle, fpa, &pointer);
  if (status == HWQ_SUCCESS) status = HwqAcquireFlashOwnership(Handle, 1);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kModuleTrace, "Error: _HwqDumraEraseFlashModule returned %x\n", status);
    return status;
  }
  if (dumra_aq_erase_nvm(hw, pointer, 0, 0xFFFF, true, nullptr) != 0) {
    (void)HwqReleaseFlashOwnership(Handle);
    HwqDebugPrint(kModuleTrace, "Error: _HwqDumraEraseFlashModule returned %x\n",
                  HWQ_FLASH_WRITE_FAILED);
    return HWQ_FLASH_WRITE_FAILED;
  }
  // Stays a failure unless a completion event arrives in time. The command being accepted does not
  // mean that the erase has finished.
  status = HWQ_FLASH_WRITE_FAILED;
  for (uint32_t waited = 0; waited <= kEraseWaitMs; waited += kEraseWaitStepMs) {
    dumra_arq_event event = {};
    // Events with another opcode are taken off the queue and dropped. The loop makes up to 801
    // polls 100 ms apart, about 80 s.
    if (dumra_aq_receive_event(hw, &event, nullptr) != DUMRA_ERR_AQ_NO_WORK &&
        event.desc.opcode == kModuleEraseOpcode) {
      status = event.desc.retval == 0 ? HWQ_SUCCESS : HWQ_FLASH_WRITE_FAILED;
      break;
    }
    HwqDelayMilliseconds(kEraseWaitStepMs);
  }
  (void)HwqReleaseFlashOwnership(Handle);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kModuleTrace, "Error: _HwqDumraEraseFlashModule returned %x\n", status);
  return status;
}

HWQ_STATUS _HwqDumraWriteFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                     const uint8_t* Buffer, const uint32_t* Length) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!DumraModuleSupported(Handle, Module) || Buffer == nullptr || Length == nullptr)
    return HWQ_INVALID_PARAMETER;
  uint32_t size = 0, fpa = kNoModule;
  uint8_t pointer = 0, fpa_pointer = 0;
  HWQ_STATUS status = HwqGetFlashModuleSize(Handle, Module, &size);
  // A shorter buffer is accepted, and only its bytes are written.
  if (status == HWQ_SUCCESS && *Length > size) status = HWQ_INVALID_PARAMETER;
  if (status == HWQ_SUCCESS && Module != 0)
    status = _HwqDumraGetFlashModulePointer(Handle, Module, &pointer);
  if (status == HWQ_SUCCESS) status = _HwqDumraGetModuleFpa(Handle, Module, &fpa);
  // Module 0 has no area and is refused here, so the shadow RAM cannot be written by this path.
  if (status == HWQ_SUCCESS && fpa == kNoModule) status = HWQ_INVALID_PARAMETER;
  if (status == HWQ_SUCCESS) status = _HwqDumraGetFlashModulePointer(Handle, fpa, &fpa_pointer);
  if (status == HWQ_SUCCESS) status = HwqAcquireFlashOwnership(Handle, 1);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kModuleTrace, "Error: _HwqDumraWriteFlashModule returned %x\n", status);
    return status;
  }
  for (uint32_t at = 0; status == HWQ_SUCCESS && at < *Length; at += kChunkBytes) {
    const uint32_t chunk = *Length - at < kChunkBytes ? *Length - at : kChunkBytes;
    // Checked before every chunk, because a large module can take longer to write than one
    // ownership period lasts.
    status = DumraRenewOwnership(Handle, hw);
    if (status != HWQ_SUCCESS) break;
    const bool last = at + chunk == *Length;
    uint8_t data[kChunkBytes];
    std::memcpy(data, Buffer + at, chunk);
    if (dumra_aq_update_nvm(hw, pointer, at, static_cast<uint16_t>(chunk), data, last, nullptr) !=
        0) {
      status = HWQ_FLASH_WRITE_FAILED;
      break;
    }
    // The next chunk must not be sent before the firmware has finished this one. The command names
    // the module's pointer, while the wait is given that of the provisioning area.
    status = _HwqDumraWaitForNvmUpdateCompletion(Handle, fpa_pointer, at,
                                                 static_cast<uint16_t>(chunk));
  }
  (void)HwqReleaseFlashOwnership(Handle);
  // Runs only after a complete write and after ownership has been released. A failed reset makes
  // the whole write fail.
  if (status == HWQ_SUCCESS && Module == kEmpModule) status = DumraResetAfterEmpUpdate(Handle);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kModuleTrace, "Error: _HwqDumraWriteFlashModule returned %x\n", status);
  return status;
}

// Replaces part or all of a module. The firmware path rewrites a module from its start, so data at
// a later offset is first merged into a copy of the present content.
HWQ_STATUS _HwqDumraUpdateFlashModuleAt(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                        uint32_t Offset, uint8_t* Buffer, uint32_t Length) {
  const char* name = "_HwqDumraUpdateFlashModule";
  HwqDebugPrint(HWQ_DUMRA_TRACE_ENTRY, "Entering %s\n", name);
  HWQ_STATUS status = HWQ_INVALID_PARAMETER;
  bool claimed = false;
  uint8_t* merged = nullptr;
  uint32_t size = 0;
  if (Module != 0 && Buffer != nullptr && DumraModuleSupported(Handle, Module)) {
    status = _HwqDumraAcquireToolsAdminQ(Handle);
    claimed = status == HWQ_SUCCESS;
  }
  if (status == HWQ_SUCCESS) status = HwqGetFlashModuleSize(Handle, Module, &size);
  // Offset is compared first so that the subtraction cannot wrap. The range may end exactly at the
  // module's size.
  if (status == HWQ_SUCCESS && (Offset >= size || size - Offset < Length)) {
    HwqDebugPrint(kModuleTrace,
                  "%s: Error - Requested Offset+BufferSize overlaps module size 0x%X\n", name,
                  size);
    status = HWQ_INVALID_PARAMETER;
  }
  const uint8_t* data = Buffer;
  uint32_t length = Length;
  // At offset 0 the caller's buffer is written directly, and module content beyond Length is not
  // carried over.
  if (status == HWQ_SUCCESS && Offset != 0) {
    merged = static_cast<uint8_t*>(HwqAllocateMemory(size, __FILE__, __LINE__));
    if (merged == nullptr) {
      status = HWQ_RESOURCE_ALLOCATION_FAILED;
    } else {
      std::memset(merged, 0xFF, size);
      status = HwqReadFlashModule(Handle, Module, 0, merged, size);
      // The range check above keeps this copy inside merged. If the read failed, status stops the
      // erase and write, so a partial copy never reaches the flash.
      std::memcpy(merged + Offset, Buffer, Length);
      data = merged;
      length = size;
    }
  }
  if (status == HWQ_SUCCESS) status = _HwqDumraEraseFlashModule(Handle, Module);
  if (status == HWQ_SUCCESS) status = _HwqDumraWriteFlashModule(Handle, Module, data, &length);
  if (status != HWQ_SUCCESS) {
    // The specific cause is replaced here, also in the trace line; callers can tell only which
    // module failed.
    status = kUpdateFailedBase | (Module & 0xFF);
    HwqDebugPrint(HWQ_DUMRA_TRACE_FLASH | 0x800000,
                  "%s: Error 0x%X - NVM Module (%d) update failed\n", name, status, Module);
  }
  // Released only if this call made the claim, since a refused parameter gets here without one.
  if (claimed) (void)_HwqDumraReleaseToolsAdminQ(Handle);
  HwqFreeMemory(merged, __FILE__, __LINE__);
  return status;
}

HWQ_STATUS _HwqDumraUpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Buffer,
                                      uint32_t Length) {
  return _HwqDumraUpdateFlashModuleAt(Handle, Module, 0, Buffer, Length);
}

HWQ_STATUS _HwqDumraNvmOemPostUpdate(HWQ_ADAPTER_HANDLE Handle) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS status = _HwqDumraAcquireToolsAdminQ(Handle);
  if (status != HWQ_SUCCESS) return status;
  int32_t result = dumra_aq_cmd_0720(hw, nullptr);
  // The firmware reporting that there is nothing to update counts as success.
  if (result == DUMRA_ERR_NVM_NO_UPDATE) result = 0;
  (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return result == 0 ? HWQ_SUCCESS : HWQ_AQ_COMMAND_FAILED;
}

}  // extern "C"
