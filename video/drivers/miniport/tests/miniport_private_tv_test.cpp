// The TV-encoder requests: on this board (no encoder) each answers 87 but the status query and
// the unchanged selections; with an encoder standing in for the hardware layer's TV slots, each
// parameter request reads its set's record and writes the one field with its change mask.
#include "miniport_private_test_fixture.h"

namespace {

// Record i of set s holds s * 16 + field in each field; the last write is kept.
struct EncoderStandIn {
  uint32_t set = 0, mask = 0;
  uint32_t record[8] = {};
  int writes = 0;
  std::vector<uintptr_t> other;  // slot << 32 | argument of the other operations
};
EncoderStandIn g_encoder;

// {u32 set, u32 mask, eight u32}: what the read and write slots are given.
uint32_t ReadSlot(PHAL state, uintptr_t a, uintptr_t, uintptr_t) {
  auto* call = reinterpret_cast<uint32_t*>(a);
  for (uint32_t i = 0; i < 8; ++i) call[2 + i] = call[0] * 16 + i;
  return state->Status = 0;
}
uint32_t WriteSlot(PHAL state, uintptr_t a, uintptr_t, uintptr_t) {
  const auto* call = reinterpret_cast<const uint32_t*>(a);
  g_encoder.set = call[0], g_encoder.mask = call[1];
  std::memcpy(g_encoder.record, call + 2, 32);
  ++g_encoder.writes;
  return state->Status = 0;
}
template <uint32_t Slot>
uint32_t OtherSlot(PHAL state, uintptr_t a, uintptr_t, uintptr_t) {
  g_encoder.other.push_back(static_cast<uintptr_t>(Slot) << 32 | a);
  return state->Status = 0;
}

class TvRequests : public miniporttest::StartedAdapter {
 protected:
  NTSTATUS Tv(ULONG code, uint32_t value) { return Send(code, &value, 4, nullptr, 0); }
  void InstallEncoder() {
    g_encoder = {};
    VIDEO_PRIV_HAL_STATE* hal = extension_->Hal;
    saved_features_ = hal->Features;
    std::memcpy(saved_slots_, hal->Slots, sizeof saved_slots_);
    hal->Features |= 0x8;
    hal->Slots[9] = ReadSlot;
    hal->Slots[10] = WriteSlot;
    hal->Slots[12] = OtherSlot<12>;
    hal->Slots[13] = OtherSlot<13>;
    hal->Slots[15] = OtherSlot<15>;
    hal->Slots[16] = OtherSlot<16>;
    hal->Slots[18] = OtherSlot<18>;
    installed_ = true;
  }
  void TearDown() override {
    if (installed_) {
      extension_->Hal->Features = saved_features_;
      std::memcpy(extension_->Hal->Slots, saved_slots_, sizeof saved_slots_);
    }
    StartedAdapter::TearDown();
  }
  bool installed_ = false;
  ULONG saved_features_ = 0;
  VIDEO_PRIV_HAL_SLOT saved_slots_[kVideoPrivHalSlots] = {};
};

TEST_F(TvRequests, WithoutAnEncoderEachOperationFails) {
  const struct {
    ULONG code;
    uint32_t value;
    NTSTATUS expected;
    const char* what;
  } rows[] = {
      {0x2320D0, 0x0140, STATUS_INVALID_PARAMETER, "brightness"},
      {0x2320E4, 1, STATUS_INVALID_PARAMETER, "anti-flicker"},
      {0x2320EC, 1, STATUS_INVALID_PARAMETER, "option 2"},
      {0x2320FC, 1, STATUS_INVALID_PARAMETER, "standard now"},
      {0x232174, 0, STATUS_SUCCESS, "the cable type unchanged"},
      {0x232174, 2, STATUS_INVALID_PARAMETER, "a new cable type"},
      {0x232178, 0, STATUS_INVALID_PARAMETER, "the standard, applied in every case"},
      {0x23217C, 1, STATUS_INVALID_PARAMETER, "power on"},
      {0x23217C, 0, STATUS_INVALID_PARAMETER, "power off"},
      {0x232234, 1, STATUS_INVALID_PARAMETER, "second power-on form"},
      {0x232170, 1, STATUS_SUCCESS, "another parameter set"},
      {0x232170, 1, STATUS_SUCCESS, "the same set"},
  };
  for (const auto& row : rows) EXPECT_EQ(Tv(row.code, row.value), row.expected) << row.what;
  EXPECT_EQ(Tv(0x2320D0, 0), STATUS_INVALID_PARAMETER);
  uint32_t short_input = 0;
  EXPECT_EQ(Send(0x2320D0, &short_input, 3, nullptr, 0), STATUS_BUFFER_TOO_SMALL);
  uint32_t status = 0xEEEE;
  ULONG_PTR returned = 0;
  ASSERT_EQ(Send(0x232100, nullptr, 0, &status, 4, &returned), STATUS_SUCCESS);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(returned, 4u);
  std::vector<uint8_t> params(192);
  EXPECT_EQ(Send(0x232168, nullptr, 0, params.data(), 192), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Send(0x232168, nullptr, 0, nullptr, 0), STATUS_INVALID_PARAMETER) << "no output";
  EXPECT_EQ(Send(0x232168, nullptr, 0, params.data(), 191), STATUS_BUFFER_TOO_SMALL);
  std::vector<int32_t> block(161);
  EXPECT_EQ(Send(0x23216C, block.data(), 644, nullptr, 0), STATUS_INVALID_PARAMETER);
}

TEST_F(TvRequests, EachParameterWrittenWithItsMask) {
  InstallEncoder();
  // {code, input, set written, record field, value, mask}; record fields: options,
  // anti-flicker, saturation, brightness, contrast, hue, gamma.
  const struct {
    ULONG code;
    uint32_t input, set, field, value, mask;
  } rows[] = {
      {0x2320D0, 0x0240, 2, 3, 0x40, 0x08}, {0x2320D4, 0x0341, 3, 4, 0x41, 0x10},
      {0x2320D8, 0x0142, 1, 5, 0x42, 0x20}, {0x2320DC, 0x0043, 0, 2, 0x43, 0x04},
      {0x2320E4, 7, 0, 1, 2, 0x02},         {0x2320E4, 0, 0, 1, 0, 0x02},
      {0x2320E8, 1, 0, 0, 0x01, 0x01},      {0x2320EC, 1, 0, 0, 0x02, 0x01},
      {0x2320F0, 1, 0, 0, 0x04, 0x01},      {0x2320E8, 0, 0, 0, 0x00, 0x01},
  };
  for (const auto& row : rows) {
    g_encoder.writes = 0;
    ASSERT_EQ(Tv(row.code, row.input), STATUS_SUCCESS) << std::hex << row.code;
    EXPECT_EQ(g_encoder.writes, 1);
    EXPECT_EQ(g_encoder.set, row.set) << std::hex << row.code;
    EXPECT_EQ(g_encoder.mask, row.mask) << std::hex << row.code;
    for (uint32_t i = 0; i < 8; ++i)
      EXPECT_EQ(g_encoder.record[i], i == row.field ? row.value : row.set * 16 + i)
          << std::hex << row.code << " field " << i;
  }

  // Record 0 for the standard (0 here), then sets 1, 2, 3, 5 and 6.
  std::vector<uint32_t> params(48);
  ULONG_PTR returned = 0;
  ASSERT_EQ(Send(0x232168, nullptr, 0, params.data(), 192, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 192u);
  const uint32_t sets[6] = {0, 1, 2, 3, 5, 6};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(params[8 * r + 3], sets[r] * 16 + 3) << r;

  // Settings 64-70 against the encoder's values: brightness (64) and hue (67) differ.
  std::vector<int32_t> block(161);
  const uint32_t fields[7] = {3, 2, 4, 5, 6, 1, 0};
  for (int i = 0; i < 7; ++i) block[64 + i] = static_cast<int32_t>(fields[i]);
  block[64] = 99, block[67] = 77;
  g_encoder.writes = 0;
  ASSERT_EQ(Send(0x23216C, block.data(), 644, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(g_encoder.mask, 0x28u);
  EXPECT_EQ(g_encoder.record[3], 99u);
  EXPECT_EQ(g_encoder.record[5], 77u);
  for (int i = 0; i < 7; ++i) block[64 + i] = static_cast<int32_t>(fields[i]);
  g_encoder.writes = 0;
  ASSERT_EQ(Send(0x23216C, block.data(), 644, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(g_encoder.writes, 0) << "nothing changed, nothing written";

  // Standard, cable, power: the operations reach their slots with their values.
  g_encoder.other.clear();
  EXPECT_EQ(Tv(0x232178, 1), STATUS_SUCCESS);
  EXPECT_EQ(Tv(0x232178, 1), STATUS_SUCCESS) << "applied again though unchanged";
  EXPECT_EQ(Tv(0x232174, 2), STATUS_SUCCESS);
  EXPECT_EQ(Tv(0x232174, 2), STATUS_SUCCESS) << "unchanged: not applied";
  EXPECT_EQ(Tv(0x23217C, 1), STATUS_SUCCESS);
  EXPECT_EQ(Tv(0x232234, 1), STATUS_SUCCESS);
  EXPECT_EQ(Tv(0x232234, 0), STATUS_SUCCESS);
  EXPECT_EQ(g_encoder.other,
            (std::vector<uintptr_t>{12ull << 32 | 1, 12ull << 32 | 1, 13ull << 32 | 2, 16ull << 32,
                                    15ull << 32, 18ull << 32}));
  // Selecting another set writes its settings to the encoder with mask 0.
  g_encoder.writes = 0;
  EXPECT_EQ(Tv(0x232170, 5), STATUS_SUCCESS);
  EXPECT_EQ(g_encoder.writes, 1);
  EXPECT_EQ(g_encoder.set, 5u);
  EXPECT_EQ(g_encoder.mask, 0u);
}

}  // namespace
