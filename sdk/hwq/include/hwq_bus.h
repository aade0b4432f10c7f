// The NIC hardware-access library: device records, PCI configuration access, PCI Express
// extended configuration and slots, and the firmware tables the library reads itself.
//
// Locations are passed by value (264 bytes, hwq_types.h). Every function answers HWQ_STATUS
// unless it says otherwise: 1 for a missing pointer or an argument out of range, before any
// hardware access.
#pragma once
#include "hwq_status.h"
#include "hwq_types.h"

extern "C" {

// ---- Device records ----------------------------------------------------------------------------
// True when the record is non-null and begins with HWQ_DEVICE_MARKER (an HWQ_DEVICE; anything
// else handed to the library as a device record is a PCI_DEVICE).
bool HwqIsHwqDevice(const void* Record);
// True when the location is non-null and carries the marker at +256.
bool HwqIsDeviceLocationComplete(const HWQ_DEVICE_LOCATION* Location);
// The device record of a location: from the operating system's Plug and Play data, or from the
// owning module for a virtual-function location; the device-ID override is applied.
HWQ_STATUS HwqGetDeviceInformation(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* Device);
// A type-0 configuration header (256 bytes, zeroed first) built from a device record.
HWQ_STATUS HwqGetPciDeviceFromDevice(const HWQ_DEVICE* Device, uint8_t* ConfigHeader256);
// Completes a partial location (or copies the location of an HWQ_DEVICE) from the present
// devices: same segment, bus, device and function.
HWQ_STATUS HwqGetDeviceFromLocation(const void* LocationOrDevice, HWQ_DEVICE_LOCATION* Location);
// The first present device whose ids and revision equal the header's.
HWQ_STATUS HwqGetLocationFromPciDevice(const PCI_DEVICE* Header, HWQ_DEVICE_LOCATION* Location);
HWQ_STATUS HwqGetLocationFromDevice(const HWQ_DEVICE* Device, HWQ_DEVICE_LOCATION* Location);
// The present device with the bus, device and function of the address word (segment ignored).
HWQ_STATUS HwqGetDeviceLocationFromPciExpressSlot(uint32_t PciAddress,
                                                  HWQ_DEVICE_LOCATION* Location);
// The address of the n-th (from 0) resource of that kind (1 I/O, 2 memory); 0 when none.
uint64_t HwqGetDeviceResourceAddress(const HWQ_DEVICE* Device, uint32_t Index, uint32_t Kind);
// Makes a location report another device id (vendor 0x8086 unless it is 0x1678); a given
// device record (HWQ_DEVICE or PCI_DEVICE) is patched too.
HWQ_STATUS HwqSetDeviceIdOverride(const HWQ_DEVICE_LOCATION* Location, uint16_t DeviceId,
                                  void* DeviceRecord);
HWQ_STATUS HwqGetDeviceIdOverride(const HWQ_DEVICE_LOCATION* Location, uint16_t* DeviceId);

// ---- PCI configuration by location (kernel driver, or the PCI Express window) ---------------
HWQ_STATUS HwqReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value);
HWQ_STATUS HwqWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value);
// Dwords 0 to Count - 1 (Count 1-1024), with the device-ID override applied to dword 0.
HWQ_STATUS HwqReadPciConfigSpace(HWQ_DEVICE_LOCATION Location, uint32_t* Dwords, uint32_t Count);
// Lane mask: bit k is byte k of the dword; 15 the dword, 3 the low word, 12 the high word.
HWQ_STATUS HwqReadPciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                    uint8_t LaneMask, uint32_t* Value);
HWQ_STATUS HwqWritePciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                     uint8_t LaneMask, uint32_t Value);
HWQ_STATUS HwqReadPciConfigBytes(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Count,
                                 uint8_t* Buffer);
HWQ_STATUS HwqWritePciConfigBytes(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Count,
                                  const uint8_t* Buffer);

// ---- PCI configuration through the ports 0xCF8/0xCFC (first 256 bytes) -----------------------
HWQ_STATUS HwqPortReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                  uint32_t* Value);
HWQ_STATUS HwqPortReadPciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                        uint8_t LaneMask, uint32_t* Value);
HWQ_STATUS HwqPortWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                   uint32_t Value);
HWQ_STATUS HwqPortWritePciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                         uint8_t LaneMask, uint32_t Value);
HWQ_STATUS HwqPortWritePciConfig16(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                   uint16_t Value);
// Dwords 0 to Count - 1 (Count 1-64), with the device-ID override applied to dword 0.
HWQ_STATUS HwqPortReadPciConfigSpace(HWQ_DEVICE_LOCATION Location, uint32_t* Dwords,
                                     uint32_t Count);

// ---- Capabilities and function counts --------------------------------------------------------
// The capability with that id in a copy of configuration space (at least 256 bytes), or null;
// its byte offset goes to Offset when given. A list that loops ends after 48 steps.
const uint8_t* HwqFindPciCapability(const uint32_t* ConfigSpace, uint8_t CapabilityId,
                                    uint32_t* Offset);
// Whether the function has the capability (its header read through the ports).
bool HwqHasPciCapability(HWQ_DEVICE_LOCATION Location, uint8_t CapabilityId, uint32_t* Offset);
bool HwqIsPciXCapable(HWQ_DEVICE_LOCATION Location);
// 0 when the function has a PCI Express capability, else the search's status.
HWQ_STATUS HwqIsPciExpressCapable(HWQ_DEVICE_LOCATION Location);
// The highest function number present at the address word's segment, bus and device.
HWQ_STATUS HwqGetLastFunctionNumber(uint32_t PciAddress, uint32_t* LastFunction);

// ---- PCI Express extended configuration (the window that the MCFG table gives) ----------------
HWQ_STATUS HwqReadPciExConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value);
HWQ_STATUS HwqWritePciExConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value);
HWQ_STATUS HwqReadPciExConfigspace(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                   uint32_t Count, uint8_t* Buffer);
HWQ_STATUS HwqWritePCiExConfigSpace(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                    uint32_t Count, const uint8_t* Buffer);
// 0 with the capability's offset, HWQ_PCI_CAPABILITY_NOT_FOUND, or a read's status.
HWQ_STATUS HwqGetPciCapabilityOffset(HWQ_DEVICE_LOCATION Location, uint8_t CapabilityId,
                                     uint32_t* Offset);
HWQ_STATUS HwqGetPciExpressBaseAddress(uint32_t* Address);
HWQ_STATUS HwqGetPciExpressConfigAddress(HWQ_DEVICE_LOCATION Location, uint32_t* Address);

// ---- PCI Express slots -------------------------------------------------------------------------
// The bridge whose secondary bus is the device's bus, found by a scan of configuration space.
HWQ_STATUS HwqFindVirtualBridgeAssociatedWithTheSlot(HWQ_DEVICE_LOCATION Location,
                                                     uint32_t* BridgePciAddress);
// The first 28 bytes of the PCI Express capability of the device's slot bridge.
HWQ_STATUS HwqGetPciExpCapRegSetOfVBridge(HWQ_DEVICE_LOCATION Location, uint8_t SkipCheck,
                                          uint8_t* Block28, uint32_t* BridgePciAddress,
                                          uint32_t* CapabilityOffset);
bool HwqIsCardPresent(const HWQ_DEVICE_LOCATION* Location);
bool HwqIsHotplugCapable(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE_LOCATION* Bridge);
// 0xFFFFFFFF when the slot registers cannot be read.
uint32_t HwqGetPhysicalSlotNumber(HWQ_DEVICE_LOCATION Location);
HWQ_STATUS HwqFlashSlotLeds(HWQ_DEVICE_LOCATION Location);
HWQ_STATUS HwqInitHotPlug(HWQ_DEVICE_LOCATION Bridge);
// Power off with Store set keeps the configuration of the devices on the way to the slot;
// power on with Restore set writes it back.
HWQ_STATUS HwqPowerOffSlot(HWQ_DEVICE_LOCATION Location, uint8_t Store);
HWQ_STATUS HwqPowerOnSlot(HWQ_DEVICE_LOCATION Location, uint8_t Restore);
// Entry 0-31 of the configuration store for the device, or -1.
int32_t HwqFindStorageForConfigSpace(HWQ_DEVICE_LOCATION Location, uint8_t* NewEntry);
HWQ_STATUS HwqAlignMaxPayloadSize(HWQ_DEVICE_LOCATION Location);

// ---- Firmware tables ---------------------------------------------------------------------------
HWQ_STATUS HwqIsMcfgTablePresent(void);
HWQ_STATUS HwqIsAsfTablePresent(void);
// The 31-byte SMBIOS entry point and, when asked, the structure table.
HWQ_STATUS HwqGetSmbiosTable(uint8_t* EntryPoint31, uint8_t* Buffer, uint32_t* Length);
HWQ_STATUS HwqGetPciIrqRoutingTable(uint8_t* Buffer, uint32_t* Length);
// True when the device is NIC 1 or NIC 2 of the iSCSI boot firmware table.
bool HwqIsIscsiBootAdapter(HWQ_DEVICE_LOCATION Location);

}  // extern "C"
