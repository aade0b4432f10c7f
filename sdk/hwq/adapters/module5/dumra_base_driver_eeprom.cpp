// The shadow RAM through the adapter's own NIC driver (the library's NIC-driver access mode):
// word and run reads, word writes and the checksum update as driver requests, a whole image as a
// module-0 update; and the slots that mode installs.
#include "dumra_module.h"

namespace {

constexpr HWQ_DEBUG_MASK kDriverEepromTrace = HWQ_DUMRA_TRACE_FLASH;
// The first number counts repeats and the second is the pause before each of them in milliseconds;
// the first attempt comes on top of the repeats.
constexpr uint32_t kDriverBusyRetries = 180000, kDriverBusyWaitMs = 1000;
// The limit is in milliseconds and the step in microseconds: 180,000 ms polled every 1,000 us
// allows up to 180,000 status queries over three minutes of delays.
constexpr uint32_t kDriverDoneWaitMs = 180000, kDriverDoneStepUs = 1000;
// The first two values go to the driver's WriteEeprom request, the third to NvmCommand, in the
// argument where the module writer passes its phases 0 to 2. The value 4 must therefore stay
// distinct from those phases.
constexpr uint32_t kDriverWriteWord = 3, kDriverSetWord = 1, kDriverUpdateChecksum = 4;
// Word 0x3F lies at byte 0x7E of the bank (0x3F * 2), the same place the blank-flash code fills
// when it computes the checksum itself.
constexpr uint16_t kDriverChecksumWord = 0x3F, kDriverChecksumBase = 0xBABA;

void DumraDriverEntry(const char* name) {
  HwqDebugPrint(HWQ_DUMRA_TRACE_ENTRY, "Entering %s\n", name);
}

// A driver request, repeated while the driver is busy (1 s apart, at most 180,000 times).
template <typename Call>
HWQ_STATUS DumraDriverEepromWhileBusy(Call call) {
  // The first attempt runs without a delay. Any status other than busy, success or error, ends the
  // loop at once, and if the driver is still busy after the last repeat the caller receives
  // HWQ_FLASH_BUSY.
  HWQ_STATUS status = call();
  for (uint32_t retries = 0; status == HWQ_FLASH_BUSY && retries < kDriverBusyRetries; ++retries) {
    HwqDelayMilliseconds(kDriverBusyWaitMs);
    status = call();
  }
  return status;
}

// The size check of every request: the last word lies below the size (the word read's limit is
// twice the size).
HWQ_STATUS DumraDriverEepromBounds(HWQ_ADAPTER_HANDLE handle, uint64_t last_word, bool word_read) {
  uint32_t size = 0;
  // Whatever made the size query fail, callers see HWQ_EEPROM_SIZE_INCORRECT; the original status
  // is dropped.
  if (HwqGetEepromSize(handle, &size) != HWQ_SUCCESS) {
    HwqDebugPrint(kDriverEepromTrace, "Error: Can not retrieve Eeprom size.\n");
    return HWQ_EEPROM_SIZE_INCORRECT;
  }
  // Doubling in 64 bits keeps a large size from wrapping. With a size of 0x8000, word reads reach
  // offset 0xFFFF while writes and run reads stop at 0x7FFF.
  const uint64_t limit = word_read ? uint64_t{size} * 2 : size;
  // last_word is the index of the final word touched, not a count, so an index equal to the limit
  // is already outside.
  if (last_word >= limit) {
    HwqDebugPrint(kDriverEepromTrace, word_read
                                          ? "Error: Offset is beyond Eeprom/Shadow RAM limit.\n"
                                          : "Error: Offset is beyond Eeprom limit.\n");
    return HWQ_INVALID_PARAMETER;
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraBaseDriverReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint16_t* Value) {
  DumraDriverEntry("_HwqDumraBaseDriverReadEeprom16");
  if (Value == nullptr) {
    HwqDebugPrint(kDriverEepromTrace, "Error: Invalid parameter.\n");
    return HWQ_INVALID_PARAMETER;
  }
  const HWQ_STATUS status = DumraDriverEepromBounds(Handle, Offset, true);
  if (status != HWQ_SUCCESS) return status;
  return DumraDriverEepromWhileBusy(
      [&] { return _HwqDumraBaseDriverServices()->ReadEeprom16(Handle, Offset, Value); });
}

HWQ_STATUS _HwqDumraBaseDriverReadEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                                 uint32_t Count, uint16_t* Words) {
  DumraDriverEntry("_HwqDumraBaseDriverReadEepromBuffer16");
  if (Words == nullptr || Count == 0) {
    HwqDebugPrint(kDriverEepromTrace, "Error: Invalid parameter.\n");
    return HWQ_INVALID_PARAMETER;
  }
  // The sum is formed in 64 bits so that a high Offset cannot wrap past the check. Count is known
  // to be nonzero here; a zero would turn Offset 0 into a huge last word. Offset 0x10 with Count 4
  // checks word 0x13.
  const HWQ_STATUS status = DumraDriverEepromBounds(Handle, uint64_t{Offset} + Count - 1, false);
  if (status != HWQ_SUCCESS) return status;
  // Word units become bytes, and the module 0 read picks the valid bank by itself. It is called
  // directly, not through the ReadFlashModule slot, so it does not depend on that slot being
  // installed. A repeat after a busy answer reads the whole run again from its start.
  return DumraDriverEepromWhileBusy([&] {
    return _HwqDumraBaseDriverReadFlashModule(Handle, 0, Offset * 2,
                                              reinterpret_cast<uint8_t*>(Words), Count * 2);
  });
}

HWQ_STATUS _HwqDumraBaseDriverWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                            uint16_t Value) {
  DumraDriverEntry("_HwqDumraBaseDriverWriteEeprom16");
  // Writes are held to the plain size, without the doubling that single-word reads get.
  HWQ_STATUS status = DumraDriverEepromBounds(Handle, Offset, false);
  if (status != HWQ_SUCCESS) return status;
  status = DumraDriverEepromWhileBusy([&] {
    return _HwqDumraBaseDriverServices()->WriteEeprom(Handle, kDriverWriteWord, Offset, Value);
  });
  if (status != HWQ_SUCCESS) return status;
  // Success from WriteEeprom means that the driver took the request, so its state is polled before
  // the result is reported.
  return _HwqDumraBaseDriverWaitForCompletion(Handle, kDriverDoneWaitMs, kDriverDoneStepUs);
}

// Works in two requests that must keep their order: word 0x3F is first set to 0xBABA, then command
// 4 has the driver update the checksum. Each request is followed by a wait, and a failure at one
// stage returns before the next is sent.
HWQ_STATUS _HwqDumraBaseDriverUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle) {
  DumraDriverEntry("_HwqDumraBaseDriverUpdateEepromChecksum");
  HWQ_STATUS status = DumraDriverEepromWhileBusy([&] {
    return _HwqDumraBaseDriverServices()->WriteEeprom(Handle, kDriverSetWord, kDriverChecksumWord,
                                                      kDriverChecksumBase);
  });
  if (status != HWQ_SUCCESS) return status;
  status = _HwqDumraBaseDriverWaitForCompletion(Handle, kDriverDoneWaitMs, kDriverDoneStepUs);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_FLASH, "Error: Waiting for completion timeout.\n");
    return status;
  }
  status = DumraDriverEepromWhileBusy([&] {
    // The command number carries the whole request, so pointer, offset, buffer and length are zero
    // or null.
    return _HwqDumraBaseDriverServices()->NvmCommand(Handle, kDriverUpdateChecksum, 0, 0, nullptr,
                                                     0);
  });
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_FLASH, "Error: Can't update EEPROM checksum.\n");
    return status;
  }
  status = _HwqDumraBaseDriverWaitForCompletion(Handle, kDriverDoneWaitMs, kDriverDoneStepUs);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(HWQ_DUMRA_TRACE_FLASH,
                  "Error: Waiting for checksum update completion timeout.\n");
  return status;
}

HWQ_STATUS _HwqDumraBaseDriverWriteSharedEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                     uint32_t Words, uint8_t SkipMac, uint8_t,
                                                     uint16_t*) {
  const char* name = "_HwqDumraBaseDriverWriteSharedEepromImage";
  DumraDriverEntry(name);
  if ((Handle->InitFlags & HWQ_DUMRA_INIT_EEPROM) == 0) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_EEPROM,
                  "%s: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the proper "
                  "init level.\n",
                  name);
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  // This has to come before the address step, which works on the image's words.
  if (Image == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  // A zero SkipMac keeps the device's own addresses: they are put into the caller's Image in
  // place, so the buffer can differ after the call. A nonzero value sends the image with the
  // addresses it carries.
  if (SkipMac == 0) {
    const HWQ_STATUS status = _HwqDumraPreserveMacAddresses(Handle, Image, Words);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_DUMRA_TRACE_EEPROM, "%s: Can not update image to write", name);
      return status;
    }
  }
  // Words becomes a byte count. The driver's module writer accepts just a length equal to the size
  // of the module, so a partial image is refused there.
  return HwqUpdateFlashModule(Handle, 0, reinterpret_cast<uint8_t*>(Image), Words * 2);
}

// Reads InitFlags once, so the flags have to be set before this call. Slots whose flag is clear
// keep what they held.
void _HwqDumraInstallBaseDriverOperations(HWQ_ADAPTER_STRUCTURE* Adapter) {
  AdapterOperationTable& ops = Adapter->Operations;
  if ((Adapter->InitFlags & HWQ_DUMRA_INIT_EEPROM) != 0) {
    ops.ReadEeprom16 = _HwqDumraBaseDriverReadEeprom16;
    ops.ReadEepromBuffer16 = _HwqDumraBaseDriverReadEepromBuffer16;
    ops.WriteEeprom16 = _HwqDumraBaseDriverWriteEeprom16;
    ops.UpdateEepromChecksum = _HwqDumraBaseDriverUpdateEepromChecksum;
    ops.WriteSharedEepromImage = _HwqDumraBaseDriverWriteSharedEepromImage;
  }
  if ((Adapter->InitFlags & HWQ_DUMRA_INIT_FLASH) == 0) return;
  ops.ReadFlash32 = _HwqDumraBaseDriverReadFlash32;
  ops.ReadFlash16 = _HwqDumraBaseDriverReadFlash16;
  ops.ReadFlash8 = _HwqDumraBaseDriverReadFlash8;
  ops.ReadFlashImage = _HwqDumraBaseDriverReadFlashImage;
  ops.GetFlashSize = _HwqDumraBaseDriverGetFlashSize;
  ops.ReadFlashModule = _HwqDumraBaseDriverReadFlashModule;
  ops.UpdateFlashModule = _HwqDumraBaseDriverUpdateFlashModule;
  // Both ownership functions return success without contacting the driver, so callers that bracket
  // their flash work with them run unchanged in this mode.
  ops.AcquireFlashOwnership = _HwqDumraBaseDriverAcquireFlashOwnership;
  ops.ReleaseFlashOwnership = _HwqDumraBaseDriverReleaseFlashOwnership;
  ops.VerifyNvm = _HwqDumraVerifyNvm;
  ops.WriteSharedFlashImageEx = _HwqDumraWriteSharedFlashImageEx;
}

}  // extern "C"
