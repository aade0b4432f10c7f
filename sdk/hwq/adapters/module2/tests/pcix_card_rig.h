// A machine with one PCI-X 10 GbE card behind the machine's PCI-X NIC model (its register, flash
// and I/O BARs, the card's Microwire EEPROM), and the library connected to the machine's own
// driver stand-in: adapters are opened as the thermal service and the diagnostics open them.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hwq.h"
#include "adapter_fixture.h"
#include "hwq_test_support.h"
#include "sim/hw/models/pcix_tenge.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"

namespace pcixcard {

// The card: bus 7, device 0, function 0.
inline constexpr uint32_t kCard = HwqMakePciAddress(0, 7, 0, 0);
inline const sim::PciLocation kCardAt{0, 7, 0, 0};

// Init flags: EEPROM use (the thermal road), device enable, flash, the full start.
inline constexpr uint32_t kEepromUse = 0x20000000;
inline constexpr uint32_t kEnable = 0x08000000;
inline constexpr uint32_t kFlash = 0x40000000;
inline constexpr uint32_t kFull = 0x80000000;

struct CardOptions {
  uint16_t device = 0x1A48;
  bool flash = true;
  bool io = true;
  std::string link = "up";
  std::string pcix = "yes";
  std::string xpak_vendor = "ORVIK";
  std::string complete_after;  // "<operation> <polls>" of the model, or none
};

inline simtest::MachineDescription Description(const CardOptions& o) {
  simtest::MachineDescription d;
  auto& f = d.Pci("07:00.0").Vendor(0x8086).Device(o.device).Class(0x020000).Bar(
      0, "mem32 128K registers");
  if (o.flash) f.Bar(1, "mem32 512K flash");
  if (o.io) f.Bar(2, "io 32 io");
  f.Model(sim::kPcixTengeModel)
      .Set("mac_address", "02-00-4F-B0-00-01")
      .Set("link", o.link)
      .Set("pcix", o.pcix)
      .Set("xpak_vendor", o.xpak_vendor)
      .Set("subsystem_vendor", "0x8086")
      .Set("subsystem", "0xA01F")
      .Set("revision", "0x01");
  if (!o.complete_after.empty()) f.Set("complete_after", o.complete_after);
  return d;
}

// A fresh machine with the card; adapters opened through the fixture are released again and
// nothing the library allocated or mapped may remain.
class PcixTest : public hwqtest::AdapterFixture {
 protected:
  PcixTest() : AdapterFixture(kCard) {}
  void UseCard(const CardOptions& options = {}) { UseCardMachine(Description(options)); }
  HWQ_ADAPTER_HANDLE OpenOk(uint32_t flags = kEepromUse) { return AdapterFixture::OpenOk(flags); }

  sim::PcixTengeFunction& Card() {
    return *sim::FindPcixTengeModels(sim::Machine::Current())->Find(kCardAt);
  }
  std::vector<uint16_t> Eeprom() {
    std::vector<uint16_t> words(64);
    for (uint32_t i = 0; i < 64; ++i) words[i] = Card().Nvm().Read(i);
    return words;
  }
  // Writes an EEPROM word behind the software's back, keeping the checksum when asked.
  void PokeEeprom(uint32_t word, uint16_t value, bool keep_checksum = true) {
    Card().Nvm().Write(word, value);
    if (!keep_checksum) return;
    uint16_t sum = 0;
    for (uint32_t i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + Card().Nvm().Read(i));
    Card().Nvm().Write(63, static_cast<uint16_t>(0xBABA - sum));
  }
  std::vector<sim::RegisterAccess> Writes() {
    std::vector<sim::RegisterAccess> writes;
    for (const sim::RegisterAccess& a : Card().Registers().Log())
      if (a.write) writes.push_back(a);
    return writes;
  }
};

}  // namespace pcixcard
