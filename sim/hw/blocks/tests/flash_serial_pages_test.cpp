// Page-addressed serial flash parts: 528-byte pages addressed by page and byte until the
// power-of-two command takes effect at the next power cycle, the status register, page program
// with its built-in erase, block and chip erase.
#include <gtest/gtest.h>

#include <memory>

#include "sim/testing/flash_machine.h"

namespace {

using simtest::flash::FlashMachine;
using simtest::flash::SpiHost;

// Sends the address as 24 bits, high byte first. While pages have 528 bytes, callers pass page <<
// 10 | byte: page 3, byte 520 is 0xE08 and goes out as 00 0E 08. After the switch to 512-byte
// pages the same three bytes hold a plain linear address.
std::vector<uint8_t> PageFrame(uint8_t opcode, uint32_t address, std::vector<uint8_t> data = {}) {
  std::vector<uint8_t> frame = {opcode, static_cast<uint8_t>(address >> 16),
                                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

class PagedFlash : public ::testing::Test {
 protected:
  void Build(sim::SerialFlashConfig config) {
    part_ = std::make_unique<sim::SerialFlashPart>(config, FlashMachine::Clock());
    bus_ = std::make_unique<sim::SerialFlashBus>(*part_, sim::SerialFlashBusLayout(),
                                                 FlashMachine::Clock());
    host_ = std::make_unique<SpiHost>(*bus_);
  }
  void SetUp() override {
    // The configured size counts 512 bytes a page even though the part starts with 528: 64 * 512
    // here gives 64 pages, which hold 64 * 528 bytes.
    Build({.size = 64 * 512, .manufacturer = 0x1F, .device_type = 0x27, .capacity = 0x01,
           .page_addressed = true});
  }
  uint8_t Status() { return host_->Frame({0xD7}, 1)[0]; }
  // Bit 7 is set when the part is ready, so the loop runs while it is clear. The limit of 1000
  // steps makes a part that stays busy end the wait instead of hanging the test.
  void WaitReady() {
    for (int i = 0; i < 1000 && (Status() & 0x80) == 0; ++i) FlashMachine::Advance(1000);
  }

  FlashMachine machine_{"paged"};
  // Members are destroyed in reverse order of declaration, so the host goes before the bus it
  // drives and the bus before its part. Keep this order.
  std::unique_ptr<sim::SerialFlashPart> part_;
  std::unique_ptr<sim::SerialFlashBus> bus_;
  std::unique_ptr<SpiHost> host_;
};

TEST_F(PagedFlash, IdentityAndStatusOf528BytePages) {
  EXPECT_EQ(host_->Frame({0x9F}, 3), (std::vector<uint8_t>{0x1F, 0x27, 0x01}));
  EXPECT_EQ(Status(), 0x80) << "ready, 528-byte pages";
  EXPECT_EQ(part_->PageSize(), 528u);
  EXPECT_EQ(part_->Contents().size(), 64u * 528);
}

TEST_F(PagedFlash, ProgramErasesThePageAndReadsGoByPageAndByte) {
  // Zeros first, so that each 0xFF read back later must come from the erase built into the program
  // command.
  part_->Load(3 * 528, std::vector<uint8_t>(528, 0x00));
  host_->Frame(
      PageFrame(0x82, 3u << 10 | 520, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}));
  EXPECT_EQ(Status() & 0x80, 0) << "busy while the page is erased and programmed";
  WaitReady();
  // Bytes 520-527 of page 3, then the column wraps to byte 0 of the same page.
  EXPECT_EQ(host_->Frame(PageFrame(0x03, 3u << 10 | 519), 10),
            (std::vector<uint8_t>{0xFF, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xFF}));
  EXPECT_EQ(host_->Frame(PageFrame(0x03, 3u << 10), 2), (std::vector<uint8_t>{0xA9, 0xFF}))
      << "the rest of the page was erased";
  // Contents() packs the pages without gaps, unlike the bus addresses: page 3, byte 520 is index
  // 2104 here but address 3592 on the bus.
  EXPECT_EQ(part_->Contents()[3 * 528 + 520], 0xA1);
  EXPECT_EQ(part_->Stats().page_programs, 1u);
}

TEST_F(PagedFlash, PowerOfTwoCommandWaitsForAPowerCycle) {
  // Offset 528 is byte 0 of page 1. It is read at 1 << 10 before the power cycle and at 512 after
  // it, so data stay with their page when the page size changes.
  part_->Load(528, {0x11, 0x22});
  host_->Frame({0x3D, 0x2A, 0x80, 0xA6});
  EXPECT_TRUE(part_->PowerOfTwoPending());
  EXPECT_EQ(part_->PageSize(), 528u) << "still 528 until the power cycle";
  EXPECT_EQ(host_->Frame(PageFrame(0x03, 1u << 10), 2), (std::vector<uint8_t>{0x11, 0x22}));
  part_->PowerCycle();
  EXPECT_EQ(part_->PageSize(), 512u);
  EXPECT_EQ(Status(), 0x81);
  EXPECT_EQ(host_->Frame(PageFrame(0x03, 512), 2), (std::vector<uint8_t>{0x11, 0x22})) << "linear";
  // Page 2 now covers 1024 to 1535. The values 1 and 2 fill its last two bytes and 3 wraps to
  // 1024.
  host_->Frame(PageFrame(0x82, 1024 + 510, {1, 2, 3}));
  WaitReady();
  EXPECT_EQ(host_->Frame(PageFrame(0x03, 1024), 1), (std::vector<uint8_t>{3})) << "wraps at 512";
  // A wrong sequence changes nothing.
  Build({.size = 64 * 512, .page_addressed = true});
  host_->Frame({0x3D, 0x2A, 0x80, 0xA7});
  EXPECT_FALSE(part_->PowerOfTwoPending());
}

TEST_F(PagedFlash, BlockAndChipErase) {
  part_->Fill(0x00);
  // Page 9 is deliberately not the first of its block: the erase covers the whole group of eight,
  // bytes 4224 to 8447, and the four checks below sit on both sides of each edge.
  host_->Frame(PageFrame(0x50, 9u << 10));  // pages 8-15
  WaitReady();
  const std::vector<uint8_t> bytes = part_->Contents();
  EXPECT_EQ(bytes[8 * 528 - 1], 0x00);
  EXPECT_EQ(bytes[8 * 528], 0xFF);
  EXPECT_EQ(bytes[16 * 528 - 1], 0xFF);
  EXPECT_EQ(bytes[16 * 528], 0x00);
  host_->Frame({0xC7, 0x94, 0x80, 0x9A});
  WaitReady();
  EXPECT_EQ(part_->Contents()[0], 0xFF);
  EXPECT_EQ(part_->Stats().chip_erases, 1u);
}

TEST_F(PagedFlash, ProtectedPartIgnoresChanges) {
  Build({.size = 64 * 512, .page_addressed = true, .sector_protection = true});
  part_->Fill(0x00);
  host_->Frame(PageFrame(0x82, 0, {0x55}));
  host_->Frame({0xC7});
  // Bit 7 still reads ready, so neither refused command started a cycle; bit 1 shows the sector
  // protection and bit 0 stays clear for 528-byte pages.
  EXPECT_EQ(Status(), 0x82);
  EXPECT_EQ(part_->Contents()[0], 0x00);
  EXPECT_EQ(part_->Stats().ignored, 2u);
}

}  // namespace
