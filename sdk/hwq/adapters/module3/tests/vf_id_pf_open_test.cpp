// A virtual-function device id (0x10ED, 0x1515, 0x152E, 0x1530) that the library opens as a
// physical function gets a ResetAdapter that does nothing at all; its neighbours, which are
// physical functions or no devices of the family, get the real reset.
#include <gtest/gtest.h>

#include "../tarvo_module.h"
#include "hwq_test_support.h"

namespace {

class VfIdPfOpen : public hwqtest::CoreTest {};

TEST_F(VfIdPfOpen, TheResetSlotOfAVirtualFunctionIdDoesNothing) {
  HWQ_ADAPTER_HANDLE handle = Open(hwqtest::Fill::None);
  ASSERT_NE(handle, nullptr);
  const auto saved = handle->Operations;  // the test family's own table, put back for the close
  const struct {
    uint16_t device;
    bool virtual_function;
  } cases[] = {{0x10ED, true},  {0x1515, true},  {0x152E, true},  {0x1530, true},
               {0x10EC, false}, {0x10EE, false}, {0x1514, false}, {0x1516, false},
               {0x152D, false}, {0x152F, false}, {0x1531, false}, {0x10FB, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.device);
    handle->DeviceId = c.device;
    handle->MacType = c.virtual_function ? 0x30064 : 0x30002;
    handle->Operations.ResetAdapter = nullptr;
    _HwqTarvoInstallAdapterOperations(handle, 0);
    ASSERT_NE(handle->Operations.ResetAdapter, nullptr);
    if (c.virtual_function) {
      EXPECT_EQ(handle->Operations.ResetAdapter, _HwqTarvoSkipResetAdapter);
      hwqtest::Driver().ClearRequests();
      hwqtest::SlotCalls().clear();
      EXPECT_EQ(handle->Operations.ResetAdapter(handle), HWQ_SUCCESS);
      EXPECT_TRUE(hwqtest::Driver().Requests().empty());
      EXPECT_TRUE(hwqtest::SlotCalls().empty());
    } else {
      EXPECT_NE(handle->Operations.ResetAdapter, _HwqTarvoSkipResetAdapter);
    }
  }
  handle->Operations = saved;
}

}  // namespace
