// Opening the switch host interface's PF and VF through the library on a machine with the card:
// MAC types, register windows, the gating of the global window, full initialisation, start, stop
// and reset, the register numbering, refused options, and opens that leave nothing behind.
#include <gtest/gtest.h>

#include "switch_card_rig.h"

namespace switchcard {
namespace {

using CardOpenTest = SwitchCardTest;

// The VF is the more limited of the pair: it opens without a global window and uses another
// mailbox control register than the PF, so each handle is checked for its own values.
TEST_F(CardOpenTest, PfAndVfOpenWithTheirMacTypes) {
  HWQ_ADAPTER_HANDLE pf = OpenOk(0x20000000, kPf);
  HWQ_ADAPTER_HANDLE vf = OpenOk(0x20000000, kVf);
  EXPECT_EQ(HwqGetMacType(pf), kCodePf);
  EXPECT_EQ(HwqGetMacType(vf), kCodeVf);
  EXPECT_NE(pf->RegisterSetAddress, nullptr);
  EXPECT_NE(pf->MsixRegionAddress, nullptr);
  EXPECT_NE(pf->GlobalRegisterSetAddress, nullptr) << "register 0 bit 2 grants the global window";
  EXPECT_EQ(vf->GlobalRegisterSetAddress, nullptr);
  EXPECT_EQ(PelstHw(pf)->mbx.ctrl_reg, 0x18842u);
  EXPECT_EQ(PelstHw(vf)->mbx.ctrl_reg, 0x10u);
  // The same word is read straight from the model and then through the library, so a failure shows
  // which side is wrong. Taken as a PCI Express link status, 0x83 has 3 in its low four bits (8
  // GT/s) and 8 in the next six (eight lanes), which agrees with the bus speed and width expected
  // below.
  EXPECT_EQ(hwqtest::PeekConfig(kPf, 0x82, 2), 0x83u) << "model config";
  EXPECT_EQ(HwqReadPciConfig16(pf, 0x82), 0x83u) << "library config";
  EXPECT_EQ(PelstHw(pf)->bus.speed, 8000u);
  EXPECT_EQ(PelstHw(pf)->bus.width, 8u);
  uint8_t mac[6] = {};
  ASSERT_EQ(HwqReadAdapterMacAddress(pf, mac), HWQ_SUCCESS);
  const uint8_t pf_mac[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(0, std::memcmp(mac, pf_mac, 6));
  ASSERT_EQ(HwqReadAdapterMacAddress(vf, mac), HWQ_SUCCESS);
  const uint8_t vf_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x05};
  EXPECT_EQ(0, std::memcmp(mac, vf_mac, 6));
}

// Register numbers count 32-bit words, and the top bit picks the global window. An index outside
// its window is refused with 0xC86A2006, for writes as well as reads.
TEST_F(CardOpenTest, RegisterNumbersByWordIndexAndWindow) {
  HWQ_ADAPTER_HANDLE pf = OpenOk();
  Poke(kPfAt, 0xFFFFF, 0x12345678);
  uint32_t value = 0;
  ASSERT_EQ(HwqReadMacRegister32(pf, 0xFFFFF, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x12345678u) << "the last word of the register window";
  // The first index past the window: 0xFFFFF is byte 0x3FFFFC, the last word of 4 MiB, so 0x100000
  // would be byte 0x400000.
  EXPECT_EQ(HwqReadMacRegister32(pf, 0x100000, &value), 0xC86A2006u);
  EXPECT_EQ(HwqWriteMacRegister32(pf, 0x100000, 1), 0xC86A2006u);
  // The model's global window is poked by byte offset, hence the factor of 4 that the library's
  // word index does not need.
  Function(kPfAt).Card().Global().Poke(0x800 * 4, 0x77);
  ASSERT_EQ(HwqReadMacRegister32(pf, 0x80000800, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x77u) << "global word 0x800 is byte 0x2000";
  EXPECT_EQ(HwqReadMacRegister32(pf, 0x81000000, &value), 0xC86A2006u);
}

// The same index that reads 0x77 in the test above fails here with 0xC86A0005, a different status
// from the one for an index out of range. The open itself still succeeds, even with the flash
// flag.
TEST_F(CardOpenTest, WithoutGlobalAccessTheWindowStaysUnmapped) {
  UseCard([](simtest::PciFunction& pf, simtest::PciFunction&) { pf.Set("global_access", "no"); });
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFlash);
  EXPECT_EQ(pf->GlobalRegisterSetAddress, nullptr);
  uint32_t value = 0;
  EXPECT_EQ(HwqReadMacRegister32(pf, 0x80000800, &value), 0xC86A0005u);
  EXPECT_EQ(pf->FlashInfo.FlashId, 0) << "the flash description stays cleared";
  EXPECT_EQ(pf->FlashInfo.InformationSet, 0);
}

// Here index 0x80000800 must reach byte 0x800 of the global window, not byte 0x2000, so the model
// is poked without the factor of 4.
TEST_F(CardOpenTest, EmulationModeTakesGlobalIndicesAsByteOffsets) {
  UseCard([](simtest::PciFunction& pf, simtest::PciFunction&) {
    pf.Set("emulation", "yes").Set("flash_part", "none");
  });
  HWQ_ADAPTER_HANDLE pf = OpenOk();
  EXPECT_EQ(PelstHw(pf)->emulation_mode, 1);
  Function(kPfAt).Card().Global().Poke(0x800, 0x5A);
  uint32_t value = 0;
  ASSERT_EQ(HwqReadMacRegister32(pf, 0x80000800, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x5Au);
}

TEST_F(CardOpenTest, RefusedOptionsAndDevices) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  const int before = hwqtest::OutstandingAllocations();
  EXPECT_EQ(Open(0x2, &handle), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(Open(0x4, &handle), HWQ_INVALID_PARAMETER);
  // A refused open may or may not leave a handle, so the pointer is tested before it is followed;
  // either outcome passes if no module context hangs on it.
  EXPECT_EQ(handle == nullptr ? nullptr : handle->ModuleContext, nullptr) << "no context made";
  // Whatever the refused opens left is released before the count is compared.
  ReleaseAll();
  EXPECT_EQ(hwqtest::OutstandingAllocations(), before);
  // The family's own tests of the configuration header.
  uint8_t header[256] = {};
  // Writes the two ids low byte first at offsets 0 to 3, as configuration space holds them: 0x8086
  // becomes 0x86, 0x80.
  auto ids = [&](uint16_t vendor, uint16_t device) {
    header[0] = static_cast<uint8_t>(vendor);
    header[1] = static_cast<uint8_t>(vendor >> 8);
    header[2] = static_cast<uint8_t>(device);
    header[3] = static_cast<uint8_t>(device >> 8);
  };
  ids(0x8086, 0x15A5);
  EXPECT_EQ(_HwqPelstGetMacTypeFromPci(header), kCodeVf);
  // Vendor and device must both match: first a known vendor with an unknown device, then another
  // vendor, each giving type 0.
  ids(0x8086, 0x15A6);
  EXPECT_EQ(_HwqPelstGetMacTypeFromPci(header), 0u);
  EXPECT_FALSE(_HwqPelstIsDeviceSupported(header));
  ids(0x10DE, 0x15A4);
  EXPECT_EQ(_HwqPelstGetMacTypeFromPci(header), 0u);
}

// Follows one adapter from a full open through stop, start and reset; the queue and ring registers
// are read after the restart, so they show what the start programmed.
TEST_F(CardOpenTest, FullInitialisationStartStopAndReset) {
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFull);
  EXPECT_EQ(HwqGetTxQueueCount(pf), 128u);
  EXPECT_EQ(HwqGetRxQueueCount(pf), 128u);
  EXPECT_EQ(pf->MaximumFrameSize, 15360u);
  EXPECT_EQ(pf->Capabilities, 0x010020DDu);
  EXPECT_EQ(HwqGetTxMode(pf), 0u);
  EXPECT_EQ(Peek(kPfAt, 0) & 0x4, 0x4u);
  EXPECT_EQ(HwqStopAdapter(pf), HWQ_SUCCESS);
  EXPECT_EQ(pf->AdapterStopped, 1);
  ASSERT_EQ(HwqStartAdapter(pf), HWQ_SUCCESS);
  EXPECT_EQ(pf->AdapterStopped, 0);
  EXPECT_EQ(Peek(kPfAt, 0x14000), 0xFFFFFFFFu) << "VLAN table opened";
  EXPECT_EQ(Peek(kPfAt, 0x20C7) & 0x80, 0x80u);
  EXPECT_EQ(Peek(kPfAt, 0x30), 0xFFFF0000u);
  EXPECT_EQ(Peek(kPfAt, 0x8006) & 0x4000, 0x4000u) << "transmit queue 0 enabled";
  EXPECT_EQ(Peek(kPfAt, 0x4006) & 0x1, 0x1u) << "receive queue 0 enabled";
  EXPECT_EQ(Peek(kPfAt, 0x8002), 32u * 16) << "32 descriptors of 16 bytes";
  EXPECT_EQ(Peek(kPfAt, 0x4002), 128u * 32) << "128 descriptors of 32 bytes";
  // 127 is the last index of the 128-descriptor ring.
  EXPECT_EQ(Peek(kPfAt, 0x4005), 127u);
  EXPECT_EQ(HwqResetAdapter(pf), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kPfAt, 0x7), 0x55555555u) << "the shared code's reset ran";
}

// A queue that never reports itself disabled must fail the stop, and the adapter must go on
// counting as running.
TEST_F(CardOpenTest, StopFailsWhenQueuesNeverStop) {
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFull);
  ASSERT_EQ(HwqStopAdapter(pf), HWQ_SUCCESS);
  ASSERT_EQ(HwqStartAdapter(pf), HWQ_SUCCESS);
  Function(kPfAt).SetQueueStuck(3, true);
  EXPECT_EQ(HwqStopAdapter(pf), 0xC86A2004u);
  EXPECT_EQ(pf->AdapterStopped, 0) << "the stopped flag is unchanged";
  Function(kPfAt).SetQueueStuck(3, false);
}

// A queue's enable bit is polled 21 times, 5 ms apart, after software clears it.
TEST_F(CardOpenTest, QueueDisableWaits21Polls) {
  struct Case {
    const char* setting;
    HWQ_STATUS expected;
  };
  // The two cases sit on either side of the limit: a bit that clears on poll 21 is still seen, one
  // that needs poll 22 is a timeout.
  for (const Case& c : {Case{"queue 21", HWQ_SUCCESS}, Case{"queue 22", 0xC86A1004}}) {
    SCOPED_TRACE(c.setting);
    UseCard([&c](simtest::PciFunction& pf, simtest::PciFunction&) {
      pf.Set("complete_after", c.setting);
    });
    HWQ_ADAPTER_HANDLE pf = OpenOk(kFull);
    // Each queue's registers lie 64 words apart, so queue 2 has its control word at 0x4006 + 128 =
    // 0x4086. The enable bit is set by hand, keeping the other bits, so that there is something to
    // disable.
    Poke(kPfAt, 0x4006 + 64 * 2, Peek(kPfAt, 0x4006 + 64 * 2) | 1);
    // Old lines are dropped first; otherwise an earlier message could satisfy the check below.
    hwqtest::ClearDebugLines();
    EXPECT_EQ(HwqDisableRxQueue(pf, 2), c.expected);
    EXPECT_EQ(hwqtest::Printed("Error could not disable the Rx queue no 2"),
              c.expected != HWQ_SUCCESS);
  }
}

TEST_F(CardOpenTest, ResetThatNeverCompletes) {
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFull);
  // Set after the open, so that only the reset asked for here meets the fault.
  Function(kPfAt).SetResetStuck(true);
  EXPECT_EQ(HwqResetAdapter(pf), 0xC86A2005u);
}

// The markers go away after the open, so the read must go back to the card. The shared code
// reports -8, yet the library call succeeds and hands out the fixed address.
TEST_F(CardOpenTest, MissingMacMarkersGiveTheFallbackAddress) {
  HWQ_ADAPTER_HANDLE pf = OpenOk();
  Function(kPfAt).SetMacMarkers(false);
  EXPECT_EQ(pelst_read_mac_addr(PelstHw(pf)), -8);
  uint8_t mac[6] = {};
  ASSERT_EQ(HwqReadAdapterMacAddress(pf, mac), HWQ_SUCCESS);
  const uint8_t fallback[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(0, std::memcmp(mac, fallback, 6));
}

TEST_F(CardOpenTest, ThousandOpensLeaveNothingBehind) {
  // Odd rounds open with full initialisation and multiples of three open the VF, so six rounds
  // cover both functions with and without it; round 3, for one, is a fully initialised VF.
  for (int i = 0; i < 1000; ++i) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Open(i % 2 == 0 ? 0u : kFull, &handle, i % 3 == 0 ? kVf : kPf), HWQ_SUCCESS) << i;
    Release(handle);
  }
  EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
  EXPECT_EQ(hwqtest::OutstandingMappings(), 0);
}

}  // namespace
}  // namespace switchcard
