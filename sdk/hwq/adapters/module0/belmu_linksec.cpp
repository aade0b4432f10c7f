// LinkSec set-up of the gigabit module: the default settings and their programming into the
// MAC's LinkSec transmit and receive registers.
#include "belmu_access.h"
#include "belmu_linksec.h"

#include <cstring>

#include "belmu_filters.h"
#include "belmu_link.h"

// Keeps a LinkSec settings record inside the adapter's packet offload settings and programs the
// MAC from it. The defaults are written into the record first, a caller may change them there, and
// the set-up then copies the record out and hands it to the transmit half and the receive half.
// Disabling needs no record: it clears the control fields of both directions. This assertion keeps
// the test packet's head, which shares the same bytes, from running into the record.
static_assert(sizeof(BELMU_PACKET_SETTINGS) <= BELMU_LINKSEC_SETTINGS_OFFSET,
              "the LinkSec settings follow the test packet's head");

namespace {

constexpr HWQ_DEBUG_MASK kLinkSecTrace = 0x18;
constexpr HWQ_DEBUG_MASK kLinkSecRegisterWrites = 0x04;

// Both ends of a loopback use the same record, so any constant key serves.
constexpr uint32_t kKeyPattern = 0x5A0FC3E1;

constexpr uint32_t kLinkSecTxControl = 0xB004, kTxAddressLow = 0xB008, kTxAddressHigh = 0xB00C;
// kTxKey, like kLinkSecRxKey below, is the first of four consecutive 32-bit registers.
constexpr uint32_t kTxSelect = 0xB010, kTxFirst = 0xB018, kTxSecond = 0xB01C, kTxKey = 0xB020;
constexpr uint32_t kLinkSecRxControl = 0xB304, kRxOption = 0xB310, kRxB314 = 0xB314,
                   kRxB330 = 0xB330;
constexpr uint32_t kLinkSecRxKey = 0xB350, kRxAddressLow = 0xB3D0, kRxChannel = 0xB3E0;
constexpr uint32_t kLinkSecExtendedControl = 0x18;
constexpr uint16_t kReceiveAddressDevice = 0xF0FC;

void ReadStationAddress(HWQ_ADAPTER_HANDLE adapter, uint32_t* low, uint32_t* high) {
  // Zeroed because the read's result is ignored: a read that fills nothing in yields a zero
  // address. Address 00:01:02:03:04:05 becomes low 0x03020100 and high 0x0504.
  uint8_t mac[6] = {};
  (void)HwqReadAdapterMacAddress(adapter, mac);
  *low = uint32_t{mac[0]} | uint32_t{mac[1]} << 8 | uint32_t{mac[2]} << 16 | uint32_t{mac[3]} << 24;
  *high = uint32_t{mac[4]} | uint32_t{mac[5]} << 8;
}

void ProgramTransmitSide(HWQ_ADAPTER_HANDLE adapter, const BELMU_LINKSEC_SETTINGS& s) {
  const uint32_t id = BelmuId(adapter);
  // The high field fills bits 8-31 whole; the record keeps it as the caller set it.
  uint32_t control = (s.TransmitControlField & 3) | (s.TransmitHighField & 0xFFFFFF) << 8;
  // With the default record control is now 0xFFFFFF22: field 2, flag 0x20 and 24 high bits set.
  // H121 adds 0x80, which makes it 0xFFFFFFA2.
  if (s.TransmitFlag == 1) control |= 0x20;
  if (id == BELMU_ID_H121) {
    control |= 0x80;
    HwqDebugPrint(kLinkSecTrace, "Regvalue %x\n", control);
  }
  BelmuMacWrite(adapter, kLinkSecTxControl, control);

  if (adapter->DeviceId == kReceiveAddressDevice) {
    uint8_t address[6] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    (void)HwqSetReceiveAddress(adapter, address, 0);
  }
  uint32_t low = 0, high = 0;
  // The transmit side reads the address afresh, after the possible change above, whereas the
  // receive side uses the copy in the record. Editing the record's address therefore affects
  // reception alone.
  ReadStationAddress(adapter, &low, &high);
  BelmuMacWrite(adapter, kTxAddressLow, low);
  BelmuMacWrite(adapter, kTxAddressHigh, high);

  uint32_t select = BelmuMacRead(adapter, kTxSelect) | 0x08;
  // Any TransmitSelect other than 2, the default 1 included, clears bit 4. Bit 3 is set in both
  // cases.
  select = s.TransmitSelect == 2 ? select | 0x10 : select & ~0x10u;
  BelmuMacWrite(adapter, kTxSelect, select);
  // These two values are swapped, so the default 1 is written as 0x01000000. The key words below
  // go out as stored.
  BelmuMacWrite(adapter, kTxFirst, BelmuByteSwap32(s.FirstTransmitValue));
  BelmuMacWrite(adapter, kTxSecond, BelmuByteSwap32(s.SecondTransmitValue));
  for (uint32_t w = 0; w < 4; ++w) BelmuMacWrite(adapter, kTxKey + 4 * w, s.TransmitKey[w]);
}

void ProgramReceiveSide(HWQ_ADAPTER_HANDLE adapter, const BELMU_LINKSEC_SETTINGS& s) {
  uint32_t control = BelmuMacRead(adapter, kLinkSecRxControl) | (s.ReceiveFlagA == 1 ? 0x70 : 0x30);
  // The two-bit field is cleared before the new value goes in, so nothing of an earlier set-up
  // mixes with it. From a zero register the defaults give 0x30, then 0x38, then 0xB8.
  control = (control & ~0xCu) | (s.ReceiveControlField & 3) << 2;
  control = s.ReceiveFlagB == 1 ? control | 0x80 : control & ~0x80u;
  BelmuMacWrite(adapter, kLinkSecRxControl, control);
  BelmuMacWrite(adapter, kRxAddressLow, s.StationAddressLow);
  // One register holds both values: channel field 2 with address high 0x0504 gives 0x00020504.
  BelmuMacWrite(adapter, kRxChannel, s.ReceiveChannelField << 16 | s.StationAddressHigh);
  BelmuMacWrite(adapter, kRxOption, (s.ReceiveField & 3) | (s.ReceiveOption == 1 ? 4 : 0));
  BelmuMacWrite(adapter, kRxB314, 1);
  BelmuMacWrite(adapter, kRxB330, 0x1000000);
  for (uint32_t w = 0; w < 4; ++w) BelmuMacWrite(adapter, kLinkSecRxKey + 4 * w, s.ReceiveKey[w]);
}

}  // namespace

BELMU_LINKSEC_SETTINGS BelmuGetLinkSecSettings(HWQ_ADAPTER_HANDLE adapter) {
  // The caller gets a copy. Changes to it reach the adapter through BelmuPutLinkSecSettings.
  BELMU_LINKSEC_SETTINGS s;
  memcpy(&s, adapter->PacketOffloadSettings.Bytes + BELMU_LINKSEC_SETTINGS_OFFSET, sizeof s);
  return s;
}

void BelmuPutLinkSecSettings(HWQ_ADAPTER_HANDLE adapter, const BELMU_LINKSEC_SETTINGS& settings) {
  // Replaces bytes 32 to 111; the packet head before them and the bytes after them stay as they
  // are.
  memcpy(adapter->PacketOffloadSettings.Bytes + BELMU_LINKSEC_SETTINGS_OFFSET, &settings,
         sizeof settings);
}

extern "C" {

void _HwqBelmuSetDefaultLinkSecSettings(HWQ_ADAPTER_HANDLE Adapter) {
  if (Adapter == nullptr) return;
  BELMU_LINKSEC_SETTINGS s = {};
  // The address is captured at this moment. If the adapter's address changes later, the record
  // keeps the old one until the defaults are loaded again.
  ReadStationAddress(Adapter, &s.StationAddressLow, &s.StationAddressHigh);
  for (uint32_t w = 0; w < 4; ++w) {
    s.TransmitKey[w] = kKeyPattern;
    s.ReceiveKey[w] = kKeyPattern;
  }
  s.FirstTransmitValue = 1;
  s.SecondTransmitValue = 1;
  s.TransmitSelect = 1;
  s.ReceiveOption = 1;
  s.ReceiveField = 0;
  s.TransmitHighField = 0xFFFFFF;
  s.ReceiveChannelField = 0;
  s.ReceiveControlField = 2;
  s.TransmitControlField = 2;
  s.TransmitFlag = 1;
  s.ReceiveFlagA = 0;
  s.ReceiveFlagB = 1;
  s.Skip = 0;
  BelmuPutLinkSecSettings(Adapter, s);
}

HWQ_STATUS _HwqBelmuSetupLinkSec(HWQ_ADAPTER_HANDLE Adapter, uint8_t LoadDefaults, uint8_t Enable) {
  if (Adapter == nullptr) return HWQ_SUCCESS;
  // Comes before the Enable test, so defaults are loaded even when LinkSec is being switched off.
  // It also resets Skip to 0, which discards a caller's request to skip.
  if (LoadDefaults == 1) _HwqBelmuSetDefaultLinkSecSettings(Adapter);
  if (Enable == 0) {
    // Clears the fields that TransmitControlField and ReceiveControlField fill. Keys and addresses
    // stay in their registers, and Skip does not hold this back.
    BelmuMacClear(Adapter, kLinkSecTxControl, 0x3);
    BelmuMacClear(Adapter, kLinkSecRxControl, 0xC);
    return HWQ_SUCCESS;
  }
  const BELMU_LINKSEC_SETTINGS s = BelmuGetLinkSecSettings(Adapter);
  if (Enable != 1 || s.Skip == 1) return HWQ_SUCCESS;

  HwqDebugPrint(kLinkSecTrace, "Initializing LinkSec configuration settings:\n");
  // The push hands back an index that the pop needs, so no return may be added between the two
  // calls.
  uint32_t index = 0;
  (void)HwqDebugMaskPushIfSet(kLinkSecTrace, kLinkSecRegisterWrites, &index, 1);
  const uint32_t id = BelmuId(Adapter);
  // A range test on ids: it relies on H123 to H125 being consecutive in the id numbering.
  if (id >= BELMU_ID_H123 && id <= BELMU_ID_H125) (void)HwqSetJumboFramesWorkaround(Adapter, 0);
  if (Adapter->DeviceId == kReceiveAddressDevice)
    BelmuMacClear(Adapter, kLinkSecExtendedControl, 1u << 12);
  ProgramTransmitSide(Adapter, s);
  ProgramReceiveSide(Adapter, s);
  (void)HwqDebugMaskPopTo(kLinkSecTrace, index);
  HwqDebugPrint(kLinkSecTrace, "LinkSec initialization complete.\n");
  return HWQ_SUCCESS;
}

}  // extern "C"
