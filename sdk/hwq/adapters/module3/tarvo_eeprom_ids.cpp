// What the EEPROM says about the adapter's identity: the MAC addresses kept in it (LAN, SAN,
// alternate), the port number, the NVM version text, the eTrack identifier, which NVM modules the
// family knows, and the family's private parameter.
#include <cstdio>

#include "tarvo_module.h"
#include "shared/tarvo_nvm_word.h"

namespace {

// Reads and writes the identity data of an adapter's EEPROM, mostly by following a pointer word to
// a block and then accessing words inside it. The LAN address paths depend on the port number,
// which is the PCI function number, flipped when an EEPROM flag says the ports are swapped.
// Addresses travel as three consecutive words. A LAN write also refreshes the copies kept
// elsewhere in the EEPROM, and only the main write decides its result. The version text and the
// eTrack identifier lie at fixed words and need no pointer.
constexpr uint32_t kKindLan = 0, kKindSan = 1, kKindAlternate = 6;
constexpr uint32_t kIdsPortBlockPointer = 0x06, kPortFlagsOffset = 5, kIdsPortZeroMacCopy = 0x11;
constexpr uint32_t kIdsLan0Pointer = 0x09, kIdsLan1Pointer = 0x0A, kIdsControlWord1 = 0x01;
constexpr uint32_t kIdsSanMacPointer = 0x27, kIdsAltMacPointer = 0x37;
constexpr uint16_t kAltSlotsSwapped = 0x0008;
constexpr uint32_t kNvmVersion = 0x18, kVersionA = 0x29, kVersionB = 0x2A;
constexpr uint32_t kIdsEtrackLow = 0x2D, kIdsEtrackHigh = 0x2E;
// For these device ids the port number is the PCI function number, and no swap flag is read.
constexpr uint16_t kDevicesWithoutSwap[] = {0x10C7, 0x10C8};

uint32_t PciFunction(HWQ_ADAPTER_HANDLE handle) {
  return HwqLocationFunction(handle->Location.PciAddress);
}

// Three words, two address bytes each, low byte first; the status of the last access.
HWQ_STATUS ReadAddress(HWQ_ADAPTER_HANDLE handle, uint32_t at, uint8_t* address) {
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t i = 0; i < 3; ++i) {
    uint16_t word = 0;
    status = HwqReadEeprom16(handle, at + i, &word);
    // A word 0x1100 gives the bytes 00 and 11.
    address[2 * i] = static_cast<uint8_t>(word);
    address[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
  return status;
}

// The inverse of ReadAddress: the bytes 00 11 22 33 44 55 go out as the words 0x1100, 0x3322 and
// 0x5544.
HWQ_STATUS WriteAddress(HWQ_ADAPTER_HANDLE handle, uint32_t at, const uint8_t* address) {
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t i = 0; i < 3; ++i)
    status = HwqWriteEeprom16(handle, at + i,
                              static_cast<uint16_t>(address[2 * i] | address[2 * i + 1] << 8));
  return status;
}

// The pointer word follows the port number and not the PCI function, so swapped ports also swap
// their LAN blocks.
uint32_t LanPointerWord(HWQ_ADAPTER_HANDLE handle) {
  return _HwqTarvoGetPortNumber(handle) != 0 ? kIdsLan1Pointer : kIdsLan0Pointer;
}

}  // namespace

extern "C" {

uint8_t _HwqTarvoGetPortNumber(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t function = PciFunction(Handle);
  for (uint16_t id : kDevicesWithoutSwap)
    if (Handle->DeviceId == id) return static_cast<uint8_t>(function);
  const HWQ_MAC_TYPE type = Handle->MacType;
  // The swap flag's bit depends on the generation: 0x400 on the T101, 0x8000 above the T104, 0x08
  // on the others.
  const uint16_t mask = type == HWQ_TARVO_T101 ? 0x400 : type > HWQ_TARVO_T104 ? 0x8000 : 0x08;
  // Up to the T104 the flags lie five words into the port block, so a pointer of 0x0040 leads to
  // word 0x0045. Later types keep them in word 1, with no pointer to follow.
  const uint16_t flags =
      type <= HWQ_TARVO_T104
          ? TarvoDeviceEepromWord(
                Handle, TarvoDeviceEepromWord(Handle, kIdsPortBlockPointer) + kPortFlagsOffset)
          : TarvoDeviceEepromWord(Handle, kIdsControlWord1);
  // With the flag set, function 0 becomes port 1 and any other function becomes port 0.
  if ((flags & mask) != 0) return function == 0 ? 1 : 0;
  return static_cast<uint8_t>(function);
}

HWQ_STATUS _HwqTarvoReadMacAddressFromEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind,
                                             uint8_t* Address) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  switch (Kind) {
    case kKindSan:
      // Any failure of the shared code is reported as an unsupported feature.
      return tarvo_get_san_mac_addr(TarvoHw(Handle), Address) == TARVO_SUCCESS
                 ? HWQ_SUCCESS
                 : HWQ_FEATURE_NOT_SUPPORTED;
    case kKindLan:
      // The address starts one word into the LAN block: a pointer of 0x0100 means words 0x0101 to
      // 0x0103.
      return ReadAddress(Handle, TarvoDeviceEepromWord(Handle, LanPointerWord(Handle)) + 1u,
                         Address);
    case kKindAlternate:
      // Unlike the LAN block, the alternate block has no leading word to skip.
      return ReadAddress(Handle, TarvoDeviceEepromWord(Handle, kIdsAltMacPointer), Address);
    default:
      return HWQ_FEATURE_NOT_SUPPORTED;
  }
}

HWQ_STATUS _HwqTarvoWriteMacAddressToEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind,
                                            uint8_t* Address) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_MAC_TYPE type = Handle->MacType;
  if (Kind == kKindSan) {
    const HWQ_STATUS result = tarvo_set_san_mac_addr(TarvoHw(Handle), Address) == TARVO_SUCCESS
                                  ? HWQ_SUCCESS
                                  : HWQ_FEATURE_NOT_SUPPORTED;
    // The address is also written straight into the SAN block, at words 4 to 6 for function 1 and
    // 1 to 3 otherwise. This happens whatever the shared code returned, and its own status is
    // dropped.
    const uint16_t pointer = TarvoDeviceEepromWord(Handle, kIdsSanMacPointer);
    if (tarvo_nvm_pointer_valid(pointer))
      (void)WriteAddress(Handle, pointer + (PciFunction(Handle) == 1 ? 4u : 1u), Address);
    return result;
  }
  if (Kind == kKindAlternate)
    return WriteAddress(Handle, TarvoDeviceEepromWord(Handle, kIdsAltMacPointer), Address);
  if (Kind != kKindLan) return HWQ_FEATURE_NOT_SUPPORTED;

  const uint8_t port = _HwqTarvoGetPortNumber(Handle);
  // This status is the result of a LAN write; those of the copies below are discarded.
  const HWQ_STATUS result =
      WriteAddress(Handle, TarvoDeviceEepromWord(Handle, LanPointerWord(Handle)) + 1u, Address);
  const uint16_t port_block = TarvoDeviceEepromWord(Handle, kIdsPortBlockPointer);
  // On the T102, port 0 has a second copy of its address inside the port block.
  if (type == HWQ_TARVO_T102 && port == 0)
    (void)WriteAddress(Handle, port_block + kIdsPortZeroMacCopy, Address);
  const uint16_t alt = TarvoDeviceEepromWord(Handle, kIdsAltMacPointer);
  if (type >= HWQ_TARVO_T102 && tarvo_nvm_pointer_valid(alt)) {
    // The alternate block holds one three-word slot per port: without the swap flag, port 1 is
    // written at alt + 3.
    uint32_t slot = port;
    // With the flag set, port 1 takes slot 0 and port 0 takes slot 1.
    if ((TarvoDeviceEepromWord(Handle, port_block + kPortFlagsOffset) & kAltSlotsSwapped) != 0)
      slot = port == 1 ? 0 : 1;
    (void)WriteAddress(Handle, alt + 3 * slot, Address);
  }
  return result;
}

// The text is written with its bound: the slot carries no capacity, so the caller's buffer must
// hold HWQ_TARVO_NVM_VERSION_CHARS characters (the longest text and its terminator).
HWQ_STATUS _HwqTarvoGetNvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  if (Handle == nullptr || Text == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t a = 0, b = 0;
  // Both words are read for every type, so a failure here ends the call even where the text is
  // later built from another word.
  HWQ_STATUS status = HwqReadEeprom16(Handle, kVersionA, &a);
  if (status == HWQ_SUCCESS) status = HwqReadEeprom16(Handle, kVersionB, &b);
  if (status != HWQ_SUCCESS) return status;
  if (Handle->MacType < HWQ_TARVO_T104) {
    // Words 0x8000 and 0x1234 give "8000.1234".
    std::snprintf(Text, HWQ_TARVO_NVM_VERSION_CHARS, "%04x.%04x", a, b);
    return HWQ_SUCCESS;
  }
  uint16_t version = 0;
  status = HwqReadEeprom16(Handle, kNvmVersion, &version);
  if (status != HWQ_SUCCESS) return status;
  // The top digit, the middle two and the last one are split apart: 0x1234 gives "1.23.4".
  std::snprintf(Text, HWQ_TARVO_NVM_VERSION_CHARS, "%.1x.%02x.%.1x", version >> 12,
                (version >> 4) & 0xFF, version & 0xF);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoReadETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Id) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Id == nullptr) return HWQ_INVALID_PARAMETER;
  tarvo_nvm_version version;
  tarvo_get_nvm_version(TarvoHw(Handle), &version);
  *Id = version.etrack_id;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoWriteETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t Id) {
  // The low half goes first: 0x80001234 puts 0x1234 in word 0x2D and 0x8000 in word 0x2E. If the
  // low write fails, the high word is not touched.
  HWQ_STATUS status = HwqWriteEeprom16(Handle, kIdsEtrackLow, static_cast<uint16_t>(Id));
  if (status == HWQ_SUCCESS)
    status = HwqWriteEeprom16(Handle, kIdsEtrackHigh, static_cast<uint16_t>(Id >> 16));
  return status;
}

bool _HwqTarvoIsNvmModuleValid(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  // Relies on the order of the type codes, and reads the handle without a check, so the caller
  // must pass a valid one.
  if (Handle->MacType < HWQ_TARVO_T101) return false;
  return (Module >= 3 && Module <= 15) || Module == 43;
}

HWQ_STATUS _HwqTarvoGetPrivateParameter(uint32_t* Value) {
  // The value is the constant 0, and no adapter is needed to get it.
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  *Value = 0;
  return HWQ_SUCCESS;
}

}  // extern "C"
