// The PCI part of a machine description, parsed and checked, with every BAR given an address and
// every bridge its windows. Internal to the PCI model (pci_*.cpp).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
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
  uint8_t header = 0;  // 0 or 1 (bridge)
  bool multifunction = false;              // header type bit 7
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

  // Device model behind the "registers" BAR (bar0): "" for none, or a name of KnownModels().
  std::string model;
  // Model settings: the port's station address, its link, and the card's vital product data
  // (read from the card's function 0; empty texts take the model's defaults).
  std::optional<std::array<uint8_t, 6>> mac_address;
  bool link = true;
  std::string vpd_product, vpd_serial;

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

// Device models a function's bar0 can carry ("model = ..." in its section).
const std::vector<std::string>& KnownModels();

// Parses and checks the description's [pci] and [pci <location>] sections and assigns BAR
// addresses and bridge windows. False with a message naming the section and key at fault.
bool ParseDescription(const Ini& ini, Description* out, std::string* error);

}  // namespace sim::pci
