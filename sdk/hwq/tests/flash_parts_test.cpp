// Flash part identification against the simulated serial part: every row of the part table by
// its JEDEC answer, the refinements by capacity byte, the older identification commands, the
// unlock of protected parts, unknown identities, and parallel identification.
#include <cstring>
#include <vector>

#include "flash_test_rig.h"

namespace {

using hwqtest::flash::FlashTest;

// The part table as the library documents it, row by row.
struct PartRow {
  // The manufacturer code is the high byte and the device type the low one, the split that Jedec()
  // makes below: 0x9D7B becomes 0x9D and 0x7B.
  uint16_t id;
  // A size of 0 marks a row whose size comes from the capacity byte the part answers with, worked
  // out by ExpectedSize(). A sector size of 0 goes with an erase opcode of 0x00 for that sector.
  uint32_t size, smallSector, largeSector;
  const char* name;
  uint32_t kind;
  // An erase opcode of 0x00 means the row has no such erase; the rows from 0x9D7B to 0x9D14, for
  // instance, have no chip erase. The identification test reads an unlock value of 1 as "detection
  // clears the protection bits".
  uint8_t chipErase, smallErase, largeErase, read, program, writeEnable, statusEnable, unlock;
};
// The order counts as much as the fields. The tests compare entry n with FlashPartTable[n], and
// RowsAndLookUp names some rows by number (36 to 39, 49, 52, 58), so a row added in the middle
// shifts those numbers and the count of 59.
const PartRow kParts[] = {
    {0xFDFD, 0, 0x1000, 0x10000, "Generic JEDEC Flash", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06, 0x00,
     1},
    {0x1F65, 0x10000, 0, 0x8000, "Atmel 25F512", 0, 0x62, 0x00, 0x52, 0x03, 0x02, 0x06, 0x00, 0},
    {0x1F60, 0x20000, 0, 0x8000, "Atmel 25F1024", 0, 0x62, 0x00, 0x52, 0x03, 0x02, 0x06, 0x00, 0},
    {0x1F63, 0x40000, 0, 0x10000, "Atmel 25F2048", 0, 0x62, 0x00, 0x52, 0x03, 0x02, 0x06, 0x00, 0},
    {0x1F64, 0x80000, 0, 0x10000, "Atmel 25F4096", 0, 0x62, 0x00, 0x52, 0x03, 0x02, 0x06, 0x00, 0},
    {0x1F66, 0, 0x1000, 0, "Atmel 25FS Family", 0, 0xC7, 0xD7, 0x00, 0x03, 0x02, 0x06, 0x00, 0},
    {0x1F43, 0x40000, 0x1000, 0x10000, "Atmel 25DF021", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x06, 0x00,
     1},
    {0x1F44, 0x80000, 0x1000, 0x10000, "Atmel 25DF041A", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x06,
     0x00, 1},
    {0x1F45, 0x100000, 0x1000, 0x10000, "Atmel 26DF081", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x06,
     0x00, 1},
    {0x1F46, 0x200000, 0x1000, 0x10000, "Atmel 26DF161", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x06,
     0x00, 1},
    {0x1F47, 0x400000, 0x1000, 0x10000, "Atmel 26DF321", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x06,
     0x00, 1},
    {0x1F27, 0x10000, 0, 0x8000, "Atmel 45DB321", 0, 0xC7, 0x50, 0x81, 0x03, 0x82, 0x06, 0x00, 0},
    {0x9D7B, 0x10000, 0x1000, 0x8000, "PMC 25LV512", 0, 0x00, 0xD7, 0xD8, 0x0B, 0x02, 0x06, 0x00,
     0},
    {0x9D7C, 0x20000, 0x1000, 0x8000, "PMC 25LV010", 0, 0x00, 0xD7, 0xD8, 0x0B, 0x02, 0x06, 0x00,
     0},
    {0x9D7D, 0x40000, 0x1000, 0x10000, "PMC 25LV020", 0, 0x00, 0xD7, 0xD8, 0x0B, 0x02, 0x06, 0x00,
     0},
    {0x9D7E, 0x80000, 0x1000, 0x10000, "PMC 25LV040", 0, 0x00, 0xD7, 0xD8, 0x0B, 0x02, 0x06, 0x00,
     0},
    {0x9D13, 0x100000, 0x1000, 0x10000, "PMC 25LV080", 0, 0x00, 0xD7, 0xD8, 0x0B, 0x02, 0x06, 0x00,
     0},
    {0x9D14, 0x200000, 0x1000, 0x10000, "PMC 25LV016", 0, 0x00, 0xD7, 0xD8, 0x0B, 0x02, 0x06, 0x00,
     0},
    {0xC220, 0, 0x1000, 0x10000, "MX 25L Family", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06, 0x00, 1},
    {0xC224, 0x200000, 0x1000, 0x10000, "MX 25L1633E", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06, 0x00,
     1},
    {0x2020, 0, 0, 0, "Numonyx M25P Family", 0, 0xC7, 0x00, 0x00, 0x0B, 0x02, 0x06, 0x00, 0},
    {0x20FC, 0x10000, 0, 0x8000, "Numonyx M25P05", 0, 0xC7, 0x00, 0xD8, 0x0B, 0x02, 0x06, 0x00, 0},
    {0x20FD, 0x20000, 0, 0x8000, "Numonyx M25P10", 0, 0xC7, 0x00, 0xD8, 0x0B, 0x02, 0x06, 0x00, 0},
    {0x20FE, 0, 0, 0x10000, "Numonyx M25P", 0, 0xC7, 0x00, 0xD8, 0x0B, 0x02, 0x06, 0x00, 0},
    {0x2040, 0, 0x100, 0x10000, "Numonyx M45PE Family", 0, 0x00, 0xDB, 0xD8, 0x0B, 0x02, 0x06, 0x00,
     0},
    {0x2080, 0, 0x100, 0x10000, "Numonyx M25PE Family", 0, 0x00, 0xDB, 0xD8, 0x0B, 0x02, 0x06, 0x00,
     0},
    {0x20FB, 0x200000, 0x1000, 0x10000, "Numonyx M25PE16", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x06,
     0x00, 0},
    {0x2071, 0, 0x1000, 0x10000, "Numonyx M25PX Family", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x06,
     0x00, 0},
    {0x20BA, 0x400000, 0x1000, 0x10000, "Numonyx N25Q032", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x06,
     0x00, 1},
    {0x20BB, 0x800000, 0x1000, 0x10000, "Numonyx N25Q064A", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x06,
     0x00, 1},
    {0xEF10, 0x20000, 0, 0x10000, "Winbond W25P10", 0, 0xC7, 0x00, 0xD8, 0x0B, 0x02, 0x06, 0x00, 0},
    {0xEF11, 0x40000, 0, 0x10000, "Winbond W25P20", 0, 0xC7, 0x00, 0xD8, 0x0B, 0x02, 0x06, 0x00, 0},
    {0xEF12, 0x80000, 0, 0x10000, "Winbond W25P40", 0, 0xC7, 0x00, 0xD8, 0x0B, 0x02, 0x06, 0x00, 0},
    {0xEF40, 0, 0x1000, 0x10000, "Winbond W25Q Family", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06, 0x00,
     0},
    {0xEF30, 0, 0x1000, 0x10000, "Winbond W25X Family", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06, 0x00,
     0},
    {0x0140, 0x800000, 0x1000, 0x10000, "Spansion S25FL208K", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06,
     0x00, 0},
    {0xBF41, 0x200000, 0x1000, 0x1000A, "SST 25VF016B", 1, 0xC7, 0x20, 0xD8, 0x0B, 0xAD, 0x06, 0x50,
     1},
    {0xBF4A, 0x400000, 0x1000, 0x1000A, "SST 25VF032B", 1, 0xC7, 0x20, 0xD8, 0x0B, 0xAD, 0x06, 0x50,
     1},
    {0xBF8D, 0x80000, 0x1000, 0x1000A, "SST 25VF040B", 1, 0xC7, 0x20, 0xD8, 0x0B, 0xAD, 0x06, 0x50,
     1},
    {0xBF8E, 0x100000, 0x1000, 0x1000A, "SST 25VF080B", 1, 0xC7, 0x20, 0xD8, 0x0B, 0xAD, 0x06, 0x50,
     1},
    {0xBF80, 0x100000, 0x1000, 0x8000, "SST 25VF080", 1, 0x60, 0x20, 0x52, 0x00, 0xAF, 0x06, 0x50,
     1},
    {0xBF44, 0x80000, 0x1000, 0x8000, "SST 25VF040", 1, 0x60, 0x20, 0x52, 0x0B, 0xAF, 0x06, 0x50,
     1},
    {0xBF43, 0x40000, 0x1000, 0x8000, "SST 25VF020", 1, 0x60, 0x20, 0x52, 0x0B, 0xAF, 0x06, 0x50,
     1},
    {0xBF49, 0x20000, 0x1000, 0x8000, "SST 25VF010", 1, 0x60, 0x20, 0x52, 0x0B, 0xAF, 0x06, 0x50,
     1},
    {0x1F86, 0, 0, 0x10000, "Protected Atmel Flash", 2, 0x62, 0x00, 0x52, 0x03, 0x02, 0x06, 0x00,
     0},
    {0xBF86, 0, 0x1000, 0x8000, "Protected SST Flash", 2, 0x60, 0x20, 0x52, 0x03, 0x02, 0x06, 0x50,
     1},
    {0xC286, 0, 0x1000, 0x10000, "Protected MX Flash", 2, 0x60, 0x20, 0x52, 0x03, 0x02, 0x06, 0x50,
     0},
    {0x9D86, 0, 0x1000, 0x8000, "Protected PMC Flash", 2, 0xC7, 0xD7, 0xD8, 0x03, 0x02, 0x06, 0x00,
     0},
    {0x2086, 0, 0x100, 0x10000, "Protected Numonyx Flash", 2, 0x00, 0xDB, 0xD8, 0x03, 0x02, 0x06,
     0x00, 0},
    {0xBF00, 0, 0x1000, 0x8000, "Protected SST Flash", 2, 0x60, 0x20, 0x52, 0x03, 0x02, 0x06, 0x50,
     1},
    {0x9D00, 0, 0x1000, 0x8000, "Protected PMC Flash", 2, 0xC7, 0xD7, 0xD8, 0x03, 0x02, 0x06, 0x00,
     0},
    {0x2000, 0, 0x100, 0x10000, "Protected Numonyx Flash", 2, 0x00, 0xDB, 0xD8, 0x03, 0x02, 0x06,
     0x00, 0},
    {0x1C30, 0, 0x1000, 0x10000, "EON EN25Q  Family", 2, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06, 0x00,
     1},
    {0x1C70, 0x200000, 0x1000, 0x10000, "EON EN25QH16 Flash", 2, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06,
     0x00, 1},
    {0xF832, 0x200000, 0x1000, 0x10000, "Fidelix FM25S16A", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06,
     0x00, 1},
    {0x3730, 0x80000, 0x1000, 0x10000, "Amic A25L040M", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06, 0x00,
     1},
    {0x8C30, 0x80000, 0x1000, 0x10000, "ESMT F25L04PA", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06, 0x00,
     0},
    {0xFAFA, 0, 0x1000, 0, "Protected Flash", 2, 0xC7, 0x20, 0x00, 0x03, 0x02, 0x00, 0x00, 0},
    {0xFEFE, 0, 0x1000, 0, "40G Protected Flash", 2, 0xC7, 0x20, 0x00, 0x03, 0x02, 0x00, 0x00, 0},
};

// Three sources are tried in turn: the fixed size of the row, then the 0x1F rule, which counts
// units of 0x20000 bytes, then a power of two. A capacity byte of 0x04 gives 0x80000 under the
// 0x1F rule, while 0x14 on another family gives 1 << 20, or 0x100000.
uint32_t ExpectedSize(const HWQ_FLASH_PART& row, uint8_t capacity) {
  if (row.Size != 0) return row.Size;
  if ((row.Id >> 8) == 0x1F) return capacity * 0x20000u;
  // Shifting a 32-bit value by 32 or more is undefined in C++, so those capacity bytes have to be
  // caught before the shift. The largest that still counts is 31, which gives 0x80000000.
  return capacity < 32 ? 1u << capacity : 0;
}

// The simulated memory stays at 0x10000 bytes whatever capacity is passed in, so a size that
// detection reports beyond that can come only from the identity bytes and the table. The status
// argument is the register value the part wakes up with, which the unlock tests use to see whether
// protection was cleared.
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
  // The two spaces are part of the expected name, and the comparison is exact.
  EXPECT_STREQ(FlashPartTable[52].Name, "EON EN25Q  Family");
  // Two rows share the name "Protected SST Flash" but not the id; each id finds its own row.
  uint16_t id = 0xBF00;
  // The id goes in by address because the look-up may rewrite it, so callers need a variable of
  // their own and not a constant.
  const HWQ_FLASH_PART* row = nullptr;
  EXPECT_TRUE(HwqGetFlashPartInfo(&id, &row));
  EXPECT_EQ(row, &FlashPartTable[49]);
  EXPECT_EQ(row->Kind, 2u);
  EXPECT_TRUE(hwqtest::Printed("Trying to find FlashID: 0xbf00\n"));

  // An id that is not in the table makes the look-up return false, yet it still hands back row 0
  // and overwrites the id with 0xFDFD. A filled-in row is therefore no sign of a match; the return
  // value is.
  id = 0x1234;
  EXPECT_FALSE(HwqGetFlashPartInfo(&id, &row));
  EXPECT_EQ(id, 0xFDFD);
  EXPECT_EQ(row, &FlashPartTable[0]);
  EXPECT_TRUE(hwqtest::Printed("Flash ID not found, assuming generic flash\n"));
  EXPECT_FALSE(HwqGetFlashPartInfo(nullptr, &row));
}

TEST(FlashPartTable, EveryRowHoldsItsDocumentedFields) {
  hwqtest::ResetPlatform();
  // Both counts are asserted before the loop, since it indexes the two arrays with the same number
  // and would run past the shorter one if they differed.
  ASSERT_EQ(HWQ_FLASH_PART_ROWS, 59u);
  ASSERT_EQ(sizeof(kParts) / sizeof(kParts[0]), 59u);
  for (uint32_t index = 0; index < 59; ++index) {
    const PartRow& want = kParts[index];
    const HWQ_FLASH_PART& row = FlashPartTable[index];
    SCOPED_TRACE(testing::Message() << "row " << index);
    EXPECT_EQ(row.Id, want.id);
    EXPECT_EQ(row.Size, want.size);
    EXPECT_EQ(row.SmallSectorSize, want.smallSector);
    EXPECT_EQ(row.LargeSectorSize, want.largeSector);
    // The text is compared, not the pointer, because the two tables hold separate string literals.
    EXPECT_STREQ(row.Name, want.name);
    EXPECT_EQ(row.Kind, want.kind);
    EXPECT_EQ(row.ChipEraseOpcode, want.chipErase);
    EXPECT_EQ(row.SmallSectorEraseOpcode, want.smallErase);
    EXPECT_EQ(row.LargeSectorEraseOpcode, want.largeErase);
    EXPECT_EQ(row.ReadOpcode, want.read);
    EXPECT_EQ(row.ProgramOpcode, want.program);
    EXPECT_EQ(row.WriteEnableOpcode, want.writeEnable);
    EXPECT_EQ(row.WriteStatusEnableOpcode, want.statusEnable);
    EXPECT_EQ(row.UnlockFlag, want.unlock);
    // The look-up finds the first row of the id.
    uint16_t id = want.id;
    // Comparing the pointer with this very row also proves that no id occurs twice: a second row
    // with the same id would get the address of the earlier one and fail here.
    const HWQ_FLASH_PART* found = nullptr;
    EXPECT_TRUE(HwqGetFlashPartInfo(&id, &found));
    EXPECT_EQ(id, want.id);
    EXPECT_EQ(found, &FlashPartTable[index]);
  }
}

// The last group holds ids without a parallel size, which must give 0. It includes 0x1F04 and
// 0xBFD8, close neighbours of known ids, so a match on a range or on the manufacturer alone would
// show up.
TEST(FlashPartTable, ParallelSizes) {
  struct Case {
    uint32_t size;
    std::vector<uint16_t> ids;
  };
  const Case cases[] = {
      {0x8000, {0x1FDC, 0x31B9}},
      {0x10000, {0x1F03, 0x1F3D, 0x2002, 0x2027, 0x31B8, 0xBF3D, 0xBFB4, 0xBFD4}},
      {0x20000, {0x1F05, 0x1F17, 0x1F35, 0x31B4, 0x89B4, 0xBFD5}},
      {0x40000, {0x012A, 0x1F07, 0x1FBA, 0x31BD, 0x89BD, 0xBFD6}},
      {0x80000, {0x1F13, 0xBFD7}},
      {0xFA0000, {0xEF40}},
      {0, {0x1234, 0x0000, 0xFFFF, 0x1F04, 0xBFD8}},
  };
  for (const Case& c : cases) {
    // The id is streamed in hex so that a failure names it as it is written in the case list.
    for (uint16_t id : c.ids) EXPECT_EQ(_HwqGetParallelFlashSize(id), c.size) << std::hex << id;
  }
}

// Page size is nonzero only for the page algorithm (2), where it differs by id: 256, 64 or 128
// bytes. An id that matches no parallel part, such as 0x1234, falls to algorithm 3.
TEST(FlashPartTable, ParallelAlgorithmsAndPageSizes) {
  struct Case {
    int algorithm;  // 0 command-verify, 1 JEDEC byte, 2 JEDEC page, 3 serial
    uint32_t pageSize;
    std::vector<uint16_t> ids;
  };
  const Case cases[] = {
      {0, 0, {0x012A, 0x2002, 0x31B4, 0x31B8, 0x31B9, 0x31BD, 0x89B4, 0x89BD}},
      {1,
       0,
       {0x1F03, 0x1F05, 0x1F07, 0x1F13, 0x1F17, 0x1F3D, 0x2027, 0xBFB4, 0xBFD4, 0xBFD5, 0xBFD6,
        0xBFD7}},
      {2, 256, {0x1FBA}},
      {2, 64, {0x1FDC}},
      {2, 128, {0x1F35, 0xBF3D}},
      {3, 0, {0xEF40, 0xFDFD, 0x1234, 0x0000}},
  };
  for (const Case& c : cases) {
    for (uint16_t id : c.ids) {
      // The starting value is one that no case expects, so the function must write the page size
      // even when the answer is 0. Starting from 0 would hide a missing write.
      uint32_t pageSize = 0xDEAD;
      EXPECT_EQ(static_cast<int>(_HwqGetFlashAlgorithm(id, &pageSize)), c.algorithm)
          << std::hex << id;
      EXPECT_EQ(pageSize, c.pageSize) << std::hex << id;
    }
  }
}

// An empty subclass gives these tests a suite name of their own while they keep the rig's adapter
// and simulated parts.
class FlashParts : public FlashTest {};

// Each row's id is played back as the JEDEC answer of a simulated part, and the complete detection
// must arrive at the same row. This covers the path from bus to FlashInfo, where
// EveryRowHoldsItsDocumentedFields checks the table alone.
TEST_F(FlashParts, EveryRowIsIdentifiedFromItsJedecAnswer) {
  ASSERT_EQ(HWQ_FLASH_PART_ROWS, sizeof(kParts) / sizeof(kParts[0]));
  for (uint32_t index = 0; index < HWQ_FLASH_PART_ROWS; ++index) {
    const HWQ_FLASH_PART& row = FlashPartTable[index];
    // The capacity byte keeps the family ids 0x2020 and 0x2080 unrefined.
    const uint8_t capacity = row.Id == 0x2020 ? 0x18 : 0x14;
    // Status 0x1C sets bits 2 to 4, so a part that was unlocked (0x00) can be told from one left
    // alone. With 0x14, the id 0x2080 stays as it is, whereas 0x15 would turn it into 0x20FB;
    // 0x2020 needs 0x18, because smaller values such as 0x12 or 0x17 turn it into 0x20FE.
    UseSerialPart(Jedec(row.Id, capacity, 0x1C));
    // The results of the previous row are wiped, so that nothing left over can satisfy the checks
    // below.
    adapter_->FlashInfo = {};
    InstallSerialBus();
    ASSERT_EQ(HwqDetectFlash(adapter_), HWQ_SUCCESS) << "row " << index;
    const HWQ_FLASH_INFO& flash = adapter_->FlashInfo;
    EXPECT_EQ(flash.FlashId, row.Id) << "row " << index;
    EXPECT_EQ(flash.InformationSet, 1);
    EXPECT_STREQ(flash.PartInfo.Name, row.Name);
    // With capacity 0x14, row 0xEF40 has to give 1 << 20 = 0x100000, and row 0x1F66 has to give 20
    // * 0x20000 = 0x280000.
    EXPECT_EQ(flash.PhysicalSize, ExpectedSize(row, capacity)) << "row " << index;
    // PartInfo is not a plain copy of the table row: where the row has size 0, detection fills in
    // the size it derived, so both fields agree.
    EXPECT_EQ(flash.PartInfo.Size, flash.PhysicalSize);
    EXPECT_EQ(flash.PartInfo.SmallSectorEraseOpcode, kParts[index].smallErase);
    EXPECT_EQ(flash.PartInfo.ProgramOpcode, kParts[index].program);
    // Rows with the unlock flag clear the power-up protection of the part.
    EXPECT_EQ(part_->Status(), kParts[index].unlock == 1 ? 0x00 : 0x1C) << "row " << index;
  }
}

// The capacity byte does two separate jobs here. It can replace a family id by a more exact one,
// as 0x2020 with 0x10 becomes 0x20FC, and it gives the size for rows that have none.
TEST_F(FlashParts, CapacityByteRefinesFamiliesAndGivesSizes) {
  struct Case {
    uint16_t jedec;
    uint8_t capacity;
    uint16_t id;
    const char* name;
    uint32_t size;
  };
  // In the 0x2020 case with 0x12 both jobs meet: the id becomes 0x20FE, whose row has size 0, so
  // the size is 1 << 18 = 0x40000. The limit of 32 does not apply to the 0x1F rule, where even
  // 0xFF gives a size, 0x1FE0000.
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
    // The unary plus turns the uint8_t into an int, which the stream prints as a number; without
    // it the byte would come out as a character.
    EXPECT_EQ(adapter_->FlashInfo.FlashId, c.id) << std::hex << c.jedec << " " << +c.capacity;
    EXPECT_STREQ(adapter_->FlashInfo.PartInfo.Name, c.name);
    EXPECT_EQ(adapter_->FlashInfo.PhysicalSize, c.size)
        << std::hex << c.jedec << " " << +c.capacity;
  }
}

// The part answers with capacity 0x20, which leaves its size at 0. The write must then stop before
// any programming, since there is no end of flash to check the image against.
TEST_F(FlashParts, UnknownSizeRefusesABitBangedImageWithoutWriting) {
  UseSerialPart(Jedec(0xEF40, 0x20));
  Identify();
  // With 0x1000 usable bytes the 0x100-byte image would fit, so the refusal has to come from the
  // missing physical size.
  adapter_->FlashInfo.UsableSize = 0x1000;  // a family-given usable size, no window
  std::vector<uint8_t> image = Pattern(0x100);
  EXPECT_EQ(_HwqSerialFlashWriteImage(adapter_, image.data(), 0x100, 0, nullptr),
            HWQ_FLASH_DOES_NOT_EXIST);
  EXPECT_TRUE(hwqtest::Printed("Failed to read flash chip size\n"));
  EXPECT_EQ(part_->Stats().bytes_programmed, 0u);
}

// Detection tries 0x9F, 0x90, 0xAB and 0x15 in that order. Each case lets the part answer one
// command later than the case before, so the expected list grows by one opcode each time.
TEST_F(FlashParts, OlderCommandsIdentifyPartsWithoutJedecAnswer) {
  struct Case {
    // An empty optional stands for a part that gives no id to that command.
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
    // The look-up writes through the pointer it gets, so it works on a copy and the expected id in
    // the case stays untouched. It must succeed before row is read for the size.
    uint16_t id = c.id;
    ASSERT_TRUE(HwqGetFlashPartInfo(&id, &row));
    EXPECT_EQ(adapter_->FlashInfo.FlashId, c.id);
    EXPECT_EQ(adapter_->FlashInfo.PhysicalSize, row->Size);
    std::vector<uint8_t> opcodes = Opcodes();
    // The list is cut to the identification frames because others may follow: 0xBF43 has its
    // unlock flag set, so a status write comes after its match. Taking the smaller length keeps
    // resize() from padding a short list with zeros.
    opcodes.resize(std::min(opcodes.size(), c.opcodes.size()));
    EXPECT_EQ(opcodes, c.opcodes) << "stops at the first answer that matches";
  }
}

// The three parts fail in different ways: a JEDEC id that is not in the table, no id at all, and
// older answers that are not in the table either.
TEST_F(FlashParts, UnknownIdentityLeavesTheGenericIdAndNoPartInformation) {
  for (const sim::SerialFlashConfig& config :
       {sim::SerialFlashConfig{.size = 0x10000, .manufacturer = 0x12, .device_type = 0x34},
        sim::SerialFlashConfig{.size = 0x10000, .answers_jedec = false, .idle_level = false},
        sim::SerialFlashConfig{
            .size = 0x10000, .answers_jedec = false, .id_90 = 0x5566, .id_ab = 0x7788}}) {
    UseSerialPart(config);
    InstallSerialBus();
    adapter_->FlashInfo.InformationSet = 0;
    // Both fields are set to 0 before the call, so the zeros expected afterwards show that a
    // failed detection sets neither the flag nor a size.
    adapter_->FlashInfo.PhysicalSize = 0;
    EXPECT_EQ(HwqDetectFlash(adapter_), HWQ_FLASH_DOES_NOT_EXIST);
    // The id fields hold 0xFDFD even though detection failed, because the look-up rewrites an
    // unknown id. Code that needs to know whether a part was found has to go by the return value
    // or InformationSet.
    EXPECT_EQ(adapter_->FlashInfo.FlashId, 0xFDFD);
    EXPECT_EQ(adapter_->FlashInfo.PartInfo.Id, 0xFDFD);
    EXPECT_EQ(adapter_->FlashInfo.InformationSet, 0);
    EXPECT_EQ(adapter_->FlashInfo.PhysicalSize, 0u);
    // The first part did answer 0x9F, yet the other three commands are still tried, because an
    // unknown id does not end the search. The exact match also shows that no unlock follows,
    // although the generic row has its unlock flag set.
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0x9F, 0x90, 0xAB, 0x15}));
  }
}

// Three frames are expected: the identification, a one-byte enable and the status write. The
// enable opcode depends on the row, 0x50 for 0xBF41 and 0x06 for 0x1F44.
TEST_F(FlashParts, SelectingAProtectedPartUnlocksItWithTheRightEnable) {
  // Auto-address-increment parts enable the status write with 0x50, the others with 0x06.
  for (uint16_t id : {0xBF41, 0x1F44}) {
    UseSerialPart(Jedec(id, 0x14, 0x3C));
    InstallSerialBus();
    // Requests recorded so far are dropped, so the list of delays checked below belongs to this
    // detection alone.
    hwqtest::Driver().ClearRequests();
    ASSERT_EQ(HwqDetectFlash(adapter_), HWQ_SUCCESS);
    std::vector<sim::SerialFlashFrame> frames = part_->Frames();
    // This has to be an ASSERT, because the next lines index frames 1 and 2.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].input,
              std::vector<uint8_t>{static_cast<uint8_t>(id == 0xBF41 ? 0x50 : 0x06)});
    // Opcode 0x01 writes the status register, and the value 0x02 has bits 2 to 5 clear, which
    // removes the 0x3C the part woke up with.
    EXPECT_EQ(frames[2].input, (std::vector<uint8_t>{0x01, 0x02}));
    EXPECT_EQ(part_->Status(), 0x00);
    EXPECT_EQ(MillisecondDelays(), std::vector<uint32_t>{10});
  }
  // A part whose row has no unlock flag keeps its protection.
  UseSerialPart(Jedec(0x9D7E, 0x14, 0x0C));
  InstallSerialBus();
  ASSERT_EQ(HwqDetectFlash(adapter_), HWQ_SUCCESS);
  // The one frame is the identification itself, so neither an enable nor a status write was sent.
  EXPECT_EQ(part_->Frames().size(), 1u);
  EXPECT_EQ(part_->Status(), 0x0C);
}

// The second argument picks the direction: 0 locks and 1 unlocks. The routine is called directly,
// without detection first, so it writes the register here with no identified row behind it.
TEST_F(FlashParts, StatusRegisterWriteLocksWhenAsked) {
  UseSerialPart(Jedec(0xEF40, 0x14));
  InstallSerialBus();
  EXPECT_EQ(_HwqSerialFlashWriteStatusRegister(adapter_, 0), HWQ_SUCCESS);
  // 0xBC is bit 7 (0x80), the status-write protection, plus bits 2 to 5 (0x3C), the block
  // protection.
  EXPECT_EQ(part_->Status(), 0xBC) << "protection and status-write protection set";
  EXPECT_EQ(_HwqSerialFlashWriteStatusRegister(nullptr, 1), HWQ_INVALID_ADAPTER_HANDLE);
  EXPECT_TRUE(
      hwqtest::Printed("Entering _HwqSerialFlashWriteStatusRegister - writing status register\n"));
}

// Bus access is requested before a serial transaction and given back after it. With the firmware
// holding the bus the grant does not come, and the read must still finish with the right id once
// the wait has run out.
TEST_F(FlashParts, SerialTransactionsRunBetweenTheAccessRoutines) {
  UseSerialPart(Jedec(0xEF40, 0x14));
  InstallSerialBus();
  bus_->SetFirmwareHolds(true);  // no grant: the routine waits 10000 x 100 us, then goes on
  const uint64_t before = NowUs();
  uint32_t size = 0;
  uint16_t id = 0;
  const HWQ_FLASH_PART* row = nullptr;
  EXPECT_TRUE(_HwqSerialFlashReadJedecId(adapter_, &size, &id, &row));
  // 10000 waits of 100 us make 1,000,000 us, so a smaller difference would mean that the routine
  // did not wait for the grant.
  EXPECT_GE(NowUs() - before, 1000000u);
  // Bit 0x10 is the request. Left set, it would keep claiming the bus after the transaction had
  // ended.
  EXPECT_EQ(bus_->Registers().Peek(hwqtest::kFla) & 0x10, 0u) << "request returned";
  EXPECT_EQ(id, 0xEF40);
  EXPECT_EQ(size, 0x100000u);
}

TEST_F(FlashParts, EveryClockEdgeCostsAMicrosecondOfMachineTime) {
  UseSerialPart(Jedec(0xEF40, 0x14));
  InstallSerialBus();
  // The time is taken after the bus is set up, so the difference holds the status read and nothing
  // else. The test pins an exact figure: one more delay per edge, or one more clocked bit, changes
  // it.
  const uint64_t before = NowUs();
  EXPECT_EQ(_HwqSerialFlashReadStatus(adapter_), 0x00);
  // 8 command bits and 7 answer bits, two edges each.
  EXPECT_EQ(NowUs() - before, 30u);
}

// The id is put together from two autoselect answers, manufacturer in the high byte: 0xBF and 0xD6
// give 0xBFD6, which the parallel size list puts at 0x40000.
TEST_F(FlashParts, ParallelIdentificationUsesAutoselect) {
  UseParallelPart({.size = 0x40000, .manufacturer = 0xBF, .device = 0xD6});
  // In autoselect mode address 0 answers with the manufacturer code, 0xBF here. A different byte
  // in the array lets the read below tell whether the part has left that mode.
  parallel_->Load(0, {0x5A});
  uint32_t size = 0;
  uint16_t id = 0;
  EXPECT_EQ(_HwqGetFlashIdAndSize(adapter_, &size, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0xBFD6);
  EXPECT_EQ(size, 0x40000u);
  EXPECT_EQ(parallel_->Read8(0), 0x5A) << "back to reading the array";
  EXPECT_TRUE(
      hwqtest::Printed("Entering _HwqGetFlashIdAndSize - Issuing Parallel Flash ID Command\n"));

  // Over the parallel path 0xEF40 has a fixed size of 0xFA0000, while the serial table has the
  // same id as a family sized by its capacity byte.
  UseParallelPart({.manufacturer = 0xEF, .device = 0x40});
  EXPECT_EQ(_HwqGetFlashIdAndSize(adapter_, &size, &id), HWQ_SUCCESS);
  EXPECT_EQ(size, 0xFA0000u);
  UseParallelPart({.manufacturer = 0x12, .device = 0x34});
  // An unknown id still returns success, with size 0 and a printed message, so a caller has to
  // check the size as well as the result.
  EXPECT_EQ(_HwqGetFlashIdAndSize(adapter_, &size, &id), HWQ_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(hwqtest::Printed("Flash ID 0x1234 not recognized\n"));
  EXPECT_EQ(_HwqGetFlashIdAndSize(adapter_, nullptr, &id), HWQ_INVALID_PARAMETER);
}

}  // namespace
