// Public functions around the adapter's flash and the external PHY's flash and EEPROM:
// ownership, bounds against the device size, module verification, Alt RAM and the sideband
// fabric.
#include <cstring>

#include "hwq_dispatch.h"
#include "core_checks.h"

namespace {

// Checks handles, buffers and bounds for the adapter's non-volatile and on-chip memories, then
// passes the work to the adapter's own operation through HWQ_SLOT or HWQ_SLOT_CHECKED. The PHY
// byte and image functions share two templates, which ask a PhyNvm for the device size; that query
// runs the detection first when the adapter record is not yet marked as detected. The acquire and
// release functions keep their state as flags in the adapter record, and the PHY access functions
// here do not consult those flags. Module verification instead builds on the flash module
// functions and compares a fresh read with the caller's image.
constexpr HWQ_DEBUG_MASK kWarning = 0x80000;
constexpr HWQ_DEBUG_MASK kRange = 0x80180;
constexpr char kReleaseNotAcquired[] =
    "Warning! Trying to release flash ownership that was not acquired!\n";

// The external PHY flash or EEPROM: its size bounds the byte and image functions.
struct PhyNvm {
  // Asked again on each access, so the bound follows what the adapter record says at that moment.
  HWQ_STATUS (*size)(HWQ_ADAPTER_HANDLE, uint32_t*);
  const char* offsetOutOfRange;
};
// The size function and the message are the only differences between flash and EEPROM in the
// shared checks; a further device would need just another such pair.
const PhyNvm kPhyFlash = {HwqGetPhyFlashSize, "Specified offset is not in range of flash.\n"};
const PhyNvm kPhyEeprom = {HwqGetPhyEepromSize, "Specified offset is not in range of Eeprom.\n"};

// A byte access: a valid handle and buffer, and an offset inside the device, reach the slot.
template <typename Slot>
HWQ_STATUS ByteAccess(HWQ_ADAPTER_HANDLE handle, bool bufferGiven, const PhyNvm& nvm,
                      uint32_t offset, Slot slot) {
  // Writers have no pointer to check and pass true for bufferGiven. The handle must be tested
  // before the size query.
  if (!_HwqHandleIsOpen(handle) || !bufferGiven) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  HWQ_STATUS status = nvm.size(handle, &size);
  if (status != HWQ_SUCCESS) return status;
  // Offsets count from 0, so a device of 0x1000 bytes accepts 0xFFF and refuses 0x1000. A reported
  // size of 0 refuses every offset.
  if (offset >= size) {
    HwqDebugPrint(kRange, "%s", nvm.offsetOutOfRange);
    return HWQ_INVALID_PARAMETER;
  }
  // The operation arrives as a callable so that it runs only after all checks have passed; its
  // status is returned unchanged.
  return slot();
}

// A whole-image access: the device must hold the image written, the buffer the image read.
template <typename Slot>
HWQ_STATUS ImageAccess(HWQ_ADAPTER_HANDLE handle, const uint8_t* image, const PhyNvm& nvm,
                       uint32_t imageSize, bool write, Slot slot) {
  // Here a closed handle and a null image give the same code, unlike the ownership functions,
  // which answer HWQ_INVALID_ADAPTER_HANDLE for the handle.
  if (!_HwqHandleIsOpen(handle) || image == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  HWQ_STATUS status = nvm.size(handle, &size);
  if (status != HWQ_SUCCESS) return status;
  // The comparison turns round with the direction. With a device of 4096 bytes, an image of 1024
  // bytes may be written, since 4096 < 1024 is false, but a buffer of 1024 bytes is refused for
  // reading, since 1024 < 4096 is true. An equal size passes both ways.
  if (write ? size < imageSize : imageSize < size) {
    HwqDebugPrint(
        kRange, "%s",
        write ? "Flash size is too small to fit image.\n" : "Buffer is too small to fit image.\n");
    return HWQ_INVALID_PARAMETER;
  }
  return slot();
}

}  // namespace

extern "C" {

// Flash ownership: the flags record what this process took.
HWQ_STATUS HwqAcquireFlashOwnership(HWQ_ADAPTER_HANDLE Handle, uint8_t Write) {
  HwqDebugPrint(0x10000, "Entering HwqAcquireFlashOwnership\n");
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  // Both names are references into the adapter record, so setting wanted below updates the flag
  // that the release function tests later.
  uint8_t& wanted = Write ? flash.WriteOwnershipHeld : flash.ReadOwnershipHeld;
  uint8_t& other = Write ? flash.ReadOwnershipHeld : flash.WriteOwnershipHeld;
  // Acquisitions are not counted: a second request for the same mode succeeds without reaching the
  // hardware operation, and one successful release ends them all.
  if (wanted) {
    HwqDebugPrint(kWarning, "Warning! Trying to reacquire flash ownership!\n");
    return HWQ_SUCCESS;
  }
  // Changing between read and write ownership gives up the held mode first. If that release
  // succeeds and the new acquisition then fails, the caller is left with neither mode.
  if (other) {
    HwqDebugPrint(kWarning, "Warning! Trying to reacquire flash ownership!\n");
    (void)HwqReleaseFlashOwnership(Handle);
  }
  HWQ_STATUS status = HWQ_SLOT(AcquireFlashOwnership, Handle, Write);
  // Set only on success, so that a failed attempt can be repeated instead of being taken for a
  // reacquisition.
  if (status == HWQ_SUCCESS) wanted = 1;
  return status;
}

// Ends read or write ownership alike, so the caller need not say which mode it took.
HWQ_STATUS HwqReleaseFlashOwnership(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10000, "Entering HwqReleaseFlashOwnership\n");
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  // Releasing without ownership is a warning and not an error, which lets cleanup code call this
  // unconditionally.
  if (!flash.ReadOwnershipHeld && !flash.WriteOwnershipHeld) {
    HwqDebugPrint(kWarning, "%s", kReleaseNotAcquired);
    return HWQ_SUCCESS;
  }
  HWQ_STATUS status = HWQ_SLOT(ReleaseFlashOwnership, Handle);
  // After a failure the flags stay set, so a later call tries the operation again instead of
  // stopping at the warning above.
  if (status == HWQ_SUCCESS) flash.ReadOwnershipHeld = flash.WriteOwnershipHeld = 0;
  return status;
}

// Takes ownership of the PHY flash under a single flag, with no separate read and write modes. A
// repeated call succeeds without running the operation again.
HWQ_STATUS HwqPreparePhyFlash(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Handle->PhyFlashInfo.OwnershipHeld) {
    HwqDebugPrint(kWarning, "Warning! Trying to reacquire PHY flash ownership!\n");
    return HWQ_SUCCESS;
  }
  HWQ_STATUS status = HWQ_SLOT(PreparePhyFlash, Handle);
  if (status == HWQ_SUCCESS) Handle->PhyFlashInfo.OwnershipHeld = 1;
  return status;
}

// Counterpart of HwqPreparePhyFlash: the flag is cleared only when the operation succeeds, so a
// failed release can be retried.
HWQ_STATUS HwqReleasePhyFlash(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!Handle->PhyFlashInfo.OwnershipHeld) {
    HwqDebugPrint(kWarning, "%s", kReleaseNotAcquired);
    return HWQ_SUCCESS;
  }
  HWQ_STATUS status = HWQ_SLOT(ReleasePhyFlash, Handle);
  if (status == HWQ_SUCCESS) Handle->PhyFlashInfo.OwnershipHeld = 0;
  return status;
}

// External PHY flash and EEPROM descriptions.
HWQ_STATUS HwqDetectPhyFlash(HWQ_ADAPTER_HANDLE Handle, HWQ_PHY_FLASH_INFO* Info) {
  if (!_HwqHandleIsOpen(Handle) || Info == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HWQ_SUCCESS;
  // Once the record is marked as detected, later calls answer from it without the operation. The
  // mark is not set here, so it has to come from the detection itself. The record is copied out
  // even when the detection fails, so callers must look at the status before using it.
  if (!Handle->PhyFlashInfo.Detected) status = HWQ_SLOT(DetectPhyFlash, Handle);
  *Info = Handle->PhyFlashInfo;
  return status;
}

HWQ_STATUS HwqDetectPhyEeprom(HWQ_ADAPTER_HANDLE Handle, HWQ_PHY_EEPROM_INFO* Info) {
  if (!_HwqHandleIsOpen(Handle) || Info == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HWQ_SUCCESS;
  // Same caching as for the PHY flash, with its own mark: detecting one device says nothing about
  // the other.
  if (!Handle->PhyEepromInfo.Detected) status = HWQ_SLOT(DetectPhyEeprom, Handle);
  *Info = Handle->PhyEepromInfo;
  return status;
}

// Takes the size from the detection record, so the first call on an adapter may run the detection.
// *Size is written on failure too, with whatever the record then holds.
HWQ_STATUS HwqGetPhyFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  if (!_HwqHandleIsOpen(Handle) || Size == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_PHY_FLASH_INFO info = {};
  HWQ_STATUS status = HwqDetectPhyFlash(Handle, &info);
  *Size = info.SizeInBytes;
  return status;
}

// EEPROM counterpart of HwqGetPhyFlashSize, with the same write to *Size on failure.
HWQ_STATUS HwqGetPhyEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  if (!_HwqHandleIsOpen(Handle) || Size == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_PHY_EEPROM_INFO info = {};
  HWQ_STATUS status = HwqDetectPhyEeprom(Handle, &info);
  *Size = info.Size;
  return status;
}

// External PHY NVM access, bounded by the device size.
HWQ_STATUS HwqReadPhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  // The null test is made here because ByteAccess sees only its result; the lambda captures by
  // reference and runs before this function returns.
  return ByteAccess(Handle, Value != nullptr, kPhyFlash, Offset,
                    [&] { return HWQ_SLOT(ReadPhyFlash8, Handle, Offset, Value); });
}
HWQ_STATUS HwqWritePhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  return ByteAccess(Handle, true, kPhyFlash, Offset,
                    [&] { return HWQ_SLOT(WritePhyFlash8, Handle, Offset, Value); });
}
HWQ_STATUS HwqWritePhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                 uint8_t Erase, HWQ_PROGRESS_CALLBACK Progress) {
  // Size is the image length and may be smaller than the device. Erase and Progress go to the
  // operation unchecked.
  return ImageAccess(Handle, Image, kPhyFlash, Size, true, [&] {
    return HWQ_SLOT(WritePhyFlashImage, Handle, Image, Size, Erase, Progress);
  });
}
HWQ_STATUS HwqReadPhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Size,
                                HWQ_PROGRESS_CALLBACK Progress) {
  // Size is the buffer's capacity here and must cover the whole device, because no partial image
  // read is offered.
  return ImageAccess(Handle, Buffer, kPhyFlash, Size, false,
                     [&] { return HWQ_SLOT(ReadPhyFlashImage, Handle, Buffer, Size, Progress); });
}
HWQ_STATUS HwqReadPhyEeprom8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  return ByteAccess(Handle, Value != nullptr, kPhyEeprom, Offset,
                    [&] { return HWQ_SLOT(ReadPhyEeprom8, Handle, Offset, Value); });
}
HWQ_STATUS HwqWritePhyEeprom8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  return ByteAccess(Handle, true, kPhyEeprom, Offset,
                    [&] { return HWQ_SLOT(WritePhyEeprom8, Handle, Offset, Value); });
}
HWQ_STATUS HwqWritePhyEepromImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                  uint8_t Flag, HWQ_PROGRESS_CALLBACK Progress) {
  // Follows the same size rule as the flash image, but against the EEPROM size.
  return ImageAccess(Handle, Image, kPhyEeprom, Size, true, [&] {
    return HWQ_SLOT(WritePhyEepromImage, Handle, Image, Size, Flag, Progress);
  });
}
HWQ_STATUS HwqReadPhyEepromImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Size,
                                 HWQ_PROGRESS_CALLBACK Progress) {
  return ImageAccess(Handle, Buffer, kPhyEeprom, Size, false,
                     [&] { return HWQ_SLOT(ReadPhyEepromImage, Handle, Buffer, Size, Progress); });
}

// Alt RAM: the size is asked first, then the handle, the address and the buffer are checked.
HWQ_STATUS HwqGetAltRamSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  return HWQ_SLOT_CHECKED(GetAltRamSize, HWQ_INVALID_PARAMETER, Size == nullptr, Handle, Size);
}
HWQ_STATUS HwqReadAltRam32(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t* Value) {
  HwqDebugPrint(0x2, "Enter HwqReadAltRam32 function, Address: %x\n", Address);
  // Starts at 0 so that a size query that fails without storing anything leaves Address >= size
  // true for every address, and the access is refused.
  uint32_t size = 0;
  (void)HwqGetAltRamSize(Handle, &size);
  return HWQ_SLOT_CHECKED(ReadAltRam32, HWQ_INVALID_PARAMETER, Address >= size || Value == nullptr,
                          Handle, Address, Value);
}
HWQ_STATUS HwqWriteAltRam32(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value) {
  HwqDebugPrint(0x4, "Enter HwqWriteAltRam32 function, Address: %x, Value: %x\n", Address, Value);
  uint32_t size = 0;
  (void)HwqGetAltRamSize(Handle, &size);
  // Value is passed by value, so the address is the only extra condition here.
  return HWQ_SLOT_CHECKED(WriteAltRam32, HWQ_INVALID_PARAMETER, Address >= size, Handle, Address,
                          Value);
}
HWQ_STATUS HwqReadAltRam(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Dwords,
                         uint32_t* Buffer) {
  HwqDebugPrint(0x2, "Enter HwqReadAltRam function, Address: %x, BufferSize: %x\n", Address,
                Dwords);
  uint32_t size = 0;
  (void)HwqGetAltRamSize(Handle, &size);
  return HWQ_SLOT_CHECKED(ReadAltRam, HWQ_INVALID_PARAMETER, Address >= size || Buffer == nullptr,
                          Handle, Address, Dwords, Buffer);
}
HWQ_STATUS HwqWriteAltRam(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Dwords,
                          uint32_t* Buffer) {
  HwqDebugPrint(0x4, "Enter HwqWriteAltRam function, Address: %x, BufferSize: %x\n", Address,
                Dwords);
  uint32_t size = 0;
  (void)HwqGetAltRamSize(Handle, &size);
  return HWQ_SLOT_CHECKED(WriteAltRam, HWQ_INVALID_PARAMETER, Address >= size || Buffer == nullptr,
                          Handle, Address, Dwords, Buffer);
}

// Sideband fabric: only while the adapter allows it.
HWQ_STATUS HwqReadSidebandRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Port,
                                   uint32_t* Value) {
  HWQ_STATUS status;
  // Refusals are collected in status instead of returning at once, so that they too reach the
  // trace at the end.
  if (!_HwqHandleIsOpen(Handle)) {
    status = HWQ_INVALID_ADAPTER_HANDLE;
  } else if (Value == nullptr) {
    status = HWQ_INVALID_PARAMETER;
  } else if (!HwqIsSidebandAccessEnabled(Handle)) {
    status = HWQ_FEATURE_NOT_SUPPORTED;
  } else {
    status = HWQ_SLOT(ReadSidebandRegister, Handle, Offset, Port, Value);
  }
  // Reading *Value here is allowed because success can come only from the operation, which is not
  // reached with a null Value.
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x80, "Read SB QSBF Register offset 0x%08x = 0x%08x\n", Offset, *Value);
  } else {
    HwqDebugPrint(0x80, "FAILED to read SB QSBF Register offset 0x%08x\n", Offset);
  }
  return status;
}

HWQ_STATUS HwqWriteSidebandRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Port,
                                    uint32_t Value) {
  HWQ_STATUS status;
  // Same order of checks as the read, without a pointer to test: the handle first, then the
  // adapter's permission.
  if (!_HwqHandleIsOpen(Handle)) {
    status = HWQ_INVALID_ADAPTER_HANDLE;
  } else if (!HwqIsSidebandAccessEnabled(Handle)) {
    status = HWQ_FEATURE_NOT_SUPPORTED;
  } else {
    status = HWQ_SLOT(WriteSidebandRegister, Handle, Offset, Port, Value);
  }
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x100, "Written SB QSBF Register offset 0x%08x = 0x%08x\n", Offset, Value);
  } else {
    HwqDebugPrint(0x100, "FAILED to write SB QSBF Register offset 0x%08x\n", Offset);
  }
  return status;
}

bool HwqIsSidebandAccessEnabled(HWQ_ADAPTER_HANDLE Handle) {
  // The order matters: the record is read only after the handle has proved to be open.
  return _HwqHandleIsOpen(Handle) && Handle->SidebandAccessEnabled != 0;
}

// Flash sizes and module verification.
HWQ_STATUS HwqGetFlashPhysicalSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  *Size = Handle->FlashInfo.PhysicalSize;
  // The status tells whether the flash id could be looked up, not whether the size was stored;
  // *Size is already set when this fails.
  return HwqLookupFlashName(Handle->FlashInfo.FlashId, nullptr);
}

HWQ_STATUS HwqVerifyFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Image,
                                uint32_t Size) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  // Tested before the size query, so an unsupported module gets its own error code.
  if (!HwqIsFlashModuleSupported(Handle, Module)) {
    HwqDebugPrint(0x80000, "Error: Flash Module %d is not supported by thid device.\n", Module);
    return HWQ_WRONG_MODULE_FOR_DEVICE;
  }
  uint32_t moduleSize = 0;
  HWQ_STATUS status = HwqGetFlashModuleSize(Handle, Module, &moduleSize);
  if (status != HWQ_SUCCESS) return status;
  // The lengths must match exactly: for a module of 4096 bytes, an image of 4095 or 4097 is
  // refused before memory is allocated.
  if (moduleSize != Size) return HWQ_INVALID_PARAMETER;
  auto* buffer = static_cast<uint8_t*>(HwqAllocateMemory(moduleSize, __FILE__, __LINE__));
  if (buffer == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  status = HwqReadFlashModule(Handle, Module, 0, buffer, moduleSize);
  // The comparison needs a complete read, so a read failure keeps its own status. Differing
  // content gives the same code as a wrong length, and callers cannot tell the two apart by
  // status.
  if (status == HWQ_SUCCESS)
    status = memcmp(buffer, Image, moduleSize) == 0 ? HWQ_SUCCESS : HWQ_INVALID_PARAMETER;
  // Reached after a failed read or a mismatch as well, so the temporary copy is freed on every
  // path that allocated it.
  HwqFreeMemory(buffer, __FILE__, __LINE__);
  return status;
}

}  // extern "C"
