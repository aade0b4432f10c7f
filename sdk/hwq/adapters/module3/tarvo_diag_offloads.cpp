// The engine's offload switch (features on and off in a fixed order) and the context and data
// descriptor bits that each enabled offload needs on an advanced transmit queue.
#include <cstring>

#include "tarvo_diag.h"

namespace {

constexpr HWQ_DEBUG_MASK kTgOffload = 0x38;
// Bits 21 and 29 of the context descriptor's HighPart.LowDword. The segmentation, SCTP, checksum,
// IPsec and FCoE builders below set both, and so does the 0x80000 branch of
// _HwqTarvoSetupOffloadDescriptors.
constexpr uint32_t kTgContextBits = 0x00200000 | 0x20000000;

// The adapter settings record as the descriptor builders read it.
struct TarvoPathSettings {
  uint16_t packet_flags, mac_header, ip_header, ipv4, l4_header, l4_type;
  uint32_t mss;
  uint16_t payload;
  uint8_t ipsec_trailer;
  uint16_t fcoe_length;
  uint8_t tunnel_outer, tunnel;
};

// Decodes the settings byte by byte at fixed offsets, so the record needs no particular alignment.
// A 16-bit field has its low byte first: bytes 34 12 (hex) give 0x1234. Offsets 12-19, 26-27 and
// 29 are not read.
TarvoPathSettings TarvoReadPathSettings(HWQ_ADAPTER_HANDLE handle) {
  const uint8_t* b = handle->DataPathSettings.Bytes;
  auto u16 = [b](unsigned at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
  TarvoPathSettings s = {};
  s.packet_flags = u16(0);
  s.mac_header = u16(2);
  s.ip_header = u16(4);
  s.ipv4 = u16(6);
  s.l4_header = u16(8);
  s.l4_type = u16(10);
  memcpy(&s.mss, b + 20, 4);
  s.payload = u16(24);
  s.ipsec_trailer = b[28];
  s.fcoe_length = u16(30);
  s.tunnel_outer = b[32];
  s.tunnel = b[33];
  return s;
}

// Packs both lengths into one dword: the MAC header from bit 9 and the IP header in bits 0-7.
// Lengths of 14 and 20 give 0x1C00 | 0x14 = 0x1C14. The value is ORed in, so leftover bits in the
// caller's descriptor would mix with it.
void TarvoHeaderLengths(HWQ_DESCRIPTOR* c, const TarvoPathSettings& s) {
  c->LowPart.LowDword |= uint32_t{s.mac_header} << 9 | (s.ip_header & 0xFF);
}

// Relies on HWQ_MAC_TYPE being ordered from older to newer parts. The virtual function is excluded
// by name, wherever its value falls in that order.
bool TarvoFrom(HWQ_ADAPTER_HANDLE handle, HWQ_MAC_TYPE first) {
  return handle->MacType >= first && handle->MacType != HWQ_TARVO_VIRTUAL_FUNCTION;
}

void TarvoTraceDescriptors(const HWQ_DESCRIPTOR* c, const HWQ_DESCRIPTOR* d) {
  HwqDebugPrint(kTgOffload, "\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n",
                c->LowPart.HighDword, c->LowPart.LowDword, c->HighPart.HighDword,
                c->HighPart.LowDword);
  HwqDebugPrint(kTgOffload, "\nDataDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n",
                d->LowPart.HighDword, d->LowPart.LowDword, d->HighPart.HighDword,
                d->HighPart.LowDword);
}

// The LinkSec transmit mode the MAC runs (bits 0-1 of its transmit control).
bool TarvoLinkSecTransmitOn(HWQ_ADAPTER_HANDLE handle) {
  return (TarvoDiagRead(handle, 0x8A04) & 3) != 0;
}

// Fills both descriptors for segmentation and cannot fail. The caller has already matched the
// enabled offload against the packet flags, so neither is looked at again here.
HWQ_STATUS TarvoSetupSegmentationBits(HWQ_ADAPTER_HANDLE handle, HWQ_DESCRIPTOR* d,
                                      HWQ_DESCRIPTOR* c, const TarvoPathSettings& s) {
  (void)handle;
  d->HighPart.LowDword |= 0x82000000;
  // The payload length starts at bit 14, above the option bits: 1000 gives 0xFA0000, and with
  // 0x300 the dword gains 0xFA0300.
  d->HighPart.HighDword |= 0x300 | uint32_t{s.payload} << 14;
  // The segment size takes the upper half and the layer 4 header length bits 8-15: an MSS of 1460
  // with a 20-byte header gives 0x05B41400.
  c->HighPart.HighDword |= s.mss << 16 | static_cast<uint32_t>(s.l4_header & 0xFF) << 8;
  if (s.ipv4 == 1) c->HighPart.LowDword |= 0x400;
  if (s.l4_type == 1) c->HighPart.LowDword |= 0x800;
  c->HighPart.LowDword |= kTgContextBits;
  TarvoHeaderLengths(c, s);
  return HWQ_SUCCESS;
}

HWQ_STATUS TarvoSetupSctpCrcBits(HWQ_ADAPTER_HANDLE handle, HWQ_DESCRIPTOR* d, HWQ_DESCRIPTOR* c,
                                 const TarvoPathSettings& s) {
  // The refusal comes before the first write, so both descriptors are still as the caller passed
  // them when HWQ_NOT_IMPLEMENTED is returned.
  if (!TarvoFrom(handle, HWQ_TARVO_T102)) return HWQ_NOT_IMPLEMENTED;
  HwqDebugPrint(0x100000, "In SetupSctpCrcOffload function\n");
  if (s.ipv4 == 1) c->HighPart.LowDword |= 0x400;
  c->HighPart.LowDword |= 0x1000 | kTgContextBits;
  TarvoHeaderLengths(c, s);
  d->HighPart.HighDword |= 0x200;
  if (handle->EnabledOffloads & 0x1) d->HighPart.HighDword |= 0x100;
  d->HighPart.LowDword |= 0x02000000;
  TarvoTraceDescriptors(c, d);
  return HWQ_SUCCESS;
}

// The data bits follow the enabled offloads, not the packet flag that brought the caller here:
// with 0x1 and 0x4 both enabled, the data descriptor gets 0x300 even if the packet matched only
// one of them.
HWQ_STATUS TarvoSetupChecksumBits(HWQ_DESCRIPTOR* d, HWQ_DESCRIPTOR* c, const TarvoPathSettings& s,
                                  uint32_t enabled) {
  if (enabled & (0x4 | 0x8)) d->HighPart.HighDword |= 0x200;
  if (enabled & 0x1) d->HighPart.HighDword |= 0x100;
  if (enabled & 0x20000000) d->HighPart.HighDword |= 0x400;
  d->HighPart.LowDword |= 0x02000000;
  if (s.ipv4 == 1) c->HighPart.LowDword |= 0x400;
  // Three cases: type 1 sets 0x800, type 0 sets neither bit, and every other value sets 0x1000.
  if (s.l4_type == 1) {
    c->HighPart.LowDword |= 0x800;
  } else if (s.l4_type != 0) {
    c->HighPart.LowDword |= 0x1000;
  }
  c->HighPart.LowDword |= kTgContextBits;
  TarvoHeaderLengths(c, s);
  if (enabled & 0x20000000) {
    HwqDebugPrint(kTgOffload, "Setting up IPSec in descriptor for CTSL3 header\n");
    c->HighPart.LowDword |= s.ipsec_trailer | 0x2000;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS TarvoSetupIpsecBits(HWQ_ADAPTER_HANDLE handle, HWQ_DESCRIPTOR* d, HWQ_DESCRIPTOR* c,
                               const TarvoPathSettings& s) {
  if (handle->MacType < HWQ_TARVO_T102 || handle->MacType > HWQ_TARVO_T106EM_A)
    return HWQ_NOT_IMPLEMENTED;
  d->HighPart.HighDword |= 0x400;
  // An earlier checksum or segmentation step may have set 0x400 and 0x800 already, so both are
  // cleared and rebuilt instead of ORed. A packet with ipv4 at 0 and l4_type at 1 ends with 0x800
  // alone.
  c->HighPart.LowDword = (c->HighPart.LowDword & ~0xC00u) | (s.ipv4 == 1 ? 0x400 : 0) |
                         (s.l4_type == 1 ? 0x800 : 0);
  c->HighPart.LowDword |= kTgContextBits;
  TarvoHeaderLengths(c, s);
  // The record starts zeroed, so if the call leaves it unfilled, Words[10] is 0 and the last
  // branch below is taken.
  HWQ_IPSEC_SA sa = {};
  c->LowPart.HighDword |= HwqGetCurrentIpsecSa(handle, &sa);
  c->HighPart.LowDword |= s.ipsec_trailer;
  // Bits 0x2000 and 0x4000 end up decided by this word alone: 2 sets both, 1 sets only 0x2000, and
  // any other value clears both, including a 0x2000 left by the checksum step.
  if (sa.Words[10] == 2) {
    c->HighPart.LowDword |= 0x6000;
  } else if (sa.Words[10] == 1) {
    c->HighPart.LowDword = (c->HighPart.LowDword | 0x2000) & ~0x4000u;
  } else {
    c->HighPart.LowDword &= ~0x6000u;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS TarvoSetupFcoeBits(HWQ_ADAPTER_HANDLE handle, HWQ_DESCRIPTOR* d, HWQ_DESCRIPTOR* c,
                              const TarvoPathSettings& s) {
  if (!TarvoFrom(handle, HWQ_TARVO_T102)) return HWQ_NOT_IMPLEMENTED;
  HwqDebugPrint(0x100000, "In SetupFcoeCrcOffload function\n");
  // Eight bytes are taken off the stored length, and the result goes into both descriptors. A
  // length of 36 gives 28: 0x1C in the context descriptor and 28 << 14 | 0x80 = 0x70080 in the
  // data descriptor.
  const uint16_t f = static_cast<uint16_t>(s.fcoe_length - 8);
  c->HighPart.LowDword |= 0x8000;
  // The context field holds only nine bits of the length, while the data descriptor below receives
  // all of it.
  c->LowPart.LowDword |= (f & 0x1FF);
  c->LowPart.LowDword |= 0x3800;
  c->LowPart.HighDword |= 0x5400;
  c->HighPart.LowDword |= kTgContextBits;
  d->HighPart.LowDword |= 0x23000000 | 0x00300000;
  d->HighPart.HighDword |= 0x80 | uint32_t{f} << 14;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Builds the descriptor pair in stages: one of segmentation, SCTP or checksum, then LinkSec or
// IPsec, then time sync, congestion notification, FCoE and tunnel bits. Nearly all stages only OR
// bits in, so Data and Context should arrive with their option fields clear. Each stage that runs,
// except the tunnel one, overwrites the status, so the result is that of the last one and not a
// summary.
HWQ_STATUS _HwqTarvoSetupOffloadDescriptors(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            HWQ_DESCRIPTOR* Data, HWQ_DESCRIPTOR* Context,
                                            bool* PostContext) {
  if (Data == nullptr || Context == nullptr || PostContext == nullptr)
    return HWQ_INVALID_PARAMETER;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  *PostContext = true;
  // Only queues with descriptor type 1 have these fields. PostContext is already true on this
  // early return, so the caller must look at the status first.
  if (tq == nullptr || tq->DescriptorType != 1) return HWQ_NOT_IMPLEMENTED;
  const uint32_t on = Handle->EnabledOffloads;
  const TarvoPathSettings s = TarvoReadPathSettings(Handle);
  const uint16_t pf = s.packet_flags;
  HWQ_STATUS status = HWQ_NOT_IMPLEMENTED;
  // The first match wins. With 0x2000 and 0x4 both enabled and packet flag 0x10 set, the
  // segmentation builder runs and the checksum builder does not.
  if ((on & (0x2000 | 0x20000)) && (pf & 0x10)) {
    status = TarvoSetupSegmentationBits(Handle, Data, Context, s);
  } else if ((on & 0x200000) && (pf & 0x30)) {
    status = TarvoSetupSctpCrcBits(Handle, Data, Context, s);
  } else if (((on & 0x20000000) && (pf & 0x200)) || ((on & 0x4) && (pf & 0x10)) ||
             ((on & 0x8) && (pf & 0x20)) || ((on & 0x1) && (pf & 0x3))) {
    status = TarvoSetupChecksumBits(Data, Context, s, on);
  }
  // LinkSec needs both the enabled bit and a running transmit mode in the MAC. When it is taken,
  // the IPsec branch is skipped; with the mode at 0, control falls through to the IPsec test.
  if ((on & 0x4000) && TarvoLinkSecTransmitOn(Handle)) {
    HwqDebugPrint(kTgOffload, "Enabling MacSec in Hw\n");
    *PostContext = false;
    if (TarvoFrom(Handle, HWQ_TARVO_T102)) {
      Data->HighPart.LowDword |= 0x40000;
      HwqDebugPrint(kTgOffload, "Tx Desc in SetupMacSecInDesc function: ");
      _HwqPrintDescriptor(Data, 0);
      status = HWQ_SUCCESS;
    } else {
      status = HWQ_NOT_IMPLEMENTED;
    }
  } else if (on & 0x8000) {
    HwqDebugPrint(kTgOffload, "Setting up Ipsec offload in descriptor\n");
    status = TarvoSetupIpsecBits(Handle, Data, Context, s);
  }
  if (on & 0x10000) {
    *PostContext = false;
    HwqDebugPrint(kTgOffload, "Setting up Timesync offload in descriptor\n");
    if (TarvoFrom(Handle, HWQ_TARVO_T102)) {
      Data->HighPart.LowDword |= 0x80000;
      HwqDebugPrint(kTgOffload, "Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                    Data->LowPart.HighDword, Data->LowPart.LowDword, Data->HighPart.HighDword,
                    Data->HighPart.LowDword);
      status = HWQ_SUCCESS;
    } else {
      status = HWQ_NOT_IMPLEMENTED;
    }
  }
  if (on & 0x80000) {
    Context->HighPart.LowDword |= kTgContextBits;
    if (TarvoFrom(Handle, HWQ_TARVO_T102)) {
      Data->HighPart.HighDword |= 0x80;
      HwqDebugPrint(kTgOffload, "Tx Desc: ");
      _HwqPrintDescriptor(Data, 0);
      status = HWQ_SUCCESS;
    } else {
      status = HWQ_NOT_IMPLEMENTED;
    }
  }
  if (on & 0x800000) {
    HwqDebugPrint(kTgOffload, "Setting up Fcoe CRC offload in descriptor\n");
    status = TarvoSetupFcoeBits(Handle, Data, Context, s);
  }
  // Tunnel bits are added on top of whatever was built and leave the status alone. Packet flag
  // 0x800 wins over 0x1000 when both are set. An outer length of 20 and a tunnel length of 16 add
  // 0x10140000 to the context.
  if ((pf & (0x800 | 0x1000)) && (on & (0x1 | 0x4 | 0x8 | 0x200000))) {
    Data->HighPart.LowDword |= (pf & 0x800) ? 0x30000 : 0x20000;
    Context->LowPart.HighDword |= uint32_t{s.tunnel_outer} << 16 | uint32_t{s.tunnel} << 24;
  }
  return status;
}

// Works on the difference between the masks: current 0x5 and requested 0x2004 turn 0x2000 on and
// 0x1 off. New features are handled before dropped ones, in a fixed order, and each matching step
// replaces the status. If no step matches, as when both masks are equal, HWQ_FEATURE_NOT_SUPPORTED
// is returned. The new mask is not stored here.
HWQ_STATUS _HwqTarvoSetupOffloads(HWQ_ADAPTER_HANDLE Handle, uint32_t Requested) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t current = Handle->EnabledOffloads;
  const uint32_t on = Requested & ~current;
  const uint32_t off = current & ~Requested;
  HWQ_STATUS status = HWQ_FEATURE_NOT_SUPPORTED;
  // ORs bits into the MAC control register, keeping the others, and blocks for 10 ms. Several
  // requested features can each pay that wait, so this call can take tens of milliseconds.
  auto mac_control = [&](uint32_t bits) {
    TarvoDiagWrite(Handle, TARVO_DIAG_HLREG0, TarvoDiagRead(Handle, TARVO_DIAG_HLREG0) | bits);
    HwqDelayMilliseconds(10);
    return HWQ_SUCCESS;
  };
  if (on != 0) {
    if (on & 0x2000) status = mac_control(0x401);
    if (on & (0x1 | 0x4 | 0x8 | 0x200000)) status = mac_control(0x1);
    if (on & 0xF0) status = HWQ_SUCCESS;
    // On an older MAC this bit runs nothing and leaves the status as it was. Interrupts are
    // switched with 0 before the registers change, and this function does not switch them back.
    if ((on & 0x20000) && Handle->MacType >= HWQ_TARVO_T102) {
      (void)HwqSetInterrupts(Handle, 0);
      auto set = [&](uint32_t reg, uint32_t bits) {
        TarvoDiagWrite(Handle, reg, TarvoDiagRead(Handle, reg) | bits);
      };
      set(0x0900, 0x80);
      set(0x102C, 1);
      TarvoDiagWrite(Handle, 0x12000, (TarvoDiagRead(Handle, 0x12000) & ~2u) | 1);
      set(0x4240, 2);
      set(0x2100, 0x02000000);
      TarvoDiagWrite(Handle, 0x2F00, TarvoDiagRead(Handle, 0x2F00) & ~0x80u);
      set(0x5480, 0x110);
      status = HWQ_SUCCESS;
    }
    if (on & 0x4000) status = _HwqTarvoSetupLinkSec(Handle, false, true);
    if (on & 0x8000) {
      // IPsec and LinkSec protect the same frames: both at once are refused.
      status = (Requested & 0x4000) ? HWQ_INITIALIZATION_FAILED
                                    : _HwqTarvoSetupIpsec(Handle, false, true);
    }
    if (on & (0x40000 | 0x4000000)) {
      // The filters are set up on both sides of an adapter reset. Only the second result is kept;
      // the first one and that of the reset are dropped.
      status = _HwqTarvoSetupTupleFilters(Handle, true);
      (void)HwqResetAdapter(Handle);
      status = _HwqTarvoSetupTupleFilters(Handle, true);
    }
    if (on & 0x80000) status = _HwqTarvoSetupBcn(Handle, true);
    if (on & 0x100000) status = HWQ_SUCCESS;
    if ((on & 0x800000) && Handle->MacType >= HWQ_TARVO_T102) status = mac_control(0x1);
    if (on & 0x10000) status = _HwqTarvoSetupTimeSync(Handle, false, true);
    if (on & 0x1000000) status = _HwqTarvoEnableRss(Handle, 1);
    if (on & 0x2000000) status = _HwqTarvoSetupFlowDirectorFilters(Handle, true);
    if (on & 0x70000000) status = _HwqTarvoSetupExtendedFilters(Handle, Requested, true);
  }
  // This pass runs second, so when features go both on and off in one call, a status set here
  // hides the one from the pass above. The last argument of each setup call, true above, is false
  // or 0 here.
  if (off != 0) {
    if (off & 0xF0) status = HWQ_SUCCESS;
    if (off & 0x20000) status = HWQ_SUCCESS;
    if (off & 0x4000) status = _HwqTarvoSetupLinkSec(Handle, false, false);
    if (off & 0x8000) status = _HwqTarvoSetupIpsec(Handle, false, false);
    if (off & 0x10000) status = _HwqTarvoSetupTimeSync(Handle, false, false);
    if (off & (0x40000 | 0x4000000)) status = _HwqTarvoSetupTupleFilters(Handle, false);
    if (off & 0x80000) status = _HwqTarvoSetupBcn(Handle, false);
    if (off & 0x1000000) status = _HwqTarvoEnableRss(Handle, 0);
    if (off & 0x2000000) status = _HwqTarvoSetupFlowDirectorFilters(Handle, false);
    if (off & 0x70000000) status = _HwqTarvoSetupExtendedFilters(Handle, Requested, false);
  }
  return status;
}

}  // extern "C"
