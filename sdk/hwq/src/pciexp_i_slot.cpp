// PCI Express slots: the bridge above a device, the hot-plug slot that holds it, card
// presence, the physical slot number, the power indicator and the slot's power.
//
// Slot updates write the slot control word alone. Writing back the whole capability block
// would also write the status words beside it, whose event bits clear when written with ones.
#include <cstring>

#include "hwq_bus_internal.h"

namespace {

// PCI Express capability block: the first 28 bytes of capability 16.
constexpr uint32_t kBlockSize = 28;
// Byte offsets from the start of the capability block. Control and status are the two halves of
// one dword, which is why the control word needs a 16-bit write.
constexpr uint32_t kSlotCapabilities = 20;
constexpr uint32_t kSlotControl = 24;
constexpr uint32_t kSlotStatus = 26;
constexpr uint32_t kSlotCapPowerController = 1u << 1;
// This bit says that the slot has a power indicator; HwqFlashSlotLeds does nothing without it.
constexpr uint32_t kSlotCapPowerIndicator = 1u << 4;
constexpr uint32_t kSlotCapHotPlugCapable = 1u << 6;
constexpr uint16_t kSlotCtlHotPlugInterrupt = 1u << 5;
// Mask of the two-bit indicator field. It must be cleared before a new state is set, or old and
// new bits would mix: off (3) with blink (2) merely added would stay off.
constexpr uint16_t kSlotCtlPowerIndicator = 3u << 8;
constexpr uint16_t kPowerIndicatorBlink = 2u << 8;
constexpr uint16_t kPowerIndicatorOff = 3u << 8;
// The sense is inverted: a one switches the slot's power off, a zero switches it on.
constexpr uint16_t kSlotCtlPowerOff = 1u << 10;
constexpr uint16_t kSlotStaPresenceDetect = 1u << 6;
// Walks up the bridges never take more steps than there are buses.
constexpr uint32_t kMaxBridgeSteps = 256;
// Once the table is full, further devices still have their configuration stored but are not
// recorded, so HwqPowerOnSlot does not restore them.
constexpr uint32_t kMaxRecorded = 32;

// The bytes are little-endian: 40 00 28 00 gives 0x00280040. The top byte is widened before its
// shift because a value of 0x80 or more would otherwise be shifted into the sign bit of an int.
uint32_t SlotCapabilities(const uint8_t* block) {
  return static_cast<uint32_t>(block[kSlotCapabilities] | block[kSlotCapabilities + 1] << 8 |
                               block[kSlotCapabilities + 2] << 16 |
                               static_cast<uint32_t>(block[kSlotCapabilities + 3]) << 24);
}
uint16_t Word(const uint8_t* block, uint32_t at) {
  return static_cast<uint16_t>(block[at] | block[at + 1] << 8);
}

// Clears the other fields, so that the location names a function by its PCI address alone.
HWQ_DEVICE_LOCATION AtAddress(uint32_t pciAddress) {
  HWQ_DEVICE_LOCATION location;
  memset(&location, 0, sizeof(location));
  location.PciAddress = pciAddress;
  return location;
}

// Sends two bytes, low byte first. With the capability at 0x40 they go to 0x58 and 0x59, and the
// status word at 0x5A is left alone.
HWQ_STATUS WriteSlotControl(const HWQ_DEVICE_LOCATION& bridge, uint32_t capability,
                            uint16_t control) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(control), static_cast<uint8_t>(control >> 8)};
  return HwqWritePciConfigBytes(bridge, capability + kSlotControl, 2, bytes);
}

// Devices whose configuration a storing slot search kept, in the order stored.
HWQ_DEVICE_LOCATION g_Recorded[kMaxRecorded];
// Carries the list from HwqPowerOffSlot to HwqPowerOnSlot: filled by a storing search, counted
// down by the restore, and emptied when a search fails.
uint32_t g_RecordedCount = 0;

// The hot-plug slot above a device: the first bridge on the way up whose slot is hot-plug
// capable. With Store set, the configuration of every device on the way is kept.
HWQ_STATUS FindHotPlugSlotBridge(const HWQ_DEVICE_LOCATION& location, HWQ_DEVICE_LOCATION* bridge,
                                 uint8_t* block, uint32_t* capability, bool store) {
  HWQ_DEVICE_LOCATION current = location;
  HWQ_STATUS last = HWQ_SUCCESS;
  // With 3.0.0 below 2.0.0 below a hot-plug capable 1.0.0, the first step stores 3.0.0 and the
  // second stores 2.0.0 and returns 1.0.0. The slot's own bridge is not stored, since it stays
  // powered.
  for (uint32_t step = 0; step < kMaxBridgeSteps; ++step) {
    HWQ_DEVICE_LOCATION above;
    last = _HwqFindUpstreamBridge(current, &above);
    if (last != HWQ_SUCCESS) break;
    // Stored before the bridge above is examined, so the device directly below the slot is already
    // kept when the search succeeds.
    if (store) {
      (void)_HwqStoreConfigSpace(current);
      if (g_RecordedCount < kMaxRecorded) g_Recorded[g_RecordedCount++] = current;
    }
    uint32_t offset = 0;
    last = HwqGetPciCapabilityOffset(above, HWQ_PCI_CAP_PCI_EXPRESS, &offset);
    if (last == HWQ_SUCCESS) {
      last = HwqReadPciConfigBytes(above, offset, kBlockSize, block);
      if (last != HWQ_SUCCESS) break;
      if (SlotCapabilities(block) & kSlotCapHotPlugCapable) {
        *bridge = above;
        *capability = offset;
        return HWQ_SUCCESS;
      }
    }
    // A bridge without a hot-plug capable slot becomes the next starting point, and its own
    // upstream bridge is looked up.
    current = above;
  }
  // Reached only without a slot. The list is emptied, also for a search that stores nothing, so
  // that no later restore works from an incomplete walk. If the last step itself went well, the
  // answer is that the capability was not found.
  g_RecordedCount = 0;
  return last != HWQ_SUCCESS ? last : HWQ_PCI_CAPABILITY_NOT_FOUND;
}

}  // namespace

extern "C" {

uint32_t _HwqGetRecordedDeviceCount(void) {
  return g_RecordedCount;
}

// Goes through the enumerated devices and takes the first PCI Express bridge whose secondary bus
// is the bus of Location. An empty enumeration, a failed allocation and no match all answer
// HWQ_INVALID_PCI_SLOT; *Bridge is written only on success.
HWQ_STATUS _HwqFindUpstreamBridge(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE_LOCATION* Bridge) {
  if (Bridge == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t capacity = _HwqGetDeviceCount();
  if (capacity == 0) return HWQ_INVALID_PCI_SLOT;
  auto* devices = static_cast<HWQ_DEVICE_LOCATION*>(
      HwqAllocateMemory(capacity * sizeof(HWQ_DEVICE_LOCATION), __FILE__, __LINE__));
  if (devices == nullptr) return HWQ_INVALID_PCI_SLOT;
  uint32_t count = capacity;
  (void)_HwqEnumerateDevices(devices, &count);
  HWQ_STATUS result = HWQ_INVALID_PCI_SLOT;
  uint32_t header[64];
  const auto* bytes = reinterpret_cast<const uint8_t*>(header);
  // The second bound keeps the loop inside the array should the enumeration report more devices
  // than it was sized for.
  for (uint32_t i = 0; i < count && i < capacity; ++i) {
    if (HwqPortReadPciConfigSpace(devices[i], header, 64) != HWQ_SUCCESS) continue;
    if (HwqGetPciCapabilityOffset(devices[i], HWQ_PCI_CAP_PCI_EXPRESS, nullptr) != HWQ_SUCCESS) {
      continue;
    }
    // Dword 2 holds the class code in its upper three bytes and the revision in the lowest, so
    // this range accepts every bridge class (0x06) whatever its subclass or revision.
    if (header[2] < 0x06000000u || header[2] > 0x06FFFFFFu) continue;
    const uint32_t at = devices[i].PciAddress;
    HwqDebugPrint(HWQ_DBG_PCIE, "%d.%d.%d has PCI Express Capability\n", HwqLocationBus(at),
                  HwqLocationDevice(at), HwqLocationFunction(at));
    // Only a bridge header has a secondary bus; elsewhere byte 0x19 is part of a BAR.
    if ((bytes[0x0E] & 0x7F) != 1) continue;
    if (bytes[0x19] == HwqLocationBus(Location.PciAddress)) {
      *Bridge = devices[i];
      result = HWQ_SUCCESS;
      break;
    }
  }
  HwqFreeMemory(devices, __FILE__, __LINE__);
  return result;
}

// Unlike _HwqFindUpstreamBridge this does not use the enumeration: it probes all 256 functions of
// each bus, from the device's own bus down to 0, because a bridge normally sits on a
// lower-numbered bus than the one behind it. A device on bus 3 can therefore cost 1024 header
// reads. The address returned has segment 0; the callers here put bits 24 to 31 of the device's
// address back.
HWQ_STATUS HwqFindVirtualBridgeAssociatedWithTheSlot(HWQ_DEVICE_LOCATION Location,
                                                     uint32_t* BridgePciAddress) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: HwqFindVirtualBridgeAssociatedWithTheSlot \n");
  if (BridgePciAddress == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t deviceBus = HwqLocationBus(Location.PciAddress);
  const uint32_t segment = HwqLocationSegment(Location.PciAddress);
  // 16 dwords are the 64-byte standard header, enough to reach the header type at 0x0E and the
  // secondary bus at 0x19.
  uint32_t header[16];
  const auto* bytes = reinterpret_cast<const uint8_t*>(header);
  for (int32_t bus = static_cast<int32_t>(deviceBus); bus >= 0; --bus) {
    for (uint32_t device = 0; device < 32; ++device) {
      for (uint32_t function = 0; function < 8; ++function) {
        const HWQ_DEVICE_LOCATION at =
            AtAddress(HwqMakePciAddress(segment, static_cast<uint32_t>(bus), device, function));
        if (HwqReadPciConfigSpace(at, header, 16) != HWQ_SUCCESS) continue;
        // All ones in the vendor or device half mean that no function answered.
        if ((header[0] & 0xFFFF) == 0xFFFF || (header[0] >> 16) == 0xFFFF) continue;
        // The low bits must say header type 1, a bridge; the mask drops the multi-function flag in
        // bit 7, so 0x81 matches too.
        if ((bytes[0x0E] & 0x0F) != 1 || bytes[0x19] != deviceBus) continue;
        HwqDebugPrint(HWQ_DBG_PCIE, "The Viryual Bridge  Bus %x, Dev %x and Function %x\n",
                      static_cast<uint32_t>(bus), device, function);
        *BridgePciAddress = HwqMakePciAddress(0, static_cast<uint32_t>(bus), device, function);
        return HWQ_SUCCESS;
      }
    }
  }
  return HWQ_NOT_A_VALID_PCI_SLOT;
}

// Block28 must have room for 28 bytes. A nonzero SkipCheck leaves out the test that the device
// itself is PCI Express capable. The outputs are filled as the steps go: the bridge address is set
// even if its capability is then not found, and the offset even if the block read fails, so they
// count only together with a success status.
HWQ_STATUS HwqGetPciExpCapRegSetOfVBridge(HWQ_DEVICE_LOCATION Location, uint8_t SkipCheck,
                                          uint8_t* Block28, uint32_t* BridgePciAddress,
                                          uint32_t* CapabilityOffset) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: HwqGetPciExpCapRegSetOfVBridge \n");
  if (Block28 == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status;
  if (!SkipCheck) {
    status = HwqGetPciCapabilityOffset(Location, HWQ_PCI_CAP_PCI_EXPRESS, nullptr);
    if (status != HWQ_SUCCESS) {
      const uint32_t at = Location.PciAddress;
      HwqDebugPrint(HWQ_DBG_PCIE, "Adapter at %d.%d.%d not PCI Express Capable\n",
                    HwqLocationBus(at), HwqLocationDevice(at), HwqLocationFunction(at));
      return status;
    }
  }
  uint32_t bridgeAddress = 0;
  status = HwqFindVirtualBridgeAssociatedWithTheSlot(Location, &bridgeAddress);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_DBG_PCIE, "Could not find Virtual Bridge associated with slot\n");
    return status;
  }
  if (BridgePciAddress != nullptr) *BridgePciAddress = bridgeAddress;
  // The search gave an address in segment 0; the top byte of the device's address is merged in
  // before the bridge is accessed.
  const HWQ_DEVICE_LOCATION bridge = AtAddress(bridgeAddress | (Location.PciAddress & 0xFF000000u));
  uint32_t offset = 0;
  status = HwqGetPciCapabilityOffset(bridge, HWQ_PCI_CAP_PCI_EXPRESS, &offset);
  if (status != HWQ_SUCCESS) return status;
  status = HwqReadPciConfigBytes(bridge, offset, kBlockSize, Block28);
  if (CapabilityOffset != nullptr) *CapabilityOffset = offset;
  return status;
}

// False covers more than an empty slot: a null location, a device without the PCI Express
// capability, no bridge found and a failed read all answer the same.
bool HwqIsCardPresent(const HWQ_DEVICE_LOCATION* Location) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: HwqIsCardPresent \n");
  if (Location == nullptr) return false;
  uint8_t block[kBlockSize];
  if (HwqGetPciExpCapRegSetOfVBridge(*Location, 0, block, nullptr, nullptr) != HWQ_SUCCESS) {
    return false;
  }
  return (Word(block, kSlotStatus) & kSlotStaPresenceDetect) != 0;
}

bool HwqIsHotplugCapable(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE_LOCATION* Bridge) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: HwqIsHotplugCapable \n");
  HWQ_DEVICE_LOCATION current = Location;
  for (uint32_t step = 0; step < kMaxBridgeSteps; ++step) {
    // Bus 0 has no bridge above it, so the walk ends there without a slot.
    if (HwqLocationBus(current.PciAddress) == 0) return false;
    HWQ_DEVICE_LOCATION above;
    if (_HwqFindUpstreamBridge(current, &above) != HWQ_SUCCESS) return false;
    // Written at every step, so after a false answer *Bridge may hold the last bridge reached; it
    // names the slot only when the answer is true.
    if (Bridge != nullptr) *Bridge = above;
    uint8_t block[kBlockSize];
    if (HwqGetPciExpCapRegSetOfVBridge(current, 0, block, nullptr, nullptr) == HWQ_SUCCESS &&
        (SlotCapabilities(block) & kSlotCapHotPlugCapable)) {
      return true;
    }
    current = above;
  }
  return false;
}

uint32_t HwqGetPhysicalSlotNumber(HWQ_DEVICE_LOCATION Location) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: HwqGetPhysicalSlotNumber \n");
  uint8_t block[kBlockSize];
  if (HwqGetPciExpCapRegSetOfVBridge(Location, 0, block, nullptr, nullptr) != HWQ_SUCCESS) {
    return 0xFFFFFFFF;
  }
  // The slot number fills bits 19 to 31: 0x00280040 gives 5. It is at most 0x1FFF, so it cannot be
  // mistaken for the failure value 0xFFFFFFFF.
  return SlotCapabilities(block) >> 19;
}

// Blocks the caller for ten seconds while the indicator blinks, then leaves it off whatever it
// showed before.
HWQ_STATUS HwqFlashSlotLeds(HWQ_DEVICE_LOCATION Location) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: HwqFlashSlotLeds \n");
  uint8_t block[kBlockSize];
  uint32_t bridgeAddress = 0;
  uint32_t capability = 0;
  HWQ_STATUS status =
      HwqGetPciExpCapRegSetOfVBridge(Location, 0, block, &bridgeAddress, &capability);
  if (status != HWQ_SUCCESS) return status;
  if ((SlotCapabilities(block) & kSlotCapPowerIndicator) == 0) return HWQ_NOT_IMPLEMENTED;
  const HWQ_DEVICE_LOCATION bridge = AtAddress(bridgeAddress | (Location.PciAddress & 0xFF000000u));
  uint16_t control = Word(block, kSlotControl);
  // Only the indicator field changes: 0x01C0 becomes 0x02C0 for blinking and 0x03C0 for off after
  // the wait.
  control = static_cast<uint16_t>((control & ~kSlotCtlPowerIndicator) | kPowerIndicatorBlink);
  status = WriteSlotControl(bridge, capability, control);
  if (status != HWQ_SUCCESS) return status;
  HwqDelayMilliseconds(10000);
  control = static_cast<uint16_t>((control & ~kSlotCtlPowerIndicator) | kPowerIndicatorOff);
  return WriteSlotControl(bridge, capability, control);
}

// Takes the slot's bridge, not the device in the slot, and switches the hot-plug interrupt off: a
// control word of 0x03E0 goes out as 0x03C0. The half second of waiting follows only a successful
// write.
HWQ_STATUS HwqInitHotPlug(HWQ_DEVICE_LOCATION Bridge) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: HwqInitHotPlug \n");
  uint32_t capability = 0;
  HWQ_STATUS status = HwqGetPciCapabilityOffset(Bridge, HWQ_PCI_CAP_PCI_EXPRESS, &capability);
  if (status != HWQ_SUCCESS) return status;
  uint8_t block[kBlockSize];
  status = HwqReadPciConfigBytes(Bridge, capability, kBlockSize, block);
  if (status != HWQ_SUCCESS) return status;
  const uint16_t control =
      static_cast<uint16_t>(Word(block, kSlotControl) & ~kSlotCtlHotPlugInterrupt);
  status = WriteSlotControl(Bridge, capability, control);
  if (status != HWQ_SUCCESS) return status;
  HwqDelayMilliseconds(500);
  return HWQ_SUCCESS;
}

// Finds the slot, switches its interrupt off, checks for a power controller, then sets the power
// bit and reads it back. A nonzero Store keeps the configuration of the devices below the slot,
// which has to happen while they still have power. The interrupt is already off when a slot
// without a power controller answers HWQ_NOT_IMPLEMENTED.
HWQ_STATUS HwqPowerOffSlot(HWQ_DEVICE_LOCATION Location, uint8_t Store) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: HwqPowerOffSlot \n");
  HWQ_DEVICE_LOCATION bridge;
  uint8_t block[kBlockSize];
  uint32_t capability = 0;
  HWQ_STATUS status = FindHotPlugSlotBridge(Location, &bridge, block, &capability, Store != 0);
  if (status != HWQ_SUCCESS) return status;
  HwqDebugPrint(HWQ_DBG_PCIE,
                "we need to turn off hotplug interrupt, since the card is hotplug capable\n");
  status = HwqInitHotPlug(bridge);
  if (status != HWQ_SUCCESS) return status;
  HwqDebugPrint(HWQ_DBG_PCIE, "Found Virtual bridge\n");
  // The capability bits do not change with the interrupt write, so the block from the search still
  // serves here; the control word in it is out of date by now.
  if ((SlotCapabilities(block) & kSlotCapPowerController) == 0) {
    HwqDebugPrint(HWQ_DBG_PCIE,
                  "The slot doesnot have Power controller present, cannot switch off power\n");
    return HWQ_NOT_IMPLEMENTED;
  }
  // The control word as it stands now, with the hot-plug interrupt just switched off.
  status = HwqReadPciConfigBytes(bridge, capability, kBlockSize, block);
  if (status != HWQ_SUCCESS) return status;
  uint16_t control = Word(block, kSlotControl);
  HwqDebugPrint(HWQ_DBG_PCIE,
                (control & kSlotCtlPowerOff) ? "power is already off\n" : "power is on!!!!!\n");
  // From 0x03C0 this makes 0x07C0. Using the control word of the first read, 0x03E0, would switch
  // the interrupt on again.
  control |= kSlotCtlPowerOff;
  status = WriteSlotControl(bridge, capability, control);
  if (status != HWQ_SUCCESS) return status;
  HwqDebugPrint(HWQ_DBG_PCIE, "Wrote 1 to turn off power\n");
  HwqDelayMilliseconds(200);
  status = HwqReadPciConfigBytes(bridge, capability, kBlockSize, block);
  if (status != HWQ_SUCCESS) return status;
  // The check after 200 ms looks at the control bit, so it shows that the bridge accepted the
  // request, not what the slot's supply measures.
  if ((Word(block, kSlotControl) & kSlotCtlPowerOff) == 0) {
    HwqDebugPrint(HWQ_DBG_PCIE, "power is still on!!!!!\n");
    return HWQ_NOT_IMPLEMENTED;
  }
  return HWQ_SUCCESS;
}

// Clears the power-off bit, waits a second and checks it by reading back. The hot-plug interrupt
// that HwqPowerOffSlot switched off stays off. A nonzero Restore then writes back the
// configurations recorded at power off; with an empty list this is a plain success.
HWQ_STATUS HwqPowerOnSlot(HWQ_DEVICE_LOCATION Location, uint8_t Restore) {
  HwqDebugPrint(HWQ_DBG_PCIE, " FUNC: HwqPowerOnSlot \n");
  HWQ_DEVICE_LOCATION bridge;
  uint8_t block[kBlockSize];
  uint32_t capability = 0;
  HWQ_STATUS status = FindHotPlugSlotBridge(Location, &bridge, block, &capability, false);
  if (status != HWQ_SUCCESS) return status;
  // Nothing has written to the bridge since the search read this block, so its control word can be
  // used directly: 0x07C0 becomes 0x03C0.
  const uint16_t control = static_cast<uint16_t>(Word(block, kSlotControl) & ~kSlotCtlPowerOff);
  status = WriteSlotControl(bridge, capability, control);
  if (status != HWQ_SUCCESS) return status;
  HwqDelayMilliseconds(1000);
  HwqDebugPrint(HWQ_DBG_PCIE, "Wrote 0 to turn on power\n");
  status = HwqReadPciConfigBytes(bridge, capability, kBlockSize, block);
  if (status != HWQ_SUCCESS) return status;
  if (Word(block, kSlotControl) & kSlotCtlPowerOff) {
    HwqDebugPrint(HWQ_DBG_PCIE, "power is still off!!!!!\n");
    return HWQ_NOT_IMPLEMENTED;
  }
  HwqDebugPrint(HWQ_DBG_PCIE, "power is back and on\n");
  if (Restore) {
    // The last device recorded first: the way down from the slot.
    while (g_RecordedCount > 0) {
      // Bridges must come before what lies behind them: with 3.0.0 and 2.0.0 recorded in that
      // order, 2.0.0 is restored first, since 3.0.0 cannot be reached until that bridge has its
      // bus numbers back.
      status = _HwqRestoreConfigSpace(g_Recorded[g_RecordedCount - 1]);
      HwqDebugPrint(HWQ_DBG_PCIE, "Status from restore config space %d\n",
                    static_cast<int>(status));
      // Leaves before the count goes down, so the device that failed and those recorded before it
      // stay in the list.
      if (status != HWQ_SUCCESS) break;
      HwqDelayMilliseconds(1000);
      --g_RecordedCount;
    }
  }
  return status;
}

}  // extern "C"
