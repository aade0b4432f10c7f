// A chipset LAN's flash: the module maps the chipset's flash controller, takes the LAN's region
// from its register 0 and hands the window to the shared code; without the flash wanted the
// chipset LAN's open cannot reach its NVM.
#include <cstring>

#include "../belmu_flash.h"
#include "gigabit_chipset_rig.h"

namespace chiprig {
namespace {

class ModuleFlashChipset : public ChipRig {
 protected:
  void SetUp() override {
    ChipRig::SetUp();
    memset(&context_, 0, sizeof context_);
    context_.Hw.adapter = adapter_;
    context_.Hw.mac.type = sorvel_h119lan;
    adapter_->ModuleContext = &context_;
    adapter_->MacType = 50;  // library MAC id of the H119
    adapter_->FlashInfo.PhysicalAddress = kWindowBase;
    Map();
  }
  void TearDown() override {
    HWQ_FLASH_INFO& f = adapter_->FlashInfo;
    if (f.MappedWindow != nullptr) (void)HwqUnmapAddress(f.MappedWindow, f.PhysicalAddress, 0xA0);
    f.MappedWindow = nullptr;
    adapter_->ModuleContext = nullptr;
    ChipRig::TearDown();
  }
  HWQ_BELMU_CONTEXT context_;
};

TEST_F(ModuleFlashChipset, TheRegionOfTheControllerGivesSizeAndId) {
  struct Case {
    uint32_t region;
    uint32_t size;
  };
  // Bits 0-12 the first 4 KB block, bits 16-28 the last.
  const Case cases[] = {{0x001F0000, 0x20000}, {0x00230004, 0x20000}, {0x00000000, 0x1000}};
  for (const Case& c : cases) {
    adapter_->InitFlags = 0x40000000;
    flash.region = c.region;
    HWQ_FLASH_INFO& f = adapter_->FlashInfo;
    if (f.MappedWindow != nullptr) (void)HwqUnmapAddress(f.MappedWindow, f.PhysicalAddress, 0xA0);
    f.MappedWindow = nullptr;
    ASSERT_EQ(HwqBelmuMapAndIdFlash(adapter_), HWQ_SUCCESS) << std::hex << c.region;
    EXPECT_EQ(f.PhysicalSize, c.size) << std::hex << c.region;
    EXPECT_EQ(f.UsableSize, c.size);
    EXPECT_EQ(f.FlashId, 0xA086);
    EXPECT_EQ(f.PartInfo.Id, 0xFFFF);
    EXPECT_NE(f.MappedWindow, nullptr);
    EXPECT_EQ(context_.Hw.flash_address, f.MappedWindow) << "the shared code's window";
  }
}

TEST_F(ModuleFlashChipset, WithoutTheFlashWantedTheNvmOpenFails) {
  adapter_->InitFlags = 0x20000000;
  EXPECT_EQ(_HwqBelmuMapChipsetFlashAtOpen(adapter_, 0x20000000), 0xC86A200Du);
  EXPECT_EQ(adapter_->FlashInfo.MappedWindow, nullptr);
  // Without an address the controller cannot be mapped either.
  adapter_->InitFlags = 0x40000000;
  adapter_->FlashInfo.PhysicalAddress = 0;
  EXPECT_EQ(HwqBelmuMapAndIdFlash(adapter_), 0xC86A200Du);
  // An open that wants neither the NVM nor everything does not touch the flash.
  EXPECT_EQ(_HwqBelmuMapChipsetFlashAtOpen(adapter_, 0x1), HWQ_SUCCESS);
}

}  // namespace
}  // namespace chiprig
