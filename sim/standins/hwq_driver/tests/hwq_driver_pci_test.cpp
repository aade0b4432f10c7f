// Configuration space through the library's kernel driver agrees with the configuration ports and
// the ECAM window, and the driver's "cannot do configuration cycles" answer can be injected.
#include <gtest/gtest.h>

#include <string>

#include "sim/hw/ioports.h"
#include "sim/testing/hwq_driver_machine.h"

using namespace simtest::hwqdrv;

namespace {

// Reads and writes PCI configuration space by three routes, the driver client, the 0xCF8/0xCFC
// ports and the ECAM window, and checks that they show the same registers. The fixture attaches
// the ECAM window to a machine named after the running test. PortRead and EcamRead bypass the
// driver client and give the values its answers are compared with. The last test makes the driver
// refuse requests by count and checks the status, the output value and the register afterwards.
class DriverPci : public ::testing::Test {
 protected:
  DriverPci()
      : m_("pci" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())),
        client_(m_.driver()) {
    EXPECT_TRUE(sim::AttachPciEcamWindow(m_.machine()));
  }
  uint32_t PortRead(const sim::PciLocation& at, unsigned offset) {
    // Selects the dword before the data port is read: bit 31 enables, then bus, device and
    // function. Device 3, offset 4 gives 0x80001804. An offset of 0x100 or more would spill into
    // the function bits.
    sim::PortWrite(0xCF8, 4,
                   0x80000000u | unsigned(at.bus) << 16 | unsigned(at.device) << 11 |
                       unsigned(at.function) << 8 | offset);
    return sim::PortRead(0xCFC, 4);
  }
  uint32_t EcamRead(const sim::PciLocation& at, unsigned offset) {
    uint64_t value = 0;
    // Each function has 4 KiB here, so device 3 at offset 0x3C lies at base + 0x1803C.
    uint64_t address = m_.bus().EcamBase() + (uint64_t{at.bus} << 20 | uint64_t{at.device} << 15 |
                                              uint64_t{at.function} << 12 | offset);
    EXPECT_TRUE(m_.memory().ReadValue(address, 4, &value));
    return static_cast<uint32_t>(value);
  }

  TestMachine m_;
  // Built from m_.driver(), so it must stay declared after m_.
  Client client_;
};

TEST_F(DriverPci, ReadsAgreeWithThePortsAndTheEcamWindow) {
  for (const sim::PciLocation& at : {kHostBridge, kNic, kOtherNic, kAbsent}) {
    SCOPED_TRACE(at.ToString());
    for (uint32_t index = 0; index < 1024; ++index) {
      uint32_t value = 0;
      ASSERT_EQ(client_.ReadConfig(at, index, &value), 0u) << "index " << index;
      // The ports reach only the first 256 bytes, 64 dwords; the driver and ECAM cover all 4096.
      if (index < 64) {
        EXPECT_EQ(value, PortRead(at, index * 4)) << "index " << index;
      }
      EXPECT_EQ(value, EcamRead(at, index * 4)) << "index " << index;
    }
  }
  uint32_t value = 0;
  client_.ReadConfig(kAbsent, 0, &value);
  EXPECT_EQ(value, 0xFFFFFFFFu) << "an absent function reads all ones, with status 0";
}

TEST_F(DriverPci, WritesThroughEachWayAreSeenByTheOthers) {
  // Driver write, port and ECAM reads.
  ASSERT_EQ(client_.WriteConfig(kNic, 0x3C / 4, 0x000001A5), 0u);
  EXPECT_EQ(PortRead(kNic, 0x3C) & 0xFF, 0xA5u);
  EXPECT_EQ(EcamRead(kNic, 0x3C) & 0xFF, 0xA5u);
  // Port write, driver read.
  sim::PortWrite(0xCF8, 4, 0x80000000u | unsigned(kNic.device) << 11 | 0x0C);
  // A one-byte write changes offset 0x0C alone and leaves the other three bytes of the dword.
  sim::PortWrite(0xCFC, 1, 0x08);
  uint32_t value = 0;
  ASSERT_EQ(client_.ReadConfig(kNic, 0x0C / 4, &value), 0u);
  EXPECT_EQ(value & 0xFF, 0x08u);
  // BAR sizing through the driver, as a scan would do it.
  uint32_t bar = 0;
  // Index 4 is offset 0x10. Its value is kept because the all-ones write below destroys it.
  client_.ReadConfig(kNic, 4, &bar);
  ASSERT_EQ(client_.WriteConfig(kNic, 4, 0xFFFFFFFF), 0u);
  client_.ReadConfig(kNic, 4, &value);
  // The low four bits are flags, so they are masked off; the rest reads 0xFFFE0000, a 128 KiB
  // region.
  EXPECT_EQ(value & 0xFFFFFFF0u, ~(0x20000u - 1));
  EXPECT_EQ(client_.WriteConfig(kNic, 4, bar), 0u);
  EXPECT_EQ(EcamRead(kNic, 0x10), bar);
  // An index beyond configuration space.
  EXPECT_EQ(client_.ReadConfig(kNic, 1024, &value), HWQ_INVALID_PARAMETER);
}

TEST_F(DriverPci, InjectedFailuresAnswerIoDriverCallFailedAndLeaveTheValue) {
  sim::HwqDriver& d = m_.driver();
  // Each refused request uses up one count: the read and the write below fail, the third request
  // succeeds.
  d.FailPciRequests(2);
  uint32_t value = 0x5555;
  EXPECT_EQ(client_.ReadConfig(kNic, 0, &value), HWQ_IO_DRIVER_CALL_FAILED);
  EXPECT_EQ(value, 0u) << "the value field keeps its preset";
  EXPECT_EQ(client_.WriteConfig(kNic, 0x3C / 4, 0x11), HWQ_IO_DRIVER_CALL_FAILED);
  EXPECT_NE(m_.bus().ReadConfig(kNic, 0x3C, 1), 0x11u) << "a failed write writes nothing";
  EXPECT_EQ(client_.ReadConfig(kNic, 0, &value), 0u);
  EXPECT_EQ(value, 0x10FB8086u);

  // A negative count does not run out; refusals last until it is set to 0.
  d.FailPciRequests(-1);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(client_.ReadConfig(kNic, 0, &value), HWQ_IO_DRIVER_CALL_FAILED);
  d.FailPciRequests(0);
  EXPECT_EQ(client_.ReadConfig(kNic, 0, &value), 0u);
}

}  // namespace
