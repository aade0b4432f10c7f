// The escapes that report the miniport's hardware-layer state: the adapter record, the value
// table, the monitor's EDID and whether it has one.
#include "escape.h"

#include "v310rkd.h"

namespace {

constexpr ULONG kEdidFailed = 0xFFFFFFFF;

// The cursor kind code from the device's pointer kind.
ULONG DeviceCursorCode(const DvPdev* pdev) {
  switch (pdev->pointer.kind) {
    case 0x4000:
      return 1;
    case 0xA000:
      return 3;
    case 0x6000:
      return 4;
    case 0x8000:
      return 5;
    case 0x7000:
      return 6;
    default:
      return 0xFFFFFFFF;
  }
}

// The cursor kind code from the state's cursor word.
ULONG StateCursorCode(const DvStateValues& v) {
  switch (v.cursor_144) {
    case 0:
      return 0;
    case 0x3026:
      return v.cursor_148 == 1 ? 2 : 1;
    case 0x3027:
      return 3;
    case 0x3030:
      return 4;
    case 0x3033:
      return 5;
    case 0x8001:
      return 6;
    default:
      return 0xFFFFFFFF;
  }
}

// Writes a field only when the caller's output holds all of it.
struct AdapterRecord {
  void* out;
  ULONG size;
  void Put(ULONG at, const void* value, ULONG width) const {
    if (at + width <= size) DvPut(out, at, value, width);
  }
  void Put32(ULONG at, ULONG value) const { Put(at, &value, 4); }
  void Put16(ULONG at, ULONG value) const {
    const uint16_t v = static_cast<uint16_t>(value);
    Put(at, &v, 2);
  }
};

}  // namespace

void DvReadStateValues(const UCHAR* s, DvStateValues* v) {
  v->identity_800 = DvState32(s, 0x800);
  v->dac_804 = DvState32(s, 0x804);
  v->clock_130 = DvState32(s, 0x130);
  v->clock_528 = DvState32(s, 0x528);
  v->clock_52c = DvState32(s, 0x52C);
  v->identity_16c = DvState32(s, 0x16C);
  v->video_memory = DvState32(s, 0x1D8) + DvState32(s, 0x1DC);
  v->capability = DvCapabilityWord(s);
  std::memcpy(v->identity_885, s + 0x885, sizeof v->identity_885);
  v->word_198 = DvState16(s, 0x198);
  v->bit_844 = DvState32(s, 0x844) & 4;
  v->bit_8c8 = DvState32(s, 0x8C8) & 1;
  v->word_87c = DvState16(s, 0x87C);
  v->word_880 = DvState32(s, 0x880);
  v->byte_884 = s[0x884];
  v->byte_536 = s[0x536];
  std::memcpy(v->clocks_5d8, s + 0x5D8, sizeof v->clocks_5d8);
  for (ULONG i = 0; i < 2; ++i) {
    const ULONG record = DvState32(s, 0x24C + 0x144 * i);
    v->output_low5[i] = record & 0x1F;
    v->output_bit1[i] = (record >> 1) & 1;
  }
  v->value_28 = DvState32(s, 0x28);
  v->value_a8 = DvState32(s, 0xA8);
  v->cursor_144 = DvState32(s, 0x144);
  v->cursor_148 = DvState32(s, 0x148);
  v->head_variant = DvState32(s, 0x24);
}

// The adapter record: the device's copies, or with a negative first input dword a fresh copy of
// the state (for the head the second input dword names).
ULONG DvEscapeAdapterRecord(DvPdev* pdev, const DvEscapeCall* call) {
  const bool fresh = call->in_size >= 4 && static_cast<LONG>(DvIn32(call, 0)) < 0;
  DvStateValues values = pdev->escapes.values;
  ULONG cursor = DeviceCursorCode(pdev);
  ULONG head = 1, spare = 0;
  if (fresh) {
    auto* copy =
        static_cast<UCHAR*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(VIDEO_PRIV_HAL_STATE), kDvTag));
    if (copy == nullptr) return 0;
    const BOOL ok = DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_HAL_STATE, nullptr, 0, copy,
                              sizeof(VIDEO_PRIV_HAL_STATE));
    if (ok) DvReadStateValues(copy, &values);
    EngFreeMem(copy);
    if (!ok) return 0;
    cursor = StateCursorCode(values);
    head = call->in_size >= 8 ? DvIn32(call, 1) : 0;
    spare = 0xFFFFFFFF;
  }
  const AdapterRecord r{call->out, call->out_size};
  r.Put32(0, values.identity_800);
  r.Put32(4, values.video_memory);
  r.Put32(8, values.dac_804);
  r.Put32(12, values.clock_130 / 1000);
  r.Put32(16, values.clock_528);
  r.Put32(20, values.capability);
  r.Put(24, values.identity_885, 12);
  r.Put32(36, head);
  r.Put32(40, spare);
  r.Put32(44, spare);
  r.Put32(48, values.identity_16c);
  r.Put32(52, kDvPackageVersion);
  r.Put32(56, values.clock_52c);
  r.Put(60, values.identity_885 + 12, 20);
  r.Put32(80, values.clock_130);
  r.Put32(84, cursor);
  r.Put16(88, values.word_198);
  r.Put16(90, values.bit_844);
  r.Put16(92, values.bit_8c8);
  r.Put16(94, values.word_87c);
  r.Put32(96, values.word_880);
  r.Put16(100, values.byte_884);
  r.Put32(104, kDvDriverVersion);
  r.Put32(108, kDvBuildNumber);
  r.Put32(112, values.identity_16c);
  r.Put(116, values.clocks_5d8, 16);
  r.Put32(132, values.byte_536);
  r.Put32(136, values.output_low5[0]);
  r.Put32(140, values.output_low5[1]);
  return 1;
}

// Entries 0 and 1: the state's words at 0x28 and 0xA8; 2 and 3: bit 1 of the output records.
// Other indices are refused (the table has four entries).
ULONG DvEscapeValueTable(DvPdev* pdev, const DvEscapeCall* call) {
  const DvStateValues& v = pdev->escapes.values;
  const ULONG table[4] = {v.value_28, v.value_a8, v.output_bit1[0], v.output_bit1[1]};
  const ULONG index = DvIn32(call, 0);
  if (index > 3) return 0;
  DvPut32(call->out, 0, table[index]);
  return 1;
}

ULONG DvEscapeEdidPresent(DvPdev* pdev, const DvEscapeCall* call) {
  if (call->in_size >= 4 && static_cast<LONG>(DvIn32(call, 0)) < 0) {
    ULONG head = 0;
    return DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_EDID_PRESENT, &head, 4, call->out, 4) ? 1
                                                                                              : 0;
  }
  DvPut32(call->out, 0, pdev->escapes.values.output_bit1[0]);
  return 1;
}

// First the size (a 4-byte answer); no output: the size; an output of at least the size: the
// block.
ULONG DvEscapeEdid(DvPdev* pdev, const DvEscapeCall* call) {
  ULONG size = 0, returned = 0;
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_EDID, call->in, call->in_size, &size, 4,
                 &returned) ||
      returned < 4 || size == 0)
    return kEdidFailed;
  if (call->out == nullptr && call->out_size == 0) return size;
  if (call->out_size < size) return kEdidFailed;
  returned = 0;
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_EDID, call->in, call->in_size, call->out, size,
                 &returned) ||
      returned < size)
    return kEdidFailed;
  return size;
}
