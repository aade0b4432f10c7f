// The host memory cache on a Q102: sizing from the device's limits, the whole space created over a
// direct block or paged segments, the descriptors and object registers the device is given, the
// object addresses the device resolves, refusals, and a creation that fails part-way leaving
// nothing behind.
#include <gtest/gtest.h>

#include <cstring>

#include "../dumra_module.h"
#include "../shared/dumra_hmc.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

constexpr uint32_t kSdCommand = 0xC0000, kSdLow = 0xC0100, kSdHigh = 0xC0200;
constexpr uint32_t kTxBase = 0xC6200, kTxCount = 0xC6300, kRxBase = 0xC6400, kRxCount = 0xC6500;
constexpr uint32_t kFcoeFilterCount = 0xC6900;

class HostMemoryCacheTest : public CardTest {
 protected:
  void SetUp() override {
    UseCard(0x1572);
    handle_ = OpenOk();
    hw_ = DumraHw(handle_);
    dma_before_ = hwqtest::Driver().DmaBlocks();
  }
  void TearDown() override {
    if (hw_->hmc.hmc_obj != nullptr || hw_->hmc.sd_entry != nullptr) dumra_free_lan_hmc(hw_);
    EXPECT_EQ(hwqtest::Driver().DmaBlocks(), dma_before_) << "DMA blocks left behind";
    CardTest::TearDown();
  }
  uint32_t Peek(uint32_t reg) {
    return static_cast<uint32_t>(Function().Registers().Peek(reg));
  }
  uint32_t ValidPages(uint32_t segment) {
    const dumra_hmc_page* pages = hw_->hmc.sd_entry[segment].u.pd_table.pd_entry;
    uint32_t n = 0;
    for (uint32_t i = 0; pages != nullptr && i < 512; ++i) n += pages[i].valid ? 1 : 0;
    return n;
  }

  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  dumra_hw* hw_ = nullptr;
  size_t dma_before_ = 0;
};

struct SizingCase {
  uint32_t tx, rx, fcoe_ctx, fcoe_filt;
  uint64_t rx_base, ctx_base, filt_base, length;
  uint32_t segments;
};

TEST_F(HostMemoryCacheTest, SizesRowsAndSpaceFromTheDeviceLimits) {
  const SizingCase cases[] = {
      {64, 64, 0, 0, 8192, 10240, 10240, 10240, 1},
      {1, 1, 1, 1, 512, 1024, 1536, 2048, 1},
      {0x600, 0x600, 0, 0x8000, 0x30000, 0x3C000, 0x3C000, 0x23C000, 2},
  };
  for (const SizingCase& c : cases) {
    SCOPED_TRACE(c.tx);
    ASSERT_EQ(dumra_init_lan_hmc(hw_, c.tx, c.rx, c.fcoe_ctx, c.fcoe_filt), 0);
    const dumra_hmc_object* rows = hw_->hmc.hmc_obj;
    EXPECT_EQ(hw_->hmc.signature, 0x484D5347u);
    EXPECT_EQ(rows[1].base, 0u);
    EXPECT_EQ(rows[1].size, 128u);
    EXPECT_EQ(rows[1].max_cnt, 0x600u);
    EXPECT_EQ(rows[2].base, c.rx_base);
    EXPECT_EQ(rows[2].size, 32u);
    EXPECT_EQ(rows[3].base, c.ctx_base);
    EXPECT_EQ(rows[3].size, 64u);
    EXPECT_EQ(rows[4].base, c.filt_base);
    EXPECT_EQ(rows[0].size, c.length);
    EXPECT_EQ(rows[0].cnt, c.tx + c.rx + c.fcoe_ctx + c.fcoe_filt);
    EXPECT_EQ(hw_->hmc.sd_count, c.segments);
    EXPECT_EQ(dumra_free_lan_hmc(hw_), 0);
  }
}

TEST_F(HostMemoryCacheTest, CountAboveTheMaximumIsRefusedAndKeepsNothing) {
  struct Case {
    uint32_t tx, rx;
    const char* text;
  } cases[] = {
      {0x601, 1, "Tx context: asks for 0x601 but max allowed is 0x600, returns error -50"},
      {1, 0x601, "Rx context: asks for 0x601 but max allowed is 0x600, returns error -50"},
  };
  for (const Case& c : cases) {
    hwqtest::ClearDebugLines();
    EXPECT_EQ(dumra_init_lan_hmc(hw_, c.tx, c.rx, 0, 0), -50);
    EXPECT_TRUE(hwqtest::Printed(c.text)) << hwqtest::DebugOutput();
    EXPECT_EQ(hw_->hmc.hmc_obj, nullptr);
  }
  EXPECT_EQ(dumra_init_lan_hmc(hw_, 1, 1, 0x1001, 0), -50);
  EXPECT_TRUE(hwqtest::Printed("FCoE context: asks for 0x1001 but max allowed is 0x1000"));
}

// 64 + 64 queues fit one direct block: one segment programmed direct and valid, the bases (in
// 512-byte units) and counts of this PF written, and receive context 3 found at block + 0x2060 by
// the driver and by the device alike.
TEST_F(HostMemoryCacheTest, DirectSpaceIsProgrammedAndResolvesAlike) {
  ASSERT_EQ(dumra_init_lan_hmc(hw_, 64, 64, 0, 0), 0);
  ASSERT_EQ(dumra_configure_lan_hmc(hw_, 0), 0);
  const dumra_hmc_segment& sd = hw_->hmc.sd_entry[0];
  ASSERT_EQ(sd.entry_type, 2u);
  EXPECT_TRUE(sd.valid);
  EXPECT_EQ(sd.u.bp.addr.size, 10240u);
  EXPECT_EQ(hw_->hmc.sd_use_count, 1u);
  EXPECT_EQ(Peek(kSdLow), static_cast<uint32_t>(sd.u.bp.addr.pa) | 0x803u);
  EXPECT_EQ(Peek(kSdHigh), static_cast<uint32_t>(sd.u.bp.addr.pa >> 32));
  EXPECT_EQ(Peek(kSdCommand), 0x80000000u);
  EXPECT_EQ(Peek(kTxBase), 0u);
  EXPECT_EQ(Peek(kTxCount), 64u);
  EXPECT_EQ(Peek(kRxBase), 16u);
  EXPECT_EQ(Peek(kRxCount), 64u);

  uint8_t* va = nullptr;
  ASSERT_EQ(dumra_hmc_get_object_va(&hw_->hmc, &va, 2, 3), 0);
  EXPECT_EQ(va, static_cast<uint8_t*>(sd.u.bp.addr.va) + 0x2060);
  EXPECT_EQ(Function().HmcObjectAddress(2, 3), sd.u.bp.addr.pa + 0x2060);
  EXPECT_EQ(Function().HmcObjectAddress(2, 64), std::nullopt) << "past the programmed count";

  ASSERT_EQ(dumra_free_lan_hmc(hw_), 0);
  EXPECT_EQ(Peek(kSdLow), 0x802u) << "the segment cleared as direct";
  EXPECT_EQ(hw_->hmc.sd_use_count, 0u);
  EXPECT_EQ(Function().HmcObjectAddress(2, 3), std::nullopt);
}

// A space longer than the largest DMA block the driver grants (128 KB): direct only fails, the
// preferred model falls back to pages, and paged only uses pages; the device finds transmit
// context 1000 through the page pointers.
TEST_F(HostMemoryCacheTest, LargeSpaceFallsBackToPages) {
  ASSERT_EQ(dumra_init_lan_hmc(hw_, 0x600, 0x600, 0, 0), 0);
  EXPECT_LT(dumra_configure_lan_hmc(hw_, 1), 0);
  EXPECT_EQ(hw_->hmc.sd_use_count, 0u);
  EXPECT_EQ(hwqtest::Driver().DmaBlocks(), dma_before_);
  for (uint32_t model : {0u, 2u}) {
    SCOPED_TRACE(model);
    ASSERT_EQ(dumra_configure_lan_hmc(hw_, model), 0);
    const dumra_hmc_segment& sd = hw_->hmc.sd_entry[0];
    ASSERT_EQ(sd.entry_type, 1u);
    EXPECT_EQ(ValidPages(0), 0x3C000u / 4096);
    EXPECT_EQ(Peek(kSdLow), static_cast<uint32_t>(sd.u.pd_table.pd_page_addr.pa) | 0x801u);
    uint8_t* va = nullptr;
    ASSERT_EQ(dumra_hmc_get_object_va(&hw_->hmc, &va, 1, 1000), 0);
    const dumra_hmc_page& page = sd.u.pd_table.pd_entry[(1000 * 128) >> 12];
    EXPECT_EQ(va, static_cast<uint8_t*>(page.addr.va) + ((1000 * 128) & 0xFFF));
    EXPECT_EQ(Function().HmcObjectAddress(1, 1000), page.addr.pa + ((1000 * 128) & 0xFFF));
    dumra_hmc_request whole = {&hw_->hmc, 0, 0, 1, 0, 0};
    ASSERT_EQ(dumra_delete_lan_hmc_object(hw_, &whole), 0);
    EXPECT_EQ(Peek(kSdLow), 0x800u);
    EXPECT_EQ(hwqtest::Driver().DmaBlocks(), dma_before_);
  }
  EXPECT_EQ(dumra_configure_lan_hmc(hw_, 3), -47);
  EXPECT_TRUE(hwqtest::Printed("dumra_configure_lan_hmc: Unknown SD type: -47"));
}

// A page that cannot be had in the second segment: its pages and the first segment (already
// programmed) are undone; nothing stays backed or valid.
TEST_F(HostMemoryCacheTest, PageFailureUndoesEarlierSegments) {
  ASSERT_EQ(dumra_init_lan_hmc(hw_, 0x600, 0x600, 0, 0x8000), 0);
  ASSERT_EQ(hw_->hmc.sd_count, 2u);
  // Segment 0: its pointer page and 512 pages; segment 1: its pointer page and 3 pages.
  hwqtest::FailDmaAllocationsAfter(1 + 512 + 1 + 3);
  EXPECT_LT(dumra_configure_lan_hmc(hw_, 2), 0);
  hwqtest::FailDmaAllocationsAfter(-1);
  EXPECT_EQ(hw_->hmc.sd_use_count, 0u);
  for (uint32_t s = 0; s < 2; ++s) {
    EXPECT_FALSE(hw_->hmc.sd_entry[s].valid);
    EXPECT_EQ(ValidPages(s), 0u);
    EXPECT_EQ(hw_->hmc.sd_entry[s].u.pd_table.pd_page_addr.va, nullptr);
  }
  EXPECT_EQ(Function().HmcObjectAddress(1, 0), std::nullopt);
  EXPECT_EQ(hwqtest::Driver().DmaBlocks(), dma_before_);
  // The space can still be created afterwards.
  ASSERT_EQ(dumra_configure_lan_hmc(hw_, 2), 0);
  EXPECT_EQ(ValidPages(0), 512u);
  EXPECT_EQ(Peek(kFcoeFilterCount), 0x8000u);
}

TEST_F(HostMemoryCacheTest, RefusesBadIndicesCountsAndPointers) {
  ASSERT_EQ(dumra_init_lan_hmc(hw_, 64, 64, 0, 0), 0);
  ASSERT_EQ(dumra_configure_lan_hmc(hw_, 0), 0);
  uint8_t* va = nullptr;
  EXPECT_EQ(dumra_hmc_get_object_va(&hw_->hmc, &va, 1, 64), -49);
  EXPECT_TRUE(hwqtest::Printed("dumra_hmc_get_object_va: returns error -49"));
  EXPECT_EQ(dumra_hmc_get_object_va(nullptr, &va, 1, 0), -19);
  EXPECT_EQ(dumra_hmc_get_object_va(&hw_->hmc, nullptr, 1, 0), -19);

  dumra_hmc_request at_count = {&hw_->hmc, 1, 64, 1, 2, 0};
  EXPECT_EQ(dumra_create_lan_hmc_object(hw_, &at_count), -49);
  EXPECT_EQ(dumra_delete_lan_hmc_object(hw_, &at_count), -49);
  dumra_hmc_request too_many = {&hw_->hmc, 1, 60, 5, 2, 0};
  EXPECT_EQ(dumra_create_lan_hmc_object(hw_, &too_many), -50);
  EXPECT_EQ(dumra_delete_lan_hmc_object(hw_, &too_many), -50);
  EXPECT_TRUE(hwqtest::Printed("dumra_delete_hmc_object: returns error -50"));
  EXPECT_EQ(dumra_create_lan_hmc_object(hw_, nullptr), -19);
  EXPECT_TRUE(hwqtest::Printed("dumra_create_lan_hmc_object: bad info ptr"));

  const uint32_t signature = hw_->hmc.signature;
  hw_->hmc.signature = 0;
  dumra_hmc_request one = {&hw_->hmc, 1, 0, 1, 2, 0};
  EXPECT_EQ(dumra_create_lan_hmc_object(hw_, &one), -19);
  EXPECT_EQ(dumra_delete_lan_hmc_object(hw_, &one), -19);
  EXPECT_TRUE(hwqtest::Printed("dumra_delete_hmc_object: bad hmc_info->signature"));
  EXPECT_EQ(dumra_hmc_get_object_va(&hw_->hmc, &va, 1, 0), -19);
  hw_->hmc.signature = signature;
  EXPECT_TRUE(hw_->hmc.sd_entry[0].valid) << "refusals touch nothing";
}

}  // namespace
