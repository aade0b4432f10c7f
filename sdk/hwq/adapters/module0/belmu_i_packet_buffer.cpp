// The packet buffer's split between receive and transmit, and the largest frame it then holds.
#include "belmu_i.h"

namespace {

// The low half holds the receive share and the high half the transmit share, both in KB, as
// _HwqBelmuGetMaximumFrameSize decodes them. The writes here pass only the receive share, so the
// high half of the value written is zero.
constexpr uint32_t kPacketBufferAllocation = 0x1000;
constexpr uint32_t kPacketBufferSize = 0x2008;

// The default receive share (KB) of a MAC id, with its trace; false when the id keeps the
// hardware's default.
struct DefaultSplit {
  uint32_t id;
  uint32_t receive_kb;
  const char* trace;
};
constexpr DefaultSplit kDefaultSplits[] = {
    {BELMU_ID_G102, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {BELMU_ID_G103, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {BELMU_ID_G104, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {BELMU_ID_G109, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {BELMU_ID_G105, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {BELMU_ID_G111, 24, "Setting PBA to 24k Rx, 16k TX.\n"},
    {BELMU_ID_G113, 32, "Setting PBA to 32k Rx, 16k TX.\n"},
    {BELMU_ID_G118, 32, "Setting PBA to 32k Rx, 16k TX.\n"},
    {BELMU_ID_G126, 32, "Setting PBA to 32k Rx, 16k TX.\n"},
    {BELMU_ID_G115, 16, "Setting PBA to 16k Rx, 16k TX.\n"},
    {BELMU_ID_G116, 20, "Setting PBA to 20k Rx, 20k TX.\n"},
    {BELMU_ID_H119, 10, "Setting PBA to 10k Rx, 10k TX - enabling ERT @ 2k segments\n"},
    {BELMU_ID_H120, 6, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n"},
    {BELMU_ID_H121, 6, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n"},
    {BELMU_ID_H123, 18, "Setting PBA to 18k Rx, 14k TX.\n"},
    {BELMU_ID_H124, 18, "Setting PBA to 18k Rx, 14k TX.\n"},
    {BELMU_ID_H125, 19, "Setting PBA to 19k Rx, 13k TX.\n"},
};

// An id missing from the table gets no register write, only a trace, so adding a part means adding
// a row.
void SetDefaultSplit(HWQ_ADAPTER_HANDLE handle) {
  const uint32_t id = BelmuId(handle);
  for (const DefaultSplit& split : kDefaultSplits) {
    if (split.id != id) continue;
    // G105 parts without an I/O window keep the hardware's split.
    if (id == BELMU_ID_G105 && handle->IoPortBase == 0) return;
    if (id == BELMU_ID_H120 || id == BELMU_ID_H121) {
      (void)HwqWriteMacRegister32(handle, kPacketBufferSize, 0x100);
    }
    (void)HwqWriteMacRegister32(handle, kPacketBufferAllocation, split.receive_kb);
    HwqDebugPrint(BELMU_DEBUG_OPEN, "%s", split.trace);
    return;
  }
  HwqDebugPrint(BELMU_DEBUG_OPEN, "PBA no match for mactype, leaving at default.\n");
}

}  // namespace

extern "C" {

// Mode 1 gives receive its minimum of 8 KB, mode 2 its maximum, and any other value the table's
// default. Ids from G127 on and boards with alt_phy_board set skip the split, but the frame size
// is still recomputed, since it depends on the split now in force.
HWQ_STATUS _HwqBelmuSetPacketBufferAllocation(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  sorvel_hw* hw = BelmuHw(Handle);
  if (hw == nullptr) return HWQ_SUCCESS;
  if (!hw->mac.alt_phy_board && BelmuId(Handle) < BELMU_ID_G127) {
    if (Mode == 1) {
      (void)HwqWriteMacRegister32(Handle, kPacketBufferAllocation, 8);
      HwqDebugPrint(BELMU_DEBUG_OPEN, "Setting PBA to 0x%08x RX Min\n", 8u);
    } else if (Mode == 2) {
      const uint32_t size = HwqGetFifoSize(Handle);
      HwqDebugPrint(BELMU_DEBUG_OPEN, "Part has a 0x%08x sized FIFO\n", size);
      if (size == 0) {
        HwqDebugPrint(BELMU_DEBUG_OPEN,
                      "ERROR: FIFO Size not set in HwqBelmuGetFifoSize, not changing PBA\n");
      } else {
        // Transmit keeps 8 KB and receive takes the rest: a 65536-byte FIFO gives 64 - 8 = 56.
        const uint32_t value = size / 1024 - 8;
        (void)HwqWriteMacRegister32(Handle, kPacketBufferAllocation, value);
        HwqDebugPrint(BELMU_DEBUG_OPEN, "Setting PBA to 0x%08x RX Max\n", value);
      }
    } else {
      SetDefaultSplit(Handle);
    }
  }
  (void)_HwqBelmuGetMaximumFrameSize(Handle);
  return HWQ_SUCCESS;
}

uint32_t _HwqBelmuGetMaximumFrameSize(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t dma = HwqGetMaximumDmaAllocationSize();
  // 0x3FEF is 16367, which is 16 KB less the same 17 bytes of overhead that are taken off a share
  // below.
  const uint32_t first = dma < 0x3FEF ? dma : 0x3FEF;
  uint32_t size = first;
  const uint32_t id = BelmuId(Handle);
  if (id < BELMU_ID_G127) {
    const uint32_t pba = HwqReadMacRegister(Handle, kPacketBufferAllocation);
    // The KB fields become bytes: a register value of 0x000A000A gives rx and tx 10240 each, so
    // the limit is 10240 and the frame size 10223.
    const uint32_t rx = static_cast<uint16_t>(((pba & 0xFFFF) & 0x3FF) * 1024);
    const uint32_t tx = static_cast<uint16_t>((pba >> 16) * 1024);
    HwqDebugPrint(BELMU_DEBUG_OPEN, "RxPba is 0x%x, TxPba is 0x%x\n", rx, tx);
    uint32_t limit = rx < tx ? rx : tx;
    // When the low 13 bits of the size register are nonzero, the receive share no longer bounds
    // the frame on a chipset part. Otherwise a 6 KB share would hold it to 6127 bytes.
    if (BelmuIsChipsetLan(id) && (HwqReadMacRegister(Handle, kPacketBufferSize) & 0x1FFF) != 0) {
      limit = tx;
    }
    // A share too small for a frame's overhead leaves no frame at all, not a wrapped size.
    if (limit < size) size = limit > 17 ? limit - 17 : 0;
  }
  // From H119 on, the ceiling is 9216 bytes, whatever the shares would allow.
  if (id >= BELMU_ID_H119 && size > 0x2400) size = 0x2400;
  if (BelmuIsChipsetLan(id) && BelmuHw(Handle)->phy.type == sorvel_phy_p104 && size > 0x5DC) {
    size = 0x5DC;
  }
  Handle->MaximumFrameSize = size;
  // The caller gets the bound set by the DMA allocation alone. The size after the part's own
  // limits is found only in Handle->MaximumFrameSize.
  return first;
}

}  // extern "C"
