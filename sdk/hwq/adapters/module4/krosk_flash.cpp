// The family's one SPI flash part behind its flash controller: the part description, the command
// protocol with its waits, dword reads, whole-image read, erase and programming with progress.
#include <cstring>

#include "krosk_module.h"

namespace {

// One microsecond of delay per poll makes this at least ten seconds for a wait that never
// succeeds.
constexpr uint32_t kKroskFlashBusyPolls = 10000000;
constexpr uint32_t kKroskPrepareAttempts = 8;
// These two are negative numbers written in the unsigned form of HWQ_STATUS.
constexpr HWQ_STATUS kKroskOpcodeRefused = 0xFFFFFFE8;  // -24
constexpr HWQ_STATUS kKroskFifoNotEmpty = 0xFFFFFFE7;   // -25
constexpr uint8_t kOpWriteStatus = 0x01, kOpProgram = 0x02, kOpReadStatus = 0x05,
                  kOpWriteEnable = 0x06, kOpFastRead = 0x0B, kOpChipErase = 0xC7,
                  kOpSectorErase = 0xD8;
// One megabyte in sixteen sectors of 64 KB.
constexpr uint32_t kKroskFlashBytes = 0x100000, kKroskSectorBytes = 0x10000;

// The initialiser goes by position, so its order must follow the fields of HWQ_FLASH_PART.
const HWQ_FLASH_PART kKroskFlashPart = {
    0x2020, kKroskFlashBytes, 0,           kKroskSectorBytes, "Numonyx M25P080", 0, kOpChipErase,
    0,      kOpSectorErase,   kOpFastRead, kOpProgram,        kOpWriteEnable,    0, 0,
};

// Bit 0 of the command register is set while the controller is busy. A clear bit says nothing
// about an erase or program cycle still running in the part; _HwqKroskWaitFlashReady covers that.
HWQ_STATUS KroskWaitCommandIdle(HWQ_ADAPTER_HANDLE handle) {
  for (uint32_t i = 0; i < kKroskFlashBusyPolls; ++i) {
    if ((KroskReadDirect(handle, kreg::kFlashCommand) & 1) == 0) return HWQ_SUCCESS;
    HwqDelayMicroseconds(1);
  }
  HwqDebugPrint(HWQ_KROSK_TRACE_ERROR,
                "Flash command register busy timeout. Fatal flash controller error\n");
  return HWQ_TIMEOUT_ERROR;
}

// Bits 1 and 2 of the command register form a small state field, and only the value 1 counts as
// ready: 0x2 passes, 0x6 reads as 3 and keeps waiting. Running out of polls is not logged here,
// since the caller may try again.
bool KroskFifoReady(HWQ_ADAPTER_HANDLE handle) {
  for (uint32_t i = 0; i < kKroskFlashBusyPolls; ++i) {
    if ((KroskReadDirect(handle, kreg::kFlashCommand) >> 1 & 3) == 1) return true;
    HwqDelayMicroseconds(1);
  }
  return false;
}

// SPI flash parts drop their write-enable latch after each program, erase or status write, so this
// is needed before every one of those commands and not once per image.
HWQ_STATUS KroskWriteEnable(HWQ_ADAPTER_HANDLE handle) {
  const HWQ_STATUS status = _HwqKroskIssueFlashCommand(handle, kOpWriteEnable, 0);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "Failed to enable flash for write\n");
  return status;
}

// Gets the controller ready for program commands. In the usual case the first check succeeds and
// nothing is sent to the part. Otherwise a write enable and a status write follow each failed
// check, up to eight times, and a last status write is made once the FIFO is ready.
HWQ_STATUS KroskPrepareFlashWrite(HWQ_ADAPTER_HANDLE handle) {
  bool unprotected = false, ready = false;
  for (uint32_t attempt = 0; attempt < kKroskPrepareAttempts && !ready; ++attempt) {
    if (KroskFifoReady(handle)) {
      ready = true;
      break;
    }
    // Remembers that the status register was written on the way, which decides whether the closing
    // sequence below is needed.
    unprotected = true;
    HWQ_STATUS status = KroskWriteEnable(handle);
    if (status != HWQ_SUCCESS) return status;
    status = _HwqKroskIssueFlashCommand(handle, kOpWriteStatus, 0);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "Failed to write flash status register\n");
      return status;
    }
  }
  if (!ready) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "Flash FIFO is not empty. Fatal flash controller error\n");
    return kKroskFifoNotEmpty;
  }
  // The FIFO was ready at the first check, so the status register was not touched and needs no
  // further write.
  if (!unprotected) return HWQ_SUCCESS;
  // Data for the part goes through this register, so the 0 is placed there before the status write
  // that uses it. The wait and the new write enable come between, because the part must be idle
  // and its latch set again.
  KroskWriteDirect(handle, kreg::kFlashData, 0);
  (void)_HwqKroskWaitFlashReady(handle);
  (void)KroskWriteEnable(handle);
  return _HwqKroskIssueFlashCommand(handle, kOpWriteStatus, 0);
}

HWQ_STATUS KroskReadFlashDwords(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t count,
                                uint32_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    // The mask rounds the offset down to a dword and keeps it within 24 bits: 0x1237 becomes
    // 0x1234. Dwords read before a failure stay in out.
    const HWQ_STATUS status = _HwqKroskReadFlash32(handle, (offset & 0xFFFFFC) + 4 * i, &out[i]);
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_SUCCESS;
}

// The dwords come from the caller's bytes as they lie (an image need not be dword aligned).
HWQ_STATUS KroskProgramFlashDwords(HWQ_ADAPTER_HANDLE handle, const uint8_t* values,
                                   uint32_t offset, uint32_t count) {
  // Done once per call, so a caller that passes many dwords pays for the FIFO check only once.
  HWQ_STATUS status = KroskPrepareFlashWrite(handle);
  if (status != HWQ_SUCCESS) return status;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    // A copy instead of a pointer cast, as values may lie at an odd address.
    std::memcpy(&value, values + 4 * i, 4);
    // Each dword is a full cycle of its own: data register, write enable, program command, wait.
    // The data goes first because the program command sends what the register holds.
    KroskWriteDirect(handle, kreg::kFlashData, value);
    status = KroskWriteEnable(handle);
    if (status != HWQ_SUCCESS) return status;
    (void)_HwqKroskIssueFlashCommand(handle, kOpProgram, (offset & 0xFFFFFC) + 4 * i);
    // The part takes no new program command while it is still busy with the last one. On failure
    // the dwords before this one are already in the flash.
    status = _HwqKroskWaitFlashReady(handle);
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS KroskEraseFlashSectors(HWQ_ADAPTER_HANDLE handle, uint32_t length, uint8_t opcode,
                                  uint32_t sector) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering _HwqKroskEraseFlashSectors...\n");
  // Rounds up to whole sectors: 0x10001 bytes need two. Whatever lies behind the image in its last
  // sector is erased with it.
  const uint32_t sectors = length / sector + (length % sector != 0 ? 1 : 0);
  // A length of 0 ends here with an error, so an image write of no bytes stops before any
  // programming.
  if (sectors == 0) return HWQ_TIMEOUT_ERROR;
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t i = 0; i < sectors; ++i) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Erasing Sector cmd(%x) range %d-%d\n", opcode,
                  i * sector, (i + 1) * sector);
    // The erase of one sector clears the latch, so each sector needs its own write enable.
    status = KroskWriteEnable(handle);
    if (status != HWQ_SUCCESS) break;
    status = _HwqKroskIssueFlashCommand(handle, opcode, i * sector);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "Failed to erase Sector range %d-%d\n", i * sector,
                    (i + 1) * sector);
      break;
    }
    // The command returns once the controller has sent it; the part goes on erasing and must
    // finish before the next sector.
    status = _HwqKroskWaitFlashReady(handle);
    if (status != HWQ_SUCCESS) break;
  }
  return status;
}

// The whole dwords of an n-byte image in progress steps: 100 steps of n/400 dwords from 400 bytes
// on (the last one takes what is left), else one step per dword. The callback hears 100 minus
// the steps that were still to go before each step.
template <class Step>
HWQ_STATUS KroskInProgressSteps(uint32_t length, HWQ_PROGRESS_CALLBACK progress, Step step) {
  // For 1000 bytes there are 250 dwords in 100 steps of 2; the first 99 cover 198 and the last
  // takes 52. Below 4 bytes there are no steps, the callback is not called and the result is
  // success.
  const uint32_t dwords = length / 4;
  const uint32_t steps = length >= 400 ? 100 : dwords;
  const uint32_t per_step = length >= 400 ? length / 400 : 1;
  uint32_t done = 0;
  for (uint32_t i = 0; i < steps; ++i) {
    // Rounding per_step down keeps done at or below dwords, so this difference cannot wrap.
    const uint32_t count = i + 1 == steps ? dwords - done : per_step;
    const HWQ_STATUS status = step(done, count);
    if (status != HWQ_SUCCESS) return status;
    done += count;
    // Called after the step has succeeded. A hundred steps report 0 to 99, ten steps report 90 to
    // 99; the value 100 is not reported.
    if (progress != nullptr) progress(100 - (steps - i), 100);
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Fills in the fixed description without asking the part for its id. InformationSet is what
// _HwqKroskGetFlashName and _HwqKroskWriteFlashImage test before they go on.
void _HwqKroskSetFlashInformation(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle->MacType != HWQ_KROSK_MAC_TYPE) return;
  HWQ_FLASH_INFO& info = Handle->FlashInfo;
  info.FlashId = kKroskFlashPart.Id;
  info.UsableSize = kKroskFlashBytes;
  info.PhysicalSize = kKroskFlashBytes;
  info.PartInfo = kKroskFlashPart;
  info.InformationSet = 1;
}

// Waits for the controller before and after the command, so a success means that it was sent and
// the registers can be used again. For a read, the data register then holds the answer.
HWQ_STATUS _HwqKroskIssueFlashCommand(HWQ_ADAPTER_HANDLE Handle, uint8_t Opcode,
                                      uint32_t Address) {
  HWQ_STATUS status = KroskWaitCommandIdle(Handle);
  if (status != HWQ_SUCCESS) return status;
  // Only opcodes listed here reach the part; a new one has to be added to this list as well.
  switch (Opcode) {
    case kOpWriteStatus:
    case kOpProgram:
    case kOpReadStatus:
    case kOpWriteEnable:
    case kOpFastRead:
    case kOpChipErase:
    case kOpSectorErase:
      break;
    default:
      return kKroskOpcodeRefused;
  }
  // Opcode in the top byte, 24-bit address below: 0x0B at 0x1234 gives 0x0B001234. The mask keeps
  // a large address out of the opcode.
  KroskWriteDirect(Handle, kreg::kFlashCommand, uint32_t{Opcode} << 24 | (Address & 0xFFFFFF));
  return KroskWaitCommandIdle(Handle);
}

// Asks the part itself: each pass sends a read-status command and looks at bit 0 of the answer,
// which SPI flash parts keep set during a write or erase. A command that fails counts as not ready
// and is tried again, so the limit is a number of passes, not a time.
HWQ_STATUS _HwqKroskWaitFlashReady(HWQ_ADAPTER_HANDLE Handle) {
  for (uint32_t i = 0; i < kKroskFlashBusyPolls; ++i) {
    if (_HwqKroskIssueFlashCommand(Handle, kOpReadStatus, 0) == HWQ_SUCCESS &&
        (KroskReadDirect(Handle, kreg::kFlashData) & 1) == 0)
      return HWQ_SUCCESS;
    HwqDelayMicroseconds(1);
  }
  HwqDebugPrint(HWQ_KROSK_TRACE_ERROR,
                "Flash command is in progress. Fatal flash controller error\n");
  return HWQ_TIMEOUT_ERROR;
}

// Answers from the stored description, so the value depends on _HwqKroskSetFlashInformation having
// run for this adapter.
HWQ_STATUS _HwqKroskGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  *Size = Handle->FlashInfo.UsableSize;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskGetFlashId(HWQ_ADAPTER_HANDLE Handle, uint16_t* Id) {
  if (Id == nullptr) return HWQ_INVALID_PARAMETER;
  *Id = Handle->FlashInfo.FlashId;
  return HWQ_SUCCESS;
}

// Without a description (the open had no flash flag) there is no name: the part is unknown.
HWQ_STATUS _HwqKroskGetFlashName(HWQ_ADAPTER_HANDLE Handle, char* Buffer, uint32_t* Length) {
  if (Length == nullptr) return HWQ_INVALID_PARAMETER;
  const char* name = Handle->FlashInfo.PartInfo.Name;
  if (Handle->FlashInfo.InformationSet == 0 || name == nullptr) return HWQ_FLASH_ID_UNKNOWN;
  // The terminating zero is counted: a name of 15 characters needs 16 bytes.
  const uint32_t needed = static_cast<uint32_t>(std::strlen(name)) + 1;
  // A caller can pass a null buffer first to learn the length and then call again with enough
  // room.
  if (Buffer == nullptr || *Length < needed) {
    *Length = needed;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  std::memcpy(Buffer, name, needed);
  *Length = needed;
  return HWQ_SUCCESS;
}

// Offset is a byte address and goes out as given; KroskReadFlashDwords aligns it before calling.
HWQ_STATUS _HwqKroskReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_STATUS status = _HwqKroskIssueFlashCommand(Handle, kOpFastRead, Offset);
  if (status != HWQ_SUCCESS) return status;
  *Value = KroskReadDirect(Handle, kreg::kFlashData);
  return HWQ_SUCCESS;
}

// Picks half of the dword by bit 0 of Offset: from 0x11223344 an odd offset gives 0x1122, an even
// one 0x3344.
HWQ_STATUS _HwqKroskReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t dword = 0;
  const HWQ_STATUS status = _HwqKroskReadFlash32(Handle, Offset, &dword);
  if (status != HWQ_SUCCESS) return status;
  *Value = static_cast<uint16_t>((Offset & 1) != 0 ? dword >> 16 : dword);
  return HWQ_SUCCESS;
}

// Bit 1 of Offset picks the half and bit 0 the byte in it. From 0x44332211, low bits 2 give the
// half 0x4433 and then 0x33; low bits 3 give 0x44.
HWQ_STATUS _HwqKroskReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t dword = 0;
  const HWQ_STATUS status = _HwqKroskReadFlash32(Handle, Offset, &dword);
  if (status != HWQ_SUCCESS) return status;
  const uint16_t half = static_cast<uint16_t>((Offset & 2) != 0 ? dword >> 16 : dword);
  *Value = static_cast<uint8_t>((Offset & 1) != 0 ? half >> 8 : half);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                   HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering _HwqKroskReadFlashImage ...\n");
  if (!_HwqKroskIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Length == nullptr) return HWQ_INVALID_PARAMETER;
  // The buffer has to hold the whole part. Otherwise Length comes back as the size needed, which
  // also serves as a query with a null buffer.
  if (Buffer == nullptr || *Length < kKroskFlashBytes) {
    *Length = kKroskFlashBytes;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  const uint32_t length = *Length;
  HWQ_STATUS status = KroskInProgressSteps(length, Progress, [&](uint32_t first, uint32_t count) {
    // A progress step can be larger than this stack buffer, so it is read in pieces. For the full
    // megabyte a step is 2621 dwords: ten pieces of 256 and one of 61.
    uint32_t dwords[256];
    for (uint32_t done = 0; done < count;) {
      const uint32_t n = count - done < 256 ? count - done : 256;
      const HWQ_STATUS s = KroskReadFlashDwords(Handle, 4 * (first + done), n, dwords);
      if (s != HWQ_SUCCESS) return s;
      std::memcpy(Buffer + 4 * (first + done), dwords, 4 * n);
      done += n;
    }
    return HWQ_SUCCESS;
  });
  // The bytes after the last whole dword come from one more read.
  if (status == HWQ_SUCCESS && length % 4 != 0) {
    uint32_t tail = 0;
    status = KroskReadFlashDwords(Handle, length & ~3u, 1, &tail);
    if (status == HWQ_SUCCESS) std::memcpy(Buffer + (length & ~3u), &tail, length % 4);
  }
  return status;
}

HWQ_STATUS _HwqKroskWriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                    HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering _HwqKroskWriteFlashImage...\n");
  if (!_HwqKroskIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // The family's one part bounds the image, described or not.
  if (Image == nullptr || Length > kKroskFlashBytes) return HWQ_FLASH_BAD_IMAGE;
  if (Handle->FlashInfo.InformationSet == 0) return HWQ_FLASH_ID_UNKNOWN;
  // The erase must come first, since programming can only turn ones into zeros. It starts at
  // address 0 and covers as many sectors as the image touches; a later failure leaves those
  // sectors erased or partly written.
  HWQ_STATUS status = KroskEraseFlashSectors(Handle, Length, kOpSectorErase, kKroskSectorBytes);
  if (status != HWQ_SUCCESS) return status;
  // One preparation of the controller per progress step, however many dwords the step holds.
  status = KroskInProgressSteps(Length, Progress, [&](uint32_t first, uint32_t count) {
    // The step counts in dwords, while the image and the flash address count in bytes.
    return KroskProgramFlashDwords(Handle, Image + 4 * first, 4 * first, count);
  });
  // A last partial dword is padded with erased bytes rather than dropped.
  if (status == HWQ_SUCCESS && Length % 4 != 0) {
    // With a length of 6, bytes 4 and 5 of the image replace the first two bytes of tail, the
    // other two stay 0xFF, and the dword goes to address 4.
    uint32_t tail = 0xFFFFFFFF;
    std::memcpy(&tail, Image + (Length & ~3u), Length % 4);
    status =
        KroskProgramFlashDwords(Handle, reinterpret_cast<const uint8_t*>(&tail), Length & ~3u, 1);
  }
  return status;
}

// Uses the part's own chip erase instead of a loop over sectors, and needs no stored flash
// description.
HWQ_STATUS _HwqKroskEraseEntireFlashImage(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering _HwqKroskEraseEntireFlashImage ...\n");
  HWQ_STATUS status = KroskWriteEnable(Handle);
  if (status != HWQ_SUCCESS) return status;
  status = _HwqKroskIssueFlashCommand(Handle, kOpChipErase, 0);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "Failed to erase entire flash\n");
    return status;
  }
  // The whole erase runs inside this one wait, so it has to fit within kKroskFlashBusyPolls
  // passes.
  return _HwqKroskWaitFlashReady(Handle);
}

}  // extern "C"
