// Flash ownership, external PHY flash and EEPROM bounds, Alt RAM, the sideband fabric, flash
// module verification and the OTP rules.
#include <gtest/gtest.h>

#include <cstring>

#include "hwq_test_support.h"

using namespace hwqtest;

namespace {

// Each test gets a freshly opened adapter whose operation slots it fills itself with lambdas. The
// lambdas capture nothing, so whatever they record has to live in static storage such as calls_.
class Nvm : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    adapter_ = Open(Fill::None);
    // calls_ is static and outlives the fixture object, so entries from an earlier test would
    // otherwise show up in the next comparison.
    calls_.clear();
  }
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
  static inline std::vector<std::string> calls_;
};

// Follows the ownership flags from nothing held, through read, to write and back. The calls_ list
// shows which requests really reached the adapter's operations and which ones the library answered
// by itself.
TEST_F(Nvm, FlashOwnershipIsTakenOnceAndReadSwitchesToWrite) {
  adapter_->Operations.AcquireFlashOwnership = [](HWQ_ADAPTER_HANDLE, uint8_t write) {
    calls_.push_back(write ? "acquire write" : "acquire read");
    return HWQ_SUCCESS;
  };
  adapter_->Operations.ReleaseFlashOwnership = [](HWQ_ADAPTER_HANDLE) {
    calls_.push_back("release");
    return HWQ_SUCCESS;
  };
  // Releasing with nothing held succeeds with a warning and does not reach the operation: the list
  // compared below starts with "acquire read", not with "release".
  EXPECT_EQ(HwqReleaseFlashOwnership(adapter_), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("Warning! Trying to release flash ownership that was not acquired!\n"));
  EXPECT_EQ(HwqAcquireFlashOwnership(adapter_, 0), HWQ_SUCCESS);
  // Asking for write while read is held gives the read ownership back first and then acquires
  // again. The repeated write request after it finds write already held, so it warns, succeeds and
  // adds no fourth entry.
  EXPECT_EQ(HwqAcquireFlashOwnership(adapter_, 1), HWQ_SUCCESS);
  EXPECT_EQ(HwqAcquireFlashOwnership(adapter_, 1), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("Warning! Trying to reacquire flash ownership!\n"));
  EXPECT_EQ(calls_, (std::vector<std::string>{"acquire read", "release", "acquire write"}));
  EXPECT_EQ(adapter_->FlashInfo.WriteOwnershipHeld, 1);
  EXPECT_EQ(adapter_->FlashInfo.ReadOwnershipHeld, 0);
  EXPECT_EQ(HwqReleaseFlashOwnership(adapter_), HWQ_SUCCESS);
  EXPECT_EQ(adapter_->FlashInfo.WriteOwnershipHeld, 0);

  // A failing acquisition records nothing.
  adapter_->Operations.AcquireFlashOwnership = [](HWQ_ADAPTER_HANDLE, uint8_t) {
    return HWQ_FLASH_BUSY;
  };
  // Nothing is held at this point, so the busy status comes straight from the operation and the
  // held flag has to stay 0. A flag set before the status was checked would show up here.
  EXPECT_EQ(HwqAcquireFlashOwnership(adapter_, 1), HWQ_FLASH_BUSY);
  EXPECT_EQ(adapter_->FlashInfo.WriteOwnershipHeld, 0);
}

TEST_F(Nvm, PhyFlashOwnershipAndDetection) {
  adapter_->Operations.PreparePhyFlash = [](HWQ_ADAPTER_HANDLE) { return HWQ_SUCCESS; };
  adapter_->Operations.ReleasePhyFlash = [](HWQ_ADAPTER_HANDLE) { return HWQ_SUCCESS; };
  EXPECT_EQ(HwqPreparePhyFlash(adapter_), HWQ_SUCCESS);
  // The second prepare is answered with success and a warning. One release is then enough to clear
  // OwnershipHeld, so ownership is a flag and not a count.
  EXPECT_EQ(HwqPreparePhyFlash(adapter_), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("Warning! Trying to reacquire PHY flash ownership!\n"));
  EXPECT_EQ(HwqReleasePhyFlash(adapter_), HWQ_SUCCESS);
  EXPECT_EQ(adapter_->PhyFlashInfo.OwnershipHeld, 0);

  // Static because the lambda captures nothing, and set to zero separately because a static
  // initialiser runs once per process, which would matter if the test were repeated.
  static int detections;
  detections = 0;
  // The operation reports by writing into the adapter's own PhyFlashInfo. The caller's info
  // structure gets its size from there, so an operation that left the record unchanged would have
  // nothing to hand on.
  adapter_->Operations.DetectPhyFlash = [](HWQ_ADAPTER_HANDLE h) {
    ++detections;
    h->PhyFlashInfo.SizeInBytes = 0x1000;
    h->PhyFlashInfo.Detected = 1;
    return HWQ_SUCCESS;
  };
  HWQ_PHY_FLASH_INFO info = {};
  EXPECT_EQ(HwqDetectPhyFlash(adapter_, &info), HWQ_SUCCESS);
  EXPECT_EQ(info.SizeInBytes, 0x1000u);
  uint32_t size = 0;
  // The size query needs a detected flash, but Detected is already 1 from the call above, so it
  // answers from the record and the counter stays at 1.
  EXPECT_EQ(HwqGetPhyFlashSize(adapter_, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 0x1000u);
  EXPECT_EQ(detections, 1) << "a detected flash is not detected again";
}

// Checks the limits from both sides. For single bytes the last valid offset is size - 1, while for
// images the length may equal the size.
TEST_F(Nvm, PhyNvmByteAndImageAccessIsBoundByTheDeviceSize) {
  // The descriptions are set directly, so no detection operation is needed: 0x100 bytes of flash
  // and 0x80 bytes of EEPROM. The initialisers are positional and depend on the field order of
  // both structures.
  adapter_->PhyFlashInfo = {0, 0, 0x100, 1, 0};
  adapter_->PhyEepromInfo = {0, 0x80, 1, 0};
  adapter_->Operations.ReadPhyFlash8 = [](HWQ_ADAPTER_HANDLE, uint32_t, uint8_t* v) {
    *v = 0x5A;
    return HWQ_SUCCESS;
  };
  adapter_->Operations.WritePhyFlash8 = [](HWQ_ADAPTER_HANDLE, uint32_t, uint8_t) {
    return HWQ_SUCCESS;
  };
  adapter_->Operations.WritePhyFlashImage = [](HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t, uint8_t,
                                               HWQ_PROGRESS_CALLBACK) { return HWQ_SUCCESS; };
  adapter_->Operations.ReadPhyFlashImage = [](HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t,
                                              HWQ_PROGRESS_CALLBACK) { return HWQ_SUCCESS; };
  // Leaves the output byte alone, so the EEPROM reads below can be judged by their status but not
  // by value.
  adapter_->Operations.ReadPhyEeprom8 = [](HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*) {
    return HWQ_SUCCESS;
  };
  uint8_t value = 0;
  uint8_t image[0x200] = {};
  EXPECT_EQ(HwqReadPhyFlash8(adapter_, 0xFF, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  // Offset 0x100 is the first one past a flash of 0x100 bytes. The operation itself would accept
  // any offset, so the refusal has to come from the library's range check.
  EXPECT_EQ(HwqReadPhyFlash8(adapter_, 0x100, &value), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Printed("Specified offset is not in range of flash.\n"));
  EXPECT_EQ(HwqWritePhyFlash8(adapter_, 0x100, 1), HWQ_INVALID_PARAMETER);
  // An image of exactly 0x100 bytes fills the flash and is accepted; one byte more is refused. The
  // local buffer has 0x200 bytes, so both lengths stay inside it.
  EXPECT_EQ(HwqWritePhyFlashImage(adapter_, image, 0x100, 0, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(HwqWritePhyFlashImage(adapter_, image, 0x101, 0, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Printed("Flash size is too small to fit image.\n"));
  // Reading turns the comparison round: the buffer must be at least as large as the flash. 0xFF is
  // one byte short of 0x100 and fails, while 0x200 is larger than needed and passes.
  EXPECT_EQ(HwqReadPhyFlashImage(adapter_, image, 0xFF, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Printed("Buffer is too small to fit image.\n"));
  EXPECT_EQ(HwqReadPhyFlashImage(adapter_, image, 0x200, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadPhyEeprom8(adapter_, 0x7F, &value), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadPhyEeprom8(adapter_, 0x80, &value), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Printed("Specified offset is not in range of Eeprom.\n"));
  // Offset 0 is in range, which leaves the null output pointer as the reason for the refusal.
  EXPECT_EQ(HwqReadPhyFlash8(adapter_, 0, nullptr), HWQ_INVALID_PARAMETER);
}

// The limit comes from the GetAltRamSize operation and not from a field of the adapter, so that
// slot has to be filled before the reads can succeed.
TEST_F(Nvm, AltRamAddressesMustBeBelowItsSize) {
  adapter_->Operations.GetAltRamSize = [](HWQ_ADAPTER_HANDLE, uint32_t* size) {
    *size = 0x40;
    return HWQ_SUCCESS;
  };
  adapter_->Operations.ReadAltRam32 = [](HWQ_ADAPTER_HANDLE, uint32_t, uint32_t* v) {
    *v = 7;
    return HWQ_SUCCESS;
  };
  adapter_->Operations.ReadAltRam = [](HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint32_t*) {
    return HWQ_SUCCESS;
  };
  uint32_t value = 0;
  uint32_t block[4] = {};
  EXPECT_EQ(HwqReadAltRam32(adapter_, 0x3F, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 7u);
  // With a size of 0x40, address 0x3F is the last one accepted and 0x40 the first one refused. The
  // read operation checks nothing itself.
  EXPECT_EQ(HwqReadAltRam32(adapter_, 0x40, &value), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadAltRam(adapter_, 0, 4, block), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadAltRam(adapter_, 0, 4, nullptr), HWQ_INVALID_PARAMETER);
  // Matches the entry line of the first read, which shows the address in hexadecimal without a
  // prefix. It is still found after the later calls have run.
  EXPECT_TRUE(Printed("Enter HwqReadAltRam32 function, Address: 3f\n"));
}

TEST_F(Nvm, SidebandAccessNeedsTheAdaptersPermission) {
  adapter_->Operations.ReadSidebandRegister = [](HWQ_ADAPTER_HANDLE, uint32_t, uint32_t,
                                                 uint32_t* v) {
    *v = 0x1234;
    return HWQ_SUCCESS;
  };
  uint32_t value = 0;
  // The read operation is already in place, so this refusal comes from SidebandAccessEnabled still
  // being off. The same call succeeds once the flag is set.
  EXPECT_EQ(HwqReadSidebandRegister(adapter_, 0x10, 2, &value), HWQ_FEATURE_NOT_SUPPORTED);
  EXPECT_TRUE(Printed("FAILED to read SB QSBF Register offset 0x00000010\n"));
  adapter_->SidebandAccessEnabled = 1;
  EXPECT_TRUE(HwqIsSidebandAccessEnabled(adapter_));
  EXPECT_EQ(HwqReadSidebandRegister(adapter_, 0x10, 2, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_TRUE(Printed("Read SB QSBF Register offset 0x00000010 = 0x00001234\n"));
  // Access is now permitted, but no write operation was installed, so the answer changes from "not
  // supported" to "not implemented". The failure line is printed for this case too.
  EXPECT_EQ(HwqWriteSidebandRegister(adapter_, 0x10, 2, 1), HWQ_NOT_IMPLEMENTED);
  EXPECT_TRUE(Printed("FAILED to write SB QSBF Register offset 0x00000010\n"));
  EXPECT_EQ(HwqReadSidebandRegister(adapter_, 0x10, 2, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(Nvm, FlashModulesAreReadAndVerifiedOnlyWhenSupported) {
  // Static so that the lambda without captures can copy from it. It plays the contents of the
  // flash, and the image declared below starts out equal to it.
  static uint8_t module[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  adapter_->Operations.IsFlashModuleSupported = [](HWQ_ADAPTER_HANDLE, uint32_t id) {
    return id == 3;
  };
  adapter_->Operations.GetFlashModuleSize = [](HWQ_ADAPTER_HANDLE, uint32_t, uint32_t* size) {
    *size = 8;
    return HWQ_SUCCESS;
  };
  adapter_->Operations.ReadFlashModule = [](HWQ_ADAPTER_HANDLE, uint32_t, uint32_t offset,
                                            uint8_t* buffer, uint32_t count) {
    memcpy(buffer, module + offset, count);
    return HWQ_SUCCESS;
  };
  uint8_t image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Verification asks whether the module is supported, obtains its size, reads it back and
  // compares. Module 3 holds the same eight bytes as the image, so it passes.
  EXPECT_EQ(HwqVerifyFlashModule(adapter_, 3, image, 8), HWQ_SUCCESS);
  image[7] = 9;
  EXPECT_EQ(HwqVerifyFlashModule(adapter_, 3, image, 8), HWQ_INVALID_PARAMETER);
  // The changed byte is at index 7, outside a length of 7, and the first seven bytes still match.
  // The refusal therefore comes from the length differing from the module's size of 8.
  EXPECT_EQ(HwqVerifyFlashModule(adapter_, 3, image, 7), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqVerifyFlashModule(adapter_, 4, image, 8), HWQ_WRONG_MODULE_FOR_DEVICE);
  EXPECT_TRUE(Printed("Error: Flash Module 4 is not supported by thid device.\n"));
  uint8_t buffer[8];
  EXPECT_EQ(HwqReadFlashModule(adapter_, 4, 0, buffer, 8), HWQ_WRONG_MODULE_FOR_DEVICE);
  EXPECT_TRUE(Printed("Error: Flash Module 4 is not supported by this device.\n"));
  EXPECT_EQ(HwqReadFlashModule(adapter_, 3, 0, buffer, 0), HWQ_INVALID_PARAMETER);
  EXPECT_FALSE(HwqIsFlashModuleSupported(adapter_, 19));
  uint32_t size = 0;
  // The size operation would answer 8 for whatever id it is given, so the error for id 19 is
  // decided by the library before that operation's answer counts.
  EXPECT_EQ(HwqGetFlashModuleSize(adapter_, 19, &size), HWQ_INVALID_PARAMETER);
  // Makes the very next allocation fail, the one for the buffer that verification reads into. The
  // image still differs in its last byte, so getting HWQ_NOT_ENOUGH_SPACE shows that the
  // comparison was not reached.
  FailAllocationsAfter(0);
  EXPECT_EQ(HwqVerifyFlashModule(adapter_, 3, image, 8), HWQ_NOT_ENOUGH_SPACE);
  // Switches the forced failure off again, so that closing the adapter and later tests can
  // allocate normally.
  FailAllocationsAfter(-1);
}

// ---- OTP --------------------------------------------------------------------------------------
class NvmOtp : public Nvm {
 protected:
  // Builds an OTP in memory behind the adapter's operations. The arrays and counters are static
  // for the lambdas' sake, so they are reset here before each test.
  void SetUp() override {
    Nvm::SetUp();
    memset(otp_, 0, sizeof(otp_));
    memset(locks_, 0, sizeof(locks_));
    available_ = 1;
    writes_ = 0;
    // 16 units of 4 bytes make the 64 bytes of otp_, and one lock bit for every 4 units gives 16 /
    // 4 = 4 lock bits. The buffer limits in the tests below rest on these figures.
    adapter_->OtpInfo = {4, 16, 4, 100};  // 16 dwords, 4 lock bits
    // Reads available_ at the time of the call, so a test can make the OTP vanish or return
    // without installing another operation.
    adapter_->Operations.IsOtpAvailable = [](HWQ_ADAPTER_HANDLE, uint8_t* a) {
      *a = available_;
      return HWQ_SUCCESS;
    };
    adapter_->Operations.GetOtpSize = [](HWQ_ADAPTER_HANDLE, uint32_t* s) {
      *s = sizeof(otp_);
      return HWQ_SUCCESS;
    };
    // Offsets are in bytes and the array is in dwords: offset 4 reads otp_[1]. There is no bounds
    // check here, so the library has to refuse bad offsets first.
    adapter_->Operations.ReadOtp32 = [](HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t* v) {
      *v = otp_[offset / 4];
      return HWQ_SUCCESS;
    };
    adapter_->Operations.WriteOtp32 = [](HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t v) {
      otp_[offset / 4] = v;
      ++writes_;
      return HWQ_SUCCESS;
    };
    adapter_->Operations.GetOtpLockBit = [](HWQ_ADAPTER_HANDLE, uint32_t index, uint8_t* v) {
      *v = locks_[index];
      return HWQ_SUCCESS;
    };
    adapter_->Operations.SetOtpLockBit = [](HWQ_ADAPTER_HANDLE, uint32_t index, uint8_t v) {
      locks_[index] = v;
      ++writes_;
      return HWQ_SUCCESS;
    };
  }
  static inline uint32_t otp_[16];
  static inline uint8_t locks_[64];
  static inline uint8_t available_;
  // Counts data writes and lock-bit writes together, so that a test can tell a request that was
  // accepted from one that reached the OTP.
  static inline int writes_;
};

TEST_F(NvmOtp, BitsCanOnlyBeSet) {
  otp_[1] = 0x0F;
  EXPECT_EQ(HwqWriteOtp32(adapter_, 4, 0x0F), HWQ_SUCCESS);
  EXPECT_EQ(writes_, 0) << "an equal value is not written";
  // Going from 0x0F to 0xFF adds bits and clears none, so it is allowed.
  EXPECT_EQ(HwqWriteOtp32(adapter_, 4, 0xFF), HWQ_SUCCESS);
  EXPECT_EQ(otp_[1], 0xFFu);
  // 0x7F would clear bit 7 of the stored 0xFF, so the write is refused and the old value stays.
  EXPECT_EQ(HwqWriteOtp32(adapter_, 4, 0x7F), HWQ_OTP_CANNOT_BE_UPDATED);
  EXPECT_TRUE(Printed("c86a1008 - OTP can't be updated\n"));
  EXPECT_EQ(otp_[1], 0xFFu);
  EXPECT_EQ(HwqWriteOtp32(adapter_, 2, 1), HWQ_INVALID_PARAMETER) << "offsets are dwords";
  EXPECT_EQ(HwqWriteOtp32(adapter_, 64, 1), HWQ_INVALID_PARAMETER) << "past the OTP";
}

TEST_F(NvmOtp, LockBitsCanOnlyBeSet) {
  EXPECT_EQ(HwqSetOtpLockBit(adapter_, 3, 1), HWQ_SUCCESS);
  EXPECT_EQ(locks_[3], 1);
  EXPECT_EQ(HwqSetOtpLockBit(adapter_, 3, 1), HWQ_SUCCESS);
  EXPECT_EQ(HwqSetOtpLockBit(adapter_, 3, 0), HWQ_OTP_CANNOT_BE_UPDATED);
  // A value that is neither 0 nor 1 is answered with success but not passed on. Together with the
  // repeated 1 and the refused 0, that leaves a single write for the whole test.
  EXPECT_EQ(HwqSetOtpLockBit(adapter_, 4, 2), HWQ_SUCCESS) << "other values change nothing";
  EXPECT_EQ(writes_, 1);
  uint8_t bit = 0;
  EXPECT_EQ(HwqGetOtpLockBit(adapter_, 64, &bit), HWQ_INVALID_PARAMETER);
}

// The same calls meet an absent OTP first. Reads, writes, protection status and available size
// report it as not enabled, whereas the info call still succeeds and leaves the structure as the
// caller zeroed it.
TEST_F(NvmOtp, AnAbsentOtpIsNotEnabled) {
  available_ = 0;
  uint32_t value = 0;
  HWQ_OTP_INFO info = {};
  EXPECT_EQ(HwqReadOtp32(adapter_, 0, &value), HWQ_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(HwqWriteOtp32(adapter_, 0, 1), HWQ_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(HwqGetOtpProtectionStatus(adapter_, &value), HWQ_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(HwqGetAvailableOtpSize(adapter_, &value), HWQ_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(HwqGetOtpInfoStructure(adapter_, &info), HWQ_SUCCESS);
  EXPECT_EQ(info.SizeInAccessUnits, 0) << "nothing is copied for an absent OTP";
  available_ = 1;
  EXPECT_EQ(HwqGetOtpInfoStructure(adapter_, &info), HWQ_SUCCESS);
  EXPECT_EQ(info.SizeInAccessUnits, 16);
}

// Lengths are passed by pointer, and the lock-bit buffer and its length are optional as a pair.
// Each step shortens one length below what the OTP description asks for.
TEST_F(NvmOtp, WholeOtpBuffersMustHoldTheOtpAndItsLockBits) {
  static int updates;
  updates = 0;
  adapter_->Operations.ReadOtp = [](HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t*, uint8_t*, uint32_t*) {
    return HWQ_SUCCESS;
  };
  adapter_->Operations.WriteOtp = [](HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t*, uint8_t*, uint32_t*) {
    return HWQ_SUCCESS;
  };
  adapter_->Operations.UpdateOtpImage = [](HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t) {
    ++updates;
    return HWQ_SUCCESS;
  };
  uint8_t data[64] = {};
  uint8_t locks[4] = {};
  uint32_t length = 64, lockLength = 4;
  EXPECT_EQ(HwqReadOtp(adapter_, data, &length, locks, &lockLength), HWQ_SUCCESS);
  // The data length is still the full 64, so the one missing lock-bit entry, 3 instead of 4, is
  // what fails.
  lockLength = 3;
  EXPECT_EQ(HwqReadOtp(adapter_, data, &length, locks, &lockLength), HWQ_NOT_ENOUGH_SPACE);
  length = 63;
  EXPECT_EQ(HwqReadOtp(adapter_, data, &length, nullptr, nullptr), HWQ_NOT_ENOUGH_SPACE);
  // A lock buffer without a length is refused as a bad parameter although length is also one short
  // at 63, so the pointers are checked before the sizes.
  EXPECT_EQ(HwqReadOtp(adapter_, data, &length, locks, nullptr), HWQ_INVALID_PARAMETER);
  // Whole writes have a lower limit than whole reads: 56 bytes are accepted and 57 refused,
  // although the OTP has 64. The accepted write goes through UpdateOtpImage once.
  length = 56;
  EXPECT_EQ(HwqWriteOtp(adapter_, data, &length, nullptr, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(updates, 1);
  length = 57;
  EXPECT_EQ(HwqWriteOtp(adapter_, data, &length, nullptr, nullptr), HWQ_NOT_ENOUGH_SPACE);
  // A description without lock-bit grouping does not divide by zero.
  adapter_->OtpInfo.AccessUnitsPerLockBit = 0;
  length = 64;
  // With no grouping there are no lock bits to hold, so a lock length of 0 is enough even though a
  // buffer is passed.
  lockLength = 0;
  EXPECT_EQ(HwqReadOtp(adapter_, data, &length, locks, &lockLength), HWQ_SUCCESS);
}

}  // namespace
