// Word access to the packet buffer and the descriptor memory of the server parts, one layout
// each: A (G126, the paged direct window), B (G127), C (G129, port-scaled lines) and D (G131).
#include "gigabit_module_diag_rig.h"

namespace gbmodule {
namespace {

// The register through which layouts B and C load and store 16-byte lines of the packet buffer. In
// the values below 0x40000000 is a load and 0x80000000 a store, the region number starts at bit
// 19, and the low bits hold the line's byte offset: 0x40085000 loads region 1, offset 0x5000.
constexpr uint32_t kLineControl = 0x3100;

// Region bounds and indexes count 32-bit words while HwqGetFifoSize answers in bytes, so 1 KB is
// 0x100 in a bound and 0x400 in a size. Keep the two units apart when an expected value changes.
class ModulePacketMemory : public DiagTest {
 protected:
  std::vector<uint32_t> ControlWrites(const Card& card, unsigned function = 0) {
    std::vector<uint32_t> writes;
    for (const sim::RegisterAccess& a : Model(card, function).Registers().Log())
      if (a.write && a.offset == kLineControl) writes.push_back(static_cast<uint32_t>(a.value));
    return writes;
  }
  // A region is half open: its end is the first index past it and the start of the region that
  // follows. Both outputs begin at 0xFFFF, which no test expects, so a call that leaves them unset
  // fails here.
  static void Region(HWQ_ADAPTER_HANDLE handle, uint32_t region, uint32_t start, uint32_t end) {
    uint32_t from = 0xFFFF, to = 0xFFFF;
    EXPECT_EQ(HwqGetFifoRegion(handle, region, &from, &to), HWQ_SUCCESS);
    EXPECT_EQ(from, start) << "region " << region;
    EXPECT_EQ(to, end) << "region " << region;
  }
};

TEST_F(ModulePacketMemory, GenerationCScalesLinesByPortAndKeepsWhatIsWritten) {
  // Size codes 0: 36 KB receive, 20 KB transmit per port.
  HWQ_ADAPTER_HANDLE port1 = Open(kG129, 0x20000000, nullptr, 1);
  ASSERT_NE(port1, nullptr);
  EXPECT_EQ(HwqGetFifoSize(port1), 0xE000u);
  Region(port1, 0, 0, 0x2400);
  Region(port1, 1, 0x2400, 0x3800);
  Model(kG129, 1).Registers().EnableLog(true);
  ASSERT_EQ(HwqWriteFifo32(port1, 1, 0xCAFEF00D), HWQ_SUCCESS);
  // Load the line, write the word, store the line: receive word 0 of port 1 lies at 0x9000.
  EXPECT_EQ(ControlWrites(kG129, 1), (std::vector<uint32_t>{0x40009000, 0x80009000}));
  // The memory is reached through function 0 although port 1 wrote it, because both ports share
  // one buffer. Word 1 of port 1 lies 4 bytes past port 0's 36 KB, hence 0x9004.
  const std::vector<uint8_t>& memory = Model(kG129).Card().PacketBuffer(0);
  uint32_t stored = 0;
  memcpy(&stored, memory.data() + 0x9004, 4);
  EXPECT_EQ(stored, 0xCAFEF00Du);
  uint32_t value = 0;
  ASSERT_EQ(HwqReadFifo32(port1, 1, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xCAFEF00Du);
  // The first transmit word: region 1, offset 0 plus port 1's 20 KB.
  Model(kG129, 1).Registers().ClearLog();
  ASSERT_EQ(HwqReadFifo32(port1, 0x2400, &value), HWQ_SUCCESS);
  // Region 1 gives 0x80000 and 20 KB gives 0x5000, which with the load bit make 0x40085000. A read
  // stores nothing back, so one control write is expected where the write above needed two.
  EXPECT_EQ(ControlWrites(kG129, 1), (std::vector<uint32_t>{0x40085000}));
  EXPECT_EQ(HwqReadFifo32(port1, 0x3800, &value), HWQ_INVALID_PARAMETER) << "past the buffer";
  EXPECT_EQ(HwqWriteFifo32(port1, 0x3800, 1), HWQ_INVALID_PARAMETER);
  // The extended read with region 4 takes the offset unscaled.
  Model(kG129, 1).Registers().ClearLog();
  ASSERT_EQ(HwqReadFifo32Ex(port1, 4, 4, &value), HWQ_SUCCESS);
  EXPECT_EQ(ControlWrites(kG129, 1), (std::vector<uint32_t>{0x40000010}));
}

TEST_F(ModulePacketMemory, GenerationBSplitsReceiveAndTransmitIntoRegions) {
  HWQ_ADAPTER_HANDLE handle = Open(kG127, 0x20000000);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x2404, 0x00100010), HWQ_SUCCESS);  // 16 + 16 KB
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x3404, 0x00080008), HWQ_SUCCESS);  // 8 + 8 KB
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x3004, 0x00000002), HWQ_SUCCESS);  // 2 KB
  // 16 + 16 + 8 + 8 + 2 = 50 KB, or 0xC800 bytes. Both halves of a register count towards one
  // region, so the regions are 0x2000, 0x1000 and 0x200 words long.
  EXPECT_EQ(HwqGetFifoSize(handle), 0xC800u);
  Region(handle, 0, 0, 0x2000);
  Region(handle, 1, 0x2000, 0x3000);
  Region(handle, 2, 0x3000, 0x3200);
  Model(kG127).Registers().EnableLog(true);
  uint32_t value = 0;
  ASSERT_EQ(HwqReadFifo32(handle, 0x1FFF, &value), HWQ_SUCCESS);  // last receive word
  ASSERT_EQ(HwqReadFifo32(handle, 0x2000, &value), HWQ_SUCCESS);  // first transmit word
  ASSERT_EQ(HwqReadFifo32(handle, 0x3000, &value), HWQ_SUCCESS);  // first word of the third
  // The last receive word is byte 0x7FFC, whose line starts at 0x7FF0. One index further the
  // region number rises and the offset starts again at 0, so a boundary that is off by one shows
  // up here.
  EXPECT_EQ(ControlWrites(kG127), (std::vector<uint32_t>{0x40007FF0, 0x40080000, 0x40100000}));
}

TEST_F(ModulePacketMemory, GenerationDRegionsAndTheEmptyOne) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, 0x20000000);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x2404, 4 | 2 << 6), HWQ_SUCCESS);
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x3404, 1 | 1 << 6 | 1 << 12 | 1 << 18 | 3u << 24),
            HWQ_SUCCESS);
  EXPECT_EQ(HwqGetFifoSize(handle), 13u * 1024);
  Region(handle, 0, 0, 0x400);
  Region(handle, 4, 0x400, 0x600);
  Region(handle, 1, 0x600, 0xA00);
  Region(handle, 3, 0xA00, 0xD00);
  // Region 2 got no space, so it starts and ends at 0xD00, which is 13 KB in words and the first
  // index refused below. The regions lie in the order 0, 4, 1, 3, 2, not by number.
  Region(handle, 2, 0xD00, 0xD00);
  uint32_t value = 0;
  EXPECT_EQ(HwqReadFifo32(handle, 0xD00, &value), HWQ_INVALID_PARAMETER);
  ASSERT_EQ(HwqWriteFifo32(handle, 0xCFF, 0x12345678), HWQ_SUCCESS);
  ASSERT_EQ(HwqReadFifo32Ex(handle, 0xCFF, 3, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x12345678u);
}

TEST_F(ModulePacketMemory, GenerationAPagesTheDirectWindowAndWritesWholeLines) {
  HWQ_ADAPTER_HANDLE handle = Open(kG126, 0x20000000);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x1000, 0x00100020), HWQ_SUCCESS);  // 32 KB + 16 KB
  EXPECT_EQ(HwqGetFifoSize(handle), 48u * 1024);
  Region(handle, 0, 0, 0x2000);
  Region(handle, 7, 0x2000, 0x3000);
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x10000, 0x11111111), HWQ_SUCCESS);
  Model(kG126).Registers().EnableLog(true);
  // Index 1025 is byte 4100 = 4096 + 4: page 1 goes to 0x3400 and the word to window offset 4. The
  // value put at 0x10000 beforehand shows whether the rest of the line survives.
  ASSERT_EQ(HwqWriteFifo32(handle, 1025, 0xA5A5A5A5), HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, 0x3400), 1u) << "byte 4100 lies on page 1";
  EXPECT_EQ(Register(handle, 0x10004), 0xA5A5A5A5u);
  EXPECT_EQ(Register(handle, 0x10000), 0x11111111u) << "the line's other words written back";
  int window_writes = 0;
  for (const sim::RegisterAccess& a : Model(kG126).Registers().Log())
    window_writes += a.write && a.offset >= 0x10000 && a.offset < 0x10010;
  EXPECT_EQ(window_writes, 4);
  uint32_t value = 0;
  ASSERT_EQ(HwqReadFifo32(handle, 1024, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x11111111u) << "index 1024: page 1, window offset 0";
}

TEST_F(ModulePacketMemory, DescriptorMemoryRangesAndPagedReads) {
  HWQ_ADAPTER_HANDLE g126 = Open(kG126, 0x20000000);
  ASSERT_NE(g126, nullptr);
  EXPECT_EQ(HwqGetPoolCount(g126), 8u * 1024) << "four queues each way, 1 KB each";
  uint32_t start = 0, end = 0;
  ASSERT_EQ(HwqGetPoolQueueRange(g126, 0, &start, &end), HWQ_SUCCESS);
  EXPECT_EQ(end, 1024u) << "four receive queues put the boundary at word 1024";
  ASSERT_EQ(HwqGetPoolQueueRange(g126, 1, &start, &end), HWQ_SUCCESS);
  EXPECT_EQ(start, 1024u);
  EXPECT_EQ(end, 2048u);
  ASSERT_EQ(HwqWriteMacRegister32(g126, 0x7000 + 8, 0x77), HWQ_SUCCESS);
  uint32_t word = 0;
  // HwqSetupPool reads one descriptor word by its index. Index 1026 less the 1024 receive words is
  // transmit word 2, 8 bytes into the transmit window at 0x7000.
  ASSERT_EQ(HwqSetupPool(g126, 1026, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x77u) << "transmit word 2, page 0";
  EXPECT_EQ(HwqSetupPool(g126, 2048, &word), HWQ_INVALID_PARAMETER);

  HWQ_ADAPTER_HANDLE port1 = Open(kG129, 0x20000000, nullptr, 1);
  ASSERT_NE(port1, nullptr);
  EXPECT_EQ(HwqGetPoolCount(port1), 8u * 384 + 8u * 256);
  ASSERT_EQ(HwqWriteMacRegister32(port1, 0x25FC, 0xF0), HWQ_SUCCESS);
  // Eight receive queues of 384 bytes are 768 words per port, so index 0 of port 1 is found 768
  // words into the window at 0x6000.
  ASSERT_EQ(HwqWriteMacRegister32(port1, 0x6000 + 4 * 768, 0x5151), HWQ_SUCCESS);
  ASSERT_EQ(HwqSetupPool(port1, 0, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x5151u) << "port 1's words start 768 words in";
  EXPECT_EQ(Register(port1, 0x25FC), 0xF0u) << "page 0 written, the other bits kept";
}

}  // namespace
}  // namespace gbmodule
