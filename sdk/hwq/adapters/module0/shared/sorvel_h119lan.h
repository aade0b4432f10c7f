// The chipset LANs' link helpers that the gigabit module calls: the K1 power state of the
// MAC-PHY interconnect, the interconnect's lock-loss workaround flag and the jumbo-frame
// workaround of the N103 PHY.
#pragma once
#include <cstdint>

#include "sorvel_hw.h"

extern "C" {

// Switches K1 (bit 1 of interconnect register 7) on or off, forcing the MAC speed for 20 us
// around the change; 0 or the interconnect access error.
int32_t sorvel_configure_k1_h119lan(sorvel_hw* hw, bool enable);
// The lock-loss workaround flag: true while the workaround runs; false for every MAC type but
// the first chipset LAN, whose flag alone can be set.
bool sorvel_get_n102_lock_loss_workaround_h119lan(sorvel_hw* hw);
void sorvel_set_n102_lock_loss_workaround_h119lan(sorvel_hw* hw, bool state);
// Switches the jumbo-frame workaround of the N103 PHY and the MAC; nothing below the fifth
// chipset LAN; 0 on success.
int32_t sorvel_n103_jumbo_workaround_h119lan(sorvel_hw* hw, bool enable);

}  // extern "C"
