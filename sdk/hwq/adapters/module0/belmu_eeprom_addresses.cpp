// The port's number and the MAC addresses the EEPROM holds for it: the port's own address, the
// alternate address at a fixed place (older parts) and the alternate area behind word 0x37.
#include "belmu_eeprom.h"

namespace {

// The fixed alternate is handled only by the plain EEPROM pair of functions. The alternate area
// can be read by both readers, but it is written only as a side effect of
// _HwqBelmuWriteLanMacAddress.
constexpr uint32_t kOwnAddress = 0, kFixedAlternate = 2, kAlternateArea = 6;
// First word of each port's LAN block, indexed by port. The image writer has the same offsets in
// kImageLanBlocks, and the two must agree.
constexpr uint16_t kAddressLanBlocks[] = {0x000, 0x080, 0x0C0, 0x100};

// Three words into six bytes, low byte first.
HWQ_STATUS ReadAddress(HWQ_ADAPTER_HANDLE handle, uint32_t first, uint8_t* address) {
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t i = 0; i < 3; ++i) {
    uint16_t word = 0;
    status = HwqReadEeprom16(handle, first + i, &word);
    // A word of 0x3412 gives the bytes 0x12, 0x34.
    address[2 * i] = static_cast<uint8_t>(word);
    address[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
  return status;  // the third read's
}

HWQ_STATUS WriteAddress(HWQ_ADAPTER_HANDLE handle, uint32_t first, const uint8_t* address) {
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t i = 0; i < 3; ++i) {
    // The reverse of ReadAddress: the shift binds tighter than the OR, so bytes 0x12, 0x34 become
    // 0x12 | 0x3400 = 0x3412.
    const uint16_t word = static_cast<uint16_t>(address[2 * i] | address[2 * i + 1] << 8);
    status = HwqWriteEeprom16(handle, first + i, word);
  }
  return status;  // the third write's
}

// The fixed alternate address's first word by id and port; false where the id has none.
bool FixedAlternateBase(HWQ_ADAPTER_HANDLE handle, uint8_t port, uint32_t* base) {
  // Where an id has a single base, both ports share the same three words.
  switch (BelmuId(handle)) {
    case BELMU_ID_G113:
    case BELMU_ID_G118:
      *base = port == 1 ? 0x52 : 0x42;
      return true;
    case BELMU_ID_G109:
      *base = 0x9B;
      return true;
    case BELMU_ID_G115:
      *base = 0x80;
      return true;
    // This id stores a block pointer, in word 0x59 for port 1 and in 0x56 otherwise, and the
    // address starts nine words into that block: a pointer of 0x0100 gives base 0x0109.
    case BELMU_ID_G127: {
      uint16_t pointer = 0;
      (void)HwqReadEeprom16(handle, port == 1 ? 0x59 : 0x56, &pointer);
      *base = pointer + 9u;
      return true;
    }
    default:
      return false;
  }
}

// Returns the word as stored, 0 and 0xFFFF included; telling a usable pointer from an empty one is
// left to the caller.
uint16_t AlternatePointer(HWQ_ADAPTER_HANDLE handle) {
  uint16_t pointer = 0;
  (void)HwqReadEeprom16(handle, BELMU_WORD_ALT_MAC_POINTER, &pointer);
  return pointer;
}

uint32_t LanBlock(uint32_t port) {
  // The mask keeps the index inside the four entries, because a port taken from the PCI address
  // can be as high as 7: port 5 uses entry 1, block 0x080.
  return kAddressLanBlocks[port & 3];
}

}  // namespace

extern "C" {

uint8_t _HwqBelmuGetPortNumber(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle == nullptr) return 0;
  const uint32_t id = BelmuId(Handle);
  uint8_t port = 0;
  // From G128 up the hardware reports the port in bits 2 and 3 of a register; lower ids use bits
  // 13 to 15 of the PCI address, so 0x2000 there means port 1.
  if (id >= BELMU_ID_G128) {
    port = static_cast<uint8_t>((HwqReadMacRegister(Handle, 0x8) >> 2) & 0x3);
  } else {
    port = static_cast<uint8_t>((Handle->Location.PciAddress >> 13) & 0x7);
  }
  // Only G113 and the ids from G126 up to, but not including, G128 have the swap bit in word 0x21.
  // If the read fails, the port stays as found.
  if ((id == BELMU_ID_G113 || id >= BELMU_ID_G126) && id < BELMU_ID_G128) {
    uint16_t word = 0;
    if (HwqReadEeprom16(Handle, 0x21, &word) == HWQ_SUCCESS && (word & 0x1000)) {
      port = port == 0 ? 1 : 0;  // the board swaps its ports
    }
  }
  return port;
}

HWQ_STATUS _HwqBelmuReadMacAddressFromEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind,
                                             uint8_t* Address) {
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  const uint8_t port = _HwqBelmuGetPortNumber(Handle);
  HWQ_STATUS status = HWQ_SUCCESS;
  switch (Kind) {
    case kOwnAddress:
      status = ReadAddress(Handle, 0, Address);
      break;
    // Returns from inside the switch on purpose: this address is stored as it is used and must not
    // go through the port 1 change below.
    case kFixedAlternate: {
      uint32_t base = 0;
      if (!FixedAlternateBase(Handle, port, &base)) return HWQ_FEATURE_NOT_SUPPORTED;
      return ReadAddress(Handle, base, Address);
    }
    case kAlternateArea:
      status = ReadAddress(Handle, AlternatePointer(Handle), Address);
      break;
    default:
      return HWQ_FEATURE_NOT_SUPPORTED;
  }
  // An XOR rather than an addition: a last byte of 0x10 becomes 0x11, and a second pass gives 0x10
  // again, which the writer relies on.
  if (port == 1) Address[5] ^= 0x01;  // the second port answers to the next address
  return status;
}

HWQ_STATUS _HwqBelmuWriteMacAddressToEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind,
                                            uint8_t* Address) {
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  const uint8_t port = _HwqBelmuGetPortNumber(Handle);
  if (Kind == kOwnAddress) {
    // Undoes the reader's change, since words 0 to 2 hold the address as port 0 sees it. The flip
    // is made in the caller's buffer, which keeps the changed byte after the call.
    if (port == 1) Address[5] ^= 0x01;
    return WriteAddress(Handle, 0, Address);
  }
  if (Kind == kFixedAlternate) {
    uint32_t base = 0;
    if (!FixedAlternateBase(Handle, port, &base)) return HWQ_FEATURE_NOT_SUPPORTED;
    return WriteAddress(Handle, base, Address);
  }
  return HWQ_FEATURE_NOT_SUPPORTED;
}

HWQ_STATUS _HwqBelmuReadLanMacAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address) {
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  const uint8_t port = _HwqBelmuGetPortNumber(Handle);
  // Each port has its own block here, so the last byte is not altered for port 1 as it is in
  // _HwqBelmuReadMacAddressFromEeprom.
  if (Kind == kOwnAddress) return ReadAddress(Handle, LanBlock(port), Address);
  // The area holds three words per port: with a pointer of 0x0200, port 2 starts at 0x0206.
  if (Kind == kAlternateArea)
    return ReadAddress(Handle, AlternatePointer(Handle) + 3u * port, Address);
  return HWQ_FEATURE_NOT_SUPPORTED;
}

HWQ_STATUS _HwqBelmuWriteLanMacAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address) {
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  if (Kind != kOwnAddress) return HWQ_FEATURE_NOT_SUPPORTED;
  const uint32_t id = BelmuId(Handle);
  const uint8_t port = _HwqBelmuGetPortNumber(Handle);
  HWQ_STATUS status = HWQ_SUCCESS;
  if (id == BELMU_ID_G131 && (HwqReadMacRegister(Handle, 0x12010) & 0x40) == 0) {
    // A G131 without flash keeps its address in the flash window's first bytes.
    for (uint32_t i = 0; i < 6; ++i) status = HwqWriteFlash8(Handle, i, Address[i]);
  } else {
    status = WriteAddress(Handle, LanBlock(port), Address);
  }
  // From G129 up the new address is also copied into the alternate area. That copy does not affect
  // the returned status, which belongs to the main write.
  if (id >= BELMU_ID_G129) {
    const uint16_t pointer = AlternatePointer(Handle);
    // Either value means there is no area; using it as an offset would write over unrelated words.
    if (pointer != 0 && pointer != 0xFFFF) {
      // The slot follows the PCI function bits, not the port number from the register: function 2
      // writes at the pointer plus 6.
      const uint32_t function = (Handle->Location.PciAddress >> 13) & 0x3;
      (void)WriteAddress(Handle, pointer + 3u * function, Address);
    }
  }
  return status;
}

}  // extern "C"
