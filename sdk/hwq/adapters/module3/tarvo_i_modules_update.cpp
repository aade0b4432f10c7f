// Reading and updating single NVM modules of the T104 and T106 classes: the T104 writes modules 7
// and 9 in place and every other module into the free area, whose pointer it then swaps with the
// module's; the T106 writes the free area under SW_FW_SYNC bit 9 and has the firmware
// authenticate (and for module 12 apply) the new module, keeping the LAN MAC address across it.
#include <algorithm>
#include <cstring>

#include "tarvo_i_flash.h"
#include "tarvo_i_modules.h"

namespace {

// Reads and replaces single flash modules for two adapter generations. A read goes through
// PrepareModuleRead, which bounds the request and yields an absolute flash offset, and then
// through the generation's own flash reader. An update goes through UpdateModuleAt, which builds
// the image and passes it to the generation's write function. The T104 writer finishes by swapping
// pointer words in the shadow RAM, while the T106 writer hands over to _HwqT106ApplyModuleUpdate.
// Both chain their steps on one status, so the first failure stops the later steps and its code is
// what the caller gets.
constexpr HWQ_DEBUG_MASK kUpdateTrace = HWQ_TARVO_TRACE_FLASH;
constexpr uint32_t kUpdateInProgress = 1u << 9;  // SW_FW_SYNC: a free-area write is under way
constexpr uint8_t kAuthenticateCommand = 0x34, kApplyCommand = 0x38;
constexpr uint32_t kAuthenticateTimeoutMs = 5000;
constexpr uint32_t kApplyCounter = 0x15F40;
// The wait for an applied firmware gives up after 200 polls 1 ms apart, about 200 ms; the 1000 ms
// settling delay is spent only once the apply has been seen to succeed.
constexpr uint32_t kApplyPolls = 200, kApplyPollMs = 1, kApplySettleMs = 1000;
// Two places for the same version: the first is a word index in the EEPROM, the second a byte
// offset into the module image.
constexpr uint32_t kPhyVersionWord = 0x19, kPhyVersionByte = 0x5FE;
// Must stay a multiple of four, since the read block is declared as kReadBlockBytes / 4 dwords.
constexpr uint32_t kReadBlockBytes = 1024;

// Translates a module number into the type that the authenticate command carries. Zero stands for
// a module without a type, and _HwqT106ApplyModuleUpdate turns it into HWQ_INVALID_PARAMETER, so a
// new module has to be added here before the T106 path can authenticate it.
uint32_t ModuleType(uint32_t module) {
  switch (module) {
    case HWQ_TARVO_MODULE_OPTION_ROM:
      return 0xFE;
    case HWQ_TARVO_MODULE_PHY_FIRMWARE:
      return 0x05;
    case HWQ_TARVO_MODULE_FIRMWARE:
      return 0x01;
    default:
      return 0;
  }
}

bool UpdateSupported(HWQ_ADAPTER_HANDLE handle, uint32_t module) {
  if (handle->MacType == HWQ_TARVO_T104) return _HwqT104IsFlashModuleSupported(handle, module);
  // Depends on the order of the MAC type values: HWQ_TARVO_T106EM_X and everything above it take
  // the Em check, and what is left after the T104 takes the plain T106 one.
  if (handle->MacType >= HWQ_TARVO_T106EM_X)
    return _HwqT106EmIsFlashModuleSupported(handle, module);
  return _HwqT106IsFlashModuleSupported(handle, module);
}

// The checks both generations make before reading: the count trimmed to the module, the region
// inside the flash. `offset` and `module_size` come back for the read.
HWQ_STATUS PrepareModuleRead(HWQ_ADAPTER_HANDLE handle, uint32_t module, uint32_t offset,
                             uint8_t* buffer, uint32_t* count, uint32_t* flash_offset) {
  if (buffer == nullptr || !UpdateSupported(handle, module)) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  // Refusing an offset at or past the end also keeps the unsigned size - offset below from
  // wrapping.
  if (HwqGetFlashModuleSize(handle, module, &size) != HWQ_SUCCESS || offset >= size)
    return HWQ_INVALID_PARAMETER;
  // Filled over the full requested count, before the trim, so that bytes past the module's end
  // come back as 0xFF. With a module of 0x1000 bytes, an offset of 0xFF0 and a count of 64, the
  // count drops to 16 and the last 48 bytes of the buffer stay 0xFF.
  std::memset(buffer, 0xFF, *count);
  if (size - offset < *count) {
    *count = size - offset;
    HwqDebugPrint(kUpdateTrace,
                  "Warning: Requested Offset+BufferSize overlaps module size.\n"
                  "Read size reduced to %d",
                  *count);
  }
  uint32_t module_offset = 0;
  const HWQ_STATUS status = handle->MacType == HWQ_TARVO_T104
                                ? _HwqT104GetFlashModuleOffset(handle, module, &module_offset)
                                : _HwqT106GetFlashModuleOffset(handle, module, &module_offset);
  if (status != HWQ_SUCCESS) return status;
  HwqDebugPrint(kUpdateTrace, "Requested to read Module=%d of size=0x%X from offset=0x%X", module,
                size, module_offset);
  uint32_t flash = 0;
  // The sum is made in 64 bits: in 32 bits a large module offset could wrap round and pass as
  // lying inside the flash.
  if (HwqGetFlashSize(handle, &flash) != HWQ_SUCCESS ||
      uint64_t{module_offset} + offset + *count > flash) {
    HwqDebugPrint(kUpdateTrace, "Error: Requested read region overlaps flash size!");
    return HWQ_INVALID_PARAMETER;
  }
  *flash_offset = module_offset + offset;
  return HWQ_SUCCESS;
}

// The merge both generations make: the module as it is with the data laid over it at the offset.
HWQ_STATUS UpdateModuleAt(HWQ_ADAPTER_HANDLE handle, uint32_t module, uint32_t offset,
                          uint8_t* data, uint32_t count,
                          HWQ_STATUS (*write)(HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint32_t)) {
  // The write function is the only part that differs by generation. It gets either the caller's
  // data or a merged copy of the whole module, and its status is returned unchanged.
  if (data == nullptr || !UpdateSupported(handle, module)) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  HWQ_STATUS status = HwqGetFlashModuleSize(handle, module, &size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "Error reading module size.\n");
    return status;
  }
  // Unlike a read, an update that runs past the module is refused, not trimmed. Comparing count
  // with size - offset, after offset >= size is ruled out, avoids an overflow in offset + count.
  if (offset >= size || count > size - offset) {
    HwqDebugPrint(kUpdateTrace, "Error: Requested Offset+BufferSize overlaps module size.\n");
    return HWQ_FLASH_BAD_IMAGE;
  }
  // At offset 0 nothing is read or merged: the writer gets the caller's data and count as they
  // are, not a buffer of the module's full size.
  if (offset == 0) {
    status = write(handle, module, data, count);
    if (status != HWQ_SUCCESS) HwqDebugPrint(kUpdateTrace, "Error writing module %d.\n", module);
    return status;
  }
  // Owned by this function and released on the common path below, so a failed read or write still
  // frees it.
  uint8_t* merged = static_cast<uint8_t*>(HwqAllocateMemory(size, __FILE__, __LINE__));
  if (merged == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  std::memset(merged, 0xFF, size);
  // The whole module is read first because the writers take an image from its first byte on. If
  // the read fails nothing is written, as the merged copy would lack the module's present
  // contents.
  status = HwqReadFlashModule(handle, module, 0, merged, size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "Error reading module %d.\n", module);
  } else {
    // For a module of 0x1000 bytes, an offset of 0x200 and a count of 0x100, bytes 0x200 to 0x2FF
    // are replaced and all 0x1000 bytes go to the writer.
    std::memcpy(merged + offset, data, count);
    status = write(handle, module, merged, size);
    if (status != HWQ_SUCCESS) HwqDebugPrint(kUpdateTrace, "Error writing module %d.\n", module);
  }
  HwqFreeMemory(merged, __FILE__, __LINE__);
  return status;
}

// Swaps two pointer words of the shadow RAM.
HWQ_STATUS SwapPointerWords(HWQ_ADAPTER_HANDLE handle, uint8_t a, uint8_t b) {
  // Both words are read before either is written, so a failed read leaves the pointers as they
  // were. If a holds 0x1000 and b holds 0x8000, a ends up with 0x8000 and b with 0x1000.
  uint16_t first = 0, second = 0;
  HWQ_STATUS status = HwqReadEeprom16(handle, a, &first);
  if (status == HWQ_SUCCESS) status = HwqReadEeprom16(handle, b, &second);
  if (status == HWQ_SUCCESS) status = HwqWriteEeprom16(handle, a, second);
  if (status == HWQ_SUCCESS) status = HwqWriteEeprom16(handle, b, first);
  return status;
}

// Wraps the flash write in the in-progress bit. Setting and clearing the bit each read the
// register again and change only that bit, so the other bits keep the values just read.
HWQ_STATUS WriteFreeArea(HWQ_ADAPTER_HANDLE handle, uint8_t* data, uint32_t count,
                         uint32_t target) {
  const uint32_t sync = tarvo_registers(TarvoHw(handle))->sw_fw_sync_reg;
  // A bit that is already set belongs to another update, so the function returns without writing
  // flash and without clearing it.
  if ((HwqReadMacRegister(handle, sync) & kUpdateInProgress) != 0) {
    HwqDebugPrint(kUpdateTrace,
                  "Another image update in progress, wait until it's finished and retry\n");
    return HWQ_UPDATE_IN_PROGRESS;
  }
  (void)HwqWriteMacRegister32(handle, sync, HwqReadMacRegister(handle, sync) | kUpdateInProgress);
  // The status is kept until the bit has been cleared; returning early on a failed write would
  // leave the bit set and make later updates answer HWQ_UPDATE_IN_PROGRESS.
  const HWQ_STATUS status = HwqWriteFlashRegion(handle, data, count, target, nullptr);
  (void)HwqWriteMacRegister32(handle, sync, HwqReadMacRegister(handle, sync) & ~kUpdateInProgress);
  return status;
}

}  // namespace

extern "C" {

// Count is passed by value, so a trimmed length is not reported to the caller; the bytes beyond it
// hold the 0xFF fill from PrepareModuleRead.
HWQ_STATUS _HwqT104ReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                   uint8_t* Buffer, uint32_t Count) {
  uint32_t at = 0;
  HWQ_STATUS status = PrepareModuleRead(Handle, Module, Offset, Buffer, &Count, &at);
  if (status == HWQ_SUCCESS) status = HwqMemReadFlashData(Handle, at, Count, Buffer, nullptr);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kUpdateTrace, "Error: _HwqT104ReadFlashModule returned %x\n", status);
  return status;
}

// Whole dwords through the firmware's flash read (by way of an aligned block), then the last one
// to three bytes one at a time.
HWQ_STATUS _HwqT106ReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                   uint8_t* Buffer, uint32_t Count) {
  uint32_t at = 0;
  HWQ_STATUS status = PrepareModuleRead(Handle, Module, Offset, Buffer, &Count, &at);
  // A count of 1030 gives 1028 whole bytes, read as chunks of 1024 and 4, and leaves two bytes for
  // the single-byte loop. If the preparation failed, neither loop runs, because both test the
  // status first.
  const uint32_t whole = Count & ~3u;
  // The firmware read fills dwords, while the caller's buffer may start at any byte address, so
  // each chunk lands here and is then copied out.
  uint32_t block[kReadBlockBytes / 4];
  for (uint32_t done = 0; status == HWQ_SUCCESS && done < whole;) {
    const uint32_t chunk = std::min(whole - done, kReadBlockBytes);
    status = _HwqTarvoHostIfReadFlashData(Handle, at + done, chunk, block, nullptr);
    if (status == HWQ_SUCCESS) std::memcpy(Buffer + done, block, chunk);
    done += chunk;
  }
  for (uint32_t i = whole; status == HWQ_SUCCESS && i < Count; ++i)
    status = _HwqTarvoHostIfReadFlash8(Handle, at + i, Buffer + i);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kUpdateTrace, "Error: _HwqT106ReadFlashModule returned %x\n", status);
  return status;
}

// Chooses the target area, checks that the image fits it and writes the image; the pointer words
// change only after the write has succeeded, so a failed write leaves them untouched.
HWQ_STATUS _HwqT104WriteFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Data,
                                    uint32_t Count) {
  const uint32_t target = Module == HWQ_TARVO_MODULE_OPTION_ROM ||
                                  Module == HWQ_TARVO_MODULE_PHY_FIRMWARE
                              ? Module
                              : HWQ_TARVO_MODULE_FREE_AREA;
  uint32_t offset = 0, size = 0;
  HWQ_STATUS status = _HwqT104GetFlashModuleOffset(Handle, target, &offset);
  if (status == HWQ_SUCCESS) status = HwqGetFlashModuleSize(Handle, target, &size);
  // The limit is the size of the area being written, which for a redirected module is the free
  // area and not the module's present size.
  if (status == HWQ_SUCCESS && Count > size) {
    HwqDebugPrint(kUpdateTrace, "Module too big for provisioning area.\n");
    status = HWQ_FLASH_TOO_SMALL;
  }
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "Writing new image to free area\n");
    status = HwqWriteFlashRegion(Handle, Data, Count, offset, nullptr);
  }
  // The free area becomes the module and the old module the free area.
  if (status == HWQ_SUCCESS && Module != HWQ_TARVO_MODULE_SHADOW_RAM &&
      Module != HWQ_TARVO_MODULE_OPTION_ROM) {
    // These are the shadow RAM word indexes at which the pointers are stored, not the flash
    // offsets they hold.
    uint8_t module_word = 0, target_word = 0;
    status = _HwqT104GetFlashModulePointer(Handle, Module, &module_word);
    if (status == HWQ_SUCCESS) status = _HwqT104GetFlashModulePointer(Handle, target, &target_word);
    if (status == HWQ_SUCCESS) status = SwapPointerWords(Handle, module_word, target_word);
    // The swap has changed shadow RAM words, so the checksums are recomputed before the update
    // counts as done.
    if (status == HWQ_SUCCESS) status = HwqUpdateAllChecksums(Handle);
    if (status == HWQ_SUCCESS && Module == HWQ_TARVO_MODULE_PHY_FIRMWARE)
      status = HwqResetExternalPhy(Handle);
  }
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kUpdateTrace, "Error: _HwqT104WriteFlashModule returned %x\n", status);
  return status;
}

// Has the firmware check the image already written to the free area, so the write must come first.
// For modules other than the firmware a successful authentication is the end; the firmware module
// also needs the apply command and a wait for its effect.
HWQ_STATUS _HwqT106ApplyModuleUpdate(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  const uint32_t type = ModuleType(Module);
  if (type == 0) return HWQ_INVALID_PARAMETER;
  tarvo_hw* hw = TarvoHw(Handle);
  // Flash ownership is held for the authenticate command alone. It is given back before the result
  // is looked at, so the failure path releases it too.
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 1);
  if (status != HWQ_SUCCESS) return status;
  // The command sits in the lowest byte, which makes the first dword 0xFF010034; the second dword
  // carries the module type.
  uint32_t authenticate[2] = {uint32_t{kAuthenticateCommand} | 0x00u << 8 | 0x01u << 16 |
                                  0xFFu << 24,
                              type};
  int32_t sent = tarvo_host_interface_command(hw, authenticate, sizeof(authenticate),
                                              kAuthenticateTimeoutMs, false);
  (void)HwqReleaseFlashOwnership(Handle);
  // Two things must hold: the command was delivered, and the status the firmware left for it
  // reports success. Either failure gives the same error code.
  if (sent != TARVO_SUCCESS || tarvo_get_hi_status(hw, nullptr) != TARVO_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "Error authenticating module 0x%02x\n", type);
    return HWQ_FLASH_AUTHENTICATION_FAILED;
  }
  if (Module != HWQ_TARVO_MODULE_FIRMWARE) return HWQ_SUCCESS;

  // Read before the apply command is sent; a value taken afterwards might already include the
  // increase that the loop waits for.
  const int32_t before = static_cast<int32_t>(HwqReadMacRegister(Handle, kApplyCounter));
  uint32_t apply[1] = {uint32_t{kApplyCommand} | 0xFFu << 24};
  sent = tarvo_host_interface_command(hw, apply, sizeof(apply), 0, false);
  if (sent != TARVO_SUCCESS) return HWQ_FLASH_AUTHENTICATION_FAILED;
  for (uint32_t poll = 0; poll < kApplyPolls; ++poll) {
    // Success is any rise above the earlier value. The comparison is signed, so a register that
    // reads 0xFFFFFFFF counts as -1 and does not pass for a rise above a count of zero or more.
    if (static_cast<int32_t>(HwqReadMacRegister(Handle, kApplyCounter)) > before) {
      HwqDebugPrint(kUpdateTrace, "Succesfully applied FW update\n");
      HwqDelayMilliseconds(kApplySettleMs);
      return HWQ_SUCCESS;
    }
    HwqDelayMilliseconds(kApplyPollMs);
  }
  return HWQ_FIRMWARE_AUTHENTICATION_TIMEOUT;
}

// The order matters: check the sizes, save the MAC address, write the free area, authenticate and
// apply, restore the MAC address, and for PHY firmware record the version and reset the PHY. The
// size checks come before any change to the flash.
HWQ_STATUS _HwqT106WriteFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Data,
                                    uint32_t Count) {
  uint32_t offset = 0, size = 0;
  HWQ_STATUS status = _HwqT106GetFlashModuleOffset(Handle, HWQ_TARVO_MODULE_FREE_AREA, &offset);
  if (status == HWQ_SUCCESS)
    status = HwqGetFlashModuleSize(Handle, HWQ_TARVO_MODULE_FREE_AREA, &size);
  if (status == HWQ_SUCCESS && Count > size) {
    HwqDebugPrint(kUpdateTrace, "Module too big for provisioning area.\n");
    status = HWQ_FLASH_TOO_SMALL;
  }
  // The PHY firmware carries its version word at bytes 0x5FE-0x5FF: a shorter one is refused
  // before anything is written.
  if (status == HWQ_SUCCESS && Module == HWQ_TARVO_MODULE_PHY_FIRMWARE &&
      Count < kPhyVersionByte + 2) {
    HwqDebugPrint(kUpdateTrace, "Module too small for its version word.\n");
    status = HWQ_FLASH_BAD_IMAGE;
  }
  // Filled before the flash is touched. The zeros are never written back, since the restore runs
  // only if this read and the steps after it succeeded.
  uint8_t mac[6] = {};
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "Upgrading NVM module - redirecting writes to 1st free area\n");
    HwqDebugPrint(kUpdateTrace, "Storing current MAC address.\n");
    status = HwqReadMacAddressFromEeprom(Handle, 0, mac);
    if (status != HWQ_SUCCESS) HwqDebugPrint(kUpdateTrace, "Error: Cannot read MAC address!\n");
  }
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "Writing new image to free area\n");
    status = WriteFreeArea(Handle, Data, Count, offset);
  }
  if (status == HWQ_SUCCESS) status = _HwqT106ApplyModuleUpdate(Handle, Module);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "Reverting MAC Address\n");
    status = HwqWriteMacAddressToEeprom(Handle, 0, mac);
    if (status == HWQ_SUCCESS) status = HwqUpdateAllChecksums(Handle);
  }
  // The version word lies under the checksum: the checksums are brought up to date after it.
  if (status == HWQ_SUCCESS && Module == HWQ_TARVO_MODULE_PHY_FIRMWARE) {
    // The image stores the version high byte first: bytes 0x12 and 0x34 give 0x1234. The earlier
    // size check, at least 0x600 bytes for PHY firmware, keeps both reads inside the data.
    const uint16_t version =
        static_cast<uint16_t>(Data[kPhyVersionByte] << 8 | Data[kPhyVersionByte + 1]);
    status = HwqWriteEeprom16(Handle, kPhyVersionWord, version);
    if (status == HWQ_SUCCESS) status = HwqUpdateAllChecksums(Handle);
    // The reset comes last, once the version word and the checksums have been stored without
    // error.
    if (status == HWQ_SUCCESS) status = HwqResetExternalPhy(Handle);
  }
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kUpdateTrace, "Error: _HwqT106WriteFlashModule returned %x\n", status);
  return status;
}

// Binds the shared merge to the T104 writer; data that starts inside the module is laid over its
// present contents, so the writer still gets a full image.
HWQ_STATUS _HwqT104UpdateFlashModuleAt(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                       uint32_t Offset, uint8_t* Data, uint32_t Count) {
  const HWQ_STATUS status =
      UpdateModuleAt(Handle, Module, Offset, Data, Count, _HwqT104WriteFlashModule);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kUpdateTrace, "Error: _HwqT104UpdateFlashModule returned %x\n", status);
  return status;
}
// Binds the shared merge to the T106 writer. For an offset above zero the writer's PHY version
// checks see the merged module, not just the caller's fragment.
HWQ_STATUS _HwqT106UpdateFlashModuleAt(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                       uint32_t Offset, uint8_t* Data, uint32_t Count) {
  const HWQ_STATUS status =
      UpdateModuleAt(Handle, Module, Offset, Data, Count, _HwqT106WriteFlashModule);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kUpdateTrace, "Error: _HwqT106UpdateFlashModule returned %x\n", status);
  return status;
}
// An update from the module's start, which takes the path without a merge.
HWQ_STATUS _HwqT104UpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Data,
                                     uint32_t Count) {
  return _HwqT104UpdateFlashModuleAt(Handle, Module, 0, Data, Count);
}
// As on the T104, offset 0 means that the data reaches the writer without the old module being
// read first.
HWQ_STATUS _HwqT106UpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Data,
                                     uint32_t Count) {
  return _HwqT106UpdateFlashModuleAt(Handle, Module, 0, Data, Count);
}

}  // extern "C"
