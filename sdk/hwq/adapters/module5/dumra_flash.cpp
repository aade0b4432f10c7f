// The NVM's flash behind the MAC: where it lies in the register BAR, its identity and size, the
// mapping of its window, the four ways a byte, word or dword is read, the firmware-granted
// ownership, and the Q104 flash controller's dword read and size discovery.
#include <type_traits>

#include "dumra_module.h"

namespace {

// Finds the flash, identifies and maps it, and serves reads over whichever route is open.
// Handle->FlashInfo is the shared state: the address must be stored before the mapping call, which
// fills in identity and size and then sets MappedWindow. From then on the sized reads use the
// window; before that they use the serial pins on a blank NVM, or an admin-queue command under
// firmware-granted ownership. On Q104 the size comes from probing with the flash controller's own
// dword read.
constexpr uint32_t kFlashControl = 0xBE484;  // bit 3 exposed; bits 8:6 window exponent
constexpr uint32_t kFlashPartId = 0xB6104;
constexpr uint32_t kQevControl = 0xB7020, kQevStatus = 0xB7024, kQevCommand = 0xB70F4;
constexpr uint32_t kQevAddress = 0xB70F8, kQevSize = 0xB70FC, kQevReadData = 0xB7300;
constexpr uint32_t kQevReadCommand = 0x11000, kQevReadStart = 0x80000103u;
// Busy and failed share bit 31 but belong to different registers, control and status.
constexpr uint32_t kQevBusy = 0x80000000u, kQevFailed = 0x80000000u, kQevSizeMismatch = 0x40000000u;
constexpr uint32_t kFlaBusyBits = 0x40000030u;  // FL_BUSY, request and grant
constexpr uint32_t kFlaRequest = 0x10, kFlaGrant = 0x20;
constexpr uint16_t kDumraFlashId = 0xFEFE;
// 50 polls 10 ms apart: an operation gets about 500 ms before the flash is given up as busy.
constexpr uint32_t kBusyPolls = 50, kBusyPollMs = 10;
constexpr uint32_t kGrantPolls = 10, kGrantPollUs = 10;
constexpr HWQ_DEBUG_MASK kFlashTrace = HWQ_DUMRA_TRACE_FLASH;
constexpr HWQ_DEBUG_MASK kOpenTrace = HWQ_DUMRA_TRACE_FLASH_OPEN;

bool DumraBlank(HWQ_ADAPTER_HANDLE handle) {
  return _HwqDumraGetFlashMode(handle) == 1;
}

// Sets the request bit and then waits up to about 100 us for the grant bit. It is refused at once
// unless the NVM is blank or the firmware is in debug mode.
HWQ_STATUS DumraRequestSerialAccess(HWQ_ADAPTER_HANDLE handle) {
  if (!_HwqDumraProgrammingAllowed(handle)) return HWQ_RESOURCE_NOT_AVAILABLE;
  (void)HwqWriteMacRegister32(handle, DUMRA_GLNVM_FLA,
                              HwqReadMacRegister(handle, DUMRA_GLNVM_FLA) | kFlaRequest);
  for (uint32_t i = 0; i < kGrantPolls; ++i) {
    if ((HwqReadMacRegister(handle, DUMRA_GLNVM_FLA) & kFlaGrant) != 0) return HWQ_SUCCESS;
    HwqDelayMicroseconds(kGrantPollUs);
  }
  return HWQ_RESOURCE_NOT_AVAILABLE;
}

// Clears the request bit alone; the pin levels in the same register are written back as read.
HWQ_STATUS DumraReleaseSerialAccess(HWQ_ADAPTER_HANDLE handle) {
  if (!_HwqDumraProgrammingAllowed(handle)) return HWQ_RESOURCE_NOT_AVAILABLE;
  (void)HwqWriteMacRegister32(handle, DUMRA_GLNVM_FLA,
                              HwqReadMacRegister(handle, DUMRA_GLNVM_FLA) & ~kFlaRequest);
  return HWQ_SUCCESS;
}

void DumraSerialFlashEnable(HWQ_ADAPTER_HANDLE handle) {
  // A callback without a result cannot report a refusal, so it just leaves the pins untouched.
  if (DumraRequestSerialAccess(handle) != HWQ_SUCCESS) return;
  uint32_t value = HwqReadMacRegister(handle, DUMRA_GLNVM_FLA);
  // These bits are the masks set in _HwqDumraInitSerialFlashInterface: 0x2 is chip select, 0x5 is
  // clock and data out together.
  value = (value | 0x2) & ~0x5u;  // deselected, data out low, clock low
  (void)HwqWriteMacRegister32(handle, DUMRA_GLNVM_FLA, value);
}

void DumraSerialFlashDisable(HWQ_ADAPTER_HANDLE handle) {
  (void)DumraReleaseSerialAccess(handle);
}

// The branch is chosen at compile time by the type alone. A type other than the three listed would
// reach the end without returning a value.
template <typename T>
HWQ_STATUS DumraMappedRead(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T* value) {
  if constexpr (std::is_same_v<T, uint8_t>) return HwqMemReadFlash8(handle, offset, value);
  if constexpr (std::is_same_v<T, uint16_t>) return HwqMemReadFlash16(handle, offset, value);
  if constexpr (std::is_same_v<T, uint32_t>) return HwqMemReadFlash32(handle, offset, value);
}

template <typename T>
HWQ_STATUS DumraSerialRead(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T* value) {
  if constexpr (std::is_same_v<T, uint8_t>) return HwqSerialReadFlash8(handle, offset, value);
  if constexpr (std::is_same_v<T, uint16_t>) return HwqSerialReadFlash16(handle, offset, value);
  if constexpr (std::is_same_v<T, uint32_t>) return HwqSerialReadFlash32(handle, offset, value);
}

// One read of 1, 2 or 4 bytes, by the way the adapter's state allows.
template <typename T>
HWQ_STATUS DumraReadFlash(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T* value) {
  dumra_hw* hw = DumraHw(handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (value == nullptr) return HWQ_INVALID_PARAMETER;
  // The window is tried first, even on a blank NVM, because it needs neither ownership nor a
  // grant.
  if (handle->FlashInfo.MappedWindow != nullptr) {
    if (_HwqDumraFlashStaysBusy(handle)) {
      HwqDebugPrint(kFlashTrace, "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
      return HWQ_FLASH_READ_FAILED;
    }
    return DumraMappedRead(handle, offset, value);
  }
  if (DumraBlank(handle)) {
    // Asked for here because DumraSerialFlashEnable cannot report a refusal; this is where it
    // turns into an error.
    if (DumraRequestSerialAccess(handle) != HWQ_SUCCESS) {
      HwqDebugPrint(kFlashTrace,
                    "FLASH bit banging read failed - FLASH access was not granted.\n");
      return HWQ_FLASH_READ_FAILED;
    }
    return DumraSerialRead(handle, offset, value);
  }
  // A caller doing many reads can hold ownership across them. This read then neither acquires nor
  // releases, so it does not drop what the caller still relies on.
  const bool held = handle->FlashInfo.ReadOwnershipHeld != 0;
  if (!held) {
    const HWQ_STATUS status = HwqAcquireFlashOwnership(handle, 0);
    if (status != HWQ_SUCCESS) return status;
  }
  uint8_t bytes[sizeof(T)] = {};
  const int32_t result =
      dumra_aq_read_nvm(hw, 0, offset, sizeof(T), bytes, true, nullptr);
  // Released before the result is examined, so a failed read gives ownership back as well.
  if (!held) (void)HwqReleaseFlashOwnership(handle);
  if (result != 0) return HWQ_FLASH_READ_FAILED;
  T read = 0;
  // The lowest address is the lowest byte: 78 56 34 12 reads as 0x12345678 on any host. The
  // caller's value is written only on success.
  for (uint32_t i = 0; i < sizeof(T); ++i) read = static_cast<T>(read | T(bytes[i]) << (8 * i));
  *value = read;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Gates direct use of the serial pins. Blank mode is enough without a context; otherwise the
// context must exist and have FwDebugMode set.
bool _HwqDumraProgrammingAllowed(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  return DumraBlank(Handle) || (context != nullptr && context->FwDebugMode);
}

// Returns false at the first idle sample and true only when all 50 samples were busy, so true
// means a timeout. MAC types up to HWQ_DUMRA_Q102 count as busy while all three bits of the access
// register are set; later ones use the controller's busy bit. The order of the MacType values
// therefore matters here.
bool _HwqDumraFlashStaysBusy(HWQ_ADAPTER_HANDLE Handle) {
  for (uint32_t i = 0; i < kBusyPolls; ++i) {
    const bool busy =
        Handle->MacType <= HWQ_DUMRA_Q102
            ? (HwqReadMacRegister(Handle, DUMRA_GLNVM_FLA) & kFlaBusyBits) == kFlaBusyBits
            : (HwqReadMacRegister(Handle, kQevControl) & kQevBusy) != 0;
    if (!busy) return false;
    HwqDelayMilliseconds(kBusyPollMs);
  }
  return true;
}

HWQ_STATUS _HwqDumraAcquireFlashOwnership(HWQ_ADAPTER_HANDLE Handle, uint8_t Write) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (DumraBlank(Handle)) return HWQ_SUCCESS;
  // The tools admin queue is taken before the NVM and handed back if the NVM is refused, so a
  // failure leaves nothing held.
  const HWQ_STATUS status = _HwqDumraAcquireToolsAdminQ(Handle);
  if (status != HWQ_SUCCESS) return status;
  // Only a Write of exactly 1 asks for write access (2); any other value asks for read access (1).
  if (dumra_acquire_nvm(hw, Write == 1 ? 2 : 1) != 0) {
    (void)_HwqDumraReleaseToolsAdminQ(Handle);
    return HWQ_AQ_COMMAND_FAILED;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraReleaseFlashOwnership(HWQ_ADAPTER_HANDLE Handle) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Undoes the acquisition in reverse order. Blank mode took nothing, so nothing is released; the
  // pair balances as long as the mode stays the same between the two calls.
  if (!DumraBlank(Handle)) {
    dumra_release_nvm(hw);
    (void)_HwqDumraReleaseToolsAdminQ(Handle);
  }
  return HWQ_SUCCESS;
}

// Clock, chip select and both data lines are bits of one register. DataInShift 3 brings the input
// bit 0x8 down to bit 0. The two callbacks request and release the pins around an access.
void _HwqDumraInitSerialFlashInterface(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  flash.ClockRegister = DUMRA_GLNVM_FLA;
  flash.ClockMask = 0x1;
  flash.ChipSelectMask = 0x2;
  flash.DataRegister = DUMRA_GLNVM_FLA;
  flash.DataOutMask = 0x4;
  flash.DataInMask = 0x8;
  flash.DataInShift = 3;
  flash.BeforeAccess = DumraSerialFlashEnable;
  flash.AfterAccess = DumraSerialFlashDisable;
}

void _HwqDumraStoreFlashAddress(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t control = HwqReadMacRegister(Handle, kFlashControl);
  // Address zero is the mark for an unexposed flash, and the mapping and the getters test for it.
  if ((control & 0x8) == 0) {
    HwqDebugPrint(kOpenTrace,
                  "Flash Physical Address: 00000000'00000000 - we are in Protected Flash mode "
                  "and Flash is not exposed via BAR0/1.\n");
    Handle->FlashInfo.PhysicalAddress = 0;
    return;
  }
  // Control 0x1C8 has exponent 7, an 8 MiB window, and gives BAR + 0x800000. Control 0x188 has
  // exponent 6 and bits 5:4 clear, and gives BAR + 0x400000.
  const bool high = ((control >> 6) & 7) == 7 || ((control >> 4) & 3) == 2;
  uint64_t bar = 0;
  (void)HwqGetRegisterSetAddress(Handle, &bar);
  const uint64_t physical = bar + (high ? 0x800000 : 0x400000);
  Handle->FlashInfo.PhysicalAddress = physical;
  HwqDebugPrint(kOpenTrace, "Flash Physical Address: %08X'%08X\n",
                static_cast<uint32_t>(physical >> 32), static_cast<uint32_t>(physical));
}

HWQ_STATUS _HwqDumraMapAndIdFlash(HWQ_ADAPTER_HANDLE Handle) {
  const char* name = "_HwqDumraMapAndIdFlash";
  HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  // A second call changes nothing, so the window is not mapped twice.
  if (flash.MappedWindow != nullptr) return HWQ_SUCCESS;
  if (Handle->MacType == HWQ_DUMRA_Q104) {
    uint32_t size = 0;
    (void)_HwqQevDiscoverFlashSize(Handle, &size);
    flash.PhysicalSize = flash.UsableSize = size;
    // This route learns only the size, so a fixed id stands for the part.
    flash.FlashId = flash.PartInfo.Id = kDumraFlashId;
    HwqDebugPrint(kOpenTrace, "%s: Flash ID: 0x%04X Size: 0x%08X; read using SPI controler.\n",
                  name, flash.FlashId, size);
  } else if (DumraBlank(Handle)) {
    (void)HwqDetectFlash(Handle);
    flash.UsableSize = flash.PhysicalSize;
    HwqDebugPrint(kOpenTrace, "%s: Flash ID: 0x%04X Size: 0x%08X; read using the serial "
                  "interface.\n", name, flash.FlashId, flash.PhysicalSize);
  } else {
    const uint32_t raw = HwqReadMacRegister(Handle, kFlashPartId);
    // The register holds the two id bytes swapped: raw 0x1F25 becomes 0x251F.
    uint16_t part = static_cast<uint16_t>((raw & 0xFF) << 8 | ((raw >> 8) & 0xFF));
    // Kept for the trace, since the lookup takes part by pointer and may alter it.
    const uint16_t reported = part;
    const HWQ_FLASH_PART* row = nullptr;
    if (HwqGetFlashPartInfo(&part, &row) && row != nullptr)
      (void)HwqSetFlashInformation(Handle, row, row->Size);
    // Set after the part information is applied, so the fixed id is the one that remains.
    flash.FlashId = kDumraFlashId;
    flash.UsableSize = flash.PhysicalSize;
    HwqDebugPrint(kOpenTrace,
                  "%s: Flash ID: 0x%04X (0x%04X) Size: 0x%08X; read using FLASHID register.\n",
                  name, kDumraFlashId, reported, flash.PhysicalSize);
  }
  // Id and sizes are already stored at this point and stay available in FlashInfo although the
  // call fails.
  if (flash.PhysicalAddress == 0) {
    HwqDebugPrint(kOpenTrace, "%s: Flash was not mapped, as it is not exposed on BAR0/1.\n",
                  name);
    return HWQ_FLASH_DOES_NOT_EXIST;
  }
  const uint32_t control = HwqReadMacRegister(Handle, kFlashControl);
  // The window is 64 KiB shifted by the exponent: 5 gives 0x200000, 6 gives 0x400000, 7 gives
  // 0x800000.
  const uint32_t window = 0x10000u << ((control >> 6) & 7);
  // Size zero means that it could not be determined. In both cases access is limited to what the
  // window covers.
  if (flash.PhysicalSize == 0 || flash.PhysicalSize > window) {
    flash.UsableSize = window;
    HwqDebugPrint(kOpenTrace,
                  "%s: Physical Flash size is larger than NVM setting or we could not read the "
                  "real Flash size - setting flash size to 0x%08X (Flash BAR size).\n",
                  name, window);
  } else if (Handle->MacType == HWQ_DUMRA_Q102 && flash.PhysicalSize < window) {
    // Zero means no match and leaves the register alone. A part of 0x400000 bytes behind a window
    // of 0x800000 gets exponent 6, so bits 8:6 change from 7 to 6 and the other bits are kept.
    uint32_t exponent = 0;
    if (flash.PhysicalSize == 0x200000) exponent = 5;
    if (flash.PhysicalSize == 0x400000) exponent = 6;
    if (flash.PhysicalSize == 0x800000) exponent = 7;
    if (exponent != 0) {
      HwqDebugPrint(kOpenTrace,
                    "%s: Physical Flash size (0x%08X) is smaller than BAR Flash size (0x%08X). "
                    "Align BAR flash size to physical flash size to avoid MMIO flash access "
                    "issues.\n",
                    name, flash.PhysicalSize, window);
      (void)HwqWriteMacRegister32(Handle, kFlashControl,
                                  (control & ~(7u << 6)) | exponent << 6);
    } else {
      HwqDebugPrint(HWQ_DUMRA_TRACE_FLASH_OPEN | 0x800000, "%s: Incorrect flash size.\n", name);
    }
  }
  // The length goes in as a request and is read back after mapping, so UsableSize ends up as the
  // length the mapping call left there.
  uint32_t length = flash.UsableSize;
  void* mapped = nullptr;
  const HWQ_STATUS status = HwqMmapAddress(&mapped, flash.PhysicalAddress, &length);
  if (status != HWQ_SUCCESS) return status;
  // Set only after success: a non-null window is what switches reads over to it, and a failed call
  // can be repeated.
  flash.MappedWindow = mapped;
  flash.UsableSize = length;
  HwqDebugPrint(kOpenTrace, "%s: Flash was mapped.\n", name);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetFlashInformation(HWQ_ADAPTER_HANDLE Handle, HWQ_FLASH_INFO* Info) {
  if (Info == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  if (flash.PhysicalAddress == 0 || flash.MappedWindow == nullptr) return HWQ_FLASH_NOT_MAPPED;
  *Info = flash;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetFlashId(HWQ_ADAPTER_HANDLE Handle, uint16_t* Id) {
  if (Id == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  if (flash.PhysicalAddress == 0 || flash.MappedWindow == nullptr) return HWQ_FLASH_NOT_MAPPED;
  *Id = flash.FlashId;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  // The same test as in the id getter, but with a different error code, which callers must tell
  // apart.
  if (flash.PhysicalAddress == 0 || flash.MappedWindow == nullptr)
    return HWQ_FLASH_DOES_NOT_EXIST;
  *Size = flash.UsableSize;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  return DumraReadFlash(Handle, Offset, Value);
}
HWQ_STATUS _HwqDumraReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  return DumraReadFlash(Handle, Offset, Value);
}
HWQ_STATUS _HwqDumraReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  return DumraReadFlash(Handle, Offset, Value);
}

HWQ_STATUS _HwqQevReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // The controller must be idle before its registers are loaded. Command, address and size come
  // first, and the control write starts the read.
  if (_HwqDumraFlashStaysBusy(Handle)) {
    HwqDebugPrint(kFlashTrace, "ERROR: Flash is busy. Read did not succeed.\n");
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  (void)HwqWriteMacRegister32(Handle, kQevCommand, kQevReadCommand);
  (void)HwqWriteMacRegister32(Handle, kQevAddress, Offset);
  (void)HwqWriteMacRegister32(Handle, kQevSize, 4);
  (void)HwqWriteMacRegister32(Handle, kQevControl, kQevReadStart);
  // The same busy bit now signals completion; status and data are read only after it clears.
  if (_HwqDumraFlashStaysBusy(Handle)) {
    HwqDebugPrint(kFlashTrace, "ERROR: Flash is busy. Read flash dword failed (Offset: 0x%X).\n",
                  Offset);
    return HWQ_FLASH_READ_FAILED;
  }
  const uint32_t status = HwqReadMacRegister(Handle, kQevStatus);
  // Tested before the general failure bit so that a mismatch gets its own message. Value stays
  // untouched on either error.
  if ((status & kQevSizeMismatch) != 0) {
    HwqDebugPrint(kFlashTrace,
                  "ERROR: Read flash dword failed, expected data size mismatch (Offset: 0x%X).\n",
                  Offset);
    return HWQ_FLASH_READ_FAILED;
  }
  if ((status & kQevFailed) != 0) {
    HwqDebugPrint(kFlashTrace, "ERROR: Read flash dword failed (Offset: 0x%X).\n", Offset);
    return HWQ_FLASH_READ_FAILED;
  }
  *Value = HwqReadMacRegister(Handle, kQevReadData);
  return HWQ_SUCCESS;
}

// A binary search for the first offset the controller cannot read.
HWQ_STATUS _HwqQevDiscoverFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  // Assumes that every offset below the end reads and every one from the end on fails. The result
  // is a multiple of 0x1000, at most 0x800000.
  uint32_t size = 0, step = 0x400000, value = 0;
  bool last_read = true;
  // Eleven probes, with steps from 0x400000 down to 0x1000. For a 0x200000-byte flash, 0x400000
  // and 0x200000 fail, 0x100000 succeeds, and the rest climb to 0x1FF000.
  do {
    size = last_read ? size + step : size - step;
    last_read = _HwqQevReadFlash32(Handle, size, &value) == HWQ_SUCCESS;
    step >>= 1;
  } while (step >= 0x1000);
  // If the last probe succeeded, the end lies one step further: 0x1FF000 + 0x1000 = 0x200000. If
  // it failed, size is already the first unreadable offset.
  if (last_read) {
    size += 0x1000;
  } else if (size == 0x1000) {
    // Here every probe failed, down to 0x1000. Offset 0 itself is not probed, and the flash is
    // reported as having no size.
    size = 0;
  }
  if (Size != nullptr) *Size = size;
  // Success is returned even when nothing could be read, so a size of zero is the only sign of
  // that.
  return HWQ_SUCCESS;
}

}  // extern "C"
