// The PCI part of a machine description, parsed and checked, with every BAR given an address and
// every bridge its windows: what the PCI model is built from, and what a device model learns of
// the functions that name it (sim/hw/device_models.h).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/hw/pci_bus.h"
#include "sim/machine/ini.h"

namespace sim::pci {

struct BarDescription {
  bool present = false;
  PciBarKind kind = PciBarKind::kMemory32;
  bool prefetchable = false;
  uint64_t size = 0;
  std::optional<uint64_t> fixed_address;  // given by the description
  uint64_t address = 0;                   // fixed or allocated
  std::string role;
};

// PCI Express device/port type (capabilities register bits 4-7).
enum class PortType : uint8_t {
  kEndpoint = 0,
  kLegacyEndpoint = 1,
  kRootPort = 4,
  kUpstreamPort = 5,
  kDownstreamPort = 6,
  kRootComplexEndpoint = 9,
};

struct SlotDescription {
  bool present = false;
  uint32_t number = 0;
  bool power_controller = true;
  bool power_indicator = true;
  bool attention_indicator = true;
  bool attention_button = false;
  bool hotplug = true;
  uint32_t power_delay_us = 0;
  std::optional<bool> card_present;  // unset: a card is present when a function lies behind it
  std::optional<uint16_t> control;   // slot control after firmware set-up
  uint32_t power_limit_watts = 25;
};

struct SriovDescription {
  bool present = false;
  uint16_t total_vfs = 0, initial_vfs = 0, num_vfs = 0;
  uint16_t first_vf_offset = 0, vf_stride = 0, vf_device = 0;
  uint32_t page_sizes = 0x553;
  std::array<BarDescription, 6> vf_bars;  // size per VF; address of the whole region
};

struct FunctionDescription {
  PciLocation location;
  std::string section;  // "pci 0000:03:00.0" as written, for messages
  std::string name;
  uint16_t vendor = 0, device = 0, subsystem_vendor = 0, subsystem = 0;
  uint8_t revision = 0;
  uint32_t class_code = 0;
  uint8_t header = 0;                       // 0 or 1 (bridge)
  bool multifunction = false;               // header type bit 7
  std::optional<bool> multifunction_given;  // the description's own say
  std::optional<uint16_t> command;
  uint16_t status = 0;
  uint8_t interrupt_pin = 0, interrupt_line = 0xFF;
  std::array<BarDescription, 6> bars;
  BarDescription rom;
  uint8_t primary_bus = 0, secondary_bus = 0, subordinate_bus = 0;

  std::vector<std::string> capabilities;           // pm, msi, msix, pcie in list order
  std::vector<std::string> extended_capabilities;  // aer, dsn, ari, sriov
  bool capability_loop = false, extended_capability_loop = false;

  unsigned msi_vectors = 1;
  bool msi_64bit = true, msi_masking = false;

  unsigned msix_vectors = 0;
  unsigned msix_table_bar = 0, msix_pba_bar = 0;
  uint32_t msix_table_offset = 0, msix_pba_offset = 0;

  PortType pcie_type = PortType::kEndpoint;
  unsigned max_payload_supported = 512, max_payload = 128, max_read_request = 512;
  unsigned link_speed = 1, link_width = 1, link_max_speed = 1, link_max_width = 1;
  uint8_t port_number = 0;
  bool flr = true;
  SlotDescription slot;
  SriovDescription sriov;
  uint64_t serial_number = 0;

  // Device model behind the function's registers: "" for none, or the name of a registered model
  // (lower case), with the keys of the section that belong to it (the section's name, the keys as
  // written).
  std::string model;
  IniSection model_keys;

  // Bridge windows from the BARs behind the bridge (base > limit when empty).
  uint64_t memory_base = 1, memory_limit = 0;
  uint64_t prefetch_base = 1, prefetch_limit = 0;
  uint32_t io_base = 1, io_limit = 0;

  bool HasCapability(const std::string& name) const;
  bool HasExtendedCapability(const std::string& name) const;
  bool IsBridge() const { return header == 1; }
};

struct Description {
  uint64_t ecam_base = 0xE0000000;
  uint8_t ecam_end_bus = 0xFF;
  uint64_t mmio_base = 0xC0000000;
  uint64_t mmio_prefetch_base = 0xD0000000;  // prefetchable BARs; default mmio_base + 256 MB
  uint32_t io_base = 0x2000;
  uint32_t slot_power_delay_us = 100000;
  std::vector<FunctionDescription> functions;  // in location order

  const FunctionDescription* Find(const PciLocation& at) const;
};

// A fault of a description, its message naming the section and key: "[pci 00:04.0] link: ...".
struct DescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Fail(const std::string& where, const std::string& key, const std::string& what);

// Reads one section's values, reporting faults (DescriptionError) with the section's name.
class SectionReader {
 public:
  SectionReader(const IniSection& section, std::string where)
      : section_(section), where_(std::move(where)) {}

  const std::string& where() const { return where_; }
  bool Has(const std::string& key) const { return section_.Has(key); }
  std::optional<std::string> Text(const std::string& key) const;
  // Decimal or 0x-prefixed; at most `max`.
  std::optional<uint64_t> Number(const std::string& key, uint64_t max) const;
  uint64_t Number(const std::string& key, uint64_t max, uint64_t fallback) const;
  uint64_t Required(const std::string& key, uint64_t max) const;
  // yes/no, true/false, on/off, 1/0.
  bool Flag(const std::string& key, bool fallback) const;
  [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
    pci::Fail(where_, key, what);
  }

 private:
  const IniSection& section_;
  std::string where_;
};

// Parses and checks the description's [pci] and [pci <location>] sections and assigns BAR
// addresses and bridge windows. False with a message naming the section and key at fault.
bool ParseDescription(const Ini& ini, Description* out, std::string* error);

}  // namespace sim::pci
