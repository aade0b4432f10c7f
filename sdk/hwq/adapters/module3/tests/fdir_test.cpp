// The T102 flow director: the hardware's hashes against known vectors, the input mask, perfect
// filters written, queried and erased, signature filters, and table re-initialisation with its
// time-outs. The control and command registers behave as the MAC's: the control register reports
// initialisation done after a write, the command register's busy bits clear at once (or never).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_fdir.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// Runs the flow director code on simulated registers and compares the values written, their order
// where it matters, and the returned status. A filter record is masked and hashed, its fields go
// to the filter registers, and the hash and a command word then put it in the table. Three flags
// in the fixture steer the register hooks, which find the running fixture through a static
// pointer, so a test sets a flag before the call whose path it wants. ClearAccesses empties the
// access log but leaves register contents, so later steps of a test build on earlier ones.
constexpr uint32_t kCtrl = 0xEE00, kHash = 0xEE28, kCmd = 0xEE2C, kInputMask = 0xEE70;

// A 16-bit field in network byte order as the record stores it.
uint16_t Net16(uint16_t host) {
  // Swaps the two bytes: 0x1234 becomes 0x3412, which a little-endian host stores as 12 34. The
  // operands are promoted to int, so the cast is what drops the bits that shift above 16.
  return static_cast<uint16_t>(host >> 8 | host << 8);
}

// By default commands finish at once, initialisation succeeds and queries find no filter; a test
// opts into each other behaviour through a flag.
class FdirTest : public TengeRig {
 protected:
  bool init_stuck = false;     // the control register never reports initialisation done
  bool command_stuck = false;  // the command register stays busy
  bool filter_present = false;  // a query finds a valid filter
  // The register hooks capture nothing, so they read the flags through this pointer. It is valid
  // from SetUp to TearDown, which allows one live fixture at a time.
  static FdirTest* self;

  void SetUp() override {
    TengeRig::SetUp();
    self = this;
    sim::RegisterDef control;
    control.name = "FDIRCTRL";
    control.offset = kCtrl;
    control.on_write = [](sim::RegisterFile& file, uint64_t, uint64_t value) {
      // The done bit is added to the value just written, so the first poll succeeds. With
      // init_stuck the hook adds nothing and the caller polls to its limit.
      if (!self->init_stuck) file.Poke(kCtrl, value | TARVO_FDIRCTRL_INIT_DONE);
    };
    sim::RegisterDef command;
    command.name = "FDIRCMD";
    command.offset = kCmd;
    command.on_read = [](sim::RegisterFile&, uint64_t stored) {
      // The low two bits hold the command and read as nonzero while it is pending. Normally they
      // are stripped on read; when stuck, bit 0 is forced on, so even an untouched register looks
      // busy.
      uint64_t value = self->command_stuck ? stored | 1 : stored & ~uint64_t{3};
      // Tests the stored value because the command bits may already be gone from the result. After
      // a query writes 3, a read gives 0 without a filter and 4 with one.
      if ((stored & 3) == TARVO_FDIRCMD_QUERY && self->filter_present) value |= 4;
      return value;
    };
    std::string error;
    ASSERT_TRUE(regs().DeclareTable({control, command}, &error)) << error;
    // Set by hand, since these tests call the T102 functions by name and do not go through the
    // slots.
    hw()->mac.type = tarvo_mac_t102;
    HwqSetDebugMask(TARVO_DEBUG_MESSAGE);
    // Comes last so that anything logged during set-up is left out of the counts in the tests.
    ClearAccesses();
  }
  void TearDown() override {
    // The hooks dereference this pointer, so no access to the two hooked registers may follow this
    // line.
    self = nullptr;
    TengeRig::TearDown();
  }
  static tarvo_fdir_input Words(std::initializer_list<uint32_t> words) {
    tarvo_fdir_input record = {};
    std::vector<uint32_t> w(words);
    // Missing words become zero and surplus ones are cut. The copy below reads as many bytes as
    // the record has, so 14 words must cover it.
    w.resize(14);
    memcpy(&record, w.data(), sizeof(record));
    return record;
  }
  // A mask that matches everything the filters give: pool ignored, ports, addresses and VLAN
  // matched.
  static tarvo_fdir_input FullMask() {
    tarvo_fdir_input mask = {};
    mask.vm_pool = 0;
    // A starting value: adding a perfect filter replaces it in the caller's mask with 7 or 4,
    // depending on the filter's flow type.
    mask.flow_type = 3;
    // Every bit except bit 12: 0xE000 for the priority plus 0x0FFF for the id.
    mask.vlan_id = Net16(0xEFFF);
    mask.address_a[0] = 0xFFFFFFFF;
    mask.address_b[0] = 0xFFFFFFFF;
    mask.port_a = 0xFFFF;
    mask.port_b = 0xFFFF;
    mask.flex_bytes = 0;
    return mask;
  }
};
FdirTest* FdirTest::self = nullptr;

TEST_F(FdirTest, SignatureHashMatchesTheHardwareVectors) {
  EXPECT_EQ(tarvo_fdir_compute_signature_hash_t102(0, 0), 0u);
  EXPECT_EQ(tarvo_fdir_compute_signature_hash_t102(0x00000100, 0x12345678), 0x2A0B0E99u);
  EXPECT_EQ(tarvo_fdir_compute_signature_hash_t102(0x00000600, 0), 0x3E375EF7u);
  // A fixed seed and unsigned wrap-around give the same 2000 inputs on each run, so a failure can
  // be repeated. The result packs two 15-bit hashes into 16-bit halves, as 0x2A0B and 0x0E99 in
  // the vector above.
  uint32_t x = 0x9E3779B9;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1664525 + 1013904223;
    const uint32_t hash = tarvo_fdir_compute_signature_hash_t102(x, x * 2654435761u);
    ASSERT_EQ(hash & 0x80008000, 0u) << "bits 15 and 31 stay clear";
  }
}

TEST_F(FdirTest, PerfectHashMasksTheInputAndStoresTheBucket) {
  tarvo_fdir_input input = Words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  // An all-ones mask lets every bit through, so the expected bucket depends on the fourteen words
  // alone.
  tarvo_fdir_input ones;
  memset(&ones, 0xFF, sizeof(ones));
  tarvo_fdir_compute_perfect_hash_t102(&input, &ones);
  EXPECT_EQ(input.bkt_hash, 0x1E3C);

  tarvo_fdir_input other = Words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  const tarvo_fdir_input zero = {};
  tarvo_fdir_compute_perfect_hash_t102(&other, &zero);
  // The masked fields are written back into the caller's record, not into a copy. A caller that
  // still needs the unmasked values must save them first.
  EXPECT_EQ(memcmp(&other, &zero, sizeof(zero)), 0) << "bucket 0 and every field masked away";
}

TEST_F(FdirTest, InputMaskRegisterFromTheMaskFields) {
  tarvo_fdir_input mask = {};
  mask.vm_pool = 0x7F;
  mask.flow_type = 3;
  mask.vlan_id = Net16(0xEFFF);
  mask.flex_bytes = 0xFFFF;
  EXPECT_EQ(tarvo_fdir_set_input_mask_t102(hw(), &mask, false), TARVO_SUCCESS);
  // A set bit means that a field is ignored. With everything matched just 0x20 is left, and it is
  // present in each result of this test; the all-zero mask below sets the other five low bits too.
  EXPECT_EQ(Peek(kInputMask), 0x20u);

  const tarvo_fdir_input zero = {};
  EXPECT_EQ(tarvo_fdir_set_input_mask_t102(hw(), &zero, false), TARVO_SUCCESS);
  EXPECT_EQ(Peek(kInputMask), 0x3Fu);

  // VLAN rows: 0x0FFF matches the id only, 0xE000 the priority only.
  mask.vlan_id = Net16(0x0FFF);
  EXPECT_EQ(tarvo_fdir_set_input_mask_t102(hw(), &mask, false), TARVO_SUCCESS);
  // Bit 1 ignores the priority, giving 0x20 | 0x2. Matching the priority alone sets bit 0 instead
  // and gives 0x21, while a zero VLAN mask sets both.
  EXPECT_EQ(Peek(kInputMask), 0x22u);
  mask.vlan_id = Net16(0xE000);
  EXPECT_EQ(tarvo_fdir_set_input_mask_t102(hw(), &mask, false), TARVO_SUCCESS);
  EXPECT_EQ(Peek(kInputMask), 0x21u);
}

TEST_F(FdirTest, PortAndAddressMasksAreWrittenComplemented) {
  tarvo_fdir_input mask = FullMask();
  mask.port_b = Net16(0x8000);
  mask.port_a = Net16(0x0001);
  // Port b fills the upper half and port a the lower. Reversing 0x8000 gives 0x0001 and reversing
  // 0x0001 gives 0x8000, hence 0x00018000.
  EXPECT_EQ(tarvo_fdir_port_mask_t102(&mask), 0x00018000u) << "bits reversed in each half";
  mask.address_a[0] = 0x00FFFFFF;  // first three address bytes
  mask.address_b[0] = 0xFFFF0000;
  ClearAccesses();
  EXPECT_EQ(tarvo_fdir_set_input_mask_t102(hw(), &mask, false), TARVO_SUCCESS);
  // The complement of 0x00018000, because a set bit in these registers means ignore. The address
  // masks follow the same rule: 0x00FFFFFF is written as 0xFF000000.
  EXPECT_EQ(Peek(0xEE44), 0xFFFE7FFFu);
  EXPECT_EQ(Peek(0xEE48), 0xFFFE7FFFu);
  EXPECT_EQ(Peek(0xEE3C), 0xFF000000u);
  EXPECT_EQ(Peek(0xEE40), 0x0000FFFFu);
  // This register is used in both modes; in cloud mode it carries the tunnel field masks instead.
  EXPECT_EQ(Peek(0xEE74), ~uint32_t{0xFFFF0000});
  EXPECT_TRUE(WritesTo(0xEE78).empty()) << "the third port mask is the T106 family's";

  for (tarvo_mac_type type : {tarvo_mac_t106, tarvo_mac_t106em_x, tarvo_mac_t106em_a}) {
    hw()->mac.type = type;
    // Cleared for each type, so the single expected element proves one write per call.
    ClearAccesses();
    EXPECT_EQ(tarvo_fdir_set_input_mask_t102(hw(), &mask, false), TARVO_SUCCESS);
    EXPECT_THAT(WritesTo(0xEE78), ElementsAre(0xFFFE7FFFu)) << type;
  }
}

TEST_F(FdirTest, CloudModeMaskWritesTheTunnelFieldsOnly) {
  tarvo_fdir_input mask = FullMask();
  mask.inner_mac[0] = 0;
  mask.tni_vni = 0x00FFFFFF;
  mask.tunnel_type = 0xFFFF;
  EXPECT_EQ(tarvo_fdir_set_input_mask_t102(hw(), &mask, true), TARVO_SUCCESS);
  // The three parts combine to 0xFFFF17FF.
  EXPECT_EQ(Peek(0xEE74), 0xFFFF040Fu | 0x3F0 | 0x1000);
  // All ones ignores the ports and addresses completely, although FullMask asks to match them:
  // cloud mode overrides those fields.
  for (uint32_t reg : {0xEE44u, 0xEE48u, 0xEE3Cu, 0xEE40u}) EXPECT_EQ(Peek(reg), 0xFFFFFFFFu);
  EXPECT_EQ(Peek(kInputMask), 0x20u | 0x4 | 0x10 | 0x40);
}

TEST_F(FdirTest, InvalidMasksAreRefusedBeforeAnyWrite) {
  // Each row damages one field of an otherwise valid mask, so the expected message can come from
  // that field alone. The cloud flag selects the mode in which the tunnel fields count.
  struct Case {
    const char* message;
    void (*spoil)(tarvo_fdir_input&);
    bool cloud;
  };
  const Case cases[] = {
      {"Error on vm pool mask", [](tarvo_fdir_input& m) { m.vm_pool = 0x05; }, false},
      {"Error on flow type mask", [](tarvo_fdir_input& m) { m.flow_type = 1; }, false},
      {"Error on flow type mask", [](tarvo_fdir_input& m) { m.flow_type = 2; }, false},
      {"Error on src/dst port mask", [](tarvo_fdir_input& m) { m.flow_type = 0; }, false},
      {"Error on VLAN mask", [](tarvo_fdir_input& m) { m.vlan_id = Net16(0x0123); }, false},
      {"Error on flexible byte mask", [](tarvo_fdir_input& m) { m.flex_bytes = 0x00FF; }, false},
      {"Error on inner_mac byte mask", [](tarvo_fdir_input& m) { m.inner_mac[0] = 0x0F; }, true},
      {"Error on TNI/VNI byte mask", [](tarvo_fdir_input& m) { m.tni_vni = 0xFFFF; }, true},
      {"Error on tunnel type byte mask", [](tarvo_fdir_input& m) { m.tunnel_type = 0xFF; }, true},
  };
  for (const Case& c : cases) {
    tarvo_fdir_input mask = FullMask();
    // Gives the tunnel fields valid whole-field masks first. The spoiled values are partial ones:
    // 0xFFFF covers part of the network id and 0x0F part of a byte, and partial masks are refused.
    // The flow type 0 row works differently: it fails on the ports, because FullMask still matches
    // ports that such a flow does not have.
    mask.tni_vni = 0xFFFFFFFF;
    mask.tunnel_type = 0xFFFF;
    mask.inner_mac[0] = 0xFF;
    c.spoil(mask);
    ClearAccesses();
    EXPECT_EQ(tarvo_fdir_set_input_mask_t102(hw(), &mask, c.cloud), TARVO_ERR_CONFIG) << c.message;
    EXPECT_TRUE(Writes().empty()) << c.message;
    EXPECT_TRUE(hwqtest::Printed(std::string("tarvo_fdir_set_input_mask_t102:  ") + c.message))
        << c.message;
  }
  // A bucket hash in the mask is only warned about.
  tarvo_fdir_input mask = FullMask();
  mask.bkt_hash = 1;
  EXPECT_EQ(tarvo_fdir_set_input_mask_t102(hw(), &mask, false), TARVO_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("bucket hash should always be 0 in mask"));
}

TEST_F(FdirTest, PerfectFilterRegistersAndCommand) {
  tarvo_fdir_input input = {};
  input.vm_pool = 5;
  input.flow_type = 2;
  input.vlan_id = Net16(0x0123);
  input.address_a[0] = 0x0A00000B;  // stored bytes 0B 00 00 0A
  input.address_b[0] = 0x0C0000C0;
  input.port_a = Net16(0x1234);
  input.port_b = Net16(0x0050);
  input.flex_bytes = 0xBEEF;
  tarvo_fdir_input mask = FullMask();
  mask.vm_pool = 0x7F;
  mask.flex_bytes = 0xFFFF;
  // The add call masks and hashes its input in place, so the expected bucket is worked out
  // beforehand on copies. The copied mask gets flow type 7 first, because the code widens 3 to 7
  // before hashing.
  tarvo_fdir_input expected = input;
  tarvo_fdir_input expected_mask = mask;
  expected_mask.flow_type = 7;
  tarvo_fdir_compute_perfect_hash_t102(&expected, &expected_mask);

  ASSERT_EQ(tarvo_fdir_add_perfect_filter_t102(hw(), &input, &mask, 9, 4, false), TARVO_SUCCESS);
  EXPECT_EQ(mask.flow_type, 7) << "a port-carrying kind matches the full flow type";
  EXPECT_EQ(input.bkt_hash, expected.bkt_hash);
  EXPECT_EQ(Peek(0xEE18), 0x0C0000C0u);
  EXPECT_EQ(Peek(0xEE1C), 0x0A00000Bu);
  // Ports are swapped back to host order, with port b above port a. In the next register the VLAN
  // is swapped as well, but the flexible bytes keep their stored order and fill the upper half.
  EXPECT_EQ(Peek(0xEE20), 0x00501234u);
  EXPECT_EQ(Peek(0xEE24), 0xBEEF0123u);
  // The filter's id, 9, sits above the bucket hash. Erasing a filter must present the same pair.
  EXPECT_EQ(Peek(kHash), 9u << 16 | expected.bkt_hash);
  // Flow type 2 gives 0x40, queue 4 gives 0x40000 and pool 5 gives 0x05000000, so the command is
  // 0x05048849.
  EXPECT_THAT(WritesTo(kCmd), ElementsAre(0x8809u | 2 << 5 | 4 << 16 | 5u << 24));

  // Queue 127 drops: its own command base.
  ClearAccesses();
  input.flow_type = 0x12;  // tunnelled
  input.vm_pool = 0;
  // Writes the record as it stands, without masking or hashing, so it reuses the bucket hash left
  // by the add above.
  ASSERT_EQ(tarvo_fdir_write_perfect_filter_t102(hw(), &input, 1, 127, false), TARVO_SUCCESS);
  // 0x800000 marks the tunnelled kind. The type gives 0x240 and the queue 0x7F0000, so the command
  // is 0x00FF8A49.
  EXPECT_THAT(WritesTo(kCmd), ElementsAre(0x8A09u | 0x800000 | 0x12 << 5 | 127 << 16));
}

TEST_F(FdirTest, CloudModeFilterWritesTheTunnelRegisters) {
  tarvo_fdir_input input = {};
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  memcpy(input.inner_mac, mac, 6);
  input.tunnel_type = 1;
  input.tni_vni = 0x00ABCDEF;
  input.vlan_id = Net16(7);
  ASSERT_EQ(tarvo_fdir_write_perfect_filter_t102(hw(), &input, 3, 2, true), TARVO_SUCCESS);
  // The first four address bytes are packed lowest first and the last two go into the low half of
  // the next register.
  EXPECT_EQ(Peek(0xEE0C), 0x33221102u);
  EXPECT_EQ(Peek(0xEE10), 0x80005544u);
  EXPECT_EQ(Peek(0xEE14), 0x00ABCDEFu);
  EXPECT_EQ(Peek(0xEE24), 7u);
  // The plain address and port registers are not cleared for a tunnel filter, so they keep what an
  // earlier filter left there.
  EXPECT_TRUE(WritesTo(0xEE18).empty() && WritesTo(0xEE1C).empty() && WritesTo(0xEE20).empty());
}

TEST_F(FdirTest, FlowTypesAndPortsOfAPerfectFilter) {
  // The low two bits of the flow type decide. Kinds 0, 4, 16 and 20 have no ports: any port is
  // refused and the mask becomes 4. Kinds 1 and 22 may carry ports and get 7. Kinds 3 and 23 also
  // count as 7 but must leave the ports zero. Kinds 8 and 24 have bit 3 set and are refused. For
  // refused rows mask_type just steers the mask's set-up.
  struct Case {
    uint8_t flow_type;
    bool ports;
    int32_t status;
    uint8_t mask_type;
  };
  const Case cases[] = {
      {0, false, TARVO_SUCCESS, 4},  {4, false, TARVO_SUCCESS, 4},  {16, false, TARVO_SUCCESS, 4},
      {20, false, TARVO_SUCCESS, 4}, {0, true, TARVO_ERR_CONFIG, 4}, {3, false, TARVO_SUCCESS, 7},
      {23, true, TARVO_ERR_CONFIG, 3}, {1, true, TARVO_SUCCESS, 7}, {22, true, TARVO_SUCCESS, 7},
      {8, false, TARVO_ERR_CONFIG, 3}, {24, false, TARVO_ERR_CONFIG, 3},
  };
  for (const Case& c : cases) {
    tarvo_fdir_input input = {};
    input.flow_type = c.flow_type;
    if (c.ports) input.port_a = Net16(80);
    tarvo_fdir_input mask = FullMask();
    // Without this the mask itself would be refused, since ports can't be matched for a kind that
    // has none.
    if (c.mask_type == 4) mask.port_a = mask.port_b = 0;  // a port-less kind masks the ports
    ClearAccesses();
    EXPECT_EQ(tarvo_fdir_add_perfect_filter_t102(hw(), &input, &mask, 1, 1, false), c.status)
        << int(c.flow_type);
    if (c.status != TARVO_SUCCESS) {
      EXPECT_TRUE(Log().empty()) << "no register touched for flow type " << int(c.flow_type);
    } else {
      EXPECT_EQ(mask.flow_type, c.mask_type) << int(c.flow_type);
    }
  }
}

TEST_F(FdirTest, EraseQueriesAndRemovesOnlyAPresentFilter) {
  tarvo_fdir_input input = {};
  // Set by hand: erasing uses the stored bucket and does not hash the record again. The caller
  // must therefore keep the record as the add left it, with the same id.
  input.bkt_hash = 0x0123;
  ASSERT_EQ(tarvo_fdir_erase_perfect_filter_t102(hw(), &input, 6), TARVO_SUCCESS);
  EXPECT_THAT(WritesTo(kHash), ElementsAre(0x00060123u));
  EXPECT_THAT(WritesTo(kCmd), ElementsAre(3u)) << "absent: the query only";

  filter_present = true;
  ClearAccesses();
  ASSERT_EQ(tarvo_fdir_erase_perfect_filter_t102(hw(), &input, 6), TARVO_SUCCESS);
  // The hash register is loaded again before the remove command (2), not just before the query
  // (3).
  EXPECT_THAT(WritesTo(kHash), ElementsAre(0x00060123u, 0x00060123u));
  EXPECT_THAT(WritesTo(kCmd), ElementsAre(3u, 2u));
}

TEST_F(FdirTest, ABusyCommandRegisterEndsAfterTenReads) {
  command_stuck = true;
  uint32_t last = 0;
  EXPECT_EQ(tarvo_fdir_check_cmd_complete_t102(hw(), &last), TARVO_ERR_FDIR_CMD_INCOMPLETE);
  // The wait is bounded, so hardware that never answers costs ten reads and an error rather than a
  // hang.
  EXPECT_EQ(Reads(kCmd), 10);
  // The last value read is handed back on failure too, so the caller can inspect the register.
  EXPECT_EQ(last & 3, 1u);

  tarvo_fdir_input input = {};
  ClearAccesses();
  EXPECT_EQ(tarvo_fdir_erase_perfect_filter_t102(hw(), &input, 0), TARVO_ERR_FDIR_CMD_INCOMPLETE);
  EXPECT_THAT(WritesTo(kCmd), ElementsAre(3u)) << "no remove after a query that never ended";
  EXPECT_TRUE(hwqtest::Printed("Flow Director command did not complete!"));

  ClearAccesses();
  EXPECT_EQ(tarvo_reinit_fdir_tables_t102(hw()), TARVO_ERR_FDIR_CMD_INCOMPLETE);
  // The wait for the previous command comes before any change, so a stuck command leaves the
  // tables as they were.
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(hwqtest::Printed("Flow Director previous command did not complete, aborting table "
                               "re-initialization."));
}

TEST_F(FdirTest, ReinitialisationClearsTheTablesInOrder) {
  // The control value goes back without bit 3, as 0x4A060003, and it is that write which starts
  // the initialisation again.
  Poke(kCtrl, 0x4A06000B);
  Poke(kCmd, 0x00000010);
  ASSERT_EQ(tarvo_reinit_fdir_tables_t102(hw()), TARVO_SUCCESS);
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (const sim::RegisterAccess& a : Writes())
    writes.emplace_back(uint32_t(a.offset), uint32_t(a.value));
  // Order matters here. Bit 0x100 of the command register is raised and dropped again with the
  // existing 0x10 kept, the hash is zeroed, and the control write comes last.
  EXPECT_THAT(writes, ElementsAre(std::make_pair(0xEE38u, 0u), std::make_pair(kCmd, 0x110u),
                                  std::make_pair(kCmd, 0x010u), std::make_pair(kHash, 0u),
                                  std::make_pair(kCtrl, 0x4A060003u)));
  // Read once each after a successful initialisation. The time-out case below returns before
  // reaching them.
  for (uint32_t reg : {0xEE4Cu, 0xEE50u, 0xEE54u, 0xEE58u, 0xEE5Cu}) EXPECT_EQ(Reads(reg), 1);

  // Never acknowledged: ten polls 1 ms apart, then -23.
  init_stuck = true;
  ClearAccesses();
  EXPECT_EQ(tarvo_reinit_fdir_tables_t102(hw()), TARVO_ERR_FDIR_REINIT_FAILED);
  EXPECT_EQ(MillisecondDelays().size(), 10u);
  EXPECT_TRUE(hwqtest::Printed("Flow Director Signature poll time exceeded!"));
  EXPECT_EQ(Reads(0xEE50), 0);
}

TEST_F(FdirTest, TableModesProgramKeysControlAndHeadroom) {
  // Static, so that the captureless lambda can record the call for the checks below.
  static uint32_t headroom = 0;
  static int calls = 0;
  hw()->mac.ops.setup_rxpba = [](tarvo_hw*, int32_t buffers, uint32_t room, int32_t strategy) {
    ++calls;
    headroom = room;
    EXPECT_EQ(buffers, 0);
    EXPECT_EQ(strategy, 0);
  };
  EXPECT_EQ(tarvo_init_fdir_signature_t102(hw(), 3), TARVO_SUCCESS);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(headroom, 256u);
  EXPECT_EQ(Peek(0xEE68), 0x3DAD14E2u);
  EXPECT_EQ(Peek(0xEE6C), 0x174D3614u);
  EXPECT_EQ(Peek(kInputMask), 7u);
  // The low bits of the control value equal the mode argument, 3. The perfect modes below add
  // 0x7F30, and cloud mode a further 0x400000.
  EXPECT_THAT(WritesTo(kCtrl), ElementsAre(0x4A060003u));

  ClearAccesses();
  EXPECT_EQ(tarvo_init_fdir_perfect_t102(hw(), 3, false), TARVO_SUCCESS);
  EXPECT_THAT(WritesTo(kCtrl), ElementsAre(0x4A067F33u));
  ClearAccesses();
  EXPECT_EQ(tarvo_init_fdir_perfect_t102(hw(), 3, true), TARVO_SUCCESS);
  EXPECT_THAT(WritesTo(kCtrl), ElementsAre(0x4A467F33u));

  init_stuck = true;
  ClearAccesses();
  tarvo_fdir_enable_t102(hw(), 0x4A060003);
  // The caller's return value is not looked at here; the time-out is recognised by its message.
  EXPECT_TRUE(hwqtest::Printed("Flow Director poll time exceeded!"));
}

TEST_F(FdirTest, SignatureFilterCommandAndHash) {
  const uint32_t input_word = 0x0123'1105;  // VLAN 0x0123, tunnelled flow type 1, pool 5
  tarvo_fdir_add_signature_filter_t102(hw(), input_word, 0x12345678, 9);
  EXPECT_THAT(WritesTo(kHash),
              ElementsAre(tarvo_fdir_compute_signature_hash_t102(0x1100, 0x12345678)));
  // The tunnel bit of type 0x11 moves to 0x800000 and the remaining 1 becomes 0x20. With queue 9
  // the command is 0x00898829.
  EXPECT_THAT(WritesTo(kCmd), ElementsAre(0x8809u | 1 << 5 | 9 << 16 | 0x800000));
  EXPECT_TRUE(hwqtest::Printed("Tx Queue=9 hash="));

  // 0 and 4 are kinds without ports, which the perfect filter accepts but a signature filter does
  // not; 8 and 15 have bit 3 set. The refusal shows as a message and no write.
  for (uint32_t kind : {0u, 4u, 8u, 15u}) {
    ClearAccesses();
    tarvo_fdir_add_signature_filter_t102(hw(), kind << 8, 0, 1);
    EXPECT_TRUE(Writes().empty()) << kind;
    EXPECT_TRUE(hwqtest::Printed("Error on flow type input")) << kind;
  }
}

}  // namespace
}  // namespace tenge
