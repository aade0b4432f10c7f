// The display data channel on the simulated chip: the bit-banged protocol's edges, the EDID read
// with its retries and overrides for every kind of monitor, and the monitor id.
#include <cstring>

#include "edid.h"
#include "i2c.h"
#include "sim/hw/models/video_chip.h"
#include "v310_machine.h"

namespace {

class MonitorDdc : public V310Machine {
 protected:
  PHAL Hal() { return extension_->Hal; }
  const MonitorRecord* Head0() { return HeadMonitor(Hal(), 0); }
};

TEST_F(MonitorDdc, StartReadsTheMonitorsEdid) {
  Open("1.3");
  const auto block = sim::BuildEdid(sim::VideoChipEdidOptions("1.3"));
  EXPECT_EQ(Head0()->Flags & 3, 3u);
  EXPECT_EQ(Head0()->EdidVersion, 0x13u);
  EXPECT_EQ(std::memcmp(Head0()->Edid, block.data(), 128), 0);
  EXPECT_EQ(Head0()->MonitorIdentification, 0x3E563305u);  // "ORV", product 0x0533
  EXPECT_EQ(Head0()->PreferredWidth, 1024u);
  // Head 1 has no monitor on this board; the ids follow.
  EXPECT_EQ(HeadMonitor(Hal(), 1)->Flags, 0u);
  EXPECT_EQ(std::u16string(Hal()->MonitorId[0]), u"M00");
  EXPECT_EQ(std::u16string(Hal()->MonitorId[1]), u"Def");
  EXPECT_EQ(GetDword("M00"), 0x3E563305);
  EXPECT_EQ(Hal()->Status, 0u);
}

TEST_F(MonitorDdc, RevisionTwoMonitor) {
  Open("1.2");
  EXPECT_EQ(Head0()->Flags & 3, 3u);
  EXPECT_EQ(Head0()->EdidVersion, 0x12u);
}

TEST_F(MonitorDdc, BadChecksumOnEveryTryLeavesNoEdid) {
  Open("bad-checksum");
  EXPECT_EQ(Head0()->Flags & MONITOR_EDID_VALID, 0u);
  EXPECT_EQ(Head0()->EdidVersion, 0u);
  EXPECT_EQ(Hal()->Status, 0u) << "a missing monitor is no error";
  EXPECT_EQ(std::u16string(Hal()->MonitorId[0]), u"Def");
  // The block itself is read: the header is there, its sum is not 0.
  UCHAR buffer[128] = {};
  EXPECT_EQ(ReadEdidBlock(Hal(), 0, buffer), 0xA01030D0u);
  Hal()->Status = 0;
  EXPECT_EQ(ReadEdidBlock(Hal(), 2, buffer), 0xA01030A2u);
}

TEST_F(MonitorDdc, SilentBusEndsWithStop) {
  Open("silent");
  EXPECT_EQ(Head0()->Flags, 0u);
  EXPECT_EQ(Head0()->LargestWidth, 0u);
  UCHAR buffer[4] = {0x55, 0x55, 0x55, 0x55};
  Hal()->Status = 0;
  EXPECT_EQ(DdcReadBytes(Hal(), 0, 0xA0, 0, buffer, 4), 0x8010C0C0u);
  EXPECT_EQ(buffer[0], 0x55) << "nothing is stored from an unanswered read";
  // The lines are released afterwards.
  Hal()->Status = 0;
  UCHAR scl = 0, sda = 0;
  I2cReadScl(Hal(), 0, &scl);
  I2cReadSda(Hal(), 0, &sda);
  EXPECT_EQ(scl & 1, 1);
  EXPECT_EQ(sda & 1, 1);
}

TEST_F(MonitorDdc, DataLineHeldLowMarksTheStart) {
  Open("sda-low");
  EXPECT_EQ(Head0()->Flags & MONITOR_EDID_VALID, 0u);
  I2cTransaction t = {};
  t.Command = I2C_COMMAND_NULL, t.Flags = I2C_FLAG_START, t.ClockRate = 5000;
  I2cTransfer(Hal(), 0, &t);
  EXPECT_EQ(t.Status, I2C_STATUS_ERROR);
}

TEST_F(MonitorDdc, TransactionEdges) {
  Open("1.3");
  I2cTransaction t = {};
  t.Command = I2C_COMMAND_STATUS, t.ClockRate = 1000000;
  EXPECT_EQ(I2cTransfer(Hal(), 0, &t), 0x40302080u);
  EXPECT_EQ(t.ClockRate, 100000u);
  EXPECT_EQ(t.Status, 0u);
  t.Command = 3;
  EXPECT_EQ(I2cTransfer(Hal(), 0, &t), 0x80302090u);
  EXPECT_EQ(t.Status, 2u);
  // One byte: the header's second byte, not acknowledged, then STOP.
  Hal()->Status = 0;
  UCHAR byte = 0;
  EXPECT_EQ(DdcReadBytes(Hal(), 0, 0xA0, 1, &byte, 1), 0u);
  EXPECT_EQ(byte, 0xFF);
  UCHAR block[128];
  ASSERT_EQ(ReadEdidBlock(Hal(), 0, block), 0u);
  EXPECT_EQ(block[127], sim::BuildEdid(sim::VideoChipEdidOptions("1.3"))[127]);
  // No device answers at another address.
  EXPECT_EQ(DdcReadBytes(Hal(), 0, 0xA2, 0, &byte, 1), 0x8010C0C0u);
  // Ports past 7 change nothing.
  Hal()->Status = 0;
  EXPECT_EQ(I2cWriteScl(Hal(), 8, 0), 0xB080B120u);
  Hal()->Status = 0;
  ULONG limit = 1;
  EXPECT_EQ(I2cPortClockLimit(Hal(), 9, &limit), 0xB0811120u);
  EXPECT_EQ(limit, 0u);
}

std::vector<uint8_t> Block(const sim::EdidOptions& o, bool break_sum = false) {
  auto b = sim::BuildEdid(o);
  if (break_sum) b[127] = static_cast<uint8_t>(b[127] + 1);
  return std::vector<uint8_t>(b.begin(), b.end());
}

TEST_F(MonitorDdc, OverrideReplacesTheMonitorsEdid) {
  sim::EdidOptions o;
  o.product = 0x1234;
  Open("silent", 0x0E00, {{"Default.Monitor.EdidOverride0", Block(o)}});
  EXPECT_EQ(Head0()->Flags & 3, 3u);
  EXPECT_EQ(Head0()->MonitorIdentification & 0xFFFF, 0x3412u);
}

TEST_F(MonitorDdc, OverrideWithBadSumIsIgnored) {
  sim::EdidOptions o;
  o.product = 0x1234;
  Open("1.3", 0x0E00, {{"Default.Monitor.EdidOverride0", Block(o, true)}});
  EXPECT_EQ(Head0()->Flags & 3, 3u);
  EXPECT_EQ(Head0()->MonitorIdentification & 0xFFFF, 0x3305u) << "the monitor's own EDID";
}

TEST_F(MonitorDdc, ReadingWithRetriesAfterStart) {
  Open("1.3");
  MonitorRecord* m = HeadMonitor(Hal(), 0);
  std::memset(m, 0, sizeof *m);
  EXPECT_EQ(ReadEdidWithRetries(extension_, 0, 0, 0xA0, 3, 0), 0u);
  EXPECT_EQ(m->Flags & 3, 3u);
  // A second head's port without a monitor.
  MonitorRecord* h1 = HeadMonitor(Hal(), 1);
  EXPECT_EQ(ReadEdidWithRetries(extension_, 1, 5, 0xA0, 2, 1), 0u);
  EXPECT_EQ(h1->Flags & MONITOR_EDID_VALID, 0u);
}

}  // namespace

namespace {

class MonitorDdcTries : public MonitorDdc {
 protected:
  // START conditions the monitor's bus sees during one detection of head 0.
  int StartsOfDetection() {
    sim::I2cBus& bus = sim::FindVideoChipModels(sim::Machine::Current())
                           ->Find(sim::PciLocation{0, 0, 5, 0})
                           ->DdcBus();
    const int before = bus.Starts();
    DetectMonitor(extension_, 0);
    return bus.Starts() - before;
  }
};

TEST_F(MonitorDdcTries, ThreeTriesThenSixteen) {
  Open("silent");
  EXPECT_EQ(StartsOfDetection(), 3 + 16) << "one START per unanswered try";
}

TEST_F(MonitorDdcTries, BadChecksumUsesEveryTry) {
  Open("bad-checksum");
  EXPECT_EQ(StartsOfDetection(), 2 * (3 + 16)) << "START and repeated START per try";
}

TEST_F(MonitorDdcTries, GoodMonitorNeedsOneTry) {
  Open("1.3");
  EXPECT_EQ(StartsOfDetection(), 2);
  EXPECT_EQ(Head0()->Flags & 3, 3u);
}

}  // namespace

namespace {

TEST_F(MonitorDdc, I2cInterfaceOpensAndAccesses) {
  Open("1.3");
  I2cTransaction t = {};
  t.Command = I2C_COMMAND_WRITE, t.Data = 0xA0, t.Flags = I2C_FLAG_START | I2C_FLAG_ACK;
  EXPECT_EQ(I2cInterfaceAccess(extension_, &t), STATUS_UNSUCCESSFUL) << "not opened";
  EXPECT_EQ(t.Status, 2u);
  t.ClockRate = 400000;
  ASSERT_EQ(I2cInterfaceOpen(extension_, 1, &t), STATUS_SUCCESS);
  EXPECT_NE(t.dwCookie, 0u);
  EXPECT_EQ(t.ClockRate, 100000u);
  // The first head's channel through the second access form: the monitor acknowledges.
  EXPECT_EQ(I2cInterfaceAccessSecond(extension_, &t), STATUS_SUCCESS);
  EXPECT_EQ(t.Status, 0u);
  t.Command = I2C_COMMAND_NULL, t.Flags = I2C_FLAG_STOP;
  EXPECT_EQ(I2cInterfaceAccessSecond(extension_, &t), STATUS_SUCCESS);
  // Port 1 has no device on this board: no acknowledge, which is no failure of the call.
  t.Command = I2C_COMMAND_WRITE, t.Data = 0xA0, t.Flags = I2C_FLAG_START | I2C_FLAG_ACK;
  EXPECT_EQ(I2cInterfaceAccess(extension_, &t), STATUS_SUCCESS);
  EXPECT_EQ(t.Status, 3u);
  t.Command = I2C_COMMAND_RESET;
  EXPECT_EQ(I2cInterfaceAccess(extension_, &t), STATUS_SUCCESS);
  // Closing drops the handle.
  ASSERT_EQ(I2cInterfaceOpen(extension_, 0, &t), STATUS_SUCCESS);
  EXPECT_EQ(t.dwCookie, 0u);
  EXPECT_EQ(I2cInterfaceAccess(extension_, &t), STATUS_UNSUCCESSFUL);
}

}  // namespace

namespace {

TEST_F(MonitorDdc, OverrideWithoutHeaderIsIgnored) {
  auto block = Block(sim::EdidOptions{});
  block[1] = 0;  // the header broken, the sum left as it is
  Open("silent", 0x0E00, {{"Default.Monitor.EdidOverride0", block}});
  EXPECT_EQ(Head0()->Flags, 0u);
  EXPECT_EQ(std::u16string(Hal()->MonitorId[0]), u"Def");
}

}  // namespace

namespace {

TEST_F(MonitorDdc, ExpanderPortsShareOneShadow) {
  Open("1.3");
  SetExpanderShadow(Hal(), 0x7F);
  Hal()->Status = 0;
  I2cWriteScl(Hal(), 2, 0);
  EXPECT_EQ(ExpanderShadow(Hal()), 0x7Eu);
  I2cWriteSda(Hal(), 2, 0);
  EXPECT_EQ(ExpanderShadow(Hal()), 0x7Cu) << "the clock bit stays as the last write left it";
  I2cWriteSda(Hal(), 4, 1);  // port 4 has its lines the other way round: SDA is bit 0
  EXPECT_EQ(ExpanderShadow(Hal()), 0x7Du);
  EXPECT_EQ(Hal()->Status, 0u);
}

}  // namespace

namespace {

TEST_F(MonitorDdc, AnotherMonitorsIdTakesTheNextName) {
  Open("1.3", 0x0E00, {{"M00", {1, 2, 3, 4}}});
  EXPECT_EQ(std::u16string(Hal()->MonitorId[0]), u"M01");
  EXPECT_EQ(GetDword("M01"), 0x3E563305);
  EXPECT_EQ(GetDword("M00"), 0x04030201) << "the other monitor's value stays";
}

}  // namespace
