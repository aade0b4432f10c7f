// The 40 GbE fill of the operation slots: every slot it fills is one the 40 GbE family fills (the
// library's slot table), and the slots of each group follow the init flags and the NVM mode.
#include <gtest/gtest.h>

#include <set>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// The slots the library's table gives the 40 GbE family.
const std::set<uint32_t> kFortygeSlots = {
    0,   1,   2,   3,   4,   7,   8,   9,   10,  11,  12,  13,  14,  17,  21,  22,  23,  24,
    25,  26,  27,  28,  29,  33,  34,  35,  36,  38,  39,  46,  48,  49,  50,  51,  52,  53,
    55,  57,  58,  59,  60,  61,  62,  63,  64,  65,  68,  70,  72,  73,  74,  75,  76,  79,
    80,  81,  82,  87,  88,  89,  91,  92,  93,  96,  97,  98,  99,  103, 104, 105, 106, 107,
    109, 110, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
    128, 129, 130, 131, 132, 133, 134, 135, 136, 139, 140, 141, 144, 147, 148, 149, 153, 154,
    155, 156, 161, 162, 163, 164, 165, 166, 167, 171, 172, 174, 175, 176, 177, 178, 179, 180,
    181, 182, 183, 184, 186, 193, 195, 199, 204, 205, 207, 208, 209, 210, 212, 213, 217, 223,
    224, 226, 227, 228, 232, 235, 236, 239, 241, 243, 244, 245, 246, 248, 249, 250, 251, 254,
    256, 257, 258, 259, 260, 261, 263, 265, 266, 267, 268, 269, 273, 282, 286, 287, 308, 309,
    310, 311, 312, 313, 314, 315, 316, 317, 318, 319, 320, 321, 322, 323, 324};

std::set<uint32_t> FilledSlots(HWQ_ADAPTER_HANDLE handle) {
  const auto* slots = reinterpret_cast<void* const*>(&handle->Operations);
  std::set<uint32_t> filled;
  for (uint32_t i = 0; i < 331; ++i)
    if (slots[i] != nullptr) filled.insert(i);
  return filled;
}

struct FillCase {
  const char* name;
  uint32_t flags;
  bool blank;
  std::set<uint32_t> present, absent;
};

TEST_F(CardTest, FillStaysInsideTheFamilysSlotsAndFollowsTheFlags) {
  const FillCase cases[] = {
      {"zero init",
       0,
       false,
       {0, 1, 2, 3, 4, 7, 13, 14, 17, 23, 113, 182, 183, 193, 223, 228, 282, 286, 287},
       {8, 82, 87, 106, 109, 147}},
      // 0x20000000 is widened to 0x60000000: the flash slots come too.
      {"shadow RAM",
       0x20000000,
       false,
       {8,   12,  82,  87,  88,  89,  91,  92,  96,  97,  98,  99,  103, 106,
        107, 109, 119, 122, 131, 136, 144, 147, 148, 149, 248, 249, 250, 251},
       {126, 273}},
      {"flash", 0x40000000, false, {115, 122, 131, 136, 139, 140, 144}, {126, 127, 128, 129}},
      {"configuration window", 0x20000002, false, {14, 17, 273}, {}},
      // The module slots filled before the NVM mode was known stay.
      {"blank", 0x20000000, true, {8, 87, 91, 113, 114, 131, 251}, {}},
      {"blank flash",
       0x60000000,
       true,
       {91, 122, 126, 127, 128, 129, 130, 132, 133, 134, 136, 251},
       {}},
  };
  for (const FillCase& c : cases) {
    CardOptions options;
    options.blank = c.blank;
    UseCard(0x1572, options);
    HWQ_ADAPTER_HANDLE handle = OpenOk(c.flags);
    const std::set<uint32_t> filled = FilledSlots(handle);
    for (uint32_t slot : filled) EXPECT_EQ(kFortygeSlots.count(slot), 1u) << c.name << " " << slot;
    for (uint32_t slot : c.present) EXPECT_EQ(filled.count(slot), 1u) << c.name << " " << slot;
    for (uint32_t slot : c.absent) EXPECT_EQ(filled.count(slot), 0u) << c.name << " " << slot;
    Release(handle);
  }
}

// The opens that fill the most between them: every init flag (with the configuration-space
// window forced) on a programmed NVM whose debug register allows direct programming, and on a
// board with an outside PHY; each open fills no slot outside the family's column.
TEST_F(CardTest, FillCoversTheFamilysColumn) {
  std::set<uint32_t> filled;
  for (uint16_t device : {0x1572, 0x1589}) {
    UseCard(device);
    Function().SetDirectProgramming(true);
    HWQ_ADAPTER_HANDLE handle = OpenOk(0x60000002);
    const std::set<uint32_t> slots = FilledSlots(handle);
    for (uint32_t slot : slots) EXPECT_EQ(kFortygeSlots.count(slot), 1u) << device << " " << slot;
    filled.insert(slots.begin(), slots.end());
    Release(handle);
  }
  for (uint32_t slot : kFortygeSlots)
    EXPECT_EQ(filled.count(slot), 1u) << "slot " << slot << " is empty";
  // The direct-programming slots and the firmware's module-update slots side by side.
  for (uint32_t slot : {126u, 127u, 128u, 129u, 130u, 132u, 133u, 134u, 135u, 114u, 123u, 144u})
    EXPECT_EQ(filled.count(slot), 1u) << slot;
}

// Write enable and disable need nothing on this family's flash: both answer success.
TEST_F(CardTest, FlashWriteEnableAndDisableAnswerSuccess) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(0x40000000);
  EXPECT_EQ(HwqFlashWriteEnable(handle), HWQ_SUCCESS);
  EXPECT_EQ(HwqFlashWriteDisable(handle), HWQ_SUCCESS);
}

// The private table: queue entries 0 and 1, the virtual-function entries 2-5, 8-13 and 16-25,
// the reserved entries 7 and 15 that answer "not implemented", and entries 26 and 27; 6 and 14
// stay empty.
TEST_F(CardTest, PrivateTableHoldsTheBuiltEntries) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(0xB0000000);
  ASSERT_NE(handle->PrivateOperations, nullptr);
  const auto* entries = reinterpret_cast<void* const*>(handle->PrivateOperations);
  for (uint32_t entry = 0; entry < 28; ++entry) {
    if (entry == 6 || entry == 14) continue;
    EXPECT_NE(entries[entry], nullptr) << entry;
  }
  for (uint32_t entry : {6u, 14u}) EXPECT_EQ(entries[entry], nullptr) << entry;
  EXPECT_EQ(_HwqDumraReservedPrivateOperation(nullptr), HWQ_NOT_IMPLEMENTED);
}

// Boards whose outside PHY has its own flash are marked so.
TEST_F(CardTest, OutsidePhyFlashBoardsAreMarked) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(handle->PhyNvmWord, 0u);
  handle->DeviceId = 0x1589;
  _HwqDumraInstallAdapterOperations(handle, handle->InitFlags);
  EXPECT_EQ(handle->PhyNvmWord, 2u);
}

}  // namespace
