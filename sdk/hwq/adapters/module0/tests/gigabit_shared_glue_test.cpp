// Gigabit shared-code glue: register offsets reached (the oldest generation's translation),
// flushes, the flash and I/O windows, PCI configuration words and memory-write-invalidate.
#include <gtest/gtest.h>

#include "../belmu_io.h"
#include "gigabit_shared_rig.h"

namespace hwqtest {

namespace {

using GigabitGlue = GigabitRig;

// {shared-code offset, oldest generation's offset}
const std::vector<std::pair<uint32_t, uint32_t>> kMoved = {
    {0x2160, 0x0168}, {0x2168, 0x0160}, {0x2410, 0x8000}, {0x2418, 0x8008}, {0x2800, 0x0110},
    {0x2804, 0x0114}, {0x2808, 0x0118}, {0x2810, 0x0120}, {0x2818, 0x0128}, {0x2820, 0x0108},
    {0x2900, 0x0138}, {0x2904, 0x013C}, {0x2908, 0x0140}, {0x2910, 0x0148}, {0x2918, 0x0150},
    {0x3410, 0x8010}, {0x3418, 0x8018}, {0x3800, 0x0420}, {0x3804, 0x0424}, {0x3808, 0x0428},
    {0x3810, 0x0430}, {0x3818, 0x0438}, {0x3820, 0x0440}, {0x5200, 0x0200}, {0x5400, 0x0040},
    {0x5600, 0x0600},
};

TEST(GigabitRegisterTranslation, TheOldestGenerationMovesExactlyTwentySixOffsets) {
  int moved = 0;
  for (uint32_t offset = 0; offset < 0x20000; offset += 4) {
    const uint32_t translated = sorvel_translate_register_g101(offset);
    if (translated != offset) ++moved;
  }
  EXPECT_EQ(moved, 26);
  for (const auto& [current, g101] : kMoved) {
    EXPECT_EQ(sorvel_translate_register_g101(current), g101) << std::hex << current;
    // Only the exact offset moves: its neighbours and unaligned offsets stay.
    EXPECT_EQ(sorvel_translate_register_g101(current + 1), current + 1);
    EXPECT_EQ(sorvel_translate_register_g101(current + 2), current + 2);
  }
  EXPECT_EQ(sorvel_translate_register_g101(0x0008), 0x0008u);
  EXPECT_EQ(sorvel_translate_register_g101(0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST_F(GigabitGlue, AccessesReachTranslatedOffsetsWhileTheTypeIsBelowTwo) {
  Poke(0x0040, 0xA1);
  Poke(0x5400, 0xB2);
  // A record whose type is not set yet translates as the oldest generation does.
  for (uint32_t type : {0u, 1u}) {
    regs().ClearLog();
    hw()->mac.type = static_cast<sorvel_mac_type>(type);
    EXPECT_EQ(sorvel_read_reg(hw(), 0x5400), 0xA1u);
    sorvel_write_reg(hw(), 0x2808, 0x1234);
    EXPECT_EQ(sorvel_read_reg(hw(), 0x0008), Peek(0x0008));
    // Arrays: the base is translated, then the element offset added.
    sorvel_write_reg_array(hw(), 0x5200, 3, 0x55);
    (void)sorvel_read_reg_array(hw(), 0x5400, 2);
    sorvel_write_flush(hw());
    EXPECT_EQ(Log(), (std::vector<RegisterAccess>{
                         LoggedRead(0x0040, 4, 0xA1), LoggedWrite(0x0118, 4, 0x1234),
                         LoggedRead(0x0008, 4, 0), LoggedWrite(0x020C, 4, 0x55),
                         LoggedRead(0x0048, 4, 0), LoggedRead(0x0008, 4, 0)}))
        << "type " << type;
  }
  for (uint32_t type : {2u, 29u, 34u}) {
    regs().ClearLog();
    hw()->mac.type = static_cast<sorvel_mac_type>(type);
    EXPECT_EQ(sorvel_read_reg(hw(), 0x5400), 0xB2u);
    sorvel_write_reg_array(hw(), 0x5200, 3, 0x55);
    EXPECT_EQ(Log(), (std::vector<RegisterAccess>{LoggedRead(0x5400, 4, 0xB2),
                                                  LoggedWrite(0x520C, 4, 0x55)}))
        << "type " << type;
  }
  // The type is read at every access.
  regs().ClearLog();
  hw()->mac.type = sorvel_g101;
  (void)sorvel_read_reg(hw(), 0x2160);
  hw()->mac.type = sorvel_g102;
  (void)sorvel_read_reg(hw(), 0x2160);
  EXPECT_EQ(Log()[0].offset, 0x0168u);
  EXPECT_EQ(Log()[1].offset, 0x2160u);

  // Without a record nothing is reached.
  regs().ClearLog();
  EXPECT_EQ(sorvel_read_reg(nullptr, 0x0008), 0u);
  sorvel_write_reg(nullptr, 0x0008, 1);
  sorvel_write_flush(nullptr);
  EXPECT_TRUE(Log().empty());
}

TEST_F(GigabitGlue, FlashWindowAccessorsAddTheOffsetToTheBaseTheyAreGiven) {
  alignas(8) uint8_t window[0x20] = {};
  window[0x04] = 0x34;
  window[0x05] = 0x12;
  window[0x10] = 0x78;
  window[0x11] = 0x56;
  window[0x12] = 0x34;
  window[0x13] = 0x12;
  // The first argument is not used: a null adapter works the same.
  EXPECT_EQ(sorvel_read_flash_reg(nullptr, window, 0x10), 0x12345678u);
  EXPECT_EQ(sorvel_read_flash_reg16(adapter_, window, 0x04), 0x1234u);
  EXPECT_EQ(sorvel_read_flash_reg8(adapter_, window, 0x05), 0x12u);
  sorvel_write_flash_reg(adapter_, window, 0x08, 0xCAFEF00D);
  sorvel_write_flash_reg16(adapter_, window, 0x06, 0xBEEF);
  sorvel_write_flash_reg8(nullptr, window, 0x00, 0x5A);
  EXPECT_EQ(window[0x08], 0x0D);
  EXPECT_EQ(window[0x0B], 0xCA);
  EXPECT_EQ(window[0x06], 0xEF);
  EXPECT_EQ(window[0x07], 0xBE);
  EXPECT_EQ(window[0x00], 0x5A);
  EXPECT_TRUE(Log().empty()) << "the window is not the MAC register space";
}

TEST_F(GigabitGlue, TheIoWindowTakesTheOffsetThenTheValueAndRefusesWhatItCannotReach) {
  Driver().ClearRequests();
  EXPECT_EQ(sorvel_write_reg_io(adapter_, 0x0000, 0x04000000), HWQ_IO_FAILURE) << "no I/O base";
  EXPECT_TRUE(Driver().PortWrites().empty());

  adapter_->IoPortBase = 0xE000;
  EXPECT_EQ(sorvel_write_reg_io(adapter_, 0x0000, 0x04000000), HWQ_SUCCESS);
  ASSERT_EQ(Driver().PortWrites().size(), 2u);
  EXPECT_EQ(Driver().PortWrites()[0].port, 0xE000u);
  EXPECT_EQ(Driver().PortWrites()[0].value, 0x0000u);
  EXPECT_EQ(Driver().PortWrites()[1].port, 0xE004u);
  EXPECT_EQ(Driver().PortWrites()[1].value, 0x04000000u);

  Driver().ClearRequests();
  EXPECT_EQ(sorvel_write_reg_io(adapter_, 0x20000, 1), HWQ_INVALID_MAC_REGISTER);
  EXPECT_EQ(sorvel_write_reg_io(nullptr, 0, 1), HWQ_INVALID_ADAPTER_HANDLE);
  uint32_t value = 7;
  EXPECT_EQ(_HwqBelmuReadMacRegisterIo32(adapter_, 0, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqBelmuReadMacRegisterIo32(nullptr, 0, &value), HWQ_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(sorvel_read_reg_io(nullptr, 0), 0u);
  // A base that leaves no room for the data port is no window either.
  adapter_->IoPortBase = 0xFFFC;
  EXPECT_EQ(sorvel_write_reg_io(adapter_, 0, 1), HWQ_IO_FAILURE);
  // Port numbers beyond port space are not wrapped onto low ports.
  sorvel_write_port32(adapter_, 0x10CF8, 0x80000000);
  EXPECT_TRUE(Driver().PortWrites().empty());
  EXPECT_EQ(sorvel_read_port32(adapter_, 0x10CFC), 0u);
  sorvel_write_port32(adapter_, 0x80, 0x12);
  ASSERT_EQ(Driver().PortWrites().size(), 1u);
  EXPECT_EQ(Driver().PortWrites()[0].port, 0x80u);
}

TEST_F(GigabitGlue, ConfigurationWordsAreTheHalvesOfTheirDwords) {
  const uint32_t dword2 = PeekConfig(kTestAddress, 0x08, 4);
  const uint32_t dword3 = PeekConfig(kTestAddress, 0x0C, 4);
  uint16_t value = 0;
  sorvel_read_pci_cfg(hw(), 0x0E, &value);
  EXPECT_EQ(value, static_cast<uint16_t>(dword3 >> 16)) << "header type and BIST";
  sorvel_read_pci_cfg(hw(), 0x08, &value);
  EXPECT_EQ(value, static_cast<uint16_t>(dword2)) << "revision and class code";
  sorvel_read_pci_cfg(hw(), 0x2E, &value);
  EXPECT_EQ(value, 0x0001) << "subsystem id";
  sorvel_read_pci_cfg(hw(), 0x00, &value);
  EXPECT_EQ(value, kTestVendor);

  // Beyond the header nothing is read and the caller's value stands.
  Driver().ClearRequests();
  value = 0xABCD;
  sorvel_read_pci_cfg(hw(), 0x102, &value);
  sorvel_read_pci_cfg(hw(), 0x100, &value);
  EXPECT_EQ(value, 0xABCD);
  EXPECT_TRUE(Driver().PortWrites().empty());

  // A word written at 4k + 2 lands in the high half.
  uint16_t latency = 0x40;
  sorvel_write_pci_cfg(hw(), 0x3C, &latency);
  EXPECT_EQ(PeekConfig(kTestAddress, 0x3C, 1), 0x40u);
  uint16_t command = 0x0006;
  sorvel_write_pci_cfg(hw(), 0x04, &command);
  EXPECT_EQ(PeekConfig(kTestAddress, 0x04, 2), 0x0006u);

  // A record without an open adapter reaches no configuration space.
  Driver().ClearRequests();
  sorvel_hw orphan = {};
  value = 0x1111;
  sorvel_read_pci_cfg(&orphan, 0x00, &value);
  sorvel_write_pci_cfg(&orphan, 0x04, &command);
  sorvel_read_pci_cfg(nullptr, 0x00, &value);
  EXPECT_EQ(value, 0x1111);
  EXPECT_TRUE(Driver().PortWrites().empty());

  EXPECT_EQ(sorvel_read_pcie_cap_reg(hw(), 0x12, &value), 1);
  EXPECT_EQ(value, 0x1111) << "the capability reader is not available";
}

// The command words written through the data port (the machine's function does not keep the
// invalidate bit, so the writes are read from the driver's log).
std::vector<uint32_t> CommandWrites() {
  std::vector<uint32_t> values;
  for (const PortWrite& write : Driver().PortWrites()) {
    if (write.port == 0xCFC) values.push_back(write.value);
  }
  return values;
}

TEST_F(GigabitGlue, MemoryWriteInvalidateFollowsTheCommandCopyOnlyWithTheInitFlag) {
  PokeConfig(kTestAddress, 0x04, 2, 0x0006);
  hw()->bus.pci_cmd_word = 0x0117;

  adapter_->InitFlags = 0;
  Driver().ClearRequests();
  sorvel_pci_set_mwi(hw());
  sorvel_pci_clear_mwi(hw());
  EXPECT_TRUE(Driver().PortWrites().empty()) << "no configuration write at all";
  EXPECT_EQ(PeekConfig(kTestAddress, 0x04, 2), 0x0006u);

  adapter_->InitFlags = SORVEL_INIT_FLAG_PCI_MWI | 0x20000000;
  hw()->bus.pci_cmd_word = 0x0107;
  sorvel_pci_set_mwi(hw());
  hw()->bus.pci_cmd_word = 0x0117;
  sorvel_pci_clear_mwi(hw());
  EXPECT_EQ(CommandWrites(), (std::vector<uint32_t>{0x0117, 0x0107}));
  EXPECT_EQ(PeekConfig(kTestAddress, 0x04, 2), 0x0107u) << "the command word reached the function";

  Driver().ClearRequests();
  sorvel_pci_set_mwi(nullptr);
  sorvel_pci_clear_mwi(nullptr);
  EXPECT_TRUE(Driver().PortWrites().empty());
}

}  // namespace

}  // namespace hwqtest
