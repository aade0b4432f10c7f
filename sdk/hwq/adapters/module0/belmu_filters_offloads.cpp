// Offload switching and the transmit descriptors that carry offloads: a context descriptor
// posted ahead of the data descriptor, and marking bits in the data descriptor.
#include <cstring>

#include "belmu_access.h"
#include "belmu_filters.h"
#include "belmu_ipsec.h"
#include "belmu_link.h"
#include "belmu_linksec.h"

// Switches offloads on and off and shapes the transmit descriptors that make use of them. Set-up
// compares the requested bits with the current capabilities, changes checksum bits directly and
// calls the larger offloads through this table. Descriptor preparation is a separate path: it
// reads EnabledOffloads and the stored packet settings, picks a checksum layout by device id, and
// then lets the security, time-sync and congestion steps add their marks in that order. Set-up
// does not itself write EnabledOffloads. Most descriptor fields are ORed in, so leftover bits in a
// reused descriptor would mix with the new ones.
BELMU_OFFLOAD_SETUPS BelmuOffloadSetups = {
    _HwqBelmuSetupLinkSec, _HwqBelmuSetupIpsec, _HwqBelmuSetupTimeSync,
    _HwqBelmuSetupBcn,     _HwqBelmuSetupRss,   _HwqBelmuSetupTupleFilters,
};

namespace {

constexpr uint32_t kRxChecksumControl = 0x5000;
constexpr HWQ_DEBUG_MASK kOffloadsTrace = 0x100000;

// Passes 0 for LoadDefaults, so switching an offload never asks its routine to load defaults. The
// null test is needed because the table is writable and an entry may be empty.
HWQ_STATUS Run3(HWQ_STATUS (*setup)(HWQ_ADAPTER_HANDLE, uint8_t, uint8_t),
                HWQ_ADAPTER_HANDLE handle, uint8_t enable) {
  return setup != nullptr ? setup(handle, 0, enable) : HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS Run2(HWQ_STATUS (*setup)(HWQ_ADAPTER_HANDLE, uint8_t), HWQ_ADAPTER_HANDLE handle,
                uint8_t enable) {
  return setup != nullptr ? setup(handle, enable) : HWQ_NOT_IMPLEMENTED;
}

// Copies the head of the raw settings bytes into a typed structure, which avoids alignment and
// aliasing trouble; the static_assert beside the type ensures that the source is large enough.
BELMU_PACKET_SETTINGS PacketSettings(HWQ_ADAPTER_HANDLE handle) {
  BELMU_PACKET_SETTINGS s;
  memcpy(&s, handle->PacketOffloadSettings.Bytes, sizeof s);
  return s;
}

// Unlike the plain ORs around its callers, this also clears the bit, so a value left from an
// earlier packet cannot survive.
void SetBit(uint32_t& word, uint32_t bit, bool on) {
  word = on ? word | bit : word & ~bit;
}

void PrintTxDescriptor(const HWQ_DESCRIPTOR* d) {
  HwqDebugPrint(BELMU_DEBUG_TXRX, "Tx Desc: ");
  _HwqPrintDescriptor(d, 0);
}

// The checksum and segmentation context of the server parts (ids 60 and up).
void AdvancedChecksumForm(uint32_t e, const BELMU_PACKET_SETTINGS& s, HWQ_DESCRIPTOR* data,
                          HWQ_DESCRIPTOR* context, bool* needed) {
  *needed = false;
  const bool segmentation = (e & BELMU_OFFLOAD_SEGMENTATION) != 0;
  // Either descriptor may be null, and each half then works alone. Here the context is reported as
  // needed only when one was passed in.
  if (data != nullptr) {
    data->HighPart.LowDword |= 0x2000000;
    data->HighPart.HighDword |= 0x200;
    if (e & (BELMU_OFFLOAD_SEGMENTATION | BELMU_OFFLOAD_L4_CHECKSUM | BELMU_OFFLOAD_IP_CHECKSUM))
      data->HighPart.HighDword |= 0x100;
    if (segmentation) {
      data->HighPart.LowDword |= 0x80000000;
      // The payload length starts at bit 14: 1000 bytes adds 0xFA0000.
      data->HighPart.HighDword |= uint32_t{s.PayloadLength} << 14;
    }
    HwqDebugPrint(0x38, "\nDataDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n",
                  data->LowPart.LowDword, data->LowPart.HighDword, data->HighPart.LowDword,
                  data->HighPart.HighDword);
  }
  if (context != nullptr) {
    *needed = true;
    uint32_t& command = context->HighPart.LowDword;
    SetBit(command, 1u << 10, s.IpVersion == 1);
    // An L4 type other than 1 or 2 leaves both type bits clear.
    SetBit(command, 1u << 11, s.L4Type == 1);
    SetBit(command, 1u << 12, s.L4Type == 2);
    command |= 0x200000 | 0x20000000;
    // The MAC header length sits above a 9-bit field that takes the IP header length: 14 and 20
    // give 0x1C14.
    context->LowPart.LowDword |= uint32_t{s.MacHeaderLength} << 9 | (s.IpHeaderLength & 0xFF);
    if (segmentation) {
      // Segment size goes in the upper half and the L4 header length in bits 8 to 15: 1460 and 20
      // give 0x05B41400.
      context->HighPart.HighDword |= s.MaximumSegmentSize << 16 | uint32_t{s.L4HeaderLength} << 8;
      if (s.HeaderFormat == 1) command |= 1u << 9;
    }
    HwqDebugPrint(0x38, "\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n",
                  context->LowPart.LowDword, context->LowPart.HighDword, context->HighPart.LowDword,
                  context->HighPart.HighDword);
  }
}

// The extended context of the ids 20 to 59.
void ExtendedChecksumForm(uint32_t e, const BELMU_PACKET_SETTINGS& s, HWQ_DESCRIPTOR* data,
                          HWQ_DESCRIPTOR* context, bool* needed) {
  // This layout describes headers by byte offsets from the frame start rather than by lengths. It
  // reports the context as needed even when no context was passed in.
  const bool segmentation = (e & BELMU_OFFLOAD_SEGMENTATION) != 0;
  if (data != nullptr) {
    data->HighPart.LowDword |= 0x2000000;
    if (segmentation) data->HighPart.LowDword |= 0x4000000;
    data->HighPart.LowDword |= 0x9000000 | 0x20000000 | 0x100000;
    data->HighPart.HighDword |= 0x100;
    if (e & (BELMU_OFFLOAD_SEGMENTATION | BELMU_OFFLOAD_L4_CHECKSUM))
      data->HighPart.HighDword |= 0x200;
  }
  if (context != nullptr) {
    uint32_t& command = context->HighPart.LowDword;
    SetBit(command, 1u << 25, s.IpVersion == 1);
    SetBit(command, 1u << 24, s.L4Type == 1);
    command |= 0x20000000;
    const uint32_t m = s.MacHeaderLength & 0xFF;
    // Holds the IP header start, its checksum position and its last byte, hence the minus 1. With
    // a 14-byte MAC header, checksum offset 10 and a 20-byte IP header, the bytes are 14, 24 and
    // 33, giving 0x0021180E.
    context->LowPart.LowDword |=
        m | (m + s.IpChecksumOffset) << 8 | (m + s.IpHeaderLength - 1) << 16;
    // The L4 offsets are used as stored, without adding the MAC header length as the IP fields do.
    context->LowPart.HighDword |= (s.L4ChecksumOffset & 0xFFu) << 8 | (s.L4ChecksumStart & 0xFFu);
    if (segmentation) {
      command |= 0x4000000 | s.PayloadLength;
      // The length field here covers all three headers: 20 + 14 + 20 is 54, so with a segment size
      // of 1460 the word is 0x05B43600.
      context->HighPart.HighDword |=
          s.MaximumSegmentSize << 16 |
          (uint32_t{s.L4HeaderLength} + s.MacHeaderLength + s.IpHeaderLength) << 8;
      if (s.HeaderFormat == 1) command |= 1u << 30;
    }
    HwqDebugPrint(BELMU_DEBUG_TXRX, "Context Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                  context->LowPart.HighDword, context->LowPart.LowDword,
                  context->HighPart.HighDword, context->HighPart.LowDword);
  }
  *needed = true;
}

HWQ_STATUS MarkLinkSec(uint32_t id, HWQ_DESCRIPTOR* data) {
  if (data == nullptr) return HWQ_INVALID_PARAMETER;
  // The mark sits at a different bit in each family, and id 56 is shut out of the H121 to H125
  // branch.
  if (id == BELMU_ID_G127) {
    data->HighPart.LowDword |= 1u << 18;
  } else if (id >= BELMU_ID_H121 && id <= BELMU_ID_H125 && id != 56) {
    data->HighPart.LowDword |= 1u << 28;
  } else {
    return HWQ_NOT_IMPLEMENTED;
  }
  PrintTxDescriptor(data);
  return HWQ_SUCCESS;
}

HWQ_STATUS IpsecContext(HWQ_ADAPTER_HANDLE handle, const BELMU_PACKET_SETTINGS& s,
                        HWQ_DESCRIPTOR* data, HWQ_DESCRIPTOR* context) {
  if (BelmuId(handle) != BELMU_ID_G127) return HWQ_NOT_IMPLEMENTED;
  // Both descriptors are checked before the first write, so a refused call leaves neither half
  // marked.
  if (data == nullptr || context == nullptr) return HWQ_INVALID_PARAMETER;
  data->HighPart.HighDword |= 1u << 10;
  uint32_t& command = context->HighPart.LowDword;
  SetBit(command, 1u << 10, s.IpVersion == 1);
  SetBit(command, 1u << 11, s.L4Type == 1);
  command |= 0x20200000;
  context->LowPart.LowDword |= uint32_t{s.MacHeaderLength} << 9 | (s.IpHeaderLength & 0xFF);
  HWQ_IPSEC_SA sa = {};
  // One call supplies two things: its return value goes into the context, and the association it
  // fills in gives the mode read below. Because sa starts zeroed, an untouched one counts as mode
  // 0.
  context->LowPart.HighDword |= HwqGetCurrentIpsecSa(handle, &sa);
  command |= s.IpsecCommand;
  const uint32_t mode = sa.Words[10];
  // Mode 1 sets bit 13 alone, mode 2 sets bits 13 and 14, and other modes clear both.
  SetBit(command, 1u << 13, mode == 1 || mode == 2);
  SetBit(command, 1u << 14, mode == 2);
  return HWQ_SUCCESS;
}

HWQ_STATUS MarkTimeStamp(uint32_t id, HWQ_DESCRIPTOR* data) {
  if (data == nullptr) return HWQ_INVALID_PARAMETER;
  if (id >= BELMU_ID_G127) {
    data->HighPart.LowDword |= 1u << 19;
  } else if (id == BELMU_ID_H121 || id == BELMU_ID_G116) {
    data->HighPart.HighDword |= 1u << 4;
  } else {
    return HWQ_NOT_IMPLEMENTED;
  }
  HwqDebugPrint(BELMU_DEBUG_TXRX, "Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                data->LowPart.HighDword, data->LowPart.LowDword, data->HighPart.HighDword,
                data->HighPart.LowDword);
  return HWQ_SUCCESS;
}

// Answers success on any id and with null descriptors, so the caller marks the context as needed
// whenever this offload is on. The context bits are set whatever the id.
HWQ_STATUS MarkCongestion(uint32_t id, HWQ_DESCRIPTOR* data, HWQ_DESCRIPTOR* context) {
  if (id == BELMU_ID_G127 && data != nullptr) {
    data->HighPart.HighDword |= 1u << 7;
    PrintTxDescriptor(data);
  }
  if (context != nullptr) context->HighPart.LowDword |= 0x20200000;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuSetupOffloads(HWQ_ADAPTER_HANDLE Handle, uint32_t Offloads) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (BelmuId(Handle) < BELMU_ID_G113) return HWQ_FEATURE_NOT_SUPPORTED;
  const uint32_t current = HwqGetAdapterCapabilities2(Handle);
  HWQ_STATUS result = HWQ_SUCCESS;
  // Each step that runs replaces the answer: the last one is what the caller sees.
  auto checksum = [&](uint32_t clear, uint32_t set) {
    BelmuModifyReg(Handle, kRxChecksumControl, clear, set);
    result = HWQ_SUCCESS;
  };
  // Only differences are acted on: going from 0x10 to 0x20 adds 0x20 here and drops 0x10 further
  // down. The signed test skips the block when bit 31 is among the added bits.
  const int32_t added = static_cast<int32_t>(Offloads & ~current);
  if (added > 0) {
    const uint32_t n = static_cast<uint32_t>(added);
    if (n & 0x2000) {
      BelmuModifyReg(Handle, BELMU_REG_TCTL, 0, 0x8);
      result = HWQ_SUCCESS;
    }
    if (n & 0xD) result = HWQ_SUCCESS;
    if (n & 0xC0) checksum(0, 0x200);
    if (n & 0x10) checksum(0, 0x100);
    if (n & 0x20) checksum(0, 0x400);
    if (n & 0x400000) {
      HwqDebugPrint(kOffloadsTrace, "Checksum offload mode enabled\n");
      checksum(0, 0x800);
    }
    if (n & BELMU_OFFLOAD_LINKSEC) result = Run3(BelmuOffloadSetups.LinkSec, Handle, 1);
    if (n & BELMU_OFFLOAD_IPSEC) {
      // Tests the whole request rather than the new bits, so LinkSec that is already on and still
      // requested also blocks IPsec.
      result = (Offloads & BELMU_OFFLOAD_LINKSEC) ? HWQ_FEATURE_NOT_SUPPORTED
                                                  : Run3(BelmuOffloadSetups.Ipsec, Handle, 1);
    }
    if (n & BELMU_OFFLOAD_TIME_SYNC) result = Run3(BelmuOffloadSetups.TimeSync, Handle, 1);
    if (n & BELMU_OFFLOAD_BCN) result = Run2(BelmuOffloadSetups.Bcn, Handle, 1);
    if (n & 0x1000000) result = Run2(BelmuOffloadSetups.Rss, Handle, 1);
    // Either of the two bits runs the same tuple filter set-up.
    if (n & 0x4040000) result = Run2(BelmuOffloadSetups.TupleFilters, Handle, 1);
  }
  // Runs after the added half, so when a request does both, the answer comes from the last
  // dropping step that ran.
  const int32_t dropped = static_cast<int32_t>(current & ~Offloads);
  if (dropped > 0) {
    const uint32_t d = static_cast<uint32_t>(dropped);
    if (d & 0xC0) checksum(0x200, 0);
    if (d & 0x10) checksum(0x100, 0);
    if (d & 0x20) checksum(0x400, 0);
    if (d & 0x400000) {
      HwqDebugPrint(kOffloadsTrace, "Checksum offload mode enabled\n");
      checksum(0x800, 0);
    }
    if (d & BELMU_OFFLOAD_LINKSEC) result = Run3(BelmuOffloadSetups.LinkSec, Handle, 0);
    if (d & BELMU_OFFLOAD_IPSEC) result = Run3(BelmuOffloadSetups.Ipsec, Handle, 0);
    if (d & BELMU_OFFLOAD_TIME_SYNC) result = Run3(BelmuOffloadSetups.TimeSync, Handle, 0);
    if (d & BELMU_OFFLOAD_BCN) result = Run2(BelmuOffloadSetups.Bcn, Handle, 0);
    if (d & 0x1000000) result = Run2(BelmuOffloadSetups.Rss, Handle, 0);
    if (d & 0x4040000) result = Run2(BelmuOffloadSetups.TupleFilters, Handle, 0);
  }
  return result;
}

HWQ_STATUS _HwqBelmuPrepareOffloadDescriptors(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              HWQ_DESCRIPTOR* Data, HWQ_DESCRIPTOR* Context,
                                              bool* ContextNeeded) {
  HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, Queue);
  // Returns before ContextNeeded is written, so the caller must give it a starting value.
  if (tq == nullptr || tq->DescriptorType == 0) return HWQ_SUCCESS;
  bool scratch = false;
  bool* needed = ContextNeeded != nullptr ? ContextNeeded : &scratch;
  const uint32_t id = BelmuId(Handle);
  const uint32_t e = Handle->EnabledOffloads;
  const BELMU_PACKET_SETTINGS s = PacketSettings(Handle);
  const uint32_t f = s.PacketFlags;
  HWQ_STATUS status = HWQ_SUCCESS;

  const bool checksum_offload =
      (e & (BELMU_OFFLOAD_SEGMENTATION | BELMU_OFFLOAD_L4_CHECKSUM | BELMU_OFFLOAD_IP_CHECKSUM |
            BELMU_OFFLOAD_CHECKSUM_VARIANT)) != 0;
  // Each test reads as "the packet has the flag, or the offload is off". With L4 checksum on,
  // packet flags 0x20 fail here, though they satisfy the variant test below.
  const bool l4_ok = (f & 0x10) || !(e & (BELMU_OFFLOAD_SEGMENTATION | BELMU_OFFLOAD_L4_CHECKSUM));
  const bool variant_ok = (f & 0x30) || !(e & BELMU_OFFLOAD_CHECKSUM_VARIANT);
  const bool ip_ok = (f & 0x3) || !(e & BELMU_OFFLOAD_IP_CHECKSUM);
  // A packet whose flags do not fit is no error: the checksum form is skipped and the status stays
  // success.
  if (checksum_offload && f != 0 && l4_ok && variant_ok && ip_ok) {
    // The ids are tested from the highest range down, so the order of the branches matters.
    if (id >= BELMU_ID_G126) {
      AdvancedChecksumForm(e, s, Data, Context, needed);
    } else if (id >= BELMU_ID_G113) {
      ExtendedChecksumForm(e, s, Data, Context, needed);
    } else {
      status = HWQ_NOT_IMPLEMENTED;
    }
  }
  const uint32_t linksec_word = BelmuContext(Handle)->LinkSecMarking;
  // A nonzero marking word gives LinkSec precedence over IPsec and withdraws the context request
  // of the checksum form. With a zero word, IPsec still gets its turn.
  if ((e & BELMU_OFFLOAD_LINKSEC) && linksec_word != 0) {
    *needed = false;
    status = MarkLinkSec(id, Data);
  } else if (e & BELMU_OFFLOAD_IPSEC) {
    status = IpsecContext(Handle, s, Data, Context);
    if (status == HWQ_SUCCESS) *needed = true;
  }
  // Time stamping also resets the context request, even one just made by IPsec; only the
  // congestion step after it can raise it again.
  if (e & BELMU_OFFLOAD_TIME_SYNC) {
    *needed = false;
    status = MarkTimeStamp(id, Data);
  }
  if (e & BELMU_OFFLOAD_BCN) {
    status = MarkCongestion(id, Data, Context);
    if (status == HWQ_SUCCESS) *needed = true;
  }
  return status;
}

}  // extern "C"
