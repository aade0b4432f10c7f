// The read-only side of the copper PHYs after link-up: downshift, polarity, cable length and
// the PHY information the families' get_info slots fill.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"

namespace {

// Turns raw PHY status registers into the link facts kept in hw->phy: downshift, polarity,
// crossover, cable length and receiver states. Each get_phy_info function first requires link,
// then settles polarity, then reads crossover and speed. Only at 1000 Mb/s does it go on to
// ReadGigabitState, which calls the cable-length slot and reads the receiver states; at other
// speeds those fields are marked undefined. The polarity and cable-length functions can also be
// called alone, and a failed register read ends the sequence with its error, leaving fields not
// yet reached at their old values.
constexpr uint16_t kM88DownshiftBit = 1u << 5;
constexpr uint16_t kP101DownshiftBit = 1u << 15;
// This and the next constant are the same bit in different registers: reversed polarity in the
// status register, correction enabled in the control register.
constexpr uint16_t kM88PolarityReversed = 1u << 1;
constexpr uint16_t kM88PolarityReversalBit = 1u << 1;
constexpr uint16_t kM88Mdix = 1u << 6;
// The m88 and P101 kinds both keep speed in bits 15:14 but code it differently: 1000 Mb/s is 2
// (0x8000) on m88 and 3 (0xC000) on P101. The whole field has to be compared, not a single bit.
constexpr uint16_t kSpeedMask = 3u << 14;
constexpr uint16_t kM88Speed1000 = 2u << 14;
constexpr uint16_t kP101Speed1000 = 3u << 14;
// Four bits, 6 to 3; SetPolarity reports reversed when at least one is set.
constexpr uint16_t kP101PcsPolarityMask = 0x0078;
constexpr uint16_t kP101PolarityReversed = 1u << 1;
constexpr uint16_t kP101Mdix = 1u << 11;
constexpr uint16_t kP104PolarityCorrected = 1u << 8;  // register 16
// Equal in value to kP104Mdix but read from another register, so the two are not interchangeable.
constexpr uint16_t kP104PolarityReversed = 1u << 5;   // register 17
constexpr uint16_t kP104PolarityCorrectionOff = 1u << 4;
constexpr uint16_t kP104Mdix = 1u << 5;  // register 28
constexpr uint16_t kP107PolarityReversed = 1u << 10;
constexpr uint16_t kP107Mdix = 1u << 11;
constexpr uint16_t kP107SpeedMask = 3u << 8;
constexpr uint16_t kP107Speed1000 = 2u << 8;
constexpr uint16_t kM88CableLengthShift = 7;
constexpr uint16_t kM88CableLengthMask = 7u << 7;
constexpr uint16_t kGen2CableUnitMetres = 1u << 10;  // clear: centimetres
constexpr uint32_t kGen2CablePage = 7;
constexpr uint32_t kGen2CableUnitReg = 21;
constexpr uint32_t kGen2CableLengthBase = 16;
constexpr uint32_t kGen2C90CablePage = 5;
constexpr uint32_t kGen2C90CableReg = 26;
// P108 numbering puts the page in the upper half, so 0x70010 is page 7, register 16, and 0x70015
// is page 7, register 21. These are the same places the paged constants above name.
constexpr uint32_t kP108CableLengthBase = 0x70010;
constexpr uint32_t kP108CableUnit = 0x70015;

// Entry i is the lower bound of range i and entry i + 1 its upper bound, so seven entries describe
// six ranges.
constexpr uint16_t kM88CableTable[] = {0, 50, 80, 110, 140, 140, 255};
constexpr uint16_t kM88CableTableLast = 5;  // indexes above it have no upper bound

// Indexed by the 7-bit gain value from an AGC register. The values are not in rising order (index
// 31 gives 41, index 32 gives 6), so readings must be compared by table value and not by index.
constexpr uint16_t kP101AgcTable[] = {
    0,   0,  0,   0,   0,   0,   0,   0,   3,   5,   8,   11,  13,  16,  18,  21,  0,   0,   0,
    3,   6,  10,  13,  16,  19,  23,  26,  29,  32,  35,  38,  41,  6,   10,  14,  18,  22,  26,
    30,  33, 37,  41,  44,  48,  51,  54,  58,  61,  21,  26,  31,  35,  40,  44,  49,  53,  57,
    61,  65, 68,  72,  75,  79,  82,  40,  45,  51,  56,  61,  66,  70,  75,  79,  83,  87,  91,
    94,  98, 101, 104, 60,  66,  72,  77,  82,  87,  92,  96,  100, 104, 108, 111, 114, 117, 119,
    121, 83, 89,  95,  100, 105, 109, 113, 116, 119, 122, 124, 104, 109, 114, 118, 121, 124};
constexpr uint16_t kP101AgcTableLast = 112;
static_assert(sizeof(kP101AgcTable) / sizeof(kP101AgcTable[0]) == kP101AgcTableLast + 1);
// One register for each of the four gain readings that sorvel_get_cable_length_p101_2 combines.
constexpr uint32_t kP101AgcRegs[] = {0x11B1, 0x12B1, 0x14B1, 0x18B1};
constexpr uint16_t kP101AgcShift = 9;
constexpr uint16_t kP101AgcMask = 0x7F;
// Margin put on both sides of the averaged length to form the minimum and maximum.
constexpr uint16_t kP101AgcRange = 15;

// Fills the three cable-length fields from an m88 table index; -2 past the table.
int32_t SetFromM88Table(sorvel_hw* hw, uint16_t index) {
  // The field is 3 bits wide, so 6 and 7 can occur; index 6 would read past the table at index +
  // 1. The length fields keep their old values on this error.
  if (index > kM88CableTableLast) return SORVEL_ERR_PHY;
  hw->phy.min_cable_length = kM88CableTable[index];
  hw->phy.max_cable_length = kM88CableTable[index + 1];
  // Index 1 gives 50 to 80 and a midpoint of 65; index 5 gives 140 to 255 and 197, rounded down.
  hw->phy.cable_length = (hw->phy.min_cable_length + hw->phy.max_cable_length) / 2;
  return SORVEL_SUCCESS;
}

// The second-generation length registers count centimetres unless the unit bit says metres.
void SetMeasuredLength(sorvel_hw* hw, uint16_t length, uint16_t unit) {
  // Integer division drops the part metre: 4250 centimetres becomes 42.
  const uint16_t metres = (unit & kGen2CableUnitMetres) ? length : length / 100;
  // A measured length has no range, so all three fields get the same value.
  hw->phy.cable_length = metres;
  hw->phy.min_cable_length = metres;
  hw->phy.max_cable_length = metres;
}

// Used when the link is not at 1000 Mb/s, so that values from an earlier gigabit link do not
// linger. The minimum and maximum lengths are not touched.
void SetRxUndefined(sorvel_hw* hw) {
  hw->phy.cable_length = SORVEL_CABLE_LENGTH_UNDEFINED;
  hw->phy.local_rx = sorvel_1000t_rx_status_undefined;
  hw->phy.remote_rx = sorvel_1000t_rx_status_undefined;
}

// At 1000 Mb/s: cable length through the kind's slot, then the receiver states.
int32_t ReadGigabitState(sorvel_hw* hw) {
  // A kind without a cable-length slot still gets its receiver states; cable_length then keeps its
  // old value. If the slot fails, the receiver states are not read at all, and the error becomes
  // the result of the whole get_phy_info call.
  int32_t ret_val =
      hw->phy.ops.get_cable_length != nullptr ? hw->phy.ops.get_cable_length(hw) : SORVEL_SUCCESS;
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t data = 0;
  ret_val = hw->phy.ops.read_reg(hw, SORVEL_PHY_1000T_STATUS, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  hw->phy.local_rx = (data & SORVEL_SR_1000T_LOCAL_RX_STATUS) ? sorvel_1000t_rx_status_ok
                                                              : sorvel_1000t_rx_status_not_ok;
  hw->phy.remote_rx = (data & SORVEL_SR_1000T_REMOTE_RX_STATUS) ? sorvel_1000t_rx_status_ok
                                                                : sorvel_1000t_rx_status_not_ok;
  return SORVEL_SUCCESS;
}

// One immediate link poll; -3 with the message when there is no link.
int32_t RequireLink(sorvel_hw* hw, const char* caller) {
  bool link = false;
  const int32_t ret_val = sorvel_phy_has_link_generic(hw, 1, 0, &link);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // No link is a separate error from a failed register read, although both stop the caller before
  // it fills in its fields.
  if (!link) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Phy info is only valid if link is up\n", caller);
    return SORVEL_ERR_CONFIG;
  }
  return SORVEL_SUCCESS;
}

// Any bit of the mask counts as reversed, which suits both single-bit flags and the multi-bit P101
// gigabit mask. With mask 0x0078, a register value of 0x0010 gives reversed and 0x0007 gives
// normal. A failed read leaves cable_polarity as it was.
int32_t SetPolarity(sorvel_hw* hw, uint32_t reg, uint16_t mask) {
  uint16_t data = 0;
  const int32_t ret_val = hw->phy.ops.read_reg(hw, reg, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  hw->phy.cable_polarity =
      (data & mask) ? sorvel_rev_polarity_reversed : sorvel_rev_polarity_normal;
  return SORVEL_SUCCESS;
}

// Reads a length and a unit register on a page of the second-generation page select, putting
// the page back afterwards.
int32_t ReadPagedLength(sorvel_hw* hw) {
  sorvel_phy_info& phy = hw->phy;
  uint16_t saved_page = 0;
  // The current page is read first because other code may rely on it; it is written back as the
  // last step.
  int32_t ret_val = phy.ops.read_reg(hw, SORVEL_M88_PAGE_SELECT, &saved_page);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = phy.ops.write_reg(hw, SORVEL_M88_PAGE_SELECT, kGen2CablePage);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t length = 0;
  // The length register depends on the PHY's own address: address 1 reads register 17. The unit
  // register below is the same for all addresses.
  ret_val = phy.ops.read_reg(hw, kGen2CableLengthBase + phy.addr, &length);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t unit = 0;
  ret_val = phy.ops.read_reg(hw, kGen2CableUnitReg, &unit);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  SetMeasuredLength(hw, length, unit);
  // The result of putting the page back is returned, so a failure here is reported even though the
  // length fields are already filled.
  return phy.ops.write_reg(hw, SORVEL_M88_PAGE_SELECT, saved_page);
}

}  // namespace

extern "C" {

// Only the register and bit differ between kinds, so the switch picks them and one shared read
// follows. A new kind that can downshift needs a case here, or it will be reported as never
// downgraded.
int32_t sorvel_check_downshift_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t reg = 0;
  uint16_t mask = 0;
  switch (hw->phy.type) {
    case sorvel_phy_m88:
    case sorvel_phy_p105:
    case sorvel_phy_p106:
    case sorvel_phy_p109:
    case sorvel_phy_g131:
      reg = SORVEL_M88_PHY_SPECIFIC_STATUS;
      mask = kM88DownshiftBit;
      break;
    case sorvel_phy_p101:
    case sorvel_phy_p101_2:
    case sorvel_phy_p103:
      reg = SORVEL_P101_PORT_GEN_CFG;
      mask = kP101DownshiftBit;
      break;
    default:
      hw->phy.speed_downgraded = false;  // these kinds do not downshift
      return SORVEL_SUCCESS;
  }
  uint16_t data = 0;
  const int32_t ret_val = hw->phy.ops.read_reg(hw, reg, &data);
  // Updated only after a good read, so an error does not pass for a link at full speed.
  if (ret_val == SORVEL_SUCCESS) hw->phy.speed_downgraded = (data & mask) != 0;
  return ret_val;
}

int32_t sorvel_check_polarity_m88(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return SetPolarity(hw, SORVEL_M88_PHY_SPECIFIC_STATUS, kM88PolarityReversed);
}

int32_t sorvel_check_polarity_p101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t data = 0;
  int32_t ret_val = hw->phy.ops.read_reg(hw, SORVEL_P101_PHY_SPECIFIC_STATUS, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // At 1000 Mb/s the polarity is per pair, in the PCS register.
  if ((data & kSpeedMask) == kP101Speed1000) {
    // The speed field must be checked first, since it decides which register holds the polarity.
    return SetPolarity(hw, SORVEL_P101_PCS_POLARITY, kP101PcsPolarityMask);
  }
  return SetPolarity(hw, SORVEL_P101_PHY_SPECIFIC_STATUS, kP101PolarityReversed);
}

// Relies on phy.polarity_correction being current, because that flag selects both the register and
// the bit. sorvel_get_phy_info_p104 sets it just before calling.
int32_t sorvel_check_polarity_p104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.polarity_correction) {
    return SetPolarity(hw, SORVEL_P104_PHY_CTRL, kP104PolarityCorrected);
  }
  return SetPolarity(hw, SORVEL_P104_PHY_STATUS, kP104PolarityReversed);
}

int32_t sorvel_check_polarity_p107(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return SetPolarity(hw, SORVEL_P107_PHY_STATUS, kP107PolarityReversed);
}

int32_t sorvel_get_cable_length_m88(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t data = 0;
  const int32_t ret_val = hw->phy.ops.read_reg(hw, SORVEL_M88_PHY_SPECIFIC_STATUS, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Bits 9:7 hold the range index: 0x0100 gives index 2, which is 80 to 110 with a midpoint of 95.
  return SetFromM88Table(hw, (data & kM88CableLengthMask) >> kM88CableLengthShift);
}

int32_t sorvel_get_cable_length_m88_gen2(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  int32_t ret_val = SORVEL_SUCCESS;
  // The choice is by PHY id and not by type, because models differ in where the length is and in
  // whether it is a measurement or a range index.
  switch (phy.id) {
    case SORVEL_M88_ID_0C00: {
      uint16_t length = 0;
      uint16_t unit = 0;
      // No page is saved or restored here, as the page is part of the register number.
      ret_val = phy.ops.read_reg(hw, kP108CableLengthBase + phy.addr, &length);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      ret_val = phy.ops.read_reg(hw, kP108CableUnit, &unit);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      SetMeasuredLength(hw, length, unit);
      return SORVEL_SUCCESS;
    }
    case SORVEL_M88_ID_0DC0:
    case SORVEL_M88_ID_0DD0:
    case SORVEL_M88_ID_0DF0:
    case SORVEL_M88_ID_0EA0:
      return ReadPagedLength(hw);
    // This model reports an m88 range index instead of a measured length, so it needs the page
    // switch but also the table.
    case SORVEL_M88_ID_0C90: {
      uint16_t saved_page = 0;
      ret_val = phy.ops.read_reg(hw, SORVEL_M88_PAGE_SELECT, &saved_page);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      ret_val = phy.ops.write_reg(hw, SORVEL_M88_PAGE_SELECT, kGen2C90CablePage);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      uint16_t data = 0;
      ret_val = phy.ops.read_reg(hw, kGen2C90CableReg, &data);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      // The table result is held back so that an out-of-range index does not skip the page restore
      // below.
      const int32_t table_result =
          SetFromM88Table(hw, (data & kM88CableLengthMask) >> kM88CableLengthShift);
      ret_val = phy.ops.write_reg(hw, SORVEL_M88_PAGE_SELECT, saved_page);
      // A bad index takes precedence over a failed page restore.
      return table_result != SORVEL_SUCCESS ? table_result : ret_val;
    }
    default:
      return SORVEL_ERR_PHY;
  }
}

int32_t sorvel_get_cable_length_p101_2(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The minimum starts at the last entry, which holds the table's largest value (124), and the
  // maximum at entry 0, which holds 0. Both starting points are therefore valid even if no reading
  // replaces them.
  uint16_t min_index = kP101AgcTableLast;
  uint16_t max_index = 0;
  uint32_t sum = 0;
  for (uint32_t reg : kP101AgcRegs) {
    uint16_t data = 0;
    const int32_t ret_val = hw->phy.ops.read_reg(hw, reg, &data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // The index is in bits 15:9: 0x3600 gives 27, which the table maps to 29.
    const uint16_t index = (data >> kP101AgcShift) & kP101AgcMask;
    // Seven bits can reach 127 but the table ends at 112. One bad reading fails the whole
    // measurement, as the average needs all four.
    if (index == 0 || index > kP101AgcTableLast) return SORVEL_ERR_PHY;
    if (kP101AgcTable[index] < kP101AgcTable[min_index]) min_index = index;
    if (kP101AgcTable[index] > kP101AgcTable[max_index]) max_index = index;
    sum += kP101AgcTable[index];
  }
  // The average of the two middle readings.
  sum -= kP101AgcTable[min_index] + kP101AgcTable[max_index];
  // Dropping the lowest and highest limits the effect of one outlier. Readings of 29, 32, 35 and
  // 41 sum to 137; taking off 29 and 41 leaves 67, and the average is 33.
  const uint16_t average = static_cast<uint16_t>(sum / 2);
  // The test prevents a negative minimum. An average of 33 gives 18 to 48, while 10 gives 0 to 25.
  hw->phy.min_cable_length = average > kP101AgcRange ? average - kP101AgcRange : 0;
  hw->phy.max_cable_length = average + kP101AgcRange;
  // Recomputed from the bounds, so it differs from the average once the minimum is clipped: an
  // average of 10 ends up as 12.
  hw->phy.cable_length = (hw->phy.min_cable_length + hw->phy.max_cable_length) / 2;
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_cable_length_p107(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t data = 0;
  const int32_t ret_val = hw->phy.ops.read_reg(hw, SORVEL_P107_PHY_DIAG_STATUS, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // The length is in bits 9:2: 0x00C8 gives 50.
  const uint16_t length = (data >> 2) & 0xFF;
  if (length == SORVEL_CABLE_LENGTH_UNDEFINED) return SORVEL_ERR_PHY;
  // Only cable_length is set for this kind; the minimum and maximum keep their old values.
  hw->phy.cable_length = length;
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_phy_info_m88(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  // Checked before any register access of this function, since the fields below describe copper
  // pairs.
  if (phy.media_type != sorvel_media_type_copper) {
    SORVEL_DEBUGOUT("Phy info is only valid for copper media\n");
    return SORVEL_ERR_CONFIG;
  }
  int32_t ret_val = RequireLink(hw, __func__);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  uint16_t data = 0;
  ret_val = phy.ops.read_reg(hw, SORVEL_M88_PHY_SPECIFIC_CTRL, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  phy.polarity_correction = (data & kM88PolarityReversalBit) != 0;
  ret_val = sorvel_check_polarity_m88(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // A fresh read is needed because data still holds the control register, and the polarity helper
  // does not hand back the status value it read.
  ret_val = phy.ops.read_reg(hw, SORVEL_M88_PHY_SPECIFIC_STATUS, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  phy.is_mdix = (data & kM88Mdix) != 0;
  // Speed is tested last, so crossover and polarity are filled in at every speed, even if
  // ReadGigabitState then fails.
  if ((data & kSpeedMask) == kM88Speed1000) return ReadGigabitState(hw);
  SetRxUndefined(hw);
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_phy_info_p101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  int32_t ret_val = RequireLink(hw, __func__);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Set as a constant: this kind's correction state is not read from a register.
  phy.polarity_correction = true;
  ret_val = sorvel_check_polarity_p101(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t data = 0;
  ret_val = phy.ops.read_reg(hw, SORVEL_P101_PHY_SPECIFIC_STATUS, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  phy.is_mdix = (data & kP101Mdix) != 0;
  if ((data & kSpeedMask) == kP101Speed1000) return ReadGigabitState(hw);
  SetRxUndefined(hw);
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_phy_info_p104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  int32_t ret_val = RequireLink(hw, __func__);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t data = 0;
  ret_val = phy.ops.read_reg(hw, SORVEL_P104_PHY_STATUS, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // The bit means correction is off, so it is inverted here. This must happen before
  // sorvel_check_polarity_p104, which picks its register by the flag.
  phy.polarity_correction = (data & kP104PolarityCorrectionOff) == 0;
  if (phy.polarity_correction) {
    ret_val = sorvel_check_polarity_p104(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  } else {
    // With correction off, data already holds the register with the polarity bit, so no second
    // read is needed.
    phy.cable_polarity =
        (data & kP104PolarityReversed) ? sorvel_rev_polarity_reversed : sorvel_rev_polarity_normal;
  }
  ret_val = phy.ops.read_reg(hw, SORVEL_P104_PHY_MODE_CTRL, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  phy.is_mdix = (data & kP104Mdix) != 0;
  // This kind reports neither cable length nor receiver states.
  SetRxUndefined(hw);
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_phy_info_p107(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  int32_t ret_val = RequireLink(hw, __func__);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  phy.polarity_correction = true;
  ret_val = sorvel_check_polarity_p107(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t data = 0;
  ret_val = phy.ops.read_reg(hw, SORVEL_P107_PHY_STATUS, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  phy.is_mdix = (data & kP107Mdix) != 0;
  // This kind has its speed in bits 9:8, where 0x0200 means 1000 Mb/s.
  if ((data & kP107SpeedMask) == kP107Speed1000) return ReadGigabitState(hw);
  SetRxUndefined(hw);
  return SORVEL_SUCCESS;
}

}  // extern "C"
