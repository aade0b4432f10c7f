// The generic adapter layer: MSI and MSI-X capabilities, register access through PCI
// configuration space, EEPROM image merging, configuration words and small helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "hwq_test_support.h"

using namespace hwqtest;

namespace {

// Exercises the library's generic adapter services against a simulated PCI function whose
// configuration space the tests fill by hand. A typical test plants registers or installs a small
// lambda in an Operations slot, calls the library through adapter_, then compares the status, the
// outputs and, where text matters, the printed debug lines. Each test gets its own fixture and
// adapter, but inside a test the state accumulates: planted registers, installed slots, the
// register window and the current SA carry over to later calls, so the order of the steps matters.
class GenericServices : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    adapter_ = Open(Fill::None);
  }
  // Capability list: MSI at 0x50, MSI-X at 0x70, as the hardware holds them.
  void AddCapabilities(uint32_t tableDword, uint32_t bar0, uint32_t bar1) {
    // Bit 4 of the PCI status word announces a capability list. It is ORed in so that the other
    // status bits keep their values.
    PokeConfig(kTestAddress, 0x06, 2, PeekConfig(kTestAddress, 0x06, 2) | 0x10);
    PokeConfig(kTestAddress, 0x34, 1, 0x50);
    // Low byte first, 0x7005 is capability ID 0x05 (MSI) followed by the next pointer 0x70. At
    // 0x70 the word 0x0011 is ID 0x11 (MSI-X) with next pointer 0, which ends the list.
    PokeConfig(kTestAddress, 0x50, 2, 0x7005);
    PokeConfig(kTestAddress, 0x70, 2, 0x0011);
    // The MSI-X table dword packs two values: the low three bits pick the BAR, the rest is the
    // offset. 0x00002005 therefore splits into BAR 5 and offset 0x2000.
    PokeConfig(kTestAddress, 0x74, 4, tableDword);
    PokeConfig(kTestAddress, 0x10, 4, bar0);
    PokeConfig(kTestAddress, 0x14, 4, bar1);
  }
  // The last value the library wrote to a configuration dword of the adapter.
  uint32_t LastWrite(uint32_t index) {
    // Stays in place when no write hit this index, so a skipped write fails the comparison. The
    // index counts dwords, not bytes: 38 is byte offset 0x98.
    uint32_t value = 0xDEADDEAD;
    for (const ConfigWrite& write : DriverConfigWrites()) {
      if (write.dword_index == index) value = write.value;
    }
    return value;
  }
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
};

TEST_F(GenericServices, MsixCapabilityGivesTheTableBarAndOffset) {
  AddCapabilities(0x00002005, 0, 0);  // BAR 5, offset 0x2000
  // BAR registers start at 0x10 and are four bytes apart, so BAR 5 sits at 0x10 + 5 * 4 = 0x24.
  PokeConfig(kTestAddress, 0x24, 4, 0xFE400000);
  adapter_->Operations.GetMsixVectorMask = [](HWQ_ADAPTER_HANDLE) { return 0xFFu; };
  uint32_t mask = 0, offset = 0, capability = 0;
  uint64_t bar = 0;
  uint8_t present = 0;
  EXPECT_EQ(_HwqGenericGetMsixCapability(adapter_, &mask, &bar, &offset, &capability, &present),
            HWQ_SUCCESS);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(offset, 0x2000u);
  EXPECT_EQ(capability, 0x70u);
  EXPECT_EQ(bar, 0xFE400000u);
  EXPECT_EQ(mask, 0xFFu);

  // A 64-bit BAR continues in the next register.
  AddCapabilities(0x00004000, 0xF000000C, 0x00000001);
  EXPECT_EQ(_HwqGenericGetMsixCapability(adapter_, &mask, &bar, &offset, &capability, &present),
            HWQ_SUCCESS);
  // The low nibble 0xC of BAR 0 has type bits 10b, meaning 64-bit, so BAR 1 supplies the upper
  // half: 0x1 << 32 | 0xF000000C. The flag bits stay in the reported value.
  EXPECT_EQ(bar, 0x1F000000Cull);
  EXPECT_EQ(offset, 0x4000u);

  uint32_t msi = 0;
  EXPECT_EQ(_HwqGenericGetMsiCapability(adapter_, &msi, &present), HWQ_SUCCESS);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(msi, 0x50u);
}

TEST_F(GenericServices, WithoutCapabilitiesNothingIsPresent) {
  // Nonzero presets prove that the library itself clears the outputs when the capability is
  // absent. The OR further down is zero only if all three values are.
  uint32_t mask = 7, offset = 7, capability = 7;
  uint64_t bar = 7;
  uint8_t present = 7;
  EXPECT_EQ(_HwqGenericGetMsixCapability(adapter_, &mask, &bar, &offset, &capability, &present),
            HWQ_SUCCESS);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(mask | bar | offset, 0u);
  EXPECT_EQ(_HwqGenericGetMsiCapability(adapter_, &offset, &present), HWQ_SUCCESS);
  EXPECT_EQ(present, 0);
  // With the allocation budget at zero the MSI lookup reports the failed allocation instead of an
  // absent capability. The budget is lifted with -1 before the next lookup, which has to succeed.
  FailAllocationsAfter(0);
  EXPECT_EQ(_HwqGenericGetMsiCapability(adapter_, &offset, &present),
            HWQ_RESOURCE_ALLOCATION_FAILED);
  FailAllocationsAfter(-1);
  // An invalid BAR indicator (6 or 7) names no BAR.
  AddCapabilities(0x00001006, 0x11111111, 0x22222222);
  EXPECT_EQ(_HwqGenericGetMsixCapability(adapter_, &mask, &bar, &offset, &capability, &present),
            HWQ_SUCCESS);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(bar, 0u);
}

TEST_F(GenericServices, RegistersThroughTheConfigurationWindow) {
  HWQ_CSR_CONFIG_WINDOW& window = adapter_->CsrViaConfigRegisters;
  uint32_t value = 0;
  EXPECT_EQ(_HwqReadCsrViaConfigSpace(adapter_, 0x10014, &value), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Printed("Improper PCI I/O registers configuration\n"));
  EXPECT_EQ(window.Lock.Held, 0) << "the lock is released on every path";

  // Both indices count dwords, so the address register is at byte 0x98 and the data register at
  // 0x9C. Until they are set, the access above is refused.
  window.AddressIndex = 38;
  window.DataIndex = 39;
  window.EnableFlag = 0x80000000;
  HwqInitializeSpinLock(&window.Lock);
  // Configuration space here is plain storage, so the planted dword comes back whatever register
  // address was selected.
  PokeConfig(kTestAddress, 39 * 4, 4, 0x12345678);
  EXPECT_EQ(_HwqReadCsrViaConfigSpace(adapter_, 0x10014, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_EQ(LastWrite(38), 0x10014u) << "the enable flag is cleared again";
  EXPECT_EQ(_HwqWriteCsrViaConfigSpace(adapter_, 0x8, 0xABCD), HWQ_SUCCESS);
  EXPECT_EQ(LastWrite(39), 0xABCDu);
  EXPECT_EQ(LastWrite(38), 0x8u);
  EXPECT_EQ(window.Lock.Held, 0);
  EXPECT_EQ(_HwqReadCsrViaConfigSpace(adapter_, 0x8, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(GenericServices, EepromImagesMergeIntoABufferKeepingTheAddressWords) {
  // Static because the lambda in the slot captures nothing, yet has to hand the count back to the
  // test.
  static uint32_t sizeWordCount;
  adapter_->Operations.UpdateEepromSizeWord = [](HWQ_ADAPTER_HANDLE, uint16_t*, uint32_t words,
                                                 uint8_t*) {
    sizeWordCount = words;
    return HWQ_SUCCESS;
  };
  uint16_t image[6] = {1, 2, 3, 4, 5, 6};
  uint16_t buffer[8] = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10, 0x11};
  // With flag 0 the first three words, which hold the address, keep 0xA to 0xC. Words 3 to 5 come
  // from the image, and words 6 and 7 lie past its six words.
  EXPECT_EQ(_HwqGenericWriteEepromImageToBuffer(adapter_, image, 6, 0, buffer, 8), HWQ_SUCCESS);
  EXPECT_EQ(sizeWordCount, 6u) << "the smaller of the two counts";
  const uint16_t kept[8] = {0xA, 0xB, 0xC, 4, 5, 6, 0x10, 0x11};
  EXPECT_EQ(memcmp(buffer, kept, sizeof(kept)), 0);
  // Flag 1 lets the address words be overwritten too, and the buffer count of 2 now limits the
  // copy.
  EXPECT_EQ(_HwqGenericWriteEepromImageToBuffer(adapter_, image, 6, 1, buffer, 2), HWQ_SUCCESS);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 2);
  EXPECT_EQ(buffer[2], 0xC) << "nothing beyond the buffer's words";
  EXPECT_EQ(_HwqGenericWriteEepromImageToBuffer(adapter_, nullptr, 6, 0, buffer, 8), 0xC86A200Bu);
  EXPECT_EQ(_HwqGenericWriteEepromImageToBuffer(adapter_, image, 6, 0, nullptr, 8), 0xC86A200Bu);
  EXPECT_EQ(_HwqGenericWriteEepromImageToBuffer(nullptr, image, 6, 0, buffer, 8), 1u)
      << "a null handle";
}

TEST_F(GenericServices, ConfigurationWordsOfTheAdaptersLocation) {
  const uint16_t scratch = AddTestFunctionWithScratch();
  EXPECT_EQ(HwqReadPciConfig16(adapter_, 2), kTestDevice);
  EXPECT_EQ(HwqWritePciConfig16(adapter_, scratch, 0xBEEF), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadPciConfig16(adapter_, scratch), 0xBEEF);
  // A word at 4095 would end at byte 4097, past the 4096 bytes of extended configuration space.
  // The read's 0 looks like a stored zero; only the write reports an error.
  EXPECT_EQ(HwqReadPciConfig16(adapter_, 4095), 0) << "a word past the space reads nothing";
  EXPECT_EQ(HwqWritePciConfig16(adapter_, 4095, 1), HWQ_INVALID_PARAMETER);
}

TEST_F(GenericServices, MemoryReadsAndTheCommandRegister) {
  const uint32_t word = 0x11223344;
  EXPECT_EQ(HwqReadMemory32(&word), 0x11223344u);
  EXPECT_EQ(HwqReadMemory32(nullptr), 0u);

  const HWQ_DEVICE_LOCATION location = Location(kTestAddress);
  EXPECT_EQ(HwqUpdatePciCommandRegister(&location, 0), HWQ_SUCCESS);
  // 0x06 is memory decoding (bit 1) plus bus mastering (bit 2). Passing 1 instead of 0 adds I/O
  // decoding (bit 0), giving 0x07.
  EXPECT_EQ(PeekConfig(kTestAddress, 4, 1), 0x06u);
  EXPECT_TRUE(Printed("Updating PCI command register to 0006.\n"));
  // Without this the line printed by the first call would still match "Updating" below.
  ClearDebugLines();
  EXPECT_EQ(HwqUpdatePciCommandRegister(&location, 0), HWQ_SUCCESS);
  EXPECT_FALSE(Printed("Updating")) << "an unchanged register is not written";
  EXPECT_EQ(HwqUpdatePciCommandRegister(&location, 1), HWQ_SUCCESS);
  EXPECT_EQ(PeekConfig(kTestAddress, 4, 1), 0x07u);
  EXPECT_EQ(HwqUpdatePciCommandRegister(nullptr, 1), HWQ_INVALID_PARAMETER);
}

TEST_F(GenericServices, MacAddressArithmeticAndUpperCase) {
  const uint8_t source[6] = {0x00, 0x1B, 0xF0, 0x01, 0x02, 0x03};
  uint8_t target[6] = {};
  EXPECT_EQ(HwqMakeMacAddress(source, 0x20, target), HWQ_SUCCESS);
  // The number is added to byte 2 and wraps within it: 0xF0 + 0x20 = 0x110, stored as 0x10. The
  // largest number accepted is 254.
  EXPECT_EQ(target[2], 0x10);
  EXPECT_EQ(target[5], 0x03);
  EXPECT_EQ(HwqMakeMacAddress(source, 254, target), HWQ_SUCCESS);
  EXPECT_EQ(HwqMakeMacAddress(source, 255, target), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqMakeMacAddress(source, 1, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqMakeMacAddress(nullptr, 1, target), HWQ_INVALID_PARAMETER);

  char text[] = "ven_8086&dev_1502 Zz";
  HwqStringToUpper(text);
  EXPECT_STREQ(text, "VEN_8086&DEV_1502 ZZ");
  HwqStringToUpper(nullptr);
}

TEST_F(GenericServices, TheDefaultIpsecTableAndTheCurrentSa) {
  EXPECT_EQ(HwqSetDefaultIpsecSaTable(adapter_), HWQ_FEATURE_NOT_SUPPORTED)
      << "no table without a table size";
  // Four entries make 0 to 3 the valid indices. The default table starts with entry 0 current and
  // filled with the marker words checked below.
  adapter_->Operations.GetIpsecSaTableSize = [](HWQ_ADAPTER_HANDLE) { return 4u; };
  EXPECT_EQ(HwqSetDefaultIpsecSaTable(adapter_), HWQ_SUCCESS);
  HWQ_IPSEC_SA sa = {};
  EXPECT_EQ(HwqGetCurrentIpsecSa(adapter_, &sa), 0);
  EXPECT_EQ(sa.Words[1], 0xABCDABCDu);
  EXPECT_EQ(sa.Words[4], 0xABCDABCDu);
  EXPECT_EQ(sa.Words[5], 0x12345678u);
  EXPECT_EQ(sa.Words[9], 0xFFFFFFFFu);
  EXPECT_EQ(sa.Words[10], 1u);

  HWQ_IPSEC_SA* entry = nullptr;
  EXPECT_EQ(HwqSetCurrentIpsecSa(adapter_, 3, &entry), HWQ_SUCCESS);
  EXPECT_EQ(entry, &adapter_->IpsecSaTable.Entries[3]);
  EXPECT_EQ(HwqGetCurrentIpsecSa(adapter_, &sa), 3);
  // Entry 3 lacks the 0x12345678 that entry 0 holds here, which shows that the copy follows the
  // current index.
  EXPECT_EQ(sa.Words[5], 0u);
  EXPECT_EQ(HwqSetCurrentIpsecSa(adapter_, 4, &entry), HWQ_INVALID_PARAMETER)
      << "an index past the table is refused";
  EXPECT_EQ(HwqGetCurrentIpsecSa(adapter_, &sa), 3);
  // A current index left outside a smaller table copies nothing.
  adapter_->IpsecSaTable.CurrentIndex = 200;
  // A marker to detect a copy. The stale index 200 is still returned, so the return value alone
  // does not tell a caller that sa was filled.
  sa.Words[0] = 0x77;
  EXPECT_EQ(HwqGetCurrentIpsecSa(adapter_, &sa), 200);
  EXPECT_EQ(sa.Words[0], 0x77u);
}

TEST_F(GenericServices, FirmwareLoadsAreReportedWithTheirText) {
  uint8_t image[4] = {};
  EXPECT_EQ(HwqLoadFirmware(adapter_, nullptr, 4), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Printed("Firmware load failed with status code 1: A parameter was invalid"));
  // The slot's status passes through to the caller unchanged, even when the library has no text
  // for it and prints a fallback.
  adapter_->Operations.LoadFirmware = [](HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t) {
    return 0xC86A7777u;  // a code without a text
  };
  EXPECT_EQ(HwqLoadFirmware(adapter_, image, 4), 0xC86A7777u);
  EXPECT_TRUE(Printed(": Unknown status code"));
  adapter_->Operations.LoadFirmware = [](HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t) {
    return HWQ_SUCCESS;
  };
  EXPECT_EQ(HwqLoadFirmware(adapter_, image, 4), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("Firmware loaded successfully."));
}

TEST_F(GenericServices, EepromFailuresPrintTheirText) {
  uint16_t value = 0;
  // No read slot is installed at this point, so the call itself yields the not-implemented status.
  // The failure line shows the code in lowercase hex without a prefix.
  EXPECT_EQ(HwqReadEeprom16(adapter_, 5, &value), HWQ_NOT_IMPLEMENTED);
  EXPECT_TRUE(Printed("Read from word 5 failed code c86a0003 Not Implemented\n"));
  adapter_->Operations.WriteEeprom16 = [](HWQ_ADAPTER_HANDLE, uint32_t, uint16_t) {
    return 0xC86A7001u;
  };
  EXPECT_EQ(HwqWriteEeprom16(adapter_, 7, 1), 0xC86A7001u);
  EXPECT_TRUE(Printed("Write to word 7 failed code c86a7001 Unknown status code\n"));
}

}  // namespace
