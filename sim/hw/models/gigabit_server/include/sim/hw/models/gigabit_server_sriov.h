// SR-IOV of the gigabit server NIC model: a function whose description carries the SR-IOV
// extended capability (extended_capabilities = ..., sriov; sriov_vf_bar0 for the register windows,
// sriov_vf_bar3 for the MSI-X tables) gets virtual functions.
//
// Enabling: the function's SR-IOV control (capability + 0x08) is served by the model. While VF
// Enable (bit 0) and VF Memory Space Enable (bit 3) are set, the first NumVFs (capability + 0x10)
// virtual functions are decoded: VF n's 16 KB register window at VF BAR0 + n x stride0 and its
// MSI-X table (plain storage, 16 KB) at VF BAR3 + n x stride3, where a stride is the larger of the
// VF BAR's size and the system page size (capability + 0x20, in 4 KB pages). Clearing either bit
// removes the windows. The routing ids follow the capability's first-VF offset and stride
// (PciBus::VirtualFunctions).
//
// A virtual function's registers (offsets in its window); the others are plain storage:
//   0x0000 CTRL        bit 26 resets the function: its queues stop, and the mailbox reports the
//                      reset done (RSTD) once
//   0x0008 STATUS      read-only: the physical function's link (bit 1), full duplex (bit 0),
//                      1000 Mb/s (bits 6-7 = 2)
//   0x0C40 mailbox     written: REQ 0x1 (message sent to the PF driver), ACK 0x2 (PF's message
//                      taken), VFU 0x4 (the VF holds the buffer; granted unless the PF holds it);
//                      read: VFU 0x4, PFU 0x8, PFSTS 0x10 (the PF driver wrote a message), PFACK
//                      0x20 (the PF driver took the VF's message), RSTD 0x80; PFSTS, PFACK and RSTD
//                      clear when read
//   0x0800-0x083F      the mailbox buffer (16 words)
//   queues 0 and 1     receive 0x2800/0x2900, transmit 0x3800/0x3900 (+ base 0x00/0x04, length
//                      0x08, split control 0x0C, head 0x10, tail 0x18, control 0x28 with enable bit
//                      25, head write-back 0x38/0x3C)
//   0x0F10/0x0F14      good packets received / transmitted (32 bits, wrap)
//   0x0F18/0x0F34      good octets received / transmitted (32 bits, wrap)
//   0x0F3C             multicast packets received
// A VF transmits while the physical function's transmit control 0x400 has bit 1, its bit in the
// PF's VF transmit enables (0xC90) is set and the queue is enabled. A packet whose destination is
// a receive address of the physical function (0x5400 + 8 i) carrying pool bits (18 + p) goes to
// the receive queue 0 of each such virtual function p (the card's internal switch); any other
// leaves on the wire (WirePackets). A VF receives while the PF's receive control 0x100 has bit 1,
// its bit in the PF's VF receive enables (0xC8C) is set and its queue 0 is enabled; buffer size
// and descriptor type come from its split control as on the physical function.
//
// The PF driver stand-in answers each message a VF sends (REQ): it acknowledges it (PFACK) and,
// unless the responder answers nothing, writes the answer into the buffer and raises PFSTS. The
// default responder answers a reset request (type 0x0001 in the low 16 bits of word 0) with
// 0x80000001 and the VF's station address (the PF's receive address of the VF's pool) in bytes
// 4-9, and every other message with its own words, word 0 ORed with 0x80000000 (acknowledged)
// and 0x20000000 (clear to send).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/hw/pci_bus.h"
#include "sim/hw/pci_description.h"
#include "sim/hw/physmem.h"
#include "sim/hw/regfile.h"
#include "sim/machine/machine.h"

namespace sim {

class GigabitFunction;
class GigabitSriov;

namespace gbvfreg {
constexpr uint32_t kCtrl = 0x0000, kStatus = 0x0008, kMailbox = 0x0C40, kMailboxBuffer = 0x0800;
constexpr uint32_t kReceivedPackets = 0x0F10, kTransmittedPackets = 0x0F14;
constexpr uint32_t kReceivedOctets = 0x0F18, kTransmittedOctets = 0x0F34;
constexpr uint32_t kMulticastReceived = 0x0F3C;
constexpr uint32_t kCtrlReset = 1u << 26;
constexpr uint32_t kMailboxReq = 0x1, kMailboxAck = 0x2, kMailboxVfu = 0x4, kMailboxPfu = 0x8,
                   kMailboxPfsts = 0x10, kMailboxPfack = 0x20, kMailboxRstd = 0x80;
constexpr uint32_t kWindowBytes = 0x4000;
constexpr unsigned kQueues = 2, kMailboxWords = 16;
}  // namespace gbvfreg

// The PF driver's answer to a VF's message: the words to put into the VF's buffer, or nullopt
// to acknowledge the message without answering it.
using GigabitMailboxResponder =
    std::function<std::optional<std::vector<uint32_t>>(unsigned vf, const std::vector<uint32_t>&)>;

// One virtual function: its register window and MSI-X table.
class GigabitVirtualFunction {
 public:
  GigabitVirtualFunction(GigabitSriov& owner, unsigned number, RegisterFile::Clock now_us);
  GigabitVirtualFunction(const GigabitVirtualFunction&) = delete;
  GigabitVirtualFunction& operator=(const GigabitVirtualFunction&) = delete;

  unsigned Number() const { return number_; }
  RegisterFile& Registers() { return registers_; }
  RegisterFile& MsixTable() { return msix_; }
  // Packets its receive side could not take (ring full or queue off).
  unsigned MissedPackets();

 private:
  friend class GigabitSriov;
  void Declare();
  void TransmitQueue(unsigned queue);
  void Receive(const std::vector<uint8_t>& packet);
  uint32_t MailboxRead();
  void MailboxWrite(uint32_t value);

  GigabitSriov& owner_;
  unsigned number_;
  RegisterFile registers_;
  RegisterFile msix_;
  // Mailbox state; only touched inside the register file's hooks (under its lock).
  bool vf_holds_ = false, pf_holds_ = false, pf_message_ = false, pf_ack_ = false,
       reset_done_ = false;
  std::mutex mutex_;  // missed_
  unsigned missed_ = 0;
};

// The SR-IOV side of one physical function of the model.
class GigabitSriov : public PciConfigHandler {
 public:
  GigabitSriov(const pci::FunctionDescription& description, GigabitFunction& function,
               RegisterFile::Clock now_us);
  ~GigabitSriov() override;
  GigabitSriov(const GigabitSriov&) = delete;
  GigabitSriov& operator=(const GigabitSriov&) = delete;

  // Claims the SR-IOV control in the function's configuration space; false when the function
  // has no SR-IOV capability there.
  bool Attach(PciBus& bus, PhysicalMemory& memory);

  GigabitFunction& Function() { return function_; }
  // Virtual function n (below TotalVFs), decoded or not; null past them.
  GigabitVirtualFunction* Vf(unsigned n);
  // How many virtual functions are decoded now.
  unsigned EnabledCount();
  // Windows as decoded now: VF n's register window and MSI-X table addresses (0 when not).
  uint64_t RegisterWindow(unsigned n);
  uint64_t MsixWindow(unsigned n);

  // The PF driver stand-in. A null responder: messages are neither acknowledged nor answered.
  void SetMailboxResponder(GigabitMailboxResponder responder);
  static GigabitMailboxResponder DefaultResponder(GigabitSriov& sriov);
  // Messages the VFs sent, oldest first: {vf, words}.
  std::vector<std::pair<unsigned, std::vector<uint32_t>>> Messages();
  // The PF driver holds VF n's buffer (PFU) until released.
  void HoldMailbox(unsigned n, bool hold);

  // Packets the VFs sent that no pool took, oldest first (the last 256).
  std::vector<std::vector<uint8_t>> WirePackets();
  // A packet from the wire for the pools: false when no enabled pool's address matches.
  bool ReceiveFromWire(const std::vector<uint8_t>& packet);
  // The station address of pool p: the PF's receive address entry p when it names the pool.
  std::optional<std::vector<uint8_t>> PoolAddress(unsigned p);

  // PciConfigHandler: the SR-IOV control and status dword.
  uint32_t ConfigRead(uint16_t offset) override;
  void ConfigWrite(uint16_t offset, uint32_t value) override;

 private:
  friend class GigabitVirtualFunction;
  void Decode();
  void Undecode();
  void Switch(unsigned from, std::vector<uint8_t> packet);
  std::vector<unsigned> PoolsFor(const std::vector<uint8_t>& packet);
  // Records a VF's message and asks the responder; false when there is none.
  bool Answer(unsigned vf, const std::vector<uint32_t>& message,
              std::optional<std::vector<uint32_t>>* reply);
  PhysicalMemory* Memory();

  GigabitFunction& function_;
  PciLocation location_;
  uint16_t total_vfs_;
  uint64_t bar0_size_, bar3_size_;
  uint16_t controlled_function_mask_;
  std::vector<std::unique_ptr<GigabitVirtualFunction>> vfs_;

  std::mutex mutex_;  // the fields below; never held while calling into a register file
  PciBus* bus_ = nullptr;
  PhysicalMemory* memory_ = nullptr;
  uint16_t offset_ = 0;  // the capability's offset in configuration space
  uint16_t control_ = 0;
  std::vector<uint64_t> register_windows_, msix_windows_;
  GigabitMailboxResponder responder_;
  std::vector<std::pair<unsigned, std::vector<uint32_t>>> messages_;
  std::vector<std::vector<uint8_t>> wire_;
};

// The SR-IOV side of a described function of the machine's gigabit models in this process, or
// null when the function has none (or the machine no gigabit model).
GigabitSriov* FindGigabitSriov(Machine& machine, const PciLocation& physical_function);

// The models' side (gigabit_server_models.cpp): the SR-IOV units of a GigabitNicModels, built
// with its functions, attached with them, dropped with them.
class GigabitNicModels;
void AddGigabitSriov(const GigabitNicModels* models, const pci::FunctionDescription& description,
                     GigabitFunction& function, RegisterFile::Clock now_us);
void AttachGigabitSriov(const GigabitNicModels* models, PciBus& bus, PhysicalMemory& memory);
void DropGigabitSriov(const GigabitNicModels* models);

}  // namespace sim
