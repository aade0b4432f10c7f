// The OTP of the G131 class on the gigabit server model: its description, unit and byte reads and
// writes, lock bits and protection status; a write that would clear a bit, a locked span, an OTP
// that never gets ready; and the shadow-RAM image update of the parts without flash.
#include <cstring>
#include <vector>

#include "gigabit_module_rig.h"

namespace gbmodule {
namespace {

constexpr uint32_t kOtpNvm = 0x20000000;
constexpr uint32_t kOtpData = 0x12120, kOtpLock = 0x12220, kOtpProtection = 0x12114;
constexpr uint32_t kOtpControl = 0x12324, kShadowRamWrite = 0x12018;

class ModuleOtp : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    hwqtest::SetDirectAccessMode(false);  // every programming step reaches the model
  }
  void TearDown() override {
    ModuleTest::TearDown();
    hwqtest::SetDirectAccessMode(true);
  }
  static sim::RegisterFile& Registers(const Card& card) { return Model(card).Registers(); }
  static uint32_t Reg(const Card& card, uint32_t offset) {
    return static_cast<uint32_t>(Registers(card).Peek(offset));
  }
  static std::vector<sim::RegisterAccess> WritesTo(const Card& card, uint32_t offset) {
    std::vector<sim::RegisterAccess> writes;
    for (const sim::RegisterAccess& a : Registers(card).Log())
      if (a.write && a.offset == offset) writes.push_back(a);
    return writes;
  }
};

TEST_F(ModuleOtp, DescriptionSizeFreeSpaceAndProtection) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kOtpNvm);
  ASSERT_NE(handle, nullptr);
  HWQ_OTP_INFO info = {};
  ASSERT_EQ(HwqGetOtpInfoStructure(handle, &info), HWQ_SUCCESS);
  EXPECT_EQ(info.AccessUnitSizeInBytes, 4);
  EXPECT_EQ(info.SizeInAccessUnits, 64);
  EXPECT_EQ(info.AccessUnitsPerLockBit, 2);
  EXPECT_EQ(info.OneBitWriteTimeoutUs, 10u);
  uint8_t available = 0;
  ASSERT_EQ(HwqIsOtpAvailable(handle, &available), HWQ_SUCCESS);
  EXPECT_EQ(available, 1);
  uint32_t size = 0;
  ASSERT_EQ(HwqGetOtpSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 256u);
  ASSERT_EQ(HwqGetAvailableOtpSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 240u) << "a blank, unlocked OTP less its last 16 bytes";

  uint32_t protection = 7;
  ASSERT_EQ(HwqGetOtpProtectionStatus(handle, &protection), HWQ_SUCCESS);
  EXPECT_EQ(protection, 0u);
  Registers(kG131).Poke(kOtpProtection, 1);
  ASSERT_EQ(HwqGetOtpProtectionStatus(handle, &protection), HWQ_SUCCESS);
  EXPECT_EQ(protection, 1u);

  // Without the NVM init flag the part has no OTP slots.
  HWQ_ADAPTER_HANDLE plain = Open(kG132, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(HwqGetOtpSize(plain, &size), 0xC86A0003u);
}

TEST_F(ModuleOtp, UnitWriteProgramsOnceAndLeavesTheControlAtZero) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kOtpNvm);
  ASSERT_NE(handle, nullptr);
  Registers(kG131).EnableLog(true);
  ASSERT_EQ(HwqWriteOtp32(handle, 8, 0x00FF00A5), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kG131, kOtpData + 8), 0x00FF00A5u) << "unit 2";
  EXPECT_EQ(Model(kG131).Card().OtpWord(2), 0x00FF00A5u);
  EXPECT_EQ(WritesTo(kG131, kOtpData + 8).size(), 1u);
  const std::vector<sim::RegisterAccess> control = WritesTo(kG131, kOtpControl);
  ASSERT_EQ(control.size(), 2u);
  EXPECT_NE(control[0].value, 0u) << "the unlock value first";
  EXPECT_EQ(control[1].value, 0u) << "and 0 after";
  uint32_t value = 0;
  ASSERT_EQ(HwqReadOtp32(handle, 8, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x00FF00A5u);

  // The same value again: one read, nothing programmed.
  Registers(kG131).ClearLog();
  ASSERT_EQ(HwqWriteOtp32(handle, 8, 0x00FF00A5), HWQ_SUCCESS);
  EXPECT_TRUE(WritesTo(kG131, kOtpData + 8).empty());
  // More bits on top of those set are programmed.
  ASSERT_EQ(HwqWriteOtp32(handle, 8, 0x01FF00A5), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kG131, kOtpData + 8), 0x01FF00A5u);
}

TEST_F(ModuleOtp, AWriteThatClearsABitIsRefusedAndWritesNothing) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kOtpNvm);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqWriteOtp32(handle, 4, 0xF0), HWQ_SUCCESS);
  Registers(kG131).EnableLog(true);
  EXPECT_EQ(HwqWriteOtp32(handle, 4, 0x0F), 0xC86A1008u);
  for (const sim::RegisterAccess& a : Registers(kG131).Log())
    EXPECT_FALSE(a.write) << "nothing written: " << a;
  EXPECT_EQ(Reg(kG131, kOtpData + 4), 0xF0u);

  // Byte-wise: a whole write with one such unit writes no unit at all.
  std::vector<uint8_t> data(16, 0x11);
  uint32_t length = 16;
  EXPECT_EQ(HwqWriteOtp(handle, data.data(), &length, nullptr, nullptr), 0xC86A1008u);
  EXPECT_EQ(Reg(kG131, kOtpData), 0u);
  EXPECT_EQ(Reg(kG131, kOtpData + 4), 0xF0u);

  // The unit slot asked to clear a bit cannot: ten attempts, then the access failure, with the
  // control register back at 0 and the unit as it was.
  Registers(kG131).ClearLog();
  EXPECT_EQ(handle->Operations.WriteOtp32(handle, 4, 0x0F), 0xC86A1009u);
  EXPECT_EQ(WritesTo(kG131, kOtpData + 4).size(), 10u);
  EXPECT_EQ(Reg(kG131, kOtpData + 4), 0xFFu) << "the OTP only took the bits it could set";
  EXPECT_EQ(WritesTo(kG131, kOtpControl).back().value, 0u);
  EXPECT_TRUE(hwqtest::Printed("_HwqG131WriteOtp32:\tOTP access failed."));
}

TEST_F(ModuleOtp, LockBitsGuardEightBytes) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kOtpNvm);
  ASSERT_NE(handle, nullptr);
  Registers(kG131).Poke(kOtpLock + 4, 1);  // lock register 1: bytes 8 to 15
  struct Case {
    uint32_t offset;
    uint8_t locked;
  };
  for (const Case c : {Case{0, 0}, Case{7, 0}, Case{8, 1}, Case{15, 1}, Case{16, 0}}) {
    uint8_t bit = 9;
    ASSERT_EQ(HwqGetOtpLockBit(handle, c.offset, &bit), HWQ_SUCCESS) << c.offset;
    EXPECT_EQ(bit, c.locked) << c.offset;
  }

  ASSERT_EQ(HwqSetOtpLockBit(handle, 16, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kG131, kOtpLock + 8), 1u) << "lock register 2";
  EXPECT_TRUE(Model(kG131).Card().OtpLocked(2));
  EXPECT_EQ(Reg(kG131, kOtpControl + 0), 0u);
  EXPECT_EQ(HwqSetOtpLockBit(handle, 16, 1), HWQ_SUCCESS) << "already set";
  EXPECT_EQ(HwqSetOtpLockBit(handle, 16, 0), 0xC86A1008u) << "a lock bit cannot be cleared";

  // A locked span keeps its bytes: the programming is not taken.
  EXPECT_EQ(HwqWriteOtp32(handle, 20, 0x1), 0xC86A1009u);
  EXPECT_EQ(Reg(kG131, kOtpData + 20), 0u);
  EXPECT_EQ(Model(kG131).Card().OtpWord(5), 0u);
  uint32_t free_bytes = 0;
  ASSERT_EQ(HwqGetAvailableOtpSize(handle, &free_bytes), HWQ_SUCCESS);
  EXPECT_EQ(free_bytes, 8u) << "the first free run ends at the locked span";
}

TEST_F(ModuleOtp, BytesAndLockBitsRoundTripThroughTheWholeOtp) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kOtpNvm);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> data(16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  // Room for all 32 lock bits; the 16 bytes reach the first two, the first of which is set.
  uint8_t locks[32] = {1, 0};
  uint32_t length = 16, lock_count = 32;
  ASSERT_EQ(HwqWriteOtp(handle, data.data(), &length, locks, &lock_count), HWQ_SUCCESS);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(lock_count, 2u);
  EXPECT_TRUE(Model(kG131).Card().OtpLocked(0));
  EXPECT_FALSE(Model(kG131).Card().OtpLocked(1));
  EXPECT_EQ(Reg(kG131, kOtpData), 0xA3A2A1A0u) << "least significant byte first";
  EXPECT_EQ(Reg(kG131, kOtpData + 12), 0xAFAEADACu);

  std::vector<uint8_t> read(256, 0xEE);
  std::vector<uint8_t> read_locks(32, 0xEE);
  length = 256;
  lock_count = 32;
  ASSERT_EQ(HwqReadOtp(handle, read.data(), &length, read_locks.data(), &lock_count), HWQ_SUCCESS);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(lock_count, 32u);
  EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 16), data);
  EXPECT_EQ(read[16], 0);
  EXPECT_EQ(read_locks[0], 1);
  EXPECT_EQ(read_locks[1], 0);
}

TEST_F(ModuleOtp, AnOtpThatNeverGetsReadyFailsWithinItsLimit) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kOtpNvm);
  ASSERT_NE(handle, nullptr);
  Model(kG131).HoldOtpBusy(true);
  Registers(kG131).EnableLog(true);
  EXPECT_EQ(HwqWriteOtp32(handle, 0, 0x1), 0xC86A1009u);
  int polls = 0;
  for (const sim::RegisterAccess& a : Registers(kG131).Log())
    polls += !a.write && a.offset == kOtpControl;
  // 384 us in steps of 5 us: the limit is reached after the 77th read.
  EXPECT_EQ(polls, 77);
  EXPECT_TRUE(WritesTo(kG131, kOtpData).empty()) << "nothing programmed";
  EXPECT_EQ(WritesTo(kG131, kOtpControl).back().value, 0u);

  Registers(kG131).ClearLog();
  EXPECT_EQ(HwqSetOtpLockBit(handle, 0, 1), 0xC86A1009u);
  EXPECT_TRUE(WritesTo(kG131, kOtpLock).empty());
  EXPECT_TRUE(hwqtest::Printed("_HwqG131SetOtpLockBit:\tOTP access failed."));
  Model(kG131).HoldOtpBusy(false);
}

TEST_F(ModuleOtp, ShadowRamImageUpdateOfAPartWithoutFlash) {
  HWQ_ADAPTER_HANDLE handle = Open(kG132, kOtpNvm);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(handle->Operations.UpdateOtpImage, nullptr);
  std::vector<uint8_t> image(4098);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  Registers(kG132).EnableLog(true);
  EXPECT_EQ(handle->Operations.UpdateOtpImage(handle, image.data(), 4098), 1u);
  EXPECT_TRUE(WritesTo(kG132, kShadowRamWrite).empty()) << "too long: nothing written";

  // 4097 bytes: 2048 words cleared, then 2048 words of the image; the odd last byte is not
  // written.
  ASSERT_EQ(handle->Operations.UpdateOtpImage(handle, image.data(), 4097), HWQ_SUCCESS);
  const std::vector<sim::RegisterAccess> writes = WritesTo(kG132, kShadowRamWrite);
  ASSERT_EQ(writes.size(), 4096u);
  EXPECT_EQ(writes[0].value, 0u << 2 | 1u);
  EXPECT_EQ(writes[2047].value, 2047u << 2 | 1u);
  EXPECT_EQ(writes[2048].value,
            0u << 2 | static_cast<uint32_t>(image[0] | image[1] << 8) << 16 | 1u);
  EXPECT_EQ(writes[4095].value,
            2047u << 2 | static_cast<uint32_t>(image[4094] | image[4095] << 8) << 16 | 1u);

  // A word write that never reports done stops the update at that word.
  Registers(kG132).ClearLog();
  Registers(kG132).SetFault(kShadowRamWrite, sim::RegisterFault::kNeverDone);
  EXPECT_EQ(handle->Operations.UpdateOtpImage(handle, image.data(), 0), 0xC86A2001u);
  EXPECT_EQ(WritesTo(kG132, kShadowRamWrite).size(), 1u);
  Registers(kG132).ClearFaults();
}

TEST_F(ModuleOtp, ProgrammingWorksInDirectAccessMode) {
  hwqtest::SetDirectAccessMode(true);  // the product's default: registers are mapped memory
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kOtpNvm);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqWriteOtp32(handle, 36, 0x80000001), HWQ_SUCCESS);
  ASSERT_EQ(HwqSetOtpLockBit(handle, 32, 1), HWQ_SUCCESS);
  uint32_t value = 0;
  ASSERT_EQ(HwqReadOtp32(handle, 36, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x80000001u);
  uint8_t bit = 0;
  ASSERT_EQ(HwqGetOtpLockBit(handle, 39, &bit), HWQ_SUCCESS);
  EXPECT_EQ(bit, 1);
  HwqDelayMicroseconds(1);  // a driver request: the model takes up what was written since
  EXPECT_EQ(Model(kG131).Card().OtpWord(9), 0x80000001u);
  EXPECT_TRUE(Model(kG131).Card().OtpLocked(4));
  EXPECT_EQ(HwqWriteOtp32(handle, 36, 0), 0xC86A1008u);
}

}  // namespace
}  // namespace gbmodule
