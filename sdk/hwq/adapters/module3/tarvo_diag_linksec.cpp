// LinkSec (MAC security) of the 10 GbE family: the default settings and their programming into
// the MAC's transmit and receive security registers. The keys are never traced.
#include <cstring>

#include "tarvo_security.h"

namespace {

constexpr HWQ_DEBUG_MASK kLsTrace = 0x18;
constexpr HWQ_DEBUG_MASK kLsRegisterTrace = 0x04;
constexpr HWQ_DEBUG_MASK kLsControlTrace = 0x900004;
constexpr HWQ_DEBUG_MASK kLsFieldTrace = 0x100004;
constexpr HWQ_DEBUG_MASK kLsDoneTrace = 0x900018;

constexpr uint32_t kLsTxEngine = 0x8800, kLsRxEngine = 0x8D00;
constexpr uint32_t kLsTxControl = 0x8A04, kLsTxSciLow = 0x8A08, kLsTxSciHigh = 0x8A0C;
constexpr uint32_t kLsTxSa = 0x8A10, kLsTxPn = 0x8A14, kLsTxKey = 0x8A1C;
constexpr uint32_t kLsRxControl = 0x8F04, kLsRxSciLow = 0x8F08, kLsRxSciHigh = 0x8F0C;
constexpr uint32_t kLsRxSa = 0x8F10, kLsRxSaPn = 0x8F14, kLsRxPn = 0x8F18, kLsRxKey = 0x8F20;

// Key words go straight to the register slot: the library's register trace would show them.
void LsWriteKey(HWQ_ADAPTER_HANDLE handle, uint32_t reg, const uint32_t (&key)[4]) {
  for (uint32_t w = 0; w < 4; ++w) {
    // An adapter without this operation gets no key written, and the set-up goes on.
    if (handle->Operations.WriteMacRegister32 != nullptr)
      (void)handle->Operations.WriteMacRegister32(handle, reg + 4 * w, key[w]);
  }
}

// A packet number of 1 becomes 0x01000000, the same value LsProgramReceive writes as its constant.
uint32_t LsSwap32(uint32_t v) {
  return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

// The result of the read is dropped, so callers pass a zeroed mac and bytes that are not filled in
// stay 0. Bytes 1 to 6 in order give low 0x04030201 and high 0x0605.
void LsMacAddressWords(HWQ_ADAPTER_HANDLE handle, uint32_t* low, uint32_t* high,
                       uint8_t (&mac)[6]) {
  (void)HwqReadAdapterMacAddress(handle, mac);
  *low = uint32_t{mac[0]} | uint32_t{mac[1]} << 8 | uint32_t{mac[2]} << 16 | uint32_t{mac[3]} << 24;
  *high = uint32_t{mac[4]} | uint32_t{mac[5]} << 8;
}

void LsProgramTransmit(HWQ_ADAPTER_HANDLE handle, const TARVO_LINKSEC_SETTINGS& s) {
  // Bits 8-31 carry the stored threshold as it is; the record is not changed by a set-up.
  uint32_t control = (s.TransmitMode & 3) | (s.TransmitThreshold & 0xFFFFFF) << 8;
  if (s.AddSci == 1) control |= 0x20;
  // With the default settings (mode 2, AddSci 1, threshold 0xFFFFFF) the value is 0xFFFFFF22. The
  // register is written whole, without reading it first.
  TarvoDiagWrite(handle, kLsTxControl, control);
  HwqDebugPrint(kLsControlTrace, "LSecTxCtrl Regvalue %08x\n", control);

  uint8_t mac[6] = {};
  uint32_t low = 0, high = 0;
  LsMacAddressWords(handle, &low, &high, mac);
  TarvoDiagWrite(handle, kLsTxSciLow, low);
  HwqDebugPrint(kLsFieldTrace, "LSECTXSCL = %08X\n", low);
  TarvoDiagWrite(handle, kLsTxSciHigh, high);
  HwqDebugPrint(kLsFieldTrace, "LSECTXSCH = %08X\n", high);

  uint32_t sa = TarvoDiagRead(handle, kLsTxSa) | 0x8;
  // Bit 3 is set in either case, while bit 4 follows the selector: 2 sets it, other values clear
  // it. The remaining bits come from the register.
  sa = s.TransmitSaSelector == 2 ? sa | 0x10 : sa & ~0x10u;
  TarvoDiagWrite(handle, kLsTxSa, sa);
  HwqDebugPrint(kLsFieldTrace, "LSECTXSA = %08X\n", sa);
  const uint32_t pn = LsSwap32(s.TransmitPacketNumber);
  TarvoDiagWrite(handle, kLsTxPn, pn);
  HwqDebugPrint(kLsFieldTrace, "LSECTXPN0 = %08X\n", pn);
  LsWriteKey(handle, kLsTxKey, s.TransmitKey);
}

void LsProgramReceive(HWQ_ADAPTER_HANDLE handle, const TARVO_LINKSEC_SETTINGS& s) {
  // Bits 2-7 are rebuilt and the rest kept, so an option that was on before and is now off really
  // goes off. The defaults give mode 2 at bits 2-3 and bit 7, together 0x88.
  uint32_t control = TarvoDiagRead(handle, kLsRxControl) & ~0xFCu;
  control |= (s.ReceiveMode & 3) << 2;
  if (s.ReceiveBit6 == 1) control |= 0x40;
  if (s.ReceiveBit7 == 1) control |= 0x80;
  TarvoDiagWrite(handle, kLsRxControl, control);
  HwqDebugPrint(kLsControlTrace, "LSecRxCtrl Regvalue %x\n", control);

  TarvoDiagWrite(handle, kLsRxSciLow, s.ReceiveSciLow);
  HwqDebugPrint(kLsFieldTrace, "LSECRXSCL = %08X\n", s.ReceiveSciLow);
  // The port identifier fills the upper half, and the address part is cut to 16 bits so that it
  // cannot spill into it.
  const uint32_t high = s.ReceivePortId << 16 | (s.ReceiveSciHigh & 0xFFFF);
  TarvoDiagWrite(handle, kLsRxSciHigh, high);
  HwqDebugPrint(kLsFieldTrace, "LSECRXSCH = %08X\n", high);

  // The association number is limited to 0-3 and bit 2 marks it valid; the defaults give 0x4.
  const uint32_t sa = (s.ReceiveAssociation & 3) | (s.ReceiveSaValid == 1 ? 0x4 : 0);
  TarvoDiagWrite(handle, kLsRxSa, sa);
  TarvoDiagWrite(handle, kLsRxSaPn, 1);
  HwqDebugPrint(kLsFieldTrace, "LSECRXSA(0) = %08X\n", sa);
  TarvoDiagWrite(handle, kLsRxPn, 0x01000000);
  HwqDebugPrint(kLsFieldTrace, "LSECRXPN(0) = %08X\n", 0x01000000u);
  LsWriteKey(handle, kLsRxKey, s.ReceiveKey);
}

}  // namespace

// The record lives at a fixed offset in a plain byte array, so it is copied out instead of being
// reached through a cast pointer. Changes to the copy take effect only after
// TarvoPutLinkSecSettings.
TARVO_LINKSEC_SETTINGS TarvoGetLinkSecSettings(HWQ_ADAPTER_HANDLE Handle) {
  TARVO_LINKSEC_SETTINGS s;
  memcpy(&s, Handle->PacketOffloadSettings.Bytes + TARVO_LINKSEC_SETTINGS_OFFSET, sizeof s);
  return s;
}

// Replaces the whole record, so a caller changing one field should start from
// TarvoGetLinkSecSettings.
void TarvoPutLinkSecSettings(HWQ_ADAPTER_HANDLE Handle, const TARVO_LINKSEC_SETTINGS& Settings) {
  memcpy(Handle->PacketOffloadSettings.Bytes + TARVO_LINKSEC_SETTINGS_OFFSET, &Settings,
         sizeof Settings);
}

extern "C" {

HWQ_STATUS _HwqTarvoSetLinkSecDefaults(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  // Starting from zero leaves Skip at 0, so a following set-up programs the registers, and
  // ReceivePortId at 0.
  TARVO_LINKSEC_SETTINGS s = {};
  s.ReceiveMode = 2;
  s.TransmitMode = 2;
  s.AddSci = 1;
  s.ReceiveBit6 = 0;
  s.TransmitThreshold = 0xFFFFFF;
  s.TransmitSaSelector = 1;
  s.TransmitPacketNumber = 1;
  s.SecondCounter = 1;
  s.ReceiveAssociation = 0;
  s.ReceiveSaValid = 1;
  s.ReceiveBit7 = 1;
  // The key pattern is a library switch; it is never traced.
  const uint32_t key = HwqReadLibrarySwitch(TARVO_LINKSEC_KEY_SWITCH, TARVO_LINKSEC_DEFAULT_KEY);
  // One 32-bit pattern fills all four words of both keys, so transmit and receive share the same
  // key.
  for (uint32_t w = 0; w < 4; ++w) s.TransmitKey[w] = s.ReceiveKey[w] = key;
  uint8_t mac[6] = {};
  // The receive SCI is built from the adapter's own address. With port identifier 0 it equals the
  // SCI that LsProgramTransmit writes, so the receive side expects what this adapter sends.
  LsMacAddressWords(Handle, &s.ReceiveSciLow, &s.ReceiveSciHigh, mac);
  HwqDebugPrint(0x100000, "Permanent mac %x %x %x %x %x %x\n", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  TarvoPutLinkSecSettings(Handle, s);
  return HWQ_SUCCESS;
}

// Defaults are stored before the enable check, so asking for defaults together with a disable
// still replaces the stored settings.
HWQ_STATUS _HwqTarvoSetupLinkSec(HWQ_ADAPTER_HANDLE Handle, bool Defaults, bool Enable) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  if (Handle->MacType < HWQ_TARVO_T102) return Enable ? HWQ_FEATURE_NOT_SUPPORTED : HWQ_SUCCESS;
  if (Defaults) (void)_HwqTarvoSetLinkSecDefaults(Handle);
  if (!Enable) {
    // Only the mode fields are cleared, bits 0-1 for transmit and 2-3 for receive; keys, SCIs and
    // the other control bits stay in the registers.
    TarvoDiagWrite(Handle, kLsTxControl, TarvoDiagRead(Handle, kLsTxControl) & ~0x3u);
    TarvoDiagWrite(Handle, kLsRxControl, TarvoDiagRead(Handle, kLsRxControl) & ~0xCu);
    return HWQ_SUCCESS;
  }
  // The IPsec set-up writes these same two registers and puts 4 in the transmit one, so whichever
  // set-up runs later decides its value. They are written even when Skip is set.
  TarvoDiagWrite(Handle, kLsTxEngine, 0);
  TarvoDiagWrite(Handle, kLsRxEngine, 0);
  // Taken after the defaults have been stored, so the copy includes them.
  const TARVO_LINKSEC_SETTINGS s = TarvoGetLinkSecSettings(Handle);
  if (s.Skip != 0) return HWQ_SUCCESS;

  HwqDebugPrint(kLsTrace, "Initializing LinkSec configuration settings:\n");
  uint32_t index = 0;
  (void)HwqDebugMaskPushIfSet(kLsTrace, kLsRegisterTrace, &index, 1);
  LsProgramTransmit(Handle, s);
  LsProgramReceive(Handle, s);
  (void)HwqDebugMaskPopTo(kLsTrace, index);
  HwqDebugPrint(kLsDoneTrace, "LinkSec initialization complete.\n");
  return HWQ_SUCCESS;
}

}  // extern "C"
