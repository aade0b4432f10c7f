// The Plug and Play image of the simulated server: what the PnP manager of Windows has written to
// the registry about the machine's PCI functions by the time programs run, and the devices it keeps
// track of (which are present now, what their instance ids are).
//
// The image is built once per machine (machine initializer, order 40, after the PCI state) from the
// PCI model (identity, BARs, interrupt) and, for network functions, the NIC miniport stand-ins
// (driver key, NetCfgInstanceId, names). One RegistryBatch writes, for each PCI function:
//
//   HKLM\System\CurrentControlSet\Enum\PCI\<VEN_v&DEV_d&SUBSYS_ss&REV_r>\<instance>
//       DeviceDesc, FriendlyName (NICs), HardwareID, CompatibleIDs, ClassGUID, Class, Driver,
//       Service, Mfg, LocationInformation ("PCI bus 3, device 0, function 1"), Address
//       (device << 16 | function), UINumber (slots), ConfigFlags, Capabilities
//     \Device Parameters
//     \LogConf   BootConfig   (REG_RESOURCE_LIST: the firmware's assignment, raw)
//     \Control   AllocConfig  (REG_RESOURCE_LIST: what the started device got, raw), ActiveService
//   HKLM\Hardware\ResourceMap\PnP Manager\PnpManager
//       "\Device\NTPNP_PCI0005.Raw" and "\Device\NTPNP_PCI0005.Translated" (REG_RESOURCE_LIST)
//   HKLM\System\CurrentControlSet\Control\Class\{class guid}\NNNN   the driver key
//       NICs: DriverDesc, DriverVersion, NetCfgInstanceId, ProviderName, MatchingDeviceId, ...,
//       and the miniport's own values (NetworkAddress, EnablePME, *TransmitBuffers, ...)
//   HKLM\System\CurrentControlSet\Control\DeviceClasses\{ad498944-...}\##?#PCI#...#{ad498944-...}
//       DeviceInstance; \#{NetCfgInstanceId}: SymbolicLink (the LAN interface path)
//   HKLM\System\CurrentControlSet\Control\Network\{4D36E972-...}\{NetCfgInstanceId}\Connection
//       Name ("Ethernet", "Ethernet 2", ...), PnpInstanceID, MediaSubType
//
// A NIC function gets a driver, a class key and a LAN interface only when a miniport stand-in
// drives it; the PCI ids in the miniport's instance id are those of the PCI function (see
// CompleteMiniportIdentity), so the two can never disagree.
//
// Description switches (machine.ini / machine.d/*.ini):
//   [pnp]
//   translation = interrupts   the translated lists differ from the raw ones in the interrupt
//                              (vector and level, as on x64; the default) or
//               = none         they equal the raw ones (a system that can use raw resources)
//   resource map = both | raw | translated | none | truncated   the resource map values of every
//                              running device (default both; "translated": a machine whose map
//                              holds translated lists only)
//   [pnp 0000:03:00.0]         one function (location as in [pci ...])
//   alloc config = yes | no | truncated      Control\AllocConfig (default yes when the device runs;
//                              "no": the device did not start, so it has no resource map entry
//                              either unless "resource map" says otherwise)
//   boot config = yes | no | truncated       LogConf\BootConfig (default yes)
//   resource map = both | raw | translated | none | truncated   its resource map values
//   resource padding = N       N null descriptors after the device's own (a list longer than a
//                              reader's buffer)
//   service = name             the device's service (defaults by class; NICs: from the miniport's
//                              device name, "ORVKX0300" -> "orvkx")
//   connection name = text     the NIC's network connection name
// "truncated" writes a list whose descriptor count claims more descriptors than its bytes hold.
// A switch that cannot be understood makes opening the machine fail with a message naming the
// section and key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/hw/pci_bus.h"
#include "sim/machine/machine.h"
#include "sim/standins/miniport.h"

namespace sim {

class RegistryBatch;

// Registry places of the image (full paths as RegistryStore takes them).
inline constexpr const char* kPnpEnumKey = "HKLM\\System\\CurrentControlSet\\Enum";
inline constexpr const char* kPnpClassKey = "HKLM\\System\\CurrentControlSet\\Control\\Class";
inline constexpr const char* kPnpDeviceClassesKey =
    "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses";
inline constexpr const char* kPnpNetworkKey = "HKLM\\System\\CurrentControlSet\\Control\\Network";
inline constexpr const char* kPnpResourceMapKey =
    "HKLM\\Hardware\\ResourceMap\\PnP Manager\\PnpManager";

// Setup classes (the text form Windows writes in ClassGUID and driver keys).
inline constexpr const char* kNetClassGuid = "{4d36e972-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* kSystemClassGuid = "{4d36e97d-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* kDisplayClassGuid = "{4d36e968-e325-11ce-bfc1-08002be10318}";

// ---- Resource lists, laid out as the x64 kernel headers lay out CM_RESOURCE_LIST ----------------
// (4-byte packing: a partial descriptor is 20 bytes, a full descriptor 16 bytes before its partial
// descriptors, a list 4 bytes before its full descriptors; all little-endian.)
namespace cm {

// Descriptor types 0 to 6, share dispositions, and the flags of each descriptor type.
enum : uint8_t {
  kResourceTypeNull = 0,
  kResourceTypePort,
  kResourceTypeInterrupt,
  kResourceTypeMemory,
  kResourceTypeDma,
  kResourceTypeDeviceSpecific,
  kResourceTypeBusNumber
};
enum : uint8_t {
  kShareUndetermined = 0,
  kShareDeviceExclusive = 1,
  kShareDriverExclusive = 2,
  kShareShared = 3
};
enum : uint16_t { kInterruptLevelSensitive = 0x0000, kInterruptLatched = 0x0001 };
enum : uint16_t { kMemoryReadWrite = 0x0000, kMemoryPrefetchable = 0x0004 };
enum : uint16_t { kPortMemory = 0x0000, kPortIo = 0x0001, kPort16BitDecode = 0x0004 };
inline constexpr uint32_t kInterfacePciBus = 5;  // INTERFACE_TYPE PCIBus

#pragma pack(push, 4)
// CM_PARTIAL_RESOURCE_DESCRIPTOR
struct CmPartialResourceDescriptor {
  uint8_t type;
  uint8_t share_disposition;
  uint16_t flags;
  union {
    struct {
      uint64_t start;
      uint32_t length;
    } generic, port, memory;  // port and memory ranges
    struct {
      uint32_t level;
      uint32_t vector;
      uint64_t affinity;
    } interrupt;
    uint8_t raw[16];
  } u;
};
// CM_PARTIAL_RESOURCE_LIST without its descriptors
struct CmPartialResourceListHeader {
  uint16_t version;
  uint16_t revision;
  uint32_t count;
};
// CM_FULL_RESOURCE_DESCRIPTOR without its descriptors
struct CmFullResourceDescriptorHeader {
  uint32_t interface_type;
  uint32_t bus_number;
  CmPartialResourceListHeader partial_resource_list;
};
#pragma pack(pop)
static_assert(sizeof(CmPartialResourceDescriptor) == 20);
static_assert(offsetof(CmPartialResourceDescriptor, u) == 4);
static_assert(offsetof(CmPartialResourceDescriptor, u.interrupt.vector) == 8);
static_assert(offsetof(CmPartialResourceDescriptor, u.interrupt.affinity) == 12);
static_assert(offsetof(CmPartialResourceDescriptor, u.memory.length) == 12);
static_assert(sizeof(CmPartialResourceListHeader) == 8);
static_assert(sizeof(CmFullResourceDescriptorHeader) == 16);
inline constexpr size_t kResourceListHeaderSize = 4;  // CM_RESOURCE_LIST.Count
// sizeof(CM_FULL_RESOURCE_DESCRIPTOR) and sizeof(CM_RESOURCE_LIST) with one descriptor each.
static_assert(sizeof(CmFullResourceDescriptorHeader) + sizeof(CmPartialResourceDescriptor) == 36);
static_assert(kResourceListHeaderSize + 36 == 40);

CmPartialResourceDescriptor MemoryDescriptor(uint64_t start, uint32_t length, bool prefetchable);
CmPartialResourceDescriptor PortDescriptor(uint64_t start, uint32_t length);
CmPartialResourceDescriptor InterruptDescriptor(uint32_t level, uint32_t vector, uint64_t affinity);

// One full descriptor with its partial descriptors.
struct FullResourceDescriptor {
  uint32_t interface_type = kInterfacePciBus;
  uint32_t bus_number = 0;
  std::vector<CmPartialResourceDescriptor> partial;
};

// Encodes a REG_RESOURCE_LIST value. `claim_extra` adds that many to the last partial count
// without adding descriptors: a malformed list whose count exceeds its bytes.
std::vector<uint8_t> EncodeResourceList(const std::vector<FullResourceDescriptor>& lists,
                                        uint32_t claim_extra = 0);
// Decodes one, checking every count against the bytes; false with the reason when malformed.
bool DecodeResourceList(const std::vector<uint8_t>& data, std::vector<FullResourceDescriptor>* out,
                        std::string* error = nullptr);

}  // namespace cm

// ---- Devices ----------------------------------------------------------------------------------

enum class PnpListSwitch { kYes, kNo, kTruncated };
enum class PnpResourceMapSwitch { kBoth, kRaw, kTranslated, kNone, kTruncated };

// One PCI function as the PnP manager enumerated it.
struct PnpDevice {
  PciLocation location;
  std::string device_id;              // "VEN_8086&DEV_10FB&SUBSYS_00F88086&REV_01"
  std::string instance_id;            // "PCI\" + device_id + "\" + instance part
  std::string pdo_name;               // "\Device\NTPNP_PCI0005"
  std::string location_information;   // "PCI bus 3, device 0, function 1"
  uint32_t address = 0;               // device << 16 | function
  std::optional<uint32_t> ui_number;  // the physical slot of the port above it
  std::vector<std::string> hardware_ids, compatible_ids;
  std::string class_guid, class_name;  // empty: no driver installed
  std::string driver;                  // "{class guid}\NNNN", empty without driver
  std::string service;
  std::string manufacturer;
  std::string device_desc, friendly_name;

  // NICs driven by a miniport stand-in.
  bool has_miniport = false;
  std::string net_cfg_instance_id;
  std::string interface_path;  // "\\?\PCI#...#{ad498944-...}\{NetCfgInstanceId}"
  std::string connection_name;
  std::vector<std::pair<std::string, std::string>> driver_key_values;  // the miniport's
  std::string driver_version;

  // Resources (raw, as the firmware programmed the BARs) and their translated form.
  std::vector<cm::CmPartialResourceDescriptor> raw_resources, translated_resources;

  // Switches.
  PnpListSwitch alloc_config = PnpListSwitch::kYes;
  PnpListSwitch boot_config = PnpListSwitch::kYes;
  PnpResourceMapSwitch resource_map = PnpResourceMapSwitch::kBoth;
  uint32_t resource_padding = 0;

  // The device-interface registry key name: "##?#PCI#...#{ad498944-...}" (empty without interface).
  std::string InterfaceKeyName() const;
  // The resource lists as the image stores them.
  std::vector<uint8_t> RawResourceList(PnpListSwitch form = PnpListSwitch::kYes) const;
  std::vector<uint8_t> TranslatedResourceList(PnpListSwitch form = PnpListSwitch::kYes) const;
};

// The PnP manager's view of the machine: the same in every process (it is computed from the
// description and the PCI model).
class PnpManager : public MachineComponent {
 public:
  explicit PnpManager(Machine& machine);  // throws std::runtime_error on a bad [pnp] switch
  ~PnpManager() override;

  // Every PCI function, in location order.
  const std::vector<PnpDevice>& Devices() const { return devices_; }
  const PnpDevice* Find(const std::string& instance_id) const;  // letter case ignored
  const PnpDevice* Find(const PciLocation& location) const;
  // A device is present while its function answers on the bus (its slot powered) and, for a NIC,
  // while its miniport has not been removed.
  bool IsPresent(const PnpDevice& device);
  bool IsPresent(const std::string& instance_id);

  // The devices' registry image (BuildPnpImage writes it).
  void AddImage(RegistryBatch* batch) const;

 private:
  Machine& machine_;
  std::vector<PnpDevice> devices_;
};

// Writes the image into the machine's registry (the machine initializer, order 40).
void BuildPnpImage(Machine& machine);

// ---- Identity texts -------------------------------------------------------------------------

// "VEN_8086&DEV_10FB&SUBSYS_00F88086&REV_01"
std::string PciDeviceIdText(const PciFunctionInfo& function);
// The instance part Windows' PCI bus driver gives a function: "<depth>&<parent hash>&0&<slot>",
// e.g. "4&1b3e5a27&0&0010" for 03:00.0 behind the root port at 00:02.0.
std::string PciInstancePart(PciBus& bus, const PciLocation& location);
// "PCI bus 3, device 0, function 1" ("PCI segment 2, bus 5, ..." outside segment 0).
std::string PciLocationInformation(const PciLocation& location);

// Gives a miniport description the PCI ids of the function it drives: the instance id's
// VEN/DEV/SUBSYS/REV part comes from the PCI model (keeping the description's instance part, or
// PciInstancePart when it gives none). A description for a function the machine lacks is left
// as it is. MiniportSet calls this for every miniport of a machine.
void CompleteMiniportIdentity(Machine& machine, MiniportDescription* description);

}  // namespace sim
