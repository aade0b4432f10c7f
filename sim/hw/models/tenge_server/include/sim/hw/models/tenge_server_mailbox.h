// The 10 GbE server NIC model's mailboxes between the physical function and its 64 virtual
// functions, as the PF register space shows them (a VF's own registers reach these through the
// VF register map: its control at 0x4C00 + 4v, its message words at 0x13000 + 0x40v):
//   0x13000 + 0x40v   message memory of VF v (16 words, plain)
//   0x4B00 + 4v       PF side: write 8 takes the memory (read bit 3 while the PF holds it), 1 sends
//                     the PF's message (VF sees PFSTS), 2 acknowledges the VF's message (VF sees
//                     PFACK); the memory is given up by 1 and 2
//   0x4C00 + 4v       VF side: write 4 takes the memory (read bit 2 while the VF holds it), 1 sends
//                     the VF's message, 2 acknowledges the PF's; read bit 3 the PF holds it, 0x10
//                     PFSTS, 0x20 PFACK, 0x80 reset done (those three clear when read)
//   0x710 + 4(v/16)   VF causes for the PF: bit v%16 message, bit 16 + v%16 acknowledge; write 1
//                     to clear
//   0x300 + 4v        VF control: bit 26 resets VF v (clears itself): the VF sees reset done and
//                     the PF a reset event, bit v%32 of 0x600 (v < 32) or 0x1C0 on the T102, of
//                     0x700 + 4(v/32) on the T104; writing the bit to 0x700 + 4(v/32) clears it
// The PF driver stand-in answers every VF message it is given (unless switched off): it takes the
// message, acknowledges it (PFACK) and, when the responder gives words, writes them and raises
// PFSTS. The default responder answers the reset (type 1) with 0x80000001, the VF's station
// address (receive address entry v + 1) in bytes 4-9 and the multicast filter type 0 in word 3;
// a station address (type 2) that is a multicast address, a VLAN (type 4) above 4095, a unicast
// entry (type 6) index above 10 and an API version (type 8) above 3 are refused (word 0 with
// 0x40000000); everything else is acknowledged (0x80000000) with its own words. Replies carry
// clear-to-send (0x20000000) after the first reset.
// The VF stand-in (unless switched off) takes each message the PF sends to a VF: it acknowledges
// it and keeps it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/hw/regfile.h"

namespace sim {

namespace tgmbx {
constexpr uint32_t kVfs = 64, kWords = 16;
constexpr uint32_t kMemory = 0x13000, kPfControl = 0x4B00, kVfControl = 0x4C00, kCause = 0x710;
constexpr uint32_t kVfCtrl = 0x300, kVfReset = 1u << 26;
constexpr uint32_t kReq = 0x1, kAck = 0x2, kVfu = 0x4, kPfu = 0x8, kPfsts = 0x10, kPfack = 0x20,
                   kRstd = 0x80;
}  // namespace tgmbx

// The PF driver's answer to a VF's message: the words to write back, or nullopt for none.
using TengeMailboxResponder =
    std::function<std::optional<std::vector<uint32_t>>(unsigned vf, const std::vector<uint32_t>&)>;

class TengeMailboxes {
 public:
  TengeMailboxes(RegisterFile& registers, bool t104) : registers_(registers), t104_(t104) {}
  void Declare(std::vector<RegisterDef>& table);

  // The PF driver stand-in: on by default with the default responder; off, a VF's messages wait
  // for the library's PF side.
  void SetPfDriver(bool on);
  void SetResponder(TengeMailboxResponder responder);
  // The VF stand-in: on by default; off, the PF's messages wait for the library's VF side.
  void SetVfDriver(bool on);
  // Messages the PF driver stand-in took from VF v, and those the VF stand-in took from the PF.
  std::vector<std::vector<uint32_t>> FromVf(unsigned vf);
  std::vector<std::vector<uint32_t>> ToVf(unsigned vf);
  // VF v sends a message as its driver would (for the library's PF side to receive).
  void VfSends(unsigned vf, const std::vector<uint32_t>& words);

 private:
  enum Owner { kNobody, kPf, kVf };
  void PfWrote(unsigned vf, uint32_t value);
  void VfWrote(unsigned vf, uint32_t value);
  uint64_t VfRead(unsigned vf);
  void VfResetWritten(unsigned vf, uint64_t value);
  std::vector<uint32_t> Memory(unsigned vf);
  void SetCause(unsigned vf, uint32_t bit);
  std::optional<std::vector<uint32_t>> DefaultAnswer(unsigned vf, std::vector<uint32_t> words);

  RegisterFile& registers_;
  bool t104_;
  // Touched under the register file's lock (hooks) or mutex_ (the model side).
  std::mutex mutex_;
  std::array<Owner, tgmbx::kVfs> owner_{};
  std::array<uint32_t, tgmbx::kVfs> vf_bits_{};
  std::array<bool, tgmbx::kVfs> reset_done_{};
  bool pf_driver_ = true, vf_driver_ = true;
  TengeMailboxResponder responder_;
  std::array<std::vector<std::vector<uint32_t>>, tgmbx::kVfs> from_vf_, to_vf_;
};

}  // namespace sim
