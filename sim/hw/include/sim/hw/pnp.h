// The Plug and Play image of the simulated server: what the PnP manager of Windows has written to
// the registry about the machine's PCI functions by the time programs run, and the devices it keeps
// track of (which are present now, what their instance ids are).
//
// The image is built once per machine (machine initializer, order 40, after the PCI state) from the
// PCI model (identity, BARs, interrupt) and, for a function that a registered function driver
// serves, from that driver (see "Function drivers" below: class, driver key, service, names, its
// own driver-key values and device interfaces). One RegistryBatch writes, for each PCI function:
//
//   HKLM\System\CurrentControlSet\Enum\PCI\<VEN_v&DEV_d&SUBSYS_ss&REV_r>\<instance>
//       DeviceDesc, FriendlyName, HardwareID, CompatibleIDs, ClassGUID, Class, Driver,
//       Service, Mfg, LocationInformation ("PCI bus 3, device 0, function 1"), Address
//       (device << 16 | function), UINumber (slots), ConfigFlags, Capabilities
//     \Device Parameters
//     \LogConf   BootConfig   (REG_RESOURCE_LIST: the firmware's assignment, raw)
//     \Control   AllocConfig  (REG_RESOURCE_LIST: what the started device got, raw), ActiveService
//   HKLM\Hardware\ResourceMap\PnP Manager\PnpManager
//       "\Device\NTPNP_PCI0005.Raw" and "\Device\NTPNP_PCI0005.Translated" (REG_RESOURCE_LIST)
//   HKLM\System\CurrentControlSet\Control\Class\{class guid}\NNNN   the driver key: the inbox
//       driver's values, or what the function driver writes (its own values, and its device
//       interfaces and other keys beside it)
//
// A function that no registered driver serves gets the inbox driver of its class, if any.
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
//   service = name             the device's service (defaults by class, or the function driver's)
//   and the keys a function driver registers for its devices (the NIC miniports: "connection
//   name", sim/standins/miniport.h)
// "truncated" writes a list whose descriptor count claims more descriptors than its bytes hold.
// A switch that cannot be understood makes opening the machine fail with a message naming the
// section and key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/hw/pci_bus.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "winplat/resource_list.h"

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

// The configuration manager's resource lists (REG_RESOURCE_LIST values): winplat/resource_list.h,
// which the platform layer reads as well.
namespace cm = ::winplat::cm;

// ---- Devices ----------------------------------------------------------------------------------

enum class PnpListSwitch { kYes, kNo, kTruncated };
enum class PnpResourceMapSwitch { kBoth, kRaw, kTranslated, kNone, kTruncated };

struct PnpFunctionDriver;

// A device interface that a driver registered for its device.
struct PnpInterface {
  std::string class_guid;      // "{ad498944-...}"
  std::string reference;       // the reference string ("{NetCfgInstanceId}"), may be empty
  std::string symbolic_link;   // "\\?\PCI#...#{class guid}\reference"
};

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

  // The registered function driver that drives the device (null: the inbox driver of its class,
  // or none), the values it writes first into its driver key, the interfaces it registered and
  // what it keeps of the device by name (its own switches among them).
  const PnpFunctionDriver* function_driver = nullptr;
  std::vector<std::pair<std::string, std::string>> driver_values;
  std::vector<PnpInterface> interfaces;
  std::map<std::string, std::string> driver_settings;

  // Resources (raw, as the firmware programmed the BARs) and their translated form.
  std::vector<cm::CmPartialResourceDescriptor> raw_resources, translated_resources;

  // Switches.
  PnpListSwitch alloc_config = PnpListSwitch::kYes;
  PnpListSwitch boot_config = PnpListSwitch::kYes;
  PnpResourceMapSwitch resource_map = PnpResourceMapSwitch::kBoth;
  uint32_t resource_padding = 0;

  // A device runs (has its allocated resources and its resource-map entry).
  bool Runs() const { return alloc_config != PnpListSwitch::kNo; }
  // The registry key name of one of its interfaces: "##?#PCI#...#{class guid}".
  std::string InterfaceKeyName(const PnpInterface& interface) const;
  // The symbolic link Windows gives an interface of the device: "\\?\PCI#...#{class guid}" and,
  // with a reference string, "\" + reference.
  std::string InterfaceSymbolicLink(const std::string& class_guid,
                                    const std::string& reference) const;
  // The resource lists as the image stores them.
  std::vector<uint8_t> RawResourceList(PnpListSwitch form = PnpListSwitch::kYes) const;
  std::vector<uint8_t> TranslatedResourceList(PnpListSwitch form = PnpListSwitch::kYes) const;
};

// ---- Function drivers -------------------------------------------------------------------------
// A stand-in for the function driver of some devices (the NIC miniports; later the channel
// interface driver, the video port, the kernel drivers) registers itself from a static
// initializer in one of its own source files, as a device model does; this area names none:
//
//   const bool kRegistered = sim::RegisterPnpFunctionDriver({
//       .name = "nic miniport",
//       .ids = {},                      // hardware or compatible ids it serves; empty: any
//       .serves = [](sim::Machine& m, const sim::PnpDevice& d) { ... },
//       .bind = [](sim::Machine& m, const sim::PciFunctionInfo& f, sim::PnpDevice* d) { ... },
//       ...});
//
// For each PCI function (in location order) the PnP manager asks the registered drivers (in
// registration order) whose ids match one of the function's hardware or compatible ids whether
// they serve it; the first that does binds it. A driver's operations run while the PnP manager
// is built, with the machine's component lock held: they may get the machine's components.
struct PnpFunctionDriver {
  std::string name;  // for messages: "no <name> drives this function"
  // Hardware or compatible ids ("PCI\VEN_8086&DEV_10FB", "PCI\CC_0300") that the driver's
  // INF would name, letter case ignored; empty: the driver decides by `serves` alone.
  std::vector<std::string> ids;
  // Whether the driver drives this function on this machine (identity, ids and resources are
  // filled in). May be empty: it drives every function its ids match.
  std::function<bool(Machine& machine, const PnpDevice& device)> serves;
  // Driver keys ("{class guid}\NNNN") the driver's devices already own on this machine: the PnP
  // manager numbers the other devices' keys around them. May be empty.
  std::function<std::vector<std::string>(Machine& machine)> reserved_driver_keys;
  // Fills the driver's part of a device it serves: class, service, manufacturer, names, driver
  // key (left empty: the next free number of the class), instance id (left empty: the bus
  // driver's), driver values, interfaces, settings.
  std::function<void(Machine& machine, const PciFunctionInfo& function, PnpDevice* device)> bind;
  // Keys of a [pnp <location>] section that belong to the driver; `setting` takes one for a
  // device it drives (throws std::runtime_error naming section and key when the value is bad).
  std::vector<std::string> setting_keys;
  std::function<void(const IniSection& section, const std::string& key, const std::string& value,
                     PnpDevice* device)>
      setting;
  // Whether the device is still there for the driver (a removed NIC is gone although its
  // function answers). May be empty: as long as the function answers.
  std::function<bool(Machine& machine, const PnpDevice& device)> present;
  // Writes, once before the devices, what the driver's class has in the registry (may be empty),
  // and for each device it drives its driver key (`driver_package`: the N of the oemN.inf the
  // device's driver was installed from) and its interfaces.
  std::function<void(RegistryBatch* batch)> add_class_image;
  std::function<void(const PnpDevice& device, unsigned driver_package, RegistryBatch* batch)>
      add_image;
};

// Registers a function driver; returns true, for use in a static initializer. A second driver of
// the same name is a programming error (std::logic_error).
bool RegisterPnpFunctionDriver(PnpFunctionDriver driver);
// The registered drivers, in registration order.
std::vector<const PnpFunctionDriver*> PnpFunctionDrivers();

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
  // A device is present while its function answers on the bus (its slot powered) and while its
  // function driver has it.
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

}  // namespace sim
