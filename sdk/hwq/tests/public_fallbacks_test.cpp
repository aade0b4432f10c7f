// Public functions that do the work themselves when the family's slot is empty, and the ones
// that take several steps over the record or other slots.
#include <gtest/gtest.h>

#include <cstring>

#include "hwq_test_support.h"

using namespace hwqtest;

namespace {

// Fixture for adapters opened with every slot empty: each test installs just the slots it needs,
// so an answer from any other function shows what the public layer does alone. Slots are plain
// function pointers without a context argument, which is why the helpers below are static and
// record into static members.
class Fallbacks : public CoreTest {
 protected:
  // The base set-up has to come first because Open works on the state it prepares. The static
  // members outlive each fixture object, so they are reset here; otherwise a test would see the
  // EEPROM words and recorded writes of the one before it.
  void SetUp() override {
    CoreTest::SetUp();
    adapter_ = Open(Fill::None);
    memset(eeprom_, 0, sizeof(eeprom_));
    writes_.clear();
    leds_.clear();
  }
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;

  // A small EEPROM behind the EEPROM slots.
  static HWQ_STATUS ReadWord(HWQ_ADAPTER_HANDLE, uint32_t word, uint16_t* value) {
    // Word 63 is the last one accepted. The limit has to stay equal to the length of eeprom_ and
    // to the size that Size64 reports.
    if (word >= 64) return HWQ_EEPROM_BAD_INDEX;
    *value = eeprom_[word];
    return HWQ_SUCCESS;
  }
  // The word number is recorded after the range check, so writes_ counts accepted writes only and
  // keeps their order.
  static HWQ_STATUS WriteWord(HWQ_ADAPTER_HANDLE, uint32_t word, uint16_t value) {
    if (word >= 64) return HWQ_EEPROM_BAD_INDEX;
    eeprom_[word] = value;
    writes_.push_back(word);
    return HWQ_SUCCESS;
  }
  // The size is counted in 16-bit words, not bytes, matching how the two access slots index the
  // array.
  static HWQ_STATUS Size64(HWQ_ADAPTER_HANDLE, uint32_t* words) {
    *words = 64;
    return HWQ_SUCCESS;
  }
  // Keeps each requested LED state in call order, so a test can compare the whole blink sequence.
  static HWQ_STATUS Led(HWQ_ADAPTER_HANDLE, uint8_t on) {
    leds_.push_back(on);
    return HWQ_SUCCESS;
  }
  // Gives the adapter word access and a size but leaves the higher-level EEPROM slots empty, for
  // example those for erasing and for the part number. The public functions then have to build
  // those operations out of single words.
  void WithEeprom() {
    adapter_->Operations.ReadEeprom16 = ReadWord;
    adapter_->Operations.WriteEeprom16 = WriteWord;
    adapter_->Operations.GetEepromSize = Size64;
  }

  static inline uint16_t eeprom_[64];
  static inline std::vector<uint32_t> writes_;
  static inline std::vector<uint8_t> leds_;
};

TEST_F(Fallbacks, BlinkingTogglesTheLedUntilTheDurationAndEndsOff) {
  adapter_->Operations.SetLedState = Led;
  // The duration 1 stands for 1000 ms. The waits add up to 300, 600, 900 and 1200, and the fourth
  // sum is the first to reach the limit. The sequence starts with off, so the four steps are 0, 1,
  // 0, 1 and the closing 0 follows.
  EXPECT_EQ(HwqBlinkAdapterLeds(adapter_, 1, 300), HWQ_SUCCESS);
  // Waits of 300 ms until 1000 ms are reached: four steps, then off.
  EXPECT_EQ(leds_, (std::vector<uint8_t>{0, 1, 0, 1, 0}));
  EXPECT_EQ(DelaysMs(), (std::vector<uint32_t>{300, 300, 300, 300}));
  leds_.clear();
  // A duration of zero leaves no step to run, so the single off write is the whole sequence, and
  // the answer is that of a missing slot.
  EXPECT_EQ(HwqBlinkAdapterLeds(adapter_, 0, 300), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(leds_, (std::vector<uint8_t>{0})) << "the LED is still switched off";
  // A family that blinks answers for itself and the LED is left alone.
  leds_.clear();
  // A lambda without captures converts to the slot's function pointer type. Its error status
  // differs from the fallback's answers, so seeing it below proves that the slot was asked.
  adapter_->Operations.BlinkAdapterLeds = [](HWQ_ADAPTER_HANDLE, uint32_t, uint32_t) {
    return HWQ_TIMEOUT_ERROR;
  };
  EXPECT_EQ(HwqBlinkAdapterLeds(adapter_, 1, 300), HWQ_TIMEOUT_ERROR);
  EXPECT_TRUE(leds_.empty());
}

TEST_F(Fallbacks, MacAddressesFromAndToTheFirstEepromWords) {
  WithEeprom();
  // Each word holds two address bytes with the low byte first: 0x1100 gives 0x00 and then 0x11.
  eeprom_[0] = 0x1100;
  eeprom_[1] = 0x3322;
  eeprom_[2] = 0x5544;
  uint8_t mac[6] = {};
  EXPECT_EQ(HwqReadMacAddressFromEeprom(adapter_, 0, mac), HWQ_SUCCESS);
  // The address starts with a zero byte, so the comparison needs an explicit length of 6; a string
  // comparison would stop at once.
  EXPECT_EQ(memcmp(mac, "\x00\x11\x22\x33\x44\x55", 6), 0);
  // Without a slot only address 0 can be read. Index 1 and higher indexes are refused with
  // different statuses, and callers can tell them apart.
  EXPECT_EQ(HwqReadMacAddressFromEeprom(adapter_, 1, mac), HWQ_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(HwqReadMacAddressFromEeprom(adapter_, 2, mac), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(HwqReadMacAddressFromEeprom(adapter_, 0, nullptr), HWQ_INVALID_PARAMETER);

  const uint8_t next[6] = {0xA0, 0xA1, 0xB2, 0xB3, 0xC4, 0xC5};
  // The parameter is a non-const pointer, hence the cast. The bytes 0xA0, 0xA1 are stored as the
  // word 0xA1A0, the same order the read above uses.
  EXPECT_EQ(HwqWriteMacAddressToEeprom(adapter_, 0, const_cast<uint8_t*>(next)), HWQ_SUCCESS);
  EXPECT_EQ(eeprom_[0], 0xA1A0);
  EXPECT_EQ(eeprom_[1], 0xB3B2);
  EXPECT_EQ(eeprom_[2], 0xC5C4);
  // Writing refuses index 1 with the missing-slot answer, unlike reading, which says that the
  // feature is not supported.
  EXPECT_EQ(HwqWriteMacAddressToEeprom(adapter_, 1, const_cast<uint8_t*>(next)),
            HWQ_NOT_IMPLEMENTED);
}

TEST_F(Fallbacks, EraseAndPartNumberThroughEepromWords) {
  WithEeprom();
  // The part number is taken from words 8 and 9 with the high half first, so 0x1234 and 0x5678
  // make 0x12345678.
  eeprom_[8] = 0x1234;
  eeprom_[9] = 0x5678;
  uint32_t part = 0;
  EXPECT_EQ(HwqReadPartNumber(adapter_, &part), HWQ_SUCCESS);
  EXPECT_EQ(part, 0x12345678u);
  // The erase comes after the part number check because it overwrites words 8 and 9 as well.
  EXPECT_EQ(HwqEraseEeprom(adapter_), HWQ_SUCCESS);
  // No word held 0xFFFF before. Together with the loop below, 64 writes therefore mean that each
  // word was written exactly once.
  EXPECT_EQ(writes_.size(), 64u);
  for (uint16_t word : eeprom_) EXPECT_EQ(word, 0xFFFF);
  EXPECT_TRUE(Printed("Erasing EEPROM generically\n"));
}

TEST_F(Fallbacks, FlashSizeIdAndInformationFromTheFlashDescription) {
  // Usable and physical size differ on purpose, so a function that returns the wrong one of the
  // two fails.
  adapter_->FlashInfo.FlashId = 0xEF40;
  adapter_->FlashInfo.UsableSize = 0x80000;
  adapter_->FlashInfo.PhysicalSize = 0x100000;
  uint32_t size = 0;
  uint16_t id = 0;
  HWQ_FLASH_INFO info = {};
  EXPECT_EQ(HwqGetFlashSize(adapter_, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 0x80000u);
  EXPECT_EQ(HwqGetFlashPhysicalSize(adapter_, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 0x100000u);
  EXPECT_EQ(HwqGetFlashId(adapter_, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0xEF40);
  EXPECT_EQ(HwqGetFlashInformation(adapter_, &info), HWQ_SUCCESS);
  EXPECT_EQ(info.UsableSize, 0x80000u);
  // With the id 0x9292 the functions report that there is no flash, although both sizes are still
  // filled in.
  adapter_->FlashInfo.FlashId = 0x9292;
  // Cleared again because the successful call left 0x80000 here, which would hide whether the
  // failing call copies anything.
  info = {};
  EXPECT_EQ(HwqGetFlashInformation(adapter_, &info), HWQ_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(info.UsableSize, 0u) << "nothing is copied for a missing flash";
  // Unlike the information query, this one still hands out the id when it reports a missing flash.
  EXPECT_EQ(HwqGetFlashId(adapter_, &id), HWQ_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(id, 0x9292);
}

TEST_F(Fallbacks, SingleQueueFamiliesSelectAndDescribeQueueZero) {
  // Queue 0 is the queue such a family has anyway, so selecting it succeeds without a slot; queue
  // 1 would need one.
  EXPECT_EQ(HwqSetCurrentTxQueue(adapter_, 0), HWQ_SUCCESS);
  EXPECT_EQ(HwqSetCurrentRxQueue(adapter_, 0), HWQ_SUCCESS);
  EXPECT_EQ(HwqSetCurrentTxQueue(adapter_, 1), HWQ_NOT_IMPLEMENTED);
  // Static, because a lambda without captures can reach only variables of static storage.
  static HWQ_RECEIVE_QUEUE* seen;
  adapter_->Operations.GetCurrentRxQueueResources = [](HWQ_ADAPTER_HANDLE, HWQ_RECEIVE_QUEUE* q) {
    seen = q;
    return HWQ_SUCCESS;
  };
  // Raw bytes serve as the queue record. The slot above merely stores the pointer, so the contents
  // are never looked at there.
  uint8_t copy[128];
  auto* queue = reinterpret_cast<HWQ_RECEIVE_QUEUE*>(copy);
  // A request for queue 0 is passed on to the slot for the current queue, with the caller's own
  // pointer.
  EXPECT_EQ(HwqGetRxQueueResources(adapter_, 0, queue), HWQ_SUCCESS);
  EXPECT_EQ(seen, queue);
  EXPECT_EQ(HwqGetRxQueueResources(adapter_, 1, queue), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(HwqGetRxQueueResources(adapter_, 0, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(Fallbacks, QueuesMustBeBelowTheQueueCount) {
  static uint32_t queues;
  // With a count of 4 the valid queues are 0 to 3, so 3 and 4 are the two sides of the limit.
  queues = 4;
  adapter_->Operations.GetTxQueueCount = [](HWQ_ADAPTER_HANDLE) { return queues; };
  adapter_->Operations.GetRxQueueCount = [](HWQ_ADAPTER_HANDLE) { return queues; };
  // These slots accept whatever they get, so a refusal below can come only from the public
  // function's own check.
  adapter_->Operations.TransmitDataOnQueue = [](HWQ_ADAPTER_HANDLE, uint32_t, const void*, uint32_t,
                                                uint32_t*) { return HWQ_SUCCESS; };
  adapter_->Operations.ReceiveDataOnQueue = [](HWQ_ADAPTER_HANDLE, uint32_t, void*, uint32_t*,
                                               uint32_t*) { return HWQ_SUCCESS; };
  uint8_t data[64] = {};
  uint32_t length = 64;
  uint32_t status = 0;
  EXPECT_EQ(HwqTransmitDataOnQueue(adapter_, 3, data, 64, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(HwqTransmitDataOnQueue(adapter_, 4, data, 64, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReceiveDataOnQueue(adapter_, 4, data, &length, &status), HWQ_INVALID_PARAMETER);
  // The slots behind this call and the next are empty, yet the answer is an invalid parameter and
  // not a missing implementation: the queue range is checked first.
  EXPECT_EQ(HwqGetReceiveResourceCountOnQueue(adapter_, 4, &length), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqTransmitPackets(adapter_, 4, nullptr, 0, 0, &length), HWQ_INVALID_PARAMETER);
}

TEST_F(Fallbacks, TheCurrentQueueIsUsedAndAZeroWaitBecomes500) {
  static uint32_t seenQueue, seenWait;
  adapter_->Operations.GetCurrentTxQueue = [](HWQ_ADAPTER_HANDLE) { return 2u; };
  adapter_->Operations.TransmitDataOnQueueAndConfirm =
      [](HWQ_ADAPTER_HANDLE, uint32_t queue, const void*, uint32_t, uint32_t wait, uint32_t*) {
        seenQueue = queue;
        seenWait = wait;
        return HWQ_SUCCESS;
      };
  uint8_t data[64] = {};
  // The caller names no queue, so the 2 comes from the GetCurrentTxQueue slot. The wait of 0
  // reaches the slot as 500, while the 7 further down is passed on as given.
  EXPECT_EQ(HwqTransmitDataAndConfirm(adapter_, data, 64, 0, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(seenQueue, 2u);
  EXPECT_EQ(seenWait, 500u);
  EXPECT_EQ(HwqTransmitDataAndConfirm(adapter_, data, 64, 7, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(seenWait, 7u);
}

TEST_F(Fallbacks, LoadingPacketsChecksSizesAgainstTheFrameLimit) {
  adapter_->MaximumFrameSize = 1518;
  adapter_->Operations.LoadPackets = [](HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint32_t, uint32_t,
                                        uint32_t*) { return HWQ_SUCCESS; };
  uint8_t data[4096] = {};
  uint32_t count = 0;
  struct Case {
    uint32_t total, packet;
    HWQ_STATUS status;
  };
  // The total has to be a non-zero whole multiple of a non-zero packet size, and a packet may not
  // exceed the frame limit. 100 is not a multiple of 64, and 32 is less than one packet. 3036 is 2
  // x 1518, exactly at the limit; 3038 is 2 x 1519, so only the limit refuses it.
  const Case cases[] = {
      {128, 64, HWQ_SUCCESS},    {0, 64, 1},     {64, 0, 1}, {32, 64, 1}, {100, 64, 1},
      {3036, 1518, HWQ_SUCCESS}, {3038, 1519, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(HwqLoadPackets(adapter_, 0, data, c.total, c.packet, &count), c.status)
        << c.total << "/" << c.packet;
  }
  EXPECT_EQ(HwqLoadPackets(adapter_, 0, nullptr, 128, 64, &count), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqLoadPackets(adapter_, 0, data, 128, 64, nullptr), HWQ_INVALID_PARAMETER);
  // No queue count slot is installed, so the adapter counts as having one queue and queue 1 is out
  // of range.
  EXPECT_EQ(HwqLoadPackets(adapter_, 1, data, 128, 64, &count), HWQ_INVALID_PARAMETER);
}

TEST_F(Fallbacks, MsixRegisterAccessIsBoundByTheRegionSize) {
  static uint32_t table[4];
  // The size is in bytes: 16 bytes are four 32-bit registers, so index 3 is the last valid one and
  // matches the length of the table.
  adapter_->Operations.GetMsixRegisterSetSize = [](HWQ_ADAPTER_HANDLE) { return 16u; };
  adapter_->Operations.ReadMsixRegister32 = _HwqGenericReadMsixRegister32;
  adapter_->Operations.WriteMsixRegister32 = _HwqGenericWriteMsixRegister32;
  adapter_->MsixRegionAddress = table;
  EXPECT_EQ(HwqWriteMsixRegister32(adapter_, 3, 0xAB), HWQ_SUCCESS);
  EXPECT_EQ(table[3], 0xABu);
  uint32_t value = 0;
  EXPECT_EQ(HwqReadMsixRegister32(adapter_, 3, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xABu);
  EXPECT_EQ(HwqReadMsixRegister32(adapter_, 4, &value), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqWriteMsixRegister32(adapter_, 4, 1), HWQ_INVALID_PARAMETER);
  // In 32 bits 0x40000000 x 4 is 0, which would pass a check made on the byte offset and reach far
  // outside the table.
  EXPECT_EQ(HwqReadMsixRegister32(adapter_, 0x40000000, &value), HWQ_INVALID_PARAMETER)
      << "index x 4 does not wrap";
  // The generic slot routines bound the index themselves for callers that skip the wrapper.
  EXPECT_EQ(_HwqGenericReadMsixRegister32(adapter_, 4, &value), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqGenericWriteMsixRegister32(adapter_, 0x40000000, 1), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqGenericReadMsixRegister32(adapter_, 0, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(Fallbacks, CapabilityOutputsAreClearedWhenTheFamilyHasNone) {
  // The outputs start as 9, so a zero afterwards must have been written by the call.
  uint32_t mask = 9, offset = 9, capability = 9;
  uint64_t bar = 9;
  uint8_t present = 9;
  EXPECT_EQ(HwqGetMsixCapability(adapter_, &mask, &bar, &offset, &capability, &present),
            HWQ_NOT_IMPLEMENTED);
  // The combined value is zero only if each of the outputs is zero.
  EXPECT_EQ(mask | bar | offset | capability | present, 0u);
  offset = present = 9;
  EXPECT_EQ(HwqGetMsiCapability(adapter_, &offset, &present), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(offset | present, 0u);
  // A missing output is refused before anything else, even for an open adapter.
  EXPECT_EQ(HwqGetMsixCapability(adapter_, nullptr, &bar, &offset, &capability, &present),
            HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqGetMsiCapability(adapter_, &offset, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(Fallbacks, LinkModesComeFromTheSlotOrTheMediaType) {
  static uint32_t media;
  adapter_->Operations.GetMediaType = [](HWQ_ADAPTER_HANDLE) { return media; };
  // Pairs of media type and expected link mode. Types without a mode of their own, here 7 and
  // 0xFFFF, give 0, which is named Unknown below.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 2}, {1, 1}, {3, 4}, {7, 0}, {0xFFFF, 0}};
  for (auto [type, mode] : cases) {
    media = type;
    EXPECT_EQ(HwqGetLinkMode(adapter_), mode) << "media " << type;
  }
  EXPECT_STREQ(HwqGetRegisteredValueName(2), "Copper");
  EXPECT_STREQ(HwqGetRegisteredValueName(1), "Fiber");
  EXPECT_STREQ(HwqGetRegisteredValueName(4), "SerDes");
  EXPECT_STREQ(HwqGetRegisteredValueName(0), "Unknown");
}

// Supported modes 1 and 4; the mode set last.
uint32_t g_modeSet;
// Writes both entries without looking at the room in count, so whoever calls it must provide space
// for two. The tests below check that a shorter caller array stays untouched.
HWQ_STATUS TwoModes(HWQ_ADAPTER_HANDLE, uint32_t* modes, uint32_t* count) {
  modes[0] = 1;
  modes[1] = 4;
  *count = 2;
  return HWQ_SUCCESS;
}
// The fixture does not reset g_modeSet, so a test that reads it has to clear it first.
HWQ_STATUS SetMode(HWQ_ADAPTER_HANDLE, uint32_t mode) {
  g_modeSet = mode;
  return HWQ_SUCCESS;
}

TEST_F(Fallbacks, SupportedLinkModesReportTheirCountToASmallArray) {
  adapter_->Operations.GetSupportedLinkMode = TwoModes;
  uint32_t count = 0;
  // Asking without an array is the way to learn the count: the call fails for lack of space but
  // still sets count to 2.
  EXPECT_EQ(HwqGetSupportedLinkMode(adapter_, nullptr, &count), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 2u);
  uint32_t modes[4] = {};
  count = 1;
  EXPECT_EQ(HwqGetSupportedLinkMode(adapter_, modes, &count), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(modes[0], 0u) << "nothing is copied into a short array";
  count = 4;
  // Room for four is refused as well, with a different status, and count is corrected to 2 so that
  // a retry fits.
  EXPECT_EQ(HwqGetSupportedLinkMode(adapter_, modes, &count), 0xC86A0002u)
      << "only a room equal to the count is filled";
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(modes[0], 0u);
  count = 2;
  EXPECT_EQ(HwqGetSupportedLinkMode(adapter_, modes, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(modes[1], 4u);
  EXPECT_EQ(HwqGetSupportedLinkMode(adapter_, modes, nullptr), 0xC86A0002u);
}

TEST_F(Fallbacks, SupportedLinkModesGiveTheSlotsAnswerOnlyAfterAnExactFit) {
  adapter_->Operations.GetSupportedLinkMode = [](HWQ_ADAPTER_HANDLE, uint32_t* modes,
                                                 uint32_t* count) -> HWQ_STATUS {
    modes[0] = 7;
    *count = 1;
    return 0xC86A0004u;
  };
  uint32_t modes[2] = {};
  uint32_t count = 2;
  // Room for two does not match the one mode reported, so the caller sees the mismatch status and
  // the slot's own failure stays hidden.
  EXPECT_EQ(HwqGetSupportedLinkMode(adapter_, modes, &count), 0xC86A0002u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(modes[0], 0u);
  // The call before set count to 1, so the same arguments are now an exact fit.
  EXPECT_EQ(HwqGetSupportedLinkMode(adapter_, modes, &count), 0xC86A0004u);
  EXPECT_EQ(modes[0], 7u) << "the modes are copied before the slot's answer is given";
}

TEST_F(Fallbacks, SettingALinkModeOnlyTakesASupportedOne) {
  adapter_->Operations.GetSupportedLinkMode = TwoModes;
  adapter_->Operations.SetLinkMode = SetMode;
  adapter_->Operations.GetLinkMode = [](HWQ_ADAPTER_HANDLE) { return 1u; };
  g_modeSet = 0;
  // Both this call and the one for the unsupported mode 2 answer success, so g_modeSet is what
  // shows that the slot was left alone.
  EXPECT_EQ(HwqSetLinkMode(adapter_, 1), HWQ_SUCCESS);
  EXPECT_EQ(g_modeSet, 0u) << "the mode in force is not set again";
  EXPECT_EQ(HwqSetLinkMode(adapter_, 2), HWQ_SUCCESS);
  EXPECT_EQ(g_modeSet, 0u) << "an unsupported mode changes nothing";
  EXPECT_EQ(HwqSetLinkMode(adapter_, 4), HWQ_SUCCESS);
  EXPECT_EQ(g_modeSet, 4u);
  // The supported modes are fetched into allocated memory, so a failing allocation ends the call
  // before the mode is set. The -1 afterwards lets allocations succeed again.
  FailAllocationsAfter(0);
  EXPECT_EQ(HwqSetLinkMode(adapter_, 4), HWQ_RESOURCE_ALLOCATION_FAILED);
  FailAllocationsAfter(-1);
}

TEST_F(Fallbacks, MaximumFrameSizeComesFromTheRecordAfterTheFamilyRefreshesIt) {
  adapter_->MaximumFrameSize = 1518;
  uint32_t size = 0;
  EXPECT_EQ(HwqGetMaximumFrameSize(adapter_, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 1518u);
  // The slot updates the record as well as returning the size, as the public function reads the
  // record once the slot has run.
  adapter_->Operations.GetMaximumFrameSize = [](HWQ_ADAPTER_HANDLE h) {
    h->MaximumFrameSize = 9018;
    return 9018u;
  };
  EXPECT_EQ(HwqGetMaximumFrameSize(adapter_, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 9018u);
  EXPECT_EQ(HwqGetMaximumFrameSize(adapter_, nullptr), 0xC86A2001u);
}

TEST_F(Fallbacks, OffloadsMustBeCapabilitiesAndAreRecordedOnSuccess) {
  static HWQ_STATUS answer;
  adapter_->Operations.SetupOffloads = [](HWQ_ADAPTER_HANDLE, uint32_t) { return answer; };
  // Bits 0, 1 and 20 are supported. The request 0x4 is bit 2 and is refused before the slot is
  // asked; 0x3 lies fully inside the mask.
  adapter_->Capabilities = 0x100003;
  answer = HWQ_SUCCESS;
  EXPECT_EQ(HwqSetupOffloads(adapter_, 0x4), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSetupOffloads(adapter_, 0x3), HWQ_SUCCESS);
  EXPECT_EQ(adapter_->EnabledOffloads, 0x3u);
  EXPECT_TRUE(HwqIsOffloadEnabled(adapter_, 0x1));
  // Bit 20 is a capability but was not requested, so it does not count as enabled.
  EXPECT_FALSE(HwqIsOffloadEnabled(adapter_, 0x100000));
  answer = HWQ_CONFIGURATION_FAILED;
  // A failing set-up does not keep the earlier 0x3: the record ends with no offload enabled.
  EXPECT_EQ(HwqSetupOffloads(adapter_, 0x1), HWQ_CONFIGURATION_FAILED);
  EXPECT_EQ(adapter_->EnabledOffloads, 0u);

  // Multiple queues switch their offload bit after the family's set-up.
  answer = HWQ_SUCCESS;
  adapter_->Operations.SetupMultipleQueues = [](HWQ_ADAPTER_HANDLE, uint8_t, void*) {
    return HWQ_SUCCESS;
  };
  uint8_t configuration[16] = {};
  EXPECT_EQ(HwqSetupMultipleQueues(adapter_, 1, configuration), HWQ_SUCCESS);
  // The enabled offloads were 0 after the failure, so bit 20 comes from the multiple-queue set-up
  // alone.
  EXPECT_EQ(adapter_->EnabledOffloads, 0x100000u);
  EXPECT_EQ(HwqSetupMultipleQueues(adapter_, 1, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(Fallbacks, VerifyingNvmWithoutModulesVerifiesTheWholeFlash) {
  static HWQ_STATUS verify;
  // The offset is written whatever the result, so it is the module number that separates a failure
  // from a success below.
  adapter_->Operations.VerifyFlash = [](HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint32_t,
                                        uint32_t* offset, HWQ_PROGRESS_CALLBACK) {
    if (offset != nullptr) *offset = 0x40;
    return verify;
  };
  uint8_t image[16] = {};
  uint32_t module = 0, offset = 0;
  verify = HWQ_FLASH_BAD_IMAGE;
  EXPECT_EQ(HwqVerifyNvm(adapter_, image, 16, &module, &offset, nullptr), HWQ_FLASH_BAD_IMAGE);
  // There is no module slot to name a culprit, so a failure of the whole image is reported as
  // module 20. After a success the caller's module value stays as it was.
  EXPECT_EQ(module, 20u);
  EXPECT_EQ(offset, 0x40u);
  module = 0;
  verify = HWQ_SUCCESS;
  EXPECT_EQ(HwqVerifyNvm(adapter_, image, 16, &module, &offset, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(module, 0u);
  EXPECT_EQ(HwqVerifyNvm(adapter_, nullptr, 16, &module, &offset, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Printed("HwqVerifyNvm error: invalid input parameter.\n"));
}

TEST_F(Fallbacks, PortNumberDefaultsToTheFunctionNumber) {
  // The expected 2 is the function number of the test adapter's location.
  EXPECT_EQ(HwqGetPortNumber(adapter_), 2);
  adapter_->Operations.GetPortNumber = [](HWQ_ADAPTER_HANDLE) { return uint8_t{1}; };
  EXPECT_EQ(HwqGetPortNumber(adapter_), 1);
}

TEST_F(Fallbacks, ReservedQueriesAnswerZero) {
  // These take no adapter at all, so there is no handle to check and no slot to fall back from.
  EXPECT_EQ(HwqReservedQueryA(), 0u);
  EXPECT_EQ(HwqReservedQueryB(), 0u);
}

}  // namespace
