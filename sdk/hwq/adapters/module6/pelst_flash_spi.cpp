// The SPI engine: interface enable, the control word with its busy poll, the one-shot commands
// and the part's busy poll.
#include "pelst_flash_spi.h"

extern "C" {

// Talks to the flash part through the SPI engine's header, control and receive-data registers. A
// command puts its opcode in the header register, then writes a control word that starts the
// engine. _HwqPelstSetSpiControlRegister waits for the engine to go idle, and _HwqPelstIsFlashBusy
// repeats that step until the flash part itself reports ready.
uint32_t _HwqPelstSpiControl(HWQ_ADAPTER_HANDLE Handle) {
  uint32_t value = 0;
  (void)_HwqPelstReadMacRegister32(Handle, HWQ_PELST_SPI_CONTROL, &value);
  return value;
}

uint32_t _HwqPelstReadSpiData(HWQ_ADAPTER_HANDLE Handle) {
  uint32_t value = 0;
  (void)_HwqPelstReadMacRegister32(Handle, HWQ_PELST_SPI_RX_DATA, &value);
  return value;
}

HWQ_STATUS _HwqPelstSetSpiControlRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Word) {
  (void)_HwqPelstWriteMacRegister32(Handle, HWQ_PELST_SPI_CONTROL, Word);
  HwqDelayMicroseconds(2);
  uint32_t control = 0;
  bool busy = true;
  // polls climbs by 2 to 200, which makes at most 100 reads 10 microseconds apart, or about 1 ms
  // for a stuck engine.
  for (uint32_t polls = 0; polls < 200; polls += 2) {
    control = _HwqPelstSpiControl(Handle);
    if ((control & HWQ_PELST_SPI_BUSY) == 0) {
      busy = false;
      break;
    }
    HwqDelayMicroseconds(10);
  }
  HWQ_STATUS status = HWQ_SUCCESS;
  // A timeout still falls through to the write that clears 0x7800, so the send-header, shift and
  // end bits do not linger in the register.
  if (busy) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR, "%s: Busy bit still set!\n", __func__);
    status = HWQ_TIMEOUT_ERROR;
  }
  (void)_HwqPelstWriteMacRegister32(Handle, HWQ_PELST_SPI_CONTROL, control & ~0x7800u);
  return status;
}

void _HwqPelstSpiEnable(HWQ_ADAPTER_HANDLE Handle) {
  // Keeps the low ten bits and drops every other bit, including leftover command bits, before
  // setting the enable bit.
  const uint32_t control = _HwqPelstSpiControl(Handle);
  (void)_HwqPelstWriteMacRegister32(Handle, HWQ_PELST_SPI_CONTROL,
                                    (control & 0x3FF) | HWQ_PELST_SPI_ENABLE);
}

void _HwqPelstSpiDisable(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t control = _HwqPelstSpiControl(Handle);
  (void)_HwqPelstWriteMacRegister32(Handle, HWQ_PELST_SPI_CONTROL, control & ~HWQ_PELST_SPI_ENABLE);
}

HWQ_STATUS _HwqPelstSpiCommand(HWQ_ADAPTER_HANDLE Handle, uint32_t Header, uint32_t Control) {
  (void)_HwqPelstWriteMacRegister32(Handle, HWQ_PELST_SPI_HEADER, Header);
  return _HwqPelstSetSpiControlRegister(Handle, Control);
}

bool _HwqPelstIsAtmel(HWQ_ADAPTER_HANDLE Handle) {
  // The manufacturer sits above the low byte: 0x1F24 >> 8 is 0x1F. A zeroed FlashId counts as not
  // Atmel.
  return (Handle->FlashInfo.FlashId >> 8) == HWQ_PELST_MANUFACTURER_ATMEL;
}

bool _HwqPelstIsFlashBusy(HWQ_ADAPTER_HANDLE Handle) {
  const bool atmel = _HwqPelstIsAtmel(Handle);
  const uint32_t opcode = atmel ? 0xD7 : 0x05;
  const uint32_t budget = 100000;
  (void)_HwqPelstWriteMacRegister32(Handle, HWQ_PELST_SPI_HEADER, opcode);
  // 0x8800 is send-header plus one-byte-header, wanted for the first poll only.
  uint32_t k = (_HwqPelstSpiControl(Handle) & 0x7FF) | 0x8800;
  uint32_t status = 0;
  uint32_t polls = 0;
  bool ready = false;
  while (polls < budget) {
    ++polls;
    (void)_HwqPelstSetSpiControlRegister(Handle, k | 0x22000);
    k &= 0x7FF;  // later polls shift status bytes without a new header
    status = _HwqPelstReadSpiData(Handle) & 0xFF;
    // The two families signal in opposite senses: 0x80 means ready on Atmel, while elsewhere bit 0
    // set, as in 0x03, means busy.
    ready = atmel ? (status & 0x80) != 0 : (status & 0x01) == 0;
    if (ready) break;
    HwqDelayMilliseconds(10);
  }
  (void)_HwqPelstSetSpiControlRegister(Handle, k | HWQ_PELST_SPI_END);
  if (!ready) {
    HwqDebugPrint(HWQ_PELST_TRACE_FLASH_ERROR,
                  "%s: Flash 0x%04x is still busy! (StatusReg=0x%02x, Timeout=%d)\n", __func__,
                  Handle->FlashInfo.FlashId, status, polls);
    return true;
  }
  return false;
}

}  // extern "C"
