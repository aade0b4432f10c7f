// Internal interfaces of the device records, PCI and PCI Express configuration access and the
// firmware tables: the operating system's resource lists, scans, and the helpers the Windows
// layer and the generic half share.
#pragma once
#include <cstddef>

#include "hwq_bus.h"
#include "hwq_internal.h"

// Debug categories of these parts.
inline constexpr HWQ_DEBUG_MASK HWQ_DBG_OPEN = 0x200;
inline constexpr HWQ_DEBUG_MASK HWQ_DBG_STARTUP = 0x4000;
inline constexpr HWQ_DEBUG_MASK HWQ_DBG_ENTRY = 0x10000;
inline constexpr HWQ_DEBUG_MASK HWQ_DBG_PCIE = 0x400000;

// Resource kinds of HWQ_DEVICE_RESOURCE.
inline constexpr uint32_t HWQ_RESOURCE_IO = 1;
inline constexpr uint32_t HWQ_RESOURCE_MEMORY = 2;

inline constexpr uint8_t HWQ_PCI_CAP_PCIX = 0x07;
inline constexpr uint8_t HWQ_PCI_CAP_PCI_EXPRESS = 0x10;

// Two locations name the same function when segment, bus, device and function agree.
inline constexpr uint32_t HWQ_PCI_ADDRESS_FUNCTION_MASK = 0xFF00FFFFu;
inline constexpr uint32_t HWQ_PCI_ADDRESS_BDF_MASK = 0x0000FFFFu;

// ---- The operating system's resource list (CM_RESOURCE_LIST) ----------------------------------
// u32 count of full descriptors; each: u32 interface type, u32 bus number, u16 version,
// u16 revision, u32 count of partial descriptors, then the 20-byte partial descriptors.
inline constexpr size_t HWQ_CM_FULL_DESCRIPTOR_HEADER = 16;
inline constexpr size_t HWQ_CM_PARTIAL_DESCRIPTOR = 20;
inline constexpr uint8_t HWQ_CM_RESOURCE_PORT = 1;
inline constexpr uint8_t HWQ_CM_RESOURCE_INTERRUPT = 2;
inline constexpr uint8_t HWQ_CM_RESOURCE_MEMORY = 3;

// A physical range mapped for one access (HwqMmapAddress) and unmapped, with the length the
// mapping granted, when the object ends. A mapping that fails, or grants less than asked,
// is never touched.
class HwqPhysicalMapping {
 public:
  HwqPhysicalMapping(uint64_t PhysicalAddress, uint32_t Length);
  ~HwqPhysicalMapping();
  HwqPhysicalMapping(const HwqPhysicalMapping&) = delete;
  HwqPhysicalMapping& operator=(const HwqPhysicalMapping&) = delete;

  // 0 when the whole range is mapped; the mapping's failure, or HWQ_MMAP_FAILED.
  HWQ_STATUS Status() const { return status_; }
  // Copies between the mapping (at an offset inside the asked length) and process memory.
  void Read(uint32_t Offset, void* Destination, uint32_t Count) const;
  void Write(uint32_t Offset, const void* Source, uint32_t Count) const;
  // The mapped bytes when the process can read them in place (direct access); null otherwise,
  // and for a mapping that failed.
  const uint8_t* Bytes() const;
  // Unmaps now rather than when the object ends; the mapping is not touched after.
  void Release();

 private:
  uint8_t* mapped_ = nullptr;
  uint64_t physical_ = 0;
  uint32_t granted_ = 0;
  HWQ_STATUS status_ = HWQ_MMAP_FAILED;
};

// Length bytes of physical memory to search: read in place where the mapping allows it,
// otherwise copied into the library's memory (and unmapped at once). A large area is then
// neither allocated nor copied for every walk of a table in direct access mode.
class HwqPhysicalView {
 public:
  HwqPhysicalView(uint64_t PhysicalAddress, uint32_t Length);
  ~HwqPhysicalView();
  HwqPhysicalView(const HwqPhysicalView&) = delete;
  HwqPhysicalView& operator=(const HwqPhysicalView&) = delete;

  // 0 when Bytes() holds the range; the mapping's failure, or HWQ_RESOURCE_ALLOCATION_FAILED.
  HWQ_STATUS Status() const { return status_; }
  const uint8_t* Bytes() const { return bytes_; }

 private:
  HwqPhysicalMapping mapping_;
  uint8_t* copy_ = nullptr;
  const uint8_t* bytes_ = nullptr;
  HWQ_STATUS status_;
};

// Copies Length bytes of physical memory; 0, or the mapping's failure.
HWQ_STATUS _HwqReadPhysical(uint64_t PhysicalAddress, void* Destination, uint32_t Length);

extern "C" {

// ---- Device records ----------------------------------------------------------------------------
// Fills the record's resources and interrupt fields from a resource list of Length bytes.
// A list whose counts promise more descriptors than its bytes hold is refused before anything
// is read from it: the record is left with no resources and the answer is
// HWQ_RESOURCE_NOT_AVAILABLE.
HWQ_STATUS _HwqFillResourcesFromList(const uint8_t* List, uint32_t Length, HWQ_DEVICE* Device);
// Raw against translated: equal counts, every raw address among the translated ones, equal
// interrupt vectors.
bool _HwqResourcesMatch(const HWQ_DEVICE* Raw, const HWQ_DEVICE* Translated);
// The device record from configuration space (the ports, with the override applied).
HWQ_STATUS _HwqFillDeviceFromPciConfig(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* Device);

// Windows layer: the present PCI devices through SetupAPI, the device record from the registry.
HWQ_STATUS _HwqScanForDevices(HWQ_DEVICE_LOCATION* Locations, uint32_t* Count);
HWQ_STATUS _HwqEnumerateDevices(HWQ_DEVICE_LOCATION* Locations, uint32_t* Count);
// The second copy, used only by HwqGetDeviceLocationFromPciExpressSlot.
HWQ_STATUS _HwqEnumerateDevicesForSlot(HWQ_DEVICE_LOCATION* Locations, uint32_t* Count);
uint32_t _HwqGetDeviceCount(void);
HWQ_STATUS _HwqGetDeviceInformationOs(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* Device);
// The resources of a device whose raw list matches one of the resource map's raw lists,
// replaced by that map entry's translated list; HWQ_RESOURCE_NOT_AVAILABLE when none matches.
HWQ_STATUS _HwqFindTranslatedResources(HWQ_DEVICE* Device);

// ---- Text helpers ------------------------------------------------------------------------------
// The address word from a location information text such as "PCI bus 3, device 0, function 1"
// (four numbers: segment, bus, device, function).
uint32_t _HwqParseLocationInformation(const char* Text);
// Hexadecimal text of Length characters; other characters count as 0.
uint32_t _HwqHexTextToNumber(const char* Text, uint32_t Length);
bool _HwqIsDecimalDigit(char Character);
// Decimal digits read as hexadecimal nibbles (no caller in the library).
uint32_t _HwqDecimalDigitsAsNibbles(const char* Text, uint32_t Length);
// The high byte of each 16-bit element until Count elements or a zero element, terminated
// (no caller in the library).
void _HwqCopyHighBytes(char* Destination, const uint16_t* Source, uint32_t Count);

// ---- PCI configuration access ------------------------------------------------------------------
HWQ_STATUS _HwqOsReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                 uint32_t* Value);
HWQ_STATUS _HwqOsWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                  uint32_t Value);
HWQ_STATUS _HwqWritePciExConfig8(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset, uint8_t Value);
// Brute-force scans (an array fills it; none counts and answers HWQ_NOT_ENOUGH_SPACE).
HWQ_STATUS _HwqScanPciBusPorts(HWQ_DEVICE_LOCATION* Locations, uint16_t* Count);
HWQ_STATUS _HwqScanPciBus(HWQ_DEVICE_LOCATION* Locations, uint32_t* Count);
bool _HwqIsMultiFunctionDevice(HWQ_DEVICE_LOCATION Location);

// ---- PCI Express -------------------------------------------------------------------------------
HWQ_STATUS _HwqFindUpstreamBridge(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE_LOCATION* Bridge);
HWQ_STATUS _HwqStoreConfigSpace(HWQ_DEVICE_LOCATION Location);
HWQ_STATUS _HwqRestoreConfigSpace(HWQ_DEVICE_LOCATION Location);

// ---- Firmware tables ---------------------------------------------------------------------------
uint64_t _HwqFindRsdp(uint64_t SearchStart);
uint32_t _HwqFindMcfgBaseAddress(uint64_t SearchStart);
uint64_t _HwqFindAsfTable(uint32_t* Length, uint64_t SearchStart);
uint64_t _HwqFindSmbiosEntryPoint(void);
uint64_t _HwqFindIbft(void);

}  // extern "C"
