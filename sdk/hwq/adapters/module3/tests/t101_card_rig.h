// A T101 card on the NIC model: the machine description of a two-port card of one device id at a
// PCI revision, with the module the SFP+ port's cage holds.
#pragma once
#include <cstdint>
#include <string>

#include "tenge_card_rig.h"

namespace tengecard {

inline constexpr uint16_t kT101NlPort = 0x10DB, kT101CopperPort = 0x150B;
inline constexpr uint16_t kT101BackplanePort = 0x10B6;

inline simtest::MachineDescription T101Description(uint16_t device, uint8_t revision,
                                                   const std::string& module = "short-reach") {
  simtest::MachineDescription d = Description(device);
  for (unsigned function = 0; function < 2; ++function) {
    auto& f = d.Pci("06:00." + std::to_string(function));
    f.Set("revision", std::to_string(revision));
    if (device == kT101NlPort) f.Set("sfp_module", module);
  }
  return d;
}

}  // namespace tengecard
