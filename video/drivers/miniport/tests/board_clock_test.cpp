// The system-clock records from the board parameters, the board identification table, the head
// name and the registered request table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "miniport.h"

namespace {

// Each case starts from the built-in block and lists only the bytes it changes. The option value
// is a marker that the test later looks for in the record.
void LoadBlock(VIDEO_PRIV_HAL_STATE* state, std::initializer_list<std::pair<int, UCHAR>> bytes) {
  std::memcpy(state->Pins, kBuiltInPins, 64);
  for (auto [at, value] : bytes) state->Pins[at] = value;
  state->OptionValue = 0x01250A21;
}

// The expected codes act as ratios, low digit over high digit. With byte 44 at 0x50, which is 80
// MHz, 0x12 gives 160000 kHz, 0x11 gives 80000 and 0x23 gives 120000.
TEST(ClockRecords, DividersAndClocksFromTheBlock) {
  struct Case {
    std::initializer_list<std::pair<int, UCHAR>> bytes;
    ULONG normal, high, other;
    UCHAR first, second, third;
  } cases[] = {
      // The built-in block: 62 MHz doubled by 1:2, second divider kept 1:1 by byte 58 bit 3; the
      // third record 84 MHz (byte 60) doubled by byte 61's first divider.
      {{}, 124000, 124000, 168000, 0x12, 0x11, 0x12},
      // Byte 43 of 0xFF: the normal record takes the high-bandwidth clock; byte 60 of 0xFF: the
      // third record is a copy of the high-bandwidth one.
      {{{43, 0xFF}, {44, 0x50}, {60, 0xFF}}, 160000, 160000, 160000, 0x12, 0x11, 0x12},
      {{{43, 0x40}, {44, 0x50}, {58, 0x1C}, {60, 0xFF}}, 64000, 80000, 80000, 0x11, 0x11, 0x11},
      {{{43, 0x40}, {44, 0x50}, {58, 0}, {52, 0x23}, {60, 0xFF}},
       96000,
       120000,
       120000,
       0x23,
       0x23,
       0x23},
  };
  for (const Case& c : cases) {
    VIDEO_PRIV_HAL_STATE state{};
    LoadBlock(&state, c.bytes);
    ComputeClockRecords(&state);
    EXPECT_EQ(state.Clocks[0].ClockKhz, c.normal);
    EXPECT_EQ(state.Clocks[1].ClockKhz, c.high);
    EXPECT_EQ(state.Clocks[2].ClockKhz, c.other);
    // The three divider codes are checked on the high-bandwidth record; the other two records are
    // checked by clock alone in this loop.
    EXPECT_EQ(state.Clocks[1].Divider[0][0], c.first);
    EXPECT_EQ(state.Clocks[1].Divider[1][0], c.second);
    EXPECT_EQ(state.Clocks[1].Divider[2][0], c.third);
    EXPECT_EQ(state.Clocks[0].Option, 0x01250A21u);
    EXPECT_EQ(state.Clocks[0].Divider[0][1], 0) << "each code is followed by a zero byte";
  }
  // A third record of its own: byte 60 in MHz, byte 61's dividers.
  VIDEO_PRIV_HAL_STATE state{};
  // 0x64 is 100 MHz, and the first divider code 0x23 makes it 150000 kHz, independent of the
  // high-bandwidth record.
  LoadBlock(&state, {{60, 0x64}, {61, 0x80 | 0x08 | 0x20}});
  ComputeClockRecords(&state);
  EXPECT_EQ(state.Clocks[2].ClockKhz, 150000u);
  EXPECT_EQ(state.Clocks[2].Divider[0][0], 0x23);
  EXPECT_EQ(state.Clocks[2].Divider[1][0], 0x11);
  EXPECT_EQ(state.Clocks[2].Divider[2][0], 0x23);
}

// Hal points into the object's own extension, so a copied Board would still point at the
// original's storage. Build each one in place.
struct Board {
  VIDEO_PRIV_DEVICE_EXTENSION extension{};
  Board(USHORT device, ULONG board_word, ULONG subsystem = 0, UCHAR pins59 = 0) {
    extension.Hal = &extension.HalStorage;
    extension.VendorId = 0x102B;
    extension.DeviceId = device;
    extension.Hal->DeviceId = device;
    extension.Hal->BoardWord = board_word;
    extension.Hal->SubsystemId = subsystem;
    extension.Hal->PinsBoardKind = pins59;
    extension.Hal->MemorySize = 0x800000;
  }
};

// The board word alone does not settle the kind. On device 0x0521, word 0x40 gives 28 or 17
// depending on the subsystem, and word 0xA0 gives kind 35, class 18 at a pins value of 63 but kind
// 41, class 19 at 64.
TEST(BoardIdentity, KindClassAndFamilyByDeviceAndBoardWord) {
  struct Case {
    USHORT device;
    ULONG word, subsystem;
    UCHAR pins59;
    ULONG kind, board_class, family;
  } cases[] = {
      {0x0533, 0x00, 0, 0, 12, 15, 11},          {0x0520, 0x40, 0, 0, 16, 15, 11},
      {0x0520, 0x60, 0, 0, 14, 15, 11},          {0x0533, 0x80, 0, 0, 19, 15, 11},
      {0x0521, 0x40, 0xF806102B, 0, 28, 15, 12}, {0x0521, 0x40, 0, 0, 17, 15, 12},
      {0x0521, 0x60, 0x4A60102B, 0, 31, 15, 12}, {0x0521, 0x60, 0, 0, 15, 15, 12},
      {0x0521, 0x80, 0, 0, 20, 15, 12},          {0x0521, 0xA0, 0, 63, 35, 18, 12},
      {0x0521, 0xA0, 0, 64, 41, 19, 12},         {0x0521, 0x9C0, 0, 0, 33, 15, 12},
      {0x0521, 0x8C0, 0, 0, 13, 15, 12},
  };
  for (const Case& c : cases) {
    Board b(c.device, c.word, c.subsystem, c.pins59);
    V310_NAME_RECORD board{}, chip{};
    EXPECT_EQ(IdentifyBoard(&b.extension, &board, &chip), 0u);
    EXPECT_EQ(b.extension.Hal->BoardKind, c.kind) << std::hex << c.device << " " << c.word;
    EXPECT_EQ(b.extension.Hal->BoardClass, c.board_class);
    EXPECT_EQ(b.extension.Hal->BoardFamily, c.family);
    EXPECT_EQ(b.extension.BoardConfiguration, 32u);
    ASSERT_NE(board.Name, nullptr);
    ASSERT_NE(chip.Second, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(chip.Second)),
              u"Integrated, xyz MHz");
    // The byte count includes the terminator: 19 characters plus one, two bytes each, make 40.
    EXPECT_EQ(chip.SecondBytes, 20u * 2);
  }
  // A device the table does not know gives an error code and leaves the name record empty.
  Board other(0x0525, 0);
  V310_NAME_RECORD board{}, chip{};
  EXPECT_EQ(IdentifyBoard(&other.extension, &board, &chip), 0x90052060u);
  EXPECT_EQ(board.Name, nullptr);
}

// 0x2000 asks for digit 1 and 0x4000 for digit 2. Fourteen characters gain a dash and the digit,
// fifteen gain the digit, and with sixteen the last is replaced. If the last one already is that
// digit, the fifteenth changes too, so the name still differs from the serial.
TEST(HeadName, ConfigurationPicksTheDigitAndTheField) {
  struct Case {
    ULONG config;
    const char* serial;
    const char* name;
  } cases[] = {
      {0x2000, "ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN-1"},
      {0x2000, "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO1"},
      {0x4000, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO2"},
      {0x4000, "ABCDEFGHIJKLMNO2", "ABCDEFGHIJKLMN22"},
      {0x0000, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},  // no head digit: the text as it is
  };
  for (const Case& c : cases) {
    VIDEO_PRIV_HAL_STATE state{};
    // Copying one byte less than the field into a zeroed state keeps the text terminated.
    std::strncpy(state.SerialText, c.serial, sizeof state.SerialText - 1);
    state.ConfigBits = c.config;
    EXPECT_EQ(MakeHeadName(&state), 0u) << c.serial;
    // The bound of 16 matters because a full name fills all sixteen places, with no terminator
    // among them.
    EXPECT_EQ(std::string(state.HeadSerial, strnlen(state.HeadSerial, 16)), c.name);
    EXPECT_EQ(state.HeadName[0], 0) << "the second name stays empty";
  }
  // A text too short for any digit.
  VIDEO_PRIV_HAL_STATE state{};
  std::strncpy(state.SerialText, "ABC", sizeof state.SerialText - 1);
  state.ConfigBits = 0x2000;
  EXPECT_EQ(MakeHeadName(&state), 0x9005A130u);
  // The state still holds the failure from MakeHeadName, so BusConfigCode hands back that code
  // instead of its own.
  EXPECT_EQ(BusConfigCode(&state, nullptr), 0x9005A130u) << "the first failure stays";
  // With the status cleared, the same call reports its own failure.
  state.Status = 0;
  EXPECT_EQ(BusConfigCode(&state, nullptr), 0x9001B230u);
}

// This handler and the next give different answers, so the result of a dispatch shows which of
// them ran. They ignore their arguments, which lets the test pass a null extension.
VP_STATUS AnswersInvalidParameter(PVIDEO_PRIV_DEVICE_EXTENSION, PVIDEO_REQUEST_PACKET) {
  return ERROR_INVALID_PARAMETER;
}
VP_STATUS AnswersZero(PVIDEO_PRIV_DEVICE_EXTENSION, PVIDEO_REQUEST_PACKET) {
  return 0;
}

TEST(RequestTable, FirstMatchWinsAndTheThirtyThirdIsRefused) {
  V310_REQUEST_TABLE table;
  ResetRequestTable(&table);
  STATUS_BLOCK status{};
  // A non-zero start value, so that the 0 checked below proves the dispatch cleared it even though
  // no handler matched.
  status.Information = 77;
  VIDEO_REQUEST_PACKET packet{};
  packet.StatusBlock = &status;
  packet.IoControlCode = 0x232444;
  EXPECT_EQ(DispatchRegisteredRequest(&table, nullptr, &packet), 1);
  EXPECT_EQ(status.Information, 0u);
  // The same code registered twice is accepted and takes two slots; the dispatch below must answer
  // from the first.
  EXPECT_EQ(RegisterRequestHandler(&table, nullptr, 0x232444, AnswersInvalidParameter), 0u);
  EXPECT_EQ(RegisterRequestHandler(&table, nullptr, 0x232444, AnswersZero), 0u);
  EXPECT_EQ(DispatchRegisteredRequest(&table, nullptr, &packet), ERROR_INVALID_PARAMETER);
  // Thirty more entries, 2 to 31, join the two above and fill all 32 slots.
  for (ULONG i = 2; i < 32; ++i)
    EXPECT_EQ(RegisterRequestHandler(&table, nullptr, 0x1000 + i, AnswersZero), 0u);
  // The refused entry must leave the count at 32 and not be stored, which the last dispatch
  // confirms by finding no handler.
  EXPECT_EQ(RegisterRequestHandler(&table, nullptr, 0x232448, AnswersZero), 1u);
  EXPECT_EQ(table.Count, 32u);
  packet.IoControlCode = 0x232448;
  EXPECT_EQ(DispatchRegisteredRequest(&table, nullptr, &packet), 1) << "not registered";
}

// Each mask bit stands for a group of devices: 0x0533 and 0x0520 share 0x80, while 0x0521 falls
// under 0x100. An unknown device such as 0x1234 belongs to no class, even with sixteen bits set.
TEST(ChipClasses, MasksNameTheirDevices) {
  struct Case {
    USHORT device;
    ULONG mask;
    bool in;
  } cases[] = {{0x0533, 0x80, true},   {0x0520, 0x80, true},    {0x0521, 0x100, true},
               {0x0521, 0x80, false},  {0x0525, 0x400, true},   {0x2527, 0x400, true},
               {0x0525, 0x180, false}, {0x1234, 0xFFFF, false}, {0x0519, 0x1, true},
               {0x1001, 0x40, true}};
  // Comparing with FALSE turns the returned BOOLEAN into a bool, so any non-zero answer counts as
  // membership.
  for (const Case& c : cases) EXPECT_EQ(IsDeviceInClass(c.device, c.mask) != FALSE, c.in);
}

}  // namespace
