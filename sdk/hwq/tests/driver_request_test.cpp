// The driver request records: the header and the operations' payload layouts that the
// library's client and the driver share (the layouts themselves are checked when compiled).
#include <gtest/gtest.h>

#include "hwq_driver_request.h"

namespace {

TEST(DriverRequest, ControlCodesCarryDeviceType8086AndMethodNeither) {
  for (uint32_t code : {IOCTL_HWQ_OS_REQUEST, IOCTL_HWQ_PCI_REQUEST, IOCTL_HWQ_INTERRUPT_REQUEST,
                        IOCTL_HWQ_DRIVER_REQUEST}) {
    EXPECT_EQ(code >> 16, 0x8086u);
    EXPECT_EQ(code & 0x3, 3u) << "METHOD_NEITHER";
  }
  EXPECT_EQ((IOCTL_HWQ_OS_REQUEST >> 2) & 0xFFF, 0x801u);
  EXPECT_EQ((IOCTL_HWQ_DRIVER_REQUEST >> 2) & 0xFFF, 0x804u);
}

TEST(DriverRequest, APayloadFollowsTheSixteenByteHeader) {
  HwqDriverRequestOf<HWQ_PCI_CONFIG32_PAYLOAD> request = {};
  request.Header.Operation = HWQ_PCI_READ_CONFIG32;
  request.Header.PayloadSize = sizeof(request.Payload);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&request.Payload) - reinterpret_cast<uint8_t*>(&request),
            16);
  EXPECT_EQ(request.Header.PayloadSize, 280u);
  EXPECT_EQ(sizeof(HwqDriverRequestOf<HWQ_OS_MAP_PAYLOAD>), 16u + 40u);
}

}  // namespace
