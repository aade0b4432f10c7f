// A T106EM card on the NIC model (the embedded T106 devices): the card rig with the adapter's
// shared-code record and the function's sideband targets at hand.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_t106.h"
#include "../tarvo_module.h"
#include "tenge_card_rig.h"

namespace tengecard {

// The ids the model serves and what they carry: backplane KR and KX4, SFP+ behind the retimer,
// copper, and one id of the second embedded MAC type.
inline constexpr uint16_t kEmKr = 0x15AB, kEmKx4 = 0x15AA, kEmSfp = 0x15AC, kEmCopper = 0x15AD;
inline constexpr uint16_t kEmTypeEight = 0x15B2;
inline constexpr uint16_t kEmDevices[] = {kEmKr, kEmKx4, kEmSfp, kEmCopper, kEmTypeEight};

// Sideband target types: the internal link block, the KX4 block's neighbour, the KX4 block.
inline constexpr uint32_t kLinkBlock = 0, kLaneBlock = 1, kKx4Block = 2;

class T106emCard : public CardTest {
 protected:
  // The card opened and reset as a diagnostic tool does: the port's LAN id known, the PHY
  // identified and its operations installed.
  HWQ_ADAPTER_HANDLE OpenCard(uint16_t device, unsigned port = 0) {
    UseCard(device);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse, port == 0 ? kPort0 : kPort1);
    EXPECT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS);
    return handle;
  }
  static tarvo_hw* Hw(HWQ_ADAPTER_HANDLE handle) { return TarvoHw(handle); }
  sim::TengeSideband& Sideband(unsigned port = 0) { return Function(port).Sideband(); }
  uint32_t Target(uint32_t type, uint32_t address, unsigned port = 0) {
    return Sideband(port).Target(type, address);
  }
  // The card-wide software/firmware semaphore word, as the firmware sees it.
  uint32_t SyncBits() { return Function().Card().SwFwSync(); }
};

}  // namespace tengecard
