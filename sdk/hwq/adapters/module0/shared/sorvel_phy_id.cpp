// PHY identification: the shared table of PHY identifiers, the identifier read from registers 2
// and 3, and the scan of MDIO addresses for a PHY of a known type.
#include "hwq_services.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"

namespace {

// Identifiers that give each PHY type; ranges are inclusive.
struct PhyIdRange {
  uint32_t first;
  uint32_t last;
  sorvel_phy_type type;
};
// Entries do not overlap, so their order does not affect the lookup. An identifier read by
// sorvel_get_phy_id has its low four bits cleared and matches on a value ending in 0. Neither 0
// nor kBadId is listed, so both give sorvel_phy_unknown.
constexpr PhyIdRange kPhyIds[] = {
    {0x01410C20, 0x01410C20, sorvel_phy_m88},    {0x01410C30, 0x01410C30, sorvel_phy_m88},
    {0x01410C50, 0x01410C50, sorvel_phy_m88},    {0x01410C90, 0x01410C90, sorvel_phy_m88},
    {0x01410CC0, 0x01410CC0, sorvel_phy_m88},    {0x01410CD0, 0x01410CD0, sorvel_phy_m88},
    {0x01410DC0, 0x01410DC0, sorvel_phy_m88},    {0x01410DD0, 0x01410DD0, sorvel_phy_m88},
    {0x01410DF0, 0x01410DF0, sorvel_phy_m88},    {0x01410EA0, 0x01410EA0, sorvel_phy_m88},
    {0x02A80380, 0x02A80380, sorvel_phy_p101_2}, {0x01410CA0, 0x01410CA0, sorvel_phy_p105},
    {0x02A80390, 0x02A80390, sorvel_phy_p103},   {0x001378E0, 0x001378E0, sorvel_phy_p104},
    {0x02A80310, 0x02A80310, sorvel_phy_p104},   {0x02A80320, 0x02A80320, sorvel_phy_p104},
    {0x02A80330, 0x02A80330, sorvel_phy_p104},   {0x01410CB0, 0x01410CB1, sorvel_phy_p106},
    {0x004DD040, 0x004DD042, sorvel_phy_p109},   {0x004DD3A0, 0x004DD3A0, sorvel_phy_p109},
    {0x01540050, 0x01540053, sorvel_phy_p107},   {0x01540090, 0x01540090, sorvel_phy_p110},
    {0x015400A0, 0x015400A0, sorvel_phy_p111},   {0x015403A0, 0x015403A0, sorvel_phy_g128},
    {0x01410C00, 0x01410C00, sorvel_phy_g131},
};

constexpr uint32_t kIdAttempts = 2;
constexpr uint32_t kAddressesScanned = 8;
constexpr uint32_t kTriesPerAddress = 10;
constexpr uint32_t kBadId = 0xFFFFFFF0;  // all ones as the identifier keeps them

}  // namespace

extern "C" {

sorvel_phy_type sorvel_get_phy_type_from_id(uint32_t phy_id) {
  SORVEL_DEBUGFUNC();
  for (const PhyIdRange& range : kPhyIds) {
    if (phy_id >= range.first && phy_id <= range.last) return range.type;
  }
  return sorvel_phy_unknown;
}

int32_t sorvel_get_phy_id(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr) return SORVEL_ERR_PARAM;
  // Without a read slot the answer is success and phy.id keeps its earlier value.
  if (hw->phy.ops.read_reg == nullptr) return SORVEL_SUCCESS;

  sorvel_phy_info& phy = hw->phy;
  for (uint32_t attempt = 0; attempt < kIdAttempts; ++attempt) {
    uint16_t word = 0;
    int32_t ret_val = phy.ops.read_reg(hw, SORVEL_PHY_ID1, &word);
    // A failure here leaves phy.id as it was; one on the second register leaves only the upper
    // half set.
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    phy.id = static_cast<uint32_t>(word) << 16;
    HwqDelayMicroseconds(20);
    ret_val = phy.ops.read_reg(hw, SORVEL_PHY_ID2, &word);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // The low four bits go to the revision: a second word of 0x0CB1 adds 0x0CB0 to the identifier
    // and gives revision 1.
    phy.id |= word & 0xFFF0u;
    phy.revision = word & 0x000Fu;
    if (phy.id != 0 && phy.id != kBadId) break;
  }
  // Success covers two bad reads as well, so callers must look at phy.id.
  return SORVEL_SUCCESS;
}

int32_t sorvel_determine_phy_address(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr) return SORVEL_ERR_PARAM;
  // sorvel_get_phy_id can return without touching phy.id; an old identifier left here would then
  // match at address 0.
  hw->phy.id = 0;
  for (uint32_t addr = 0; addr < kAddressesScanned; ++addr) {
    // The register reads use phy.addr, so it is set before the tries. It stays at the matching
    // address, or at 7 when the scan fails.
    hw->phy.addr = addr;
    // A scan that finds nothing makes 80 tries with 1 ms after each, so at least 80 ms pass.
    for (uint32_t tries = 0; tries < kTriesPerAddress; ++tries) {
      (void)sorvel_get_phy_id(hw);
      if (sorvel_get_phy_type_from_id(hw->phy.id) != sorvel_phy_unknown) return SORVEL_SUCCESS;
      HwqDelayMilliseconds(1);
    }
  }
  return SORVEL_ERR_PHY_TYPE;
}

}  // extern "C"
