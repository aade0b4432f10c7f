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
#include "sim/hw/physmem.h"
#include "sim/machine/machine.h"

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
    sim::PhysicalMemory& memory = sim::Machine::Current().Get<sim::PhysicalMemory>();
    ASSERT_TRUE(memory.AddMmio(kWindowBase, kWindowSize, regs_.get()));
    hwqtest::SetDirectAccessMode(false);
    uint32_t length = kWindowSize;
    ASSERT_EQ(HwqMmapAddress(&window_, kWindowBase, &length), HWQ_SUCCESS);
    ASSERT_EQ(length, kWindowSize);
    adapter_->RegisterSetAddress = window_;
    adapter_->RegisterSetPhysicalAddress = kWindowBase;
    hw_->hw_addr = window_;
    Forget();
  }

  void TearDown() override {
    if (window_ != nullptr) (void)HwqUnmapAddress(window_, kWindowBase, kWindowSize);
    sim::Machine::Current().Get<sim::PhysicalMemory>().RemoveMmio(kWindowBase);
    hwqtest::SetDirectAccessMode(true);
    GigabitRegisterRig::TearDown();
  }

  // The slots reach the file through the mapped window, as driver requests.
  uint32_t ReadMac(uint32_t offset) override {
    return HwqReadRegister32(static_cast<uint8_t*>(adapter_->RegisterSetAddress) + offset);
  }
  void WriteMac(uint32_t offset, uint32_t value) override {
    (void)HwqWriteRegister32(static_cast<uint8_t*>(adapter_->RegisterSetAddress) + offset, value);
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
    for (size_t i = 0; i < words.size(); ++i) regs_->Poke(SORVEL_VMBMEM + 4 * i, words[i]);
  }
  Words Buffer(uint32_t base, size_t count) {
    Words words(count);
    for (size_t i = 0; i < count; ++i) words[i] = static_cast<uint32_t>(regs_->Peek(base + 4 * i));
    return words;
  }
  void Signal(uint32_t bits) { regs_->SetBits(SORVEL_V2PMAILBOX, bits); }
  void PfHoldsBuffer(bool hold) {
    if (hold)
      regs_->HoldSemaphore(SORVEL_V2PMAILBOX, SORVEL_V2PMAILBOX_VFU);
    else
      regs_->ReleaseSemaphore(SORVEL_V2PMAILBOX, SORVEL_V2PMAILBOX_VFU);
  }
  void VfHoldsBuffer(uint16_t vf, bool hold) {
    const uint32_t offset = SORVEL_P2VMAILBOX + 4 * vf;
    if (hold)
      regs_->HoldSemaphore(offset, SORVEL_P2VMAILBOX_PFU);
    else
      regs_->ReleaseSemaphore(offset, SORVEL_P2VMAILBOX_PFU);
  }
  void SetStatus(uint32_t value) { regs_->Poke(SORVEL_STATUS, value); }

  PfPeer peer_;
  bool vf_acknowledges_ = false;  // a VF acknowledges each message the PF sends it
  void* window_ = nullptr;

 private:
  void DeclareRegisters() {
    std::vector<sim::RegisterDef> table;
    sim::RegisterDef control = Register("VTCTRL", SORVEL_VTCTRL);
    control.on_write = OnControl;
    table.push_back(control);
    sim::RegisterDef status = Register("STATUS", SORVEL_STATUS);
    status.write_mask = 0;
    table.push_back(status);
    // The message buffers are plain storage (the file's unlisted offsets).
    for (uint32_t vf = 0; vf < SORVEL_PF_MAILBOXES; ++vf) {
      const uint32_t offset = SORVEL_P2VMAILBOX + 4 * vf;
      sim::RegisterDef pf = Register("P2VMAILBOX", offset);
      // STS and ACK are commands to the VF side: they do not stay set.
      pf.write_mask = SORVEL_P2VMAILBOX_STS | SORVEL_P2VMAILBOX_ACK;
      pf.semaphore_mask = SORVEL_P2VMAILBOX_PFU;
      pf.on_write = [offset, vf](sim::RegisterFile& file, uint64_t, uint64_t value) {
        file.ClearBits(offset, SORVEL_P2VMAILBOX_STS | SORVEL_P2VMAILBOX_ACK);
        if ((value & SORVEL_P2VMAILBOX_STS) && Current<MailboxRig>().vf_acknowledges_)
          file.SetBits(SORVEL_MBVFICR, SORVEL_MBVFICR_VFACK << vf);
      };
      table.push_back(pf);
    }
    sim::RegisterDef vf = Register("V2PMAILBOX", SORVEL_V2PMAILBOX);
    vf.write_mask = SORVEL_V2PMAILBOX_REQ | SORVEL_V2PMAILBOX_ACK;
    vf.rc_mask = SORVEL_V2PMAILBOX_R2C_BITS;
    vf.semaphore_mask = SORVEL_V2PMAILBOX_VFU;
    vf.on_read = ShowReset;
    vf.on_write = OnVfMailbox;
    table.push_back(vf);
    for (uint32_t offset : {SORVEL_MBVFICR, SORVEL_VFLRE}) {
      sim::RegisterDef cause = Register(offset == SORVEL_MBVFICR ? "MBVFICR" : "VFLRE", offset);
      cause.write_mask = 0;
      cause.w1c_mask = 0xFFFFFFFF;
      table.push_back(cause);
    }
    Declare(table);
  }

  static uint64_t ShowReset(sim::RegisterFile&, uint64_t stored) {
    return stored |
           (Current<MailboxRig>().peer_.reset_stays_signalled ? SORVEL_V2PMAILBOX_RSTI : 0);
  }

  static void OnControl(sim::RegisterFile& file, uint64_t, uint64_t value) {
    if ((value & SORVEL_VTCTRL_RST) == 0) return;
    file.Poke(SORVEL_VTCTRL, value & ~uint64_t{SORVEL_VTCTRL_RST});
    ++Current<MailboxRig>().peer_.resets;
    file.SetBits(SORVEL_V2PMAILBOX, SORVEL_V2PMAILBOX_RSTD);
  }

  static void OnVfMailbox(sim::RegisterFile& file, uint64_t, uint64_t value) {
    PfPeer& peer = Current<MailboxRig>().peer_;
    file.ClearBits(SORVEL_V2PMAILBOX, SORVEL_V2PMAILBOX_REQ | SORVEL_V2PMAILBOX_ACK);
    if (value & SORVEL_V2PMAILBOX_ACK) ++peer.acks_from_vf;
    if ((value & SORVEL_V2PMAILBOX_REQ) == 0) return;
    Words message = Current<MailboxRig>().SentWords();
    peer.received.push_back(message);
    if (peer.acknowledge) file.SetBits(SORVEL_V2PMAILBOX, SORVEL_V2PMAILBOX_PFACK);
    if (!peer.answer) return;
    if (std::optional<Words> reply = peer.answer(message)) {
      for (size_t i = 0; i < reply->size(); ++i) file.Poke(SORVEL_VMBMEM + 4 * i, (*reply)[i]);
      file.SetBits(SORVEL_V2PMAILBOX, SORVEL_V2PMAILBOX_PFSTS);
    }
  }

  // The words the VF wrote into its buffer since its last request, from the access log.
  Words SentWords() {
    std::vector<sim::RegisterAccess> log = regs_->Log();
    size_t start = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].write && log[i].offset == SORVEL_V2PMAILBOX && i + 1 < log.size()) start = i + 1;
    }
    Words words;
    for (size_t i = start; i < log.size(); ++i) {
      const sim::RegisterAccess& access = log[i];
      if (!access.write || access.offset < SORVEL_VMBMEM ||
          access.offset >= SORVEL_VMBMEM + 4 * SORVEL_VFMAILBOX_SIZE) {
        continue;
      }
      const size_t index = (access.offset - SORVEL_VMBMEM) / 4;
      if (words.size() <= index) words.resize(index + 1);
      words[index] = static_cast<uint32_t>(access.value);
    }
    return words;
  }
};

}  // namespace mbxrig
