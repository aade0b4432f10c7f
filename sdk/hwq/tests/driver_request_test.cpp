// The driver request records: the header and the operations' payload layouts that the
// library's client and the driver share (the layouts themselves are checked when compiled).
#include <gtest/gtest.h>

#include "hwq_driver_request.h"

namespace {

TEST(DriverRequest, ControlCodesCarryDeviceType8086AndMethodNeither) {
  struct Code {
    uint32_t code;
    uint32_t expected;
    uint32_t function;
  };
  const Code codes[] = {{IOCTL_HWQ_OS_REQUEST, 0x80862007u, 0x801},
                        {IOCTL_HWQ_PCI_REQUEST, 0x8086200Bu, 0x802},
                        {IOCTL_HWQ_INTERRUPT_REQUEST, 0x8086200Fu, 0x803},
                        {IOCTL_HWQ_DRIVER_REQUEST, 0x80862013u, 0x804}};
  for (const Code& c : codes) {
    EXPECT_EQ(c.code, c.expected);
    EXPECT_EQ(c.code >> 16, 0x8086u);
    EXPECT_EQ((c.code >> 2) & 0xFFF, c.function);
    EXPECT_EQ(c.code & 0x3, 3u) << "METHOD_NEITHER";
  }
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
