// The flash size a G128's NVM configuration allows (register 0x5BBC): 0x10000 << bits 8-10, less
// a 128 KB reserve when bit 13 is clear and the size is 0x40000 or more; a larger part is used up
// to that size only. The part on the card is 0x200000 bytes.
#include "gigabit_module_flash_rig.h"

namespace gbflashtest {
namespace {

class FlashSizeBoundary : public FlashTest {};

TEST_F(FlashSizeBoundary, TheReserveStartsAt0x40000) {
  const struct {
    uint32_t config;
    uint32_t usable;
  } cases[] = {
      {0x0100, 0x20000}, {0x2100, 0x20000}, {0x0200, 0x20000}, {0x2200, 0x40000},
      {0x0300, 0x60000}, {0x2300, 0x80000}, {0x0400, 0xE0000}, {0x2400, 0x100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.config);
    Registers(kWindowG128).Poke(kNvmConfigG128, c.config);
    HWQ_ADAPTER_HANDLE handle = Open(kWindowG128, kFull);
    ASSERT_NE(handle, nullptr);
    HWQ_FLASH_INFO info{};
    ASSERT_EQ(HwqGetFlashInformation(handle, &info), HWQ_SUCCESS);
    EXPECT_EQ(info.PhysicalSize, 0x200000u);
    EXPECT_EQ(info.UsableSize, c.usable);
    uint8_t value = 0;
    EXPECT_EQ(HwqReadFlash8(handle, c.usable - 1, &value), HWQ_SUCCESS);
    EXPECT_EQ(HwqReadFlash8(handle, c.usable, &value), HWQ_INVALID_PARAMETER);
    Release(handle);
  }
}

}  // namespace
}  // namespace gbflashtest
