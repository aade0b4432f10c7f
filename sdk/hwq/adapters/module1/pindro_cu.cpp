// The 10/100 command unit: commands through the command byte and general pointer, the first
// block that starts the unit, adding one block at a time by suspend and resume, the address
// set-up, configure and stop blocks, the unit switch, and the 32-byte configuration byte map.
#include <cstdio>
#include <cstring>

#include "pindro_module.h"

namespace {

// Drives the command unit through a chain of DMA blocks in which the newest block holds the unit
// suspended. _HwqPindroIssueFirstCb starts the unit on a bare suspend block; after that
// _HwqPindroExecuteCb has a fill function write the next record, marks it suspended, clears the
// suspend bit of the record before it and sends a resume. CbToSend and CommandUnitRunning in the
// adapter context carry the position and state between calls, so the first block must go out
// before the others. Configure blocks take their content from the context's ConfigurationByteMap,
// which the map functions load, copy out or replace.
constexpr uint32_t kCuCommandPolls = 100;
constexpr uint16_t kCuSuspend = 0x4000;
constexpr uint16_t kCuEndOfList = 0x8000;
constexpr uint32_t kCuMapBytes = 32;
constexpr HWQ_DEBUG_MASK kCuTrace = HWQ_PINDRO_TRACE;

// The default byte map (byte 0 is the byte count: 22 for the early MACs, else 24).
constexpr uint8_t kCuDefaultMap[kCuMapBytes] = {
    0x18, 0x08, 0x00, 0x00, 0x00, 0x00, 0x32, 0x07, 0x01, 0x00, 0x2B, 0x00, 0x60, 0x00, 0xF2, 0x49,
    0x00, 0x40, 0xF2, 0x80, 0x3F, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Block words are low byte first and are built from single bytes, so host byte order and alignment
// do not matter: bytes 0x02, 0x40 read as 0x4002.
uint16_t CuWord(const uint8_t* block, uint32_t at) {
  return static_cast<uint16_t>(block[at] | block[at + 1] << 8);
}
void CuPutWord(uint8_t* block, uint32_t at, uint16_t value) {
  block[at] = static_cast<uint8_t>(value);
  block[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

extern "C" {

// A nonzero command byte means the previous command is still pending, so nothing is written until
// it reads zero. The wait is 100 polls with 5 microseconds after each, about 500 microseconds plus
// register time; a time-out leaves both registers as they were.
HWQ_STATUS _HwqPindroIssueScbCommand(HWQ_ADAPTER_HANDLE Handle, uint8_t Command, uint32_t Operand) {
  bool taken = false;
  for (uint32_t i = 0; i < kCuCommandPolls; ++i) {
    if (_HwqPindroRead8(Handle, HWQ_PINDRO_COMMAND) == 0) {
      taken = true;
      break;
    }
    HwqDelayMicroseconds(5);
  }
  if (!taken) {
    HwqDebugPrint(kCuTrace, "Command failed and timed out (this should not happen)\n");
    return HWQ_TIMEOUT_ERROR;
  }
  // The pointer goes in before the command byte, because the command uses it as soon as it is
  // issued. Operand zero leaves the pointer register unwritten, as for a resume.
  if (Operand != 0) (void)HwqWriteMacRegister32(Handle, HWQ_PINDRO_POINTER, Operand);
  _HwqPindroWrite8(Handle, HWQ_PINDRO_COMMAND, Command);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroIssueFirstCb(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context == nullptr || context->CbToSend == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  uint32_t free = 0;
  (void)_HwqPindroGetTransmitResourceCountOnQueue(Handle, 0, &free);
  // A single free record is not enough to start, which leaves one in hand after this block is
  // used.
  if (free < 2) {
    HwqDebugPrint(kCuTrace, "_HwqPindroExecuteCb: ResourceCount = %d\n", free);
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  auto* block =
      static_cast<uint8_t*>(HwqAllocateMemory(HWQ_PINDRO_BLOCK_BYTES, __FILE__, __LINE__));
  if (block == nullptr) {
    HwqDebugPrint(kCuTrace, "_HwqPindroExecuteCb: Failed to allocate memory\n");
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  HWQ_PINDRO_CB_RECORD* record = context->CbToSend;
  HwqCopyFromDmaMemory(block, record->Block, HWQ_PINDRO_BLOCK_BYTES);
  // The whole command word is replaced, so opcode bits left in the record are gone and the unit
  // just halts here, waiting for the first resume.
  CuPutWord(block, 2, kCuSuspend);
  HwqCopyToDmaMemory(record->Block, block, HWQ_PINDRO_BLOCK_BYTES);
  HwqFreeMemory(block, __FILE__, __LINE__);
  const HWQ_STATUS status = _HwqPindroIssueScbCommand(
      Handle, HWQ_PINDRO_CU_START, static_cast<uint32_t>(record->PhysicalAddress));
  // The started record is now the predecessor of CbToSend; the next _HwqPindroExecuteCb clears its
  // suspend bit.
  context->CbToSend = record->Next;
  context->CommandUnitRunning = true;
  return status;
}

// Adds one block behind the one the unit is halted on. Fill works on an ordinary memory copy of
// the record's block, so fields it does not write keep their values; Data and Length are only
// passed through to it.
HWQ_STATUS _HwqPindroExecuteCb(HWQ_ADAPTER_HANDLE Handle, const void* Data, uint32_t Length,
                               HWQ_PINDRO_FILL Fill) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!context->CommandUnitRunning || context->CbToSend == nullptr) {
    HwqDebugPrint(kCuTrace, "_HwqPindroExecuteCb: Command issued when cmd unit not running\n");
    return HWQ_ADAPTER_START_REQUIRED;
  }
  const bool transmit = Fill == _HwqPindroFillTransmitCb;
  // The comparison below is "at most", so one record stays unused: with 2 free a configure block
  // is accepted but a transmit is refused, since a transmit needs 3. A refused transmit is not
  // traced.
  const uint32_t needed = transmit ? 2 : 1;
  uint32_t free = 0;
  (void)_HwqPindroGetTransmitResourceCountOnQueue(Handle, 0, &free);
  if (free <= needed) {
    if (!transmit)
      HwqDebugPrint(kCuTrace, "_HwqPindroExecuteCb: No resources - ResourceCount = %d\n", free);
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  auto* block =
      static_cast<uint8_t*>(HwqAllocateMemory(HWQ_PINDRO_BLOCK_BYTES, __FILE__, __LINE__));
  auto* previous =
      static_cast<uint8_t*>(HwqAllocateMemory(HWQ_PINDRO_BLOCK_BYTES, __FILE__, __LINE__));
  if (block == nullptr || previous == nullptr) {
    HwqDebugPrint(kCuTrace, "_HwqPindroExecuteCb: Memory allocation failed\n");
    HwqFreeMemory(block, __FILE__, __LINE__);
    HwqFreeMemory(previous, __FILE__, __LINE__);
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  HWQ_PINDRO_CB_RECORD* record = context->CbToSend;
  // The fills for address, configure and stop do not set this count, so a value from an earlier
  // use of the record would otherwise remain.
  record->ByteCount = 0;
  HwqCopyFromDmaMemory(block, record->Block, HWQ_PINDRO_BLOCK_BYTES);
  const HWQ_STATUS filled = Fill(Handle, block, Data, Length);
  // Suspend is added after the fill because the fills overwrite the command word: configure writes
  // 2, which becomes 0x4002.
  CuPutWord(block, 2, static_cast<uint16_t>(CuWord(block, 2) | kCuSuspend));
  // The new block must be complete in DMA memory before its predecessor is changed. In the other
  // order the unit could run on into a half-written block, or past it without halting.
  HwqCopyToDmaMemory(record->Block, block, HWQ_PINDRO_BLOCK_BYTES);
  // The block the unit is suspended on lets it go on.
  HwqCopyFromDmaMemory(previous, record->Previous->Block, HWQ_PINDRO_BLOCK_BYTES);
  CuPutWord(previous, 2, static_cast<uint16_t>(CuWord(previous, 2) & ~kCuSuspend));
  HwqCopyToDmaMemory(record->Previous->Block, previous, HWQ_PINDRO_BLOCK_BYTES);
  const HWQ_STATUS status = _HwqPindroIssueScbCommand(Handle, HWQ_PINDRO_CU_RESUME, 0);
  context->CbToSend = record->Next;
  HwqFreeMemory(block, __FILE__, __LINE__);
  HwqFreeMemory(previous, __FILE__, __LINE__);
  // A failed command takes precedence; the fill's own error is reported only when the resume was
  // issued.
  return status == HWQ_SUCCESS && filled != HWQ_SUCCESS ? filled : status;
}

// The command word gets opcode 1 and the address starts at byte 8. At most 6 bytes are copied; a
// shorter Length leaves the remaining address bytes as the block had them.
HWQ_STATUS _HwqPindroFillIaSetupCb(HWQ_ADAPTER_HANDLE Handle, uint8_t* Block, const void* Data,
                                   uint32_t Length) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  CuPutWord(Block, 2, 1);
  std::memcpy(Block + 8, Data, Length < 6 ? Length : 6);
  return HWQ_SUCCESS;
}

// Ignores the caller's data: change the context's map first, then queue this fill.
HWQ_STATUS _HwqPindroFillConfigureCb(HWQ_ADAPTER_HANDLE Handle, uint8_t* Block, const void*,
                                     uint32_t) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  CuPutWord(Block, 2, 2);
  std::memcpy(Block + 8, context->ConfigurationByteMap, kCuMapBytes);
  // Caches the timer that this block carries, low byte first: map bytes 16 and 17 of 0x34 and 0x12
  // give 0x1234.
  context->FlowControlTimer = static_cast<uint16_t>(context->ConfigurationByteMap[16] |
                                                    context->ConfigurationByteMap[17] << 8);
  return HWQ_SUCCESS;
}

// _HwqPindroExecuteCb adds the suspend bit, so the word that reaches the unit is 0xC000.
HWQ_STATUS _HwqPindroFillCuStopCb(HWQ_ADAPTER_HANDLE, uint8_t* Block, const void*, uint32_t) {
  CuPutWord(Block, 2, kCuEndOfList);
  return HWQ_SUCCESS;
}

// Enabling a running unit changes nothing, and values other than 0 and 1 are accepted without
// effect. An adapter that is not started only draws a warning.
HWQ_STATUS HwqPindroSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_SUCCESS;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (Enable == 1) {
    if (context->CommandUnitRunning) return HWQ_SUCCESS;
    if (!context->AdapterStarted)
      HwqDebugPrint(kCuTrace, "HwqPindroSetTransmitUnit: WARNING!!! AdapterStarted is FALSE!\n");
    HwqDebugPrint(kCuTrace, "Enabling the command unit!\n");
    return _HwqPindroIssueFirstCb(Handle);
  }
  if (Enable == 0) {
    HwqDebugPrint(kCuTrace, "Disabling the command unit!\n");
    // The stop block has to be queued while CommandUnitRunning is still true, or
    // _HwqPindroExecuteCb refuses it. The flag is cleared afterwards whatever the result.
    const HWQ_STATUS status = _HwqPindroExecuteCb(Handle, nullptr, 0, _HwqPindroFillCuStopCb);
    context->CommandUnitRunning = false;
    return status;
  }
  return HWQ_SUCCESS;
}

// Replaces the whole map. HwqPindroStartAdapter calls this whenever it starts a stopped adapter,
// so a map set earlier does not survive a stop and start.
void _HwqPindroSetupDefaultConfigByteMap(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqPindroIsValid(Handle)) return;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  HwqDebugPrint(kCuTrace, "Setup default config byte map\n");
  std::memcpy(context->ConfigurationByteMap, kCuDefaultMap, kCuMapBytes);
  if (Handle->MacType < HWQ_PINDRO_MAC_TYPE_SHORT_CONFIGURE)
    context->ConfigurationByteMap[0] = 0x16;
}

HWQ_STATUS _HwqPindroGetConfigurationByteMap(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                             uint32_t* Length) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Length == nullptr) return HWQ_INVALID_PARAMETER;
  // The size is checked before the buffer, so a caller can pass a null Buffer with a length of 0
  // to learn the required 32 bytes.
  if (*Length < kCuMapBytes) {
    *Length = kCuMapBytes;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  if (Buffer == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  std::memcpy(Buffer, PindroContext(Handle)->ConfigurationByteMap, kCuMapBytes);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroSetConfigurationByteMap(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                             uint32_t* Length) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Length == nullptr) return HWQ_INVALID_PARAMETER;
  if (*Length < kCuMapBytes) {
    *Length = kCuMapBytes;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  if (Buffer == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // The stored map changes before the block is queued. If the unit is not running the caller gets
  // HWQ_ADAPTER_START_REQUIRED, yet the context already holds the new bytes.
  std::memcpy(PindroContext(Handle)->ConfigurationByteMap, Buffer, kCuMapBytes);
  HwqDebugPrint(kCuTrace, "_HwqPindroSetConfigurationByteMap: issuing configure command\n");
  return _HwqPindroExecuteCb(Handle, nullptr, 0, _HwqPindroFillConfigureCb);
}

// Prints only when at least one of the two 0x1800 mask bits is on.
void _HwqPindroPrintConfigurationByteMap(HWQ_ADAPTER_HANDLE Handle) {
  if ((HwqGetDebugMask() & 0x1800) == 0 || !_HwqPindroIsValid(Handle)) return;
  const uint8_t* map = PindroContext(Handle)->ConfigurationByteMap;
  HwqDebugPrint(0x1800, "Printing configuration byte map\n");
  for (uint32_t line = 0; line < 4; ++line) {
    char text[64];
    int n = std::snprintf(text, sizeof(text), "0x%02X: ", line * 8);
    // A full line takes 6 characters of offset and 8 times 3 of data, 30 in all, well inside the
    // buffer; the test on n also ends the loop if snprintf fails.
    for (uint32_t i = 0; i < 8 && n > 0 && n < static_cast<int>(sizeof(text)); ++i)
      n += std::snprintf(text + n, sizeof(text) - n, "%02X ", map[line * 8 + i]);
    HwqDebugPrint(0x1800, "%s\n", text);
  }
}

HWQ_STATUS _HwqPindroGetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  *Value = PindroContext(Handle)->FlowControlTimer;
  return HWQ_SUCCESS;
}

// Keeps the low 16 bits, low byte first: 0x12345 stores 0x45, then 0x23. No configure block is
// sent from here.
HWQ_STATUS _HwqPindroSetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t Value) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  context->FlowControlTimerBytes[0] = static_cast<uint8_t>(Value);
  context->FlowControlTimerBytes[1] = static_cast<uint8_t>(Value >> 8);
  return HWQ_SUCCESS;
}

}  // extern "C"
