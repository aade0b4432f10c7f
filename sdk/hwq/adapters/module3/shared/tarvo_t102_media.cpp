// T102 media type by PHY and device id, and the physical layers of the port from its link mode.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"
#include "tarvo_t102.h"

namespace {

// Works out what kind of port the adapter has and which physical layers it supports. The media
// type comes from the PHY type if that is a copper one, otherwise from a table keyed by device id.
// The physical layers come from the link-mode fields of the two link-control registers, and where
// those point to a pluggable module the answer is left to the generic SFP routine.
struct MediaRow {
  uint16_t device_id;
  tarvo_media_type media;
};
// Searched from the top with the first match winning, so a device id should appear only once. An
// id that is not listed gives the unknown media type.
constexpr MediaRow kMedia[] = {
    {0x10D8, tarvo_media_backplane},  {0x10F7, tarvo_media_backplane},
    {0x10F8, tarvo_media_backplane},  {0x10FC, tarvo_media_backplane},
    {0x1514, tarvo_media_backplane},  {0x1517, tarvo_media_backplane},
    {0x152A, tarvo_media_backplane},  {0x10F9, tarvo_media_cx4},
    {0x10FA, tarvo_media_copper},     {0x151C, tarvo_media_copper},
    {0x10FB, tarvo_media_fiber},      {0x1507, tarvo_media_fiber},
    {0x1529, tarvo_media_fiber},      {0x154A, tarvo_media_fiber},
    {0x154D, tarvo_media_fiber},      {0x1557, tarvo_media_fiber},
    {0xF0C4, tarvo_media_fiber},      {0x154F, tarvo_media_fiber_plain},
    {0x1558, tarvo_media_fiber_qsfp}, {0x155D, tarvo_media_fiber_fixed},
};

// Link modes (bits 13-15 of the link-control register).
constexpr uint32_t kLms1gNoAutoneg = 0x0000;
constexpr uint32_t kLms10gNoAutoneg = 0x2000;
constexpr uint32_t kLms1gAutoneg = 0x4000;
constexpr uint32_t kLms10gSerial = 0x6000;
constexpr uint32_t kLmsKx4AnAutoneg = 0x8000;
constexpr uint32_t kLmsKx4AnWith1gAutoneg = 0xC000;

constexpr uint32_t kAutocKxSupport = 0x00000200;   // bit 9
// Selects the 10 Gb/s interface and is only looked at in the 10 Gb/s mode without autonegotiation.
constexpr uint32_t kAutoc10gPmaMask = 0x00000180;  // bits 7-8
constexpr uint32_t kAutoc10gPmaCx4 = 0x00000100;
constexpr uint32_t kAutoc10gPmaKx4 = 0x00000080;
constexpr uint32_t kAutoc10gPmaXaui = 0x00000000;
constexpr uint32_t kAutoc2SerialSelectMask = 0x00030000;  // bits 16-17
constexpr uint32_t kAutocKx = 0x40000000;                 // bit 30
constexpr uint32_t kAutocKx4 = 0x80000000;                // bit 31
constexpr uint32_t kAutocKr = 0x00010000;                 // bit 16

}  // namespace

extern "C" {

// The result can change once the PHY is identified, because a copper PHY overrides the table; code
// that depends on it has to ask again afterwards.
uint32_t tarvo_get_media_type_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  switch (hw->phy.type) {
    case tarvo_phy_tn:
    case tarvo_phy_copper:
    case tarvo_phy_generic_copper:
      return tarvo_media_copper;
    default:
      break;
  }
  for (const MediaRow& row : kMedia) {
    if (row.device_id != hw->device_id) continue;
    // A side effect that tarvo_init_mac_link_ops_t102 counts on: it asks for the media type before
    // it tests this flag.
    if (row.media == tarvo_media_fiber_fixed) hw->phy.multispeed_fiber = true;
    return row.media;
  }
  return tarvo_media_unknown;
}

uint32_t tarvo_get_supported_physical_layer_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const uint32_t autoc = tarvo_read_reg(hw, TARVO_AUTOC);
  const uint32_t autoc2 = tarvo_read_reg(hw, TARVO_AUTOC2);
  (void)TARVO_CALL(hw, phy, identify, TARVO_NOT_IMPLEMENTED);

  // Identification has just run and may have set the type, so this test must follow it. Its status
  // is ignored; only the resulting type counts.
  switch (hw->phy.type) {
    case tarvo_phy_tn:
    case tarvo_phy_copper:
    case tarvo_phy_generic_copper:
      return tarvo_copper_physical_layer(hw);
    default:
      break;
  }

  switch (autoc & TARVO_AUTOC_LMS_MASK) {
    case kLms1gNoAutoneg:
    case kLms1gAutoneg:
      // Bit 9 set means a 1 Gb/s backplane link; clear, the layer depends on the plugged module.
      if ((autoc & kAutocKxSupport) != 0)
        return TARVO_PHYSICAL_LAYER_1000BASE_KX | TARVO_PHYSICAL_LAYER_1000BASE_BX;
      return tarvo_get_supported_phy_sfp_layer_generic(hw);
    case kLms10gNoAutoneg:
      // For example 0x2100 selects CX4, 0x2080 KX4 and 0x2000 XAUI; with both field bits set no
      // layer is reported.
      switch (autoc & kAutoc10gPmaMask) {
        case kAutoc10gPmaCx4:
          return TARVO_PHYSICAL_LAYER_10GBASE_CX4;
        case kAutoc10gPmaKx4:
          return TARVO_PHYSICAL_LAYER_10GBASE_KX4;
        case kAutoc10gPmaXaui:
          return TARVO_PHYSICAL_LAYER_10GBASE_XAUI;
        default:
          return 0;
      }
    case kLms10gSerial:
      // A zero serial selection means KR on the backplane; any other value leads to the module's
      // own layers.
      if ((autoc2 & kAutoc2SerialSelectMask) == 0) return TARVO_PHYSICAL_LAYER_10GBASE_KR;
      return tarvo_get_supported_phy_sfp_layer_generic(hw);
    case kLmsKx4AnAutoneg:
    case kLmsKx4AnWith1gAutoneg: {
      // Adds up what the port advertises: 0xC001C000 reports KX, KX4 and KR together, and with
      // none of the three bits set the result is 0.
      uint32_t layer = 0;
      if ((autoc & kAutocKx) != 0) layer |= TARVO_PHYSICAL_LAYER_1000BASE_KX;
      if ((autoc & kAutocKx4) != 0) layer |= TARVO_PHYSICAL_LAYER_10GBASE_KX4;
      if ((autoc & kAutocKr) != 0) layer |= TARVO_PHYSICAL_LAYER_10GBASE_KR;
      return layer;
    }
    default:
      return 0;
  }
}

}  // extern "C"
