// The machine's PCI and PCI Express functions: a 4 KB configuration space per function, built
// once per machine from the description's [pci ...] sections and kept in a file of the machine's
// state that every process maps, so that a configuration write by one process is what another
// reads. Three ways in, which agree:
//   - direct calls (PciBus::ReadConfig / WriteConfig), used by the kernel's PCI operations;
//   - the legacy configuration ports 0xCF8 (address) and 0xCFC-0xCFF (data) in the I/O port
//     space (sim/hw/ioports.h), first 256 bytes of each function;
//   - the PCI Express memory-mapped configuration window (ECAM) at [pci] ecam_base, a
//     physical-memory MMIO region: bus << 20 | device << 15 | function << 12 | offset.
//
// Description (machine.ini or machine.d/*.ini):
//   [pci]                      ecam_base (0xE0000000), ecam_end_bus (0xFF), mmio_base (0xC0000000),
//                              mmio_prefetch_base (mmio_base + 256 MB), io_base (0x2000),
//                              slot_power_delay_ms (100)
//   [pci 0000:03:00.0]         one function; "[pci 03:00.0]" means segment 0. Numbers as lspci
//                              writes them (hexadecimal). Keys: see
//                              sim/machines/default/machine.d/pci.ini.
// A description entry that cannot be understood makes opening the machine fail with a message
// naming the section and key.
//
// Register behaviour: identity, class, capability structure and bridge bus numbers are read-only
// (bus numbers are fixed by this machine's firmware); BARs take only their address bits, so
// writing all ones reads back the size mask; status bits are write-1-to-clear; device control
// bit 15 of an endpoint performs a function-level reset (the function returns to its reset
// values: BARs and command cleared). A port's slot control is a command to the hot-plug
// controller: indicator changes complete at once; the power controller bit (10) takes its new
// value only when the controller has switched the slot, a delay (slot_power_delay_ms) later on
// the machine clock, and then sets command completed. While a slot is off, the functions behind
// it are absent; powering it on brings them back from reset.
#pragma once
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/hw/physmem.h"
#include "sim/machine/machine.h"

namespace sim {

class IoPortHandler;

// A device model's own registers inside a function's configuration space (a register window in
// the device-specific range): naturally aligned dword accesses inside the range the model claims
// reach it instead of the configuration space (other sizes reach the space itself).
class PciConfigHandler {
 public:
  virtual ~PciConfigHandler() = default;
  virtual uint32_t ConfigRead(uint16_t offset) = 0;
  virtual void ConfigWrite(uint16_t offset, uint32_t value) = 0;
};

struct PciLocation {
  uint16_t segment = 0;
  uint8_t bus = 0;
  uint8_t device = 0;    // 0-31
  uint8_t function = 0;  // 0-7

  auto operator<=>(const PciLocation&) const = default;
  // "0000:03:00.0"
  std::string ToString() const;
  // "0000:03:00.0" or "03:00.0" (hexadecimal fields); nullopt when malformed or out of range.
  static std::optional<PciLocation> Parse(const std::string& text);
};

// Configuration-space layout constants that callers of the model use.
namespace pcicfg {
constexpr uint16_t kVendorId = 0x00, kDeviceId = 0x02, kCommand = 0x04, kStatus = 0x06;
constexpr uint16_t kRevision = 0x08, kClassCode = 0x09, kHeaderType = 0x0E, kBar0 = 0x10;
constexpr uint16_t kPrimaryBus = 0x18, kSecondaryBus = 0x19, kSubordinateBus = 0x1A;
constexpr uint16_t kSubsystemVendorId = 0x2C, kSubsystemId = 0x2E, kExpansionRom = 0x30;
constexpr uint16_t kBridgeExpansionRom = 0x38, kCapabilityPointer = 0x34;
constexpr uint16_t kInterruptLine = 0x3C, kInterruptPin = 0x3D;
constexpr uint16_t kExtendedStart = 0x100;
constexpr uint16_t kCommandIo = 0x1, kCommandMemory = 0x2, kCommandBusMaster = 0x4;
constexpr uint16_t kStatusCapabilityList = 0x10;
constexpr uint8_t kHeaderMultiFunction = 0x80;
// Capability ids.
constexpr uint8_t kCapPowerManagement = 0x01, kCapMsi = 0x05, kCapPciExpress = 0x10,
                  kCapMsiX = 0x11;
constexpr uint16_t kExtCapAer = 0x0001, kExtCapSerialNumber = 0x0003, kExtCapAri = 0x000E;
constexpr uint16_t kExtCapSriov = 0x0010;
// PCI Express capability registers (offsets from the capability).
constexpr uint16_t kPcieDeviceCapabilities = 4, kPcieDeviceControl = 8, kPcieDeviceStatus = 10;
constexpr uint16_t kPcieLinkCapabilities = 12, kPcieLinkControl = 16, kPcieLinkStatus = 18;
constexpr uint16_t kPcieSlotCapabilities = 20, kPcieSlotControl = 24, kPcieSlotStatus = 26;
// Slot register bits.
constexpr uint32_t kSlotCapPowerController = 1u << 1, kSlotCapAttentionIndicator = 1u << 3;
constexpr uint32_t kSlotCapPowerIndicator = 1u << 4, kSlotCapHotPlugCapable = 1u << 6;
constexpr uint16_t kSlotCtlHotPlugInterrupt = 1u << 5, kSlotCtlPowerControllerOff = 1u << 10;
constexpr uint16_t kSlotStaCommandCompleted = 1u << 4, kSlotStaPresenceDetect = 1u << 6;
constexpr uint16_t kSlotStaLinkStateChanged = 1u << 8;
constexpr uint16_t kLinkStaDataLinkActive = 1u << 13;
// SR-IOV capability registers (offsets from the capability).
constexpr uint16_t kSriovControl = 0x08, kSriovInitialVfs = 0x0C, kSriovTotalVfs = 0x0E;
constexpr uint16_t kSriovNumVfs = 0x10, kSriovFirstVfOffset = 0x14, kSriovVfStride = 0x16;
constexpr uint16_t kSriovVfDeviceId = 0x1A, kSriovVfBar0 = 0x24;
constexpr uint16_t kSriovCtlVfEnable = 0x1;
}  // namespace pcicfg

enum class PciBarKind : uint8_t { kMemory32, kMemory64, kIo };

struct PciBar {
  unsigned index = 0;  // 0-5; 6 is the expansion ROM
  PciBarKind kind = PciBarKind::kMemory32;
  bool prefetchable = false;
  uint64_t size = 0;
  uint64_t address = 0;  // as the function's BAR is programmed now
  std::string role;      // what the device model serves there: "registers", "flash", "msix",
                         // "io", "rom" or a description's own word; may be empty
};

struct PciFunctionInfo {
  PciLocation location;
  std::string name;  // the description's "name", may be empty
  uint16_t vendor_id = 0, device_id = 0, subsystem_vendor_id = 0, subsystem_id = 0;
  uint8_t revision = 0;
  uint32_t class_code = 0;  // base class << 16 | subclass << 8 | programming interface
  uint8_t header_type = 0;  // including the multi-function bit
  bool is_bridge = false;
  uint8_t secondary_bus = 0, subordinate_bus = 0;  // bridges
  uint8_t interrupt_pin = 0;
  uint8_t interrupt_line = 0xFF;          // as the firmware programmed it (0xFF: none)
  std::optional<uint32_t> physical_slot;  // ports with a slot
  std::vector<PciBar> bars;               // BARs the function implements, live addresses
};

// What a hot-plug slot's registers say now (the port that owns the slot).
struct PciSlotState {
  bool card_present = false;
  bool powered = false;
  bool power_change_pending = false;
  uint8_t power_indicator = 0;      // slot control bits 8-9: 1 on, 2 blink, 3 off
  uint8_t attention_indicator = 0;  // slot control bits 6-7
};

class PciBus : public MachineComponent {
 public:
  explicit PciBus(Machine& machine);
  ~PciBus() override;
  PciBus(const PciBus&) = delete;
  PciBus& operator=(const PciBus&) = delete;

  // Configuration access. offset + size must lie within 4096 and size be 1, 2 or 4; other
  // accesses, and every access to a function that is absent (not described, or behind a slot
  // whose power is off), read all ones and write nothing.
  uint32_t ReadConfig(uint16_t segment, uint8_t bus, uint8_t device, uint8_t function,
                      uint16_t offset, unsigned size);
  void WriteConfig(uint16_t segment, uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                   unsigned size, uint32_t value);
  uint32_t ReadConfig(const PciLocation& at, uint16_t offset, unsigned size);
  void WriteConfig(const PciLocation& at, uint16_t offset, unsigned size, uint32_t value);

  // The hardware's side of a register: sets bits whatever the write masks say, as a device model
  // does when an event happens (an error bit in a status register, a PME status). Absent or
  // undescribed functions are left alone.
  void HardwareSetBits(const PciLocation& at, uint16_t offset, unsigned size, uint32_t bits);
  // The same for a whole value: the register holds it whatever the write masks say (a device
  // model's own register contents, or a test's hand-made configuration space).
  void HardwareWrite(const PciLocation& at, uint16_t offset, unsigned size, uint32_t value);

  // Every described function, in segment/bus/device/function order, and whether it answers now.
  std::vector<PciLocation> Functions() const;
  std::vector<PciLocation> PresentFunctions();
  bool IsPresent(const PciLocation& at);
  // Identity and BARs of a described function (present or not); nullopt when not described.
  std::optional<PciFunctionInfo> Find(const PciLocation& at);
  std::vector<PciFunctionInfo> FindById(uint16_t vendor_id, uint16_t device_id);
  std::optional<PciBar> Bar(const PciLocation& at, unsigned index);

  // Capability offsets (0 when absent); the walk is bounded, so a looping list ends.
  uint16_t FindCapability(const PciLocation& at, uint8_t id);
  uint16_t FindExtendedCapability(const PciLocation& at, uint16_t id);
  // Routing ids of the virtual functions a physical function has enabled (SR-IOV VF Enable and
  // NumVFs), from its first-VF offset and stride.
  std::vector<PciLocation> VirtualFunctions(const PciLocation& physical_function);

  // The hot-plug slot below a port; nullopt when the function is not a port with a slot.
  std::optional<PciSlotState> Slot(const PciLocation& port);

  // The ECAM window (segment 0, buses 0 to ecam_end_bus). AttachPciEcamWindow registers it.
  uint64_t EcamBase() const;
  uint64_t EcamSize() const;
  MmioHandler& Ecam();
  // Handlers of the configuration ports: address 0xCF8-0xCFB, data 0xCFC-0xCFF.
  IoPortHandler& AddressPort();
  IoPortHandler& DataPort();

  // Port-I/O decode of the functions' I/O BARs: the handler serves the BAR wherever it is
  // programmed, while the function is present and its command register enables I/O.
  void SetIoBarHandler(const PciLocation& at, unsigned bar, IoPortHandler* handler);
  IoPortHandler* DecodeIoPort(uint16_t port, uint16_t* offset, uint32_t* left);

  // Configuration dwords [offset, offset + length) of a function served by a device model in this
  // process, while the function is present (null removes the claim). The handler runs outside the
  // bus's locks and must outlive its claim.
  void SetConfigHandler(const PciLocation& at, uint16_t offset, uint16_t length,
                        PciConfigHandler* handler);

  // Machine time in microseconds, for the slots' power controllers (whose change of power state
  // lands a delay after the slot-control write). The default is the machine's scaled real time.
  void SetClock(std::function<uint64_t()> now_us);

  struct Impl;

 private:
  void AttachWindowOnce();
  std::unique_ptr<Impl> impl_;
};

// Registers the ECAM window of the machine's PciBus with its PhysicalMemory; true when it is
// registered (now or before), false when it cannot be (physical memory does not open, or the
// window overlaps RAM or another region). PciBus does this on its first direct or port access in
// a process; code that may reach the window first calls it itself. Not from a component's
// constructor (Machine::Get does not nest).
bool AttachPciEcamWindow(Machine& machine);

// Builds the machine's PCI state file from its description (the machine initializer does this
// once per machine; PciBus does it when a machine's state predates it). Throws
// std::runtime_error with the description's fault.
void BuildPciState(Machine& machine);

// Checks the PCI part of a description without a machine; false with a message naming the
// section and key at fault.
bool ValidatePciDescription(const Ini& description, std::string* error);

}  // namespace sim
