// Byte-wise OTP access over a family's 32-bit OTP units and lock bits: size, reads and writes
// with lock bits, writes that would clear a bit, the free size.
#include "hwq_test_support.h"
#include "otp_generic.h"

namespace {

using hwqtest::CoreTest;
using hwqtest::Fill;

// 64 units of 4 bytes, one lock bit per 8 bytes; bits can only be set.
struct TestOtp {
  bool available = true;
  // 64 units of 4 bytes and 32 locks of 8 bytes each cover the same 256 bytes.
  uint32_t units[64] = {};
  uint8_t locks[32] = {};
  std::vector<uint32_t> unitWrites;  // offsets
  std::vector<uint32_t> lockReads;   // byte indexes
  std::vector<uint32_t> lockWrites;  // byte indexes
};
// Global because the operation table takes plain function pointers, which cannot carry a pointer
// to the fixture. SetUp resets it so that no test sees another's bits.
TestOtp g_otp;

class Otp : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_otp = {};
    adapter_ = Open(Fill::None);
    // The first two numbers are the unit size in bytes and the count of units, so the size works
    // out as 4 * 64 = 256.
    adapter_->OtpInfo = {4, 64, 2, 10};
    // The generic byte-wise functions go into the same table as the 32-bit and lock-bit operations
    // below. A test therefore runs the real generic code, which reaches g_otp through those
    // operations.
    AdapterOperationTable& ops = adapter_->Operations;
    ops.IsOtpAvailable = +[](HWQ_ADAPTER_HANDLE, uint8_t* available) {
      *available = g_otp.available ? 1 : 0;
      return HWQ_SUCCESS;
    };
    ops.GetOtpSize = &_HwqGetOtpSize;
    ops.ReadOtp = &_HwqReadOtp;
    ops.WriteOtp = &_HwqWriteOtp;
    ops.GetAvailableOtpSize = &_HwqGetAvailableOtpSize;
    ops.ReadOtp32 = +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t* value) {
      *value = g_otp.units[offset / 4];
      return HWQ_SUCCESS;
    };
    ops.WriteOtp32 = +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t value) {
      g_otp.unitWrites.push_back(offset);
      // The OR models memory whose bits can be set but never cleared. Without it, a write that
      // tries to clear a bit would seem to work.
      g_otp.units[offset / 4] |= value;
      return HWQ_SUCCESS;
    };
    // The index counts bytes, not locks, so bytes 8 to 15 all lead to locks[1].
    ops.GetOtpLockBit = +[](HWQ_ADAPTER_HANDLE, uint32_t index, uint8_t* value) {
      g_otp.lockReads.push_back(index);
      *value = g_otp.locks[index / 8];
      return HWQ_SUCCESS;
    };
    ops.SetOtpLockBit = +[](HWQ_ADAPTER_HANDLE, uint32_t index, uint8_t value) {
      g_otp.lockWrites.push_back(index);
      g_otp.locks[index / 8] = value;
      return HWQ_SUCCESS;
    };
  }
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
};

TEST_F(Otp, SizeWhileAvailable) {
  uint32_t size = 0;
  EXPECT_EQ(HwqGetOtpSize(adapter_, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 256u);
  g_otp.available = false;
  EXPECT_EQ(HwqGetOtpSize(adapter_, &size), HWQ_FEATURE_NOT_ENABLED_IN_HW);
  // Calls the generic function itself, so the null check is known to be in it and not just in the
  // public wrapper.
  EXPECT_EQ(_HwqGetOtpSize(adapter_, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(Otp, ReadGivesBytesLowFirstAndOneLockBitPerSpan) {
  g_otp.units[0] = 0x44332211;
  // Unit 2 holds bytes 8 to 11, so its low byte 0xDD has to appear at data[8] and its high byte
  // 0xAA at data[11]. The lock at index 1 covers the same bytes.
  g_otp.units[2] = 0xAABBCCDD;
  g_otp.locks[1] = 1;
  // Filled with 0xEE so that a byte the read never wrote would stand out, as in the check of the
  // last byte.
  std::vector<uint8_t> data(256, 0xEE);
  std::vector<uint8_t> locks(32, 0xEE);
  uint32_t dataLength = 256;
  uint32_t lockLength = 32;
  EXPECT_EQ(HwqReadOtp(adapter_, data.data(), &dataLength, locks.data(), &lockLength), HWQ_SUCCESS);
  EXPECT_EQ(dataLength, 256u);
  EXPECT_EQ(lockLength, 32u);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 4),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(data[8], 0xDD);
  EXPECT_EQ(data[11], 0xAA);
  EXPECT_EQ(data[255], 0x00);
  EXPECT_EQ(locks[0], 0);
  EXPECT_EQ(locks[1], 1);
  // 256 bytes in spans of 8 give 32 lock reads, not one for each byte.
  ASSERT_EQ(g_otp.lockReads.size(), 32u);
  EXPECT_EQ(g_otp.lockReads[1], 8u) << "asked at the first byte of each span";

  // Without a lock-bit buffer only the bytes.
  g_otp.lockReads.clear();
  dataLength = 256;
  EXPECT_EQ(HwqReadOtp(adapter_, data.data(), &dataLength, nullptr, nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(g_otp.lockReads.empty());
}

TEST_F(Otp, WriteGathersUnitsAndSetsLockBitsAtTheEndOfTheirSpan) {
  std::vector<uint8_t> data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                               0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
  std::vector<uint8_t> locks(32, 0);  // the caller's buffer covers every lock bit
  locks[1] = 1;
  uint32_t dataLength = 16;
  uint32_t lockLength = 32;
  // Both lengths go in as buffer sizes and come back as amounts handled: 16 bytes of data span two
  // locks, so the lock length drops from 32 to 2.
  EXPECT_EQ(HwqWriteOtp(adapter_, data.data(), &dataLength, locks.data(), &lockLength),
            HWQ_SUCCESS);
  EXPECT_EQ(dataLength, 16u);
  EXPECT_EQ(lockLength, 2u);
  EXPECT_EQ(g_otp.units[0], 0x04030201u);
  EXPECT_EQ(g_otp.units[3], 0x100F0E0Du);
  EXPECT_EQ(g_otp.unitWrites, (std::vector<uint32_t>{0, 4, 8, 12}));
  // A lock is set with the index of the last byte of its span, while a read asks with the first:
  // 15 and 8 both mean lock 1.
  EXPECT_EQ(g_otp.lockWrites, std::vector<uint32_t>{15})
      << "lock 0 stays clear, lock 1 set at byte 15";
  EXPECT_EQ(g_otp.locks[1], 1);
}

TEST_F(Otp, AWriteThatWouldClearABitWritesNothing) {
  // Unit 3 would have to change from 0x000000FF to 0x11111100. Setting bits cannot do that, so the
  // whole write must be refused, and this has to be found out before unit 0 is written.
  g_otp.units[3] = 0x000000FF;
  std::vector<uint8_t> data(16, 0x11);
  data[12] = 0x00;  // unit 3's low byte would lose its bits
  uint32_t dataLength = 16;
  EXPECT_EQ(HwqWriteOtp(adapter_, data.data(), &dataLength, nullptr, nullptr),
            HWQ_OTP_CANNOT_BE_UPDATED);
  EXPECT_TRUE(g_otp.unitWrites.empty()) << "the units before it are not written either";
  EXPECT_EQ(g_otp.units[0], 0u);
  EXPECT_EQ(dataLength, 0u);
  EXPECT_TRUE(hwqtest::Printed("c86a1008 - OTP can't be updated\n"));

  // A lock bit cannot be cleared either.
  g_otp.locks[0] = 1;
  std::vector<uint8_t> clean(8, 0x00);
  std::vector<uint8_t> locks(32, 0);
  uint32_t lockLength = 32;
  // Set again because the refused write has put zero into it. The eight zero bytes match the empty
  // units 0 and 1, so this refusal comes from the lock bit alone.
  dataLength = 8;
  EXPECT_EQ(HwqWriteOtp(adapter_, clean.data(), &dataLength, locks.data(), &lockLength),
            HWQ_OTP_CANNOT_BE_UPDATED);
  EXPECT_TRUE(g_otp.lockWrites.empty());
}

TEST_F(Otp, APartialLastUnitKeepsItsOtherBytes) {
  g_otp.units[1] = 0xFF000000;
  std::vector<uint8_t> data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  uint32_t dataLength = 6;
  EXPECT_EQ(HwqWriteOtp(adapter_, data.data(), &dataLength, nullptr, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(dataLength, 6u);
  EXPECT_EQ(g_otp.units[0], 0x04030201u);
  // Bytes 5 and 6 replace the low half of the unit and the upper half keeps 0xFF00. The returned
  // length stays 6 and is not rounded up to a whole unit.
  EXPECT_EQ(g_otp.units[1], 0xFF000605u);
}

TEST_F(Otp, OnlyFourByteUnitsAreHandled) {
  // 2 * 128 is still 256 bytes, so the unit size alone causes the refusal. The output lengths are
  // set to zero, so a caller does not take old values for results.
  adapter_->OtpInfo.AccessUnitSizeInBytes = 2;
  adapter_->OtpInfo.SizeInAccessUnits = 128;
  std::vector<uint8_t> data(256);
  uint32_t length = 256;
  EXPECT_EQ(_HwqReadOtp(adapter_, data.data(), &length, nullptr, nullptr),
            HWQ_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(length, 0u);
  length = 8;
  EXPECT_EQ(_HwqWriteOtp(adapter_, data.data(), &length, nullptr, nullptr),
            HWQ_FEATURE_NOT_ENABLED_IN_HW);
  uint32_t size = 99;
  EXPECT_EQ(_HwqGetAvailableOtpSize(adapter_, &size), HWQ_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(size, 0u);
}

TEST_F(Otp, AvailableSizeIsTheFirstRunOfUnlockedEmptyUnits) {
  uint32_t size = 0;
  // Compared with a count taken beforehand, because the open adapter may hold allocations of its
  // own.
  const int allocations = hwqtest::OutstandingAllocations();
  EXPECT_EQ(HwqGetAvailableOtpSize(adapter_, &size), HWQ_SUCCESS);
  // 256 bytes less the last 16 leaves 240 on an empty OTP.
  EXPECT_EQ(size, 240u) << "the last 16 bytes are never offered";
  EXPECT_EQ(hwqtest::OutstandingAllocations(), allocations);

  g_otp.units[0] = 1;  // used
  g_otp.locks[1] = 1;  // bytes 8-15 locked
  EXPECT_EQ(HwqGetAvailableOtpSize(adapter_, &size), HWQ_SUCCESS);
  // Unit 0 is in use and skipped, unit 1 is free, and unit 2 starts at byte 8 in the locked span.
  EXPECT_EQ(size, 4u) << "unit 1, then the locked span ends the run";

  g_otp = TestOtp{};
  g_otp.units[10] = 0x100;
  EXPECT_EQ(HwqGetAvailableOtpSize(adapter_, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 40u) << "a used unit ends the run";

  g_otp.units[0] = 0x1;
  g_otp.units[11] = 0x1;
  EXPECT_EQ(HwqGetAvailableOtpSize(adapter_, &size), HWQ_SUCCESS);
  // Units 1 to 9 are 9 * 4 = 36 bytes. The free run from unit 12 on is far longer, so the result
  // is the first run and not the largest.
  EXPECT_EQ(size, 36u) << "units 1 to 9";

  // Lets one allocation succeed and makes the second fail, which tests the error path with memory
  // already in hand. The setting outlasts the call, so it is switched off again below.
  hwqtest::FailAllocationsAfter(1);
  EXPECT_EQ(_HwqGetAvailableOtpSize(adapter_, &size), HWQ_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(size, 0u);
  hwqtest::FailAllocationsAfter(-1);
}

}  // namespace
