// The serial EEPROM block as a Microwire part: start bit, word addresses, erase/write enable
// and the write cycle shown on data out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/hw/blocks/serial_eeprom.h"

namespace {

class MicrowireEeprom : public ::testing::Test {
 protected:
  MicrowireEeprom() : words(64, 0), part(sim::VectorEepromStore(words)) { part.SetMicrowire(6); }

  // Chip select is active high on a Microwire part.
  void Select() { part.Drive(true, false, false); }
  void Deselect() { part.Drive(false, false, false); }
  // Sends the highest bit first: Out(0x6, 3) gives 1, 1, 0. Data are set while the clock is low
  // and held through the rising edge, where the part takes them. The i-- > 0 test lets the
  // unsigned counter reach bit 0 without wrapping.
  void Out(uint32_t bits, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      const bool bit = ((bits >> i) & 1) != 0;
      part.Drive(true, false, bit);
      part.Drive(true, true, bit);
      part.Drive(true, false, bit);
    }
  }
  // The part puts out its next bit at the rising edge, so the sample is taken while the clock is
  // high. Successive calls in one frame read successive words.
  uint16_t In16() {
    uint16_t value = 0;
    for (int i = 0; i < 16; ++i) {
      part.Drive(true, true, false);
      value = static_cast<uint16_t>(value << 1 | (part.DataOut() ? 1 : 0));
      part.Drive(true, false, false);
    }
    return value;
  }
  // One command frame: start bit and opcode (3 bits), 6 address bits, then optional data.
  void Command(unsigned opcode, uint32_t address) {
    // Leaves the part selected so that the caller can go on with data bits; the caller must
    // deselect to end the frame.
    Select();
    Out(opcode, 3);
    Out(address, 6);
  }
  void EnableWrites(bool on) {
    // Opcode 100b is told apart by the top two address bits: 0x30 has them as 11b to enable
    // writes, 0x00 as 00b to disable them.
    Command(0x4, on ? 0x30 : 0x00);
    Deselect();
  }
  void Write(uint32_t address, uint16_t value) {
    Command(0x5, address);
    Out(value, 16);
    Deselect();
  }

  // Must stay ahead of part, because members are initialised in declaration order. The store works
  // on this vector itself: tests change words after construction and the part sees it.
  std::vector<uint16_t> words;
  sim::SerialEeprom part;
};

TEST_F(MicrowireEeprom, ReadWaitsForTheStartBitAndRunsOnThroughTheNextWords) {
  words[10] = 0xA55A;
  words[11] = 0x1234;
  Select();
  Out(0x0, 4);  // clocks before the start bit are ignored
  Out(0x6, 3);
  Out(10, 6);
  EXPECT_EQ(In16(), 0xA55A);
  EXPECT_EQ(In16(), 0x1234);
  Deselect();
  const std::vector<sim::SerialEepromCommand> commands = part.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].opcode, 0x6u);
  EXPECT_EQ(commands[0].address, 10u);
  // Two words were read without a second command, so the single log entry counts four bytes.
  EXPECT_EQ(commands[0].data_bytes, 4u);
}

TEST_F(MicrowireEeprom, WritesNeedEraseWriteEnableUntilItIsDisabled) {
  Write(3, 0x1111);
  EXPECT_EQ(words[3], 0) << "writes are refused before erase/write enable";
  EnableWrites(true);
  Write(3, 0x2222);
  Write(4, 0x3333);
  EXPECT_EQ(words[3], 0x2222);
  EXPECT_EQ(words[4], 0x3333) << "the enable holds over several writes";
  EnableWrites(false);
  Write(5, 0x4444);
  EXPECT_EQ(words[5], 0);
  std::vector<unsigned> opcodes;
  for (const sim::SerialEepromCommand& c : part.Commands()) opcodes.push_back(c.opcode);
  // Refused writes are logged as well. For opcode 100b the log adds the top two address bits: 100b
  // and 11b give 0x13, 100b and 00b give 0x10.
  EXPECT_EQ(opcodes, (std::vector<unsigned>{0x5, 0x13, 0x5, 0x5, 0x10, 0x5}));
}

TEST_F(MicrowireEeprom, WriteCycleShowsBusyOnDataOutForTheGivenReads) {
  // The busy time is counted in DataOut() calls and not in clock time, so an extra call before the
  // checks would shift them.
  part.SetBusyStatusReads(2);
  EnableWrites(true);
  Write(7, 0xBEEF);
  Select();
  EXPECT_FALSE(part.DataOut());
  EXPECT_FALSE(part.DataOut());
  EXPECT_TRUE(part.DataOut()) << "done on the third read";
  EXPECT_TRUE(part.DataOut());
  Deselect();
  EXPECT_EQ(words[7], 0xBEEF);
}

// A host measures the part by clocking address bits of 0 after a read command until data out
// shows the dummy 0: 2 to the number of address bits.
unsigned ProbeWords(sim::SerialEeprom& part) {
  auto pulse = [&part](bool bit) {
    part.Drive(true, false, bit);
    part.Drive(true, true, bit);
    part.Drive(true, false, bit);
  };
  part.Drive(false, false, false);
  part.Drive(true, false, false);
  // The start bit 1, then the read opcode 10b.
  for (bool bit : {true, true, false}) pulse(bit);
  unsigned words = 1;
  do {
    words *= 2;
    // The count doubles before each address clock, so it is 64 when the dummy 0 appears after the
    // sixth bit. The limit ends the search at 512 if data out never goes low.
    pulse(false);
  } while (part.DataOut() && words <= 256);
  part.Drive(false, false, false);
  return words;
}

TEST(MicrowireProbe, TheDummyZeroAfterTheAddressGivesThePartsSize) {
  for (unsigned bits : {6u, 8u}) {
    // All ones in the array, so the first 0 on data out can only be the dummy bit.
    std::vector<uint16_t> words(1u << bits, 0xFFFF);
    sim::SerialEeprom part(sim::VectorEepromStore(words));
    part.SetMicrowire(bits);
    EXPECT_EQ(ProbeWords(part), 1u << bits) << bits;
  }
}

TEST_F(MicrowireEeprom, DataOutIsHighDuringTheAddressAndLowForTheDummyBit) {
  words[0] = 0xFFFF;
  Select();
  Out(0x6, 3);
  // Five of the six address bits; the last one is sent separately because it brings the dummy 0.
  for (int bit = 0; bit < 5; ++bit) {
    Out(0, 1);
    EXPECT_TRUE(part.DataOut()) << bit;
  }
  Out(0, 1);
  EXPECT_FALSE(part.DataOut()) << "the dummy 0 follows the last address bit";
  EXPECT_EQ(In16(), 0xFFFF) << "the word starts at the next rising edge";
  Deselect();
}

TEST_F(MicrowireEeprom, APartThatNeverEndsItsWriteCycleStaysBusy) {
  part.SetBusyStatusReads(sim::SerialEeprom::kNeverReady);
  EnableWrites(true);
  Write(2, 0x1234);
  Select();
  // ASSERT ends the test at the first wrong read instead of reporting up to a thousand.
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(part.DataOut()) << i;
  Deselect();
  EXPECT_EQ(words[2], 0x1234) << "the word itself was taken";
}

}  // namespace
