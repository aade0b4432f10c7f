// A gigabit shared-code record whose register window is a register file mapped
// as the adapter's memory-mapped I/O and reached in driver mode, for the
// manageability code: the shared code's register calls and the flex area's
// direct byte accesses both land in the file and its log. HICR models the
// firmware taking a command (C clears, SV sets after a few polls); MANC can
// report the flex area busy for a number of reads.
#pragma once
#include <cstring>
#include <map>
#include <vector>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_mng.h"
#include "../shared/sorvel_osdep.h"
#include "gigabit_register_rig.h"
#include "gigabit_rig_registers.h"

namespace gbmng {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

class MngRig : public hwqtest::GigabitRegisterRig {
 protected:
  static constexpr uint64_t kWindowBase = 0xFC000000;
  static constexpr uint32_t kWindowSize = 0x10000;
  static constexpr uint32_t kCommandPolls = 3;  // reads of HICR until the firmware takes it

  MngRig() : GigabitRegisterRig("gigabit manageability", kWindowSize) {}

  void SetUp() override {
    GigabitRegisterRig::SetUp();
    sim::RegisterDef hicr = Register("HICR", gbreg::kHicr);
    hicr.command_mask = gbreg::kHicrCommand;
    hicr.done_mask = gbreg::kHicrStatusValid;
    hicr.complete_after_polls = kCommandPolls;
    // The firmware answers in place: its reply (if any) overwrites the
    // command's first dwords.
    hicr.on_complete = [](sim::RegisterFile& file, uint64_t) {
      MngRig& rig = Current<MngRig>();
      rig.commands_++;
      for (uint32_t i = 0; i < rig.reply_.size(); ++i)
        file.Poke(gbreg::kHostRam + 4 * i, rig.reply_[i]);
    };
    sim::RegisterDef manc = Register("MANC", gbreg::kManc);
    manc.on_read = [](sim::RegisterFile&, uint64_t stored) -> uint64_t {
      MngRig& rig = Current<MngRig>();
      if (rig.flex_busy_reads_ > 0) {
        --rig.flex_busy_reads_;
        return stored | gbreg::kMancFlexBusy;
      }
      return stored;
    };
    Declare({hicr, manc});

    ASSERT_NO_FATAL_FAILURE(MapWindow(kWindowBase));

    hw_->mac.type = sorvel_g129;
    hw_->mac.arc_subsystem_valid = true;
    hw_->mac.asf_firmware_present = true;
    hw_->mac.ops.check_mng_mode = sorvel_check_mng_mode_generic;
    hw_->nvm.ops.read = ReadNvm;
    Poke(gbreg::kHicr, gbreg::kHicrEnable);
    ClearAccesses();
  }

  // Host-interface RAM as dwords, from dword `first`.
  Words Ram(uint32_t first, uint32_t count) {
    Words words;
    for (uint32_t i = 0; i < count; ++i) words.push_back(Peek(gbreg::kHostRam + 4 * (first + i)));
    return words;
  }
  void FillRam(uint32_t first, const Words& words) {
    for (uint32_t i = 0; i < words.size(); ++i) Poke(gbreg::kHostRam + 4 * (first + i), words[i]);
  }
  // Offsets of the host-interface RAM written, in order.
  std::vector<uint64_t> RamWrites() {
    std::vector<uint64_t> offsets;
    for (const sim::RegisterAccess& access : Writes())
      if (access.offset >= gbreg::kHostRam && access.offset < gbreg::kHicr)
        offsets.push_back(access.offset);
    return offsets;
  }
  static int Sleeps() { return static_cast<int>(DelaysUs().size()); }
  void SetFirmwareMode(uint32_t mode, bool valid = false) {
    Poke(gbreg::kFwsm, mode << gbreg::kFirmwareModeShift | (valid ? gbreg::kFirmwareValid : 0));
  }

  static int32_t ReadNvm(sorvel_hw*, uint16_t offset, uint16_t words, uint16_t* data) {
    MngRig& rig = Current<MngRig>();
    if (rig.nvm_fails_) return SORVEL_ERR_NVM;
    for (uint16_t i = 0; i < words; ++i) data[i] = rig.nvm_[uint16_t(offset + i)];
    return SORVEL_SUCCESS;
  }

  int commands_ = 0;
  Words reply_;
  int flex_busy_reads_ = 0;
  std::map<uint16_t, uint16_t> nvm_;
  bool nvm_fails_ = false;
};

}  // namespace gbmng
