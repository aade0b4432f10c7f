// A machine with one 10/100 controller behind the machine's 10/100 NIC model (its register window
// at a memory BAR and an I/O BAR, a flash BAR, the Microwire EEPROM, the MII PHY), and the library
// connected to the machine's own driver stand-in.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hwq.h"
#include "adapter_fixture.h"
#include "hwq_test_support.h"
#include "sim/hw/models/fast_ethernet.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"

namespace fastcard {

// The controller: bus 9, device 0, function 0.
inline constexpr uint32_t kCard = HwqMakePciAddress(0, 9, 0, 0);
inline const sim::PciLocation kCardAt{0, 9, 0, 0};

inline constexpr uint32_t kEepromUse = 0x20000000;
inline constexpr uint32_t kEnable = 0x08000000;
inline constexpr uint32_t kFlash = 0x40000000;
inline constexpr uint32_t kFull = 0x80000000;

struct CardOptions {
  uint16_t device = 0x1229;
  uint8_t revision = 0x08;
  uint32_t eeprom_words = 256;
  uint16_t subsystem_vendor = 0x8086;
  uint16_t subsystem = 0x0001;
  uint16_t word3 = 0;
  uint16_t nvm_version = 0x1234;
  uint32_t phy_id = 0x02A80150;
  bool fibre = false;
  bool flash = true;
  bool io = true;
  std::string link = "up";
  std::string complete_after;  // "<operation> <polls>" of the model, or none
};

inline std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

inline simtest::MachineDescription Description(const CardOptions& o) {
  simtest::MachineDescription d;
  auto& f =
      d.Pci("09:00.0").Vendor(0x8086).Device(o.device).Class(0x020000).Bar(0, "mem32 4K registers");
  if (o.flash) f.Bar(1, "mem32 128K flash");
  if (o.io) f.Bar(2, "io 64 io");
  f.Model(sim::kFastEthernetModel)
      .Set("mac_address", "02-00-4F-C0-00-01")
      .Set("eeprom_words", std::to_string(o.eeprom_words))
      .Set("eeprom_word3", Hex(o.word3))
      .Set("nvm_version", Hex(o.nvm_version))
      .Set("phy_id", Hex(o.phy_id))
      .Set("fibre", o.fibre ? "yes" : "no")
      .Set("link", o.link)
      .Set("subsystem_vendor", Hex(o.subsystem_vendor))
      .Set("subsystem", Hex(o.subsystem))
      .Set("revision", Hex(o.revision));
  if (!o.complete_after.empty()) f.Set("complete_after", o.complete_after);
  return d;
}

class FastTest : public hwqtest::AdapterFixture {
 protected:
  FastTest() : AdapterFixture(kCard) {}
  void UseCard(const CardOptions& options = {}) { UseCardMachine(Description(options)); }
  HWQ_ADAPTER_HANDLE OpenOk(uint32_t flags = kEepromUse) { return AdapterFixture::OpenOk(flags); }
  // A fresh card, opened for full use and started.
  HWQ_ADAPTER_HANDLE Started(const CardOptions& options = {}) {
    UseCard(options);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFull);
    EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
    return handle;
  }
  // Started, in a loopback mode (MAC by default) with the receive unit on.
  HWQ_ADAPTER_HANDLE Looped(uint32_t mode = 1) {
    HWQ_ADAPTER_HANDLE handle = Started();
    HWQ_LINK_SETTINGS settings = handle->LinkSettings;
    settings.LoopbackMode = mode;
    HWQ_LINK_STATE state = {};
    state.Size = sizeof(state);
    EXPECT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, mode);
    EXPECT_EQ(HwqSetReceiveUnit(handle, 1), HWQ_SUCCESS);
    return handle;
  }

  sim::FastEthernetFunction& Card() {
    return *sim::FindFastEthernetModels(sim::Machine::Current())->Find(kCardAt);
  }
  std::vector<uint16_t> Eeprom() {
    std::vector<uint16_t> words(Card().Nvm().Words());
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = Card().Nvm().Read(i);
    return words;
  }
  static uint16_t Sum(const std::vector<uint16_t>& words) {
    uint16_t sum = 0;
    for (uint16_t w : words) sum = static_cast<uint16_t>(sum + w);
    return sum;
  }
};

}  // namespace fastcard
