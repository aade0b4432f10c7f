// The MAC-side loopbacks: MAC loopback (the receive control register turns transmitted frames
// back before the PHY), transceiver (SerDes) loopback in the PCS, and the external loopback that
// a loopback plug closes, with the PHY scripts that prepare each PHY for it.
#include "belmu_link.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_phy.h"

namespace {

// Sets up three loopbacks for an adapter: inside the MAC, in the SerDes block, and over an
// external plug. The MAC and SerDes set-ups choose register steps by MAC id, while the external
// one starts from the requested speed and then picks a PHY script. Scripts are ordered register
// writes with fixed waits, and most results of single accesses are ignored. Each successful set-up
// leaves its kind in the context's LoopbackMode, which all of them share.
constexpr HWQ_DEBUG_MASK kExternal = 0x101000;

// Exact id matches, revisions included. The PHY loopback code has a similar list that also
// contains 0x01410C00, so the two are not interchangeable.
bool IsM88LoopbackGroup(uint32_t phy_id) {
  return phy_id == 0x01410DC0 || phy_id == 0x01410DD0 || phy_id == 0x01410DF0 ||
         phy_id == 0x01410EA0;
}

void N102LoopbackScript(HWQ_ADAPTER_HANDLE adapter) {
  sorvel_hw* hw = BelmuHw(adapter);
  HwqDebugPrint(BELMU_DEBUG_LINK, "Starting N102 loopback script.\n");
  uint32_t index = 0;
  (void)HwqDebugMaskPushIfSet(BELMU_DEBUG_LINK, 0x4, &index, 1);
  (void)sorvel_write_n102_reg(hw, 2, 0x05CC);
  (void)sorvel_write_n102_reg(hw, 3, 0x1000);
  // The alternate board takes two writes that differ in bit 7. Its final 0x2190 is the value the
  // chipset PHY loopback uses for 10 Mbit/s, and 0x2590 is the one for 1000.
  if (hw->mac.alt_phy_board) {
    (void)sorvel_write_n102_reg(hw, 0x1F, 0x2110);
    (void)sorvel_write_n102_reg(hw, 0x1F, 0x2190);
  } else {
    (void)sorvel_write_n102_reg(hw, 0x1F, 0x2590);
  }
  (void)HwqDebugMaskPopTo(BELMU_DEBUG_LINK, index);
  HwqDebugPrint(BELMU_DEBUG_LINK, "Ending N102 loopback script.\n");
  // The caller goes on to program the MAC control register, so the wait belongs to the script and
  // must stay ahead of that.
  HwqDelayMilliseconds(500);
}

// Link check of the PCS before a SerDes loopback: a port without link gets its PCS forced and
// loss of signal inverted so that the looped frames are received.
void SerdesPcsCheck(HWQ_ADAPTER_HANDLE adapter, bool clear_autoneg_bypass) {
  // Bit 4 of this status tells whether the PCS has link. Callers clear bit 7 of the control
  // register beforehand, so that it ends up set only if the link is found down here.
  const uint32_t status = BelmuMacRead(adapter, BELMU_REG_PCS_LINK_STATUS);
  HwqDebugPrint(BELMU_DEBUG_LINK, "_HwqBelmuSetSerdesLoopback: SORVEL_PCS_LSTAT reads 0x%08x\n",
                status);
  if (status & 0x10) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "_HwqBelmuSetSerdesLoopback: Link is up\n");
  } else {
    HwqDebugPrint(BELMU_DEBUG_LINK, "_HwqBelmuSetSerdesLoopback: Link is down\n");
    // The first mask is cleared and the second set: 0x3D always goes in, while bit 16 is dropped
    // just for callers that ask for it.
    BelmuMacUpdate(adapter, BELMU_REG_PCS_CONTROL, clear_autoneg_bypass ? (1u << 16) : 0, 0x3D);
    HwqDebugPrint(BELMU_DEBUG_LINK, "_HwqBelmuSetSerdesLoopback: setting ILOS\n");
    BelmuMacSet(adapter, BELMU_REG_CTRL, 0x80);
  }
  HwqDebugPrint(BELMU_DEBUG_LINK, "_HwqBelmuSetSerdesLoopback: setting SerDes loopback mode\n");
  // Done with or without link; this write is what turns the loopback on.
  BelmuMacWrite(adapter, 0x24, 0x410);
  HwqDelayMilliseconds(10);
}

// The public link reset for a 1000, 100 or 10 Mbit/s full-duplex autonegotiation.
void ResetLinkFull(HWQ_ADAPTER_HANDLE adapter, uint32_t advertised) {
  HWQ_LINK_SETTINGS settings = {};
  // The structure carries its own size, so this must be filled in before the call. All fields not
  // named here stay zero.
  settings.Size = sizeof(HWQ_LINK_SETTINGS);
  settings.AutoNegEnabled = 1;
  settings.AutoNegAdvertisedSpeedDuplex = advertised;
  settings.PhyOption = 1;
  (void)HwqResetLink(adapter, &settings, nullptr);
}

// PHYs of types 9 and 10 reach 10 and 100 Mbit/s external loopback by autonegotiation.
void ExternalLowSpeed(HWQ_ADAPTER_HANDLE adapter, uint32_t forced) {
  sorvel_hw* hw = BelmuHw(adapter);
  const bool ten = forced == 2;
  // These PHYs return early: the link reset sets the speed by advertising a single mode, so the
  // forced control register values below are not used for them.
  if (hw->phy.type == sorvel_phy_p109 || hw->phy.type == sorvel_phy_p107) {
    HwqDebugPrint(kExternal, ten ? "Using AutoNeg with only 10M FULL for external loopback\n"
                                 : "Using AutoNeg with only 100M FULL for external loopback\n");
    ResetLinkFull(adapter, ten ? 2 : 8);
    BelmuPagedPhyWrite(adapter, 0x308, 0x12, 0x0101);
    HwqDelayMilliseconds(500);
    return;
  }
  // Register 0 is the standard MII control register. Bit 15 resets the PHY, bit 13 selects 100
  // Mbit/s and bit 8 full duplex, so 0xA100 resets at 100 and 0x2100 then holds that speed with
  // autonegotiation off.
  BelmuPhyWrite(adapter, 0, ten ? 0x8100 : 0xA100);
  HwqDelayMilliseconds(10);
  BelmuPhyWrite(adapter, 0, ten ? 0x0100 : 0x2100);
  HwqDelayMilliseconds(10);
  // The MAC must be forced to the PHY's speed: the two values differ in bit 8, the 100 Mbit/s
  // selection.
  BelmuSetCtrlSpeed(adapter, ten ? 0x1841 : 0x1941);
}

void MdiWrite(HWQ_ADAPTER_HANDLE adapter, uint32_t command) {
  // The command packs data, register, PHY address and operation. 0x045D000B splits into data
  // 0x000B, register 0x1D (29), PHY 2 and the write operation in bit 26. Completion is not polled;
  // the fixed wait stands in for it.
  BelmuMacWrite(adapter, BELMU_REG_MDIC, command);
  HwqDelayMilliseconds(100);
}

void PhyType9External(HWQ_ADAPTER_HANDLE adapter) {
  BelmuSetCtrlSpeed(adapter, 0x1A41);
  HwqDelayMilliseconds(100);
  BelmuPagedPhySet(adapter, 0, 11, 0x8000);
  BelmuPagedPhySet(adapter, 0, 17, 0x1);
  // Direct MDI writes to the PHY at address 2: registers 29 and 30 of its debug window.
  MdiWrite(adapter, 0x045D000B);
  // Register 29 selects what register 30 then reaches, so each 29/30 pair must stay together and
  // in order.
  MdiWrite(adapter, 0x045E3C00);
  MdiWrite(adapter, 0x045D0011);
  MdiWrite(adapter, 0x045E7553);
  // Resets the PHY with 1000 Mbit/s full duplex selected and autonegotiation off. The paged writes
  // follow the reset and its wait so that they act on a restarted PHY.
  BelmuPhyWrite(adapter, 0, 0x8140);
  HwqDelayMilliseconds(100);
  BelmuPagedPhyWrite(adapter, 0x301, 16, 0x21C0);
  BelmuPagedPhyWrite(adapter, 0x308, 16, 0x0440);
  BelmuPagedPhyWrite(adapter, 0x308, 18, 0x0101);
  HwqDelayMilliseconds(500);
  BelmuSetCtrlSpeed(adapter, 0x1A41);
  HwqDelayMilliseconds(100);
}

bool ExternalGigabit(HWQ_ADAPTER_HANDLE adapter, uint32_t forced) {
  sorvel_hw* hw = BelmuHw(adapter);
  const uint32_t id = BelmuId(adapter);
  const uint32_t type = hw->phy.type;
  // The order of the tests matters. PHY type is checked before most ids, so the G115 branch near
  // the end is reached just when no earlier type matched. Moving a branch can change the script a
  // board gets.
  if (type == sorvel_phy_p101) {
    _HwqBelmuExternalLoopbackScriptPhyType3(adapter);
  } else if (type == sorvel_phy_p101_2) {
    _HwqBelmuExternalLoopbackScriptPhyType4(adapter);
  } else if (adapter->DeviceId == 0x1510) {
    HwqDebugPrint(kExternal, "Setting up 1gb external loopback\n");
    ResetLinkFull(adapter, 0x20);
    HwqDelayMilliseconds(1000);
  } else if (type == sorvel_phy_p107 || type == sorvel_phy_p110 || type == sorvel_phy_p111 ||
             type == sorvel_phy_g128 || type == sorvel_phy_m88 || type == sorvel_phy_g131) {
    if (id >= BELMU_ID_G131) {
      BelmuPagedPhyWrite(adapter, 6, 18, 0x0008);
      BelmuMacClear(adapter, 0x18, 0x00C00000);
      uint16_t control = 0;
      (void)HwqReadPhyRegister16Ex(adapter, 0, 0, &control);
      // Sets full duplex (bit 8) and autonegotiation (bit 12) and clears the PHY's internal
      // loopback (bit 14), because here the plug has to turn the frames back. A value of 0x4140
      // becomes 0x1140.
      control = static_cast<uint16_t>(((control | 0x0100) & ~0x4000) | 0x1000);
      BelmuPagedPhyWrite(adapter, 0, 0, control);
      // Bit 9 restarts autonegotiation and bit 15 resets the PHY. They are set in separate
      // accesses, after the control value is in place.
      BelmuPagedPhySet(adapter, 0, 0, 0x0200);
      BelmuPagedPhySet(adapter, 0, 0, 0x8000);
      ResetLinkFull(adapter, 0x20);
    } else {
      // Here the link reset comes first and the PHY bits are set on top of it, the reverse of the
      // p105 and p106 branch below.
      ResetLinkFull(adapter, 0x20);
      if (hw->phy.id == 0x01410C90) {
        BelmuPagedPhySet(adapter, 6, 16, 0x20);
      } else if (IsM88LoopbackGroup(hw->phy.id)) {
        BelmuPagedPhySet(adapter, 6, 18, 0x8);
      }
      BelmuPagedPhySet(adapter, 0, 0x13, 0x80);
    }
    HwqDelayMilliseconds(100);
  } else if (type == sorvel_phy_p109) {
    PhyType9External(adapter);
  } else if (type == sorvel_phy_p105 || type == sorvel_phy_p106 || id == BELMU_ID_G116) {
    HwqDebugPrint(kExternal, "Setting up the 1gb external loopback script of the PHY\n");
    BelmuPagedPhySet(adapter, 6, 16, 0x20);
    ResetLinkFull(adapter, 0x20);
    HwqDelayMilliseconds(1000);
  } else if (type == sorvel_phy_p103) {
    // 0x0140 is 1000 Mbit/s full duplex without autonegotiation. Since nothing is negotiated,
    // register 9 settles the clock roles by hand: bits 12 and 11 force this end to be master.
    BelmuPhyWrite(adapter, 0, 0x0140);
    BelmuPhyWrite(adapter, 9, 0x1B00);
    BelmuPhyWrite(adapter, 0x12, 0x1610);
    BelmuPhyWrite(adapter, 0x1F37, 0x3F1C);
  } else if (id == BELMU_ID_G115) {
    HwqDebugPrint(kExternal, "Setting up N101 external loopback at 1gb\n");
    BelmuPhyWrite(adapter, 18, 0x0000);
    BelmuPhyWrite(adapter, 9, 0x1B00);
    BelmuPhySet(adapter, 0, 0x8000);
    // Three select and modify pairs through registers 29 and 30. They come after the reset in
    // register 0.
    BelmuPhyWrite(adapter, 29, 0x0007);
    BelmuPhySet(adapter, 30, 0x8);
    BelmuPhyWrite(adapter, 29, 0x0010);
    BelmuPhySet(adapter, 30, 0x2);
    BelmuPhyWrite(adapter, 29, 0x0012);
    BelmuPhySet(adapter, 30, 0x1);
  } else if (forced == 0x8000) {
    HwqDebugPrint(kExternal,
                  "Warning: No script provided for this PHY so defaulting to 'max' 100mbit "
                  "extlb.\n");
    BelmuPhyWrite(adapter, 0, 0xA100);
    HwqDelayMilliseconds(10);
    BelmuPhyWrite(adapter, 0, 0x2100);
    HwqDelayMilliseconds(10);
    BelmuSetCtrlSpeed(adapter, 0x1941);
  } else {
    HwqDebugPrint(kExternal,
                  "Error: 1gb or max external loopback specified but no PHY type programmed.\n");
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

bool _HwqBelmuSetMacLoopback(HWQ_ADAPTER_HANDLE Adapter) {
  sorvel_hw* hw = BelmuHw(Adapter);
  const uint32_t id = BelmuId(Adapter);
  const bool chipset = BelmuIsChipsetLan(id);
  const bool copper = BelmuIsCopper(Adapter);
  HwqDebugPrint(BELMU_DEBUG_LINK, "_HwqBelmuSetMacLoopback\n");
  // Done before any loopback register is touched, as in the LinkSec set-up for the same ids.
  if (id == BELMU_ID_H123 || id == BELMU_ID_H124 || id == BELMU_ID_H125) {
    (void)HwqSetJumboFramesWorkaround(Adapter, 0);
  }
  if (chipset) N102LoopbackScript(Adapter);

  uint32_t ctrl = BelmuMacRead(Adapter, BELMU_REG_CTRL);
  if (copper) {
    (void)BelmuPhyRead(Adapter, 1);
    // Link status in PHY register 1 latches low, so the read above discards an old link loss and
    // this one gives the present state. Bit 7 is collected in ctrl and written with the rest
    // further down.
    if ((BelmuPhyRead(Adapter, 1) & 0x4) == 0 && !chipset) {
      HwqDebugPrint(BELMU_DEBUG_LINK, "Setting I_LOS because link is down.\n");
      ctrl |= 0x80;
    }
  }
  if (!copper && id == BELMU_ID_G118) {
    HwqDebugPrint(BELMU_DEBUG_LINK,
                  "H118 Fiber/SerDes MAC Loopback - clearing bits 22 & 23 of EXT CTRL\n");
    BelmuMacClear(Adapter, 0x18, 0x00C00000);
  }
  if (!chipset) ctrl &= ~0x300u;
  // 0x1A41 selects 1000 Mbit/s and 0x1941 selects 100, the most a P104 can run.
  ctrl |= hw->phy.type == sorvel_phy_p104 ? 0x1941 : 0x1A41;
  if (hw->mac.alt_phy_board && hw->mac.type == sorvel_g129) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "FPGA detected, using 10mb speed\n");
    // Dropping both speed bits again turns 0x1A41 into 0x1841, which is 10 Mbit/s.
    ctrl &= ~0x300u;
  }
  BelmuMacWrite(Adapter, BELMU_REG_CTRL, ctrl);
  // Bit 6 makes the receiver take back transmitted frames. Chipset parts do without it because the
  // N102 script run earlier prepares their loop.
  if (!chipset) BelmuMacSet(Adapter, BELMU_REG_RCTL, 0x40);
  if (!copper && id == BELMU_ID_G118) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Writing 0x1F0582 to N102 CTRL\n");
    BelmuMacWrite(Adapter, BELMU_REG_N102_CONTROL, 0x001F0582);
  }
  if (id == BELMU_ID_G116) {
    // The second write repeats the first with the reset bit added, so the PHY restarts with these
    // settings.
    BelmuPhyWrite(Adapter, 0, 0x2140);
    BelmuPhyWrite(Adapter, 0, 0xA140);
  } else if (id == BELMU_ID_G127) {
    // Bit 12 is autonegotiation enable; clearing it keeps the PHY from negotiating while the MAC
    // is forced.
    BelmuPhyClear(Adapter, 0, 0x1000);
  }
  HwqDebugPrint(BELMU_DEBUG_LINK, "MAC Loop Back Set\n");
  BelmuContext(Adapter)->LoopbackMode = BELMU_LOOPBACK_MAC;
  return true;
}

bool _HwqBelmuSetSerdesLoopback(HWQ_ADAPTER_HANDLE Adapter) {
  const uint32_t id = BelmuId(Adapter);
  // Recorded before the hardware is touched, unlike the other two loopbacks. That is consistent
  // because no path here fails.
  BelmuContext(Adapter)->LoopbackMode = BELMU_LOOPBACK_SERDES;
  if (id == BELMU_ID_G113) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Setting up the G113 SerDes loopback script\n");
    BelmuMacSet(Adapter, BELMU_REG_CTRL, 0x40);
    BelmuMacClear(Adapter, 0x178, 0x80000000);
    // Bit 1 of the status register is link up. Loss of signal is inverted just for a port without
    // link.
    if ((BelmuMacRead(Adapter, BELMU_REG_STATUS) & 0x2) == 0) {
      BelmuMacSet(Adapter, BELMU_REG_CTRL, 0x80);
    }
    BelmuMacWrite(Adapter, 0x24, 0x410);
    HwqDelayMilliseconds(10);
  } else if (id == BELMU_ID_G127) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Setting up the G127 SerDes loopback script\n");
    BelmuMacSet(Adapter, BELMU_REG_RCTL, 0xC0);
    BelmuMacWrite(Adapter, 0x24, 0x410);
    BelmuMacUpdate(Adapter, BELMU_REG_CTRL, (1u << 3) | (1u << 27) | (1u << 28), 0x41);
    BelmuMacClear(Adapter, BELMU_REG_N102_CONTROL, 0x4);
    // The same PCS values that SerdesPcsCheck uses for a port without link, here written without
    // looking at the link.
    BelmuMacUpdate(Adapter, BELMU_REG_PCS_CONTROL, 1u << 16, 0x3D);
  } else if (id == BELMU_ID_G126 || id == 61) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Setting up the G126 SerDes loopback script\n");
    // Undoes an inversion left by an earlier set-up; SerdesPcsCheck sets the bit again if the port
    // has no link.
    BelmuMacClear(Adapter, BELMU_REG_CTRL, 0x80);
    SerdesPcsCheck(Adapter, false);
  } else if (id >= BELMU_ID_G128) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Setting up the G128 SerDes loopback script\n");
    // Bits 7, 27 and 28 are cleared and bits 0 and 6 set in one update.
    BelmuMacUpdate(Adapter, BELMU_REG_CTRL, (1u << 7) | (1u << 27) | (1u << 28), 0x41);
    BelmuMacSet(Adapter, BELMU_REG_RCTL, 0xC0);
    BelmuMacClear(Adapter, BELMU_REG_N102_CONTROL, 0x4);
    // Combined with the branch condition this covers G128 to G130; later ids skip the write.
    if (id <= BELMU_ID_G130) BelmuMacSet(Adapter, 0x4200, 0x1);
    SerdesPcsCheck(Adapter, true);
  } else {
    BelmuMacSet(Adapter, BELMU_REG_RCTL, 0xC0);
  }
  return true;
}

void _HwqBelmuExternalLoopbackScriptPhyType3(HWQ_ADAPTER_HANDLE Adapter) {
  // These three MAC registers are overwritten whole rather than modified, so whatever was
  // configured in them is lost and must be restored after the test.
  BelmuMacWrite(Adapter, BELMU_REG_CTRL, 0x40);
  BelmuMacWrite(Adapter, BELMU_REG_RCTL, 0x803E);
  BelmuMacWrite(Adapter, 0x18, 0x0DD0);
  BelmuPhyWrite(Adapter, 0, 0x0140);
  HwqDelayMilliseconds(10);
  BelmuPhyWrite(Adapter, 9, 0x1A00);
  BelmuPhyWrite(Adapter, 18, 0x0C10);
  BelmuPhyWrite(Adapter, 18, 0x1C10);
  BelmuPhyWrite(Adapter, 0x1F37, 0x0076);
  // Bit 0 is pulsed: set, then cleared by the next write.
  BelmuPhyWrite(Adapter, 0x1F33, 0x0001);
  BelmuPhyWrite(Adapter, 0x1F33, 0x0000);
  HwqDelayMilliseconds(50);
}

void _HwqBelmuExternalLoopbackScriptPhyType4(HWQ_ADAPTER_HANDLE Adapter) {
  // Unlike the type 3 script, this one leaves the MAC registers alone and changes the PHY only.
  BelmuPhyWrite(Adapter, 0, 0x0140);
  HwqDelayMilliseconds(10);
  // 0x1A00 forces the master role (bits 12 and 11) and offers 1000 Mbit/s full duplex (bit 9).
  BelmuPhyWrite(Adapter, 9, 0x1A00);
  BelmuPhyWrite(Adapter, 18, 0x0C10);
  BelmuPhyWrite(Adapter, 18, 0x1C10);
  BelmuPhyWrite(Adapter, 0x1F35, 0x0065);
  BelmuPhyWrite(Adapter, 0x1837, 0x3F7C);
  BelmuPhyWrite(Adapter, 0x1437, 0x3FDC);
  BelmuPhyWrite(Adapter, 0x1237, 0x3F7C);
  BelmuPhyWrite(Adapter, 0x1137, 0x3FDC);
  HwqDelayMilliseconds(50);
}

bool _HwqBelmuSetExternalLoopback(HWQ_ADAPTER_HANDLE Adapter, HWQ_LINK_SETTINGS* Settings) {
  const uint32_t id = BelmuId(Adapter);
  // Settings is read without a check, so the caller must pass a valid pointer. The accepted values
  // are 2 for 10 Mbit/s, 8 for 100, 0x20 for 1000 and 0x8000 for the maximum; any other returns
  // false before a register is written.
  const uint32_t forced = Settings->ForcedSpeedDuplex;
  bool result = false;
  if (forced == 2 || forced == 8) {
    ExternalLowSpeed(Adapter, forced);
    result = true;
  } else if (forced == 0x20 || forced == 0x8000) {
    result = ExternalGigabit(Adapter, forced);
  } else {
    return false;  // no speed the plug can be run at
  }
  // These extra writes follow the speed script, so they act on the PHY as the script left it.
  if (id == BELMU_ID_H122 || id == BELMU_ID_H123) BelmuPhyWrite(Adapter, 0x6051, 0x9004);
  if (id == BELMU_ID_G130) BelmuPagedPhyWrite(Adapter, 6, 18, 0x0008);
  // A failed set-up keeps the previous LoopbackMode.
  if (result) BelmuContext(Adapter)->LoopbackMode = BELMU_LOOPBACK_EXTERNAL;
  return result;
}

}  // extern "C"
