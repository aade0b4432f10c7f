// The bus-master check of the host-bridge set-up: five dwords fetched through primary DMA from a
// page of system memory; a chip whose fetch never ends fails it, with DMA stopped and the page
// given back.
#include "miniport_private_test_fixture.h"
#include "sim/hw/models/video_chip.h"

namespace {

class BusMasterDma : public miniporttest::StartedAdapter {
 protected:
  void SetUp() override {
    StartedAdapter::SetUp();
    if (HasFatalFailure()) return;
    extension_->Hal->DmaCapability[0] = 1;  // the mode streams its commands by bus mastering
  }
  size_t Allocations() {
    size_t n = 0;
    for (auto* r = extension_->Runtime.Allocations; r != nullptr; r = r->Next) ++n;
    return n;
  }
};

TEST_F(BusMasterDma, PassesWhenTheChipFetchesTheFiveDwords) {
  const size_t before = Allocations();
  EXPECT_TRUE(TestBusMasterDma(extension_));
  EXPECT_EQ(chip_->ReadRegister(0x1E58, 4), 0u);
  EXPECT_EQ(chip_->ReadRegister(0x1E5C, 4), 0u);
  EXPECT_EQ(Allocations(), before) << "the page is released";
  EXPECT_EQ(chip_->StrictFaultCount(), 0u);
}

TEST_F(BusMasterDma, NotTriedWithoutABusMasteringMode) {
  extension_->Hal->DmaCapability[0] = 0;
  chip_->WriteRegister(0x1E5C, 4, 0x1234);
  EXPECT_FALSE(TestBusMasterDma(extension_));
  EXPECT_EQ(chip_->ReadRegister(0x1E5C, 4), 0x1234u) << "DMA untouched";
}

TEST_F(BusMasterDma, FailsWhenTheFetchNeverReachesTheEnd) {
  const size_t before = Allocations();
  // A bus that refuses every fetch: the chip stops after the first dword.
  chip_->SetBus([](uint64_t, void*, size_t, bool) { return false; });
  EXPECT_FALSE(TestBusMasterDma(extension_));
  EXPECT_EQ(chip_->ReadRegister(0x1E58, 4), 0u);
  EXPECT_EQ(chip_->ReadRegister(0x1E5C, 4), 0u);
  EXPECT_EQ(Allocations(), before);
  EXPECT_EQ(extension_->Hal->Status, 0u);
}

}  // namespace
