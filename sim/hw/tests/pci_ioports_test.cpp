// The I/O port space: claimed ranges, unclaimed ports, accesses across a range's end, and the
// decode of PCI I/O BARs where software programs them.
#include <gtest/gtest.h>

#include <vector>

#include "sim/testing/pci_machine.h"

using namespace simtest::pci;

namespace {

// Remembers accesses; reads answer 0xA0 + offset in each byte lane.
class PortRecorder : public sim::IoPortHandler {
 public:
  struct Access {
    uint16_t offset;
    unsigned size;
    uint32_t value;
    bool write;
  };
  uint32_t Read(uint16_t offset, unsigned size) override {
    log.push_back({offset, size, 0, false});
    uint32_t v = 0;
    for (unsigned k = 0; k < size; ++k) v |= uint32_t(0xA0 + offset + k) << (8 * k);
    return v;
  }
  void Write(uint16_t offset, unsigned size, uint32_t value) override {
    log.push_back({offset, size, value, true});
  }
  std::vector<Access> log;
};

TEST(IoPorts, ClaimedRangesUnclaimedPortsAndAccessesAcrossAnEnd) {
  TestMachine m("ioports", TestDescription());
  auto& ports = m.machine().Get<sim::IoPortSpace>();
  PortRecorder a;
  ASSERT_TRUE(ports.AddPorts(0x80, 4, &a));
  PortRecorder b;
  EXPECT_FALSE(ports.AddPorts(0x83, 2, &b));   // overlaps the end of a
  EXPECT_FALSE(ports.AddPorts(0x7E, 4, &b));   // overlaps the start of a
  EXPECT_FALSE(ports.AddPorts(0xCFC, 1, &b));  // the configuration data port
  EXPECT_FALSE(ports.AddPorts(0xFFFF, 2, &b));
  EXPECT_FALSE(ports.AddPorts(0x100, 0, &b));

  EXPECT_EQ(sim::PortRead(0x81, 2), 0xA2A1u);
  sim::PortWrite(0x80, 4, 0x11223344);
  ASSERT_EQ(a.log.size(), 2u);
  EXPECT_EQ(a.log[1].offset, 0);
  EXPECT_EQ(a.log[1].size, 4u);
  EXPECT_EQ(a.log[1].value, 0x11223344u);

  EXPECT_EQ(sim::PortRead(0x300, 1), 0xFFu);
  EXPECT_EQ(sim::PortRead(0x300, 2), 0xFFFFu);
  EXPECT_EQ(sim::PortRead(0x300, 4), 0xFFFFFFFFu);
  // A dword at 0x82 reaches the last two ports of a and two unclaimed ones.
  a.log.clear();
  EXPECT_EQ(sim::PortRead(0x82, 4), 0xFFFFA3A2u);
  ASSERT_EQ(a.log.size(), 2u);
  EXPECT_EQ(a.log[0].size, 1u);
  sim::PortWrite(0x7F, 2, 0xBBAA);  // only the upper byte lands in a
  ASSERT_EQ(a.log.size(), 3u);
  EXPECT_EQ(a.log[2].offset, 0);
  EXPECT_EQ(a.log[2].value, 0xBBu);
  EXPECT_EQ(sim::PortRead(0x80, 3), 0xFFFFFFFFu);  // not an x86 access size

  ports.RemovePorts(0x80);
  EXPECT_EQ(sim::PortRead(0x80, 1), 0xFFu);
}

TEST(IoPorts, AnIoBarIsDecodedWhereItIsProgrammedWhileIoIsEnabled) {
  TestMachine m("iobar", TestDescription());
  sim::PciBus& bus = m.bus();
  PortRecorder device;
  bus.SetIoBarHandler(kAdapter, 2, &device);
  auto bar = bus.Bar(kAdapter, 2);
  ASSERT_TRUE(bar);
  uint16_t base = static_cast<uint16_t>(bar->address);
  EXPECT_EQ(sim::PortRead(static_cast<uint16_t>(base + 4), 4), 0xA7A6A5A4u);
  sim::PortWrite(base, 4, 0x10014);  // address register of an indirect window
  ASSERT_EQ(device.log.size(), 2u);
  EXPECT_TRUE(device.log[1].write);
  EXPECT_EQ(device.log[1].value, 0x10014u);
  EXPECT_EQ(sim::PortRead(static_cast<uint16_t>(base + 32), 1), 0xFFu);  // past the BAR

  // Software moves the BAR: the old ports go quiet, the new ones answer.
  bus.WriteConfig(kAdapter, 0x18, 4, 0x6001);
  EXPECT_EQ(sim::PortRead(base, 1), 0xFFu);
  EXPECT_EQ(sim::PortRead(0x6001, 1), 0xA1u);
  // I/O decoding switched off in the command register.
  bus.WriteConfig(kAdapter, 0x04, 2, bus.ReadConfig(kAdapter, 0x04, 2) & ~1u);
  EXPECT_EQ(sim::PortRead(0x6000, 1), 0xFFu);
  bus.WriteConfig(kAdapter, 0x04, 2, bus.ReadConfig(kAdapter, 0x04, 2) | 1u);
  EXPECT_EQ(sim::PortRead(0x6000, 1), 0xA0u);
  bus.SetIoBarHandler(kAdapter, 2, nullptr);
  EXPECT_EQ(sim::PortRead(0x6000, 1), 0xFFu);
}

}  // namespace
