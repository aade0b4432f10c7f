// Flash part identification against the simulated serial part: every row of the part table by
// its JEDEC answer, the refinements by capacity byte, the older identification commands, the
// unlock of protected parts, unknown identities, and parallel identification.
#include <cstring>

#include "flash_test_rig.h"

namespace {

using hwqtest::flash::FlashTest;

uint32_t ExpectedSize(const HWQ_FLASH_PART& row, uint8_t capacity) {
  if (row.Size != 0) return row.Size;
  if ((row.Id >> 8) == 0x1F) return capacity * 0x20000u;
  return capacity < 32 ? 1u << capacity : 0;
}

sim::SerialFlashConfig Jedec(uint16_t id, uint8_t capacity, uint8_t status = 0) {
  return {.size = 0x10000,
          .manufacturer = static_cast<uint8_t>(id >> 8),
          .device_type = static_cast<uint8_t>(id),
          .capacity = capacity,
          .power_up_status = status};
}

TEST(FlashPartTable, RowsAndLookUp) {
  hwqtest::ResetPlatform();
  EXPECT_EQ(FlashPartTable[0].Id, 0xFDFD);
  EXPECT_STREQ(FlashPartTable[0].Name, "Generic JEDEC Flash");
  EXPECT_EQ(FlashPartTable[58].Id, 0xFEFE);
  EXPECT_STREQ(FlashPartTable[58].Name, "40G Protected Flash");
  for (int row = 36; row <= 39; ++row) EXPECT_EQ(FlashPartTable[row].LargeSectorSize, 0x1000Au);
  EXPECT_STREQ(FlashPartTable[52].Name, "EON EN25Q  Family");
  // Two rows share the name "Protected SST Flash" but not the id; each id finds its own row.
  uint16_t id = 0xBF00;
  const HWQ_FLASH_PART* row = nullptr;
  EXPECT_TRUE(HwqGetFlashPartInfo(&id, &row));
  EXPECT_EQ(row, &FlashPartTable[49]);
  EXPECT_EQ(row->Kind, 2u);
  EXPECT_TRUE(hwqtest::Printed("Trying to find FlashID: 0xbf00\n"));

  id = 0x1234;
  EXPECT_FALSE(HwqGetFlashPartInfo(&id, &row));
  EXPECT_EQ(id, 0xFDFD);
  EXPECT_EQ(row, &FlashPartTable[0]);
  EXPECT_TRUE(hwqtest::Printed("Flash ID not found, assuming generic flash\n"));
  EXPECT_FALSE(HwqGetFlashPartInfo(nullptr, &row));
}

TEST(FlashPartTable, ParallelSizes) {
  struct Case {
    uint16_t id;
    uint32_t size;
  };
  for (const Case& c :
       {Case{0x1FDC, 0x8000}, Case{0x31B9, 0x8000}, Case{0xBFD4, 0x10000}, Case{0x2027, 0x10000},
        Case{0x89B4, 0x20000}, Case{0x012A, 0x40000}, Case{0xBFD7, 0x80000}, Case{0xEF40, 0xFA0000},
        Case{0x1234, 0}, Case{0x0000, 0}}) {
    EXPECT_EQ(_HwqGetParallelFlashSize(c.id), c.size) << std::hex << c.id;
  }
}

class FlashParts : public FlashTest {};

TEST_F(FlashParts, EveryRowIsIdentifiedFromItsJedecAnswer) {
  for (uint32_t index = 0; index < HWQ_FLASH_PART_ROWS; ++index) {
    const HWQ_FLASH_PART& row = FlashPartTable[index];
    // The capacity byte keeps the family ids 0x2020 and 0x2080 unrefined.
    const uint8_t capacity = row.Id == 0x2020 ? 0x18 : 0x14;
    UseSerialPart(Jedec(row.Id, capacity, 0x1C));
    adapter_->FlashInfo = {};
    InstallSerialBus();
    ASSERT_EQ(HwqDetectFlash(adapter_), HWQ_SUCCESS) << "row " << index;
    const HWQ_FLASH_INFO& flash = adapter_->FlashInfo;
    EXPECT_EQ(flash.FlashId, row.Id) << "row " << index;
    EXPECT_EQ(flash.InformationSet, 1);
    EXPECT_STREQ(flash.PartInfo.Name, row.Name);
    EXPECT_EQ(flash.PhysicalSize, ExpectedSize(row, capacity)) << "row " << index;
    EXPECT_EQ(flash.PartInfo.Size, flash.PhysicalSize);
    EXPECT_EQ(flash.PartInfo.SmallSectorEraseOpcode, row.SmallSectorEraseOpcode);
    EXPECT_EQ(flash.PartInfo.ProgramOpcode, row.ProgramOpcode);
    // Rows with the unlock flag clear the power-up protection of the part.
    EXPECT_EQ(part_->Status(), row.UnlockFlag == 1 ? 0x00 : 0x1C) << "row " << index;
  }
}

TEST_F(FlashParts, CapacityByteRefinesFamiliesAndGivesSizes) {
  struct Case {
    uint16_t jedec;
    uint8_t capacity;
    uint16_t id;
    const char* name;
    uint32_t size;
  };
  const Case cases[] = {
      {0x2020, 0x10, 0x20FC, "Numonyx M25P05", 0x10000},
      {0x2020, 0x11, 0x20FD, "Numonyx M25P10", 0x20000},
      {0x2020, 0x12, 0x20FE, "Numonyx M25P", 0x40000},
      {0x2020, 0x17, 0x20FE, "Numonyx M25P", 0x800000},
      {0x2020, 0x18, 0x2020, "Numonyx M25P Family", 0x1000000},
      {0x2080, 0x15, 0x20FB, "Numonyx M25PE16", 0x200000},
      {0x2080, 0x14, 0x2080, "Numonyx M25PE Family", 0x100000},
      {0x1F66, 0x04, 0x1F66, "Atmel 25FS Family", 0x80000},
      {0xEF40, 0x16, 0xEF40, "Winbond W25Q Family", 0x400000},
      {0xEF40, 0x1F, 0xEF40, "Winbond W25Q Family", 0x80000000u},
      // A capacity byte of 32 or more names no size: the size is unknown.
      {0xEF40, 0x20, 0xEF40, "Winbond W25Q Family", 0},
      {0xC220, 0xFF, 0xC220, "MX 25L Family", 0},
      {0x1F66, 0xFF, 0x1F66, "Atmel 25FS Family", 0xFF * 0x20000u},
  };
  for (const Case& c : cases) {
    UseSerialPart(Jedec(c.jedec, c.capacity));
    InstallSerialBus();
    adapter_->FlashInfo.InformationSet = 0;
    ASSERT_EQ(HwqDetectFlash(adapter_), HWQ_SUCCESS) << c.name;
    EXPECT_EQ(adapter_->FlashInfo.FlashId, c.id) << std::hex << c.jedec << " " << +c.capacity;
    EXPECT_STREQ(adapter_->FlashInfo.PartInfo.Name, c.name);
    EXPECT_EQ(adapter_->FlashInfo.PhysicalSize, c.size)
        << std::hex << c.jedec << " " << +c.capacity;
  }
}

TEST_F(FlashParts, UnknownSizeRefusesABitBangedImageWithoutWriting) {
  UseSerialPart(Jedec(0xEF40, 0x20));
  Identify();
  adapter_->FlashInfo.UsableSize = 0x1000;  // a family-given usable size, no window
  std::vector<uint8_t> image = Pattern(0x100);
  EXPECT_EQ(_HwqSerialFlashWriteImage(adapter_, image.data(), 0x100, 0, nullptr),
            HWQ_FLASH_DOES_NOT_EXIST);
  EXPECT_TRUE(hwqtest::Printed("Failed to read flash chip size\n"));
  EXPECT_EQ(part_->Stats().bytes_programmed, 0u);
}

TEST_F(FlashParts, OlderCommandsIdentifyPartsWithoutJedecAnswer) {
  struct Case {
    std::optional<uint16_t> id90, idAb, id15;
    uint16_t id;
    std::vector<uint8_t> opcodes;  // identification frames sent
  };
  const Case cases[] = {
      {0xBF43, std::nullopt, std::nullopt, 0xBF43, {0x9F, 0x90}},
      {std::nullopt, 0x9D7C, std::nullopt, 0x9D7C, {0x9F, 0x90, 0xAB}},
      {std::nullopt, std::nullopt, 0x20FD, 0x20FD, {0x9F, 0x90, 0xAB, 0x15}},
  };
  for (const Case& c : cases) {
    UseSerialPart({.size = 0x10000,
                   .answers_jedec = false,
                   .id_90 = c.id90,
                   .id_ab = c.idAb,
                   .id_15 = c.id15});
    InstallSerialBus();
    adapter_->FlashInfo.InformationSet = 0;
    ASSERT_EQ(HwqDetectFlash(adapter_), HWQ_SUCCESS);
    const HWQ_FLASH_PART* row = nullptr;
    uint16_t id = c.id;
    ASSERT_TRUE(HwqGetFlashPartInfo(&id, &row));
    EXPECT_EQ(adapter_->FlashInfo.FlashId, c.id);
    EXPECT_EQ(adapter_->FlashInfo.PhysicalSize, row->Size);
    std::vector<uint8_t> opcodes = Opcodes();
    opcodes.resize(std::min(opcodes.size(), c.opcodes.size()));
    EXPECT_EQ(opcodes, c.opcodes) << "stops at the first answer that matches";
  }
}

TEST_F(FlashParts, UnknownIdentityLeavesTheGenericIdAndNoPartInformation) {
  for (const sim::SerialFlashConfig& config :
       {sim::SerialFlashConfig{.size = 0x10000, .manufacturer = 0x12, .device_type = 0x34},
        sim::SerialFlashConfig{.size = 0x10000, .answers_jedec = false, .idle_level = false},
        sim::SerialFlashConfig{
            .size = 0x10000, .answers_jedec = false, .id_90 = 0x5566, .id_ab = 0x7788}}) {
    UseSerialPart(config);
    InstallSerialBus();
    adapter_->FlashInfo.InformationSet = 0;
    adapter_->FlashInfo.PhysicalSize = 0;
    EXPECT_EQ(HwqDetectFlash(adapter_), HWQ_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(adapter_->FlashInfo.FlashId, 0xFDFD);
    EXPECT_EQ(adapter_->FlashInfo.PartInfo.Id, 0xFDFD);
    EXPECT_EQ(adapter_->FlashInfo.InformationSet, 0);
    EXPECT_EQ(adapter_->FlashInfo.PhysicalSize, 0u);
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0x9F, 0x90, 0xAB, 0x15}));
  }
}

TEST_F(FlashParts, SelectingAProtectedPartUnlocksItWithTheRightEnable) {
  // Auto-address-increment parts enable the status write with 0x50, the others with 0x06.
  for (uint16_t id : {0xBF41, 0x1F44}) {
    UseSerialPart(Jedec(id, 0x14, 0x3C));
    InstallSerialBus();
    hwqtest::Driver().ClearRequests();
    ASSERT_EQ(HwqDetectFlash(adapter_), HWQ_SUCCESS);
    std::vector<sim::SerialFlashFrame> frames = part_->Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].input,
              std::vector<uint8_t>{static_cast<uint8_t>(id == 0xBF41 ? 0x50 : 0x06)});
    EXPECT_EQ(frames[2].input, (std::vector<uint8_t>{0x01, 0x02}));
    EXPECT_EQ(part_->Status(), 0x00);
    EXPECT_EQ(MillisecondDelays(), std::vector<uint32_t>{10});
  }
  // A part whose row has no unlock flag keeps its protection.
  UseSerialPart(Jedec(0x9D7E, 0x14, 0x0C));
  InstallSerialBus();
  ASSERT_EQ(HwqDetectFlash(adapter_), HWQ_SUCCESS);
  EXPECT_EQ(part_->Frames().size(), 1u);
  EXPECT_EQ(part_->Status(), 0x0C);
}

TEST_F(FlashParts, StatusRegisterWriteLocksWhenAsked) {
  UseSerialPart(Jedec(0xEF40, 0x14));
  InstallSerialBus();
  EXPECT_EQ(_HwqSerialFlashWriteStatusRegister(adapter_, 0), HWQ_SUCCESS);
  EXPECT_EQ(part_->Status(), 0xBC) << "protection and status-write protection set";
  EXPECT_EQ(_HwqSerialFlashWriteStatusRegister(nullptr, 1), HWQ_INVALID_ADAPTER_HANDLE);
  EXPECT_TRUE(
      hwqtest::Printed("Entering _HwqSerialFlashWriteStatusRegister - writing status register\n"));
}

TEST_F(FlashParts, SerialTransactionsRunBetweenTheAccessRoutines) {
  UseSerialPart(Jedec(0xEF40, 0x14));
  InstallSerialBus();
  bus_->SetFirmwareHolds(true);  // no grant: the routine waits 10000 x 100 us, then goes on
  const uint64_t before = NowUs();
  uint32_t size = 0;
  uint16_t id = 0;
  const HWQ_FLASH_PART* row = nullptr;
  EXPECT_TRUE(_HwqSerialFlashReadJedecId(adapter_, &size, &id, &row));
  EXPECT_GE(NowUs() - before, 1000000u);
  EXPECT_EQ(bus_->Registers().Peek(hwqtest::kFla) & 0x10, 0u) << "request returned";
  EXPECT_EQ(id, 0xEF40);
  EXPECT_EQ(size, 0x100000u);
}

TEST_F(FlashParts, EveryClockEdgeCostsAMicrosecondOfMachineTime) {
  UseSerialPart(Jedec(0xEF40, 0x14));
  InstallSerialBus();
  const uint64_t before = NowUs();
  EXPECT_EQ(_HwqSerialFlashReadStatus(adapter_), 0x00);
  // 8 command bits and 7 answer bits, two edges each.
  EXPECT_EQ(NowUs() - before, 30u);
}

TEST_F(FlashParts, ParallelIdentificationUsesAutoselect) {
  UseParallelPart({.size = 0x40000, .manufacturer = 0xBF, .device = 0xD6});
  parallel_->Load(0, {0x5A});
  uint32_t size = 0;
  uint16_t id = 0;
  EXPECT_EQ(_HwqGetFlashIdAndSize(adapter_, &size, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0xBFD6);
  EXPECT_EQ(size, 0x40000u);
  EXPECT_EQ(parallel_->Read8(0), 0x5A) << "back to reading the array";
  EXPECT_TRUE(
      hwqtest::Printed("Entering _HwqGetFlashIdAndSize - Issuing Parallel Flash ID Command\n"));

  UseParallelPart({.manufacturer = 0xEF, .device = 0x40});
  EXPECT_EQ(_HwqGetFlashIdAndSize(adapter_, &size, &id), HWQ_SUCCESS);
  EXPECT_EQ(size, 0xFA0000u);
  UseParallelPart({.manufacturer = 0x12, .device = 0x34});
  EXPECT_EQ(_HwqGetFlashIdAndSize(adapter_, &size, &id), HWQ_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(hwqtest::Printed("Flash ID 0x1234 not recognized\n"));
  EXPECT_EQ(_HwqGetFlashIdAndSize(adapter_, nullptr, &id), HWQ_INVALID_PARAMETER);
}

}  // namespace
