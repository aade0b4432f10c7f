// Identification of the pluggable SFP+ and QSFP+ modules from their EEPROM bytes: the module
// class (SFP type, per LAN id), the PHY type by cable kind and vendor, the multispeed flag and
// whether the module is accepted; and the physical layers a module offers.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_i2c.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

// Identification bytes.
constexpr uint8_t kSfpIdentifier = 0x00;
constexpr uint8_t kSfp10gCompliance = 0x03;
constexpr uint8_t kSfp1gCompliance = 0x06;
constexpr uint8_t kSfpCableTechnology = 0x08;
constexpr uint8_t kSfpCableSpec = 0x3C;
constexpr uint8_t kSfpOui[3] = {0x25, 0x26, 0x27};
constexpr uint8_t kQsfpConnector = 0x82;
constexpr uint8_t kQsfpCompliance = 0x83;
constexpr uint8_t kQsfp1gCompliance = 0x86;
constexpr uint8_t kQsfpCableLength = 0x92;
constexpr uint8_t kQsfpDeviceTech = 0x93;
constexpr uint8_t kQsfpOui[3] = {0xA5, 0xA6, 0xA7};

constexpr uint8_t kIdSfp = 0x03;
constexpr uint8_t kIdQsfpPlus = 0x0D;
constexpr uint8_t kSfp10gSr = 0x10, kSfp10gLr = 0x20, kSfp10gThird = 0x80;
constexpr uint8_t kSfp1gSx = 0x01, kSfp1gLx = 0x02, kSfp1gT = 0x08;
constexpr uint8_t kSfpPassiveCable = 0x04, kSfpActiveCable = 0x08;
constexpr uint8_t kSfpActiveCableSpec = 0x04;
constexpr uint8_t kQsfpActiveCable = 0x01, kQsfpPassiveCopper = 0x08;
constexpr uint8_t kQsfp10gSr = 0x10, kQsfp10gLr = 0x20;
constexpr uint8_t kQsfpNoSeparableConnector = 0x23;
constexpr uint16_t kCapsAllowAnySfp = 0x1;

constexpr uint32_t kOuiVendorA = 0x00407600;  // passive cables
constexpr uint32_t kOuiVendorB = 0x00176A00;
constexpr uint32_t kOuiVendorC = 0x00906500;
constexpr uint32_t kOuiOwn = 0x001B2100;

// PHY types of the module classes.
constexpr tarvo_phy_type kPhySfpPassiveVendorA = static_cast<tarvo_phy_type>(11);
constexpr tarvo_phy_type kPhySfpPassive = static_cast<tarvo_phy_type>(12);
constexpr tarvo_phy_type kPhySfpActive = static_cast<tarvo_phy_type>(13);
constexpr tarvo_phy_type kPhySfpVendorB = static_cast<tarvo_phy_type>(14);
constexpr tarvo_phy_type kPhySfpVendorC = static_cast<tarvo_phy_type>(15);
constexpr tarvo_phy_type kPhySfpVendorCActive = static_cast<tarvo_phy_type>(16);
constexpr tarvo_phy_type kPhySfpOptical = static_cast<tarvo_phy_type>(17);
constexpr tarvo_phy_type kPhySfpOwn = static_cast<tarvo_phy_type>(18);
constexpr tarvo_phy_type kPhyQsfpPassive = static_cast<tarvo_phy_type>(19);
constexpr tarvo_phy_type kPhyQsfpActive = static_cast<tarvo_phy_type>(20);
constexpr tarvo_phy_type kPhyQsfpOwn = static_cast<tarvo_phy_type>(21);
constexpr tarvo_phy_type kPhyQsfpOptical = static_cast<tarvo_phy_type>(22);

const char kUntestedModuleWarning[] =
    "WARNING: Orvik (R) Network Connections are quality tested using Orvik (R) Ethernet Optics. "
    "Using untested modules is not supported and may cause unstable operation or damage to the "
    "module or the adapter. Orvik Corporation is not responsible for any harm caused by using "
    "untested modules.\n";

// The class value for this port: the first of the pair on LAN id 0, the second on LAN id 1.
uint32_t ForPort(const tarvo_hw* hw, uint32_t lan0) {
  // Classes from 3 upwards come in pairs, so ForPort(hw, 5) gives 5 on LAN id 0 and 6 on any other
  // LAN id.
  return hw->bus.lan_id == 0 ? lan0 : lan0 + 1;
}

// Packs the three bytes into the top 24 bits and leaves the low byte zero, which is the layout of
// the kOui constants: 0x00, 0x1B, 0x21 becomes 0x001B2100.
uint32_t OuiOf(const uint8_t bytes[3]) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8;
}

bool ReadModuleByte(tarvo_hw* hw, uint8_t offset, uint8_t* value) {
  *value = 0;
  return TARVO_CALL(hw, phy, read_i2c_eeprom, TARVO_NOT_IMPLEMENTED, offset, value) ==
         TARVO_SUCCESS;
}

// The call's result is dropped because caps starts at 0: if nothing is written to it, the answer
// is that untested modules are not allowed.
bool ModuleAllowedByCaps(tarvo_hw* hw) {
  uint16_t caps = 0;
  (void)TARVO_CALL(hw, mac, get_device_caps, TARVO_NOT_IMPLEMENTED, &caps);
  return (caps & kCapsAllowAnySfp) != 0;
}

// A module outside the accepted classes: used after a warning when the caller allows it.
int32_t AcceptUntested(tarvo_hw* hw, const char* caller, const char* refusal) {
  // Acceptance leaves phy.type as the caller set it. Refusal replaces it with the unsupported type
  // but keeps the sfp_type already stored.
  if (hw->allow_unsupported_sfp) {
    TARVO_DEBUGOUT_AS(caller, "%s", kUntestedModuleWarning);
    return TARVO_SUCCESS;
  }
  TARVO_DEBUGOUT_AS(caller, "%s", refusal);
  hw->phy.type = tarvo_phy_sfp_unsupported;
  return TARVO_ERR_SFP_NOT_SUPPORTED;
}

int32_t SfpAbsent(tarvo_hw* hw) {
  hw->phy.sfp_type = TARVO_SFP_TYPE_NOT_PRESENT;
  // A PHY of type tarvo_phy_nl keeps its type and id even with no module, matching the SFP
  // identification, which does not assign them for that type either. Other types fall back to
  // unknown so that stale module data does not survive removal.
  if (hw->phy.type != tarvo_phy_nl) {
    hw->phy.id = 0;
    hw->phy.type = tarvo_phy_unknown;
  }
  return TARVO_ERR_SFP_NOT_PRESENT;
}

uint32_t SfpTypeOf(const tarvo_hw* hw, uint8_t comp_10g, uint8_t comp_1g, uint8_t cable,
                   uint8_t cable_spec) {
  // This MAC type has its own unpaired classes 0 to 2, independent of the LAN id, and does not
  // look at active cables or 1G codes.
  if (hw->mac.type == tarvo_mac_t101) {
    if ((cable & kSfpPassiveCable) != 0) return 0;
    if ((comp_10g & kSfp10gSr) != 0) return 1;
    if ((comp_10g & kSfp10gLr) != 0) return 2;
    return TARVO_SFP_TYPE_NOT_KNOWN;
  }
  // The order of the tests decides modules that set several bits. Cables come first, then 10G
  // codes, then 1G codes: an optic with comp_10g 0x10 and comp_1g 0x01 on LAN id 1 becomes class
  // 6, not 12.
  if ((cable & kSfpPassiveCable) != 0) return ForPort(hw, 3);
  if ((cable & kSfpActiveCable) != 0)
    return (cable_spec & kSfpActiveCableSpec) != 0 ? ForPort(hw, 7) : TARVO_SFP_TYPE_NOT_KNOWN;
  if ((comp_10g & (kSfp10gSr | kSfp10gLr)) != 0) return ForPort(hw, 5);
  if ((comp_10g & kSfp10gThird) != 0) return ForPort(hw, 15);
  if ((comp_1g & kSfp1gT) != 0) return ForPort(hw, 9);
  if ((comp_1g & kSfp1gSx) != 0) return ForPort(hw, 11);
  if ((comp_1g & kSfp1gLx) != 0) return ForPort(hw, 13);
  return TARVO_SFP_TYPE_NOT_KNOWN;
}

// Both speeds must be offered for the same kind of optic: 1G SX with 10G SR, or 1G LX with 10G LR.
// A mix such as SX with LR does not count.
bool MultispeedOptics(uint8_t comp_1g, uint8_t comp_10g) {
  return ((comp_1g & kSfp1gSx) != 0 && (comp_10g & kSfp10gSr) != 0) ||
         ((comp_1g & kSfp1gLx) != 0 && (comp_10g & kSfp10gLr) != 0);
}

}  // namespace

extern "C" {

int32_t tarvo_identify_module_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  switch (tarvo_get_media_type(hw)) {
    case tarvo_media_fiber:
      return tarvo_identify_sfp_module_generic(hw);
    case tarvo_media_fiber_qsfp:
      return tarvo_identify_qsfp_module_generic(hw);
    default:
      hw->phy.sfp_type = TARVO_SFP_TYPE_NOT_PRESENT;
      return TARVO_ERR_SFP_NOT_PRESENT;
  }
}

int32_t tarvo_identify_sfp_module_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // Saved before anything below changes sfp_type, so that the new class can be compared with the
  // one from the last identification.
  const uint32_t previous = hw->phy.sfp_type;
  if (tarvo_get_media_type(hw) != tarvo_media_fiber) {
    hw->phy.sfp_type = TARVO_SFP_TYPE_NOT_PRESENT;
    return TARVO_ERR_SFP_NOT_PRESENT;
  }
  // ForPort reads hw->bus.lan_id when the class is chosen, so this has to run before SfpTypeOf.
  TARVO_RUN(hw, mac, set_lan_id);

  uint8_t identifier = 0, comp_1g = 0, comp_10g = 0, cable = 0;
  if (!ReadModuleByte(hw, kSfpIdentifier, &identifier)) return SfpAbsent(hw);
  if (identifier != kIdSfp) {
    hw->phy.type = tarvo_phy_sfp_unsupported;
    return TARVO_ERR_SFP_NOT_SUPPORTED;
  }
  if (!ReadModuleByte(hw, kSfp1gCompliance, &comp_1g) ||
      !ReadModuleByte(hw, kSfp10gCompliance, &comp_10g) ||
      !ReadModuleByte(hw, kSfpCableTechnology, &cable))
    return SfpAbsent(hw);

  uint8_t cable_spec = 0;
  // The extra byte matters only where SfpTypeOf looks at it: an active cable, not also marked
  // passive, on a MAC other than t101. A value of 0 lacks the 0x04 bit and so leads to the
  // not-known class.
  if (hw->mac.type != tarvo_mac_t101 && (cable & kSfpPassiveCable) == 0 &&
      (cable & kSfpActiveCable) != 0)
    (void)ReadModuleByte(hw, kSfpCableSpec, &cable_spec);  // its error leaves 0
  hw->phy.sfp_type = SfpTypeOf(hw, comp_10g, comp_1g, cable, cable_spec);
  // The flag is raised on a change and never cleared here, so a pending set-up survives a repeated
  // identification that finds the same class.
  if (hw->phy.sfp_type != previous) hw->phy.sfp_setup_needed = true;
  hw->phy.multispeed_fiber = MultispeedOptics(comp_1g, comp_10g);

  const bool passive = (cable & kSfpPassiveCable) != 0;
  const bool active = (cable & kSfpActiveCable) != 0;
  // The vendor bytes are not read for tarvo_phy_nl, whose type and id must stay as they are. The
  // class and the multispeed flag above are still updated for it.
  if (hw->phy.type != tarvo_phy_nl) {
    hw->phy.id = identifier;
    uint8_t oui[3] = {};
    for (int i = 0; i < 3; ++i)
      if (!ReadModuleByte(hw, kSfpOui[i], &oui[i])) return SfpAbsent(hw);
    switch (OuiOf(oui)) {
      case kOuiVendorA:
        // A module of this vendor that is not a passive cable leaves phy.type at its earlier
        // value.
        if (passive) hw->phy.type = kPhySfpPassiveVendorA;
        break;
      case kOuiVendorB:
        hw->phy.type = kPhySfpVendorB;
        break;
      case kOuiVendorC:
        hw->phy.type = active ? kPhySfpVendorCActive : kPhySfpVendorC;
        break;
      case kOuiOwn:
        hw->phy.type = kPhySfpOwn;
        break;
      default:
        hw->phy.type = passive ? kPhySfpPassive : active ? kPhySfpActive : kPhySfpOptical;
        break;
    }
  }

  // Acceptance is tried from the broadest rule to the narrowest. Cables pass whatever their
  // vendor, and on the t101 MAC so does every module that got this far.
  if (passive || active || hw->mac.type == tarvo_mac_t101) return TARVO_SUCCESS;
  if (ModuleAllowedByCaps(hw)) return TARVO_SUCCESS;
  // This range covers the paired classes that SfpTypeOf starts at 9, 11, 13 and 15, that is the
  // three 1G kinds and the 0x80 10G code. A plain SR or LR optic has class 5 or 6 and so still
  // needs the vendor check below or the caller's permission.
  if (hw->phy.sfp_type >= 9 && hw->phy.sfp_type <= 16) return TARVO_SUCCESS;
  if (hw->phy.type == kPhySfpOwn) return TARVO_SUCCESS;
  return AcceptUntested(hw, __func__, "SFP+ module not supported\n");
}

int32_t tarvo_identify_qsfp_module_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const uint32_t previous = hw->phy.sfp_type;
  if (tarvo_get_media_type(hw) != tarvo_media_fiber_qsfp) {
    hw->phy.sfp_type = TARVO_SFP_TYPE_NOT_PRESENT;
    return TARVO_ERR_SFP_NOT_PRESENT;
  }
  TARVO_RUN(hw, mac, set_lan_id);

  uint8_t identifier = 0, compliance = 0, comp_1g = 0;
  if (!ReadModuleByte(hw, kSfpIdentifier, &identifier)) return SfpAbsent(hw);
  if (identifier != kIdQsfpPlus) {
    hw->phy.type = tarvo_phy_sfp_unsupported;
    return TARVO_ERR_SFP_NOT_SUPPORTED;
  }
  hw->phy.id = identifier;
  if (!ReadModuleByte(hw, kQsfpCompliance, &compliance) ||
      !ReadModuleByte(hw, kQsfp1gCompliance, &comp_1g))
    return SfpAbsent(hw);

  // Kept for the end of the function, where it separates optics, which need a vendor check, from
  // cables, which do not.
  const bool optics = (compliance & (kQsfp10gSr | kQsfp10gLr)) != 0;
  if ((compliance & kQsfpPassiveCopper) != 0) {
    hw->phy.type = kPhyQsfpPassive;
    hw->phy.sfp_type = ForPort(hw, 3);
  } else if (optics) {
    hw->phy.sfp_type = ForPort(hw, 5);
  } else {
    bool active = (compliance & kQsfpActiveCable) != 0;
    if (!active) {
      uint8_t connector = 0, length = 0, technology = 0;
      (void)ReadModuleByte(hw, kQsfpConnector, &connector);
      (void)ReadModuleByte(hw, kQsfpCableLength, &length);
      (void)ReadModuleByte(hw, kQsfpDeviceTech, &technology);
      // Second chance for an active cable that does not set the compliance bit: connector 0x23, a
      // non-zero length and a zero upper nibble in the technology byte. Technology 0x0F passes,
      // since 0x0F >> 4 is 0, while 0x10 gives 1 and fails. A connector or length left at 0 by an
      // unsuccessful read also fails the test.
      active = connector == kQsfpNoSeparableConnector && length != 0 && (technology >> 4) == 0;
    }
    if (!active) {
      hw->phy.type = tarvo_phy_sfp_unsupported;
      return TARVO_ERR_SFP_NOT_SUPPORTED;
    }
    hw->phy.type = kPhyQsfpActive;
    hw->phy.sfp_type = ForPort(hw, 7);
  }
  if (hw->phy.sfp_type != previous) hw->phy.sfp_setup_needed = true;
  // The compliance byte can stand in for comp_10g because the QSFP SR and LR bits have the same
  // values, 0x10 and 0x20, as the SFP ones that MultispeedOptics tests.
  hw->phy.multispeed_fiber = MultispeedOptics(comp_1g, compliance);

  if (!optics) return TARVO_SUCCESS;  // cables
  uint8_t oui[3] = {};
  for (int i = 0; i < 3; ++i)
    if (!ReadModuleByte(hw, kQsfpOui[i], &oui[i])) return SfpAbsent(hw);
  // The type must be set before the acceptance test, which compares it with kPhyQsfpOwn. If
  // AcceptUntested then refuses the module, it overwrites this value.
  hw->phy.type = OuiOf(oui) == kOuiOwn ? kPhyQsfpOwn : kPhyQsfpOptical;
  if (ModuleAllowedByCaps(hw) || hw->phy.type == kPhyQsfpOwn) return TARVO_SUCCESS;
  return AcceptUntested(hw, __func__, "QSFP module not supported\n");
}

// Identifies the module again, ignoring the result, and works from the sfp_type and phy.type left
// in hw. For optics it rereads the compliance bytes, because those types record the vendor and not
// the reach. Types without a case, such as tarvo_phy_sfp_unsupported, give 0.
uint32_t tarvo_get_supported_phy_sfp_layer_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  (void)TARVO_CALL(hw, phy, identify_sfp, TARVO_NOT_IMPLEMENTED);
  if (hw->phy.sfp_type == TARVO_SFP_TYPE_NOT_PRESENT) return 0;
  uint8_t first = 0, second = 0;
  switch (static_cast<uint32_t>(hw->phy.type)) {
    case 11:
    case 12:
    case 19:
      return 0x8;  // SFP+ direct-attach cable
    case 13:
    case 16:
    case 20:
      return 0x2000;  // active cable
    case 21:
    case 22:
      (void)ReadModuleByte(hw, kQsfpCompliance, &first);
      if ((first & kQsfp10gSr) != 0) return 0x40;
      if ((first & kQsfp10gLr) != 0) return 0x10;
      return 0;
    case 14:
    case 15:
    case 17:
    case 18:
      (void)ReadModuleByte(hw, kSfp10gCompliance, &first);
      (void)ReadModuleByte(hw, kSfp1gCompliance, &second);
      // One layer is returned, not a combination, and 10G wins: a module with 10G code 0x10 and 1G
      // code 0x01 reports 0x40, not 0x4000.
      if ((first & kSfp10gSr) != 0) return 0x40;
      if ((first & kSfp10gLr) != 0) return 0x10;
      if ((second & kSfp1gT) != 0) return 0x2;
      if ((second & kSfp1gSx) != 0) return 0x4000;
      return 0;
    default:
      return 0;
  }
}

int32_t tarvo_read_i2c_eeprom_generic(tarvo_hw* hw, uint8_t offset, uint8_t* data) {
  TARVO_DEBUGFUNC();
  return TARVO_CALL(hw, phy, read_i2c_byte, TARVO_NOT_IMPLEMENTED, offset,
                    TARVO_I2C_EEPROM_DEV_ADDR, data);
}

// Differs from tarvo_read_i2c_eeprom_generic in the device address alone, so the same offset
// selects a byte behind the second address.
int32_t tarvo_read_i2c_sff8472_generic(tarvo_hw* hw, uint8_t offset, uint8_t* data) {
  TARVO_DEBUGFUNC();
  return TARVO_CALL(hw, phy, read_i2c_byte, TARVO_NOT_IMPLEMENTED, offset,
                    TARVO_I2C_EEPROM_DEV_ADDR2, data);
}

int32_t tarvo_write_i2c_eeprom_generic(tarvo_hw* hw, uint8_t offset, uint8_t data) {
  TARVO_DEBUGFUNC();
  return TARVO_CALL(hw, phy, write_i2c_byte, TARVO_NOT_IMPLEMENTED, offset,
                    TARVO_I2C_EEPROM_DEV_ADDR, data);
}

}  // extern "C"
