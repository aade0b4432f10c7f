// The shared and protected flash of the G115 and G116 behind the shared-flash device model
// (sim/hw/models/gigabit_shared_flash.h), opened through the library in driver access mode: the
// trial that commits a test image under each candidate's opcodes until one erases the flash, the
// part the EEPROM configures, the part the opcode register names, the parts that skip
// identification, the trial's buffer that cannot be had, and the controller's erase.
// Register offsets, bits, words and ids here are typed from the hardware's documentation, not
// taken from the module's headers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "../belmu_flash.h"
#include "gigabit_module_rig.h"
#include "sim/hw/models/gigabit_shared_flash.h"

namespace gbsharedflash {
namespace {

using gbmodule::Card;

// The cards by the opcode register value under which their part erases.
struct SharedCard {
  Card card;
  const char* opcodes;
};
// Chip erase 0x60, sector erase 0x20, 4 KB sectors, flag 0: the first candidate.
constexpr SharedCard kFirst = {{16, 0x108B, "copper", "yes"}, "0x12060"};
// Chip erase 0xC7, sector erase 0xD7, 4 KB sectors, flag 1: the second.
constexpr SharedCard kSecond = {{17, 0x108B, "copper", "yes"}, "0x5D7C7"};
// Chip erase 0x00, sector erase 0xDB, 256-byte sectors, flag 1: the third.
constexpr SharedCard kThird = {{18, 0x108B, "copper", "yes"}, "0x4DB00"};
// A part that none of the candidates erases.
constexpr SharedCard kUnknown = {{19, 0x108B, "copper", "yes"}, "0x1"};
// A G116 with the first candidate's part.
constexpr SharedCard kG116 = {{20, 0x10D3, "copper", "yes"}, "0x12060"};
constexpr SharedCard kCards[] = {kFirst, kSecond, kThird, kUnknown, kG116};

constexpr uint32_t kFlashWanted = 0x40000000, kNvmWanted = 0x20000000;
constexpr uint32_t kOpenFlags = kFlashWanted | kNvmWanted;

constexpr uint32_t kEecd = 0x10, kFla = 0x1C, kFlop = 0x103C;
constexpr uint32_t kEecdNvmValid = 1u << 8, kEecdFlashType = 3u << 15, kEecdUnlocked = 1u << 25;

simtest::MachineDescription SharedFlashDescription() {
  simtest::MachineDescription d = gbmodule::BaseMachine();
  for (const SharedCard& c : kCards) {
    d.Pci(gbmodule::Location(c.card))
        .Vendor(0x8086)
        .Device(c.card.id)
        .Class(0x020000)
        .Subsystem(0x8086, 0x1083)
        .Revision(0x01)
        .Bar(0, "mem32 128K registers")
        .Bar(1, "mem32 8K flash")
        .Bar(2, "io 32 io")
        .Bar(3, "mem32 16K msix")  // a third memory resource: the G116 takes its window then
        .Capabilities("pm, msi, pcie")
        .PcieType("endpoint")
        .Model("gigabit-shared-flash")
        .Set("flash_size", "0x2000")
        .Set("flash_opcodes", c.opcodes);
  }
  return d;
}

class ModuleFlashSharedTrial : public gbmodule::ModuleTest {
 protected:
  void SetUp() override {
    hwqtest::ResetPlatform();
    hwqtest::UseMachine(SharedFlashDescription());
    // The window's programs and the shadow RAM's command registers answer with side effects.
    hwqtest::SetDirectAccessMode(false);
    // The trial's traces alone: a register trace for each of its thousands of accesses costs
    // more than the accesses.
    HwqSetDebugMask(0x10200);
  }
  void TearDown() override {
    hwqtest::FailAllocationsAfter(-1);
    gbmodule::ModuleTest::TearDown();
    hwqtest::SetDirectAccessMode(true);
  }

  static sim::GigabitSharedFlashFunction& Shared(const SharedCard& c) {
    sim::GigabitSharedFlashModels* models =
        sim::FindGigabitSharedFlashModels(sim::Machine::Current());
    sim::GigabitSharedFlashFunction* f =
        models != nullptr ? models->Find({0, 0, static_cast<uint8_t>(c.card.device), 0}) : nullptr;
    if (f == nullptr) throw std::runtime_error("no shared-flash model behind the function");
    return *f;
  }
  static uint8_t FlashByte(const SharedCard& c, uint32_t offset) {
    return Shared(c).Part().Contents().at(offset);
  }
  // The flash as the hardware leaves it before a test: erased, a mark at each bank's trial byte.
  static void MarkFlash(const SharedCard& c) {
    Shared(c).Part().Fill(0xFF);
    Shared(c).Part().Load(0x46, {0x5A});
    Shared(c).Part().Load(0x1046, {0x5A});
  }
};

// One trial with a part that erases under each candidate in turn, and a G116: each is a test of
// its own, since a trial writes the whole shadow RAM through the command registers.
struct TrialCase {
  SharedCard card;
  uint16_t id;
  const char* name;
  uint32_t flop;
  unsigned commits;
};
const TrialCase kTrialCases[] = {
    {kFirst, 0xBF86, "Protected SST Flash", 0x12060, 1},
    {kSecond, 0x9D86, "Protected PMC Flash", 0x5D7C7, 2},
    {kThird, 0x2086, "Protected Numonyx Flash", 0x4DB00, 3},
    {kG116, 0xBF86, "Protected SST Flash", 0x12060, 1},
};

class ModuleFlashSharedTrialFound : public ModuleFlashSharedTrial,
                                    public ::testing::WithParamInterface<TrialCase> {};

TEST_P(ModuleFlashSharedTrialFound, TheCandidateWhoseCommitErasesTheFlashNamesThePart) {
  const TrialCase& c = GetParam();
  MarkFlash(c.card);
  hwqtest::ClearDebugLines();
  HWQ_ADAPTER_HANDLE handle = Open(c.card.card, kOpenFlags);
  ASSERT_NE(handle, nullptr);
  HWQ_FLASH_INFO info{};
  EXPECT_EQ(HwqGetFlashInformation(handle, &info), HWQ_SUCCESS);
  EXPECT_EQ(info.FlashId, c.id);
  EXPECT_EQ(info.PhysicalSize, 0x100000u) << "the trial's size";
  EXPECT_STREQ(info.PartInfo.Name, c.name);
  EXPECT_EQ(info.UsableSize, 0x2000u) << "as much of the window as the mapping granted";
  EXPECT_NE(info.MappedWindow, nullptr);
  EXPECT_TRUE(hwqtest::Printed("using protected flash trial and error mechanism"));
  EXPECT_TRUE(hwqtest::Printed("Filling and committing shadow RAM with test image"));

  sim::GigabitSharedFlashFunction& model = Shared(c.card);
  EXPECT_EQ(model.Commits(), c.commits);
  EXPECT_EQ(model.ErasingCommits(), 1u);
  EXPECT_EQ(model.Registers().Peek(kFlop), c.flop);
  // The trial's opcode words in the shadow RAM: sector erase << 8, and the sector size bit.
  EXPECT_EQ(model.ShadowWord(0x11), (c.flop & 0xFF00));
  EXPECT_EQ(model.ShadowWord(0x12), ((c.flop >> 16) & 1) << 2 | 0x7E10);
  // The committed bank holds the test image; the trial's zero in bank 1 stays.
  EXPECT_EQ(FlashByte(c.card, 0x46), 0xFF);
  EXPECT_EQ(FlashByte(c.card, 0x1046), 0x00);
  EXPECT_EQ(FlashByte(c.card, 0), 0x88);
  EXPECT_EQ(FlashByte(c.card, 1), 0x88);
  EXPECT_EQ(FlashByte(c.card, 4), 0x87);
  // Words of the image, and the fill beyond it.
  const uint16_t image[][2] = {{0, 0x8888},  {2, 0x8887},   {3, 0x0B30},  {13, 0x108B},
                               {36, 0x4D01}, {51, 0x4007},  {66, 0x108D}, {79, 0x000C},
                               {80, 0xFFFF}, {2047, 0xFFFF}};
  for (const auto& w : image) EXPECT_EQ(model.ShadowWord(w[0]), w[1]) << w[0];
  // The window reads the flash: byte 6 is the low byte of word 3.
  uint8_t value = 0;
  EXPECT_EQ(HwqReadFlash8(handle, 6, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x30);
}

INSTANTIATE_TEST_SUITE_P(Candidates, ModuleFlashSharedTrialFound, ::testing::ValuesIn(kTrialCases));

TEST_F(ModuleFlashSharedTrial, APartNoCandidateErasesIsNoFlashAndKeepsItsBytes) {
  MarkFlash(kUnknown);
  HWQ_ADAPTER_HANDLE handle = Open(kUnknown.card, kOpenFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->FlashInfo.FlashId, 0xFFFF);
  EXPECT_EQ(handle->FlashInfo.PhysicalSize, 0u);
  EXPECT_EQ(handle->FlashInfo.UsableSize, 0u);
  EXPECT_EQ(handle->FlashInfo.MappedWindow, nullptr);
  EXPECT_EQ(Shared(kUnknown).Commits(), 3u) << "all three candidates tried";
  EXPECT_EQ(Shared(kUnknown).ErasingCommits(), 0u);
  // Without an erase the commits could only clear bits: the trial's zeros stay.
  EXPECT_EQ(FlashByte(kUnknown, 0x46), 0x00);
  EXPECT_EQ(FlashByte(kUnknown, 0x1046), 0x00);
  // Without a window every flash slot identifies again, and answers no flash.
  uint32_t size = 1;
  EXPECT_EQ(HwqGetFlashSize(handle, &size), 0xC86A200Du);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Shared(kUnknown).Commits(), 6u);
}

TEST_F(ModuleFlashSharedTrial, TheTrialWithoutItsBufferAnswersAndTouchesNothing) {
  HWQ_ADAPTER_HANDLE handle = Open(kFirst.card, kOpenFlags);
  ASSERT_NE(handle, nullptr);
  MarkFlash(kFirst);
  const unsigned commits = Shared(kFirst).Commits();
  Shared(kFirst).SetShadowWord(0, 0x1234);
  hwqtest::FailAllocationsAfter(0);
  EXPECT_EQ(_HwqBelmuGetN101FlashIdAndSize(handle), 0xC86A2014u);
  hwqtest::FailAllocationsAfter(-1);
  EXPECT_EQ(Shared(kFirst).Commits(), commits);
  EXPECT_EQ(Shared(kFirst).ShadowWord(0), 0x1234);
  EXPECT_EQ(FlashByte(kFirst, 0x46), 0x5A);
  EXPECT_EQ(FlashByte(kFirst, 0x1046), 0x5A);
}

TEST_F(ModuleFlashSharedTrial, AValidEepromNamesThePartByItsChipEraseOpcode) {
  Shared(kFirst).Registers().SetBits(kEecd, kEecdNvmValid);
  HWQ_ADAPTER_HANDLE handle = Open(kFirst.card, kOpenFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Shared(kFirst).Commits(), 0u) << "no trial on a valid EEPROM";
  struct Case {
    uint32_t flop;
    uint16_t id;
  };
  const Case cases[] = {{0x62, 0x1F86},
                        {0x60, 0xBF86},
                        {0xC7, 0x9D86},
                        {0x00, 0x2086},
                        {0x55, 0xFDFD}};  // other: the generic row
  for (const Case& c : cases) {
    Shared(kFirst).Registers().Poke(kFlop, 0xAB00 | c.flop);
    EXPECT_EQ(_HwqBelmuGetConfiguredN101FlashIdAndSize(handle), HWQ_SUCCESS);
    EXPECT_EQ(handle->FlashInfo.FlashId, c.id) << std::hex << c.flop;
    // 128 << size code 6 in EECD bits 11-14.
    EXPECT_EQ(handle->FlashInfo.PhysicalSize, 0x2000u);
  }
}

TEST_F(ModuleFlashSharedTrial, ALockedPartIsNamedByTheOpcodeRegister) {
  Shared(kFirst).Registers().ClearBits(kEecd, kEecdUnlocked);
  Shared(kFirst).Registers().Poke(kFlop, 0xD7C7);
  hwqtest::ClearDebugLines();
  HwqSetDebugMask(0x200);
  HWQ_ADAPTER_HANDLE handle = Open(kFirst.card, kOpenFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(
      hwqtest::Printed("Shared and protected flash. Reading configuration data from register set"));
  EXPECT_EQ(Shared(kFirst).Commits(), 0u);
  EXPECT_EQ(handle->FlashInfo.FlashId, 0x8086);
  EXPECT_EQ(handle->FlashInfo.PhysicalSize, 0x80000u);
  struct Case {
    uint32_t flop;
    HWQ_STATUS status;
    uint16_t id;
  };
  const Case cases[] = {{0x2060, HWQ_SUCCESS, 0xBF00},
                        {0xD7C7, HWQ_SUCCESS, 0x9D00},
                        {0xDB00, HWQ_SUCCESS, 0x2000},
                        {0x5500, 0x086A200E, 0}};
  for (const Case& c : cases) {
    Shared(kFirst).Registers().Poke(kFlop, c.flop);
    handle->FlashInfo.PartInfo.Id = 0;
    EXPECT_EQ(_HwqBelmuGetN101FlashIdFromRegisterSet(handle), c.status) << std::hex << c.flop;
    EXPECT_EQ(handle->FlashInfo.PartInfo.Id, c.id) << std::hex << c.flop;
    if (c.status == HWQ_SUCCESS) {
      EXPECT_EQ(handle->FlashInfo.PartInfo.Size, 0x80000u);
    }
  }
}

TEST_F(ModuleFlashSharedTrial, NoTrialWhenFlashIsNotWantedOrTheNvmIsNoFlash) {
  HWQ_ADAPTER_HANDLE unwanted = Open(kFirst.card, kNvmWanted);
  ASSERT_NE(unwanted, nullptr);
  uint32_t size = 1;
  EXPECT_EQ(HwqGetFlashSize(unwanted, &size), 0xC86A200Du);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Shared(kFirst).Commits(), 0u);
  Release(unwanted);

  // EECD bits 15-16 not both set: the NVM is an EEPROM, the flash is none of the module's.
  Shared(kFirst).Registers().ClearBits(kEecd, kEecdFlashType);
  HWQ_ADAPTER_HANDLE eeprom = Open(kFirst.card, kOpenFlags);
  ASSERT_NE(eeprom, nullptr);
  EXPECT_EQ(eeprom->FlashInfo.FlashId, 0);
  EXPECT_EQ(eeprom->FlashInfo.PhysicalSize, 0u);
  EXPECT_EQ(eeprom->FlashInfo.UsableSize, 0u);
  EXPECT_EQ(eeprom->FlashInfo.MappedWindow, nullptr);
  EXPECT_EQ(Shared(kFirst).Commits(), 0u);
}

TEST_F(ModuleFlashSharedTrial, TheControllerErasesAnIdentifiedPartAndRefusesALockedOne) {
  HWQ_ADAPTER_HANDLE handle = Open(kFirst.card, kOpenFlags);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(handle->FlashInfo.FlashId, 0xBF86);
  Shared(kFirst).Part().Fill(0x00);
  Shared(kFirst).Registers().EnableLog(true);
  EXPECT_EQ(HwqEraseFlashImage(handle), HWQ_SUCCESS);
  const std::vector<uint8_t> all = Shared(kFirst).Part().Contents();
  EXPECT_EQ(std::count(all.begin(), all.end(), 0xFF), static_cast<long>(all.size()));
  bool erase_written = false;
  for (const sim::RegisterAccess& a : Shared(kFirst).Registers().Log())
    erase_written |= a.write && a.offset == kFla && (a.value & 0x80000000u) != 0;
  EXPECT_TRUE(erase_written) << "FLA bit 31";
  EXPECT_EQ((Shared(kFirst).Registers().Peek(kEecd) >> 4) & 3, 1u) << "writes disabled after";

  // EECD bit 25 clear: the controller does not erase.
  Shared(kFirst).Part().Fill(0x00);
  Shared(kFirst).Registers().ClearBits(kEecd, kEecdUnlocked);
  EXPECT_EQ(HwqEraseFlashImage(handle), 0xC86A2011u);
  EXPECT_EQ(FlashByte(kFirst, 0), 0x00);
}

TEST_F(ModuleFlashSharedTrial, TheG116KeepsItsShadowRamOutOfImageOffsets) {
  HWQ_ADAPTER_HANDLE g116 = Open(kG116.card, kNvmWanted);
  HWQ_ADAPTER_HANDLE g115 = Open(kFirst.card, kNvmWanted);
  ASSERT_NE(g116, nullptr);
  ASSERT_NE(g115, nullptr);
  struct Case {
    HWQ_ADAPTER_HANDLE handle;
    uint32_t given, expected;
  };
  const Case cases[] = {{g116, 0, 8192}, {g116, 0x100, 0x2100}, {g115, 0, 0}, {g115, 0x100, 0x100}};
  for (const Case& c : cases) {
    uint32_t offset = c.given;
    EXPECT_EQ(_HwqBelmuGetFlashImageStartOffset(c.handle, &offset), HWQ_SUCCESS);
    EXPECT_EQ(offset, c.expected) << std::hex << c.given;
  }
}

TEST_F(ModuleFlashSharedTrial, TheG116ChecksumUpdateRepairsItsFlashWords) {
  HwqSetDebugMask(0x40000 | 0x10200);
  HWQ_ADAPTER_HANDLE g116 = Open(kG116.card, kOpenFlags);
  ASSERT_NE(g116, nullptr);
  // The first candidate's part: sector erase opcode 0x20, 4 KB small sectors.
  ASSERT_EQ(g116->FlashInfo.FlashId, 0xBF86);
  const char kOpcode[] = "  Fixing word 11h, was incorrect sector erase opcode.\n";
  const char kSize[] = "  Fixing word 12h, was incorrect sector erase size.\n";
  const char kFlop[] = "  Fixing word 12h, setting FLOP loaded from NVM.\n";
  const char kNvmId[] = "  Fixing word 15h, disabling HW NVM ID.\n";
  struct Case {
    uint16_t w11, w12, w15;  // before
    uint16_t e11, e12, e15;  // after
    std::vector<const char*> traces;
  };
  const Case cases[] = {
      {0x5511, 0x0008, 0x0081, 0x2011, 0x0084, 0x0001, {kOpcode, kSize, kFlop, kNvmId}},
      {0x2011, 0x0084, 0x0001, 0x2011, 0x0084, 0x0001, {}},
      {0x20FF, 0x0004, 0x0000, 0x20FF, 0x0084, 0x0000, {kFlop}},
      {0x2000, 0x00CC, 0x0080, 0x2000, 0x00C4, 0x0000, {kSize, kNvmId}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.w11 << " " << c.w12 << " " << c.w15);
    Shared(kG116).SetShadowWord(0x11, c.w11);
    Shared(kG116).SetShadowWord(0x12, c.w12);
    Shared(kG116).SetShadowWord(0x15, c.w15);
    hwqtest::ClearDebugLines();
    EXPECT_EQ(HwqUpdateEepromChecksum(g116), HWQ_SUCCESS);
    EXPECT_TRUE(hwqtest::Printed("Checking and updating G116 flash OpCodes\n"));
    EXPECT_EQ(Shared(kG116).ShadowWord(0x11), c.e11);
    EXPECT_EQ(Shared(kG116).ShadowWord(0x12), c.e12);
    EXPECT_EQ(Shared(kG116).ShadowWord(0x15), c.e15);
    for (const char* trace : {kOpcode, kSize, kFlop, kNvmId}) {
      const bool expected = std::find(c.traces.begin(), c.traces.end(), trace) != c.traces.end();
      EXPECT_EQ(hwqtest::Printed(trace), expected) << trace;
    }
  }
}

TEST_F(ModuleFlashSharedTrial, AG116ImageIsAdaptedToTheFlashPartBeforeItIsWritten) {
  HWQ_ADAPTER_HANDLE g116 = Open(kG116.card, kOpenFlags);
  ASSERT_NE(g116, nullptr);
  // The first candidate's part (chip erase 0x60, sector erase 0x20, 4 KB sectors), sized 1 MB by
  // the trial.
  ASSERT_EQ(g116->FlashInfo.FlashId, 0xBF86);
  ASSERT_EQ(g116->FlashInfo.PhysicalSize, 0x100000u);
  std::vector<uint16_t> image(0x80, 0x0000);
  image[0x0F] = 0x0F55;
  image[0x11] = 0x5511;
  image[0x12] = 0x00FF;
  image[0x4A] = 0x1234;
  image[0x20] = 0xBEEF;  // an ordinary word goes through as it is
  ASSERT_EQ(
      HwqWriteEepromImage(g116, image.data(), static_cast<uint32_t>(image.size()), 1, nullptr),
      HWQ_SUCCESS);
  EXPECT_EQ(Shared(kG116).ShadowWord(0x11), 0x2011) << "the small-sector erase opcode";
  // Bit 4 and bits 0, 1 and 6 kept, 0x7E00, 4 for 4 KB sectors, and bits 7 and 4 on the G116.
  EXPECT_EQ(Shared(kG116).ShadowWord(0x12), 0x7ED7);
  // Bits 8 and up: 1 MB is 2^13 units of 128 bytes.
  EXPECT_EQ(Shared(kG116).ShadowWord(0x0F), 0x0D55);
  EXPECT_EQ(Shared(kG116).ShadowWord(0x4A), 0x6000) << "the chip-erase opcode";
  EXPECT_EQ(Shared(kG116).ShadowWord(0x20), 0xBEEF);

  // The G115 adapts words 0x11 and 0x12 alone, without the G116's bits 7 and 4.
  HWQ_ADAPTER_HANDLE g115 = Open(kFirst.card, kOpenFlags);
  ASSERT_NE(g115, nullptr);
  ASSERT_EQ(g115->FlashInfo.FlashId, 0xBF86);
  image[0x0F] = 0x0F55;
  image[0x11] = 0x5511;
  image[0x12] = 0x00FF;
  image[0x4A] = 0x1204;  // the caller's image was adapted in place (bit 5 the shared code's)
  ASSERT_EQ(
      HwqWriteEepromImage(g115, image.data(), static_cast<uint32_t>(image.size()), 1, nullptr),
      HWQ_SUCCESS);
  EXPECT_EQ(Shared(kFirst).ShadowWord(0x11), 0x2011);
  EXPECT_EQ(Shared(kFirst).ShadowWord(0x12), 0x7E57);
  EXPECT_EQ(Shared(kFirst).ShadowWord(0x0F), 0x0F55);
  EXPECT_EQ(Shared(kFirst).ShadowWord(0x4A), 0x1204);
}

}  // namespace
}  // namespace gbsharedflash
