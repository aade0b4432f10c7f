// A started 10/100 controller: the configure and address set-up it receives, the command unit's
// free blocks, transmits in MAC and PHY loopback with their receives, oversized frames, the
// receive unit's no-resources restart, preloaded bursts, the dump counters, the byte map, and
// the command unit's failures.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "../pindro_module.h"
#include "fast_card_rig.h"

namespace {

using namespace fastcard;

// Byte i is seed + i modulo 256, so frames with different seeds differ from their first byte on. A
// stale or repeated receive therefore fails the comparison.
std::vector<uint8_t> Frame(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> frame(length);
  for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i);
  return frame;
}

class FastTraffic : public FastTest {
 protected:
  // The length goes in as the room in the buffer and comes back as the bytes copied. On any status
  // but success the result is empty, so a test that compares it with a frame fails without
  // checking the status too.
  std::vector<uint8_t> Receive(HWQ_ADAPTER_HANDLE handle, HWQ_STATUS* status,
                               uint32_t room = 2048) {
    std::vector<uint8_t> buffer(room);
    uint32_t length = room, end = 0;
    *status = HwqReceiveData(handle, buffer.data(), &length, &end);
    buffer.resize(*status == HWQ_SUCCESS ? length : 0);
    return buffer;
  }
  // Uses EXPECT because gtest's ASSERT macros return from the function without a value and so
  // compile only in void functions. If the call fails, the test is marked as failed and the count
  // still returned.
  uint32_t Free(HWQ_ADAPTER_HANDLE handle) {
    uint32_t free = 0;
    EXPECT_EQ(HwqGetTransmitResourceCount(handle, &free), HWQ_SUCCESS);
    return free;
  }
};

TEST_F(FastTraffic, StartSetsTheAddressConfiguresAndLeavesTheCommandUnitSuspended) {
  // One revision on each side of 8, where the length of the configure block changes. Byte 0 of the
  // block carries that length: 0x16 is 22 and 0x18 is 24.
  for (const uint8_t revision : {0x05, 0x08}) {
    HWQ_ADAPTER_HANDLE handle = Started({.revision = revision});
    EXPECT_TRUE(PindroContext(handle)->AdapterStarted);
    EXPECT_EQ(Card().CommandUnitState(), 1) << "suspended on the last block";
    // The address that the rig gives the model as mac_address; finding it here shows that the
    // start passed it on to the controller.
    const std::array<uint8_t, 6> mac = {0x02, 0x00, 0x4F, 0xC0, 0x00, 0x01};
    EXPECT_EQ(Card().IndividualAddress(), mac);
    const auto config = Card().Configuration();
    EXPECT_EQ(config[0], revision < 8 ? 0x16 : 0x18) << "22 or 24 configure bytes";
    EXPECT_EQ(config[10], 0x2B);
    EXPECT_EQ(config[18], 0xF2);
    EXPECT_EQ(Card().SoftwareResets(), 1u);
    // The completed blocks are reclaimed but the newest: 62 of 64 free.
    EXPECT_EQ(Free(handle), 62u);
    EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS) << "a started adapter";
    EXPECT_EQ(Card().SoftwareResets(), 1u);
    // Starts at 1 so that a call which succeeds without storing a value is caught. The value is
    // put together low byte first: byte 16 is 0x00 and byte 17 is 0x40, which gives 0x4000.
    uint32_t timer = 1;
    ASSERT_EQ(HwqGetFlowControlTimerValue(handle, &timer), HWQ_SUCCESS);
    EXPECT_EQ(timer, 0x4000u) << "bytes 16 and 17 of the map sent";
    Release(handle);
  }
}

TEST_F(FastTraffic, PacketTracingListsTheTransmitRingAtStart) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFull);
  // The mask is set just around the start, so the count below holds what the start printed: one
  // line for each of the 64 transmit descriptors.
  HwqSetDebugMask(0x20);
  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  HwqSetDebugMask(0);
  EXPECT_TRUE(hwqtest::Printed("Tx pointers: CbToSend="));
  EXPECT_EQ(hwqtest::TimesPrinted(") Stat=0000 Cmd=0000 Link="), 64);
}

TEST_F(FastTraffic, FramesComeBackInMacAndPhyLoopback) {
  for (const uint32_t mode : {1u, 2u}) {
    HWQ_ADAPTER_HANDLE handle = Looped(mode);
    // Bits 6 and 7 of configure byte 10 select the loopback: 01 for MAC and 11 for PHY. The
    // start's default, 0x2B, has both clear.
    EXPECT_EQ(Card().Configuration()[10] & 0xC0, mode == 1 ? 0x40 : 0xC0);
    // PHY loopback also needs bit 14 of the PHY's control register; the controller's configuration
    // alone does not turn the data round in the PHY.
    if (mode == 2) EXPECT_EQ(Card().Phy().Read(0) & 0x4000, 0x4000);
    // 80 frames are more than the 64 transmit descriptors, so the ring wraps and finished blocks
    // have to be reclaimed on the way. The lengths run from 60 to 139 bytes.
    for (uint8_t i = 0; i < 80; ++i) {
      const std::vector<uint8_t> frame = Frame(60 + i, i);
      ASSERT_EQ(HwqTransmitDataAndConfirm(handle, frame.data(), static_cast<uint32_t>(frame.size()),
                                          10, nullptr),
                HWQ_SUCCESS)
          << int(i);
      HWQ_STATUS status = 0;
      EXPECT_EQ(Receive(handle, &status), frame) << int(i);
      EXPECT_EQ(status, HWQ_SUCCESS);
    }
    // Looped frames must not reach the wire, and once each has been read the receive side has to
    // be empty, which rules out duplicates.
    EXPECT_TRUE(Card().WirePackets().empty());
    HWQ_STATUS status = 0;
    Receive(handle, &status);
    EXPECT_EQ(status, HWQ_NO_RECEIVE_PENDING);
    Release(handle);
  }
}

// 1519 is one byte over the maximum frame size. The error does not mean that nothing was sent: the
// first 1518 bytes go out and come back, so a caller that retries on this status sends the data
// twice.
TEST_F(FastTraffic, AnOversizedFrameSends1518BytesAndSaysSo) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  const std::vector<uint8_t> frame = Frame(1519, 3);
  EXPECT_EQ(HwqTransmitData(handle, frame.data(), 1519, nullptr), HWQ_PACKET_SIZE_TOO_LARGE);
  HWQ_STATUS status = 0;
  const std::vector<uint8_t> received = Receive(handle, &status);
  EXPECT_EQ(received, std::vector<uint8_t>(frame.begin(), frame.begin() + 1518));
}

TEST_F(FastTraffic, AShortBufferTakesWhatFitsAndKeepsItsLength) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  const std::vector<uint8_t> frame = Frame(100, 9);
  ASSERT_EQ(HwqTransmitData(handle, frame.data(), 100, nullptr), HWQ_SUCCESS);
  std::vector<uint8_t> buffer(40);
  uint32_t length = 40, end = 0;
  ASSERT_EQ(HwqReceiveData(handle, buffer.data(), &length, &end), HWQ_SUCCESS);
  // The call succeeds, the length equals the room given and the end flag is set, so nothing here
  // tells the caller that 60 of the 100 bytes were left out. A caller that must not lose data has
  // to offer room for a full frame.
  EXPECT_EQ(length, 40u);
  EXPECT_EQ(end, 1u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(frame.begin(), frame.begin() + 40));
}

// The controller writes the count; a descriptor claiming more than its 2048-byte data area gives
// no more than that area.
TEST_F(FastTraffic, AReceiveCopiesAtMostTheDataArea) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  // Writes a finished receive into the next descriptor by hand instead of sending a frame. The
  // head bytes read as 0x0000A000 in little-endian order, with bits 15 and 13 set, and the receive
  // below accepts the descriptor as complete. The count field at offset 12 is filled with ones to
  // claim far more than the descriptor holds.
  HWQ_PINDRO_RFD_RECORD* rfd = PindroContext(handle)->RxToProcess;
  const uint8_t head[] = {0x00, 0xA0, 0x00, 0x00};
  HwqCopyToDmaMemory(rfd->Block, head, sizeof(head));
  const uint8_t count[] = {0xFF, 0xFF};
  HwqCopyToDmaMemory(static_cast<uint8_t*>(rfd->Block) + 12, count, sizeof(count));
  // The buffer is much larger than 2048 bytes, so the limit seen below comes from the descriptor's
  // data area and not from the caller's room.
  std::vector<uint8_t> buffer(0x4000);
  uint32_t length = 0x4000, end = 0;
  ASSERT_EQ(HwqReceiveData(handle, buffer.data(), &length, &end), HWQ_SUCCESS);
  EXPECT_EQ(length, 2048u);
}

TEST_F(FastTraffic, TheReceiveUnitIsRestartedWhenItRanOutOfDescriptors) {
  HWQ_ADAPTER_HANDLE handle = Started();
  // The receive unit is not running after a start, so it is switched on here. Switching it on
  // twice is refused with the invalid-handle status although the handle is good, so that status
  // alone does not prove a bad handle.
  ASSERT_EQ(HwqSetReceiveUnit(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(HwqSetReceiveUnit(handle, 1), HWQ_INVALID_ADAPTER_HANDLE) << "already running";
  const std::vector<uint8_t> frame = Frame(64, 1);
  // Exactly as many frames as there are receive descriptors. With none read in between, the last
  // frame uses up the list and the unit stops for lack of resources.
  for (int i = 0; i < 256; ++i) Card().ReceiveFromWire(frame);
  EXPECT_EQ(Card().ReceiveUnitState(), 0x08) << "the end of the list";
  uint32_t pending = 0;
  ASSERT_EQ(HwqGetReceiveResourceCount(handle, &pending), HWQ_SUCCESS);
  EXPECT_EQ(pending, 256u);
  // Reading a frame gives its descriptor back, and the receive path itself restarts the stopped
  // unit; no call to HwqSetReceiveUnit is needed. The frame sent after the loop shows that the
  // restarted unit really takes traffic.
  for (int i = 0; i < 256; ++i) {
    HWQ_STATUS status = 0;
    ASSERT_EQ(Receive(handle, &status), frame) << i;
  }
  EXPECT_EQ(Card().ReceiveUnitState(), 0x10) << "restarted at the descriptors given back";
  Card().ReceiveFromWire(frame);
  HWQ_STATUS status = 0;
  EXPECT_EQ(Receive(handle, &status), frame);
  ASSERT_EQ(HwqSetReceiveUnit(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Card().ReceiveUnitState(), 0);
}

TEST_F(FastTraffic, PreloadedPacketsGoOutAsABurst) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  std::vector<uint8_t> packets(4 * 64);
  // The 256 bytes count from 0 to 255, so no value occurs twice and packet i starts with 64 * i. A
  // packet sent from the wrong place or in the wrong order is seen at its first byte.
  std::iota(packets.begin(), packets.end(), 0);
  uint32_t count = 4;
  ASSERT_EQ(HwqLoadPackets(handle, 0, packets.data(), 256, 64, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 4u);
  HWQ_STATUS status = 0;
  Receive(handle, &status);
  EXPECT_EQ(status, HWQ_NO_RECEIVE_PENDING) << "preloading sends nothing";
  // A null data pointer with size 0 sends what was loaded before, and count still holds the 4 that
  // the load returned.
  ASSERT_EQ(handle->Operations.TransmitPackets(handle, 0, nullptr, 0, 64, &count), HWQ_SUCCESS);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Receive(handle, &status),
              std::vector<uint8_t>(packets.begin() + 64 * i, packets.begin() + 64 * (i + 1)))
        << i;
  EXPECT_EQ(HwqLoadPackets(handle, 0, packets.data(), 256, 2048, &count), HWQ_INVALID_PARAMETER);
}

TEST_F(FastTraffic, DumpCountersAccumulate) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  const std::vector<uint8_t> frame = Frame(60, 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(HwqTransmitData(handle, frame.data(), 60, nullptr), 0u);
  HWQ_PINDRO_STATISTICS stats = {};
  ASSERT_EQ(HwqGetAdapterStatistics(handle, &stats, sizeof(stats)), HWQ_SUCCESS);
  EXPECT_EQ(stats.Counter[0], 3u);
  EXPECT_EQ(stats.Counter[5], 3u);
  // The library keeps running totals: the first dump brought 3 and the next brings 1, so the
  // record reads 4. Adding the first dump again would give 7.
  ASSERT_EQ(HwqTransmitData(handle, frame.data(), 60, nullptr), HWQ_SUCCESS);
  ASSERT_EQ(HwqGetAdapterStatistics(handle, &stats, sizeof(stats)), HWQ_SUCCESS);
  EXPECT_EQ(stats.Counter[0], 4u) << "the second dump adds only what came since";
  uint8_t small[100] = {};
  EXPECT_EQ(HwqGetAdapterStatistics(handle, small, 100), HWQ_NOT_ENOUGH_SPACE);
  // After a stop no new dump is possible, so the call fails, but it still fills the caller's
  // record with the last totals. The status has to be checked to know that they are old.
  ASSERT_EQ(HwqStopAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(HwqGetAdapterStatistics(handle, &stats, sizeof(stats)), HWQ_ADAPTER_START_REQUIRED);
  EXPECT_EQ(stats.Counter[0], 4u) << "the record is still copied";
}

TEST_F(FastTraffic, TheByteMapIsReadAndSetWhole) {
  HWQ_ADAPTER_HANDLE handle = Started();
  uint8_t map[32] = {};
  // One byte short of the 32-byte map. The failed call stores the size it needs in length, and the
  // next call passes that same variable back and succeeds.
  uint32_t length = 31;
  EXPECT_EQ(handle->Operations.GetConfigurationByteMap(handle, map, &length), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(length, 32u);
  ASSERT_EQ(handle->Operations.GetConfigurationByteMap(handle, map, &length), HWQ_SUCCESS);
  EXPECT_EQ(map[0], 0x18);
  // The flow control timer is kept low byte first, so 0x34 in byte 16 and 0x12 in byte 17 read
  // back as 0x1234.
  map[16] = 0x34;
  map[17] = 0x12;
  ASSERT_EQ(handle->Operations.SetConfigurationByteMap(handle, map, &length), HWQ_SUCCESS);
  EXPECT_EQ(Card().Configuration()[16], 0x34);
  uint32_t timer = 0;
  ASSERT_EQ(HwqGetFlowControlTimerValue(handle, &timer), HWQ_SUCCESS);
  EXPECT_EQ(timer, 0x1234u);
  EXPECT_EQ(handle->Operations.SetConfigurationByteMap(handle, nullptr, &length),
            HWQ_INVALID_ADAPTER_HANDLE);
  // A start replaces a set map by the defaults.
  ASSERT_EQ(HwqStopAdapter(handle), HWQ_SUCCESS);
  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(Card().Configuration()[16], 0x00);
}

TEST_F(FastTraffic, TheCommandUnitsFailuresAreReported) {
  HWQ_ADAPTER_HANDLE handle = Started();
  const std::vector<uint8_t> frame = Frame(60, 0);
  // Stopping the transmit unit is enough to make transmits fail with the start-required status,
  // even though the adapter itself was not stopped. A second stop is refused in the same way.
  ASSERT_EQ(HwqSetTransmitUnit(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Card().CommandUnitState(), 0) << "the stop block ended the list";
  EXPECT_EQ(HwqTransmitData(handle, frame.data(), 60, nullptr), HWQ_ADAPTER_START_REQUIRED);
  EXPECT_EQ(HwqSetTransmitUnit(handle, 0), HWQ_ADAPTER_START_REQUIRED);
  EXPECT_FALSE(PindroContext(handle)->CommandUnitRunning);
  // A command byte that never clears: the command is not written and the caller hears of it.
  Card().SetCommandStuck(true);
  // Leaves a command pending in the command byte at offset 2, so the wait for it to clear runs
  // out. The pointer at offset 4 must not have changed either, which means that the wait has to
  // come before both writes.
  Card().Registers().Poke(0x02, 0x20);
  EXPECT_EQ(_HwqPindroIssueScbCommand(handle, 0x10, 0x1000), HWQ_TIMEOUT_ERROR);
  EXPECT_TRUE(hwqtest::Printed("Command failed and timed out (this should not happen)"));
  EXPECT_NE(Card().Registers().Peek(0x04), 0x1000u);
}

TEST_F(FastTraffic, ResetLinkSetsUpAutonegotiationFlowControlAndForcedSpeeds) {
  HWQ_ADAPTER_HANDLE handle = Started();
  HWQ_LINK_SETTINGS settings = handle->LinkSettings;
  settings.AutoNegEnabled = 1;
  settings.AutoNegAdvertisedSpeedDuplex = 0xC;  // 100 half and full
  settings.AutoNegAdvertisedFlowControl = 3;
  // 0xFFFF stands for no loopback request, unlike 0, which asks for loopback to be removed.
  settings.LoopbackMode = 0xFFFF;
  HWQ_LINK_STATE state = {};
  state.Size = sizeof(state);
  Card().Registers().EnableLog(true);
  ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
  Card().Registers().EnableLog(false);
  // Register 4 written with 100 half and full (bits 7 and 8) only, then with the pause bit.
  bool advertised = false;
  // An MDI write at offset 0x10 holds the opcode in bits 26 and 27, the PHY register in bits 16 to
  // 20 and the data in the low 16 bits. The mask drops the PHY address in bits 21 to 25. The value
  // sought is 0x04040181: write register 4 with bits 8 and 7 for 100 full and half, and bit 0 for
  // the 802.3 selector.
  for (const sim::RegisterAccess& a : Card().Registers().Log())
    advertised = advertised || (a.write && a.offset == 0x10 &&
                                (a.value & 0x0C1FFFFF) == (0x04000000u | 4u << 16 | 0x0181));
  EXPECT_TRUE(advertised);
  EXPECT_EQ(Card().Phy().Read(4) & 0x0400, 0x0400);
  EXPECT_EQ(Card().Configuration()[19] & 0x1C, 0x18) << "flow control 3";
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(state.LinkSpeedDuplex, 8u) << "100 full from PHY register 16";
  // Forced 10 full without autonegotiation.
  settings.AutoNegEnabled = 0;
  settings.ForcedSpeedDuplex = 2;
  ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
  // The mask covers bit 13 (100 Mb/s), bit 12 (autonegotiation) and bit 8 (full duplex) of the
  // PHY's control register. With bit 8 alone set the PHY is forced to 10 full.
  EXPECT_EQ(Card().Phy().Read(0) & 0x3100, 0x0100);
  EXPECT_EQ(Card().Configuration()[19] & 0x40, 0x40);
  EXPECT_EQ(state.LinkSpeedDuplex, 2u);
  // The forced value also replaces the advertised modes kept in the handle, which were 0xC after
  // the first reset.
  EXPECT_EQ(handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, 2u);
  // Loopback 0 removes loopback and sets the link up: the caller's record reads 0xFFFF.
  settings.LoopbackMode = 0;
  ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
  EXPECT_EQ(settings.LoopbackMode, 0xFFFFu);
  Card().SetLink(false);
  // Asking uses up the event: the first call reports the change and clears it, so the second finds
  // none. Code that polls from two places would see a change in just one of them.
  EXPECT_TRUE(HwqIsLinkStatusChanged(handle));
  EXPECT_FALSE(HwqIsLinkStatusChanged(handle)) << "cleared by writing it back";
  EXPECT_EQ(HwqResetLink(handle, nullptr, &state), HWQ_NO_LINK);
}

TEST_F(FastTraffic, ResetLinkStartsAnAdapterThatWasNotStarted) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFull);
  HWQ_LINK_STATE state = {};
  // Null settings are accepted, and the reset carries out the missing start itself, leaving a
  // message as the sign of the wrong call order.
  EXPECT_EQ(HwqResetLink(handle, nullptr, &state), HWQ_SUCCESS);
  EXPECT_TRUE(PindroContext(handle)->AdapterStarted);
  EXPECT_TRUE(hwqtest::Printed("Resetting link before calling HwqStartAdapter!!!"));
}

TEST_F(FastTraffic, TheFibreBoardIsForcedTo100FullAndIsolatesTheOtherAddresses) {
  HWQ_ADAPTER_HANDLE handle =
      Started({.subsystem_vendor = 0x0E11, .subsystem = 0xB0E1, .fibre = true});
  HWQ_LINK_SETTINGS settings = handle->LinkSettings;
  settings.AutoNegEnabled = 1;
  settings.LoopbackMode = 0xFFFF;
  HWQ_LINK_STATE state = {};
  ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
  // The caller asked for autonegotiation, and the reset rewrites the caller's own record to what
  // the board can do: autonegotiation off and 8, 100 full, forced.
  EXPECT_EQ(settings.AutoNegEnabled, 0);
  EXPECT_EQ(settings.ForcedSpeedDuplex, 8u);
  EXPECT_EQ(Card().Phy().Read(19) & 0xC0, 0x80);
}

TEST_F(FastTraffic, ExternalLoopbackWaitsForTheLink) {
  HWQ_ADAPTER_HANDLE handle = Started();
  HWQ_LINK_SETTINGS settings = handle->LinkSettings;
  settings.LoopbackMode = 4;
  HWQ_LINK_STATE state = {};
  EXPECT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS) << "the cable has link";
  EXPECT_EQ(PindroContext(handle)->LoopbackMode, 4u);
  // Bit 12 of the PHY's control register is the autonegotiation enable, which stays set in this
  // loopback mode.
  EXPECT_EQ(Card().Phy().Read(0) & 0x1000, 0x1000) << "autonegotiation for the other PHYs";
}

TEST_F(FastTraffic, LedAndPhyBasedMacTypes) {
  HWQ_ADAPTER_HANDLE handle = Started();
  ASSERT_EQ(HwqSetLedState(handle, 1), HWQ_SUCCESS);
  // The LED state is set through PHY register 27: 4 switches it on, and the value that switches it
  // off depends on the MAC type.
  EXPECT_EQ(Card().Phy().Read(27), 4);
  ASSERT_EQ(HwqSetLedState(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Card().Phy().Read(27), 5) << "MAC type 0x10008: 5 (7 only below it)";
  Release(handle);
  handle = Started({.phy_id = 0x032002A8});
  Card().Phy().Write(27, 0x8000);
  HWQ_MAC_TYPE type = 0;
  // The type worked out from the PHY is handed back through the pointer and differs from the one
  // in the handle, which came from PCI revision 0x08 at the open.
  EXPECT_TRUE(_HwqPindroGetMacTypeFromPhy(handle, &type));
  EXPECT_EQ(type, 0x1000Fu);
  EXPECT_EQ(HwqGetMacType(handle), 0x10008u) << "the table's type stands from the open";
}

// Every generation's controller opens, starts and passes loopback traffic.
class GenerationLoopback : public FastTest, public ::testing::WithParamInterface<uint16_t> {};

// Goes through the steps of Looped by hand, because that helper starts a card with the default
// options and cannot take a device id. The order matters: start, set the loopback, then switch the
// receive unit on before the first frame is sent.
TEST_P(GenerationLoopback, FramesComeBack) {
  UseCard({.device = GetParam()});
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFull);
  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  HWQ_LINK_SETTINGS settings = handle->LinkSettings;
  settings.LoopbackMode = 1;
  HWQ_LINK_STATE state = {};
  ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
  ASSERT_EQ(HwqSetReceiveUnit(handle, 1), HWQ_SUCCESS);
  // The length and the seed both change with i, so a frame left over from an earlier round cannot
  // pass for the current one.
  for (uint8_t i = 0; i < 10; ++i) {
    const std::vector<uint8_t> frame = Frame(64 + i, i);
    ASSERT_EQ(HwqTransmitDataAndConfirm(handle, frame.data(), static_cast<uint32_t>(frame.size()),
                                        10, nullptr),
              HWQ_SUCCESS);
    std::vector<uint8_t> buffer(2048);
    uint32_t length = 2048, end = 0;
    ASSERT_EQ(HwqReceiveData(handle, buffer.data(), &length, &end), HWQ_SUCCESS);
    buffer.resize(length);
    EXPECT_EQ(buffer, frame) << int(i);
  }
}

// As in the open tests, the ids appear in decimal in the test names: 0x2449 runs as Device9289.
INSTANTIATE_TEST_SUITE_P(OnePerGeneration, GenerationLoopback,
                         ::testing::Values(0x1229, 0x2449, 0x1031, 0x1039, 0x1050, 0x1064, 0x1091),
                         [](const auto& info) { return "Device" + std::to_string(info.param); });

}  // namespace
