// The hardware state saved around full-screen text use (registers, DAC, latches, queued writes
// and planes, restored whole) and the trapped VGA ports with their synchronous-reset queue.
#include <cstring>

#include "vga_machine.h"

namespace {

using vgatest::VgaMachine;

ULONG Get32(const std::vector<UCHAR>& s, size_t at) {
  ULONG v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
void Put32(std::vector<UCHAR>* s, size_t at, ULONG v) {
  std::memcpy(s->data() + at, &v, 4);
}

class VgaState : public VgaMachine {
 protected:
  void SetUp() override {
    VgaMachine::SetUp();
    ASSERT_EQ(Reset(), STATUS_SUCCESS);
  }
  static std::vector<uint8_t> Dac() {
    Out(0x3C7, 0);
    std::vector<uint8_t> dac(768);
    for (auto& b : dac) b = In(0x3C9);
    return dac;
  }
  // An application's port access as the port driver hands it to the entry of its width.
  VP_STATUS Trap(uint16_t port, ULONG size, ULONG value) {
    const ULONG_PTR context = reinterpret_cast<ULONG_PTR>(extension_);
    if (size == 2) {
      USHORT v = static_cast<USHORT>(value);
      return VgaTrapWord(context, port, EMULATOR_WRITE_ACCESS, &v);
    }
    UCHAR v = static_cast<UCHAR>(value);
    return VgaTrapByte(context, port, EMULATOR_WRITE_ACCESS, &v);
  }
  ULONG TrapRead(uint16_t port) {
    UCHAR v = 0;
    EXPECT_EQ(VgaTrapByte(reinterpret_cast<ULONG_PTR>(extension_), port, EMULATOR_READ_ACCESS, &v),
              NO_ERROR);
    return v;
  }
  static NTSTATUS EnableVdm() { return Send(IOCTL_VIDEO_ENABLE_VDM, nullptr, 0); }
  const V310_VGA_QUEUE& Queue() const { return extension_->Vga.Queue; }
  // The state requests through the same copy of the miniport's code as the trapped-port calls
  // above, so that both name the same trapping sets.
  VP_STATUS Direct(ULONG code, std::vector<UCHAR>* s, ULONG length) {
    VIDEO_HARDWARE_STATE hs = {reinterpret_cast<PVIDEO_HARDWARE_STATE_HEADER>(s->data()), length};
    STATUS_BLOCK status = {};
    VIDEO_REQUEST_PACKET p = {code, &status, &hs, sizeof hs, &hs, sizeof hs};
    BOOLEAN handled = FALSE;
    const VP_STATUS result = DispatchStandardRequest(extension_, &p, &handled);
    EXPECT_TRUE(handled);
    return result;
  }
};

TEST_F(VgaState, SaveAndRestoreKeepRegistersDacAndPlanes) {
  std::vector<UCHAR> s(263704, 0xEE);
  ULONG length = 0;
  ULONG_PTR returned = 0;
  const uint8_t crtc_c = Indexed(0x3D4, 0x0C), seq2 = Indexed(0x3C4, 2), gfx5 = Indexed(0x3CE, 5);
  const uint8_t attribute1 = Attribute(1);
  const std::vector<uint8_t> dac = Dac();
  auto& memory = sim::Machine::Current().Get<sim::PhysicalMemory>();
  ASSERT_TRUE(memory.WriteValue(0xB8000, 2, 0x1F48u));  // 'H' in the text buffer
  const uint8_t plane0 = Plane(0, 0), plane1 = Plane(1, 0), plane2 = Plane(2, 32 * 0x41 + 3);
  ASSERT_EQ(plane0, 0x48);
  ASSERT_EQ(videotest::SaveHardwareState(&s, &length, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(length, 263704u);
  const struct {
    size_t at;
    ULONG value;
  } header[] = {{0, 168},     {56, 168},     {60, 173},     {64, 198},      {68, 207},
                {72, 228},    {76, 996},     {80, 1000},    {84, 1000},     {88, 1000},
                {92, 1000},   {96, 1000},    {100, 0},      {108, 0x10000}, {112, 1560},
                {116, 67096}, {120, 132632}, {124, 198168}, {128 + 4, 0}};
  for (const auto& h : header) EXPECT_EQ(Get32(s, h.at), h.value) << "header offset " << h.at;
  EXPECT_EQ(Get32(s, 128) & 2, 0u) << "nothing queued";
  EXPECT_EQ(s[173 + 0x0C], crtc_c);
  EXPECT_EQ(s[168 + 2], seq2);
  EXPECT_EQ(s[4 + 0x12], 0x67) << "miscellaneous output at port 0x3C2";
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 228, s.begin() + 228 + 768), dac);
  EXPECT_EQ(s[1560], 0x48) << "plane 0";
  EXPECT_EQ(s[67096], 0x1F) << "plane 1";
  EXPECT_EQ(s[132632 + 32 * 0x41 + 3], plane2) << "plane 2: the font";

  // Full-screen use changes all of it.
  SetIndexed(0x3D4, 0x0C, static_cast<uint8_t>(crtc_c ^ 0x5A));
  SetIndexed(0x3C4, 2, 0x0F);
  SetIndexed(0x3CE, 5, 0x40);
  In(0x3DA);
  Out(0x3C0, 1);
  Out(0x3C0, 0x2A);
  Out(0x3C8, 7);
  Out(0x3C9, 1), Out(0x3C9, 2), Out(0x3C9, 3);
  ASSERT_TRUE(memory.WriteValue(0xB8000, 2, 0x4E5Au));
  ASSERT_EQ(Plane(0, 0), 0x5A);

  ASSERT_EQ(videotest::RestoreHardwareState(&s, length), STATUS_SUCCESS);
  EXPECT_EQ(Indexed(0x3D4, 0x0C), crtc_c);
  EXPECT_EQ(Indexed(0x3C4, 2), seq2);
  EXPECT_EQ(Indexed(0x3CE, 5), gfx5);
  EXPECT_EQ(Attribute(1), attribute1);
  EXPECT_EQ(Dac(), dac);
  EXPECT_EQ(Plane(0, 0), plane0);
  EXPECT_EQ(Plane(1, 0), plane1);
  EXPECT_EQ(Plane(2, 32 * 0x41 + 3), plane2);
  EXPECT_EQ(Chip()->CaptureText()[0][0], 'H');
}

TEST_F(VgaState, ShortOrMisshapenStatesAreRefused) {
  std::vector<UCHAR> s(263704, 0);
  ULONG length = 0;
  std::vector<UCHAR> small(263703);
  EXPECT_EQ(videotest::SaveHardwareState(&small, &length), STATUS_BUFFER_TOO_SMALL)
      << "a buffer that cannot hold the state";
  EXPECT_EQ(small[0], 0) << "nothing written";
  VIDEO_HARDWARE_STATE hs = {reinterpret_cast<PVIDEO_HARDWARE_STATE_HEADER>(s.data()), 263704};
  EXPECT_EQ(Send(IOCTL_VIDEO_SAVE_HARDWARE_STATE, &hs, sizeof hs, &hs, 15),
            STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(videotest::SaveHardwareState(&s, &length), STATUS_SUCCESS);
  const uint8_t crtc_c = Indexed(0x3D4, 0x0C);
  SetIndexed(0x3D4, 0x0C, static_cast<uint8_t>(crtc_c ^ 1));

  EXPECT_EQ(videotest::RestoreHardwareState(&s, 263703), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Send(IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &hs, 15), STATUS_BUFFER_TOO_SMALL);
  const struct {
    const char* what;
    size_t at;
    ULONG value;
  } bad[] = {
      {"DAC past the end", 72, 263704 - 767},
      {"CRTC past the end", 60, 263704 - 24},
      {"latches past the end", 76, 263701},
      {"plane 4 past the end", 124, 198169},
      {"plane before the planes' area", 112, 1000},
      {"planes shorter than 64 KB", 108, 0x8000},
      {"an extended block past the end", 84, 263705},
      {"translation table past the end", 148, 263000},
      {"offset wrapping 32 bits", 56, 0xFFFFFFFFu},
  };
  for (const auto& b : bad) {
    std::vector<UCHAR> copy = s;
    Put32(&copy, b.at, b.value);
    if (b.at == 148) Put32(&copy, 152, 1000);
    EXPECT_EQ(videotest::RestoreHardwareState(&copy, 263704), STATUS_INVALID_PARAMETER) << b.what;
  }
  EXPECT_EQ(Indexed(0x3D4, 0x0C), crtc_c ^ 1) << "nothing restored from a refused state";
}

TEST_F(VgaState, SynchronousResetWritesQueueAndFlush) {
  ASSERT_EQ(EnableVdm(), STATUS_SUCCESS);
  // Index 0 then 0x03: the reset ends at once; the write goes straight to the port.
  ASSERT_EQ(Trap(0x3C4, 1, 0), NO_ERROR);
  ASSERT_EQ(Trap(0x3C5, 1, 0x03), NO_ERROR);
  EXPECT_EQ(Queue().Count, 0u);
  EXPECT_EQ(Indexed(0x3C4, 0), 0x03);

  // A miscellaneous-output write outside the queue runs inside a reset, bit 3 cleared.
  Out(0x3C4, 2);
  ASSERT_EQ(Trap(0x3C2, 1, 0x6F), NO_ERROR);
  EXPECT_EQ(In(0x3CC), 0x67);
  EXPECT_EQ(In(0x3C4), 2) << "the sequencer index restored";

  // The reset starts: the write is the queue's first entry and the chip does not see it.
  ASSERT_EQ(Trap(0x3C4, 2, 0x0100), NO_ERROR);
  EXPECT_EQ(Queue().Count, 1u);
  EXPECT_EQ(Queue().TrapRanges, kVgaClosedTrapSet);
  EXPECT_EQ(Indexed(0x3C4, 0), 0x03);
  // 42 more writes: 43 queued, none on the chip.
  const uint8_t crtc_c = Indexed(0x3D4, 0x0C);
  for (unsigned i = 0; i < 21; ++i) {
    ASSERT_EQ(Trap(0x3D4, 1, 0x0C), NO_ERROR);
    ASSERT_EQ(Trap(0x3D5, 1, i), NO_ERROR);
  }
  EXPECT_EQ(Queue().Count, 43u);
  EXPECT_EQ(Indexed(0x3D4, 0x0C), crtc_c);
  // The 44th flushes: every write reaches the chip, the reset closes and starts again.
  ASSERT_EQ(Trap(0x3D4, 1, 0x0C), NO_ERROR);
  EXPECT_EQ(Queue().Count, 1u);
  EXPECT_EQ(Queue().Entries[0].Port, 0x3C4u);
  EXPECT_EQ(Queue().Entries[0].Width, 2);
  EXPECT_EQ(Queue().Entries[0].Value, 0x0100u);
  EXPECT_EQ(Indexed(0x3D4, 0x0C), 20) << "the last CRTC write";
  EXPECT_EQ(Indexed(0x3C4, 0), 0x03) << "the closing sequencer write";

  // A read flushes too, and the reset goes on.
  ASSERT_EQ(Trap(0x3D5, 1, 0x77), NO_ERROR);
  EXPECT_EQ(TrapRead(0x3D5), 0x77u);
  EXPECT_EQ(Queue().Count, 1u);

  // The state saved now carries the queue.
  std::vector<UCHAR> s(263704);
  const ULONG length = 263704;
  ASSERT_EQ(Direct(IOCTL_VIDEO_SAVE_HARDWARE_STATE, &s, length), NO_ERROR);
  EXPECT_EQ(Get32(s, 128) & 2, 2u);
  EXPECT_EQ(Get32(s, 100), 1000u);
  EXPECT_EQ(Get32(s, 1000), 1u) << "the queue's count";

  // The write that ends the reset: flushed, and the open set traps again.
  ASSERT_EQ(Trap(0x3C4, 1, 0), NO_ERROR);
  ASSERT_EQ(Trap(0x3C5, 1, 0x03), NO_ERROR);
  EXPECT_EQ(Queue().Count, 0u);
  EXPECT_EQ(Queue().TrapRanges, kVgaOpenTrapSet);
  EXPECT_EQ(In(0x3C4), 0) << "the recorded index";

  // Restored, the queue comes back with the set it was saved with.
  ASSERT_EQ(Direct(IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &s, length), NO_ERROR);
  EXPECT_EQ(Queue().Count, 1u);
  EXPECT_EQ(Queue().TrapRanges, kVgaClosedTrapSet);
  std::vector<UCHAR> copy = s;
  Put32(&copy, 1000, 44);
  EXPECT_EQ(Direct(IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &copy, length), ERROR_INVALID_PARAMETER)
      << "a queue that would have been flushed";
  copy = s;
  std::memset(copy.data() + 1000 + 552, 0x5A, 8);
  EXPECT_EQ(Direct(IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &copy, length), ERROR_INVALID_PARAMETER)
      << "a trapping set of no one's";
}

}  // namespace
