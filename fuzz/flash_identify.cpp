// Serial-flash identification by the library core: the JEDEC identification command's three
// answer bytes with the family refinements by capacity, the three older identification commands,
// and detection with the part table. The flash's answers come from the input: an adapter opened
// through the library has its register slots answered by the harness's serial flash (below).
//
// Input: a byte choosing the data-in bit (3-31), then the bytes the flash answers, command after
// command (when the input ends they read 0), and last a 16-bit id for the part table alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gigabit_card.h"
#include "hwq_test_hooks.h"
#include "hwqflash.h"

namespace {

// A serial flash on one pin register: clock (bit 0), chip select (bit 1, high deselects), data
// towards the flash (bit 2) and data from it (the bit the input chooses). It takes a command byte
// (and, for 0x90 and 0xAB, three address bytes) on rising clock edges, then drives answer bytes
// from the input: the first bit at once, each further bit after a falling edge.
struct FlashPins {
  fuzzsupport::Input* answers = nullptr;
  uint32_t data_in_mask = 0;
  uint32_t pins = 0x2;
  int phase = 0;  // 0 command, 1 address, 2 answer, 3 deselected
  int count = 0;
  uint8_t command = 0;
  uint8_t byte = 0;
  int bit = 7;
  bool first_edge = false;

  void Load() {
    byte = answers != nullptr ? answers->U8() : 0;
    bit = 7;
  }
  void Write(uint32_t value) {
    const bool was_selected = (pins & 0x2) == 0, selected = (value & 0x2) == 0;
    const bool rise = (pins & 0x1) == 0 && (value & 0x1) != 0;
    const bool fall = (pins & 0x1) != 0 && (value & 0x1) == 0;
    pins = value & 0x7;
    if (!selected) {
      phase = 3;
      return;
    }
    if (!was_selected) {
      phase = 0;
      count = 0;
      command = 0;
    }
    if (rise && phase == 0) {
      command = static_cast<uint8_t>(command << 1 | ((value & 0x4) != 0 ? 1 : 0));
      if (++count == 8) {
        count = 0;
        phase = command == 0x90 || command == 0xAB ? 1 : 2;
        if (phase == 2) Load();
        first_edge = true;
      }
    } else if (rise && phase == 1) {
      if (++count == 24) {
        phase = 2;
        Load();
        first_edge = true;
      }
    } else if (fall && phase == 2) {
      if (first_edge) {
        first_edge = false;
      } else if (--bit < 0) {
        Load();
      }
    }
  }
  uint32_t Read() const {
    const bool level = phase == 2 && (byte >> bit & 1) != 0;
    return pins | (level ? data_in_mask : 0);
  }
};

HWQ_ADAPTER_HANDLE g_flash_card = nullptr;
FlashPins g_flash_pins;

constexpr uint32_t kFlashPinRegister = 0x10010;

HWQ_STATUS FlashPinsRead(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t* value) {
  *value = offset == kFlashPinRegister ? g_flash_pins.Read() : 0;
  return HWQ_SUCCESS;
}

HWQ_STATUS FlashPinsWrite(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t value) {
  if (offset == kFlashPinRegister) g_flash_pins.Write(value);
  return HWQ_SUCCESS;
}

void FlashCheck(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_flash_card = fuzzsupport::OpenGigabitCard(nullptr);
  if (g_flash_card != nullptr) {
    g_flash_card->Operations.ReadMacRegister32 = FlashPinsRead;
    g_flash_card->Operations.WriteMacRegister32 = FlashPinsWrite;
    // The harness answers the registers: no wait needs the machine's time to pass.
    _HwqSkipDelays(true);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_flash_card == nullptr) return 0;
  fuzzsupport::Input in(data, size);
  const uint8_t shift = static_cast<uint8_t>(3 + in.U8() % 29);
  g_flash_pins = FlashPins{};
  g_flash_pins.answers = &in;
  g_flash_pins.data_in_mask = 1u << shift;

  HWQ_FLASH_INFO& flash = g_flash_card->FlashInfo;
  flash = HWQ_FLASH_INFO{};
  flash.ClockRegister = kFlashPinRegister;
  flash.DataRegister = kFlashPinRegister;
  flash.ClockMask = 0x1;
  flash.ChipSelectMask = 0x2;
  flash.DataOutMask = 0x4;
  flash.DataInMask = g_flash_pins.data_in_mask;
  flash.DataInShift = shift;

  // The JEDEC answer: a row always comes back, and a match is the row of the id answered.
  uint32_t jedec_size = 0;
  uint16_t jedec_id = 0;
  const HWQ_FLASH_PART* row = nullptr;
  const bool matched = _HwqSerialFlashReadJedecId(g_flash_card, &jedec_size, &jedec_id, &row);
  FlashCheck(row != nullptr);
  if (matched) {
    FlashCheck(row->Id == jedec_id);
    if (row->Size != 0) FlashCheck(jedec_size == row->Size);
  } else {
    FlashCheck(jedec_id == HWQ_GENERIC_FLASH_ID);
  }

  // The older commands: a match is a table row with its own size.
  uint32_t legacy_size = 0;
  uint16_t legacy_id = 0;
  row = nullptr;
  if (_HwqSerialFlashReadLegacyId(g_flash_card, &legacy_size, &legacy_id, &row)) {
    FlashCheck(row != nullptr && row->Id == legacy_id && legacy_size == row->Size);
  }

  // Detection records what it found, or the generic id.
  const HWQ_STATUS status = HwqDetectFlash(g_flash_card);
  if (status == HWQ_SUCCESS) {
    FlashCheck(flash.InformationSet == 1 && flash.FlashId == flash.PartInfo.Id);
    FlashCheck(flash.PartInfo.Size == flash.PhysicalSize);
  } else {
    FlashCheck(status == HWQ_FLASH_DOES_NOT_EXIST && flash.FlashId == HWQ_GENERIC_FLASH_ID);
  }

  // The table search alone, on an id from the input.
  uint16_t id = in.U16();
  const uint16_t asked = id;
  row = nullptr;
  if (HwqGetFlashPartInfo(&id, &row)) FlashCheck(id == asked && row->Id == asked);
  (void)_HwqGetParallelFlashSize(asked);

  flash = HWQ_FLASH_INFO{};
  g_flash_pins.answers = nullptr;
  return 0;
}
