// Security offloads, filters and time sync of the 10 GbE family at register level: the IPsec
// tables behind the NIC model's command registers, 5-tuple filters, the extended filters, the
// stored adapter settings and the time-sync registers, on a T102 (or the code a case names).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "../tarvo_security.h"
#include "sim/hw/models/tenge_server_security.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// Runs the IPsec, filter and time-sync code on a modelled register set and checks what reaches the
// registers. Settings are usually stored in the adapter first, and a set-up call then programs
// them; results come back through Peek, the write log or the model's decoded IPsec tables. The
// hardware holds addresses and SPIs byte-swapped, so expected values pass through Swap32. SetCode
// changes the MAC code and reinstalls the operations for it, while tests that assign MacType alone
// go on to call the _HwqTarvo functions directly. Many checks depend on clearing the log just
// before the call.
uint32_t Swap32(uint32_t v) {
  return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

class SecurityOffloadsTest : public TengeRig {
 protected:
  std::unique_ptr<sim::TengeSecurity> model;

  void SetUp() override {
    TengeRig::SetUp();
    // The model lists its register definitions, and they have to be declared on the rig's register
    // set before a test touches any of them.
    model = std::make_unique<sim::TengeSecurity>(regs(), false);
    std::vector<sim::RegisterDef> table;
    model->Declare(table);
    std::string error;
    ASSERT_TRUE(regs().DeclareTable(table, &error)) << error;
    SetCode(HWQ_TARVO_T102);
    // All debug bits are on because several tests look for trace lines in the printed output.
    HwqSetDebugMask(0xFFFFFFFF);
    ClearAccesses();
  }
  // The entry arrays belong to the adapter and are freed while its record still exists, before the
  // rig is torn down. A null pointer means that the test stored no such array.
  void TearDown() override {
    HWQ_ADAPTER_HANDLE a = adapter();
    if (a->IpsecSaTable.Entries != nullptr) {
      HwqFreeMemory(a->IpsecSaTable.Entries, __FILE__, __LINE__);
      a->IpsecSaTable.Entries = nullptr;
    }
    if (a->TupleFilterConfiguration.Entries != nullptr) {
      HwqFreeMemory(a->TupleFilterConfiguration.Entries, __FILE__, __LINE__);
      a->TupleFilterConfiguration.Entries = nullptr;
    }
    TengeRig::TearDown();
  }
  HWQ_ADAPTER_HANDLE adapter() { return hw()->adapter; }
  // The code is stored before the install, which is given only the adapter and so has to find the
  // new code there.
  void SetCode(HWQ_MAC_TYPE code) {
    adapter()->MacType = code;
    _HwqTarvoInstallSecurityOperations(adapter());
  }
  // The adapter's SA table (1024 entries) with `sas` at its start.
  void Table(std::initializer_list<HWQ_IPSEC_SA> sas, bool clear_first = true) {
    // This array ends with the call, while the set-up code reads the adapter's table later, so the
    // adapter must hold an array of its own; that is the one TearDown frees.
    std::vector<HWQ_IPSEC_SA> entries(1024);
    size_t i = 0;
    for (const HWQ_IPSEC_SA& sa : sas) entries[i++] = sa;
    HWQ_IPSEC_SA_TABLE table = {};
    table.Entries = entries.data();
    table.FamilyBytes[TARVO_IPSEC_TX_ENABLE] = 1;
    table.FamilyBytes[TARVO_IPSEC_RX_ENABLE] = 1;
    // Without clear-first the associations already in the hardware stay, so successive tables add
    // to or remove from them.
    table.FamilyBytes[TARVO_IPSEC_CLEAR_FIRST] = clear_first ? 1 : 0;
    ASSERT_EQ(HwqSetIpsecSaTable(adapter(), &table), HWQ_SUCCESS);
  }
  // Keys and salts are derived from the SPI so that each association can be recognised in the
  // hardware tables: SPI 0x100 gives key words 0x11111000 to 0x11111003 and salt 0x5A170100. Mode
  // 2 asks for encryption and mode 1 does not.
  static HWQ_IPSEC_SA Sa(uint32_t address, uint32_t spi, uint32_t mode = 2, bool remove = false) {
    HWQ_IPSEC_SA sa = {};
    for (uint32_t w = 0; w < 4; ++w) sa.Words[w] = 0x11110000 + spi * 16 + w;  // key
    sa.Words[4] = 0x5A170000 + spi;                                           // salt
    sa.Words[5] = address;
    sa.Words[9] = spi;
    sa.Words[10] = mode;
    sa.Tail[0] = remove ? 1 : 0;
    sa.Tail[1] = 1;
    return sa;
  }
  // SPI entries in use (SPI, IP index).
  std::vector<std::pair<uint32_t, uint32_t>> SpisInUse() {
    std::vector<std::pair<uint32_t, uint32_t>> used;
    // An SPI of 0 marks an unused slot, so tests have to use nonzero SPIs. The result is in slot
    // order, with the byte order turned back.
    for (uint32_t j = 0; j < sim::tgsec::kSaEntries; ++j) {
      const sim::TengeIpsecSpiEntry e = model->SpiEntry(j);
      if (e.spi != 0) used.emplace_back(Swap32(e.spi), e.ip_index);
    }
    return used;
  }
};

TEST_F(SecurityOffloadsTest, TwoAssociationsOfOneAddressShareItsEntry) {
  Table({Sa(0xC0A80001, 0x100, 2), Sa(0xC0A80001, 0x200, 1)});
  // The second argument asks for the built-in defaults in place of the stored table, and the third
  // switches the feature on or off.
  ASSERT_EQ(_HwqTarvoSetupIpsec(adapter(), false, true), HWQ_SUCCESS);
  EXPECT_THAT(WritesTo(0x8800), ElementsAre(4u));
  EXPECT_THAT(WritesTo(0x8808), ElementsAre(0x15u));
  EXPECT_EQ(Peek(0x8900) & 1, 1u) << "transmit engine on";
  EXPECT_EQ(Peek(0x8E00) & 1, 1u) << "receive engine on";

  // One IP entry, written byte-swapped; the next one stays empty.
  EXPECT_EQ(model->IpEntry(0).address[0], Swap32(0xC0A80001));
  EXPECT_EQ(model->IpEntry(1).address[0], 0u);
  EXPECT_THAT(SpisInUse(), ElementsAre(std::make_pair(0x100u, 0u), std::make_pair(0x200u, 0u)));
  // Key entries: key, salt and the mode bits (0 valid, 2 IPsec, 3 encryption, 4 the flag).
  const sim::TengeIpsecKeyEntry first = model->KeyEntry(0);
  EXPECT_EQ(first.key[0], 0x11111000u);
  EXPECT_EQ(first.salt, 0x5A170100u);
  EXPECT_EQ(first.mode & 0x1D, 0x1Du);
  EXPECT_EQ(model->KeyEntry(1).mode & 0x1D, 0x15u) << "mode 1: no encryption bit";
  // Transmit SAs in table order.
  EXPECT_EQ(model->TxEntry(0).key[3], 0x11111003u);
  EXPECT_EQ(model->TxEntry(1).salt, 0x5A170200u);
  EXPECT_TRUE(hwqtest::Printed("IpSec initialization complete."));

  EXPECT_EQ(_HwqTarvoGetIpsecSaCount(adapter()), 3u) << "the third entry is the first empty one";
}

TEST_F(SecurityOffloadsTest, TheLastAssociationOfAnAddressFreesIt) {
  // This fills two IP entries: index 0 is shared by SPIs 0x10 and 0x20, and index 1 belongs to SPI
  // 0x30. The steps below depend on these positions.
  Table({Sa(0x0A000001, 0x10), Sa(0x0A000001, 0x20), Sa(0x0A000002, 0x30)});
  ASSERT_EQ(_HwqTarvoSetupIpsec(adapter(), false, true), HWQ_SUCCESS);
  ASSERT_EQ(model->IpEntry(1).address[0], Swap32(0x0A000002));

  // Removing one of the two keeps the address.
  Table({Sa(0x0A000001, 0x10, 2, true)}, false);
  ASSERT_EQ(_HwqTarvoSetupIpsec(adapter(), false, true), HWQ_SUCCESS);
  EXPECT_EQ(model->IpEntry(0).address[0], Swap32(0x0A000001));
  // SPI 0x20 still refers to IP entry 0, which is why the address has to survive the removal of
  // SPI 0x10.
  EXPECT_THAT(SpisInUse(), ElementsAre(std::make_pair(0x20u, 0u), std::make_pair(0x30u, 1u)));
  EXPECT_EQ(model->KeyEntry(0).mode & 1, 0u) << "the removed key entry is invalid";
  // The removal stands at position 0 of its own table, and transmit entries follow table order, so
  // transmit entry 0 is the one cleared.
  EXPECT_EQ(model->TxEntry(0).key[0], 0u) << "the removal's transmit SA is zeroed";

  // Removing the last one frees the entry, and a new address takes it.
  Table({Sa(0x0A000001, 0x20, 2, true)}, false);
  ASSERT_EQ(_HwqTarvoSetupIpsec(adapter(), false, true), HWQ_SUCCESS);
  EXPECT_EQ(model->IpEntry(0).address[0], 0u);
  Table({Sa(0x0A000003, 0x40)}, false);
  ASSERT_EQ(_HwqTarvoSetupIpsec(adapter(), false, true), HWQ_SUCCESS);
  // The new address goes into the freed index 0, ahead of the entries after index 1 that were
  // never used.
  EXPECT_EQ(model->IpEntry(0).address[0], Swap32(0x0A000003));
  EXPECT_EQ(model->IpEntry(1).address[0], Swap32(0x0A000002)) << "an address in use is kept";
}

TEST_F(SecurityOffloadsTest, The129thAddressIsRefused) {
  regs().EnableLog(false);
  std::vector<HWQ_IPSEC_SA> entries(1024);
  // The addresses are all different, so each association needs an IP entry of its own and the one
  // at index 128 finds none left.
  for (uint32_t i = 0; i < 129; ++i) entries[i] = Sa(0x0A000100 + i, 0x1000 + i);
  HWQ_IPSEC_SA_TABLE table = {};
  table.Entries = entries.data();
  table.FamilyBytes[TARVO_IPSEC_CLEAR_FIRST] = 1;
  ASSERT_EQ(HwqSetIpsecSaTable(adapter(), &table), HWQ_SUCCESS);
  EXPECT_EQ(_HwqTarvoSetupIpsec(adapter(), false, true), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(hwqtest::TimesPrinted("Ipaddress table is full. No more IP addresses will be added."),
            1);
  // The failure does not undo earlier work: the 128 associations before the refused one stay
  // programmed, up to the last IP entry, 127.
  EXPECT_EQ(model->IpEntry(127).address[0], Swap32(0x0A000100 + 127));
  EXPECT_EQ(SpisInUse().size(), 128u);
}

TEST_F(SecurityOffloadsTest, IpsecRefusalsAndTableSizes) {
  // No table: nothing to program, nothing counted.
  EXPECT_EQ(_HwqTarvoSetupIpsec(adapter(), false, true), HWQ_INITIALIZATION_FAILED);
  EXPECT_TRUE(Writes().empty());
  // The count depends on a stored table, but the table size is a property of the MAC code and is
  // known without one.
  EXPECT_EQ(HwqGetIpsecSaCount(adapter()), 0u);
  EXPECT_EQ(HwqGetIpsecSaTableSize(adapter()), 1024u);

  // Defaults: the core's test table, the first entry programmed.
  ASSERT_EQ(_HwqTarvoSetupIpsec(adapter(), true, true), HWQ_SUCCESS);
  // The count includes the first empty entry, so one programmed association is reported as 2.
  EXPECT_EQ(HwqGetIpsecSaCount(adapter()), 2u);

  // A full table counts 1024.
  std::vector<HWQ_IPSEC_SA> all(1024, Sa(1, 1));
  HWQ_IPSEC_SA_TABLE table = {};
  table.Entries = all.data();
  ASSERT_EQ(HwqSetIpsecSaTable(adapter(), &table), HWQ_SUCCESS);
  // A full table has no empty entry to include, so the count stops at 1024 and does not reach
  // 1025.
  EXPECT_EQ(HwqGetIpsecSaCount(adapter()), 1024u);

  // Disable clears both engines.
  ASSERT_EQ(_HwqTarvoSetupIpsec(adapter(), false, false), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x8900) & 1, 0u);
  EXPECT_EQ(Peek(0x8E00) & 1, 0u);

  // The first generation and a virtual function have no IPsec: enabling is refused.
  for (HWQ_MAC_TYPE code : {HWQ_TARVO_T101, HWQ_TARVO_VIRTUAL_FUNCTION}) {
    adapter()->MacType = code;
    ClearAccesses();
    EXPECT_EQ(_HwqTarvoSetupIpsec(adapter(), false, true), HWQ_FEATURE_NOT_SUPPORTED);
    // Switching off is accepted even without IPsec, since there is nothing to do, and it must not
    // write a register either.
    EXPECT_EQ(_HwqTarvoSetupIpsec(adapter(), false, false), HWQ_SUCCESS);
    EXPECT_TRUE(Writes().empty());
  }
}

TEST_F(SecurityOffloadsTest, TupleFiltersProgrammedAndCleared) {
  // An entry's position is its filter number, so entry 5 lands 20 bytes into each of the five
  // register arrays.
  std::vector<HWQ_TUPLE_FILTER> filters(128);
  HWQ_TUPLE_FILTER& f = filters[5];
  f.SourceAddress = 0xC0A80101;
  f.DestinationAddress = 0xC0A80102;
  f.SourcePort = 0x1234;
  f.DestinationPort = 80;
  f.Queue = 2;                        // protocol
  f.Options[TARVO_TUPLE_QUEUE] = 0x9A;  // 7 bits: 0x1A
  f.Options[TARVO_TUPLE_PRIORITY] = 0x25;  // 5 bits: 5
  f.Options[TARVO_TUPLE_MASK] = 0x0E;      // 3 bits: 6
  f.Options[TARVO_TUPLE_BIT31] = 1;
  // The copy differs from entry 5 by its clear flag alone, so the zeroed address register checked
  // below is due to that flag.
  filters[6] = f;
  filters[6].Options[TARVO_TUPLE_CLEAR] = 1;
  HWQ_TUPLE_FILTER_CONFIGURATION config = {};
  config.Entries = filters.data();
  ASSERT_EQ(HwqConfigureTupleFilters(adapter(), &config, 1), HWQ_SUCCESS);
  // The queue field is bits 21 to 27. The seed has all the other bits set, so the check shows that
  // they survive: with queue 0x1A the register becomes 0xF35FFFFF.
  Poke(0xE800 + 4 * 5, 0xF01FFFFF);
  Poke(0xE000 + 4 * 6, 0x12345678);
  ClearAccesses();

  ASSERT_EQ(_HwqTarvoSetupTupleFilters(adapter(), true), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0xE000 + 20), 0x0101A8C0u);
  EXPECT_EQ(Peek(0xE200 + 20), 0x0201A8C0u);
  // Each port is byte-swapped in its own half: 80, or 0x0050, becomes 0x5000 on top, and 0x1234
  // becomes 0x3412 below.
  EXPECT_EQ(Peek(0xE400 + 20), 0x50003412u);
  // Priority 5 goes to bit 25, mask 6 to bit 2 and protocol 2 to the low bits; with the two top
  // bits that makes 0xCA00001A.
  EXPECT_EQ(Peek(0xE600 + 20), 0x80000000u | 0x40000000 | 5u << 25 | 6u << 2 | 2u);
  EXPECT_EQ(Peek(0xE800 + 20), (0xF01FFFFFu & ~(0x7Fu << 21)) | 0x1Au << 21);
  EXPECT_EQ(Peek(0xE000 + 24), 0u) << "a clear entry clears its filter";
  EXPECT_TRUE(WritesTo(0xE000 + 28).empty()) << "an entry without source address is left alone";
  EXPECT_TRUE(hwqtest::Printed("In function _HwqTarvoSetupTupleFilters"));

  // Disable clears all 128.
  ClearAccesses();
  ASSERT_EQ(_HwqTarvoSetupTupleFilters(adapter(), false), HWQ_SUCCESS);
  // Filter 127 is the last one, so a write there shows that the clearing loop runs to the end of
  // the array.
  EXPECT_EQ(WritesTo(0xE600 + 4 * 127).size(), 1u);
  EXPECT_EQ(Peek(0xE800 + 20), 0xF01FFFFFu & ~(0x7Fu << 21));

  // The defaults: 128 filters, the first with its clear flag, applied with clear-all-first.
  ASSERT_EQ(_HwqTarvoSetTupleFilterDefaults(adapter()), HWQ_SUCCESS);
  const HWQ_TUPLE_FILTER& d = adapter()->TupleFilterConfiguration.Entries[0];
  EXPECT_EQ(d.SourceAddress, 20u);
  EXPECT_EQ(d.DestinationPort, 21);
  EXPECT_EQ(d.Options[TARVO_TUPLE_QUEUE], 1);
  EXPECT_EQ(d.Options[TARVO_TUPLE_MASK], 1);
  EXPECT_EQ(d.Options[TARVO_TUPLE_CLEAR], 1);
  EXPECT_EQ(adapter()->TupleFilterConfiguration.Settings[0], 1);
}

TEST_F(SecurityOffloadsTest, TupleFiltersWithoutAnArrayAreRefused) {
  EXPECT_EQ(_HwqTarvoSetupTupleFilters(adapter(), true), HWQ_INITIALIZATION_FAILED);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(SecurityOffloadsTest, FilterCountsByKindAndCode) {
  EXPECT_EQ(HwqGetMaxFilterCount(adapter(), 0), 8u);
  EXPECT_EQ(HwqGetMaxFilterCount(adapter(), 1), 128u);
  EXPECT_EQ(HwqGetMaxFilterCount(adapter(), 2), 8191u);
  // A kind that is not known gives 0 and no error.
  EXPECT_EQ(HwqGetMaxFilterCount(adapter(), 3), 0u);
  adapter()->MacType = HWQ_TARVO_T101;
  EXPECT_EQ(_HwqTarvoGetMaxFilterCount(adapter(), 1), 0u);
  EXPECT_EQ(_HwqTarvoGetIpsecSaTableSize(adapter()), 0u);
  // On the first generation the answer follows one capability bit, 0x00020000; the neighbouring
  // bit alone is not enough.
  adapter()->Capabilities = 0x00020000;
  EXPECT_TRUE(_HwqTarvoGetSecurityOffloadCapability(adapter()));
  adapter()->Capabilities = 0x00010000;
  EXPECT_FALSE(_HwqTarvoGetSecurityOffloadCapability(adapter()));
}

TEST_F(SecurityOffloadsTest, ExtendedFiltersWriteOnlyWhatDiffers) {
  // Bit 0 is set beforehand to show that switching the mode changes bit 3 alone: 0x1 becomes 0x9
  // and then 0x1 again.
  Poke(0x4A80, 0x1);
  ASSERT_EQ(_HwqTarvoSetExtendedFilterMode(adapter(), 1), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x4A80), 0x9u);
  EXPECT_EQ(Peek(0x18) & 0x04000000, 0x04000000u);
  ClearAccesses();
  ASSERT_EQ(_HwqTarvoSetExtendedFilterMode(adapter(), 1), HWQ_SUCCESS);
  EXPECT_TRUE(Writes().empty()) << "already on";
  ASSERT_EQ(_HwqTarvoSetExtendedFilterMode(adapter(), 0), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x4A80), 0x1u);
  EXPECT_EQ(Peek(0x18) & 0x04000000, 0u);

  // The first word already holds 7, so only the second one, which differs, may be written.
  Poke(0x5B00, 7);
  ClearAccesses();
  ASSERT_EQ(_HwqTarvoWriteExtendedFilterControl(adapter(), 7, 9), HWQ_SUCCESS);
  EXPECT_TRUE(WritesTo(0x5B00).empty());
  EXPECT_THAT(WritesTo(0x5B04), ElementsAre(9u));

  // Each kind: the fixed words and the random fields inside their ranges.
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(_HwqTarvoSetupExtendedFilters(adapter(), 0x10000000, true), HWQ_SUCCESS);
    EXPECT_EQ(Peek(0x5B84), 0x80008909u);
    EXPECT_EQ(Peek(0x5B8C), 0x7FFFFFFFu);
    const uint32_t a = Peek(0x5B80) >> 18;
    EXPECT_TRUE(a >= 2 && a <= 31) << a;
    ASSERT_EQ(_HwqTarvoSetupExtendedFilters(adapter(), 0x20000000, true), HWQ_SUCCESS);
    EXPECT_EQ(Peek(0x5B88), 1u);
    const uint32_t b = Peek(0x5B8C);
    // Bits 19 to 22 are random and are masked out of the comparison. They must not be 0, and the
    // field's width limits them to 15.
    EXPECT_EQ(b & ~(0xFu << 19), 0x80003263u);
    EXPECT_TRUE((b >> 19 & 0xF) >= 1) << b;
    ASSERT_EQ(_HwqTarvoSetupExtendedFilters(adapter(), 0x40000000, true), HWQ_SUCCESS);
    const uint32_t c = Peek(0x5B00);
    EXPECT_EQ(c & ~(0x3FFFu << 16), 0u);
    EXPECT_TRUE((c >> 18) >= 2 && (c >> 18) <= 29) << c;
    EXPECT_EQ(Peek(0x5B04), 0x80000000u);
  }
  // The outputs start at 9 so that a result of 0 shows they were really written.
  uint32_t first = 0, second = 0, p[3] = {9, 9, 9};
  ASSERT_EQ(_HwqTarvoReadExtendedFilterState(adapter(), 0x40000000, &first, &second, &p[0], &p[1],
                                             &p[2]),
            HWQ_SUCCESS);
  EXPECT_EQ(first, Peek(0x5B00));
  EXPECT_EQ(second, 0x80000000u);
  // These match the layout checked above: the random field of this kind starts at bit 18, with
  // bits 16 and 17 below it. For kind 0x20000000 the field starts at bit 19.
  EXPECT_THAT(p, ElementsAre(18u, 16u, 17u));
  // Outputs the caller does not want may be null.
  ASSERT_EQ(_HwqTarvoReadExtendedFilterState(adapter(), 0x20000000, nullptr, &second, &p[0],
                                             nullptr, nullptr),
            HWQ_SUCCESS);
  EXPECT_EQ(p[0], 19u);
  ASSERT_EQ(_HwqTarvoReadExtendedFilterState(adapter(), 0x1, &first, &second, &p[0], &p[1], &p[2]),
            HWQ_SUCCESS);
  EXPECT_EQ(first + second + p[0] + p[1] + p[2], 0u);
  // Disabling leaves the three second words with their off pattern only.
  ClearAccesses();
  // 0x70000000 combines the three kinds, and each of them costs one write.
  ASSERT_EQ(_HwqTarvoSetupExtendedFilters(adapter(), 0x70000000, false), HWQ_SUCCESS);
  EXPECT_EQ(Writes().size(), 3u);
}

TEST_F(SecurityOffloadsTest, StoredAdapterSettingsMarkARealChange) {
  HWQ_DATA_PATH_SETTINGS settings = {};
  settings.Bytes[4] = 20;
  // The adapter's stored record has no header length yet, so 20 counts as a change and sets byte
  // 29.
  ASSERT_EQ(HwqStoreAdapterSettings(adapter(), &settings), HWQ_SUCCESS);
  EXPECT_EQ(adapter()->DataPathSettings.Bytes[29], 1) << "the header length changed";
  // Packet flags, payload length and the changed byte take no part.
  settings.Bytes[0] = 0xFF;
  settings.Bytes[1] = 0xFF;
  settings.Bytes[24] = 0x40;
  settings.Bytes[25] = 0x05;
  settings.Bytes[29] = 0;
  // The header length is still 20 and only ignored bytes differ, so the mark goes back to 0. It
  // describes the latest store and does not accumulate.
  ASSERT_EQ(HwqStoreAdapterSettings(adapter(), &settings), HWQ_SUCCESS);
  EXPECT_EQ(adapter()->DataPathSettings.Bytes[29], 0);
  EXPECT_EQ(adapter()->DataPathSettings.Bytes[24], 0x40) << "the new record is stored";
}

TEST_F(SecurityOffloadsTest, TimeIncrementFromTheSettingsAndItsAdjustment) {
  // Defaults: a period of 1 against the hardware's (16, 2): 16,000,000 per step.
  ASSERT_EQ(_HwqTarvoSetupTimeSync(adapter(), true, true), HWQ_SUCCESS);
  // The low 24 bits, 0xF42400, are the 16,000,000; the top byte is separate and keeps its 1 in the
  // later checks too.
  EXPECT_EQ(Peek(0x8C14), 0x01F42400u);
  EXPECT_EQ(Peek(0x8C00), 0x10u);
  EXPECT_EQ(Peek(0x5188), 0x10u);
  EXPECT_EQ(Peek(0x5128), 0xC00088F7u);
  EXPECT_EQ(Peek(0x5120), 0x100u);
  EXPECT_TRUE(WritesTo(0x8C20).empty()) << "the auxiliary control is the later codes'";
  for (uint32_t reg : {0x51A4u, 0x8C08u}) EXPECT_GE(Reads(reg), 1) << reg;

  // A period the hardware cannot make: the hardware unit is stored and the step is 1.
  HWQ_TIME_SYNC_SETTINGS settings = adapter()->TimeSyncSettings;
  settings.ClockPeriod = {0, 0};
  settings.Mode = 1;
  ASSERT_EQ(HwqSetTimeSyncSettings(adapter(), &settings), HWQ_SUCCESS);
  ASSERT_EQ(_HwqTarvoSetupTimeSync(adapter(), false, true), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x8C14), 0x01000001u);
  EXPECT_EQ(adapter()->TimeSyncSettings.ClockPeriod.Value, 16u);
  EXPECT_EQ(adapter()->TimeSyncSettings.ClockPeriod.Exponent, 2);
  EXPECT_EQ(Peek(0x5120), 0u);

  // SetTimeIncrement: base 0 is refused, a change is scaled and clamped.
  Poke(0x8C14, 0x01000400);
  ClearAccesses();
  EXPECT_EQ(HwqSetTimeIncrement(adapter(), 0, 5), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Writes().empty());
  struct Case {
    uint64_t base;
    int64_t adjustment;
    uint32_t expected;
  };
  // The change is step * adjustment / base. From 0x400, or 1024, 250 in 1000 adds 256 and gives
  // 0x500. Results are held between 1 and 0xFFFFFF, the limit of the 24-bit field. INT64_MIN is
  // included because its magnitude does not fit in an int64_t, so a plain negation would overflow.
  for (const Case& c : {Case{1000, 250, 0x500}, Case{1000, -250, 0x300}, Case{1000, 0, 0x400},
                        Case{1, 1000000, 0xFFFFFF}, Case{1, -5, 1},
                        Case{1, INT64_MIN, 1}}) {
    // The step is put back on each pass, as the call scales whatever the register holds at the
    // time.
    Poke(0x8C14, 0x01000400);
    ASSERT_EQ(HwqSetTimeIncrement(adapter(), c.base, c.adjustment), HWQ_SUCCESS);
    EXPECT_EQ(Peek(0x8C14), 0x01000000u | c.expected) << c.base << " " << c.adjustment;
  }

  // Disable: the enable bits off, the latches read, the auxiliary bit on later codes.
  SetCode(HWQ_TARVO_T106);
  ClearAccesses();
  ASSERT_EQ(_HwqTarvoSetupTimeSync(adapter(), false, false), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x8C00) & 0x10, 0u);
  EXPECT_EQ(Peek(0x5188) & 0x10, 0u);
  EXPECT_EQ(Peek(0x8C20) & 0x80000000, 0x80000000u);
  SetCode(HWQ_TARVO_T101);
  EXPECT_EQ(_HwqTarvoSetupTimeSync(adapter(), false, true), HWQ_FEATURE_NOT_SUPPORTED);
}

TEST_F(SecurityOffloadsTest, SystemTimeAdjustments) {
  SetCode(HWQ_TARVO_T104);
  // The offset is written as a magnitude with a sign in bit 31 of the high word, not in two's
  // complement, so -1 becomes 1 and 0x80000000.
  ASSERT_EQ(HwqAdjustSystemTime(adapter(), -1), HWQ_SUCCESS);
  EXPECT_THAT(WritesTo(0x8C18), ElementsAre(1u));
  EXPECT_THAT(WritesTo(0x8C1C), ElementsAre(0x80000000u));
  ClearAccesses();
  ASSERT_EQ(HwqAdjustSystemTime(adapter(), 0x123456789), HWQ_SUCCESS);
  EXPECT_THAT(WritesTo(0x8C18), ElementsAre(0x23456789u));
  EXPECT_THAT(WritesTo(0x8C1C), ElementsAre(0x1u));

  // Later codes: small offsets in the low word alone, large ones by rewriting the time.
  SetCode(HWQ_TARVO_T106);
  ClearAccesses();
  ASSERT_EQ(HwqAdjustSystemTime(adapter(), -0x1000), HWQ_SUCCESS);
  // Here the sign is bit 31 of the low word itself, so a magnitude that needs that bit cannot take
  // this path.
  EXPECT_THAT(WritesTo(0x8C18), ElementsAre(0x80001000u));
  ClearAccesses();
  ASSERT_EQ(HwqAdjustSystemTime(adapter(), 0), HWQ_SUCCESS);
  EXPECT_TRUE(Writes().empty());
  // The rig's clock does not run the model's time here (no increment): it stays where set.
  Poke(0x8C20, 0x5);
  // The start time is set before the log is cleared, so that the writes to 0x8C20 checked below
  // come from the adjustment alone.
  ASSERT_EQ(_HwqTarvoWriteSystemTime(adapter(), 0x100000000ull), HWQ_SUCCESS);
  ClearAccesses();
  ASSERT_EQ(HwqAdjustSystemTime(adapter(), 0x8000000), HWQ_SUCCESS);
  // Bit 31 is added for the time of the rewrite and the old value 5 is then put back. The time
  // moves from 0x100000000 to 0x108000000.
  EXPECT_THAT(WritesTo(0x8C20), ElementsAre(0x80000005u, 0x5u));
  uint64_t now = 0;
  ASSERT_EQ(HwqReadSystemTime(adapter(), &now), HWQ_SUCCESS);
  EXPECT_EQ(now, 0x108000000ull);
}

TEST_F(SecurityOffloadsTest, TimestampLatchesAndTheirChecks) {
  // The 7 shows that a failed read still sets the output to 0.
  uint64_t time = 7;
  EXPECT_EQ(HwqReadTxTimestamp(adapter(), &time), HWQ_NO_TIMESTAMP);
  EXPECT_EQ(time, 0u);
  EXPECT_EQ(HwqReadRxTimestamp(adapter(), &time), HWQ_NO_TIMESTAMP);
  EXPECT_EQ(HwqUnlatchTxTimestamp(adapter()), HWQ_NO_TIMESTAMP);

  // Each check in its order, with its trace.
  EXPECT_EQ(HwqVerifyTimestamps(adapter()), HWQ_REGISTER_TEST_FAILED);
  EXPECT_TRUE(hwqtest::Printed("Valid Bit not set for Rx: 00000000"));
  regs().SetBits(0x5188, 1);
  EXPECT_EQ(HwqVerifyTimestamps(adapter()), HWQ_REGISTER_TEST_FAILED);
  EXPECT_TRUE(hwqtest::Printed("Valid Bit not set for Tx: 00000000"));
  regs().SetBits(0x8C00, 1);
  EXPECT_EQ(HwqVerifyTimestamps(adapter()), HWQ_REGISTER_TEST_FAILED);
  EXPECT_TRUE(hwqtest::Printed("Timestamp is 0 for Rx: 00000000'00000000"));
  Poke(0x51E8, 0x10);
  // The failed check has already read the latches, so both valid bits are set again; otherwise the
  // next call would stop at the first check.
  regs().SetBits(0x5188, 1);  // reading a latch's high word frees it
  regs().SetBits(0x8C00, 1);
  EXPECT_EQ(HwqVerifyTimestamps(adapter()), HWQ_REGISTER_TEST_FAILED);
  EXPECT_TRUE(hwqtest::Printed("Timestamp is 0 for Tx: 00000000'00000000"));
  regs().SetBits(0x5188, 1);
  regs().SetBits(0x8C00, 1);
  Poke(0x8C04, 0x20);
  EXPECT_EQ(HwqVerifyTimestamps(adapter()), HWQ_SUCCESS);

  // A latched timestamp is read whole and freed by the read.
  regs().SetBits(0x8C00, 1);
  Poke(0x8C04, 0x89ABCDEF);
  Poke(0x8C08, 0x01234567);
  ASSERT_EQ(HwqReadTxTimestamp(adapter(), &time), HWQ_SUCCESS);
  EXPECT_EQ(time, 0x0123456789ABCDEFull);
  // The read before took the high word and so freed the latch, which is why a second read finds no
  // timestamp.
  EXPECT_EQ(HwqReadTxTimestamp(adapter(), &time), HWQ_NO_TIMESTAMP);
  Poke(0x51A8, 0xBEEF0000);
  uint16_t id = 0;
  ASSERT_EQ(HwqReadRxTimestampSourceId(adapter(), &id), HWQ_SUCCESS);
  // The source identifier is the upper half of the register.
  EXPECT_EQ(id, 0xBEEF);

  // The control words.
  ASSERT_EQ(HwqWriteTimeSyncControl(adapter(), 0x55), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x5808), 0x55u);
  // A reset writes all ones, not zero, as the read below confirms.
  ASSERT_EQ(HwqResetTimeSyncControl(adapter()), HWQ_SUCCESS);
  uint32_t control = 0;
  ASSERT_EQ(HwqReadTimeSyncControl(adapter(), &control), HWQ_SUCCESS);
  EXPECT_EQ(control, 0xFFFFFFFFu);
  EXPECT_EQ(HwqReadTimeSyncControl(adapter(), nullptr), HWQ_INVALID_PARAMETER);
}

}  // namespace
}  // namespace tenge
