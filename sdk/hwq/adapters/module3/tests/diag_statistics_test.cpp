// Statistics, on-chip memory windows, chip identification, interrupt throttling, queue groups and
// receive-side scaling of a 10 GbE port against the NIC model; the receive hashes are checked
// against the verification table of the operating system's published receive-side scaling
// documentation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tenge_diag_rig.h"

namespace tengecard {
namespace {

// The tests share no state beyond the base fixture; each opens or starts its own port. Expected
// values are worked out from sizes and indexes, so a changed layout shows up as a plain number
// mismatch.
class DiagStatistics : public DiagCardTest {};

using Counters = std::array<uint64_t, 200>;

// The buffer is exactly 200 counters of 8 bytes, 1600 in all, and starts zeroed. EXPECT is used
// because ASSERT cannot appear in a function that returns a value.
Counters ReadCounters(HWQ_ADAPTER_HANDLE handle) {
  Counters c{};
  EXPECT_EQ(HwqGetAdapterStatistics(handle, c.data(), 1600), HWQ_SUCCESS);
  return c;
}

TEST_F(DiagStatistics, CountersAddUpAndNeverDecrease) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  // Clearing first makes the absolute counts below valid whatever the port counted while starting.
  ASSERT_EQ(HwqClearAdapterStatistics(handle), HWQ_SUCCESS);
  const std::vector<uint8_t> frame = TgFrame(100, 4);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 100, 100, nullptr),
              HWQ_SUCCESS);
  // One byte short of the required 1600, the smallest shortfall that must be refused.
  std::vector<uint8_t> short_buffer(1599);
  EXPECT_EQ(HwqGetAdapterStatistics(handle, short_buffer.data(), 1599), 0xC86A0002u);
  EXPECT_EQ(Function().Registers().Peek(0x4080), 3u) << "nothing read by the refused call";
  const Counters first = ReadCounters(handle);
  EXPECT_EQ(first[61], 3u) << "good packets transmitted";
  EXPECT_EQ(first[58], 3u) << "good packets received";
  // Each 100-byte frame counts four more bytes for the frame check sequence, so three frames give
  // 312.
  EXPECT_EQ(first[63], 3u * 104) << "good octets transmitted, FCS included";
  EXPECT_EQ(first[62], 3u * 104);
  EXPECT_EQ(first[91], 3u) << "queue 0 packets received";
  EXPECT_EQ(first[107], 3u) << "queue 0 packets transmitted";
  EXPECT_EQ(first[80], 3u);
  EXPECT_EQ(first[81], 3u);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 100, 100, nullptr),
            HWQ_SUCCESS);
  const Counters second = ReadCounters(handle);
  // The first read must not lose what it returned: the second result is a running total, so three
  // frames and one more give 4.
  for (uint32_t e = 0; e < 200; ++e) EXPECT_GE(second[e], first[e]) << e;
  EXPECT_EQ(second[61], 4u);
  ASSERT_EQ(HwqClearAdapterStatistics(handle), HWQ_SUCCESS);
  const Counters cleared = ReadCounters(handle);
  for (uint32_t e = 0; e < 200; ++e) EXPECT_EQ(cleared[e], 0u) << e;
}

TEST_F(DiagStatistics, PacketBufferWindowsAndRegions) {
  UseCard(kT104);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  // Sizes are in bytes but regions are in 32-bit words: 0x60000 bytes are 0x18000 words, and the
  // total of 0x88000 bytes ends at word 0x22000.
  EXPECT_EQ(HwqGetFifoSize(handle), 0x60000u + 0x28000u);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(HwqGetFifoRegion(handle, 0, &start, &end), HWQ_SUCCESS);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 0x18000u);
  ASSERT_EQ(HwqGetFifoRegion(handle, 1, &start, &end), HWQ_SUCCESS);
  EXPECT_EQ(start, 0x18000u);
  EXPECT_EQ(end, 0x22000u);
  EXPECT_EQ(HwqGetFifoRegion(handle, 3, &start, &end), HWQ_NOT_IMPLEMENTED);
  // Words written on both sides read back, their neighbours untouched.
  for (uint32_t word : {0u, 5u, 0x17FFFu, 0x18000u, 0x18003u, 0x21FFFu})
    ASSERT_EQ(HwqWriteFifo32(handle, word, 0xA5000000u | word), HWQ_SUCCESS) << word;
  // Reading starts only after all writes are done, so a write that landed on another word's place
  // would be noticed. The list covers the first and last word of both regions.
  for (uint32_t word : {0u, 5u, 0x17FFFu, 0x18000u, 0x18003u, 0x21FFFu}) {
    uint32_t value = 0;
    ASSERT_EQ(HwqReadFifo32(handle, word, &value), HWQ_SUCCESS) << word;
    EXPECT_EQ(value, 0xA5000000u | word) << word;
  }
  // Word 4 lies beside the written word 5. Starting from 7 shows that the zero really came from
  // the read.
  uint32_t value = 7;
  ASSERT_EQ(HwqReadFifo32(handle, 4, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(HwqReadFifo32(handle, 0x22000, &value), HWQ_INVALID_PARAMETER);
  // 0x40000000 times 4 is 2 to the power 32, which becomes 0 in 32 bits, so the range must be
  // checked on the word index before it is scaled.
  EXPECT_EQ(HwqWriteFifo32(handle, 0x40000000, 1), HWQ_INVALID_PARAMETER)
      << "a word index that would wrap as a byte address";
  Release(handle);

  // The T102 takes the transmit side's line address doubled; the receive side's not.
  UseCard(kT102);
  handle = OpenOk(kEepromUse);
  // On this device the transmit side begins at word 0x20000. Word 4 of it is byte 0x10, doubled to
  // 0x20 in the address register; the same word on the receive side gives 0x10.
  ASSERT_EQ(HwqWriteFifo32(handle, 0x20000 + 4, 0x1234), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0xC600), 0x80000020u);
  ASSERT_EQ(HwqReadFifo32(handle, 0x20000 + 4, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x1234u);
  ASSERT_EQ(HwqWriteFifo32(handle, 4, 0x99), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x3600), 0x80000010u);
}

TEST_F(DiagStatistics, DescriptorCacheWordsChipIdAndThrottling) {
  UseCard(kT104);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  EXPECT_EQ(HwqGetPoolCount(handle), 0x870u + 0x14000u) << "slot 229: descriptor cache bytes";
  uint32_t start = 0, end = 0;
  ASSERT_EQ(HwqGetPoolQueueRange(handle, 1, &start, &end), HWQ_SUCCESS);
  // The first 0x870 bytes are 540 words, so word 540 is the first of the transmit range.
  EXPECT_EQ(start, 0x870u / 4);
  EXPECT_EQ(end, (0x870u + 0x14000u) / 4);
  uint32_t word = 0;
  ASSERT_EQ(HwqSetupPool(handle, 539, &word), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x2F30), (539u / 4) | (539u % 4) << 9 | 1u << 9);
  ASSERT_EQ(HwqSetupPool(handle, 545, &word), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x82CC), 1u) << "the transmit cache through its own selector";
  EXPECT_EQ(HwqSetupPool(handle, (0x870 + 0x14000) / 4, &word), HWQ_INVALID_PARAMETER);

  HWQ_CHIP_IDENTIFICATION id = {};
  ASSERT_EQ(HwqReadChipIdentification(handle, &id), HWQ_SUCCESS);
  const uint64_t v = uint64_t{Reg(handle, 0x16040)} << 32 | Reg(handle, 0x1603C);
  // Takes width bits starting at first and turns their order round, so the lowest source bit
  // becomes the highest of the result. With reversed(2, 4), a value with only bit 2 set gives 8.
  auto reversed = [v](unsigned first, unsigned width) {
    uint32_t out = 0;
    for (unsigned i = 0; i < width; ++i)
      out |= static_cast<uint32_t>(v >> (first + i) & 1) << (width - 1 - i);
    return out;
  };
  EXPECT_EQ(id.FuseValue, v);
  EXPECT_EQ(id.Field1, reversed(2, 4));
  EXPECT_EQ(id.Field3, reversed(26, 5));
  // This field covers bits 31 to 56 and so crosses the two registers, which is why they are joined
  // into one 64-bit value first.
  EXPECT_EQ(id.Field4, reversed(31, 26));
  EXPECT_EQ(id.Field5, reversed(13, 6));
  EXPECT_EQ(id.Field6, reversed(20, 6));
  EXPECT_EQ(id.Valid, 1u);

  // Vectors 23 and 24 lie on either side of a break in the register layout, 0x87C and 0x12300. The
  // interval is shifted left by three: 0x1FF becomes 0xFF8, and 100 becomes 800.
  ASSERT_EQ(HwqSetInterruptThrottling(handle, 23, 0x1FF), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x87C), (0x1FFu << 3) & ~0xF007u);
  ASSERT_EQ(HwqSetInterruptThrottling(handle, 24, 100), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x12300), 800u);
}

TEST_F(DiagStatistics, QueueGroupsForMultipleQueueTests) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  uint32_t groups = 0;
  ASSERT_EQ(HwqSetupMultipleQueues(handle, 1, &groups), HWQ_SUCCESS);
  EXPECT_EQ(groups, 8u);
  EXPECT_EQ(Reg(handle, 0x3020), 0xFAC688u);
  EXPECT_EQ(Reg(handle, 0xC800), 0xFAC688u);
  EXPECT_EQ(HwqGetCurrentTxQueue(handle), 120u);
  EXPECT_EQ(HwqGetCurrentRxQueue(handle), 112u);
  EXPECT_EQ(RxQueue(handle, 112).DescriptorType, 1u);
  // The 0x28000 bytes are shared equally among the eight groups, 0x5000 each; the register read is
  // that of the last group.
  EXPECT_EQ(Reg(handle, 0xCC00 + 4 * 7) & 0xFFC00, 0x28000u / 8);
  ASSERT_EQ(HwqSetupMultipleQueues(handle, 0, &groups), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x3020), 0u);
  EXPECT_EQ(HwqGetCurrentRxQueue(handle), 0u);
}

// Addresses are kept as bytes in wire order and ports as host integers, which HashFrame splits
// high byte first.
struct HashCase {
  uint8_t source[4], destination[4];
  uint16_t source_port, destination_port;
  uint32_t ipv4_hash, tcp_hash;
};
// The verification table of the operating system's receive-side scaling documentation (IPv4
// and TCP over IPv4).
constexpr HashCase kHashCases[] = {
    {{66, 9, 149, 187}, {161, 142, 100, 80}, 2794, 1766, 0x323E8FC2, 0x51CCC178},
    {{199, 92, 111, 2}, {65, 69, 140, 83}, 14230, 4739, 0xD718262A, 0xC626B0EA},
    {{24, 19, 198, 95}, {12, 22, 207, 184}, 12898, 38024, 0xD2D0A5DE, 0x5C2B394A},
    {{38, 27, 205, 30}, {209, 142, 163, 6}, 48228, 2217, 0x82989176, 0xAFC7327F},
    {{153, 39, 163, 191}, {202, 188, 127, 2}, 44251, 1303, 0x5D1809C5, 0x10E828A2},
};

std::vector<uint8_t> HashFrame(const HashCase& c, uint8_t protocol) {
  std::vector<uint8_t> f = TgFrame(64, 1);
  f[12] = 0x08, f[13] = 0x00;
  // 0x45 means IPv4 with a 20-byte header, so the addresses start at byte 26 and the ports at byte
  // 34. The ports are filled in for both protocols.
  f[14] = 0x45;
  f[23] = protocol;
  memcpy(f.data() + 26, c.source, 4);
  memcpy(f.data() + 30, c.destination, 4);
  f[34] = static_cast<uint8_t>(c.source_port >> 8), f[35] = static_cast<uint8_t>(c.source_port);
  f[36] = static_cast<uint8_t>(c.destination_port >> 8);
  f[37] = static_cast<uint8_t>(c.destination_port);
  return f;
}

TEST_F(DiagStatistics, ReceiveHashesMatchTheVerificationTable) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  for (uint32_t q = 0; q < 16; ++q) ASSERT_EQ(HwqSetCurrentRxQueue(handle, q), HWQ_SUCCESS);
  // Advanced descriptors are needed because their write-back carries the hash and its type, which
  // the checks below read.
  ASSERT_EQ(HwqSetRxDescriptorType(handle, 1), HWQ_SUCCESS);
  uint32_t queues = 0, size = 0;
  ASSERT_EQ(HwqGetRssHwSpecs(handle, &queues, &size), HWQ_SUCCESS);
  EXPECT_EQ(queues, 16u);
  EXPECT_EQ(size, 128u);
  ASSERT_EQ(HwqEnableRss(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x5C80), 0xDA565A6Du) << "key bytes 0-3, the first in the low byte";
  EXPECT_EQ(Reg(handle, 0x5CA4), 0xFA01ACBEu);
  // Each register holds four one-byte entries, so register 5 covers entries 20 to 23. With 16
  // queues they hold 4, 5, 6 and 7, read as 0x07060504.
  EXPECT_EQ(Reg(handle, 0x5C00 + 4 * 5), 0x17161514u & 0x0F0F0F0F) << "entries 20-23";
  EXPECT_EQ(HwqGetRssRedirectionEntry(handle, 21), 5u);
  EXPECT_EQ(HwqGetRssRedirectionEntry(handle, 128 + 21), 5u) << "wraps into the first 128";
  EXPECT_EQ(Reg(handle, 0x5818) & 0x00338001, 0x00338001u);
  for (const HashCase& c : kHashCases) {
    for (uint8_t protocol : {uint8_t{17}, uint8_t{6}}) {
      // Protocol 17 is UDP, for which the hash over the addresses alone is expected; TCP frames
      // use the one that includes the ports.
      const uint32_t expected = protocol == 6 ? c.tcp_hash : c.ipv4_hash;
      const std::vector<uint8_t> frame = HashFrame(c, protocol);
      ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 64, 100, nullptr),
                HWQ_SUCCESS);
      // The low seven bits of the hash pick one of 128 table entries, which repeat queues 0 to 15.
      // For 0x51CCC178 that is entry 120 and so queue 8.
      const uint32_t queue = (expected & 0x7F) % 16;
      uint32_t flags = 0;
      EXPECT_EQ(ReceiveOne(handle, queue, &flags), frame) << std::hex << expected;
      EXPECT_EQ(handle->LastReceiveHash, expected) << std::hex << expected;
      EXPECT_EQ(flags >> 23 & 0xF, protocol == 6 ? 1u : 2u);
    }
  }
  // These settings are written straight into the handle to provoke a refusal, which must also set
  // the reported queue count to 0.
  handle->RssSettings.Enabled = 1;
  handle->RssSettings.Mode = 3;
  EXPECT_EQ(HwqGetRssHwSpecs(handle, &queues, &size), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(queues, 0u);
  // A refused queue count fills the table as with one queue.
  ASSERT_EQ(HwqEnableRss(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(HwqGetRssRedirectionEntry(handle, 21), 0u);
  handle->RssSettings = {};
  ASSERT_EQ(HwqEnableRss(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x5818), 0u);
}

}  // namespace
}  // namespace tengecard
