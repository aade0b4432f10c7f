// Congestion-notification (BCN) and FCoE receive filtering, the three extended filter kinds and
// the stored adapter settings of the 10 GbE family.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tarvo_security.h"

namespace {

constexpr uint32_t kXfDmaTxControl = 0x4A90, kXfBcnControl = 0x8B00, kXfEtherTypeFilter = 0x5128;
constexpr uint32_t kXfEtherTypeQueue = 0xEC00, kXfFcoeControl = 0xED00;
constexpr uint32_t kXfFcoeRedirection = 0xED10, kXfFcoeFilter = 0x5130, kXfQueueFilter = 0xEC08;
constexpr uint32_t kXfFilterA = 0x5B80, kXfFilterA2 = 0x5B84, kXfFilterB = 0x5B88;
constexpr uint32_t kXfFilterB2 = 0x5B8C, kXfFilterC = 0x5B00, kXfFilterC2 = 0x5B04;
constexpr uint32_t kXfCtrlExt = 0x18;
// Each kind is a separate bit. The setup tests single bits, while the state reader compares the
// whole value.
constexpr uint32_t kXfKindA = 0x10000000, kXfKindB = 0x20000000, kXfKindC = 0x40000000;
constexpr HWQ_DEBUG_MASK kXfTrace = 0x100000;

// Clears first and sets second, so a bit named in both masks ends up set. To replace a field, pass
// its full mask as clear and the new value as set; a clear mask of 0 only adds bits.
void XfUpdate(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t clear, uint32_t set) {
  TarvoDiagWrite(handle, reg, (TarvoDiagRead(handle, reg) & ~clear) | set);
}

// Draws from the C library generator, which repeats the same sequence in each run unless the
// process seeds it.
uint32_t XfRandom() {
  return static_cast<uint32_t>(rand());
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqTarvoSetupBcn(HWQ_ADAPTER_HANDLE Handle, bool Enable) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  // Before T102, switching off succeeds because there is nothing to undo; only switching on is
  // refused.
  if (Handle->MacType < HWQ_TARVO_T102) return Enable ? HWQ_FEATURE_NOT_SUPPORTED : HWQ_SUCCESS;
  if (Enable) {
    // Drops bit 31 and replaces the low byte, keeping the rest: 0x92345678 becomes 0x123456FF.
    TarvoDiagWrite(Handle, kXfDmaTxControl,
                   (TarvoDiagRead(Handle, kXfDmaTxControl) & 0x7FFFFF00) | 0xFF);
    XfUpdate(Handle, kXfBcnControl, 0, 0x88860000);
  } else {
    TarvoDiagWrite(Handle, kXfDmaTxControl, TarvoDiagRead(Handle, kXfDmaTxControl) & 0x7FFFFF00);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoSetupBcnFilter(HWQ_ADAPTER_HANDLE Handle, uint8_t Queue, uint8_t Filter,
                                   uint16_t EtherType, uint8_t Enable) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  if (Handle->MacType < HWQ_TARVO_T102) return HWQ_NOT_IMPLEMENTED;
  const uint32_t queues = HwqGetRxQueueCount(Handle);
  const uint32_t filters = HwqGetMaxFilterCount(Handle, 0);
  // Out-of-range numbers are folded into range, not refused: queue 10 of 8 becomes queue 2. A
  // count of 0 selects index 0 and avoids a modulo by zero.
  const uint32_t q = queues != 0 ? Queue % queues : 0;
  const uint32_t f = filters != 0 ? Filter % filters : 0;
  // The two control registers are written to 0 whole, whatever the filter index; in the filter
  // table only the chosen entry is cleared.
  if (Enable == 0) {
    TarvoDiagWrite(Handle, kXfBcnControl, 0);
    TarvoDiagWrite(Handle, kXfDmaTxControl, 0);
    TarvoDiagWrite(Handle, kXfEtherTypeFilter + 4 * f, 0);
    return HWQ_SUCCESS;
  }
  uint32_t word = 0x80008886;
  if (EtherType == 0x8886) {
    XfUpdate(Handle, kXfBcnControl, 0, 0x88860000);
    XfUpdate(Handle, kXfDmaTxControl, 0x800000FF, 0xFF);
    HwqDebugPrint(kXfTrace, "Queue %d and filter %d for BCN\n", static_cast<int>(q),
                  static_cast<int>(f));
    word = 0x90008886;
  }
  TarvoDiagWrite(Handle, kXfEtherTypeFilter + 4 * f, word);
  // The old queue number in bits 16 to 22 must be cleared first, or it would be ORed together with
  // the new one. Queue 5 sets 0x80050000.
  XfUpdate(Handle, kXfEtherTypeQueue + 4 * f, 0x7Fu << 16, q << 16 | 0x80000000);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoEnableFcoeLegacyMode(HWQ_ADAPTER_HANDLE Handle, uint8_t On) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  if (On != 0) HwqDebugPrint(kXfTrace, "Testing FCoE in LEGACY mode.");
  // Bit 0 is set in both cases; only bit 1 tells legacy mode apart.
  TarvoDiagWrite(Handle, kXfFcoeControl, On != 0 ? 3 : 1);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqTarvoEnableRxFcoeFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t On) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(kXfTrace, "Entering HwqTarvoEnableRxFcoeFiltering\n");
  // Later MACs than T104 have 64 redirection entries to fill or clear instead of 8.
  const uint32_t entries = Handle->MacType > HWQ_TARVO_T104 ? 64 : 8;
  if (On == 0) {
    for (uint32_t i = 0; i < entries; ++i) TarvoDiagWrite(Handle, kXfFcoeRedirection + 4 * i, 0);
    // This mask is the exact complement of 0x88008906, the word written when enabling, so it
    // removes those bits and leaves others standing.
    TarvoDiagWrite(Handle, kXfFcoeFilter, TarvoDiagRead(Handle, kXfFcoeFilter) & 0x77FF76F9);
    XfUpdate(Handle, kXfFcoeControl, 1, 0);
    return HWQ_SUCCESS;
  }
  for (uint32_t i = 0; i < entries; ++i) {
    // Spreads the entries over the values 0 to 7 in turn, so entry 13 gets 5. A failed write
    // returns at once: the entries already written stay, and the filter word below is not yet set.
    const HWQ_STATUS status = HwqWriteMacRegister32(Handle, kXfFcoeRedirection + 4 * i, i & 7);
    if (status != HWQ_SUCCESS) return status;
  }
  TarvoDiagWrite(Handle, kXfFcoeFilter, 0x88008906);
  // Clears bits 31 and 26 only.
  TarvoDiagWrite(Handle, kXfQueueFilter, TarvoDiagRead(Handle, kXfQueueFilter) & 0x7BFFFFFF);
  // Writes the whole register, which also ends legacy mode by dropping its bit 1.
  TarvoDiagWrite(Handle, kXfFcoeControl, 1);
  return HWQ_SUCCESS;
}

// Every call first writes all three second registers with bit 31 clear, then sets that bit for at
// most one kind. If Kind carries several bits, A wins over B and B over C; with none of them, all
// three stay as cleared.
HWQ_STATUS _HwqTarvoSetupExtendedFilters(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, bool Enable) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  for (uint32_t reg : {kXfFilterA2, kXfFilterB2, kXfFilterC2})
    TarvoDiagWrite(Handle, reg, 0x7FFFFFFF);
  if (!Enable) return HWQ_SUCCESS;
  if ((Kind & kXfKindA) != 0) {
    // The random field lies between 2 and 31 and sits at bit 18. The first register is filled
    // before the second one gets bit 31.
    TarvoDiagWrite(Handle, kXfFilterA, (XfRandom() % 30 + 2) << 18);
    TarvoDiagWrite(Handle, kXfFilterA2, 0x80008909);
  } else if ((Kind & kXfKindB) != 0) {
    TarvoDiagWrite(Handle, kXfFilterB, 1);
    // Here the random field, 1 to 15, is in the second register, at bit 19.
    TarvoDiagWrite(Handle, kXfFilterB2, 0x80003263 | (XfRandom() % 15 + 1) << 19);
  } else if ((Kind & kXfKindC) != 0) {
    const uint32_t position = XfRandom() % 28 + 2;
    const uint32_t bit16 = XfRandom() & 1;
    const uint32_t bit17 = XfRandom() & 1;
    // Position 5 with bit16 set and bit17 clear gives 0x150000.
    TarvoDiagWrite(Handle, kXfFilterC, position << 18 | bit16 << 16 | bit17 << 17);
    TarvoDiagWrite(Handle, kXfFilterC2, 0x80000000);
  }
  return HWQ_SUCCESS;
}

// Returns the raw register pair and the bit positions at which the setup placed its random fields,
// so a caller can shift them out. For kind B the position applies to Second, for A and C to First.
// Kind must equal one constant exactly; any other value yields zeros with success. Null outputs
// are skipped.
HWQ_STATUS _HwqTarvoReadExtendedFilterState(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind,
                                            uint32_t* First, uint32_t* Second,
                                            uint32_t* Position0, uint32_t* Position1,
                                            uint32_t* Position2) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t first = 0, second = 0, p0 = 0, p1 = 0, p2 = 0;
  if (Kind == kXfKindA) {
    first = TarvoDiagRead(Handle, kXfFilterA);
    second = TarvoDiagRead(Handle, kXfFilterA2);
    p0 = 18;
  } else if (Kind == kXfKindB) {
    first = TarvoDiagRead(Handle, kXfFilterB);
    second = TarvoDiagRead(Handle, kXfFilterB2);
    p0 = 19;
  } else if (Kind == kXfKindC) {
    first = TarvoDiagRead(Handle, kXfFilterC);
    second = TarvoDiagRead(Handle, kXfFilterC2);
    p0 = 18;
    p1 = 16;
    p2 = 17;
  }
  if (First != nullptr) *First = first;
  if (Second != nullptr) *Second = second;
  if (Position0 != nullptr) *Position0 = p0;
  if (Position1 != nullptr) *Position1 = p1;
  if (Position2 != nullptr) *Position2 = p2;
  return HWQ_SUCCESS;
}

// Switches bit 3 of the DMA control and bit 26 of the extended control together, writing each
// register only if its bit has to change.
HWQ_STATUS _HwqTarvoSetExtendedFilterMode(HWQ_ADAPTER_HANDLE Handle, uint8_t On) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t dma = TarvoDiagRead(Handle, TARVO_DIAG_DMATXCTL);
  const uint32_t ext = TarvoDiagRead(Handle, kXfCtrlExt);
  if (On != 0) {
    if ((dma & 0x8) == 0) TarvoDiagWrite(Handle, TARVO_DIAG_DMATXCTL, dma | 0x8);
    if ((ext & 0x04000000) == 0) TarvoDiagWrite(Handle, kXfCtrlExt, ext | 0x04000000);
  } else {
    if ((dma & 0x8) != 0) TarvoDiagWrite(Handle, TARVO_DIAG_DMATXCTL, dma & ~0x8u);
    if ((ext & 0x04000000) != 0) TarvoDiagWrite(Handle, kXfCtrlExt, ext & ~0x04000000u);
  }
  return HWQ_SUCCESS;
}

// Covers the kind C pair only, and skips the write when a register already holds the wanted value.
HWQ_STATUS _HwqTarvoWriteExtendedFilterControl(HWQ_ADAPTER_HANDLE Handle, uint32_t First,
                                               uint32_t Second) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  if (TarvoDiagRead(Handle, kXfFilterC) != First) TarvoDiagWrite(Handle, kXfFilterC, First);
  if (TarvoDiagRead(Handle, kXfFilterC2) != Second) TarvoDiagWrite(Handle, kXfFilterC2, Second);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoStoreAdapterSettings(HWQ_ADAPTER_HANDLE Handle,
                                         HWQ_DATA_PATH_SETTINGS* Settings) {
  if (Handle == nullptr || Settings == nullptr) return HWQ_INVALID_PARAMETER;
  // Bytes 0-1 packet flags, 24-25 payload length and 29 the changed byte take no part.
  HWQ_DATA_PATH_SETTINGS before = Handle->DataPathSettings, after = *Settings;
  // Zeroing these bytes in both copies makes them compare equal. Only the copies are touched, so
  // the settings stored below keep the caller's values.
  for (unsigned at : {0u, 1u, 24u, 25u, 29u}) before.Bytes[at] = after.Bytes[at] = 0;
  const bool changed = memcmp(before.Bytes, after.Bytes, sizeof(before.Bytes)) != 0;
  Handle->DataPathSettings = *Settings;
  // Without a change, byte 29 keeps whatever the caller's settings held.
  if (changed) Handle->DataPathSettings.Bytes[29] = 1;
  return HWQ_SUCCESS;
}

}  // extern "C"
