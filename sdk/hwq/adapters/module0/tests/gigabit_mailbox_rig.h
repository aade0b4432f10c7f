// A gigabit shared-code record on an adapter whose register window is a small register file,
// attached as memory-mapped I/O of the test machine and reached in driver mode, so that every
// access of the shared code is a driver request that the file sees and logs. The file holds the
// mailbox registers of both sides and a stand-in of the PF's driver behind a VF's mailbox: it
// reads each message the VF sends, acknowledges it and may answer it; it can hold the buffer,
// and a function-level reset of the VF can finish or stay signalled.
#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_mbx.h"
#include "../shared/sorvel_osdep.h"
#include "../shared/sorvel_vf.h"
#include "gigabit_register_rig.h"
#include "gigabit_rig_registers.h"

namespace mbxrig {

using Words = std::vector<uint32_t>;

// The PF's driver as the VF's mailbox sees it.
struct PfPeer {
  bool acknowledge = true;  // PFACK after each message
  // The reply to a message, if any: written into the buffer with PFSTS.
  std::function<std::optional<Words>(const Words& message)> answer;
  bool reset_stays_signalled = false;  // RSTI reads set for good after a reset
  std::vector<Words> received;         // the messages the VF sent, as long as it wrote them
  int acks_from_vf = 0;
  int resets = 0;
};

class MailboxRig : public hwqtest::GigabitRegisterRig {
 protected:
  static constexpr uint64_t kWindowBase = 0xFC000000;
  static constexpr uint32_t kWindowSize = 0x4000;

  MailboxRig() : GigabitRegisterRig("gigabit", kWindowSize) {}

  void SetUp() override {
    GigabitRegisterRig::SetUp();
    DeclareRegisters();
    ASSERT_NO_FATAL_FAILURE(MapWindow(kWindowBase));
    Forget();
  }

  // A record set up as the family module sets one up: ids, then the whole set-up.
  void SetUpAs(uint16_t device_id) {
    hw_->vendor_id = 0x8086;
    hw_->device_id = device_id;
    ASSERT_EQ(sorvel_setup_init_funcs(hw_.get(), true), SORVEL_SUCCESS);
    Forget();
  }
  // A VF with its mailbox armed as a reset leaves it.
  void SetUpArmedVf(uint32_t timeout = 2000) {
    SetUpAs(0x10CA);
    hw_->mbx.timeout = timeout;
  }

  // Forgets the accesses, delays and printed lines so far.
  void Forget() { ClearAccesses(); }
  int WritesIn(uint64_t first, uint64_t end) {
    int writes = 0;
    for (const sim::RegisterAccess& access : regs_->Log())
      if (access.write && access.offset >= first && access.offset < end) ++writes;
    return writes;
  }

  // The PF's side of the VF buffer and control bits.
  void PutInBuffer(const Words& words) {
    for (size_t i = 0; i < words.size(); ++i) regs_->Poke(gbreg::kMailboxMemory + 4 * i, words[i]);
  }
  Words Buffer(uint32_t base, size_t count) {
    Words words(count);
    for (size_t i = 0; i < count; ++i) words[i] = static_cast<uint32_t>(regs_->Peek(base + 4 * i));
    return words;
  }
  void Signal(uint32_t bits) { regs_->SetBits(gbreg::kV2pMailbox, bits); }
  void PfHoldsBuffer(bool hold) {
    if (hold)
      regs_->HoldSemaphore(gbreg::kV2pMailbox, gbreg::kV2pVfOwns);
    else
      regs_->ReleaseSemaphore(gbreg::kV2pMailbox, gbreg::kV2pVfOwns);
  }
  void VfHoldsBuffer(uint16_t vf, bool hold) {
    const uint32_t offset = gbreg::kP2vMailbox + 4 * vf;
    if (hold)
      regs_->HoldSemaphore(offset, gbreg::kP2vPfOwns);
    else
      regs_->ReleaseSemaphore(offset, gbreg::kP2vPfOwns);
  }
  void SetStatus(uint32_t value) { regs_->Poke(gbreg::kStatus, value); }

  PfPeer peer_;
  bool vf_acknowledges_ = false;  // a VF acknowledges each message the PF sends it

 private:
  void DeclareRegisters() {
    std::vector<sim::RegisterDef> table;
    sim::RegisterDef control = Register("VTCTRL", gbreg::kCtrl);
    control.on_write = OnControl;
    table.push_back(control);
    sim::RegisterDef status = Register("STATUS", gbreg::kStatus);
    status.write_mask = 0;
    table.push_back(status);
    // The message buffers are plain storage (the file's unlisted offsets).
    // One PF mailbox per VF bit of the cause register (16).
    for (uint32_t vf = 0; vf < 16; ++vf) {
      const uint32_t offset = gbreg::kP2vMailbox + 4 * vf;
      sim::RegisterDef pf = Register("P2VMAILBOX", offset);
      // STS and ACK are commands to the VF side: they do not stay set.
      pf.write_mask = gbreg::kP2vStatus | gbreg::kP2vAck;
      pf.semaphore_mask = gbreg::kP2vPfOwns;
      pf.on_write = [offset, vf](sim::RegisterFile& file, uint64_t, uint64_t value) {
        file.ClearBits(offset, gbreg::kP2vStatus | gbreg::kP2vAck);
        if ((value & gbreg::kP2vStatus) && Current<MailboxRig>().vf_acknowledges_)
          file.SetBits(gbreg::kMailboxCause, gbreg::kMailboxCauseVfAck << vf);
      };
      table.push_back(pf);
    }
    sim::RegisterDef vf = Register("V2PMAILBOX", gbreg::kV2pMailbox);
    vf.write_mask = gbreg::kV2pRequest | gbreg::kV2pAck;
    vf.rc_mask = gbreg::kV2pReadToClear;
    vf.semaphore_mask = gbreg::kV2pVfOwns;
    vf.on_read = ShowReset;
    vf.on_write = OnVfMailbox;
    table.push_back(vf);
    for (uint32_t offset : {gbreg::kMailboxCause, gbreg::kVfResetEvents}) {
      sim::RegisterDef cause =
          Register(offset == gbreg::kMailboxCause ? "MBVFICR" : "VFLRE", offset);
      cause.write_mask = 0;
      cause.w1c_mask = 0xFFFFFFFF;
      table.push_back(cause);
    }
    Declare(table);
  }

  static uint64_t ShowReset(sim::RegisterFile&, uint64_t stored) {
    return stored |
           (Current<MailboxRig>().peer_.reset_stays_signalled ? gbreg::kV2pResetInProgress : 0);
  }

  static void OnControl(sim::RegisterFile& file, uint64_t, uint64_t value) {
    if ((value & gbreg::kCtrlVfReset) == 0) return;
    file.Poke(gbreg::kCtrl, value & ~uint64_t{gbreg::kCtrlVfReset});
    ++Current<MailboxRig>().peer_.resets;
    file.SetBits(gbreg::kV2pMailbox, gbreg::kV2pResetDone);
  }

  static void OnVfMailbox(sim::RegisterFile& file, uint64_t, uint64_t value) {
    PfPeer& peer = Current<MailboxRig>().peer_;
    file.ClearBits(gbreg::kV2pMailbox, gbreg::kV2pRequest | gbreg::kV2pAck);
    if (value & gbreg::kV2pAck) ++peer.acks_from_vf;
    if ((value & gbreg::kV2pRequest) == 0) return;
    Words message = Current<MailboxRig>().SentWords();
    peer.received.push_back(message);
    if (peer.acknowledge) file.SetBits(gbreg::kV2pMailbox, gbreg::kV2pPfAck);
    if (!peer.answer) return;
    if (std::optional<Words> reply = peer.answer(message)) {
      for (size_t i = 0; i < reply->size(); ++i)
        file.Poke(gbreg::kMailboxMemory + 4 * i, (*reply)[i]);
      file.SetBits(gbreg::kV2pMailbox, gbreg::kV2pPfStatus);
    }
  }

  // The words the VF wrote into its buffer since its last request, from the access log.
  Words SentWords() {
    std::vector<sim::RegisterAccess> log = regs_->Log();
    size_t start = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].write && log[i].offset == gbreg::kV2pMailbox && i + 1 < log.size()) start = i + 1;
    }
    Words words;
    for (size_t i = start; i < log.size(); ++i) {
      const sim::RegisterAccess& access = log[i];
      if (!access.write || access.offset < gbreg::kMailboxMemory ||
          access.offset >= gbreg::kMailboxMemory + 4 * gbreg::kMailboxWords) {
        continue;
      }
      const size_t index = (access.offset - gbreg::kMailboxMemory) / 4;
      if (words.size() <= index) words.resize(index + 1);
      words[index] = static_cast<uint32_t>(access.value);
    }
    return words;
  }
};

}  // namespace mbxrig
