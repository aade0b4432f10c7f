// Serial flash part behind the bit-banged bus: identification, status and busy timing on the
// machine clock, write protection, page program with its wrap, auto-address-increment
// program, erase commands, faults, and the NIC's memory window onto the part.
#include <gtest/gtest.h>

#include <memory>

#include "sim/testing/flash_machine.h"

namespace {

using simtest::flash::FlashMachine;
using simtest::flash::SpiHost;

// The address goes out as three bytes, high byte first: 0x1234 becomes 00 12 34. Bits above the
// low 24 are dropped.
std::vector<uint8_t> Addressed(uint8_t opcode, uint32_t address, std::vector<uint8_t> data = {}) {
  std::vector<uint8_t> frame = {opcode, static_cast<uint8_t>(address >> 16),
                                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  for (uint8_t byte : data) frame.push_back(byte);
  return frame;
}

class SerialFlash : public ::testing::Test {
 protected:
  // A test may call this again to swap the default part for another one; contents, status and
  // statistics then start afresh, and host_ must be used through the new object.
  void Build(sim::SerialFlashConfig config,
             sim::SerialFlashBusLayout layout = sim::SerialFlashBusLayout()) {
    part_ = std::make_unique<sim::SerialFlashPart>(config, FlashMachine::Clock());
    bus_ = std::make_unique<sim::SerialFlashBus>(*part_, layout, FlashMachine::Clock());
    host_ = std::make_unique<SpiHost>(*bus_);
  }
  void SetUp() override { Build(sim::SerialFlashConfig{.size = 0x10000}); }
  // Does not wait for a running cycle. A busy part leaves the line idle, so callers let a program
  // or erase finish first.
  std::vector<uint8_t> ReadBytes(uint32_t address, size_t count) {
    return host_->Frame(Addressed(0x03, address), count);
  }
  // Bit 0 is the busy bit. The wait covers at most 100000 steps of 10, or 1000000 clock units,
  // which is too short for the 8000000 of a chip erase; that test moves the clock itself.
  void WaitIdle() {
    for (int i = 0; i < 100000 && (host_->Status() & 1); ++i) FlashMachine::Advance(10);
  }

  FlashMachine machine_{"serial"};
  std::unique_ptr<sim::SerialFlashPart> part_;
  std::unique_ptr<sim::SerialFlashBus> bus_;
  std::unique_ptr<SpiHost> host_;
};

TEST_F(SerialFlash, IdentificationCommandsAnswerTheConfiguredIdentity) {
  Build({.size = 0x80000,
         .manufacturer = 0x1F,
         .device_type = 0x66,
         .capacity = 0x04,
         .id_90 = 0xBF48,
         .id_ab = 0x1234,
         .id_15 = 0x5566});
  EXPECT_EQ(host_->Frame({0x9F}, 3), (std::vector<uint8_t>{0x1F, 0x66, 0x04}));
  // The two identity bytes repeat for as long as the host keeps clocking, hence BF 48 twice in
  // four bytes.
  EXPECT_EQ(host_->Frame({0x90, 0, 0, 0}, 4), (std::vector<uint8_t>{0xBF, 0x48, 0xBF, 0x48}));
  EXPECT_EQ(host_->Frame({0xAB, 0, 0, 0}, 2), (std::vector<uint8_t>{0x12, 0x34}));
  EXPECT_EQ(host_->Frame({0x15}, 2), (std::vector<uint8_t>{0x55, 0x66}));

  // A part without those commands leaves the line at its idle level.
  Build({.answers_jedec = false, .idle_level = false});
  EXPECT_EQ(host_->Frame({0x9F}, 3), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(host_->Frame({0x90, 0, 0, 0}, 2), (std::vector<uint8_t>{0, 0}));
  // Without an explicit idle level the undriven line reads as ones, so an unanswered command gives
  // 0xFF instead of 0.
  Build({.answers_jedec = false});
  EXPECT_EQ(host_->Frame({0x15}, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST_F(SerialFlash, PageProgramBusyFollowsTheMachineClockAndClearsTheLatch) {
  host_->WriteEnable();
  EXPECT_EQ(host_->Status(), 0x02) << "write enable latch";
  host_->Frame(Addressed(0x02, 0x100, {0x12, 0x34}));
  EXPECT_EQ(host_->Status(), 0x01) << "busy, latch cleared";
  // The program takes exactly 700 clock units: still busy at 699, done at 700. This only works
  // because status reads over the bus do not move the machine clock.
  FlashMachine::Advance(699);
  EXPECT_EQ(host_->Status() & 1, 1);
  FlashMachine::Advance(1);
  EXPECT_EQ(host_->Status(), 0x00);
  // The read starts one byte early and ends one byte late to show that both neighbours kept their
  // erased value.
  EXPECT_EQ(ReadBytes(0xFF, 4), (std::vector<uint8_t>{0xFF, 0x12, 0x34, 0xFF}));
  EXPECT_EQ(part_->Stats().page_programs, 1u);
}

TEST_F(SerialFlash, ProgramOnlyClearsBitsAndNeedsTheLatch) {
  host_->Frame(Addressed(0x02, 0, {0x00}));
  EXPECT_EQ(ReadBytes(0, 1)[0], 0xFF) << "no write enable: ignored";
  EXPECT_EQ(part_->Stats().ignored, 1u);
  host_->WriteEnable();
  host_->Frame(Addressed(0x02, 0, {0xF0}));
  WaitIdle();
  host_->WriteEnable();
  // No erase comes between the two programs, so the cell keeps only the bits set in both values:
  // 0xF0 & 0x3C is 0x30.
  host_->Frame(Addressed(0x02, 0, {0x3C}));
  WaitIdle();
  EXPECT_EQ(ReadBytes(0, 1)[0], 0x30);
}

TEST_F(SerialFlash, PageProgramWrapsInsideThePage) {
  std::vector<uint8_t> data(32);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x80 + i);
  host_->WriteEnable();
  // Sixteen bytes fit from 0x1F0 to 0x1FF. Byte 16, value 0x90, then goes to 0x100 and not to
  // 0x200.
  host_->Frame(Addressed(0x02, 0x1F0, data));
  WaitIdle();
  std::vector<uint8_t> page = ReadBytes(0x100, 0x100);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(page[0xF0 + i], 0x80 + i) << "tail of the page";
    EXPECT_EQ(page[i], 0x90 + i) << "wrapped to the start of the same page";
  }
  EXPECT_EQ(page[0x10], 0xFF);
  EXPECT_EQ(ReadBytes(0x200, 1)[0], 0xFF) << "the next page is untouched";
}

TEST_F(SerialFlash, ProtectionBitsBlockProgramAndEraseUntilTheStatusWriteClearsThem) {
  Build({.size = 0x10000, .power_up_status = 0x1C});
  EXPECT_EQ(host_->Status(), 0x1C);
  host_->WriteEnable();
  host_->Frame(Addressed(0x02, 0, {0x00}));
  // The latch is set again before the erase, so that the protection bits and not a missing latch
  // are the reason for the second refusal.
  host_->WriteEnable();
  host_->Frame(Addressed(0x20, 0));
  EXPECT_EQ(part_->Stats().ignored, 2u);
  // Status write without the latch is ignored; with it the protection bits are replaced.
  host_->Frame({0x01, 0x00});
  // The unchanged value also shows that the refused erase had dropped the latch; otherwise the
  // status write would have cleared the protection bits.
  EXPECT_EQ(host_->Status(), 0x1C);
  host_->WriteEnable();
  host_->Frame({0x01, 0x02});
  EXPECT_EQ(host_->Status(), 0x00) << "bit 1 is the latch and not writable";
  host_->WriteEnable();
  host_->Frame(Addressed(0x02, 0, {0x00}));
  WaitIdle();
  EXPECT_EQ(ReadBytes(0, 1)[0], 0x00);
  // 0xBE sets every protection bit and the status-write protection.
  host_->WriteEnable();
  host_->Frame({0x01, 0xBE});
  // 0xBE without the latch bit 0x02 leaves 0xBC.
  EXPECT_EQ(host_->Status(), 0xBC);
}

TEST_F(SerialFlash, StatusWriteEnableCommandAllowsOneStatusWrite) {
  Build({.size = 0x10000, .auto_increment = true, .power_up_status = 0x1C});
  // This command stands in for the write enable latch, but for a status write only. The 0x02
  // written next has no writable bit set, so the protection bits 0x1C are cleared.
  host_->Frame({0x50});
  host_->Frame({0x01, 0x02});
  EXPECT_EQ(host_->Status(), 0x00);
  host_->Frame({0x01, 0x1C});
  EXPECT_EQ(host_->Status(), 0x00) << "the enable lasts for one status write";
}

TEST_F(SerialFlash, AutoAddressIncrementProgramsWordsUntilWriteDisable) {
  Build({.size = 0x10000, .auto_increment = true});
  host_->WriteEnable();
  // Only the first frame carries an address. Each accepted word moves it on by two, so the frames
  // that follow hold just the opcode and two data bytes: 0x40, 0x42, then 0x44.
  host_->Frame(Addressed(0xAD, 0x40, {0x11, 0x22}));
  EXPECT_EQ(host_->Status() & 0x03, 0x03) << "busy, latch kept during the sequence";
  FlashMachine::Advance(10);
  host_->Frame({0xAD, 0x33, 0x44});
  FlashMachine::Advance(10);
  host_->Frame({0xAD, 0x55});  // a word command with one byte is ignored
  // The short frame did not advance the address, so this word lands at 0x44, directly behind 0x33
  // 0x44.
  host_->Frame({0xAD, 0x66, 0x77});
  host_->Frame({0xAD, 0x88, 0x99});  // still busy from the last word: ignored
  FlashMachine::Advance(10);
  host_->Frame({0x04});
  EXPECT_EQ(host_->Status(), 0x00);
  EXPECT_EQ(ReadBytes(0x40, 8),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x66, 0x77, 0xFF, 0xFF}));
  EXPECT_EQ(part_->Stats().auto_increment_programs, 3u);
  // The one-byte frame and the word sent while busy are the two ignored commands.
  EXPECT_EQ(part_->Stats().ignored, 2u);
  // After write disable a data-only frame is no longer part of a sequence.
  host_->Frame({0xAD, 0x00, 0x00});
  // 0x46 is where the sequence would have gone on, so a part that still accepted the frame would
  // show zeros here.
  EXPECT_EQ(ReadBytes(0x46, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST_F(SerialFlash, EraseCommandsEraseTheirAlignedUnitOrTheChip) {
  part_->Fill(0x00);
  host_->WriteEnable();
  // The address need not be aligned: 0x1234 selects the 4 KiB unit from 0x1000 to 0x1FFF. The
  // reads below check the bytes on both sides of its edges.
  host_->Frame(Addressed(0x20, 0x1234));
  EXPECT_EQ(host_->Status() & 1, 1);
  FlashMachine::Advance(45000);
  EXPECT_EQ(ReadBytes(0x0FFF, 1)[0], 0x00);
  EXPECT_EQ(ReadBytes(0x1000, 1)[0], 0xFF);
  EXPECT_EQ(ReadBytes(0x1FFF, 2), (std::vector<uint8_t>{0xFF, 0x00}));
  host_->Frame(Addressed(0xD8, 0x8000));  // no write enable
  // No clock advance is needed before this read, since the refused erase starts no busy time.
  EXPECT_EQ(ReadBytes(0x8000, 1)[0], 0x00);
  host_->WriteEnable();
  host_->Frame({0xC7});
  EXPECT_EQ(host_->Status() & 1, 1);
  EXPECT_EQ(part_->Stats().chip_erases, 1u);
  // The chip erase lasts exactly 8000000 units; one unit earlier the busy bit must still be set.
  FlashMachine::Advance(7999999);
  EXPECT_EQ(host_->Status() & 1, 1);
  FlashMachine::Advance(1);
  EXPECT_EQ(host_->Status(), 0x00);
  for (uint8_t byte : part_->Contents()) ASSERT_EQ(byte, 0xFF);
}

TEST_F(SerialFlash, StuckBusyBitIgnoresEverythingButTheStatusRead) {
  part_->SetStuckBusy(true);
  host_->WriteEnable();
  host_->Frame(Addressed(0x02, 0, {0x00}));
  EXPECT_EQ(host_->Frame({0x9F}, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  FlashMachine::Advance(10000000);
  // 0x01 and not 0x03: the write enable was ignored too, so the latch never got set.
  EXPECT_EQ(host_->Status(), 0x01);
  part_->SetStuckBusy(false);
  // Releasing the fault does not run the program sent in the meantime; the byte is still erased.
  EXPECT_EQ(ReadBytes(0, 1)[0], 0xFF);
}

TEST_F(SerialFlash, FrameEndingInsideAByteIsIgnored) {
  // Select and Out are used directly because Frame gives no chance to add a clock pulse before the
  // deselect.
  host_->Select(true);
  host_->Out(0x06);
  host_->Select(false);
  host_->Select(true);
  for (uint8_t byte : Addressed(0x02, 0, {0x00})) host_->Out(byte);
  // One stray clock before deselecting.
  bus_->Write32(0x1C, bus_->Read32(0x1C) | 0x1);
  // Bit 0 of this register is the clock. Raising and lowering it shifts one bit into a new byte,
  // so the deselect finds an incomplete byte and the program is dropped although the latch was
  // set.
  bus_->Write32(0x1C, bus_->Read32(0x1C) & ~0x1u);
  host_->Select(false);
  EXPECT_EQ(ReadBytes(0, 1)[0], 0xFF);
  EXPECT_EQ(part_->Stats().ignored, 1u);
}

TEST_F(SerialFlash, ReadRunsOnAndWrapsAtTheEndOfTheArray) {
  part_->Load(0xFFFE, {0xA1, 0xA2});
  part_->Load(0, {0xB1});
  // The third byte follows address 0xFFFF and comes from address 0.
  EXPECT_EQ(ReadBytes(0xFFFE, 3), (std::vector<uint8_t>{0xA1, 0xA2, 0xB1}));
  // The 0x0B read takes one dummy byte after its address, which is why the frame ends in an extra
  // 0x00.
  EXPECT_EQ(host_->Frame({0x0B, 0x00, 0xFF, 0xFE, 0x00}, 2), (std::vector<uint8_t>{0xA1, 0xA2}));
}

TEST_F(SerialFlash, RequestIsGrantedUnlessTheFirmwareHoldsTheInterface) {
  // Bit 0x10 requests the interface and bit 0x20 shows the grant. Read, change and write back
  // keeps the other interface bits as they are.
  bus_->Write32(0x1C, bus_->Read32(0x1C) | 0x10);
  EXPECT_EQ(bus_->Read32(0x1C) & 0x20, 0x20u);
  bus_->SetFirmwareHolds(true);
  // The request bit is still set; the firmware's hold alone takes the grant away.
  EXPECT_EQ(bus_->Read32(0x1C) & 0x20, 0u);
  bus_->SetFirmwareHolds(false);
  bus_->Write32(0x1C, bus_->Read32(0x1C) & ~0x10u);
  EXPECT_EQ(bus_->Read32(0x1C) & 0x20, 0u);
}

TEST_F(SerialFlash, ControlExtensionLayoutDrivesTheSamePart) {
  Build({.manufacturer = 0x20, .device_type = 0x20, .capacity = 0x11},
        sim::SerialFlashBusLayoutCtrlExt());
  EXPECT_EQ(host_->Frame({0x9F}, 3), (std::vector<uint8_t>{0x20, 0x20, 0x11}));
  // Chip select is active low in this layout, so a set bit 0x80 means that the part is released.
  EXPECT_EQ(bus_->Read32(0x18) & 0x80, 0x80u) << "deselected after the frame";
}

TEST_F(SerialFlash, MemoryWindowReadsAndProgramsWhileWritesAreEnabled) {
  // The callback is asked again when a write arrives, so the register changes further down take
  // effect without building a new window.
  sim::SerialFlashWindow window(*part_, [this] { return bus_->WritesEnabled(); });
  part_->Load(0x10, {0x01, 0x02, 0x03, 0x04});
  // The byte at the lowest address ends up in the lowest bits.
  EXPECT_EQ(window.Read(0x10, 4), 0x04030201u);
  window.Write(0x20, 1, 0x5A);
  EXPECT_EQ(window.Read(0x20, 1), 0xFFu) << "writes disabled: dropped";
  EXPECT_EQ(window.DroppedWrites(), 1u);
  // The field is bits 4 and 5, so 0x20 puts 10b there and the 0x10 at the end puts 01b.
  bus_->Write32(0x10, 0x20);  // flash write-enable field 10b
  window.Write(0x20, 1, 0x5A);
  // Window reads return the array even while the program is running; no clock advance is needed
  // before this one.
  EXPECT_EQ(window.Read(0x20, 1), 0x5Au);
  window.Write(0x21, 1, 0x00);  // still busy with the first byte
  EXPECT_EQ(window.Read(0x21, 1), 0xFFu);
  FlashMachine::Advance(10);
  // Both bytes are taken as one access: the busy time of the first does not make the part drop the
  // second.
  window.Write(0x21, 2, 0x1234);
  EXPECT_EQ(window.Read(0x21, 2), 0x1234u);
  bus_->Write32(0x10, 0x10);  // 01b: disabled
  EXPECT_FALSE(bus_->WritesEnabled());
}

}  // namespace
