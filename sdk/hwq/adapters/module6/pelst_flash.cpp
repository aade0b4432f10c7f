// The switch's SPI flash: detection, ownership, single reads and writes, the image read, erase
// and programming (page by page for Atmel parts, in bursts for the others), and the flash slots.
#include <cstdio>
#include <cstring>

#include "pelst_flash_spi.h"

namespace {

// Usable size reported for any detected part, 1 MiB, whatever its physical capacity. Region bounds
// are checked against it, while the Atmel full erase goes by the physical size.
constexpr uint32_t kPelstReportedFlashBytes = 0x100000;
// Byte offset of the 32-bit ETrack ID in the flash. The private-parameter slot hands out the same
// number.
constexpr uint32_t kPelstETrackOffset = 84;
// Step of the region erase, 4096 bytes. It must stay a power of two because the rounding masks are
// built from it.
constexpr uint32_t kPelstSectorBytes = 0x1000;

// Whole milliseconds since start, rounded down. A zero tick rate yields 0 instead of a division by
// zero.
uint64_t PelstElapsedMs(uint64_t start) {
  const uint64_t per_ms = HwqGetTimeStampsPerMillisecond();
  return per_ms != 0 ? (HwqGetTimeStamp() - start) / per_ms : 0;
}

// Returns a reference into the adapter, so what detection stores through it is what later reads,
// erases and writes see.
HWQ_FLASH_INFO& PelstFlash(HWQ_ADAPTER_HANDLE handle) { return handle->FlashInfo; }

// The page size lives in the SmallSectorSize field. Detection sets it to 512 or 528 for Atmel
// parts and to 256 for Winbond parts; it is not the 4096-byte erase step.
uint32_t PelstPageSize(HWQ_ADAPTER_HANDLE handle) {
  return PelstFlash(handle).PartInfo.SmallSectorSize;
}

// Tells whether the cached flash ID is a known part. The getters return this after filling their
// output, so a caller can receive data together with a failure status.
HWQ_STATUS PelstLookupStatus(HWQ_ADAPTER_HANDLE handle) {
  return HwqLookupFlashName(PelstFlash(handle).FlashId, nullptr);
}

// Takes the flash in the given mode unless the adapter holds it already; *taken tells the caller
// to give it back.
HWQ_STATUS PelstTakeIfNeeded(HWQ_ADAPTER_HANDLE handle, bool write, bool* taken) {
  *taken = false;
  const HWQ_FLASH_INFO& flash = PelstFlash(handle);
  // Only ownership of the requested kind counts. When it is already held, *taken stays false, so
  // an inner operation does not release what its caller still needs.
  if (write ? flash.WriteOwnershipHeld : flash.ReadOwnershipHeld) return HWQ_SUCCESS;
  const HWQ_STATUS status = HwqAcquireFlashOwnership(handle, write ? 1 : 0);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Error: Failed to obtain flash ownership.\n",
                  "_HwqPelstFlash");
    return status;
  }
  *taken = true;
  return HWQ_SUCCESS;
}

void PelstGiveBack(HWQ_ADAPTER_HANDLE handle, bool taken) {
  if (taken) (void)HwqReleaseFlashOwnership(handle);
}

// Reports only when done is a multiple of 100 bytes, to keep the number of callbacks down. With
// total 1000 and done 300 it reports 30. The product is 64-bit because done * 100 passes 32 bits
// from about 43 MB on.
void PelstProgress(HWQ_PROGRESS_CALLBACK progress, uint32_t done, uint32_t total) {
  if (progress == nullptr || total == 0 || done % 100 != 0) return;
  _HwqReportFlashProgress(progress, static_cast<uint32_t>(uint64_t{done} * 100 / total));
}

// Opcode 6 is the SPI write-enable command and 4, below, the write-disable. Neither carries an
// address, so the opcode sits in the low byte instead of bits 24-31. The mask keeps the low 11
// bits of the control register and replaces the rest.
HWQ_STATUS PelstWriteEnable(HWQ_ADAPTER_HANDLE handle) {
  return _HwqPelstSpiCommand(handle, 6, (_HwqPelstSpiControl(handle) & 0x7FF) | 0xC800);
}
HWQ_STATUS PelstWriteDisable(HWQ_ADAPTER_HANDLE handle) {
  return _HwqPelstSpiCommand(handle, 4, (_HwqPelstSpiControl(handle) & 0x7FF) | 0xC800);
}

// Sends the standard JEDEC ID command, 0x9F. The caller finds the manufacturer in bits 24-31, the
// device byte in 16-23 and the capacity byte in 8-15, and rejects all zeros or all ones as no
// answer.
uint32_t PelstReadJedecId(HWQ_ADAPTER_HANDLE handle) {
  (void)_HwqPelstSpiCommand(handle, 0x9F, (_HwqPelstSpiControl(handle) & 0x400) | 0xE800);
  return _HwqPelstReadSpiData(handle);
}

// Reads the status register of an Atmel DataFlash part. Detection uses bit 0 for the page size
// mode and bit 1 for sector protection.
uint32_t PelstAtmelStatus(HWQ_ADAPTER_HANDLE handle) {
  (void)_HwqPelstSpiCommand(handle, 0xD7, (_HwqPelstSpiControl(handle) & 0x7FF) | 0x2E800);
  return _HwqPelstReadSpiData(handle);
}

// Packs the opcode into the top byte and a 24-bit address below it. It does not wait for the
// erase, so callers check _HwqPelstIsFlashBusy before sending the next one.
HWQ_STATUS PelstSectorErase(HWQ_ADAPTER_HANDLE handle, uint32_t address, uint32_t control) {
  const uint32_t opcode = PelstFlash(handle).PartInfo.SmallSectorEraseOpcode;
  return _HwqPelstSpiCommand(handle, opcode << 24 | (address & 0xFFFFFF), control);
}

// Takes the flash through bit 0 of the lock register, then saves the two hold registers and fills
// them with ones. PelstRelease undoes both. The requested mode is not used: reading and writing
// take the same lock.
HWQ_STATUS PelstAcquire(HWQ_ADAPTER_HANDLE handle, uint8_t) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_FLASH, "Entering %s\n",
                "_HwqPelstAcquireFlashOwnership");
  HWQ_PELST_CONTEXT* context = PelstContext(handle);
  for (int attempt = 0; attempt < 10; ++attempt) {
    uint32_t lock = 0;
    const HWQ_STATUS read = _HwqPelstReadMacRegister32(handle, HWQ_PELST_FLASH_LOCK, &lock);
    if (read != HWQ_SUCCESS) return read;
    if ((lock & 1) == 0) {
      (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_FLASH_LOCK, 1);
      uint32_t low = 0, high = 0;
      (void)_HwqPelstReadMacRegister32(handle, HWQ_PELST_FLASH_HOLD_LOW, &low);
      (void)_HwqPelstReadMacRegister32(handle, HWQ_PELST_FLASH_HOLD_HIGH, &high);
      // Kept in the context for PelstRelease to write back. While the lock bit is set a second
      // acquire never gets here, so the saved value is not replaced by the all-ones pattern.
      context->SavedFlashLock = uint64_t{high} << 32 | low;
      (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_FLASH_HOLD_LOW, 0xFFFFFFFF);
      (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_FLASH_HOLD_HIGH, 0xFFFFFFFF);
      HwqDelayMilliseconds(100);
      return HWQ_SUCCESS;
    }
    // Ten attempts with this pause make a busy lock fail after about 8 seconds, the time a caller
    // may be blocked.
    HwqDelayMilliseconds(800);
  }
  return HWQ_TIMEOUT_ERROR;
}

// Works in the reverse order of PelstAcquire: the hold registers are restored before the lock bit
// is cleared, so the next owner saves the original values and not the all-ones pattern.
HWQ_STATUS PelstRelease(HWQ_ADAPTER_HANDLE handle) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_FLASH, "Entering %s\n",
                "_HwqPelstReleaseFlashOwnership");
  const uint64_t saved = PelstContext(handle)->SavedFlashLock;
  (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_FLASH_HOLD_LOW, static_cast<uint32_t>(saved));
  (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_FLASH_HOLD_HIGH,
                                    static_cast<uint32_t>(saved >> 32));
  // The register is read back so that clearing bit 0 leaves its other bits as they are.
  uint32_t lock = 0;
  (void)_HwqPelstReadMacRegister32(handle, HWQ_PELST_FLASH_LOCK, &lock);
  (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_FLASH_LOCK, lock & ~1u);
  return HWQ_SUCCESS;
}

// Sends just the command. Unlike PelstWriteFlash, it neither takes ownership nor enables the SPI
// interface, so both are up to the caller.
HWQ_STATUS PelstFlashWriteEnable(HWQ_ADAPTER_HANDLE handle) {
  (void)PelstWriteEnable(handle);
  return HWQ_SUCCESS;
}
HWQ_STATUS PelstFlashWriteDisable(HWQ_ADAPTER_HANDLE handle) {
  (void)PelstWriteDisable(handle);
  return HWQ_SUCCESS;
}

HWQ_STATUS PelstGetFlashId(HWQ_ADAPTER_HANDLE handle, uint16_t* id) {
  if (id == nullptr) return HWQ_INVALID_PARAMETER;
  // Detects the part on first use and is answered from the cached ID later. Detection also returns
  // success when no ID could be read, so the lookup at the end decides what the caller is told.
  const HWQ_STATUS status = _HwqPelstGetFlashInformation(handle);
  if (status != HWQ_SUCCESS) return status;
  *id = PelstFlash(handle).FlashId;
  return PelstLookupStatus(handle);
}

// Gives the usable size, not the physical one. It starts no detection, so the value is whatever
// FlashInfo holds at the time.
HWQ_STATUS PelstGetFlashSize(HWQ_ADAPTER_HANDLE handle, uint32_t* size) {
  if (size == nullptr) return HWQ_INVALID_PARAMETER;
  *size = PelstFlash(handle).UsableSize;
  return PelstLookupStatus(handle);
}

// Copies the whole structure, so the caller gets a snapshot that later detection does not update.
HWQ_STATUS PelstGetFlashInfo(HWQ_ADAPTER_HANDLE handle, HWQ_FLASH_INFO* info) {
  if (info == nullptr) return HWQ_INVALID_PARAMETER;
  *info = PelstFlash(handle);
  return PelstLookupStatus(handle);
}

// Single read of 1, 2 or 4 bytes in one SPI transaction. The width is checked before ownership is
// taken, so a bad width has nothing to undo. *out is untouched if ownership fails, but is written
// even when the command itself reports an error.
HWQ_STATUS PelstReadFlash(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t* out,
                          uint32_t width) {
  uint32_t count_bits;
  switch (width) {
    case 1: count_bits = 0x20000; break;
    case 2: count_bits = 0x40000; break;
    case 4: count_bits = 0; break;
    default: return HWQ_INVALID_PARAMETER;
  }
  bool taken = false;
  HWQ_STATUS status = PelstTakeIfNeeded(handle, false, &taken);
  if (status != HWQ_SUCCESS) return status;
  _HwqPelstSpiEnable(handle);
  // Parts with 528-byte pages take the page number above a 10-bit byte index. Offset 1000 is page
  // 1, byte 472, and becomes 1 << 10 | 472 = 1496.
  if (PelstPageSize(handle) == 528) offset = (offset / 528) << 10 | (offset % 528);
  const uint32_t opcode = PelstFlash(handle).PartInfo.ReadOpcode;
  const uint32_t control = (_HwqPelstSpiControl(handle) & 0x400) | count_bits | 0x6800;
  status = _HwqPelstSpiCommand(handle, opcode << 24 | (offset & 0xFFFFFF), control);
  // The first flash byte arrives in the highest position. Bytes 11 22 33 44 read as 0x11223344,
  // and the swap below turns them into 0x44332211.
  const uint32_t data = _HwqPelstReadSpiData(handle);
  // The transaction ends from the read's own control word: the data never reaches the clock bits.
  (void)_HwqPelstSetSpiControlRegister(handle, (control & 0x7FF) | HWQ_PELST_SPI_END);
  _HwqPelstSpiDisable(handle);
  PelstGiveBack(handle, taken);
  // Bytes come most significant first; callers get them little-endian.
  if (width == 1)
    *out = data & 0xFF;
  else if (width == 2)
    *out = ((data & 0xFF) << 8) | ((data >> 8) & 0xFF);
  else
    *out = __builtin_bswap32(data);
  return status;
}

// Programs 1, 2 or 4 bytes as one transaction between a write enable and a write disable. Nothing
// is erased here. The busy check decides the result, and a part that stays busy gives
// HWQ_TIMEOUT_ERROR.
HWQ_STATUS PelstWriteFlash(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t value,
                           uint32_t width) {
  uint32_t data;
  uint32_t count_bits;
  switch (width) {
    case 1: data = value & 0xFF; count_bits = 0x20000; break;
    // The low byte must go out first, so the value is swapped: 0x1234 becomes 0x3412. This mirrors
    // the swap in PelstReadFlash, so a value reads back as it was written.
    case 2: data = ((value & 0xFF) << 8) | ((value >> 8) & 0xFF); count_bits = 0x40000; break;
    case 4: data = __builtin_bswap32(value); count_bits = 0; break;
    default: return HWQ_INVALID_PARAMETER;
  }
  bool taken = false;
  HWQ_STATUS status = PelstTakeIfNeeded(handle, true, &taken);
  if (status != HWQ_SUCCESS) return status;
  _HwqPelstSpiEnable(handle);
  (void)PelstWriteEnable(handle);
  (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_SPI_TX_DATA, data);
  // The data register is already loaded at this point, since the command that follows starts the
  // transfer.
  const uint32_t opcode = PelstFlash(handle).PartInfo.ProgramOpcode;
  (void)_HwqPelstSpiCommand(handle, opcode << 24 | (offset & 0xFFFFFF),
                            (_HwqPelstSpiControl(handle) & 0x7FF) | count_bits | 0x6800);
  // A true result is treated as a failed write, but the code still goes on to disable writing,
  // switch off the SPI interface and give the flash back.
  if (_HwqPelstIsFlashBusy(handle)) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Flash programming FAILED!\n",
                  "_HwqPelstWriteFlash");
    status = HWQ_TIMEOUT_ERROR;
  } else {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "%s: Flash Write DONE.\n", "_HwqPelstWriteFlash");
  }
  (void)PelstWriteDisable(handle);
  _HwqPelstSpiDisable(handle);
  PelstGiveBack(handle, taken);
  return status;
}

HWQ_STATUS PelstReadFlash32(HWQ_ADAPTER_HANDLE h, uint32_t offset, uint32_t* value) {
  // The check belongs here because PelstReadFlash writes through the pointer without testing it.
  if (value == nullptr) return HWQ_INVALID_PARAMETER;
  return PelstReadFlash(h, offset, value, 4);
}
HWQ_STATUS PelstReadFlash16(HWQ_ADAPTER_HANDLE h, uint32_t offset, uint16_t* value) {
  if (value == nullptr) return HWQ_INVALID_PARAMETER;
  // Starts at zero because *value is assigned even on failure. A 16-bit or 8-bit read that cannot
  // get the flash therefore returns 0, while the 32-bit one leaves the caller's value alone.
  uint32_t v = 0;
  const HWQ_STATUS status = PelstReadFlash(h, offset, &v, 2);
  *value = static_cast<uint16_t>(v);
  return status;
}
HWQ_STATUS PelstReadFlash8(HWQ_ADAPTER_HANDLE h, uint32_t offset, uint8_t* value) {
  if (value == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t v = 0;
  const HWQ_STATUS status = PelstReadFlash(h, offset, &v, 1);
  *value = static_cast<uint8_t>(v);
  return status;
}
HWQ_STATUS PelstWriteFlash32(HWQ_ADAPTER_HANDLE h, uint32_t offset, uint32_t value) {
  return PelstWriteFlash(h, offset, value, 4);
}
HWQ_STATUS PelstWriteFlash16(HWQ_ADAPTER_HANDLE h, uint32_t offset, uint16_t value) {
  return PelstWriteFlash(h, offset, value, 2);
}
HWQ_STATUS PelstWriteFlash8(HWQ_ADAPTER_HANDLE h, uint32_t offset, uint8_t value) {
  return PelstWriteFlash(h, offset, value, 1);
}

// Streams the flash from address 0 in one long transaction: one header with the read opcode, then
// chunks of up to 4 bytes until length bytes are in. This saves sending opcode and address for
// each word, as PelstReadFlash does.
HWQ_STATUS PelstReadFlashImage(HWQ_ADAPTER_HANDLE handle, uint8_t* buffer, uint32_t* length,
                               HWQ_PROGRESS_CALLBACK progress) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_FLASH, "Entering %s\n",
                "_HwqPelstReadFlashImage");
  if (length == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  (void)HwqGetFlashSize(handle, &size);
  // Doubles as the size query: a null buffer or a short length returns HWQ_NOT_ENOUGH_SPACE with
  // the needed size in *length.
  if (buffer == nullptr || *length < size) {
    *length = size;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "Using Tovra way, Spi Speed: 0x%03x\n", 0);
  const uint64_t start = HwqGetTimeStamp();
  bool taken = false;
  HWQ_STATUS status = PelstTakeIfNeeded(handle, false, &taken);
  if (status != HWQ_SUCCESS) return status;
  _HwqPelstSpiEnable(handle);
  const uint32_t opcode = PelstFlash(handle).PartInfo.ReadOpcode;
  (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_SPI_HEADER, opcode << 24);
  uint32_t k = (_HwqPelstSpiControl(handle) & 0x400) | HWQ_PELST_SPI_SEND_HEADER;
  // The caller's length sets the amount read, not the flash size, so the buffer must really hold
  // that many bytes.
  const uint32_t total = *length;
  for (uint32_t done = 0; done < total;) {
    // The last chunk may be short: a length of 10 is read as 4, 4 and 2 bytes.
    const uint32_t n = total - done < 4 ? total - done : 4;
    const uint32_t word = k | HWQ_PELST_SPI_SHIFT | (n & 3) << 19;
    (void)_HwqPelstSetSpiControlRegister(handle, word);
    uint32_t data = 0;
    const HWQ_STATUS read = _HwqPelstReadMacRegister32(handle, HWQ_PELST_SPI_RX_DATA, &data);
    if (read != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "ERROR 0x%X: Read flash failed.\n", read);
      // Leaves the loop instead of returning, so the transaction is still ended, the SPI interface
      // disabled and the ownership given back. The buffer then holds only the chunks read so far.
      status = read;
      break;
    }
    // The n bytes sit at the low end of the word with the first one highest. For n = 2 and data
    // 0x1122 the buffer gets 0x11, then 0x22.
    for (uint32_t i = 0; i < n; ++i)
      buffer[done + i] = static_cast<uint8_t>(data >> (8 * (n - 1 - i)));
    k = word & 0x7FF;  // only the first chunk sends the header
    done += n;
    PelstProgress(progress, done, total);
  }
  (void)_HwqPelstSetSpiControlRegister(handle, k | HWQ_PELST_SPI_END);
  _HwqPelstSpiDisable(handle);
  PelstGiveBack(handle, taken);
  HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "%s: ReadFlash TimeElapsed: %d ms.\n",
                "_HwqPelstReadFlashImage", static_cast<int>(PelstElapsedMs(start)));
  return status;
}

// Erases the whole part with one command. It takes ownership outright instead of through
// PelstTakeIfNeeded, and always releases it at the end.
HWQ_STATUS PelstEraseChip(HWQ_ADAPTER_HANDLE handle) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_FLASH, "Entering %s\n",
                "_HwqPelstEraseFlash");
  HWQ_STATUS status = HwqAcquireFlashOwnership(handle, 1);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Error: Failed to obtain flash ownership.\n",
                  "_HwqPelstEraseFlash");
    return status;
  }
  _HwqPelstSpiEnable(handle);
  (void)PelstWriteEnable(handle);
  // This command has no address, so the opcode goes in unshifted, unlike the sector erase.
  const uint32_t opcode = PelstFlash(handle).PartInfo.ChipEraseOpcode;
  (void)_HwqPelstSpiCommand(handle, opcode, (_HwqPelstSpiControl(handle) & 0x7FF) | 0xC800);
  if (_HwqPelstIsFlashBusy(handle)) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: ERASE FAILED!\n", "_HwqPelstEraseFlash");
    status = HWQ_FLASH_WRITE_FAILED;
  }
  (void)PelstWriteDisable(handle);
  _HwqPelstSpiDisable(handle);
  (void)HwqReleaseFlashOwnership(handle);
  return status;
}

// Erases an Atmel part block by block, eight pages at a time, checking for completion after each.
// The first failing block ends the loop, and the blocks before it stay erased.
HWQ_STATUS PelstEraseAtmel(HWQ_ADAPTER_HANDLE handle) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_FLASH, "Entering %s\n",
                "_HwqPelstEraseFlashAtmel");
  const uint32_t page = PelstPageSize(handle);
  // Uses the physical size, so the area beyond the reported 1 MiB is erased too. A 2 MiB part with
  // 512-byte pages has 2097152 / 4096 = 512 blocks. An unset page size gives zero blocks, and
  // nothing is erased.
  const uint32_t blocks = page != 0 ? PelstFlash(handle).PhysicalSize / (page * 8) : 0;
  HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "PageSize: %d, Number of blocks: %d\n", page, blocks);
  HWQ_STATUS status = HwqAcquireFlashOwnership(handle, 1);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Error: Failed to obtain flash ownership.\n",
                  "_HwqPelstEraseFlashAtmel");
    return status;
  }
  _HwqPelstSpiEnable(handle);
  (void)PelstWriteEnable(handle);
  // Computed once because it is the same for each block. Only bit 10 of the current control
  // register is carried over.
  const uint32_t control = (_HwqPelstSpiControl(handle) & 0x400) | 0x4800;
  for (uint32_t block = 0; block < blocks; ++block) {
    (void)PelstSectorErase(handle, block << 12, control);
    if (_HwqPelstIsFlashBusy(handle)) {
      HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: ERASE FAILED (block %d)!\n",
                    "_HwqPelstEraseFlashAtmel", block);
      status = HWQ_FLASH_WRITE_FAILED;
      break;
    }
  }
  (void)PelstWriteDisable(handle);
  _HwqPelstSpiDisable(handle);
  (void)HwqReleaseFlashOwnership(handle);
  return status;
}

// Atmel parts go through the block loop, the others through the single chip erase. The status is
// that of the chosen path, and the time is logged on failure as well.
HWQ_STATUS PelstEraseFlashImage(HWQ_ADAPTER_HANDLE handle) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_FLASH, "Entering %s\n",
                "_HwqPelstEraseFlashImage");
  const uint64_t start = HwqGetTimeStamp();
  const HWQ_STATUS status =
      _HwqPelstIsAtmel(handle) ? PelstEraseAtmel(handle) : PelstEraseChip(handle);
  HwqDebugPrint(HWQ_PELST_TRACE_FLASH,
                "%s: Flash Erase finished with status 0x%08x. TimeElapsed: %d ms.\n",
                "_HwqPelstEraseFlashImage", status, static_cast<int>(PelstElapsedMs(start)));
  return status;
}

// Erases whole 4096-byte sectors, so data ahead of offset in its first sector is lost as well. A
// size of 0 on a range that passes the bounds check erases nothing and succeeds.
HWQ_STATUS PelstEraseFlashRegion(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t size) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_FLASH, "Entering %s\n",
                "_HwqPelstEraseFlashRegion");
  const uint64_t start_address = offset & ~uint64_t{kPelstSectorBytes - 1};
  // The size is rounded up to full sectors: 0x1001 becomes 0x2000. The sum is 64-bit so that it
  // cannot wrap; start 0xFFFFF000 plus 0x2000 would otherwise end at 0x1000 and pass the check
  // below.
  const uint64_t end =
      start_address + ((uint64_t{size} + kPelstSectorBytes - 1) & ~uint64_t{kPelstSectorBytes - 1});
  HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "%s: Calculated Start: 0x%08x, End 0x%08x\n",
                "_HwqPelstEraseFlashRegion", static_cast<uint32_t>(start_address),
                static_cast<uint32_t>(end));
  const uint32_t flash_size = PelstFlash(handle).UsableSize;
  // Checked before the flash is taken, so a refused region touches no hardware. An end equal to
  // the flash size is allowed.
  if (end > flash_size) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR,
                  "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n", offset,
                  size, flash_size);
    return HWQ_INVALID_PARAMETER;
  }
  bool taken = false;
  HWQ_STATUS status = PelstTakeIfNeeded(handle, true, &taken);
  if (status != HWQ_SUCCESS) return status;
  _HwqPelstSpiEnable(handle);
  (void)PelstWriteEnable(handle);
  const uint64_t started = HwqGetTimeStamp();
  const bool atmel = _HwqPelstIsAtmel(handle);
  for (uint64_t a = start_address; a < end; a += kPelstSectorBytes) {
    // SPI NOR parts clear their write-enable latch after each erase, so the command is repeated
    // for every sector. Atmel parts get it once, before the loop.
    if (!atmel) (void)PelstWriteEnable(handle);
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "%s: Erasing Sector %d...\n", "_HwqPelstEraseFlashRegion",
                  static_cast<int>(a));
    (void)PelstSectorErase(handle, static_cast<uint32_t>(a),
                           (_HwqPelstSpiControl(handle) & 0x7FF) | 0x4800);
    if (_HwqPelstIsFlashBusy(handle)) {
      HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Sector Erase FAILED! (sector %d)\n",
                    "_HwqPelstEraseFlashRegion", static_cast<int>(a));
      // Stops at the first sector that fails. Those before it remain erased, so a failed call can
      // leave the region partly blank.
      status = HWQ_TIMEOUT_ERROR;
      break;
    }
  }
  (void)PelstWriteDisable(handle);
  _HwqPelstSpiDisable(handle);
  PelstGiveBack(handle, taken);
  if (status == HWQ_SUCCESS)
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "%s: Flash Sector Erase DONE. TimeElapsed: %d ms.\n",
                  "_HwqPelstEraseFlashRegion", static_cast<int>(PelstElapsedMs(started)));
  return status;
}

// The checks and the erase both programming paths start with.
HWQ_STATUS PelstPrepareWrite(HWQ_ADAPTER_HANDLE handle, const uint8_t* image, uint32_t size,
                             uint32_t offset, bool atmel) {
  // No ownership is held across this function: the erase takes and releases the flash itself, and
  // the programming step that follows takes it again.
  uint32_t flash_size = 0;
  const HWQ_STATUS sized = HwqGetFlashSize(handle, &flash_size);
  if (sized != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Flash size cannot be defined\n",
                  "_HwqPelstWriteFlashRegion");
    return sized;
  }
  HwqDebugPrint(
      HWQ_PELST_TRACE_FLASH,
      atmel ? "Using FlashSize: %d KB, PageSize: %d\n" : "FlashSize: %d KB, PageSize: %d\n",
      flash_size / 1024, PelstPageSize(handle));
  // Runs before the erase, so an image that does not fit leaves the old contents in place. The
  // 64-bit sum keeps a large offset from wrapping to a small number, and an image that ends
  // exactly at the flash size passes.
  if (image == nullptr || size == 0 || uint64_t{size} + offset > flash_size) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "Flash image doesn't fit flash device\n");
    return HWQ_FLASH_BAD_IMAGE;
  }
  if (atmel)
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "Erasing flash...\n");
  else
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "%s: Erasing...\n", "_HwqPelstWriteWholeFlash");
  // Only an image that starts at 0 and fills the reported size uses the full erase. Anything
  // smaller erases by region, to spare the sectors outside it.
  const HWQ_STATUS erased = (offset == 0 && size == flash_size)
                                ? HwqEraseFlashImage(handle)
                                : HwqEraseFlashRegion(handle, offset, size);
  if (erased != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "Flash could not be erased\n");
    return erased;
  }
  return HWQ_SUCCESS;
}

// Programs one page per transaction: header with the page address, the page's data in 4-byte
// steps, end of transaction, busy check. The area must have been erased, which PelstPrepareWrite
// sees to.
HWQ_STATUS PelstWriteAtmel(HWQ_ADAPTER_HANDLE handle, const uint8_t* image, uint32_t size,
                           uint32_t offset, HWQ_PROGRESS_CALLBACK progress) {
  const uint32_t page = PelstPageSize(handle);
  // Guards the divisions below against a part whose page size was never set.
  if (page == 0) return HWQ_FLASH_BAD_IMAGE;
  // A partial last page counts as a full one: 1000 bytes with 512-byte pages give 2 pages.
  const uint32_t pages = size / page + (size % page != 0 ? 1 : 0);
  HwqDebugPrint(
      HWQ_PELST_TRACE_FLASH,
      "Programming FLASH using page-by-page programming (Offset=%d, ImageSize=%d, Pages: %d, "
      "ImageSize/PageSize: %d. Speed: 0x%02x)\n",
      offset, size, pages, size / page, 0);
  HWQ_STATUS status = HwqAcquireFlashOwnership(handle, 1);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Error: Failed to obtain flash ownership.\n",
                  "_HwqPelstWriteFlashAtmel");
    return status;
  }
  _HwqPelstSpiEnable(handle);
  (void)PelstWriteEnable(handle);
  const uint32_t opcode = PelstFlash(handle).PartInfo.ProgramOpcode;
  // Counts bytes sent including padding, so it can run past size. In the case of 1000 bytes and
  // two 512-byte pages it ends at 1024, which is why it is compared with size before it indexes
  // the image or is reported as progress.
  uint32_t position = 0;
  for (uint32_t p = 0; p < pages; ++p) {
    (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_SPI_HEADER,
                                      opcode << 24 | ((offset + position) & 0xFFFFFF));
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "==== Page %4d start (Address=0x%08x)\n", p,
                  offset + position);
    // Each page starts a new transaction, so the flag that sends the header is set again here and
    // dropped after the first word.
    uint32_t k = (_HwqPelstSpiControl(handle) & 0x400) | HWQ_PELST_SPI_SEND_HEADER;
    for (uint32_t step = 0; step < page; step += 4) {
      const uint32_t n = page - step < 4 ? page - step : 4;
      k |= (n & 3) << 19;
      uint32_t data = 0;
      for (uint32_t i = 0; i < n; ++i) {
        // Bytes past the end of the image are sent as 0xFF, the value of erased flash, so the rest
        // of the page stays blank.
        uint8_t byte = 0xFF;
        if (position < size) {
          byte = image[position];
        } else {
          HwqDebugPrint(HWQ_PELST_TRACE_FLASH,
                        "Filling rest of the page: %d of %d (compoundNum=%d, TxData=0x%08x)\n",
                        step + i, page, n, data);
        }
        // Packs the first byte highest, the order in which bytes leave: 11 22 33 44 become
        // 0x11223344.
        data = data << 8 | byte;
        ++position;
      }
      (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_SPI_TX_DATA, data);
      const uint32_t word = k | HWQ_PELST_SPI_SHIFT;
      (void)_HwqPelstSetSpiControlRegister(handle, word);
      k = word & 0x7FF;
      PelstProgress(progress, position < size ? position : size, size);
    }
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH,
                  "++++ Page %4d DONE  (Index  =0x%08x), releasing chip select\n", p, position);
    (void)_HwqPelstSetSpiControlRegister(handle,
                                         (_HwqPelstSpiControl(handle) & 0x7FF) | HWQ_PELST_SPI_END);
    // The page must be finished before the next one is sent. If it is not, the loop ends with
    // HWQ_FLASH_BUSY, and the pages already written stay in the flash.
    if (_HwqPelstIsFlashBusy(handle)) {
      HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Flash programming FAILED!\n",
                    "_HwqPelstWriteFlashAtmel");
      status = HWQ_FLASH_BUSY;
      break;
    }
  }
  (void)PelstWriteDisable(handle);
  _HwqPelstSpiDisable(handle);
  (void)HwqReleaseFlashOwnership(handle);
  return status;
}

// Programs in bursts: within a page only the first word carries the header, and the others follow
// in the same transaction. At each page boundary the burst is closed and a new one opened. Unlike
// the Atmel path, the last page is not padded.
HWQ_STATUS PelstWriteWhole(HWQ_ADAPTER_HANDLE handle, const uint8_t* image, uint32_t size,
                           uint32_t offset, HWQ_PROGRESS_CALLBACK progress) {
  HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "%s: Programming FLASH using Tovra way\n",
                "_HwqPelstWriteWholeFlash");
  HWQ_STATUS status = HwqAcquireFlashOwnership(handle, 1);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Error: Failed to obtain flash ownership.\n",
                  "_HwqPelstWriteWholeFlash");
    return status;
  }
  // Falls back to 256 bytes when detection left no page size, which also keeps the modulo below
  // from dividing by zero.
  const uint32_t page = PelstPageSize(handle) != 0 ? PelstPageSize(handle) : 256;
  const uint32_t opcode = PelstFlash(handle).PartInfo.ProgramOpcode;
  _HwqPelstSpiEnable(handle);
  (void)PelstWriteEnable(handle);
  uint32_t k = 0;
  for (uint32_t i = 0; i < size; i += 4) {
    const uint32_t n = size - i < 4 ? size - i : 4;
    // The test uses the flash address, not the position in the image. The header is loaded only
    // here, so a write has to start on a page boundary.
    if ((offset + i) % page == 0) {
      // The first page has no earlier burst to close. From the second on, the old burst is ended,
      // the part must become idle, and writing is enabled again because SPI NOR flash drops the
      // enable after each program.
      if (i > 0) {
        (void)_HwqPelstSetSpiControlRegister(
            handle, (_HwqPelstSpiControl(handle) & 0x7FF) | HWQ_PELST_SPI_END);
        if (_HwqPelstIsFlashBusy(handle)) {
          HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Flash programming FAILED!\n",
                        "_HwqPelstWriteWholeFlash");
          // A failure here leaves the loop with its burst already ended, so the status also tells
          // the code below not to end it a second time.
          status = HWQ_FLASH_BUSY;
          break;
        }
        (void)PelstWriteEnable(handle);
      }
      (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_SPI_HEADER,
                                        opcode << 24 | ((offset + i) & 0xFFFFFF));
      k = (_HwqPelstSpiControl(handle) & 0x7FF) | HWQ_PELST_SPI_SEND_HEADER;
    }
    k |= (n & 3) << 19;
    uint32_t data = 0;
    for (uint32_t b = 0; b < n; ++b) data = data << 8 | image[i + b];
    (void)_HwqPelstWriteMacRegister32(handle, HWQ_PELST_SPI_TX_DATA, data);
    // The kept low bits become the start of the next word, which drops the header flag until the
    // next page boundary sets it again.
    const uint32_t word = k | HWQ_PELST_SPI_SHIFT;
    (void)_HwqPelstSetSpiControlRegister(handle, word);
    k = word & 0x7FF;
    PelstProgress(progress, i + n, size);
  }
  // The loop closes a burst only when another begins, so the last one is closed here. With 512
  // bytes and 256-byte pages, the first burst ends at i = 256 and the second at this point.
  if (status == HWQ_SUCCESS) {
    (void)_HwqPelstSetSpiControlRegister(handle, (k & 0x7FF) | HWQ_PELST_SPI_END);
    if (_HwqPelstIsFlashBusy(handle)) {
      HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Flash programming FAILED!\n",
                    "_HwqPelstWriteWholeFlash");
      status = HWQ_FLASH_BUSY;
    }
  }
  (void)PelstWriteDisable(handle);
  _HwqPelstSpiDisable(handle);
  (void)HwqReleaseFlashOwnership(handle);
  return status;
}

// Checks and erases first, then programs by the method the part needs. A failed check or erase
// skips programming. The closing message and its time are logged whatever the status, so the
// returned value is what counts.
HWQ_STATUS PelstWriteFlashRegion(HWQ_ADAPTER_HANDLE handle, uint8_t* image, uint32_t size,
                                 uint32_t offset, HWQ_PROGRESS_CALLBACK progress) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_FLASH, "Entering %s\n",
                "_HwqPelstWriteFlashRegion");
  const uint64_t start = HwqGetTimeStamp();
  const bool atmel = _HwqPelstIsAtmel(handle);
  HWQ_STATUS status = PelstPrepareWrite(handle, image, size, offset, atmel);
  if (status == HWQ_SUCCESS)
    status = atmel ? PelstWriteAtmel(handle, image, size, offset, progress)
                   : PelstWriteWhole(handle, image, size, offset, progress);
  HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "%s: Flash Programming DONE. TimeElapsed: %d ms.\n",
                "_HwqPelstWriteFlashRegion", static_cast<int>(PelstElapsedMs(start)));
  return status;
}

// An image write is a region write at offset 0. It goes through the general entry point, not
// straight to PelstWriteFlashRegion.
HWQ_STATUS PelstWriteFlashImage(HWQ_ADAPTER_HANDLE handle, uint8_t* image, uint32_t size,
                                HWQ_PROGRESS_CALLBACK progress) {
  return HwqWriteFlashRegion(handle, image, size, 0, progress);
}

HWQ_STATUS PelstReadETrackId(HWQ_ADAPTER_HANDLE handle, uint32_t* value) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_FLASH, "Entering %s\n",
                "_HwqPelstReadETrackId");
  if (value == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_STATUS status = HwqReadFlash32(handle, kPelstETrackOffset, value);
  // A failed read replaces the output with the marker 0xDEADBEAF, so a caller that ignores the
  // status does not use a stale or partial ID.
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Error reading ETrackId: 0x%08x\n",
                  "_HwqPelstReadETrackId", status);
    *value = 0xDEADBEAF;
  }
  return status;
}

// Writes just the 4 bytes at the ETrack offset and erases nothing beforehand. A failure is logged
// and its status passed on.
HWQ_STATUS PelstWriteETrackId(HWQ_ADAPTER_HANDLE handle, uint32_t value) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_FLASH, "Entering %s\n",
                "_HwqPelstWriteETrackId");
  const HWQ_STATUS status = HwqWriteFlash32(handle, kPelstETrackOffset, value);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Error writing ETrackId: 0x%08x\n",
                  "_HwqPelstWriteETrackId", status);
  return status;
}

// Builds the version from one 32-bit read; the caller's buffer must hold 8 bytes. A word of
// 0x02018300 gives "01.02.3": bits 16-23, then bits 24-31, then the low half of bits 8-15. On a
// failed read the text is left untouched.
HWQ_STATUS PelstGetNvmVersionString(HWQ_ADAPTER_HANDLE handle, char* text) {
  if (text == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t word = 0;
  const HWQ_STATUS status = HwqReadFlash32(handle, 4, &word);
  if (status != HWQ_SUCCESS) return status;
  // Flash bytes 4-7 little-endian: byte 5 in bits 8-15, 6 in 16-23, 7 in 24-31. At most
  // "ff.ff.f" and its zero byte are written.
  std::snprintf(text, 8, "%.02x.%02x.%.01x", (word >> 16) & 0xFF, (word >> 24) & 0xFF,
                (word >> 8) & 0xF);
  return status;
}

HWQ_STATUS PelstGetPrivateParameter(uint32_t* value) {
  if (value == nullptr) return HWQ_INVALID_PARAMETER;
  *value = kPelstETrackOffset;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Identifies the part once and caches the result in FlashInfo: JEDEC ID, then capacity, then the
// table row, then the page size for the makers it knows. An ID of 0 or 0xFFFF counts as not yet
// detected, so a later call tries again.
HWQ_STATUS _HwqPelstGetFlashInformation(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_FLASH, "Entering %s\n", __func__);
  HWQ_FLASH_INFO& flash = PelstFlash(Handle);
  if (flash.FlashId != 0 && flash.FlashId != 0xFFFF) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "Flash ID 0x%04X\n", flash.FlashId);
    return HWQ_SUCCESS;
  }
  // The context is tested first because the second half of the condition reads through it. Without
  // the global window no SPI access is attempted.
  if (PelstContext(Handle) == nullptr || !PelstContext(Handle)->GlobalWindowEnabled) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: PEP does not have access to BAR4!\n", __func__);
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 0);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Error: Failed to obtain flash ownership.\n",
                  __func__);
    (void)HwqReleaseFlashOwnership(Handle);
    return status;
  }
  _HwqPelstSpiEnable(Handle);
  const uint32_t jedec = PelstReadJedecId(Handle);
  HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "Detected Jedec ID is 0x%08x\n", jedec);
  // All zeros or all ones mean that no part answered. FlashId is left unchanged, so the next call
  // detects again, and this call still returns success.
  if (jedec == 0 || jedec == 0xFFFFFFFF) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: FAILED to read Flash Jedec ID.\n", __func__);
  } else {
    // Keeps the manufacturer and device bytes. An ID word of 0xEF401400 gives id 0xEF40,
    // manufacturer 0xEF and, from bits 8-15, capacity byte 0x14.
    const uint16_t id = static_cast<uint16_t>(jedec >> 16);
    flash.FlashId = id;
    flash.PartInfo.Id = id;
    const uint8_t manufacturer = static_cast<uint8_t>(id >> 8);
    uint32_t chip = 0;
    if (manufacturer == HWQ_PELST_MANUFACTURER_ATMEL) {
      // Atmel parts encode the density in the low five bits of the ID, where 2 stands for 0x20000
      // bytes and each step doubles it. ID 0x1F24 has code 4, so the size is 4 * 0x20000 =
      // 0x80000. Codes of 16 and more give 0, which also keeps the result within 32 bits.
      const uint32_t power = (id & 0x1F) >= 2 ? (id & 0x1F) - 2u : 0;
      chip = power < 14 ? (1u << power) * 0x20000 : 0;
    } else {
      // Other makers give the capacity as a power of two: 0x14 means 1 << 20, or 1 MiB. The modulo
      // keeps the shift count below 32, since a larger one is undefined.
      chip = 1u << (((jedec >> 8) & 0xFF) % 32);
    }
    flash.PhysicalSize = chip;
    flash.PartInfo.Size = chip;
    flash.UsableSize = kPelstReportedFlashBytes;
    // A copy goes in because the lookup takes its address. If no row is found, the copy, as the
    // call left it, becomes the cached ID.
    uint16_t lookup = id;
    const HWQ_FLASH_PART* row = nullptr;
    if (!HwqGetFlashPartInfo(&lookup, &row) || row == nullptr) {
      flash.FlashId = lookup;
      HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: FAILED to get flash chip information.\n",
                    __func__);
    } else {
      (void)HwqSetFlashInformation(Handle, row, chip);
      if (manufacturer == HWQ_PELST_MANUFACTURER_ATMEL) {
        const uint32_t atmel = PelstAtmelStatus(Handle);
        HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "Flash Status Register=0x%08x\n", atmel);
        // The page size comes from the chip's own mode bit, not from the table row: set means
        // 512-byte pages, clear means 528.
        flash.PartInfo.SmallSectorSize = (atmel & 0x1) != 0 ? 512 : 528;
        // The command switches the part to 512-byte pages, but only a power cycle makes that
        // effective. The recorded size therefore stays 528, and PelstReadFlash goes on converting
        // addresses for it.
        if (flash.PartInfo.SmallSectorSize == 528) {
          HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "%s: Detected unsupported page size\n", __func__);
          HwqDebugPrint(HWQ_PELST_TRACE_FLASH,
                        "%s: *** Changing page size. Sending command 0x%08x\n", __func__,
                        HWQ_PELST_POWER_OF_TWO_PAGES);
          (void)_HwqPelstSpiCommand(Handle, HWQ_PELST_POWER_OF_TWO_PAGES,
                                    (_HwqPelstSpiControl(Handle) & 0x7FF) | 0x4800);
          HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "POWER CYCLE IS REQUIRED FOR FURTHER OPERATION.\n");
        }
        // Protection is only logged; nothing here lifts it.
        if ((atmel & 0x2) != 0)
          HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "Sector protection is enabled on this FLASH!\n");
      } else if (manufacturer == HWQ_PELST_MANUFACTURER_WINBOND) {
        HwqDebugPrint(HWQ_PELST_TRACE_FLASH, "%s: Setting SmallSectorSize to 256.\n", __func__);
        // PelstWriteWhole splits its bursts by this value. Parts of other makers keep what
        // HwqSetFlashInformation left, or the 256-byte fallback there.
        flash.PartInfo.SmallSectorSize = 256;
      }
      HwqDebugPrint(0x80200, "Flash ID: %04X, Size: 0x%08X (%d KB), Page size: %d.\n",
                    flash.FlashId, flash.UsableSize, flash.UsableSize / 1024,
                    flash.PartInfo.SmallSectorSize);
    }
  }
  // Every outcome after the flash was taken passes through here, so the interface is switched off
  // and the lock released even when no part was recognised.
  _HwqPelstSpiDisable(Handle);
  (void)HwqReleaseFlashOwnership(Handle);
  return HWQ_SUCCESS;
}

// Puts this flash code behind the adapter's operation table, through which the general entry
// points reach it. Verification uses the library's generic routine. The adapter's table must exist
// before the call.
void _HwqPelstInstallFlashOperations(HWQ_ADAPTER_STRUCTURE* Adapter) {
  AdapterOperationTable& t = Adapter->Operations;
  t.GetFlashSize = PelstGetFlashSize;
  t.GetFlashId = PelstGetFlashId;
  t.GetFlashInformation = PelstGetFlashInfo;
  t.ReadFlash32 = PelstReadFlash32;
  t.ReadFlash16 = PelstReadFlash16;
  t.ReadFlash8 = PelstReadFlash8;
  t.ReadFlashImage = PelstReadFlashImage;
  t.FlashWriteEnable = PelstFlashWriteEnable;
  t.FlashWriteDisable = PelstFlashWriteDisable;
  t.WriteFlash32 = PelstWriteFlash32;
  t.WriteFlash16 = PelstWriteFlash16;
  t.WriteFlash8 = PelstWriteFlash8;
  t.EraseFlashImage = PelstEraseFlashImage;
  t.EraseFlashRegion = PelstEraseFlashRegion;
  t.WriteFlashImage = PelstWriteFlashImage;
  t.WriteFlashRegion = PelstWriteFlashRegion;
  t.AcquireFlashOwnership = PelstAcquire;
  t.ReleaseFlashOwnership = PelstRelease;
  t.VerifyFlash = HwqGenericVerifyFlash;
  t.ReadETrackId = PelstReadETrackId;
  t.WriteETrackId = PelstWriteETrackId;
  t.GetNvmVersionString = PelstGetNvmVersionString;
  // The private table is optional, so its slot is filled only when the adapter has one.
  if (Adapter->PrivateOperations != nullptr)
    Adapter->PrivateOperations->GetPrivateParameter = PelstGetPrivateParameter;
}

}  // extern "C"
