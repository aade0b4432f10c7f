// The default packet-buffer split (mode 0) of every MAC id that has one, as register 0x1000's
// receive share in KB with its trace, the H125's 19k/13k among them; ids without a row keep the
// register, and ids from 62 on are never touched.
#include <cstring>

#include "../belmu_i.h"
#include "gigabit_chipset_rig.h"

namespace chiprig {
namespace {

class ModulePacketBufferSplit : public ChipRig {
 protected:
  void TearDown() override {
    adapter_->ModuleContext = nullptr;
    ChipRig::TearDown();
  }
  // The adapter as an open of library id `id` leaves it, on a cleared shared-code record.
  void Use(uint32_t id) {
    memset(&context_, 0, sizeof context_);
    context_.Hw.adapter = adapter_;
    context_.Hw.hw_addr = regs_.get();
    adapter_->ModuleContext = &context_;
    adapter_->MacType = id;
    Poke(0x1000, 0x00100030);
    Poke(0x2008, 0);
    ClearAccesses();
    HwqSetDebugMask(0x200);
  }
  HWQ_BELMU_CONTEXT context_;
};

TEST_F(ModulePacketBufferSplit, TheDefaultSplitOfEveryId) {
  const struct {
    uint32_t id;
    uint32_t receive_kb;  // 0: the register is not written
    const char* trace;
  } cases[] = {
      {3, 40, "Setting PBA to 40k Rx, 24k TX."},  {6, 40, "Setting PBA to 40k Rx, 24k TX."},
      {7, 40, "Setting PBA to 40k Rx, 24k TX."},  {11, 40, "Setting PBA to 40k Rx, 24k TX."},
      {13, 24, "Setting PBA to 24k Rx, 16k TX."}, {20, 32, "Setting PBA to 32k Rx, 16k TX."},
      {40, 32, "Setting PBA to 32k Rx, 16k TX."}, {60, 32, "Setting PBA to 32k Rx, 16k TX."},
      {30, 16, "Setting PBA to 16k Rx, 16k TX."}, {31, 20, "Setting PBA to 20k Rx, 20k TX."},
      {50, 10, "Setting PBA to 10k Rx, 10k TX - enabling ERT @ 2k segments"},
      {51, 6, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments"},
      {52, 6, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments"},
      {54, 18, "Setting PBA to 18k Rx, 14k TX."}, {55, 18, "Setting PBA to 18k Rx, 14k TX."},
      {57, 19, "Setting PBA to 19k Rx, 13k TX."},
      {53, 0, "PBA no match for mactype, leaving at default."},
      {56, 0, "PBA no match for mactype, leaving at default."},
      {1, 0, "PBA no match for mactype, leaving at default."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Use(c.id);
    ASSERT_EQ(_HwqBelmuSetPacketBufferAllocation(adapter_, 0), HWQ_SUCCESS);
    if (c.receive_kb != 0) {
      EXPECT_EQ(WritesTo(0x1000), std::vector<uint32_t>{c.receive_kb});
    } else {
      EXPECT_TRUE(WritesTo(0x1000).empty());
    }
    // Only the 6k chipset rows size the packet buffer first.
    EXPECT_EQ(WritesTo(0x2008),
              c.receive_kb == 6 ? std::vector<uint32_t>{0x100} : std::vector<uint32_t>{});
    EXPECT_TRUE(hwqtest::Printed(c.trace));
  }
  for (uint32_t id : {62u, 64u, 68u}) {
    Use(id);
    ASSERT_EQ(_HwqBelmuSetPacketBufferAllocation(adapter_, 0), HWQ_SUCCESS);
    EXPECT_TRUE(Writes().empty()) << id;
  }
}

}  // namespace
}  // namespace chiprig
