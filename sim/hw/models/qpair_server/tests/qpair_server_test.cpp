// The queue-pair NIC model as software reaches it: the card's EEPROM image and its section chain,
// the indirect windows into the card's register space, MDIO frames with their completion bit,
// the flash controller, and the queue engine's control commands with completion credits.
// Offsets and bits are the card's, written out here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/hw/models/qpair_server.h"
#include "sim/hw/physmem.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"

namespace {

constexpr uint32_t kEepromCommand = 0x20, kEepromData = 0x24, kFlashCommand = 0x28,
                   kFlashData = 0x2C, kWorkDoorbell = 0x40, kCqDoorbell = 0x44;

simtest::MachineDescription QpDescription(const char* phy_type,
                                          const std::string& complete_after = {}) {
  simtest::MachineDescription d = simtest::hwqdrv::TestDescription();
  for (unsigned function = 0; function < 2; ++function) {
    auto& f = d.Pci("00:06." + std::to_string(function))
                  .Vendor(0x1678)
                  .Device(0x0100)
                  .Class(0x020000)
                  .Bar(0, "mem32 4K registers")
                  .Model("qpair-server");
    if (function == 0) f.Set("mac_address", "02-00-4F-B0-00-20").Set("phy_type", phy_type);
    if (function == 0 && !complete_after.empty()) f.Set("complete_after", complete_after);
  }
  return d;
}

class QpairModel : public ::testing::Test {
 protected:
  void Use(const char* phy_type = "4", const std::string& complete_after = {}) {
    m_ = std::make_unique<simtest::hwqdrv::TestMachine>(
        "qp" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        QpDescription(phy_type, complete_after));
    models_ = sim::FindQpairNicModels(m_->machine());
    ASSERT_NE(models_, nullptr);
    ASSERT_TRUE(models_->Attach());
    f0_ = models_->Find(sim::PciLocation{0, 0, 6, 0});
    f1_ = models_->Find(sim::PciLocation{0, 0, 6, 1});
    ASSERT_NE(f0_, nullptr);
    ASSERT_NE(f1_, nullptr);
  }
  uint32_t Read(sim::QpairFunction* f, uint32_t offset) {
    return static_cast<uint32_t>(f->Registers().Read(offset, 4));
  }
  void Write(sim::QpairFunction* f, uint32_t offset, uint32_t value) {
    f->Registers().Write(offset, 4, value);
  }
  uint32_t Indirect(sim::QpairFunction* f, unsigned window, uint32_t address) {
    Write(f, 0x50 + 8 * window, address);
    return Read(f, 0x54 + 8 * window);
  }
  void SetIndirect(sim::QpairFunction* f, unsigned window, uint32_t address, uint32_t value) {
    Write(f, 0x50 + 8 * window, address);
    Write(f, 0x54 + 8 * window, value);
  }
  uint16_t EepromWord(sim::QpairFunction* f, uint32_t word) {
    Write(f, kEepromCommand, word | 0x10000);
    for (int i = 0; i < 10 && (Read(f, kEepromCommand) & 0x10000) != 0; ++i) {
    }
    return static_cast<uint16_t>(Read(f, kEepromData));
  }

  std::unique_ptr<simtest::hwqdrv::TestMachine> m_;
  sim::QpairNicModels* models_ = nullptr;
  sim::QpairFunction* f0_ = nullptr;
  sim::QpairFunction* f1_ = nullptr;
};

TEST_F(QpairModel, EepromHoldsTheSectionChainAndSection2) {
  Use("5");
  // Word 0: n = 2, section 1 at 9; its second word 0x0004: 16 words on to section 2.
  EXPECT_EQ(EepromWord(f0_, 0) & 0xFF, 2);
  EXPECT_EQ(EepromWord(f0_, 10), 0x0004);
  const uint32_t s = 25;
  EXPECT_EQ(EepromWord(f1_, s + 2), 0x5753);
  EXPECT_EQ(EepromWord(f0_, s + 5), 0x0200);
  EXPECT_EQ(EepromWord(f0_, s + 6), 0x4FB0);
  EXPECT_EQ(EepromWord(f0_, s + 7), 0x0020);
  EXPECT_EQ(EepromWord(f0_, s + 12), 0x0505);
  EXPECT_EQ(EepromWord(f0_, s + 56), 0x0001);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 64; ++i) sum = static_cast<uint16_t>(sum + EepromWord(f0_, s + i));
  EXPECT_EQ(sum, 0);
  // Writes: data first, then the command with bit 17.
  Write(f0_, kEepromData, 0xBEEF);
  Write(f0_, kEepromCommand, 700 | 0x20000);
  EXPECT_NE(Read(f0_, kEepromCommand) & 0x20000, 0u) << "busy for a poll";
  (void)Read(f0_, kEepromCommand);
  EXPECT_EQ(EepromWord(f1_, 700), 0xBEEF);
}

TEST_F(QpairModel, WindowsReachTheCardsOneIndirectSpace) {
  Use();
  SetIndirect(f0_, 0, 0x6010, 0x1234);
  EXPECT_EQ(Indirect(f1_, 1, 0x6010), 0x1234u);
  EXPECT_EQ(Indirect(f1_, 3, 0x6010), 0x1234u);
  EXPECT_EQ(Indirect(f0_, 0, 0x00A0), 0x80u);
  // Counters clear when read; link bits of both banks while the cables are in.
  f0_->Card().AddCounter(1, 0x2118, 5);
  EXPECT_EQ(Indirect(f1_, 1, 0x2318), 5u);
  EXPECT_EQ(Indirect(f1_, 1, 0x2318), 0u);
  EXPECT_EQ(Indirect(f0_, 0, 0x2800) & 0x0F0F0000u, 0x0F0F0000u);
  EXPECT_EQ(Indirect(f0_, 0, 0x2A0C) & 0xFu, 0xFu);
  f0_->Card().Phy(1).SetLink(false);
  EXPECT_EQ(Indirect(f0_, 0, 0x2A0C) & 0xFu, 0u);
}

TEST_F(QpairModel, MdioFramesReachThePortsPhy) {
  Use("4");
  // Clause 45 to PHY 1 (port 1), device 1: address 2, then read.
  SetIndirect(f1_, 0, 0x2084, 1u << 23 | 1u << 18 | 0x20000 | 2);
  EXPECT_EQ(Indirect(f1_, 1, 0x21F0) & 1, 1u);
  SetIndirect(f1_, 1, 0x21F0, 1);
  EXPECT_EQ(Indirect(f1_, 1, 0x21F0) & 1, 0u);
  SetIndirect(f1_, 0, 0x2084, 1u << 23 | 1u << 18 | 0x30020000);
  EXPECT_EQ(Indirect(f1_, 0, 0x2084) & 0xFFFF, 0x0143u);
  // The firmware starts on 1.0xC300 := 2; its heartbeat changes at every read.
  SetIndirect(f0_, 0, 0x2084, 1u << 18 | 0x20000 | 0xC300);
  SetIndirect(f0_, 0, 0x2084, 1u << 18 | 0x10020000 | 2);
  EXPECT_TRUE(f0_->Card().Phy(0).FirmwareRunning());
  SetIndirect(f0_, 0, 0x2084, 3u << 18 | 0x20000 | 0xD7EE);
  SetIndirect(f0_, 0, 0x2084, 3u << 18 | 0x30020000);
  const uint32_t first = Indirect(f0_, 0, 0x2084) & 0xFFFF;
  SetIndirect(f0_, 0, 0x2084, 3u << 18 | 0x30020000);
  EXPECT_NE(Indirect(f0_, 0, 0x2084) & 0xFFFF, first);
  // MDIO that never completes.
  f0_->Card().SetMdioNeverDone(true);
  SetIndirect(f0_, 0, 0x21F0, 1);
  SetIndirect(f0_, 0, 0x2084, 1u << 18 | 0x20000 | 2);
  EXPECT_EQ(Indirect(f0_, 0, 0x21F0) & 1, 0u);
}

TEST_F(QpairModel, ClauseTwentyTwoFramesReachTheGigabitPhy) {
  Use("2");
  SetIndirect(f0_, 0, 0x2084, 0x60000000u | 2u << 18 | 0x20000);  // read register 2
  EXPECT_EQ(Indirect(f0_, 0, 0x2084) & 0xFFFF, 0x0141u);
  SetIndirect(f0_, 0, 0x2084, 0x50000000u | 4u << 18 | 0x20000 | 0x0DE1);
  EXPECT_EQ(f0_->Card().Phy(0).C22().Peek(0, 4), 0x0DE1);
}

TEST_F(QpairModel, FlashControllerNeedsWriteEnableForEveryProgram) {
  Use();
  EXPECT_EQ(Read(f0_, kFlashCommand) & 0x7, 0x2u) << "idle, FIFO ready";
  Write(f0_, kFlashCommand, 0x0B000006);  // the dword at 4
  EXPECT_EQ(Read(f0_, kFlashData), 0x04030201u);
  Write(f0_, kFlashData, 0x11223344);
  Write(f0_, kFlashCommand, 0x02000100);  // no write enable: ignored
  Write(f0_, kFlashCommand, 0x0B000100);
  EXPECT_EQ(Read(f0_, kFlashData), 0xFFFFFFFFu);
  Write(f0_, kFlashCommand, 0x06000000);
  Write(f0_, kFlashData, 0x11223344);
  Write(f0_, kFlashCommand, 0x02000100);
  Write(f0_, kFlashCommand, 0x05000000);
  EXPECT_EQ(Read(f0_, kFlashData) & 1, 0u);
  Write(f0_, kFlashCommand, 0x0B000100);
  EXPECT_EQ(Read(f0_, kFlashData), 0x11223344u);
  f0_->Card().SetFlashStuckBusy(true);
  EXPECT_EQ(Read(f0_, kFlashCommand) & 1, 1u);
  f0_->Card().SetFlashFifoNeverReady(true);
  EXPECT_EQ(Read(f0_, kFlashCommand) & 0x6, 0u);
}

// With `complete_after = fifo 3` the controller's FIFO reads ready (bits 1-2 = 01b) once the
// driver has made two delays after the last flash command: on the third read of a loop that waits
// between its reads.
TEST_F(QpairModel, TheFifoIsReadyADescribedNumberOfDelaysAfterEachCommand) {
  Use("4", "fifo 3");
  for (uint32_t command : {0x06000000u, 0x01000000u}) {
    SCOPED_TRACE(command);
    Write(f0_, kFlashCommand, command);
    for (int delay = 0; delay < 2; ++delay) {
      EXPECT_EQ(Read(f0_, kFlashCommand) & 0x6, 0u) << delay << " delays";
      f0_->Card().DriverDelay();
    }
    EXPECT_EQ(Read(f0_, kFlashCommand) & 0x7, 0x2u);
    EXPECT_EQ(Read(f0_, kFlashCommand) & 0x7, 0x2u) << "and stays ready";
  }
  EXPECT_EQ(f0_->Card().DriverDelays(), 4u);
}

// With `complete_after = status 3` the part's write-in-progress bit reads set for the first two
// read-status commands after an erase or a program, and clear on the third.
TEST_F(QpairModel, AWriteIsInProgressForADescribedNumberOfStatusReads) {
  Use("4", "status 3");
  Write(f0_, kFlashCommand, 0x05000000);
  EXPECT_EQ(Read(f0_, kFlashData) & 1, 0u) << "nothing written yet";
  for (uint32_t write : {0x02000100u, 0xD8000000u}) {
    SCOPED_TRACE(write);
    Write(f0_, kFlashCommand, 0x06000000);
    Write(f0_, kFlashData, 0x11223344);
    Write(f0_, kFlashCommand, write);
    std::vector<uint32_t> seen;
    for (int read = 0; read < 3; ++read) {
      Write(f0_, kFlashCommand, 0x05000000);
      seen.push_back(Read(f0_, kFlashData) & 1);
    }
    // The sector erase also takes the part's own time: its last read may still find it busy.
    EXPECT_EQ(seen[0], 1u);
    EXPECT_EQ(seen[1], 1u);
    if (write == 0x02000100u) EXPECT_EQ(seen[2], 0u) << "the program is done";
  }
}

// The control QP's init block, a create-completion-queue command without an answer (the
// control queue's own), and a create-event-queue command answered once the queue has credits.
TEST_F(QpairModel, ControlCommandsAreAnsweredWhileTheQueueHasCredits) {
  Use();
  sim::PhysicalMemory& memory = m_->machine().Get<sim::PhysicalMemory>();
  const uint64_t base = 0x200000;  // free memory of the test machine
  const uint64_t init = base, ring = base + 0x1000, cq_ring = base + 0x2000,
                 eq_ring = base + 0x3000;
  const uint32_t block[4] = {0x400, 0, static_cast<uint32_t>(ring), 0};
  ASSERT_TRUE(memory.Write(init, block, sizeof(block)));
  std::vector<uint8_t> zero(0x4000, 0);
  ASSERT_TRUE(memory.Write(ring, zero.data(), zero.size()));
  SetIndirect(f0_, 0, 0x0004, 0);
  SetIndirect(f0_, 0, 0x0000, static_cast<uint32_t>(init));
  EXPECT_NE(Indirect(f0_, 0, 0x0040) & 0x100, 0u);
  auto post = [&](uint32_t index, uint32_t command, uint32_t argument, uint64_t context,
                  uint64_t physical, uint64_t completion_context) {
    uint8_t wqe[64] = {};
    std::memcpy(wqe, &command, 4);
    std::memcpy(wqe + 4, &argument, 4);
    std::memcpy(wqe + 8, &context, 8);
    std::memcpy(wqe + 24, &physical, 8);
    std::memcpy(wqe + 32, &completion_context, 8);
    ASSERT_TRUE(memory.Write(ring + 64 * index, wqe, sizeof(wqe)));
    Write(f0_, kWorkDoorbell, 0 | 0x800000 | 1u << 24);
  };
  post(0, 0x403 | 32 << 16, 0, 0xAAAA, cq_ring, 0x5555);
  EXPECT_NE(Indirect(f0_, 0, 0x0040) & 0x200, 0u);
  post(1, 0x4016, 32, 0xBBBB, eq_ring, 0);
  uint8_t completion[32] = {};
  ASSERT_TRUE(memory.Read(cq_ring, completion, sizeof(completion)));
  EXPECT_EQ(completion[31], 0) << "no credits yet: nothing written";
  Write(f0_, kCqDoorbell, 0 | 32u << 16 | 0x20000000);
  post(2, 0x4016, 32, 0xCCCC, eq_ring, 0);
  ASSERT_TRUE(memory.Read(cq_ring, completion, sizeof(completion)));
  uint32_t flags = 0, status = 1;
  uint64_t context = 0;
  std::memcpy(&flags, completion + 28, 4);
  std::memcpy(&status, completion + 24, 4);
  std::memcpy(&context, completion + 8, 8);
  EXPECT_EQ(flags, 0x80000000u | 0x100 | 22);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(context, 0xCCCCu);
  // The event queue names the control completion queue's context.
  uint64_t event = 0;
  ASSERT_TRUE(memory.Read(eq_ring, &event, 8));
  EXPECT_EQ(event, 1ull << 63 | 0x5555);
  EXPECT_EQ(f0_->Card().Commands(0), (std::vector<uint32_t>{3, 22, 22}));
}

}  // namespace

namespace {

// The setting that makes an operation take a number of polls, as every model of the NIC families
// reads it: an operation of the model's own and a count from 1.
TEST(QpairDescription, CompleteAfterNamesAnOperationAndItsPolls) {
  struct Case {
    const char* value;
    std::string message;
  };
  const std::string key = "[pci 00:06.0] complete_after: ";
  const Case cases[] = {
      {"ready 10", ""},
      {"ready 1", ""},
      {"ready 0", key + "'ready 0' is not '<operation> <polls>' (polls from 1)"},
      {"ready", key + "'ready' is not '<operation> <polls>' (polls from 1)"},
      {"ready 10 more", key + "'ready 10 more' is not '<operation> <polls>' (polls from 1)"},
      {"ready 4294967296", key + "'ready 4294967296' is not '<operation> <polls>' (polls from 1)"},
      {"flash 10000000", ""},
      {"fifo 10000000", ""},
      {"status 10000000", ""},
      {"transmit 10000", ""},
      {"receive 500", ""},
      {"attempt 8", key + "'attempt' is not one of ready, flash, fifo, status, transmit, receive"},
  };
  for (const Case& c : cases) {
    simtest::MachineDescription d;
    simtest::pci::HostBridge(d);
    d.Pci("00:06.0")
        .Vendor(0x1678)
        .Device(0x0100)
        .Class(0x020000)
        .Bar(0, "mem32 4K registers")
        .Model("qpair-server")
        .Set("complete_after", c.value);
    EXPECT_EQ(simtest::pci::DescriptionFault(d), c.message) << c.value;
  }
}

}  // namespace
