// Queue context images in the host memory cache of a Q102: fields land on their context bits (as
// the device reads them back through its own resolver), every field survives a round trip, zeroing
// clears the whole object, and a queue past the count touches nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "../dumra_module.h"
#include "../shared/dumra_hmc.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// Context bit ranges [first, last] of every field, in host order.
const std::vector<std::pair<unsigned, unsigned>> kTxBits = {
    {0, 12},    {30, 30},   {32, 88},   {89, 89},   {90, 90},   {91, 91},   {92, 92},
    {128, 140}, {96, 103},  {160, 160}, {161, 173}, {174, 174}, {175, 175}, {176, 176},
    {192, 255}, {896, 927}, {980, 989}, {990, 990}, {13, 25},   {26, 26},   {27, 27},
    {28, 28},   {29, 29},   {384, 390}, {391, 392}, {393, 394}, {395, 398}, {399, 414},
    {415, 430}, {453, 453}, {454, 454}, {456, 457}, {458, 458}, {478, 495}, {498, 511},
    {512, 512}, {513, 513}, {514, 514}, {515, 515}, {516, 516}, {517, 517}, {518, 527},
    {528, 545}, {546, 548}, {549, 551}, {552, 567}, {568, 583}, {584, 591}, {592, 613},
    {614, 629}, {640, 703}, {704, 767}, {768, 831}, {832, 841}, {842, 851}, {852, 861},
    {928, 979}};
// Same order as the record's fields, not ascending bits: the last three entries return to 132-163
// and 128-131. Unlisted bits such as 126, 192 and 197 belong to no field, so a write must leave
// them zero. An entry's width is last - first + 1, which gives the masks used below: 89-101 is a
// 13-bit qlen (0x1FFF).
const std::vector<std::pair<unsigned, unsigned>> kRxBits = {
    {0, 12},    {13, 20},   {32, 88},   {89, 101},  {102, 108}, {109, 113},
    {114, 115}, {116, 116}, {117, 117}, {118, 118}, {119, 119}, {120, 123},
    {124, 125}, {127, 127}, {174, 187}, {193, 193}, {194, 194}, {195, 195},
    {196, 196}, {198, 200}, {201, 201}, {132, 147}, {148, 163}, {128, 131}};

// Builds the context image that a record of all ones must give. Bit b goes to byte b / 8 at
// position b % 8, so bit 30 becomes 0x40 in byte 3. Both ends of a range count, and bits outside
// the ranges stay zero, so a stray bit fails the comparison too.
std::vector<uint8_t> ExpectedAllOnes(const std::vector<std::pair<unsigned, unsigned>>& bits,
                                     size_t bytes) {
  std::vector<uint8_t> image(bytes, 0);
  for (const auto& [first, last] : bits)
    for (unsigned b = first; b <= last; ++b) image[b / 8] |= static_cast<uint8_t>(1u << (b % 8));
  return image;
}

class QueueContextTest : public CardTest {
 protected:
  // 64 transmit and 64 receive queues make 63 the last valid index and 64 the first refused one.
  // The cache is sized before it is configured, and both must succeed before a context can be
  // written; a failed assertion here skips the test body but not TearDown.
  void SetUp() override {
    UseCard(0x1572);
    hw_ = DumraHw(OpenOk());
    ASSERT_EQ(dumra_init_lan_hmc(hw_, 64, 64, 0, 0), 0);
    ASSERT_EQ(dumra_configure_lan_hmc(hw_, 0), 0);
  }
  // Frees the cache before the base fixture's teardown, because hw_ comes from the adapter opened
  // in SetUp.
  void TearDown() override {
    dumra_free_lan_hmc(hw_);
    CardTest::TearDown();
  }
  // The image as the device resolves it, not as the driver's read functions see it. An unresolved
  // context gives an empty vector, which cannot equal the 128 or 32 bytes expected.
  std::vector<uint8_t> DeviceImage(bool transmit, uint32_t queue) {
    const auto context = Function().QueueContext(transmit, queue);
    return context ? context->image : std::vector<uint8_t>{};
  }
  // Borrowed from the open adapter handle; the fixture does not free the structure itself.
  dumra_hw* hw_ = nullptr;
};

// Every bit of every field set: exactly the listed context bits are set (fields whose bits run
// past their host width once shifted, such as a 16-bit field at bit 399, keep their top bits).
TEST_F(QueueContextTest, AllOnesRecordsSetExactlyTheirContextBits) {
  dumra_hmc_obj_txq tx;
  std::memset(&tx, 0xFF, sizeof(tx));
  ASSERT_EQ(dumra_write_tx_queue_context(&hw_->hmc, 5, &tx), 0);
  EXPECT_EQ(DeviceImage(true, 5), ExpectedAllOnes(kTxBits, 128));
  dumra_hmc_obj_rxq rx;
  std::memset(&rx, 0xFF, sizeof(rx));
  ASSERT_EQ(dumra_write_rx_queue_context(&hw_->hmc, 7, &rx), 0);
  EXPECT_EQ(DeviceImage(false, 7), ExpectedAllOnes(kRxBits, 32));

  dumra_hmc_obj_txq tx_back = {};
  ASSERT_EQ(dumra_read_tx_queue_context(&hw_->hmc, 5, &tx_back), 0);
  // Values come back cut to their context width: bits 32-88 hold 57 bits of base, and 391-392 hold
  // two bits of f25.
  EXPECT_EQ(tx_back.base, (uint64_t{1} << 57) - 1);
  EXPECT_EQ(tx_back.f19, 0x1FFF);
  // These 16-bit fields start inside a byte and so span three: f28 begins at bit 7 of byte 49 and
  // ends at bit 6 of byte 51. Access to only two bytes would lose the top bits.
  EXPECT_EQ(tx_back.f25, 3);
  EXPECT_EQ(tx_back.f28, 0xFFFF);
  EXPECT_EQ(tx_back.f50, 0xFFFF);
  EXPECT_EQ(tx_back.f57, (uint64_t{1} << 52) - 1);
  dumra_hmc_obj_rxq rx_back = {};
  ASSERT_EQ(dumra_read_rx_queue_context(&hw_->hmc, 7, &rx_back), 0);
  EXPECT_EQ(rx_back.f22, 0xFFFF);
  EXPECT_EQ(rx_back.f23, 0xFFFF);
  EXPECT_EQ(rx_back.qlen, 0x1FFF);

  // Both contexts still hold ones here, so a partial clear would leave bits behind.
  ASSERT_EQ(dumra_zero_tx_queue_context(&hw_->hmc, 5), 0);
  EXPECT_EQ(DeviceImage(true, 5), std::vector<uint8_t>(128, 0));
  ASSERT_EQ(dumra_zero_rx_queue_context(&hw_->hmc, 7), 0);
  EXPECT_EQ(DeviceImage(false, 7), std::vector<uint8_t>(32, 0));
}

TEST_F(QueueContextTest, RingFieldsReachTheDevice) {
  dumra_hmc_obj_txq tx = {};
  tx.base = 0x1234;
  tx.new_context = 1;
  tx.qlen = 512;
  ASSERT_EQ(dumra_write_tx_queue_context(&hw_->hmc, 0, &tx), 0);
  const auto txc = Function().QueueContext(true, 0);
  ASSERT_TRUE(txc);
  // The base counts 128-byte units, hence the shift by 7: 0x1234 stands for address 0x91A00.
  EXPECT_EQ(txc->ring_base, uint64_t{0x1234} << 7);
  EXPECT_EQ(txc->ring_length, 512u);
  EXPECT_EQ(txc->image[3], 0x40) << "bit 30 set";
  EXPECT_EQ(txc->image[4], 0x34);
  EXPECT_EQ(txc->image[5], 0x12);
  EXPECT_EQ(txc->image[11] & 0x02, 0) << "bit 89 as field 4 says";

  dumra_hmc_obj_rxq rx = {};
  rx.dbuff = 96;  // 12288-byte buffers
  rx.qlen = 256;
  rx.base = 0xABCDE;
  ASSERT_EQ(dumra_write_rx_queue_context(&hw_->hmc, 63, &rx), 0);
  const auto rxc = Function().QueueContext(false, 63);
  ASSERT_TRUE(rxc);
  EXPECT_EQ(rxc->buffer_size, 12288u);
  EXPECT_EQ(rxc->ring_length, 256u);
  EXPECT_EQ(rxc->ring_base, uint64_t{0xABCDE} << 7);
  // The buffer size also counts 128 bytes: 96 * 128 = 12288. Its seven bits straddle two bytes:
  // the low two (zero) are the top of byte 12, and 96 >> 2 = 0x18 fills the low five of byte 13.
  // The masks leave out the neighbouring fields.
  EXPECT_EQ(rxc->image[12] & 0xC0, 0x00);
  EXPECT_EQ(rxc->image[13] & 0x1F, 0x18) << "96 at bits 102-108";
}

// Arbitrary values in every field: what is read back, written to another queue, gives the same
// image, and each field read equals the value written modulo its width.
TEST_F(QueueContextTest, RecordsSurviveARoundTrip) {
  dumra_hmc_obj_txq tx;
  auto* bytes = reinterpret_cast<uint8_t*>(&tx);
  // An odd multiplier keeps nearby bytes different, so swapped or shifted fields show up. The
  // pattern also sets bits above the field widths, which the write must drop.
  for (size_t i = 0; i < sizeof(tx); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  ASSERT_EQ(dumra_write_tx_queue_context(&hw_->hmc, 1, &tx), 0);
  dumra_hmc_obj_txq back = {};
  ASSERT_EQ(dumra_read_tx_queue_context(&hw_->hmc, 1, &back), 0);
  ASSERT_EQ(dumra_write_tx_queue_context(&hw_->hmc, 2, &back), 0);
  // Images are compared rather than records, since bits beyond a field's width never reach the
  // context.
  EXPECT_EQ(DeviceImage(true, 1), DeviceImage(true, 2));
  EXPECT_EQ(back.base, tx.base & ((uint64_t{1} << 57) - 1));
  EXPECT_EQ(back.head_wb_addr, tx.head_wb_addr);
  EXPECT_EQ(back.f28, tx.f28);
  EXPECT_EQ(back.f29, tx.f29);
  EXPECT_EQ(back.f19, tx.f19 & 0x1FFF);
  EXPECT_EQ(back.f25, tx.f25 & 3);
  EXPECT_EQ(back.crc, tx.crc);

  dumra_hmc_obj_rxq rx;
  auto* rx_bytes = reinterpret_cast<uint8_t*>(&rx);
  for (size_t i = 0; i < sizeof(rx); ++i) rx_bytes[i] = static_cast<uint8_t>(i * 53 + 5);
  ASSERT_EQ(dumra_write_rx_queue_context(&hw_->hmc, 1, &rx), 0);
  dumra_hmc_obj_rxq rx_back = {};
  ASSERT_EQ(dumra_read_rx_queue_context(&hw_->hmc, 1, &rx_back), 0);
  // f22 (bits 132-147) and f23 (148-163) share byte 18, so writing one must preserve the other's
  // half.
  EXPECT_EQ(rx_back.f22, rx.f22);
  EXPECT_EQ(rx_back.f23, rx.f23);
  EXPECT_EQ(rx_back.rxmax, rx.rxmax & 0x3FFF);
  EXPECT_EQ(rx_back.dbuff, rx.dbuff & 0x7F);
}

TEST_F(QueueContextTest, QueueAtTheCountTouchesNothing) {
  dumra_hmc_obj_txq tx;
  // A nonzero pattern, so that a refused read that cleared or filled the caller's record would be
  // noticed.
  std::memset(&tx, 0xA5, sizeof(tx));
  const dumra_hmc_obj_txq before = tx;
  EXPECT_EQ(dumra_read_tx_queue_context(&hw_->hmc, 64, &tx), -49);
  EXPECT_EQ(std::memcmp(&tx, &before, sizeof(tx)), 0);
  EXPECT_EQ(dumra_write_tx_queue_context(&hw_->hmc, 64, &tx), -49);
  EXPECT_EQ(dumra_zero_rx_queue_context(&hw_->hmc, 64), -49);
  dumra_hmc_obj_rxq rx = {};
  EXPECT_EQ(dumra_read_rx_queue_context(&hw_->hmc, 0xFFFF, &rx), -49);
}

}  // namespace
