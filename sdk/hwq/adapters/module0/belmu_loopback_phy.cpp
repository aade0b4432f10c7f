// PHY loopback: the PHY turns the MAC's frames back at 10, 100 or 1000 Mbit/s. Each PHY model
// needs its own register script; the dispatcher picks it by library MAC id and PHY type.
#include "belmu_link.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_phy.h"

namespace {

// Puts the PHY into internal loopback at a requested speed. The dispatcher at the end chooses a
// script by MAC id and then, for chipset parts, by PHY type; some scripts prepare the PHY and hand
// over to a simpler one. A script sets the loop and speed in PHY register 0, and most also force
// the MAC control register to match, since both sides must run at one speed. The dispatcher
// records the mode in the context after a script reports success.
void InvalidSpeed(uint32_t speed) {
  HwqDebugPrint(BELMU_DEBUG_LINK, "Invalid speed value loopback mode \"%d\"\n", speed);
}

bool ValidSpeed(uint32_t speed) {
  return speed == 10 || speed == 100 || speed == 1000;
}

void TraceSpeed(const char* phy, uint32_t speed) {
  HwqDebugPrint(BELMU_DEBUG_LINK, "Setting %s PHY into loopback at %d Mbps\n", phy, speed);
}

// Members of this list take the short sequence in _HwqBelmuSetM88PhyLoopback: one write to
// register 0 after register 22 is zeroed, without the resets that other M88 PHYs go through.
bool IsM88Group(uint32_t phy_id) {
  return phy_id == 0x01410DC0 || phy_id == 0x01410DF0 || phy_id == 0x01410C00 ||
         phy_id == 0x01410EA0 || phy_id == 0x01410DD0;
}

bool IsSgmii(HWQ_ADAPTER_HANDLE adapter) {
  // The mode number is looked up by its name, so the comparison does not depend on a fixed
  // constant here.
  return HwqGetLinkMode(adapter) == HwqRegisterValueName(3, "SGMII");
}

void NotSupported() {
  HwqDebugPrint(BELMU_DEBUG_LINK,
                "sorvel_set_phy_loopback called on non-supported adapter.  No action.\n");
}

// Writes the device control register after the speed script: ports without a stable link get
// their link forced and loss of signal inverted.
void WriteCtrlForM88Gigabit(HWQ_ADAPTER_HANDLE adapter, uint32_t ctrl) {
  sorvel_hw* hw = BelmuHw(adapter);
  const uint32_t media = HwqGetMediaType(adapter);
  // Media type 3 gets the value written, 100 ms to settle, and then the register read back, so
  // that the final write below repeats what the hardware holds.
  if (media == 3) {
    BelmuMacWrite(adapter, BELMU_REG_CTRL, ctrl);
    HwqDelayMilliseconds(100);
    ctrl = BelmuMacRead(adapter, BELMU_REG_CTRL);
  } else if (media == 0) {
    // On copper just the m88 type has loss of signal inverted; other PHY types get ctrl as passed
    // in.
    if (hw->phy.type == sorvel_phy_m88) ctrl |= 0x80;
  } else if ((BelmuMacRead(adapter, BELMU_REG_STATUS) & 0x1) == 0) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Link seems unstable in PHY Loopback setup\n");
    ctrl |= 0xC0;
  }
  BelmuMacWrite(adapter, BELMU_REG_CTRL, ctrl);
}

void G102Step(HWQ_ADAPTER_HANDLE adapter) {
  // Bits 4 to 6 of register 20 and bit 11 of register 16. The workaround repeats this step after
  // each reset and once more at the end, and its final check expects register 20 to read exactly
  // 0x0070.
  BelmuPhySet(adapter, 20, 0x70);
  BelmuPhySet(adapter, 16, 0x800);
}

}  // namespace

extern "C" {

void _HwqBelmuSetPhyLoopbackDebugRegisters(HWQ_ADAPTER_HANDLE Adapter) {
  // Register 29 selects and register 30 takes the value, so the pairs must not be reordered.
  // Register 29 is left at 0x001A, which the G102 workaround tests for.
  BelmuPhyWrite(Adapter, 29, 0x001F);
  BelmuPhyWrite(Adapter, 30, 0x8FFC);
  BelmuPhyWrite(Adapter, 29, 0x001A);
  BelmuPhyWrite(Adapter, 30, 0x8FF0);
}

bool _HwqBelmuSetM88PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed) {
  sorvel_hw* hw = BelmuHw(Adapter);
  // Cleared before the speed is checked, so even a rejected speed leaves autonegotiation marked as
  // off.
  hw->mac.autoneg = false;
  if (!ValidSpeed(Speed)) {
    InvalidSpeed(Speed);
    return false;
  }
  TraceSpeed("M88E1000", Speed);
  const bool group = IsM88Group(hw->phy.id);
  if (IsSgmii(Adapter)) {
    // Bits 1 and 2 carry the speed: 0x3D has 2 there for 1000, 0x3B has 1 for 100 and 0x39 has 0
    // for 10. The update replaces the low six bits whole.
    const uint32_t low = Speed == 1000 ? 0x3D : Speed == 100 ? 0x3B : 0x39;
    BelmuMacUpdate(Adapter, BELMU_REG_PCS_CONTROL, 0x3F, low);
  }
  if (group) {
    BelmuPhyWrite(Adapter, 22, 0);
    // In the standard control register bit 14 is loopback, bit 8 full duplex, bit 6 selects 1000
    // and bit 13 selects 100. So 0x4140 loops at 1000, 0x6100 at 100 and 0x4100 at 10.
    BelmuPhyWrite(Adapter, 0, Speed == 1000 ? 0x4140 : Speed == 100 ? 0x6100 : 0x4100);
  } else {
    BelmuPhyWrite(Adapter, 16, 0x0808);
    // Two resets in a row, first with autonegotiation (bit 12) still on and then with it off. The
    // loopback values come after them because a reset would undo the loop.
    BelmuPhyWrite(Adapter, 0, 0x9140);
    BelmuPhyWrite(Adapter, 0, 0x8140);
    if (Speed == 1000) {
      BelmuPhyWrite(Adapter, 0, 0x4140);
    } else {
      BelmuPhyWrite(Adapter, 0, 0x8100);
      BelmuPhyWrite(Adapter, 20, Speed == 100 ? 0x0C14 : 0x0C04);
      // The same speed with the reset bit added, so that the register 20 value takes effect; the
      // next write then sets the loopback bit with the reset bit gone.
      BelmuPhyWrite(Adapter, 0, Speed == 100 ? 0xE100 : 0x8100);
      BelmuPhyWrite(Adapter, 0, Speed == 100 ? 0x6100 : 0x4100);
    }
  }
  uint32_t ctrl = BelmuMacRead(Adapter, BELMU_REG_CTRL) & ~0x300u;
  if (Speed == 1000) {
    WriteCtrlForM88Gigabit(Adapter, ctrl | 0x1A01);
  } else {
    // At 10 and 100 link forcing (bit 6) and inverted loss of signal (bit 7) are part of the
    // constants. At 1000 the helper above decides on them by media type.
    BelmuMacWrite(Adapter, BELMU_REG_CTRL, ctrl | (Speed == 100 ? 0x19C1 : 0x18C1));
  }
  (void)BelmuPhyRead(Adapter, 0);
  _HwqBelmuSetPhyLoopbackDebugRegisters(Adapter);
  HwqDelayMicroseconds(500);
  (void)BelmuPhyRead(Adapter, 16);
  (void)BelmuPhyRead(Adapter, 20);
  return true;
}

bool _HwqBelmuSetP102PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed) {
  // Turned off before the speed check, so an invalid speed changes this flag as well.
  BelmuHw(Adapter)->mac.autoneg = false;
  if (!ValidSpeed(Speed)) {
    InvalidSpeed(Speed);
    HwqDelayMicroseconds(500);
    return false;
  }
  TraceSpeed("P102", Speed);
  uint32_t ctrl = BelmuMacRead(Adapter, BELMU_REG_CTRL) & ~0x300u;
  if (Speed == 1000) {
    BelmuPhyWrite(Adapter, 0, 0x4140);
    // The PHY gets time to settle in gigabit loopback before the MAC is forced to 1000.
    HwqDelayMilliseconds(250);
    ctrl |= 0x1A01;
  } else if (Speed == 100) {
    BelmuPhyWrite(Adapter, 0, 0x6100);
    ctrl |= 0x1901;
  } else {
    BelmuPhyWrite(Adapter, 0, 0x4100);
    // The 10 Mbit/s loop needs bit 14 of register 16 in addition to the control value.
    BelmuPhySet(Adapter, 16, 0x4000);
    ctrl |= 0x1801;
  }
  if (BelmuIsChipsetLan(BelmuId(Adapter))) ctrl |= 0x40;
  BelmuMacWrite(Adapter, BELMU_REG_CTRL, ctrl);
  // Can be judged only after the first control write. A port that is not copper and still shows no
  // link gets the same value again with link forced and loss of signal inverted.
  if (!BelmuIsCopper(Adapter) && (BelmuMacRead(Adapter, BELMU_REG_STATUS) & 0x1) == 0) {
    BelmuMacWrite(Adapter, BELMU_REG_CTRL, ctrl | 0xC0);
  }
  HwqDelayMicroseconds(500);
  return true;
}

bool _HwqBelmuSetP104PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed) {
  BelmuHw(Adapter)->mac.autoneg = false;
  if (!ValidSpeed(Speed)) {
    InvalidSpeed(Speed);
    HwqDelayMicroseconds(500);
    return false;
  }
  // The P104 runs 100 Mbit/s at most: a gigabit request loops at 100.
  TraceSpeed("P104", Speed == 10 ? 10 : 100);
  if (Speed == 10) {
    BelmuPhyWrite(Adapter, 0, 0x4100);
    // 0x1841 and 0x1941 differ in bit 8, so the MAC follows the speed chosen for the PHY rather
    // than the one requested.
    BelmuSetCtrlSpeed(Adapter, 0x1841);
  } else {
    BelmuPhyWrite(Adapter, 0, 0x6100);
    BelmuSetCtrlSpeed(Adapter, 0x1941);
  }
  HwqDelayMicroseconds(500);
  return true;
}

bool _HwqBelmuSetP106PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed) {
  if (!ValidSpeed(Speed)) {
    InvalidSpeed(Speed);
    return false;
  }
  TraceSpeed("P106", Speed);
  const uint32_t id = BelmuId(Adapter);
  // Bit 7 survives the later P102 script, which reads the control register back and clears just
  // the two speed bits.
  if (id == BELMU_ID_G116) BelmuMacSet(Adapter, BELMU_REG_CTRL, 0x80);
  uint16_t mode = 0;
  (void)HwqReadPhyRegister16Ex(Adapter, 2, 21, &mode);
  // The low three bits of register 21 on page 2 select the speed: 6 for 1000, 5 for 100, 4 for 10.
  // The rest of the register is kept, so 0x0016 becomes 0x0015 at 100.
  const uint16_t speed_mode = Speed == 1000 ? 6 : Speed == 100 ? 5 : 4;
  BelmuPagedPhyWrite(Adapter, 2, 21, static_cast<uint16_t>((mode & ~0x7) | speed_mode));
  // The reset follows the speed selection so that the PHY restarts with it, and the wait comes
  // before any further paged access.
  BelmuPhySet(Adapter, 0, 0x8000);
  HwqDelayMilliseconds(1);
  if (id != BELMU_ID_G116) {
    BelmuPagedPhySet(Adapter, 0x301, 16, 0x0C);
    BelmuPagedPhySet(Adapter, 0x308, 16, 0x40);
    BelmuPagedPhySet(Adapter, 0x301, 16, 0x40);
    BelmuPagedPhySet(Adapter, 0x301, 20, 0x400);
  }
  // Everything above is preparation. The P102 script sets the loopback bit, forces the MAC and
  // supplies the result.
  return _HwqBelmuSetP102PhyLoopback(Adapter, Speed);
}

bool _HwqBelmuSetG118PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed) {
  BelmuHw(Adapter)->mac.autoneg = false;
  if (!ValidSpeed(Speed)) {
    InvalidSpeed(Speed);
    return false;
  }
  TraceSpeed("G118", Speed);
  BelmuPhyWrite(Adapter, 0x1830, 0x01CC);
  if (Speed == 1000) {
    // The low three bits follow the same 6, 5, 4 speed code as in the P106 script.
    BelmuPhyWrite(Adapter, 0x55, 0x1046);
    BelmuPhyWrite(Adapter, 0, 0x4140);
  } else if (Speed == 100) {
    BelmuPhyWrite(Adapter, 0x55, 0x1045);
    // 0xA100 resets the PHY at 100 Mbit/s full duplex and 0x6100 then adds loopback. This script
    // leaves the MAC control register alone.
    BelmuPhyWrite(Adapter, 0, 0xA100);
    BelmuPhyWrite(Adapter, 0, 0x6100);
  } else {
    BelmuPhyWrite(Adapter, 0x55, 0x1044);
    BelmuPhyWrite(Adapter, 0, 0x8100);
    BelmuPhyWrite(Adapter, 0, 0x4100);
  }
  (void)BelmuPhyRead(Adapter, 0);
  return true;
}

bool _HwqBelmuSetServerPhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed) {
  TraceSpeed("server", Speed);
  // Sets loopback ahead of the P102 script, which writes the same value again. At 10 Mbit/s that
  // script's write is the first one.
  if (Speed == 1000) {
    BelmuPhyWrite(Adapter, 0, 0x4140);
  } else if (Speed == 100) {
    BelmuPhyWrite(Adapter, 0, 0x6100);
  }
  const bool result = _HwqBelmuSetP102PhyLoopback(Adapter, Speed);
  // Wait for the MAC to see the looped link at the speed asked for; the answer stays that of
  // the script.
  for (uint32_t waited = 0; waited < 5000; waited += 10) {
    const uint32_t status = BelmuMacRead(Adapter, BELMU_REG_STATUS);
    if (status & 0x3) {
      HwqDebugPrint(0x101000, "Link seen after %d ms\n", waited);
      // Bit 7 of the status stands for 1000 and bit 6 for 100. At 10 Mbit/s there is no bit to
      // wait for, so seeing the link is enough.
      const bool done = Speed == 1000  ? (status & 0x80) != 0
                        : Speed == 100 ? (status & 0x40) != 0
                                       : true;
      if (done) {
        HwqDebugPrint(0x101000, "Loopback speed reached after %d ms\n", waited);
        break;
      }
    }
    HwqDelayMilliseconds(10);
  }
  return result;
}

bool _HwqBelmuSetChipsetPhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed) {
  sorvel_hw* hw = BelmuHw(Adapter);
  const bool interconnect = hw->phy.type == sorvel_phy_p103 || hw->phy.type == sorvel_phy_p106;
  if (interconnect) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Setting up the N102 interconnect loopback\n");
    // Bits 9 and 10 code the speed: 0 in 0x2190, 1 in 0x2390 and 2 in 0x2590. The link between MAC
    // and PHY is set before the PHY is looped, since the frames must cross it at the same speed.
    const uint16_t speed = Speed == 10 ? 0x2190 : Speed == 100 ? 0x2390 : 0x2590;
    uint16_t value = 0;
    (void)sorvel_write_n102_reg(hw, 0x1F, speed);
    (void)sorvel_read_n102_reg(hw, 2, &value);
    (void)sorvel_write_n102_reg(hw, 2, static_cast<uint16_t>(value & ~0x2));
    (void)sorvel_read_n102_reg(hw, 3, &value);
    (void)sorvel_write_n102_reg(hw, 3, static_cast<uint16_t>(value & ~0x1000));
    if (Speed < 1000) BelmuPhySet(Adapter, 16, 0x4000);
  }
  // A PHY type that is neither an interconnect type nor p104 falls through both tests, and the
  // call returns false without writing a register.
  bool result = false;
  if (interconnect) {
    result = _HwqBelmuSetServerPhyLoopback(Adapter, Speed);
  } else if (hw->phy.type == sorvel_phy_p104) {
    result = _HwqBelmuSetP104PhyLoopback(Adapter, Speed);
  }
  // Clears bit 19 and sets bit 15 of register 0x18, for a successful script alone.
  if (result) BelmuMacUpdate(Adapter, 0x18, 1u << 19, 1u << 15);
  return result;
}

bool _HwqBelmuSetPhyType9Loopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed) {
  HwqDebugPrint(BELMU_DEBUG_LINK, "Setting the P109 PHY into loopback\n");
  if (Speed == 10) {
    BelmuPhyWrite(Adapter, 0, 0x4100);
  } else if (Speed == 100) {
    BelmuPhyWrite(Adapter, 0, 0x6100);
  } else {
    // Any speed other than 10 or 100 is treated as gigabit, because this script has no speed
    // check.
    BelmuPhyWrite(Adapter, 20, 0x002C);
    BelmuPhyWrite(Adapter, 0, 0x4140);
  }
  // Pairs of selector for register 29 and value for register 30, written in this order.
  static const uint16_t kDebugWrites[][2] = {
      {0x0029, 0}, {0x0011, 0}, {0x000B, 0}, {0x0003, 0x03FF}};
  for (const auto& write : kDebugWrites) {
    BelmuPhyWrite(Adapter, 29, write[0]);
    BelmuPhyWrite(Adapter, 30, write[1]);
  }
  HwqDelayMilliseconds(250);
  // The same three paged writes end the external loopback script for this PHY; a change here may
  // be needed there too.
  BelmuPagedPhyWrite(Adapter, 0x301, 16, 0x21C0);
  BelmuPagedPhyWrite(Adapter, 0x308, 16, 0x0440);
  BelmuPagedPhyWrite(Adapter, 0x308, 18, 0x0101);
  HwqDelayMilliseconds(500);
  return true;
}

bool _HwqBelmuSetN103PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed) {
  if (BelmuHw(Adapter)->phy.type == sorvel_phy_p110) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Entering N103 special PHY setup\n");
    BelmuPhyClear(Adapter, 21, 0x8);
    BelmuPagedPhySet(Adapter, 0x308, 18, 0x1);
    BelmuPagedPhyWrite(Adapter, 0, 19, 0x8001);
  }
  // Speeds other than 10 and 100 loop at 1000 without an error.
  BelmuPhyWrite(Adapter, 0, Speed == 10 ? 0x4100 : Speed == 100 ? 0x6100 : 0x4140);
  HwqDelayMilliseconds(500);
  return true;
}

bool _HwqBelmuSetG131PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed) {
  if (!ValidSpeed(Speed)) {
    HwqDelayMicroseconds(500);
    return false;
  }
  TraceSpeed("G131", Speed);
  BelmuMacClear(Adapter, 0x18, 0x00C00000);
  const uint32_t speed_bits = Speed == 10 ? 0 : Speed == 100 ? 0x100 : 0x200;
  // The MAC gets 0x1801, 0x1901 or 0x1A01 for 10, 100 or 1000.
  BelmuSetCtrlSpeed(Adapter, speed_bits | 0x1801);
  uint16_t mode = 0;
  (void)HwqReadPhyRegister16Ex(Adapter, 2, 21, &mode);
  const uint16_t speed_mode = Speed == 10 ? 4 : Speed == 100 ? 5 : 6;
  // Bit 14 goes in along with the speed code: a register of 0 at 100 Mbit/s becomes 0x4005.
  BelmuPagedPhyWrite(Adapter, 2, 21, static_cast<uint16_t>((mode & ~0x7) | speed_mode | 0x4000));
  const uint16_t control = Speed == 10 ? 0x4100 : Speed == 100 ? 0x6100 : 0x4140;
  // Written first with the reset bit and then without it, 250 ms apart: at 100 Mbit/s that is
  // 0xE100 followed by 0x6100.
  BelmuPhyWrite(Adapter, 0, static_cast<uint16_t>(control | 0x8000));
  HwqDelayMilliseconds(250);
  BelmuPhyWrite(Adapter, 0, control);
  HwqDelayMilliseconds(250);
  HwqDelayMicroseconds(500);
  return true;
}

bool _HwqBelmuG102PhyLoopbackWorkaround(HWQ_ADAPTER_HANDLE Adapter) {
  BelmuMacSet(Adapter, BELMU_REG_CTRL, 0x1A81);
  BelmuPhyClear(Adapter, 16, 0x60);
  (void)sorvel_phy_sw_reset(BelmuHw(Adapter));
  // Repeated after the software reset above and again after the reset through register 0, since
  // either can drop the bits.
  G102Step(Adapter);
  BelmuPhyWrite(Adapter, 0, 0x8100);
  HwqDelayMicroseconds(500);
  G102Step(Adapter);
  _HwqBelmuSetPhyLoopbackDebugRegisters(Adapter);
  BelmuPhySet(Adapter, 0, 0x4000);
  G102Step(Adapter);
  // Success means that the writes held: the reset bit has cleared itself and left 0x0100 plus
  // loopback 0x4000, register 20 has the step's bits alone, and register 29 has the last debug
  // selector.
  return BelmuPhyRead(Adapter, 0) == 0x4100 && BelmuPhyRead(Adapter, 20) == 0x0070 &&
         BelmuPhyRead(Adapter, 29) == 0x001A;
}

bool _HwqBelmuSetPhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed) {
  sorvel_hw* hw = BelmuHw(Adapter);
  const uint32_t id = BelmuId(Adapter);
  const uint8_t stopped = Adapter->AdapterStopped;
  // Cleared while the scripts run and put back at the end, so each case must leave through break
  // and not return.
  Adapter->AdapterStopped = 0;
  const bool copper = HwqGetMediaType(Adapter) == 0;
  bool result = false;
  switch (id) {
    case BELMU_ID_G102:
      if (!copper) {
        NotSupported();
        break;
      }
      HwqDebugPrint(BELMU_DEBUG_LINK, "Enabling G102-{GC,PC} PHYloopback workaround\n");
      // One attempt may not take, so the workaround runs until its own check passes, ten times at
      // most. Speed is not used for this part.
      for (int attempt = 0; attempt < 10 && !result; ++attempt) {
        result = _HwqBelmuG102PhyLoopbackWorkaround(Adapter);
      }
      break;
    case BELMU_ID_G103:
      if (!copper) {
        NotSupported();
        break;
      }
      HwqDebugPrint(BELMU_DEBUG_LINK, "Enabling M88E1000 loopback mode.\n");
      result = _HwqBelmuSetM88PhyLoopback(Adapter, Speed);
      break;
    case BELMU_ID_G104:
    case BELMU_ID_G105:
    case BELMU_ID_G115:
      HwqDebugPrint(BELMU_DEBUG_LINK, "Enabling M88E1000 loopback mode.\n");
      result = _HwqBelmuSetM88PhyLoopback(Adapter, Speed);
      break;
    case BELMU_ID_G109:
    case BELMU_ID_G111:
    case BELMU_ID_G113:
      HwqDebugPrint(BELMU_DEBUG_LINK, "Enabling P102 loopback mode.\n");
      result = _HwqBelmuSetP102PhyLoopback(Adapter, Speed);
      break;
    case BELMU_ID_G116:
      HwqDebugPrint(BELMU_DEBUG_LINK, "Enabling P106 loopback mode.\n");
      result = _HwqBelmuSetP106PhyLoopback(Adapter, Speed);
      break;
    case BELMU_ID_G118:
      if (hw->phy.type == sorvel_phy_p103) {
        HwqDebugPrint(BELMU_DEBUG_LINK, "Enabling P102 loopback mode.\n");
        result = _HwqBelmuSetP102PhyLoopback(Adapter, Speed);
      } else {
        HwqDebugPrint(BELMU_DEBUG_LINK, "Enabling M88E1000 loopback mode.\n");
        result = _HwqBelmuSetG118PhyLoopback(Adapter, Speed);
      }
      break;
    case BELMU_ID_G126:
    case BELMU_ID_G127:
      HwqDebugPrint(BELMU_DEBUG_LINK, "Enabling the server PHY loopback mode.\n");
      result = _HwqBelmuSetServerPhyLoopback(Adapter, Speed);
      break;
    case BELMU_ID_G131:
    case BELMU_ID_G132:
      HwqDebugPrint(BELMU_DEBUG_LINK, "Enabling the G131/G132 PHY loopback mode.\n");
      result = _HwqBelmuSetG131PhyLoopback(Adapter, Speed);
      break;
    default:
      // Chipset parts share one branch for many ids, so here the PHY type chooses the script.
      if (BelmuIsChipsetLan(id)) {
        HwqDebugPrint(BELMU_DEBUG_LINK, "Chipset PHY type %d\n", static_cast<int>(hw->phy.type));
        // Tested before the general chipset script, which would also accept p106 but prepares it
        // differently.
        if (hw->phy.type == sorvel_phy_p106) {
          result = _HwqBelmuSetP106PhyLoopback(Adapter, Speed);
        } else if (hw->phy.type >= sorvel_phy_p107 && hw->phy.type <= sorvel_phy_g128) {
          result = _HwqBelmuSetN103PhyLoopback(Adapter, Speed);
        } else if (hw->phy.type == sorvel_phy_p109) {
          result = _HwqBelmuSetPhyType9Loopback(Adapter, Speed);
        } else {
          result = _HwqBelmuSetChipsetPhyLoopback(Adapter, Speed);
        }
        break;
      }
      HwqDebugPrint(BELMU_DEBUG_LINK, "Falling to DEFAULT PHY LB enable\n");
      if (hw->phy.type == sorvel_phy_m88) {
        HwqDebugPrint(BELMU_DEBUG_LINK, "Enabling M88E1000 loopback mode.\n");
        result = _HwqBelmuSetM88PhyLoopback(Adapter, Speed);
      } else {
        HwqDebugPrint(BELMU_DEBUG_LINK, "Enabling P102 loopback mode.\n");
        result = _HwqBelmuSetP102PhyLoopback(Adapter, Speed);
      }
      break;
  }
  Adapter->AdapterStopped = stopped;
  // After a failure LoopbackMode keeps its old value, although the script may already have changed
  // PHY and MAC registers.
  if (result) BelmuContext(Adapter)->LoopbackMode = BELMU_LOOPBACK_PHY;
  return result;
}

}  // extern "C"
