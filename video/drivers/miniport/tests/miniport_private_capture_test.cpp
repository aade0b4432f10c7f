// The video-capture requests: the field routine registered and enabled on the video input's
// source 5 and taken away again, and the capture value word.
#include "interrupts.h"
#include "miniport_private_test_fixture.h"

namespace {

// Takes the capture request through a whole start and stop and follows it into the source table,
// the chip's register and the capture state. Value 1 starts and 2 stops; each is refused when
// capture is already in that state, so the order of the calls matters.
class CaptureRequests : public miniporttest::StartedAdapter {
 protected:
  NTSTATUS Capture(uint32_t value, ULONG length = 4) {
    return Send(0x2321C8, &value, length, nullptr, 0);
  }
};

TEST_F(CaptureRequests, StartAndStopThroughSourceFive) {
  ASSERT_TRUE(extension_->UsesInterrupt);
  EXPECT_EQ(Capture(1, 3), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Capture(2), STATUS_INVALID_PARAMETER) << "stopping what never started";
  EXPECT_EQ(Capture(3), STATUS_INVALID_PARAMETER);
  // A leftover value makes the clearing at the start visible.
  extension_->Runtime.Capture.StatusWord = 0x1234;
  ASSERT_EQ(Capture(1), STATUS_SUCCESS);
  EXPECT_TRUE(extension_->Runtime.Capture.Running);
  EXPECT_EQ(extension_->Runtime.Capture.StatusWord, 0u) << "cleared at the start";
  EXPECT_EQ(chip_->ReadRegister(0x3E38, 4) & 1, 1u) << "the first video-input source armed";
  EXPECT_EQ(Capture(1), STATUS_INVALID_PARAMETER) << "the routine is already registered";
  // A field reaches the routine with its status.
  DispatchSource(extension_, 5, 0x105);
  // The dispatch is called directly, with no interrupt from the chip; its status 0x105 must arrive
  // whole and count as one field.
  EXPECT_EQ(extension_->Runtime.Capture.StatusWord, 0x105u);
  EXPECT_EQ(extension_->Runtime.Capture.Fields, 1u);
  ASSERT_EQ(Capture(2), STATUS_SUCCESS);
  EXPECT_FALSE(extension_->Runtime.Capture.Running);
  EXPECT_EQ(chip_->ReadRegister(0x3E38, 4) & 1, 0u);
  EXPECT_EQ(extension_->Runtime.Sources.Sources[5].Registered, 0u);
  EXPECT_EQ(Capture(2), STATUS_INVALID_PARAMETER);

  const uint32_t value = 0xC0DE;
  // Three bytes are too few for the 4-byte value.
  EXPECT_EQ(Send(0x2321D0, &value, 3, nullptr, 0), STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(Send(0x2321D0, &value, 4, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(extension_->Runtime.Capture.ValueWord, 0xC0DEu);
}

}  // namespace
