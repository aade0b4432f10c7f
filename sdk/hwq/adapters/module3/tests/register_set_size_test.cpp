// The register set the memory path's range check allows: 0x20000 bytes below MAC code 0x30004,
// 0x40000 from code 0x30004 on. An adapter record of each code over a plain block of memory in
// direct-access mode, so that an accepted offset reads the block's word there.
#include <gtest/gtest.h>

#include <vector>

#include "../tarvo_module.h"
#include "hwq_test_support.h"

namespace {

class RegisterSetSize : public hwqtest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    handle_ = Open(hwqtest::Fill::None);
    ASSERT_NE(handle_, nullptr);
    saved_base_ = handle_->RegisterSetAddress;
    for (uint32_t i = 0; i < block_.size(); ++i) block_[i] = 0xC0DE0000u | i;
    handle_->RegisterSetAddress = block_.data();
    hwqtest::SetDirectAccessMode(true);
  }
  void TearDown() override {
    hwqtest::SetDirectAccessMode(false);
    handle_->RegisterSetAddress = saved_base_;
    CoreTest::TearDown();
  }
  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  void* saved_base_ = nullptr;
  std::vector<uint32_t> block_ = std::vector<uint32_t>(0x40000 / 4 + 1);
};

TEST_F(RegisterSetSize, TheLastOffsetOfEachCode) {
  const struct {
    HWQ_MAC_TYPE code;
    uint32_t size;
  } cases[] = {{0x30001, 0x20000}, {0x30002, 0x20000}, {0x30003, 0x20000}, {0x30004, 0x40000},
               {0x30005, 0x40000}, {0x30006, 0x40000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code);
    handle_->MacType = c.code;
    EXPECT_EQ(_HwqTarvoRegisterSetSize(c.code), c.size);
    for (uint32_t offset : {0x1FFFCu, 0x20000u, 0x3FFFCu, 0x40000u}) {
      uint32_t value = 0;
      const HWQ_STATUS read = _HwqTarvoReadMacRegister32(handle_, offset, &value);
      if (offset < c.size) {
        EXPECT_EQ(read, HWQ_SUCCESS) << std::hex << offset;
        EXPECT_EQ(value, 0xC0DE0000u | offset / 4) << std::hex << offset;
        EXPECT_EQ(_HwqTarvoWriteMacRegister32(handle_, offset, 0x1234), HWQ_SUCCESS);
        EXPECT_EQ(block_[offset / 4], 0x1234u);
        block_[offset / 4] = 0xC0DE0000u | offset / 4;
      } else {
        EXPECT_EQ(read, HWQ_INVALID_MAC_REGISTER) << std::hex << offset;
        EXPECT_EQ(_HwqTarvoWriteMacRegister32(handle_, offset, 0x1234), HWQ_INVALID_MAC_REGISTER);
        EXPECT_EQ(block_[offset / 4], 0xC0DE0000u | offset / 4) << "nothing written";
      }
    }
  }
}

}  // namespace
