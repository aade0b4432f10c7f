// The gigabit adapter's hardware statistics, identification LEDs, interrupt mask and pluggable
// module type. The statistics record is 84 64-bit sums kept in the module context: every read
// adds what the read-to-clear registers gathered since the last one, so no counter goes back.
#include <cstring>

#include "belmu_access.h"
#include "belmu_diag.h"
#include "belmu_eeprom.h"
#include "belmu_flash.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_phy.h"

namespace {

// Statistics and LED blinking make up the bulk of this code. A table maps registers to counters
// and chip ids; reading adds the register values to the sums in the module context, and clearing
// empties both. The two blink routines block the caller for the whole blink: they note the LED
// control register first, drive the LEDs through shared code, single states or a counting pattern,
// and finish by restoring or cleaning up. The first one also brings up NVM state on demand and
// records that in InitFlags.
constexpr uint32_t kStatsLedControl = 0xE00;
constexpr uint32_t kDefaultLedConfiguration = 0x1981;
constexpr uint32_t kStatsBytes = BELMU_STATISTICS_COUNTERS * sizeof(uint64_t);
// Pins the size callers must provide: 84 counters of 8 bytes. Changing the counter count stops the
// build here.
static_assert(kStatsBytes == 672);

// Says on which chips a register is read; ReadFor holds the actual tests. Splitting old and new
// chips lets one offset serve two counters: 0x403C feeds counter 13 under kFrom3To59 and counter
// 64 under kFrom60.
enum class Ids { kAll, kFrom3, kFrom3Not68, kFrom3To59, kFrom7, kFrom60 };

// One row of the table that drives the statistics read. Adding a counter normally means adding a
// row, not code.
struct StatisticSource {
  // Index into the context's Statistics array. It is used without a range check, so it must stay
  // below BELMU_STATISTICS_COUNTERS.
  uint8_t counter;
  uint16_t low;
  uint16_t high;  // 0: a 32-bit register
  Ids ids;
};

// Counters 0, 1, 42 and 43 come from GetHwStatFailures and UpdateAdapterStatistics first.
constexpr StatisticSource kSources[] = {
    {2, 0x4008, 0, Ids::kAll},          {3, 0x400C, 0, Ids::kFrom3},
    {4, 0x4010, 0, Ids::kAll},          {5, 0x4014, 0, Ids::kAll},
    {6, 0x4018, 0, Ids::kAll},          {7, 0x401C, 0, Ids::kAll},
    {8, 0x4020, 0, Ids::kAll},          {9, 0x4028, 0, Ids::kAll},
    {10, 0x4030, 0, Ids::kAll},         {11, 0x4034, 0, Ids::kFrom3Not68},
    {12, 0x4038, 0, Ids::kAll},         {13, 0x403C, 0, Ids::kFrom3To59},
    {14, 0x4040, 0, Ids::kAll},         {15, 0x4048, 0, Ids::kAll},
    {16, 0x404C, 0, Ids::kAll},         {17, 0x4050, 0, Ids::kAll},
    {18, 0x4054, 0, Ids::kAll},         {19, 0x4058, 0, Ids::kAll},
    {20, 0x405C, 0, Ids::kAll},         {21, 0x4060, 0, Ids::kAll},
    {22, 0x4064, 0, Ids::kAll},         {23, 0x4068, 0, Ids::kAll},
    {24, 0x406C, 0, Ids::kAll},         {25, 0x4070, 0, Ids::kAll},
    {26, 0x4074, 0, Ids::kAll},         {27, 0x4078, 0, Ids::kAll},
    {28, 0x407C, 0, Ids::kAll},         {29, 0x4080, 0, Ids::kAll},
    {30, 0x4088, 0x408C, Ids::kAll},    {31, 0x4090, 0x4094, Ids::kAll},
    {32, 0x40A0, 0, Ids::kAll},         {33, 0x40A4, 0, Ids::kAll},
    {34, 0x40A8, 0, Ids::kAll},         {35, 0x40AC, 0, Ids::kAll},
    {36, 0x40B0, 0, Ids::kAll},         {37, 0x40B4, 0, Ids::kFrom7},
    {38, 0x40B8, 0, Ids::kFrom7},       {39, 0x40BC, 0, Ids::kFrom7},
    {40, 0x40C0, 0x40C4, Ids::kAll},    {41, 0x40C8, 0x40CC, Ids::kAll},
    {44, 0x40D8, 0, Ids::kAll},         {45, 0x40DC, 0, Ids::kAll},
    {46, 0x40E0, 0, Ids::kAll},         {47, 0x40E4, 0, Ids::kAll},
    {48, 0x40E8, 0, Ids::kAll},         {49, 0x40EC, 0, Ids::kAll},
    {50, 0x40F0, 0, Ids::kAll},         {51, 0x40F4, 0, Ids::kAll},
    {52, 0x40F8, 0, Ids::kFrom3},       {53, 0x40FC, 0, Ids::kFrom3},
    {63, 0x402C, 0, Ids::kFrom60},      {64, 0x403C, 0, Ids::kFrom60},
    {65, 0x4044, 0, Ids::kFrom60},      {66, 0x40FC, 0, Ids::kFrom60},
    {67, 0x4104, 0, Ids::kFrom60},      {68, 0x4108, 0, Ids::kFrom60},
    {69, 0x410C, 0, Ids::kFrom60},      {70, 0x4110, 0, Ids::kFrom60},
    {71, 0x411C, 0, Ids::kFrom60},      {72, 0x4118, 0, Ids::kFrom60},
    {73, 0x4124, 0, Ids::kFrom60},      {74, 0x4128, 0x412C, Ids::kFrom60},
    {75, 0x4130, 0x4134, Ids::kFrom60}, {76, 0x4138, 0, Ids::kFrom60},
};

bool ReadFor(Ids ids, uint32_t id) {
  switch (ids) {
    case Ids::kAll:
      return true;
    case Ids::kFrom3:
      return id >= 3;
    case Ids::kFrom3Not68:
      return id >= 3 && id != BELMU_ID_G131 && id != BELMU_ID_G132;
    case Ids::kFrom3To59:
      return id >= 3 && id <= 59;
    case Ids::kFrom7:
      return id >= 7;
    case Ids::kFrom60:
      return id >= BELMU_ID_G126;
  }
  // Reached only by a value that is no enumerator; such a source is skipped.
  return false;
}

// Tells whether sorvel_blink_led can do the blinking. On false, the caller toggles the LED state
// itself. The hw pointer is used unchecked, so the caller must have tested it.
bool SharedCodeBlinks(HWQ_ADAPTER_HANDLE handle, uint32_t id) {
  if (id < BELMU_ID_G113 || id == BELMU_ID_G116) return false;
  if (id == BELMU_ID_H122 || id == BELMU_ID_H123 || id == BELMU_ID_H124 || id == BELMU_ID_H125)
    return false;
  return BelmuHw(handle)->phy.type != sorvel_phy_p104;
}

bool IsH122Group(uint32_t id) {
  return id == BELMU_ID_H122 || id == BELMU_ID_H123 || id == BELMU_ID_H124 || id == BELMU_ID_H125;
}

// The LED words the shared code blinks with, from the saved LED control and the default
// configuration's mode nibbles.
void DeriveLedWords(sorvel_hw* hw, uint32_t saved) {
  // Both words start from the saved register, so an LED whose nibble asks for no override keeps
  // its byte. The configuration 0x1981 gives nibbles 1, 8, 9 and 1 from LED 0 up, which changes
  // only the middle two bytes: a saved 0x11223344 yields mode1 0x110F0F44 and mode2 0x110F0E44.
  uint32_t mode1 = saved, mode2 = saved;
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t m = (kDefaultLedConfiguration >> (4 * i)) & 0xF;
    const uint32_t shift = 8 * i;
    // The nibble's group of three (4 to 6, 7 to 9) decides the first word and its place within the
    // group decides the second, so one LED can be overridden in both: 5 puts 0x0E in each.
    if (m >= 4 && m <= 6) mode1 = (mode1 & ~(0xFFu << shift)) | 0x0Eu << shift;
    if (m >= 7 && m <= 9) mode1 = (mode1 & ~(0xFFu << shift)) | 0x0Fu << shift;
    if (m == 3 || m == 6 || m == 9) mode2 = (mode2 & ~(0xFFu << shift)) | 0x0Fu << shift;
    if (m == 2 || m == 5 || m == 8) mode2 = (mode2 & ~(0xFFu << shift)) | 0x0Eu << shift;
  }
  hw->mac.ledctl_default = saved;
  hw->mac.ledctl_mode1 = mode1;
  hw->mac.ledctl_mode2 = mode2;
}

}  // namespace

extern "C" {

// Enabling writes one register, while disabling may write up to three depending on the chip.
// Values of Enable other than 0 and 1 write nothing and still return success.
HWQ_STATUS _HwqBelmuSetInterrupts(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  const uint32_t id = BelmuId(Handle);
  if (Enable == 1) {
    BelmuWriteReg(Handle, 0xD0, 0xFFFFFFFF);
  } else if (Enable == 0) {
    // G101 is the one chip for which bit 3 is left out of the mask.
    BelmuWriteReg(Handle, 0xD8, id == BELMU_ID_G101 ? 0xFFFFFFF7 : 0xFFFFFFFF);
    // The exact ids are tested before the open range from G127 on, so each chip gets a single set
    // of extra writes.
    if (id == BELMU_ID_G126) {
      BelmuWriteReg(Handle, 0x1528, 0xFFFFFFFF);
      BelmuWriteReg(Handle, 0x5B68, 0x3FF);
    } else if (id == BELMU_ID_G116) {
      BelmuWriteReg(Handle, 0x5B68, 0x1F);
    } else if (id >= BELMU_ID_G127) {
      BelmuWriteReg(Handle, 0x1528, 0xFFFFFFFF);
      BelmuWriteReg(Handle, 0x5B68, 0x1FFFFFF);
    }
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  (void)HwqUpdateAdapterStatistics(Handle, 1, 1);
  (void)HwqGetHwStatFailures(Handle);
  const uint32_t id = BelmuId(Handle);
  for (const StatisticSource& source : kSources) {
    if (!ReadFor(source.ids, id)) continue;
    // The upper register, where there is one, fills bits 32 to 63: a low value of 0x10 with a high
    // value of 1 adds 0x100000010.
    uint64_t value = BelmuReadReg(Handle, source.low);
    if (source.high != 0) value |= uint64_t{BelmuReadReg(Handle, source.high)} << 32;
    context->Statistics[source.counter] += value;
  }
  // The buffer is checked only after the sums are updated. The registers lose their counts when
  // read, so these early returns cost no data: the next good call delivers everything gathered.
  if (Buffer == nullptr) return HWQ_INVALID_PARAMETER;
  if (Size < kStatsBytes) return HWQ_NOT_ENOUGH_SPACE;
  memcpy(Buffer, context->Statistics, kStatsBytes);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // The hardware counters are cleared along with the sums; otherwise counts from before the clear
  // would show up in the next read.
  sorvel_clear_hw_cntrs(&context->Hw);
  memset(context->Statistics, 0, kStatsBytes);
  return HWQ_SUCCESS;
}

// Returns 0 for copper, 1 for fiber or internal SerDes, 2 when no module is plugged or the chip is
// older than G126, and 3 when there is no hw structure or the media type is something else.
uint32_t _HwqBelmuGetSfpType(HWQ_ADAPTER_HANDLE Handle) {
  sorvel_hw* hw = BelmuHw(Handle);
  if (hw == nullptr) return 3;
  // The id test comes first, so the g126 part of dev_spec is read only on chips from G126 on.
  const bool plugged = BelmuId(Handle) >= BELMU_ID_G126 && hw->dev_spec.g126.sfp_plugged;
  if (!plugged) return 2;
  switch (hw->phy.media_type) {
    case sorvel_media_type_copper:
      return 0;
    case sorvel_media_type_fiber:
    case sorvel_media_type_internal_serdes:
      return 1;
    default:
      return 3;
  }
}

HWQ_STATUS _HwqBelmuBlinkAdapterLeds(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds,
                                     uint32_t PeriodMs) {
  sorvel_hw* hw = BelmuHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t id = BelmuId(Handle);
  // The flag makes this set-up happen once per handle. Chipset LAN parts skip it, and the H122
  // group has its own form below.
  if (!BelmuIsChipsetLan(id) && !(Handle->InitFlags & BELMU_INIT_NVM)) {
    _HwqBelmuReinitializeNvmParameters(Handle);
    Handle->InitFlags |= BELMU_INIT_NVM;
  }
  if (IsH122Group(id) && !(Handle->InitFlags & BELMU_INIT_NVM)) {
    // The NVM set-up below reads through the chipset flash, which this open did not map.
    Handle->InitFlags |= BELMU_INIT_NVM | BELMU_INIT_FLASH;
    (void)HwqBelmuMapAndIdFlash(Handle);
  }
  // The write form that takes the PHY semaphore itself: nothing holds it around these writes.
  if (id >= BELMU_ID_H122 && id <= BELMU_ID_H125) hw->phy.ops.write_reg = sorvel_write_phy_reg_n104;
  uint32_t saved = 0;
  // Has to be read before the LED set-up below can change the register. On chips before G103 it
  // stays 0 and is not written back.
  if (id >= BELMU_ID_G103) saved = BelmuReadReg(Handle, kStatsLedControl);
  // With NVM state present, the shared code works out its own LED words; without it, they are
  // derived from the saved register.
  if (Handle->InitFlags & BELMU_INIT_NVM) {
    uint32_t size = 0;
    (void)HwqGetEepromSize(Handle, &size);
    (void)sorvel_id_led_init(hw);
    (void)sorvel_setup_led(hw);
  } else {
    DeriveLedWords(hw, saved);
  }
  // A zero duration or period still runs the set-up and the clean-up, but nothing blinks and this
  // status is returned.
  HWQ_STATUS status = HWQ_INVALID_PARAMETER;
  if (Seconds != 0 && PeriodMs != 0) {
    const uint64_t total = uint64_t{Seconds} * 1000;
    if (SharedCodeBlinks(Handle, id)) {
      (void)sorvel_blink_led(hw);
      HwqDelayMilliseconds(static_cast<uint32_t>(total));
      (void)sorvel_cleanup_led(hw);
    } else {
      uint32_t step = 0;
      // The lowest bit of step alternates the state. Two seconds at 500 ms give four calls with 0,
      // 1, 0, 1. A period that does not divide the total overruns it: one second at 300 ms takes
      // four steps, or 1200 ms.
      for (uint64_t t = 0; t < total; t += PeriodMs, ++step) {
        (void)HwqSetLedState(Handle, static_cast<uint8_t>(step & 1));
        HwqDelayMilliseconds(PeriodMs);
      }
    }
    status = HWQ_SUCCESS;
  }
  // SharedCodeBlinks is false for this group, so the clean-up has not run yet. The other chips
  // from G103 on get the saved register back instead.
  if (IsH122Group(id)) {
    (void)sorvel_cleanup_led(hw);
  } else if (id >= BELMU_ID_G103) {
    BelmuWriteReg(Handle, kStatsLedControl, saved);
  }
  return status;
}

HWQ_STATUS _HwqBelmuBlinkAdapterLedsEx(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds,
                                       uint32_t PeriodMs) {
  const uint32_t id = BelmuId(Handle);
  const uint32_t saved = BelmuReadReg(Handle, kStatsLedControl);
  // A pattern has 16 steps, so the period is divided by 16, with a floor of 100 ms: 3200 gives
  // 200, and anything below 1600 gives 100.
  const uint32_t step = PeriodMs >= 1600 ? PeriodMs / 16 : 100;
  uint64_t total = uint64_t{Seconds} * 1000;
  // Short requests are raised to four patterns' worth of time, which is 6400 ms at the smallest
  // step.
  if (total < uint64_t{4} * 16 * step) total = uint64_t{4} * 16 * step;
  uint32_t saved_8130 = 0;
  uint16_t saved_16 = 0, saved_18 = 0;
  if (id == BELMU_ID_G130) {
    // All three registers are saved before being changed, for the restore at the end. Register 16
    // keeps only bits 4 to 7, so 0x1177 becomes 0xBB7B; register 18 has bits 8 to 10 replaced by
    // binary 100, so 0x0123 becomes 0x0423.
    saved_8130 = BelmuReadReg(Handle, 0x8130);
    BelmuWriteReg(Handle, 0x8130, 0x3210);
    (void)HwqReadPhyRegister16Ex(Handle, 3, 16, &saved_16);
    (void)HwqReadPhyRegister16Ex(Handle, 3, 18, &saved_18);
    (void)HwqWritePhyRegister16Ex(Handle, 3, 16, static_cast<uint16_t>((saved_16 & 0xF0) | 0xBB0B));
    (void)HwqWritePhyRegister16Ex(Handle, 3, 18,
                                  static_cast<uint16_t>((saved_18 & 0xF8FF) | 0x400));
    total *= 5;
  }
  uint32_t previous = 0;
  // The strict comparison keeps the unsigned subtraction below from reaching zero or wrapping.
  // With a step of 100, a total of 6400 runs three rounds and stops at 1600.
  while (total > uint64_t{16} * step) {
    if (id == BELMU_ID_G130) {
      // Starting from 0, this gives 0x0F, then 0x0E, and keeps alternating: one change per round,
      // held for five steps.
      previous = ((previous & 0xBFBFBFBF) | 0x0E) ^ 1;
      BelmuWriteReg(Handle, kStatsLedControl, previous);
      HwqDelayMilliseconds(5 * step);
    } else {
      for (uint32_t i = 0; i < 16; ++i) {
        // The four bits of i are spread to the lowest bit of each byte, so the LEDs count from 0
        // to 15 in binary. For i = 5 the word is 0x0E0F0E0F.
        BelmuWriteReg(Handle, kStatsLedControl,
                      (i & 1) | (i & 2) << 7 | (i & 4) << 14 | (i & 8) << 21 | 0x0E0E0E0E);
        HwqDelayMilliseconds(step);
      }
    }
    total -= uint64_t{16} * step;
  }
  BelmuWriteReg(Handle, kStatsLedControl, saved);
  // Only G130 had these registers changed; on other chips the saved values are just their zero
  // starts and must not be written.
  if (id == BELMU_ID_G130) {
    BelmuWriteReg(Handle, 0x8130, saved_8130);
    (void)HwqWritePhyRegister16Ex(Handle, 3, 16, saved_16);
    (void)HwqWritePhyRegister16Ex(Handle, 3, 18, saved_18);
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
