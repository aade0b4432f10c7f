// The MAC addresses the shadow RAM keeps (per PF, LAN, BMC and SAN addresses, one per port, the
// PCIe serial address and the four 40Gb fields): their places by map version and MAC model, their
// reads and writes, and their preservation into a new image. Places computed from an image's own
// words are used only inside the image.
#include <cstring>

#include "dumra_module.h"

namespace {

// Type codes of the whole interface. kMessages in _HwqDumraGetMacAddressOffset is indexed by them,
// so a new or moved code needs its message in the same place.
constexpr uint32_t kMacPf = 0, kMacSan = 1, kMacBmc = 2, kMacPort = 3, kMacLan = 4, kMacSerial = 5;
constexpr uint32_t kMacPfs = 16, kMacPorts = 4;
// Fixed word places in the shadow RAM. Each of these words holds a pointer or a base from which
// the real place is computed.
constexpr uint32_t kDirectoryWord = 0x07, kSanWord = 0x28, kPortTableWord = 0x3B;
constexpr uint32_t kPfTableWord = 0x48, kMapSecondWordMac = 0x2B;
// Entries of the directory, counted from the directory's start. kSectionSerial has the same number
// as kDirectoryWord but is not a shadow RAM place.
constexpr uint32_t kSectionSerial = 0x07, kSectionPortA = 0x0B, kSectionPortB = 0x0D;
constexpr uint32_t kSectionPfPort = 0x15;
// The entries are two apart because DumraMacSection reads two words for each.
constexpr uint32_t kSections40Gb[] = {0x2F, 0x31, 0x33, 0x35};
constexpr HWQ_DEBUG_MASK kMacTrace = HWQ_DUMRA_TRACE_FLASH;
constexpr HWQ_DEBUG_MASK kMacPreserveTrace = HWQ_DUMRA_TRACE_EEPROM;

// Passing a null image, with 0 words, reads the device; otherwise the word comes from the image.
// The helpers below hand both arguments through, so the same place computation serves the device
// and a new image.
HWQ_STATUS DumraMacWord(HWQ_ADAPTER_HANDLE handle, uint32_t at, uint16_t* value,
                        const uint16_t* image, uint32_t words) {
  return _HwqDumraReadImageOrShadowRam16(handle, at, value, image, words);
}

HWQ_STATUS DumraMacSection(HWQ_ADAPTER_HANDLE handle, uint32_t entry, uint32_t* start,
                           const uint16_t* image, uint32_t words) {
  // The start of a section is the sum of the two words of its directory entry. With the directory
  // at 0x100, entry 0x0B is read from 0x10B and 0x10C; 0x4000 and 0x0020 there give 0x4020. The
  // sum is made in 32 bits, so it does not wrap at 0x10000. `start` is left alone when a read
  // fails.
  uint16_t directory = 0, a = 0, b = 0;
  HWQ_STATUS status = DumraMacWord(handle, kDirectoryWord, &directory, image, words);
  if (status == HWQ_SUCCESS) status = DumraMacWord(handle, directory + entry, &a, image, words);
  if (status == HWQ_SUCCESS) status = DumraMacWord(handle, directory + entry + 1, &b, image, words);
  if (status == HWQ_SUCCESS) *start = static_cast<uint32_t>(a) + b;
  return status;
}

bool DumraIsQ102(HWQ_ADAPTER_HANDLE handle) {
  // An exact match: the Q102 VF type code is not treated as Q102, so the rules for early map
  // versions do not apply to it.
  return handle->MacType == HWQ_DUMRA_Q102;
}

// Packs six bytes into three words, low byte first: bytes 1, 2, 3, 4, 5, 6 become 0x0201, 0x0403,
// 0x0605. The read path unpacks in the same order.
void DumraMacToWords(const uint8_t* address, uint16_t* words) {
  for (int i = 0; i < 3; ++i)
    words[i] = static_cast<uint16_t>(address[2 * i] | address[2 * i + 1] << 8);
}

// Stores three words into the image; a place outside it is a bad index and changes nothing.
HWQ_STATUS DumraPutMacInImage(uint16_t* image, uint32_t words, uint32_t first, uint32_t third,
                              const uint8_t* address) {
  // The sum is made in 64 bits, because in 32 bits a `first` of 0xFFFFFFFF would wrap to 0 and
  // pass. `third` is checked by itself since a port address keeps its last word in another place.
  if (uint64_t{first} + 1 >= words || third >= words) return HWQ_EEPROM_BAD_INDEX;
  uint16_t w[3];
  DumraMacToWords(address, w);
  image[first] = w[0];
  image[first + 1] = w[1];
  image[third] = w[2];
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Finds the word where an address starts, either in the device (null Image) or in an image.
// `First` is written only on success. `Second` is set for port addresses alone and may be null;
// for the other types the three words are contiguous, and callers use first, first + 1 and first +
// 2.
HWQ_STATUS _HwqDumraGetMacAddressOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Index,
                                        uint32_t* First, uint32_t* Second,
                                        const uint16_t* Image, uint32_t Words) {
  if (First == nullptr) return HWQ_INVALID_PARAMETER;
  if (Type > kMacSerial) {
    HwqDebugPrint(0x90000, "ERROR: Invalid mac address type\n");
    return HWQ_INVALID_PARAMETER;
  }
  // Four ports, one serial address, and sixteen PFs for the remaining types.
  const uint32_t limit = Type == kMacPort ? kMacPorts : Type == kMacSerial ? 1 : kMacPfs;
  if (Index >= limit) {
    static const char* const kMessages[] = {
        "ERROR: Invalid PF MAC address index\n",   "ERROR: Invalid SAN MAC address index\n",
        "ERROR: Invalid PF MAC address index\n",   "ERROR: Invalid Port MAC address index\n",
        "ERROR: Invalid PF MAC address index\n",   "ERROR: Invalid PCIe Serial address index\n"};
    HwqDebugPrint(kMacTrace, "%s", kMessages[Type]);
    return HWQ_INVALID_PARAMETER;
  }
  uint16_t word = 0;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (Type == kMacSan) {
    status = DumraMacWord(Handle, kSanWord, &word, Image, Words);
    // The word points at one word before the first address, and each address takes three words.
    // With 0x500 in the pointer word, index 2 starts at 0x500 + 1 + 6 = 0x507.
    if (status == HWQ_SUCCESS) *First = word + 1u + 3 * Index;
    return status;
  }
  // The serial address comes straight from the directory, so it is found before the map version is
  // read and does not depend on it.
  if (Type == kMacSerial) return DumraMacSection(Handle, kSectionSerial, First, Image, Words);
  uint16_t map = 0, second_map = 0;
  status = _HwqDumraGetNvmMapVersion(Handle, &map, &second_map, Image, Words);
  if (status != HWQ_SUCCESS) return status;
  if (Type == kMacPort) {
    // Q102 maps up to 0x1090, except 0x1016, use one pair of offsets, and exactly three later maps
    // use another. Other maps, and other MAC types with whatever map, go through the directory.
    const bool early43 = DumraIsQ102(Handle) && map <= 0x1090 && map != 0x1016;
    const bool early58 = DumraIsQ102(Handle) && (map == 0x1095 || map == 0x1099 || map == 0x2003);
    uint32_t first = 0, third = 0;
    if (early43 || early58) {
      status = DumraMacWord(Handle, kPortTableWord, &word, Image, Words);
      if (status != HWQ_SUCCESS) return status;
      // The first two words and the third word of a port lie in separate tables, both with a step
      // of two words. For an early map with table word 0x200, port 1 gives 0x200 + 2 + 0x43 =
      // 0x245 for the first words and 0x200 + 2 + 0x4E = 0x250 for the third.
      first = word + 2 * Index + (early43 ? 0x43u : 0x58u);
      third = word + 2 * Index + (early43 ? 0x4Eu : 0x63u);
    } else {
      // In the directory layout, section A holds the first two words of each port and section B
      // the third. Both sections must be found before either result is returned.
      status = DumraMacSection(Handle, kSectionPortA, &first, Image, Words);
      if (status == HWQ_SUCCESS)
        status = DumraMacSection(Handle, kSectionPortB, &third, Image, Words);
      if (status != HWQ_SUCCESS) return status;
      first += 2 * Index;
      third += 2 * Index;
    }
    *First = first;
    if (Second != nullptr) *Second = third;
    return HWQ_SUCCESS;
  }
  // PF, BMC and LAN addresses.
  if (DumraIsQ102(Handle) && map < 0x2011 && map != 0x1016) {
    // On a Q102, a map below 0x2011 other than 0x1016 is refused here, so the pointer arithmetic
    // below never runs on it.
    HwqDebugPrint(kMacTrace, "ERROR: Not supported NVM map version\n");
    return HWQ_EEPROM_BAD_IMAGE;
  }
  status = DumraMacWord(Handle, kPfTableWord, &word, Image, Words);
  if (status != HWQ_SUCCESS) return status;
  // `p` is the place of a pointer that is relative to its own position. BMC uses its own pointer;
  // PF and LAN share one, so types 0 and 4 with the same index give the same place.
  uint32_t p = word + (Type == kMacBmc ? 0x17u : 0x18u);
  uint16_t second_word = 0;
  status = DumraMacWord(Handle, kMapSecondWordMac, &second_word, Image, Words);
  if (status != HWQ_SUCCESS) return status;
  // On a Q102 whose second map word is below 0x2001 the pointers sit eight words earlier, so 0x318
  // becomes 0x310.
  if (DumraIsQ102(Handle) && second_word < 0x2001) p -= 8;
  // `word` is reused: it held the table base and now holds the relative pointer. With p = 0x318, a
  // pointer of 0x40 and LAN index 2, the address starts at 0x318 + 0x40 + 1 + 4 * 2 = 0x361. BMC
  // records take three words, the others four.
  status = DumraMacWord(Handle, p, &word, Image, Words);
  if (status != HWQ_SUCCESS) return status;
  *First = p + word + 1 + (Type == kMacBmc ? 3 : 4) * Index;
  return HWQ_SUCCESS;
}

// Reads one address from the device under flash ownership. Once ownership is gained, each path
// reaches the release at the end, so a new early return must not skip it. The bytes are stored
// word by word, so a failure midway leaves `Address` partly filled.
HWQ_STATUS _HwqDumraReadMacAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Type,
                                          uint8_t* Address, uint32_t Index) {
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 0);
  if (status != HWQ_SUCCESS) return status;
  uint32_t first = 0, third = 0;
  status = _HwqDumraGetMacAddressOffset(Handle, Type, Index, &first,
                                        Type == kMacPort ? &third : nullptr, nullptr, 0);
  for (uint32_t i = 0; status == HWQ_SUCCESS && i < 3; ++i) {
    uint16_t word = 0;
    // For a port the third word comes from its separate place; for the other types it follows the
    // first two.
    const uint32_t at = Type == kMacPort && i == 2 ? third : first + i;
    status = _HwqDumraReadImageOrShadowRam16(Handle, at, &word, nullptr, 0);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kMacTrace, "Failed to read Shadow RAM\n");
      break;
    }
    Address[2 * i] = static_cast<uint8_t>(word);
    Address[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
  (void)HwqReleaseFlashOwnership(Handle);
  return status;
}

// Writes a port address into an image when one is given, otherwise into the device. The place is
// computed from the same target that is written, since an image can have another map version than
// the device.
HWQ_STATUS _HwqDumraWritePortMacAddress(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Address,
                                        uint32_t Port, uint16_t* Image, uint32_t Words) {
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 0);
  if (status != HWQ_SUCCESS) return status;
  uint32_t first = 0, third = 0;
  status = _HwqDumraGetMacAddressOffset(Handle, kMacPort, Port, &first, &third, Image, Words);
  if (status == HWQ_SUCCESS && Image != nullptr) {
    // The image path checks the bounds of all three words before storing, so an address is stored
    // whole or not at all.
    status = DumraPutMacInImage(Image, Words, first, third, Address);
  } else if (status == HWQ_SUCCESS) {
    uint16_t w[3];
    DumraMacToWords(Address, w);
    const uint32_t places[3] = {first, first + 1, third};
    // The device path stops at the first failed word. Words written before it stay written.
    for (uint32_t i = 0; status == HWQ_SUCCESS && i < 3; ++i)
      status = HwqWriteEeprom16(Handle, places[i], w[i]);
  }
  if (status != HWQ_SUCCESS) HwqDebugPrint(kMacTrace, "Failed to write Port MAC Address\n");
  (void)HwqReleaseFlashOwnership(Handle);
  return status;
}

HWQ_STATUS _HwqDumraWriteMacAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Type,
                                           uint8_t* Address, uint32_t Index) {
  // Ports are handed over before ownership is taken: their third word is not contiguous, and the
  // called function acquires and releases ownership itself.
  if (Type == kMacPort) return _HwqDumraWritePortMacAddress(Handle, Address, Index, nullptr, 0);
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 0);
  if (status != HWQ_SUCCESS) return status;
  uint32_t first = 0;
  status = _HwqDumraGetMacAddressOffset(Handle, Type, Index, &first, nullptr, nullptr, 0);
  uint16_t w[3];
  DumraMacToWords(Address, w);
  // After a failed place lookup this loop does not run, so `first` is not used with its start
  // value 0.
  for (uint32_t i = 0; status == HWQ_SUCCESS && i < 3; ++i) {
    status = HwqWriteEeprom16(Handle, first + i, w[i]);
    if (status != HWQ_SUCCESS) HwqDebugPrint(kMacTrace, "Failed to write Port MAC Address\n");
  }
  (void)HwqReleaseFlashOwnership(Handle);
  return status;
}

HWQ_STATUS _HwqDumraReadMacAddressFromEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Type,
                                             uint8_t* Address) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // PF, SAN and LAN addresses are chosen by this function's PF number and the port address by its
  // port. BMC and serial keep index 0. The range check is left to the place lookup.
  uint32_t index = 0;
  if (Type == kMacPf || Type == kMacSan || Type == kMacLan) index = hw->pf_id;
  if (Type == kMacPort) index = hw->port;
  return HwqReadMacAddressByIndex(Handle, Type, Address, index);
}

HWQ_STATUS _HwqDumraWriteMacAddressToEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Type,
                                            uint8_t* Address) {
  // The context is checked first because the PF and port numbers come from its hardware record.
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t index = 0;
  if (Type == kMacPf || Type == kMacSan) index = hw->pf_id;
  if (Type == kMacPort) index = hw->port;
  return HwqWriteMacAddressByIndex(Handle, Type, Address, index);
}

// Each PF has two words, low word first. PF 3 is read from section + 6 and section + 7; 2 and 0
// there give port 2. `Pf` is not checked against a limit here, so the caller must keep it in
// range; the preservation below passes 0 to 15.
HWQ_STATUS _HwqDumraGetPfPortNumber(HWQ_ADAPTER_HANDLE Handle, uint32_t Pf, uint32_t* Value,
                                    const uint16_t* Image, uint32_t Words) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t map = 0;
  HWQ_STATUS status = _HwqDumraGetNvmMapVersion(Handle, &map, nullptr, Image, Words);
  if (status != HWQ_SUCCESS) return status;
  // There is no exception for map 0x1016 here, unlike the address lookup: a Q102 with that map is
  // refused.
  if (DumraIsQ102(Handle) && map < 0x2011) return HWQ_EEPROM_BAD_IMAGE;
  uint32_t section = 0;
  uint16_t low = 0, high = 0;
  status = DumraMacSection(Handle, kSectionPfPort, &section, Image, Words);
  if (status == HWQ_SUCCESS) status = DumraMacWord(Handle, section + 2 * Pf, &low, Image, Words);
  if (status == HWQ_SUCCESS)
    status = DumraMacWord(Handle, section + 2 * Pf + 1, &high, Image, Words);
  if (status == HWQ_SUCCESS) *Value = static_cast<uint32_t>(high) << 16 | low;
  return status;
}

HWQ_STATUS _HwqDumraGetPortMacSectionSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Length) {
  if (Length == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t section = 0;
  uint16_t word = 0;
  HWQ_STATUS status = DumraMacSection(Handle, kSectionPortA, &section, nullptr, 0);
  // The length is in the word just before the section. With a start of 0, section - 1 would wrap
  // to 0xFFFFFFFF.
  if (status == HWQ_SUCCESS && section == 0) status = HWQ_EEPROM_BAD_INDEX;
  if (status == HWQ_SUCCESS) status = HwqReadEeprom16(Handle, section - 1, &word);
  // The low five bits are dropped: a length word of 0x80 gives 4. The 40Gb field copy treats the
  // same kind of count as units of two words.
  if (status == HWQ_SUCCESS) *Length = word >> 5;
  return status;
}

HWQ_STATUS _HwqDumraPreserve40GbMacField(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t Words, uint32_t Entry) {
  // `d` is where the field starts in the device and `s` where it starts in the image. They are
  // looked up separately because the two may place the field differently.
  uint32_t d = 0, s = 0;
  HWQ_STATUS status = DumraMacSection(Handle, Entry, &d, nullptr, 0);
  if (status == HWQ_SUCCESS) status = DumraMacSection(Handle, Entry, &s, Image, Words);
  if (status != HWQ_SUCCESS) return status;
  // Both starts must be nonzero because the length is read from the word before. `s` may equal
  // Words: the length word is then the image's last word, and the check further down accepts only
  // a length of zero units.
  if (d == 0 || s == 0 || s > Words) return HWQ_EEPROM_BAD_INDEX;
  uint16_t device_length = 0;
  status = DumraMacWord(Handle, d - 1, &device_length, nullptr, 0);
  if (status != HWQ_SUCCESS) return status;
  // The shorter of the two lengths limits the copy, so neither field is overrun. A device length
  // of 0x80 and an image length of 0x60 give 3 units, that is 6 words.
  const uint32_t units = (device_length < Image[s - 1] ? device_length : Image[s - 1]) >> 5;
  if (uint64_t{s} + 2 * units > Words) return HWQ_EEPROM_BAD_INDEX;
  for (uint32_t i = 0; i < 2 * units; ++i) {
    // Words go straight from the device into the image, so a read that fails midway leaves the
    // field partly replaced. The caller must not use the image after an error.
    status = DumraMacWord(Handle, d + i, &Image[s + i], nullptr, 0);
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraPreserve40GbMacAddresses(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                             uint32_t Words) {
  uint16_t device_map = 0, image_map = 0;
  HWQ_STATUS status = _HwqDumraGetNvmMapVersion(Handle, &device_map, nullptr, nullptr, 0);
  if (status == HWQ_SUCCESS)
    status = _HwqDumraGetNvmMapVersion(Handle, &image_map, nullptr, Image, Words);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kMacPreserveTrace, "ERROR: Can not retrieve NVM image Map Version.\n");
    return status;
  }
  // Both sides need map 0x2048 or later. If one is older, nothing is copied and the call still
  // succeeds, so the preservation as a whole does not fail over an older map.
  if (device_map < 0x2048 || image_map < 0x2048) {
    HwqDebugPrint(kMacPreserveTrace, "ERROR: 40Gb MAC addresses not supported.\n");
    return HWQ_SUCCESS;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    // On a blank NVM the device side is read from the flash's valid bank (the same reader).
    status = _HwqDumraPreserve40GbMacField(Handle, Image, Words, kSections40Gb[i]);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kMacPreserveTrace, "ERROR: failed to preserve 40Gb MAC filed %d.\n", i);
      return status;
    }
  }
  return HWQ_SUCCESS;
}

// Carries the device's addresses into a new image before it is written. The order of the steps
// matters: step 4 compares port addresses with the LAN addresses step 2 has put into the image,
// and uses the PF and port relations step 3 collects. An error ends the work at once and leaves
// the image with the changes made so far.
HWQ_STATUS _HwqDumraPreserveMacAddresses(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t Words) {
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  // Where each PF's LAN address starts in the image, noted in step 2 so that step 4 can compare
  // and copy from there.
  uint32_t lan_place[kMacPfs] = {};
  uint32_t first_pf[kMacPorts];
  uint32_t image_port[kMacPfs];
  uint8_t port_address[kMacPorts][6] = {};
  bool slot_taken[kMacPorts] = {}, port_done[kMacPorts] = {};
  // kMacPfs, one past the last PF, means that no PF was found for the port. It also lets the
  // "lower PF" comparison in step 3 accept the first candidate.
  for (uint32_t& f : first_pf) f = kMacPfs;
  for (uint32_t& p : image_port) p = 0xFFFFFFFFu;
  uint8_t address[6];
  auto fail = [](const char* message, HWQ_STATUS status) {
    HwqDebugPrint(kMacPreserveTrace, "%s", message);
    return status;
  };
  // 1. The PCIe serial address.
  uint32_t first = 0;
  HWQ_STATUS status =
      _HwqDumraGetMacAddressOffset(Handle, kMacSerial, 0, &first, nullptr, Image, Words);
  if (status != HWQ_SUCCESS)
    return fail("Error: Failed to read PCIe Serial MAC Address offset.\n", status);
  status = HwqReadMacAddressByIndex(Handle, kMacSerial, address, 0);
  // The serial address is contiguous, so its third word is first + 2. The same holds for the LAN,
  // BMC and SAN addresses in step 2.
  if (status == HWQ_SUCCESS) status = DumraPutMacInImage(Image, Words, first, first + 2, address);
  if (status != HWQ_SUCCESS)
    return fail("Error: Failed to preserve PCIe Serial MAC Address .\n", status);
  // 2. LAN, BMC and SAN addresses of every PF.
  struct Kind {
    uint32_t type;
    const char* offset_error;
    const char* copy_error;
  };
  static const Kind kKinds[] = {
      {kMacLan, "Error: Failed to read LAN MAC Address offset.\n",
       "Error: Failed to preserve LAN MAC Address .\n"},
      {kMacBmc, "Error: Failed to read BMC MAC Address offset.\n",
       "Error: Failed to preserve BMC MAC Address .\n"},
      {kMacSan, "Error: Failed to read SAN MAC Address offset.\n",
       "Error: Failed to preserve SAN MAC Address .\n"}};
  for (uint32_t pf = 0; pf < kMacPfs; ++pf) {
    for (const Kind& kind : kKinds) {
      // The place is taken from the image while the address itself is read from the device, so the
      // two may have different layouts.
      status = _HwqDumraGetMacAddressOffset(Handle, kind.type, pf, &first, nullptr, Image, Words);
      if (status != HWQ_SUCCESS) return fail(kind.offset_error, status);
      status = HwqReadMacAddressByIndex(Handle, kind.type, address, pf);
      if (status == HWQ_SUCCESS)
        status = DumraPutMacInImage(Image, Words, first, first + 2, address);
      if (status != HWQ_SUCCESS) return fail(kind.copy_error, status);
      if (kind.type == kMacLan) lan_place[pf] = first;
    }
  }
  // 3. Which PF comes first on each device port, and each PF's port in the image.
  for (uint32_t pf = 0; pf < kMacPfs; ++pf) {
    uint32_t port = 0;
    status = _HwqDumraGetPfPortNumber(Handle, pf, &port, nullptr, 0);
    if (status != HWQ_SUCCESS) return fail("Error: Failed to read PF Port Num (EEPROM).\n", status);
    // The lowest PF number on a port wins. If PFs 1 and 5 are both on port 1, first_pf[1] stays 1.
    // A port number of 4 or more is ignored.
    if (port < kMacPorts && pf < first_pf[port]) first_pf[port] = pf;
    status = _HwqDumraGetPfPortNumber(Handle, pf, &image_port[pf], Image, Words);
    if (status != HWQ_SUCCESS)
      return fail("Error: Failed to read PF Port Num (NVM image).\n", status);
  }
  // 4. Port addresses to the image slot of their first PF's port.
  for (uint32_t port = 0; port < kMacPorts; ++port) {
    // The address is read before the skips below, because step 5 needs it for the ports this loop
    // passes over.
    status = HwqReadMacAddressByIndex(Handle, kMacPort, port_address[port], port);
    if (status != HWQ_SUCCESS) return fail("Error: Failed to read Port MAC address.\n", status);
    const uint32_t f = first_pf[port];
    if (f >= kMacPfs) continue;
    const uint32_t slot = image_port[f];
    // A slot outside the four, or one an earlier port has taken, leaves this port for step 5.
    if (slot >= kMacPorts || slot_taken[slot]) continue;
    // Looks for another PF whose LAN address equals this port's address. If there is one, the port
    // gets the LAN address of its own first PF instead. For example, if port 0 has first PF 0 but
    // carries the LAN address of PF 4, it is written with the LAN address of PF 0. Without a match
    // the port keeps the address read from the device.
    for (uint32_t pf = 0; pf < kMacPfs; ++pf) {
      if (pf == f || lan_place[pf] + 2 >= Words) continue;
      uint16_t w[3];
      DumraMacToWords(port_address[port], w);
      if (Image[lan_place[pf]] == w[0] && Image[lan_place[pf] + 1] == w[1] &&
          Image[lan_place[pf] + 2] == w[2]) {
        for (int i = 0; i < 3; ++i) {
          port_address[port][2 * i] = static_cast<uint8_t>(Image[lan_place[f] + i]);
          port_address[port][2 * i + 1] = static_cast<uint8_t>(Image[lan_place[f] + i] >> 8);
        }
        break;
      }
    }
    status = _HwqDumraWritePortMacAddress(Handle, port_address[port], slot, Image, Words);
    if (status != HWQ_SUCCESS)
      return fail("Error: Failed to write Port MAC address to image.\n", status);
    slot_taken[slot] = true;
    port_done[port] = true;
  }
  // 5. The remaining ports to the first free slots.
  for (uint32_t port = 0; port < kMacPorts; ++port) {
    // A port used up by step 4 also used up one slot, so each waiting port still finds a free one.
    // If ports 0 and 1 both lead to slot 1, port 0 takes it in step 4 and port 1 gets slot 0 here,
    // provided nothing else took it.
    if (port_done[port]) continue;
    uint32_t slot = 0;
    while (slot < kMacPorts && slot_taken[slot]) ++slot;
    if (slot == kMacPorts) break;
    status = _HwqDumraWritePortMacAddress(Handle, port_address[port], slot, Image, Words);
    if (status != HWQ_SUCCESS)
      return fail("Error: Failed to write Port MAC address to image.\n", status);
    slot_taken[slot] = true;
  }
  // 6. The 40Gb fields.
  status = _HwqDumraPreserve40GbMacAddresses(Handle, Image, Words);
  // This step comes last and is skipped inside for older maps, which count as success.
  if (status != HWQ_SUCCESS) return fail("Error: Failed to preserve 40Gb MAC addresses.\n", status);
  return HWQ_SUCCESS;
}

}  // extern "C"
