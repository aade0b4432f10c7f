// Debug print and log: which lines print, their prefix and bound, the mask stack, the
// environment switch, the log file and the caller's debug file.
#include <cstdio>
#include <string>

#include <windows.h>

#include "debug_state.h"
#include "hwq_test_support.h"
#include "sim/machine/clock.h"

namespace {

using namespace hwqtest;

// Returns an empty text for a file that cannot be opened, the same as for an empty one. The "r"
// mode reads as text, so line ends arrive as a plain \n and the tests can search for "...\n".
std::string ReadMachineFile(const char* path) {
  std::string text;
  if (FILE* file = fopen(path, "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
    fclose(file);
  }
  return text;
}

// Lines of the debugger output that contain a fragment.
std::vector<std::string> LinesWith(const std::string& fragment) {
  std::vector<std::string> lines;
  std::string output = DebugOutput();
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // The newline stays part of the line, so a test can check that a line ends properly. For
    // "ab\ncd" the first pass finds end = 2 and takes 3 characters, "ab\n"; the last piece has no
    // newline and is taken up to the end.
    std::string line =
        output.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (line.find(fragment) != std::string::npos) lines.push_back(line);
    // Without this break, end + 1 would wrap from npos to 0 and the loop would start again at the
    // first line.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The masks, the log state, the open files and the environment variable belong to the process, not
// to the fixture object. TearDown therefore puts each of them back, so that no test inherits a
// mask or an open file from the one before.
class Debug : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatform();
    UseTestMachine();
  }
  void TearDown() override {
    HwqCloseDebugFile();
    HwqCloseLogFile();
    g_HwqDebug.LogEnabled = 0;
    g_HwqDebug.LogMask = 0;
    // Setting the mask also restarts the mask stack, so pushes that a test left behind disappear
    // here.
    HwqSetDebugMask(0xFFFFFFFF);
    // A null value deletes the variable rather than setting it to an empty text.
    SetEnvironmentVariableA("QJ_DEBUG_LOG", nullptr);
  }
};

// The decision is a bitwise AND: 0x6 & 0x4 is not zero and prints, 0x2 & 0x4 is zero and does not.
// A line with mask 0 can share no bit with a mask, so it stays silent too.
TEST_F(Debug, ALinePrintsWhenItsMaskSharesABitWithTheCurrentMask) {
  HwqSetDebugMask(0x4);
  HwqDebugPrint(0x6, "six %d\n", 6);
  HwqDebugPrint(0x2, "two\n");
  HwqDebugPrint(0, "none\n");
  EXPECT_TRUE(Printed("six 6\n"));
  EXPECT_FALSE(Printed("two\n"));
  EXPECT_FALSE(Printed("none\n"));
  // The prefix carries the line's own mask.
  ASSERT_EQ(LinesWith("six 6").size(), 1u);
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(LinesWith("six 6")[0].rfind("00000006:", 0), 0u) << LinesWith("six 6")[0];

  HwqSetDebugMask(0);
  HwqDebugPrint(0xFFFFFFFF, "silent\n");
  HwqDebugPrintError("error line\n");
  EXPECT_FALSE(Printed("silent")) << "a mask of 0 prints nothing";
  EXPECT_FALSE(Printed("error line"));
  // Error lines take no mask argument, yet the current mask still matters: 0 silenced the one
  // above, 0x1 lets this one through.
  HwqSetDebugMask(0x1);
  HwqDebugPrintError("error %s\n", "line");
  ASSERT_EQ(LinesWith("error line").size(), 1u);
  EXPECT_EQ(LinesWith("error line")[0], "error line\n") << "error lines carry no prefix";
}

TEST_F(Debug, TimedPrefixCountsMillisecondsAndWrapsAt16Bits) {
  // With an hour already on the clock, a prefix counted from the machine's start would show a
  // large number. The expected 00000 shows that the count runs from the first timed line.
  UseMachine(MachineDescription().Set({{"clock", "uptime", "3600"}}));  // a server up an hour
  HwqSetDebugMask(0x4000);
  g_HwqDebug.TimeBase = 0;  // the next timed line starts the count
  HwqDebugPrint(0x4000, "first\n");
  sim::Clock::Current().AdvanceMicroseconds(70ull * 1000 * 1000);
  HwqDebugPrint(0x4000, "seventy seconds later\n");
  ASSERT_EQ(LinesWith("first").size(), 1u);
  EXPECT_EQ(LinesWith("first")[0], "00004000:00000: first\n");
  ASSERT_EQ(LinesWith("seventy").size(), 1u);
  // 70 seconds are 70000 ms, and 70000 - 65536 = 4464, printed as five decimal digits.
  EXPECT_EQ(LinesWith("seventy")[0], "00004000:04464: seventy seconds later\n");
}

TEST_F(Debug, LinesNeverOverflowTheirBuffer) {
  HwqSetDebugMask(0x1);
  const std::string longText(4000, 'x');
  // The tail comes after 4000 characters, so it can show up only if the line was not cut.
  HwqDebugPrint(0x1, "%s%s\n", longText.c_str(), "tail");
  HwqDebugPrintError("E%s\n", longText.c_str());
  std::vector<std::string> lines = LinesWith("xxxxxxxx");
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 16u + 512u) << "prefix and 512 characters at most";
    // The lower bound makes sure that the cut keeps most of the room and does not drop the text
    // altogether.
    EXPECT_GE(line.size(), 500u);
    EXPECT_EQ(line.substr(line.size() - 4), "...\n") << "a cut line says so and still ends";
  }
  EXPECT_FALSE(Printed("tail"));
  // A text that fits is not touched.
  const std::string fits(400, 'y');
  HwqDebugPrint(0x1, "%s\n", fits.c_str());
  ASSERT_EQ(LinesWith("yyyy").size(), 1u);
  EXPECT_EQ(LinesWith("yyyy")[0].substr(LinesWith("yyyy")[0].size() - 2), "y\n");
}

TEST_F(Debug, TheStackHolds255PushesAndAPopAtTheBottomChangesNothing) {
  HwqSetDebugMask(0x1);
  // Each pushed value differs and leaves bit 0 clear, so every pop can be told from its neighbours
  // and from the starting mask 0x1.
  for (uint32_t i = 1; i <= 255; ++i) ASSERT_EQ(HwqDebugMaskPush(i << 8), HWQ_SUCCESS) << i;
  EXPECT_EQ(HwqDebugMaskPush(0xABC), HWQ_DEBUG_STACK_FULL) << "the 256th push";
  EXPECT_EQ(HwqGetDebugMask(), 255u << 8) << "a refused push leaves the mask";
  // A pop answers the mask it removes and makes the one below current. One of the 255 entries goes
  // here, so the 254 pops further down end exactly at 0x1.
  EXPECT_EQ(HwqDebugMaskPop(), 255u << 8);
  EXPECT_EQ(HwqGetDebugMask(), 254u << 8);
  for (int i = 0; i < 254; ++i) HwqDebugMaskPop();
  EXPECT_EQ(HwqGetDebugMask(), 0x1u);
  EXPECT_EQ(HwqDebugMaskPop(), 0x1u) << "a pop at index 0 answers the mask";
  EXPECT_EQ(HwqGetDebugMask(), 0x1u) << "and leaves it";
}

TEST_F(Debug, SettingTheMaskStartsTheStackOverFromIt) {
  HwqSetDebugMask(0x1);
  HwqDebugMaskPush(0x2);
  HwqDebugMaskPush(0x4);
  HwqSetDebugMask(0x8);
  HwqDebugMaskPush(0x10);
  EXPECT_EQ(HwqDebugMaskPop(), 0x10u);
  EXPECT_EQ(HwqGetDebugMask(), 0x8u) << "a pop returns to the mask that was set";
}

TEST_F(Debug, ConditionalPushAndPopPairUp) {
  HwqSetDebugMask(0x800);
  // 99 is a value no push here would give, so an index that was not written can be recognised.
  uint32_t index = 99;
  EXPECT_EQ(HwqDebugMaskPushIfSet(0x800, 0x40, nullptr, 1), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqDebugMaskPushIfSet(0x2, 0x40, &index, 1), HWQ_SUCCESS);
  EXPECT_EQ(index, 99u) << "the required bit is off: nothing pushed";
  EXPECT_EQ(HwqGetDebugMask(), 0x800u);
  EXPECT_EQ(HwqDebugMaskPushIfSet(0x800, 0x40, &index, 1), HWQ_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(HwqGetDebugMask(), 0x840u) << "merged with the current mask";
  uint32_t inner = 0;
  // The current mask 0x840 still contains 0x800, so the condition holds. With the last argument 0
  // the new mask is 0x20 alone, at index 2.
  EXPECT_EQ(HwqDebugMaskPushIfSet(0x800, 0x20, &inner, 0), HWQ_SUCCESS);
  EXPECT_EQ(HwqGetDebugMask(), 0x20u) << "not merged";
  // The three refused calls answer 0 and pop nothing, which is why the plain pop after them still
  // gets 0x20. Only then is the entry at the saved index 1 on top, and its 0x840 has the required
  // bit.
  EXPECT_EQ(HwqDebugMaskPopTo(0x800, 2), 0u) << "the entry at index 2 lacks the bit";
  EXPECT_EQ(HwqDebugMaskPopTo(0x800, 3), 0u) << "above the current index";
  EXPECT_EQ(HwqDebugMaskPopTo(0x800, 1000), 0u) << "outside the stack";
  EXPECT_EQ(HwqDebugMaskPop(), 0x20u);
  EXPECT_EQ(HwqDebugMaskPopTo(0x800, index), 0x840u);
  EXPECT_EQ(HwqGetDebugMask(), 0x800u);
}

TEST_F(Debug, TheDriverSwitchFollowsMasksWithItsBit) {
  Driver().ClearRequests();
  HwqSetDebugMask(0x1);
  EXPECT_EQ(Driver().Count(IOCTL_HWQ_OS_REQUEST, HWQ_OS_SET_DRIVER_DEBUG), 0u);
  // Both masks contain 0x20000, and each of the two setters sends its own request, hence the count
  // of 2. The mask 0x1 before them lacks the bit and sent none.
  HwqSetDebugMask(0x20001);
  HwqSetLogMask(0x20000);
  EXPECT_EQ(Driver().Count(IOCTL_HWQ_OS_REQUEST, HWQ_OS_SET_DRIVER_DEBUG), 2u);
  for (const DriverRequest& request : Driver().Requests()) {
    if (request.operation != HWQ_OS_SET_DRIVER_DEBUG) continue;
    EXPECT_EQ(request.payload_size, 1u);
    EXPECT_EQ(request.input_length, 17u);
  }
}

TEST_F(Debug, TheEnvironmentSwitchTakesExactlyTenCharacters) {
  const char kMessage[] =
      "Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!\n";
  struct Case {
    const char* value;  // null: not set
    bool taken;
    uint32_t mask;
  } cases[] = {
      {nullptr, false, 0},
      {"0x00400000", true, 0x00400000},
      {"0X0040000a", true, 0x0040000A},
      {"0xZZ000001", true, 0x00000001},
      {"0x400000", false, 0},
      {"0x00000000", false, 0},
      {"1x00000001", false, 0},
      {"0x000000001", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    ClearDebugLines();
    SetEnvironmentVariableA("QJ_DEBUG_LOG", c.value);
    // A refused value must leave the caller's mask alone, so it starts with a value that no case
    // expects.
    uint32_t mask = 0xDEAD;
    EXPECT_EQ(_HwqReadDebugMaskFromEnvironment(&mask), c.taken) << (c.value ? c.value : "unset");
    EXPECT_EQ(mask, c.taken ? c.mask : 0xDEADu) << (c.value ? c.value : "unset");
    // The complaint is for a variable that is set but refused; an unset one is passed over
    // silently. The lines are cleared for each case so that an earlier complaint does not count.
    EXPECT_EQ(Printed(kMessage), !c.taken && c.value != nullptr) << (c.value ? c.value : "unset");
  }
}

TEST_F(Debug, TheLogFileIsAppendedWhileTheLogMaskIsSet) {
  // With the debug mask at 0, the log mask alone decides about the lines that follow.
  HwqSetDebugMask(0);
  HwqSetLogMask(0x4000);
  HwqDebugPrint(0x4000, "before the file\n");
  ASSERT_EQ(HwqOpenLogFile(), HWQ_SUCCESS);
  EXPECT_EQ(HwqOpenLogFile(), HWQ_RESOURCE_NOT_AVAILABLE) << "already open";
  HwqDebugPrint(0x4000, "logged %d\n", 1);
  HwqDebugPrint(0x0800, "other category\n");
  // This lets error lines print, so their absence from the log is not merely the effect of a
  // silent mask.
  HwqSetDebugMask(0x1);
  HwqDebugPrintError("error lines stay out of the log\n");
  EXPECT_EQ(HwqCloseLogFile(), HWQ_SUCCESS);
  HwqDebugPrint(0x4000, "after closing\n");
  EXPECT_EQ(HwqCloseLogFile(), HWQ_SUCCESS) << "closing twice is harmless";

  const std::string log = ReadMachineFile("QJSDK.LOG");
  EXPECT_EQ(log.find("before the file"), std::string::npos);
  EXPECT_NE(log.find("-------------Opening debuglog file-------------\n"), std::string::npos);
  EXPECT_NE(log.find("logged 1\n"), std::string::npos);
  EXPECT_EQ(log.find("other category"), std::string::npos);
  EXPECT_EQ(log.find("error lines"), std::string::npos);
  EXPECT_NE(log.find("-------------Closing debuglog file-------------\n"), std::string::npos);
  EXPECT_EQ(log.find("after closing"), std::string::npos);
  EXPECT_TRUE(Printed("logged 1\n")) << "a logged line also goes to the debugger output";

  // A second session appends behind the first.
  ASSERT_EQ(HwqOpenLogFile(), HWQ_SUCCESS);
  HwqDebugPrint(0x4000, "second session\n");
  HwqCloseLogFile();
  const std::string appended = ReadMachineFile("QJSDK.LOG");
  // The whole text of the first session must be the start of the new text, so reopening neither
  // truncates nor rewrites it. The log mask was not set again, so closing the file leaves it in
  // force.
  EXPECT_EQ(appended.rfind(log, 0), 0u);
  EXPECT_NE(appended.find("second session\n"), std::string::npos);
  DeleteFileA("QJSDK.LOG");
}

TEST_F(Debug, ADebugFileTakesThePlaceOfTheDebuggerOutputAndTheLog) {
  HwqSetLogMask(0x1);
  ASSERT_EQ(HwqOpenLogFile(), HWQ_SUCCESS);
  EXPECT_EQ(HwqOpenDebugFile(nullptr), HWQ_RESOURCE_NOT_AVAILABLE);
  ASSERT_EQ(HwqOpenDebugFile("hwqdebug.txt"), HWQ_SUCCESS);
  EXPECT_TRUE(HwqIsDebugFileOpen());
  EXPECT_EQ(HwqOpenDebugFile("other.txt"), HWQ_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(g_HwqDebug.LogMask, 0u) << "the log is switched off";
  // The mask is set after the debug file is opened, because opening it has cleared only the log
  // mask, and a line still needs a matching debug mask to be written.
  HwqSetDebugMask(0x4000);
  HwqDebugPrint(0x4000, "into the debug file\n");
  EXPECT_EQ(HwqCloseDebugFile(), HWQ_SUCCESS);
  EXPECT_FALSE(HwqIsDebugFileOpen());
  HwqDebugPrint(0x4000, "back to the debugger\n");

  const std::string file = ReadMachineFile("hwqdebug.txt");
  EXPECT_NE(file.find("into the debug file\n"), std::string::npos);
  EXPECT_NE(file.find("-------------Closing debuglog file-------------\n"), std::string::npos);
  EXPECT_FALSE(Printed("into the debug file"));
  EXPECT_TRUE(Printed("back to the debugger\n"));
  EXPECT_EQ(ReadMachineFile("QJSDK.LOG").find("into the debug file"), std::string::npos);
  DeleteFileA("hwqdebug.txt");
  DeleteFileA("QJSDK.LOG");
}

TEST_F(Debug, Utilities) {
  // The low count bits are mirrored and the bits above them dropped: 0x1 over 4 bits moves from
  // bit 0 to bit 3 and gives 0x8, while 0xFF00 has nothing in its low 4 bits. A count of 64 acts
  // like 32.
  struct {
    uint32_t value, count, reversed;
  } rows[] = {{0x1, 4, 0x8},
              {0x1, 1, 0x1},
              {0xF0, 8, 0x0F},
              {0x3, 0, 0},
              {0x80000000, 32, 0x1},
              {0xFF00, 4, 0x0},
              {0x12345678, 64, 0x1E6A2C48}};
  for (const auto& row : rows) {
    EXPECT_EQ(HwqReverseBits(row.value, row.count), row.reversed) << row.value << "/" << row.count;
  }
  const std::string year = HwqGetBuildYear();
  // __DATE__ has the form "Mmm dd yyyy", so the year is the four characters from position 7.
  EXPECT_EQ(year, std::string(__DATE__ + 7, 4));
  uint64_t a = 5, b = 5, c = 6;
  EXPECT_TRUE(HwqIsSameValue64(&a, &b));
  EXPECT_FALSE(HwqIsSameValue64(&a, &c));
  EXPECT_FALSE(HwqIsSameValue64(&a, nullptr));
}

// ---- Paged PHY access through the adapter's slots ------------------------------------------
uint32_t g_phyRegister = 0;
// Stands in for the hardware access and records the register number it was called with, so the
// test can see how page and offset were combined.
HWQ_STATUS ReadPhy(HWQ_ADAPTER_HANDLE, uint32_t reg, uint16_t* value) {
  g_phyRegister = reg;
  *value = 0xBEEF;
  return HWQ_SUCCESS;
}
HWQ_STATUS WritePhy(HWQ_ADAPTER_HANDLE, uint32_t reg, uint16_t) {
  g_phyRegister = reg;
  return HWQ_SUCCESS;
}

class PagedPhy : public CoreTest {};

TEST_F(PagedPhy, PageAndOffsetMakeOneRegisterNumber) {
  HWQ_ADAPTER_HANDLE adapter = Open(Fill::None);
  ASSERT_NE(adapter, nullptr);
  adapter->Operations.ReadPhyRegister16 = ReadPhy;
  adapter->Operations.WritePhyRegister16 = WritePhy;
  uint16_t value = 0;
  EXPECT_EQ(HwqGenericReadPhyRegister16Ex(adapter, 769, 0x35, &value), HWQ_SUCCESS);
  // 0x35 cut to 5 bits is 0x15, and 769 << 5 is 0x6020, so the slot receives 0x6035.
  EXPECT_EQ(g_phyRegister, (769u << 5 | 0x15) & 0xFFFF) << "offset cut to 5 bits, 16 bits in all";
  EXPECT_EQ(value, 0xBEEF);
  EXPECT_EQ(HwqGenericWritePhyRegister16Ex(adapter, 2, 17, 1), HWQ_SUCCESS);
  // 2 << 5 is 64, and with offset 17 the register number is 81.
  EXPECT_EQ(g_phyRegister, 2u << 5 | 17);
  EXPECT_EQ(HwqGenericReadPhyRegister16Ex(nullptr, 2, 17, &value), HWQ_INVALID_ADAPTER_HANDLE);
}

}  // namespace
