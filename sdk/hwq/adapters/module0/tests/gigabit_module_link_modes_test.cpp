// Link modes, EEE, packet-buffer ECC, chip identification, capabilities, MSI-X facts, receive
// addresses by index, data-path settings and the receive filters of the server parts.
#include <cstring>

#include "gigabit_link_rig.h"

namespace gbmodule {
namespace {

// Checks configuration calls of the server parts by their effect on the registers of the device
// model. A typical test opens a card, presets registers with Poke, makes the call and compares
// with Peek, often for several parts because their limits and features differ. Tuple filters take
// two calls in a fixed order, first the configuration and then the set-up that puts it into the
// registers. The three fixtures add nothing to LinkRig and merely group the tests into modes,
// filters and bad input.
class ModuleLinkModes : public LinkRig {};

TEST_F(ModuleLinkModes, TheLinkModeFollowsTheExtendedControlBits) {
  struct Case {
    const char* media;
    uint32_t mode;
  };
  for (const Case& c :
       {Case{"copper", 2}, Case{"sgmii-mdio", 3}, Case{"sfp", 4}, Case{"serdes", 5}}) {
    SCOPED_TRACE(c.media);
    UseMachineWith(kG129, {{"media", c.media}});
    HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwqGetLinkMode(handle), c.mode);
    // The handle is given back before the next pass sets up the same card again with another
    // medium.
    Release(handle);
  }
}

TEST_F(ModuleLinkModes, SetLinkModeProgramsSerdesAndLeavesUnknownCodesInCopper) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // The three modes are set one after another on one handle, so each step also has to undo the one
  // before. Bits 22-23 of register 0x18 carry the mode: both for 4, none for copper, bit 23 alone
  // for 3.
  ASSERT_EQ(_HwqBelmuSetLinkMode(handle, 4), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0x18) & 0xC00000, 0xC00000u);
  EXPECT_EQ(Peek(kG129, 0x4208) & 0x50000, 0x50000u) << "bits 16 and 18";
  EXPECT_EQ(Peek(kG129, 0x34) & 0x4, 0x4u);
  EXPECT_EQ(Peek(kG129, 0x0) & 0x80, 0x80u);
  // An unsupported code still answers success, so the status does not tell the caller that the
  // port went to copper.
  ASSERT_EQ(_HwqBelmuSetLinkMode(handle, 26), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0x18) & 0xC00000, 0u) << "2500BASE-KX cannot be set: copper";
  ASSERT_EQ(_HwqBelmuSetLinkMode(handle, 3), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0x18) & 0xC00000, 0x800000u);
  // Bit 18 of 0x4208 and bit 2 of 0x34 were set by mode 4 and must be gone by now, while bit 16 is
  // set in both modes.
  EXPECT_EQ(Peek(kG129, 0x4208) & 0x50000, 0x10000u);
  EXPECT_EQ(Peek(kG129, 0x34) & 0x4, 0u);
}

TEST_F(ModuleLinkModes, OlderServerPartsHaveNoBackplaneMode) {
  HWQ_ADAPTER_HANDLE g126 = Open(kG126, kFullOpen);
  ASSERT_NE(g126, nullptr);
  // Read before the refused call, so that the comparison shows the parameter check comes ahead of
  // the register write.
  const uint32_t before = Peek(kG126, 0x18);
  EXPECT_EQ(_HwqBelmuSetLinkMode(g126, 5), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(Peek(kG126, 0x18), before) << "nothing written";
  // The caller provides the array, and the call is given no size for it. Four entries are enough
  // for the longest list here, the G129's; the G126 reports three.
  uint32_t modes[4] = {};
  uint32_t count = 0;
  ASSERT_EQ(_HwqBelmuGetSupportedLinkMode(g126, modes, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(modes[2], 4u);
  HWQ_ADAPTER_HANDLE g129 = Open(kG129, kFullOpen);
  ASSERT_NE(g129, nullptr);
  ASSERT_EQ(_HwqBelmuGetSupportedLinkMode(g129, modes, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 4u);
  const uint32_t expected[] = {2, 3, 4, 5};
  EXPECT_EQ(memcmp(modes, expected, sizeof expected), 0);
  EXPECT_STREQ(HwqGetRegisteredValueName(5), "1000BASE-KX");
}

TEST_F(ModuleLinkModes, EeeParametersByFieldAndTheirDefaults) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // Both registers start at zero so that the whole-register comparisons below show one field at a
  // time.
  Poke(kG129, 0xE30, 0);
  Poke(kG129, 0xE34, 0);
  StartLog(kG129);
  EXPECT_EQ(HwqSetEeeParameter(handle, 7, 1), HWQ_INVALID_PARAMETER) << "read only";
  EXPECT_EQ(HwqSetEeeParameter(handle, 16, 1), HWQ_INVALID_PARAMETER) << "no such parameter";
  for (const sim::RegisterAccess& a : Model(kG129).Registers().Log()) EXPECT_FALSE(a.write);

  // Parameter 9 is eight bits wide at bit 8: 0x1FF is cut to 0xFF and lands as 0xFF00. The excess
  // bit is dropped silently, with success as the answer, and must not spill into bit 16.
  ASSERT_EQ(HwqSetEeeParameter(handle, 9, 0x1FF), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xE34), 0xFF00u) << "bits 8-15, masked to the field";
  ASSERT_EQ(HwqSetEeeParameter(handle, 5, 1), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xE30), 1u << 28);
  uint32_t value = 0;
  ASSERT_EQ(HwqGetEeeParameter(handle, 9, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xFFu);

  ASSERT_EQ(HwqResetEeeParameters(handle), HWQ_SUCCESS);
  // The fields add up to 0x0BC0213C. The value 33 in bits 8-15 has to replace the 0xFF stored
  // above, so the reset must clear the fields before filling them.
  const uint32_t defaults = 33u << 8 | 60u | 0u << 16 | 1u << 22 | 1u << 23 | 3u << 24 | 2u << 26;
  EXPECT_EQ(Peek(kG129, 0xE34), defaults);

  HWQ_ADAPTER_HANDLE g130 = Open(kG130, kFullOpen);
  ASSERT_NE(g130, nullptr);
  EXPECT_EQ(HwqSetEeeParameter(g130, 9, 1), HWQ_NOT_IMPLEMENTED) << "the G130 only reports";
}

TEST_F(ModuleLinkModes, PacketBufferEccKeepsTheOtherBits) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // The pattern in the low half shows any bit changed by accident. The enable is bit 16, and the
  // second call finds it set, so the value 2 must actively clear it.
  Poke(kG129, 0x100C, 0x0000A5A5);
  ASSERT_EQ(HwqSetPacketBufferEcc(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0x100C), 0x0001A5A5u);
  ASSERT_EQ(HwqSetPacketBufferEcc(handle, 2), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0x100C), 0x0000A5A5u) << "only 1 enables";
}

TEST_F(ModuleLinkModes, ChipIdentificationDecodesTheFuseFields) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  HWQ_CHIP_IDENTIFICATION id = {};
  Poke(kG129, 0x5B7C, 0);
  Poke(kG129, 0x5B80, 0);
  EXPECT_EQ(HwqReadChipIdentification(handle, &id), HWQ_NOT_IMPLEMENTED) << "no fuses";

  // Bits 2-5 = 0110 (6 reversed is 6), bit 12 (the 10-bit field's first bit), bit 36 (the
  // 7-bit field's first bit, which reversed is its flag) and bit 50.
  const uint64_t fuse =
      (uint64_t{0x6} << 2) | (uint64_t{1} << 12) | (uint64_t{1} << 36) | (uint64_t{1} << 50);
  // The 64-bit value is spread over two registers, low word first: 0x00001018 holds bits 2-5 and
  // bit 12, and 0x00040010 holds bit 36 as its bit 4 and bit 50 as its bit 18.
  Poke(kG129, 0x5B7C, static_cast<uint32_t>(fuse));
  Poke(kG129, 0x5B80, static_cast<uint32_t>(fuse >> 32));
  ASSERT_EQ(HwqReadChipIdentification(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id.Valid, 1);
  EXPECT_EQ(id.FuseValue, fuse);
  EXPECT_EQ(id.Field1, 6);
  // The fields are stored with their bits in reverse order: a 1 in the first of ten bits reads as
  // 0x200.
  EXPECT_EQ(id.Field3, 0x200);
  EXPECT_EQ(id.Field5, 0);
  EXPECT_EQ(id.Field5Flag, 1);
  EXPECT_EQ(id.Bit50, 1);

  // The record is reused on purpose: Valid is still 1 from the call before, so the failing call
  // has to write the 0 itself. Reversing 1111 gives 15 again.
  Poke(kG129, 0x5B7C, 0xF << 2);  // 15: outside 6 to 12
  EXPECT_EQ(HwqReadChipIdentification(handle, &id), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(id.Valid, 0);
}

TEST_F(ModuleLinkModes, CapabilitiesAndMsixFactsByPart) {
  struct Case {
    Card card;
    uint32_t capabilities;
    uint32_t vector_mask;
  };
  // The capability words of the G129 and G131 differ in bit 18 alone, and the vector masks range
  // from 5 bits on the G131 to 25 on the G127 and G129. The register set size is the same for all
  // four.
  const Case cases[] = {
      {kG126, 0x00002055, 0xC0000F0F},
      {kG127, 0x0809E055, 0x01FFFFFF},
      {kG129, 0x0D652055, 0x01FFFFFF},
      {kG131, 0x0D612055, 0x1F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card.id);
    HWQ_ADAPTER_HANDLE handle = Open(c.card, kFullOpen);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->Capabilities, c.capabilities);
    EXPECT_EQ(_HwqBelmuGetMsixVectorMask(handle), c.vector_mask);
    EXPECT_EQ(_HwqBelmuGetMsixRegisterSetSize(handle), 0x4000u);
  }
}

TEST_F(ModuleLinkModes, ReceiveAddressByIndexKnowsTheEntryCountOfEachPart) {
  HWQ_ADAPTER_HANDLE g126 = Open(kG126, kFullOpen);
  HWQ_ADAPTER_HANDLE g128 = Open(kG128, kFullOpen);
  ASSERT_NE(g126, nullptr);
  ASSERT_NE(g128, nullptr);
  uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Index 8 is past the end on the G126 but valid on the G128, which in turn refuses 24.
  EXPECT_EQ(HwqSetReceiveAddressByIndex(g126, 8, address), HWQ_INVALID_PARAMETER);
  ASSERT_EQ(HwqSetReceiveAddressByIndex(g128, 8, address), HWQ_SUCCESS);
  // Entries are 8 bytes apart, so entry 8 is at 0x5400 + 8 * 8 = 0x5440. The first address byte
  // goes into the lowest bits: 02 11 22 33 becomes 0x33221102, and 44 55 becomes 0x5544 in the low
  // half of the next register.
  EXPECT_EQ(Peek(kG128, 0x5440), 0x33221102u);
  EXPECT_EQ(Peek(kG128, 0x5444) & 0xFFFF, 0x5544u);
  EXPECT_EQ(HwqSetReceiveAddressByIndex(g128, 24, address), HWQ_INVALID_PARAMETER);
}

TEST_F(ModuleLinkModes, StoredSettingsAreMarkedChangedOnlyForBytesThatCount) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  HWQ_DATA_PATH_SETTINGS settings = handle->DataPathSettings;
  // Byte 29 is the changed mark. It starts at zero so that a 1 can only come from the store call.
  settings.Bytes[29] = 0;
  for (int byte : {0, 1, 24, 25}) {
    SCOPED_TRACE(byte);
    HWQ_DATA_PATH_SETTINGS next = settings;
    next.Bytes[byte] ^= 0xFF;
    // The stored record is put back in each pass, so that it differs from the new one in exactly
    // the byte under test.
    handle->DataPathSettings = settings;
    ASSERT_EQ(HwqStoreAdapterSettings(handle, &next), HWQ_SUCCESS);
    EXPECT_EQ(handle->DataPathSettings.Bytes[29], 0);
    EXPECT_EQ(handle->DataPathSettings.Bytes[byte], next.Bytes[byte]) << "stored whole";
  }
  HWQ_DATA_PATH_SETTINGS next = settings;
  // One flipped bit in a byte that counts is enough to set the mark.
  next.Bytes[5] ^= 0x01;
  handle->DataPathSettings = settings;
  ASSERT_EQ(HwqStoreAdapterSettings(handle, &next), HWQ_SUCCESS);
  EXPECT_EQ(handle->DataPathSettings.Bytes[29], 1);
}

class ModuleLinkFilters : public LinkRig {};

TEST_F(ModuleLinkFilters, RssFillsTheRedirectionTableAndKey) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(_HwqBelmuSetupRss(handle, 1), HWQ_SUCCESS);
  for (uint32_t i = 0; i < 32; ++i) {
    uint32_t expected = 0;
    // Table entry n holds queue n % 8, four entries to a register with the lowest in the low byte:
    // register 0 is 0x03020100, register 1 is 0x07060504, and then the pattern repeats. Entry 13
    // therefore reads 5 below.
    for (uint32_t b = 0; b < 4; ++b) expected |= ((4 * i + b) % 8) << (8 * b);
    EXPECT_EQ(Peek(kG129, 0x5C00 + 4 * i), expected) << i;
  }
  EXPECT_EQ(Peek(kG129, 0x5818) & 0x330002, 0x330002u);
  EXPECT_EQ(Peek(kG129, 0x5000) & (1u << 13), 1u << 13);
  EXPECT_EQ(HwqGetRssRedirectionEntry(handle, 13), 5u);
  uint32_t key_words = 0;
  // The words are combined with OR, so this proves that the key is not entirely zero, not that
  // each word was written.
  for (uint32_t i = 0; i < 10; ++i) key_words |= Peek(kG129, 0x5C80 + 4 * i);
  EXPECT_NE(key_words, 0u) << "a hash key was written";

  ASSERT_EQ(_HwqBelmuSetupRss(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0x5818), 0u);
  EXPECT_EQ(Peek(kG129, 0x5000) & (1u << 13), 0u);
}

TEST_F(ModuleLinkFilters, RssSettingsPerChip) {
  HWQ_ADAPTER_HANDLE g131 = Open(kG131, kFullOpen);
  ASSERT_NE(g131, nullptr);
  uint32_t queues = 0, table = 0;
  ASSERT_EQ(HwqGetRssHwSpecs(g131, &queues, &table), HWQ_SUCCESS);
  EXPECT_EQ(queues, 4u);
  EXPECT_EQ(table, 128u);
  // With RSS already enabled the query still succeeds but offers no queues and leaves the table
  // size alone. The 7 set next is a marker for that.
  g131->RssSettings.Enabled = 1;
  table = 7;
  ASSERT_EQ(HwqGetRssHwSpecs(g131, &queues, &table), HWQ_SUCCESS);
  EXPECT_EQ(queues, 0u);
  EXPECT_EQ(table, 7u) << "untouched";
}

TEST_F(ModuleLinkFilters, TupleFiltersProgramAndClear) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Peek(kG129, 0x59E0), 0u) << "the default item clears filter 0";
  HWQ_TUPLE_FILTER items[8] = {};
  // The position in the array is the filter number: item 2 goes to 0x59E0 + 4 * 2 = 0x59E8 and to
  // the same offset in the other register groups.
  items[2].DestinationPort = 0x1234;
  items[2].Queue = 1;          // UDP
  items[2].Options[0] = 3;     // priority
  items[2].Options[1] = 0x18;  // flag bits 4 and 3
  items[2].Options[2] = 5;     // bits 29-31 of the port register
  items[2].Options[3] = 1;     // bit 8 of the control register
  HWQ_TUPLE_FILTER_CONFIGURATION config = {};
  config.Entries = items;
  ASSERT_EQ(HwqConfigureTupleFilters(handle, &config, 1), HWQ_SUCCESS);
  // The set-up receives no items and works on what the configuration call left, so the order of
  // the two calls matters.
  ASSERT_EQ(_HwqBelmuSetupTupleFilters(handle, 1), HWQ_SUCCESS);
  // The sum is 0x10030111. The Queue field acts as the protocol selector: 1 gives 17, the IP
  // protocol number of UDP, in the low byte.
  EXPECT_EQ(Peek(kG129, 0x59E8), 17u | 3u << 16 | 1u << 28 | 1u << 8);
  EXPECT_EQ(Peek(kG129, 0x5A88), 0x3412u | 5u << 29 | 1u << 17);
  EXPECT_EQ(Peek(kG129, 0x5AA8) & 0x81FFF, 0x81FFFu);

  // The port, priority and options stay filled in, so the delete mark has to win over them.
  items[2].Options[4] = 1;  // delete
  ASSERT_EQ(HwqConfigureTupleFilters(handle, &config, 1), HWQ_SUCCESS);
  ASSERT_EQ(_HwqBelmuSetupTupleFilters(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0x59E8), 0u);
  // Bits 17-27 are masked out and may keep their value; the port, bit 16 and bits 28-31 must be
  // zero.
  EXPECT_EQ(Peek(kG129, 0x5A88) & ~0x0FFE0000u, 0u) << "port and top bits cleared";
  EXPECT_EQ(Peek(kG129, 0x5AA8) & 0x7FFFF, 0u);

  EXPECT_EQ(_HwqBelmuSetupTupleFilters(handle, 2), 0xC86A8001u);
}

TEST_F(ModuleLinkFilters, BcnFiltersOfTheG127) {
  HWQ_ADAPTER_HANDLE g127 = Open(kG127, kFullOpen);
  ASSERT_NE(g127, nullptr);
  ASSERT_EQ(HwqSetupBcnFilter(g127, 0, 9, 0x8886, 1), HWQ_SUCCESS);
  // Filter 9 wraps to slot 1, hence 0x5CB0 + 4. The register reads 0xB4008886; for the other
  // ethertype below, the upper half lacks bit 28 (0xA400).
  EXPECT_EQ(Peek(kG127, 0x5CB4), 0xB400u << 16 | 0x8886) << "filter 9 mod 8";
  EXPECT_EQ(Peek(kG127, 0xB200), 0x88860001u);
  EXPECT_EQ(Peek(kG127, 0x35A4), 3u);
  ASSERT_EQ(HwqSetupBcnFilter(g127, 0, 0, 0x0800, 1), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG127, 0x5CB0), 0xA400u << 16 | 0x0800) << "another ethertype";
  // Index 1 names the same slot as index 9, so this call switches off the filter enabled first and
  // also clears 0xB200.
  ASSERT_EQ(HwqSetupBcnFilter(g127, 0, 1, 0x8886, 0), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG127, 0x5CB4), 0u);
  EXPECT_EQ(Peek(kG127, 0xB200), 0u);

  HWQ_ADAPTER_HANDLE g129 = Open(kG129, kFullOpen);
  ASSERT_NE(g129, nullptr);
  EXPECT_EQ(HwqSetupBcnFilter(g129, 0, 0, 0x8886, 1), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(HwqGetMaxFilterCount(g127, 1), 0u);
  EXPECT_EQ(HwqGetMaxFilterCount(g129, 1), 8u);
  EXPECT_EQ(HwqGetMaxFilterCount(g129, 0), 8u);
}

}  // namespace
}  // namespace gbmodule

namespace gbmodule {
namespace {

class ModuleLinkBadInput : public LinkRig {};

TEST_F(ModuleLinkBadInput, ALinkResetOfAHandleThatIsNotOpenAnswersTheHandleCode) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  HWQ_LINK_SETTINGS settings = {};
  settings.Size = 28;
  settings.LoopbackMode = 1;
  // The address is readable memory but was never handed out as a handle. The record asks for MAC
  // loopback, so a call that went ahead would show in receive control.
  EXPECT_EQ(HwqBelmuResetLink(reinterpret_cast<HWQ_ADAPTER_HANDLE>(&settings), &settings, nullptr),
            0xC86A2001u);
  EXPECT_EQ(hwqtest::TimesPrinted("HwqBelmu failed because parameters were invalid"), 1);
  EXPECT_EQ(Peek(kG129, 0x100) & 0xC0, 0u) << "no adapter was touched";
}

TEST_F(ModuleLinkBadInput, AMailboxMessageLongerThanItsRecordIsRefused) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  HWQ_MAILBOX_MESSAGE message = {};
  message.MailboxNumber = 0;
  // One word past the capacity, the smallest length that must be refused, in both directions.
  message.PayloadWords = 17;  // the record holds 16
  EXPECT_EQ(_HwqBelmuSendMailboxMessage(handle, &message), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqBelmuReceiveMailboxMessage(handle, &message), HWQ_INVALID_PARAMETER);
}

TEST_F(ModuleLinkBadInput, ATupleSelectorBeyondTheProtocolTableProgramsNoProtocol) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  HWQ_TUPLE_FILTER items[8] = {};
  items[1].DestinationPort = 80;
  items[1].Queue = 9;  // no such protocol selector
  HWQ_TUPLE_FILTER_CONFIGURATION config = {};
  config.Entries = items;
  ASSERT_EQ(HwqConfigureTupleFilters(handle, &config, 1), HWQ_SUCCESS);
  // An unknown selector is not an error: both calls succeed, and the filter is programmed with its
  // port while the protocol byte stays zero.
  ASSERT_EQ(_HwqBelmuSetupTupleFilters(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0x59E4) & 0xFF, 0u);
  EXPECT_EQ(Peek(kG129, 0x5A84) & 0xFFFF, 0x5000u) << "port 80 byte-swapped";
}

}  // namespace
}  // namespace gbmodule
