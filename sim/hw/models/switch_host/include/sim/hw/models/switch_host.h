// Device model of a switch chip's PCIe host interface: a physical function (device 0x15A4) and
// its virtual functions (0x15A5), each with a register window (bar0, 4M, registers by 32-bit word
// index), an MSI-X region (bar2, 8K) and, where the function may use it, the chip's global window
// (bar4, 64M). Inside the card: the PF/VF mailbox memory that the PF's VF windows and each VF's own
// window share, the switch manager at the other end of the PF's switch-manager mailbox, the SPI
// engine of the global window over a serial flash part (sim/hw/blocks/serial_flash.h) and the
// transmit and receive rings of the functions' queues (sim/hw/blocks/dma_ring.h) with the two
// loopbacks: with the PEP or WPC loopback on, every frame a function transmits (PF or VF) comes
// back on that function's receive queue 0.
//
// A function gets the model when its [pci ...] section says so (bar0: a memory BAR of 4M or more;
// bar2 8K; bar4 64M on a function with global access):
//   model = switch-host
//   mac_address = 02-00-4F-A3-00-00   PF: the address behind the marker registers; VF: the one the
//                                     PF placed in its queue 0 base registers
//   global_access = yes               register 0 bit 2 (default: yes for the PF, no for a VF)
//   pcie_speed = 8000, pcie_width = 8 the function's PCIe link (2500, 5000, 8000; 1, 2, 4, 8),
//                                     capability and status alike
//   ari = yes                         configuration word 0x190 bit 4 (ARI hierarchy), PF
//   emulation = no                    register 0x1886A reads 1 (then global registers are byte
//                                     offsets; the SPI engine is not served)
//   flash_part = winbond | dataflash | dataflash-512 | none   the serial part behind the SPI
//   engine:
//                                     JEDEC EF 40 16 (4M, 256-byte pages); 1F 27 01 (4M in 528-byte
//                                     pages, or 512-byte pages after its power-of-two switch); none
//                                     answers all ones
//   vf_index = 0                      VF: which of the PF's 64 VF mailboxes is its own
//   vf_queues = 4                     VF: queues it owns (1 to 16)
//   lport_map = 0xFF007000            the logical-port map the switch manager answers
//   complete_after = spi 100          one operation takes that many polls, done on the last
//                                     (sim/hw/complete_after.h; PF for spi and part):
//                                     spi    the SPI engine's busy bit (control reads after a
//                                            control word that sends, shifts or ends)
//                                     part   the flash part's status after a program or erase
//                                            (status bytes shifted in a status frame)
//                                     queue  a queue's enable bit after software clears it
//                                            (reads of its control register)
//
// Registers of the register window (word index; byte offset = index x 4):
//   0x0       PF: bit 2 global access (read-only). VF: device control, bit 3 resets the VF and
//             reads clear afterwards (unless the reset is stuck)
//   0x1       bit 2 WPC loopback (plain): the PF's bit loops back every function's frames, a
//             VF's own bit its own frames
//   0x10      VF mailbox control (plain; the model notes writes)
//   0x20-0x2F VF: mailbox memory of its VF index (0x20-0x27 the PF's half, 0x28-0x2F its own)
//   0x28/0x29 PF: MAC address with marker bytes: 0x29 = bytes 0-2 << 8 | 0xFF, 0x28 = 0xFF << 24 |
//             bytes 3-5 (both zero when the markers are switched off)
//   0x2000-0x20BF rate limiter (plain); 0x20C3 DMA control: writing bit 29 resets the device,
//             after which 0x13000 bit 8 reads set again (never, when the reset is stuck); bits 0x88
//             (transfers active) read as the model sets them; 0x20C4 bit 13 switch ready (set)
//   0x3800-0x3807 global counters (32-bit, wrap); 0x13000 bit 8 out of reset
//   0x4000 + 64q, 0x8000 + 64q  queue q's receive and transmit registers: control bit 0 (receive,
//             +6) and bit 14 (transmit, +6) drop a number of reads after software clears them
//             (queue_stop_reads, default 0; never for a stuck queue); counters +9/+0xA/+0xB
//             (transmit packets, bytes low/high) and +0xA/+0xB/+0xC/+0xD (receive packets, drops,
//             bytes low/high) count the traffic of the rings, 32 and 48 bits with wrap; VF: +0xC
//             of a queue it does not own and its control words read all ones
//   0x18000-0x183FF PF: mailbox memory of VFs 0-63 (16 words each: 0-7 the PF's half, 8-15 the
//             VF's); 0x18400-0x185FF the switch manager's half of the PF's switch-manager mailbox,
//             0x18600-0x187FF the PF's half; 0x18800 + v VF mailbox controls; 0x18842 the
//             switch-manager mailbox control: a write makes the switch manager look at the PF's
//             half; 0x18846/0x18847 VF reset bits; 0x18849 bit 0 PEP loopback; 0x1886A emulation
//   0x8005 + 64q  transmit tail: a write takes the descriptors from the head register (+4) up to
//             it from the ring (+0/+1 base, +2 length in bytes; 16-byte descriptors: buffer, word 2
//             bits 0-15 length, word 3 bit 31 written done); the head register follows
//   0x40000 + 0x400q + 4i ... + 3   push window: descriptor i of transmit queue q, taken when its
//             last word is written through the driver (and marked done in the host's ring)
//   head write-back: after a transmit the model writes the queue's head (32 bits) to the address a
//             test gave with SetHeadWriteBack (no register carries it)
//   0x4000 + 64q  receive ring of queue 0 under PEP or WPC loopback: +0/+1 base, +2 length, +4
//   head,
//             +5 tail, +9 buffer size in bits 0-7 (x 256); 32-byte descriptors written back with
//             the hash type (byte 0) and value (4-7) while RSS is on (0x2100 non-zero), small flag
//             and header length (bytes 2-3, frames below 64 bytes), status bits 0 and 1 (8-9),
//             length (12-13) and the frame's VLAN id (14-15)
// Other words are plain storage. In direct access mode the model sees only what the driver
// requests show it: pushed descriptors are taken in driver access mode.
//
// Global window (word index x 4): 0x3 plain; 0x442/0x443 held values (read all ones while the
// lock is held by software, as software leaves them); 0x800 flash lock: bit 0 set by the first
// write of 1 while free (held for good when the lock is stuck); 0xC26 SPI transmit data, 0xC27
// receive data, 0xC28 header, 0xC29 control: bit 10 interface enable, 11 send the header (one byte
// with bit 15, else four bytes, most significant first), 13 shift bytes (count: bits 19-20, else
// 17-18 one or two, else four; full duplex, first byte in the highest bits used), 14 release chip
// select, 21 busy (never set unless the engine is stuck).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/hw/blocks/dma_ring.h"
#include "sim/hw/blocks/serial_flash.h"
#include "sim/hw/complete_after.h"
#include "sim/hw/device_models.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/regfile.h"
#include "sim/machine/machine.h"

namespace sim {

inline constexpr char kSwitchHostModel[] = "switch-host";

namespace swreg {
constexpr uint64_t kRegisterWindowBytes = 0x400000, kMsixBytes = 0x2000, kGlobalBytes = 0x4000000;
constexpr uint32_t kVfMailboxes = 64, kVfMailboxWords = 16;
constexpr uint32_t kSmHalfWords = 512;
constexpr uint32_t kSmManagerHalf = 0x18400, kSmPfHalf = 0x18600, kSmControl = 0x18842;
constexpr uint32_t kPfVfMemory = 0x18000, kPfVfControl = 0x18800;
constexpr uint32_t kPepLoopback = 0x18849, kEmulation = 0x1886A;
constexpr uint32_t kQueues = 256;
}  // namespace swreg

// One message the switch manager took from the PF: its id and its attribute words.
struct SwitchManagerMessage {
  uint16_t id = 0;
  std::vector<uint32_t> words;  // the whole message, header first
};

// The switch manager behind the PF's switch-manager mailbox, written from the mailbox's protocol:
// the version handshake, a map answer to the PF's map request, an error record (status 0) in
// reply to xcast, forwarding and logical-port requests, unsolicited PVID messages, and headers a
// test scripts in place of its own.
class SwitchManager {
 public:
  struct Window {  // the PF's registers, as the manager reaches them
    std::function<uint32_t(uint32_t)> read;
    std::function<void(uint32_t, uint32_t)> write;
  };
  SwitchManager(Window window, uint32_t lport_map);

  // The PF wrote its header or the control register: look at its half and answer.
  void Run();
  // Test side.
  void SendPvid(uint16_t port, uint16_t vlan);
  void ScriptHeader(uint32_t header);  // written instead of the next header of its own
  void SetSilent(bool silent);         // answers nothing at all
  std::vector<SwitchManagerMessage> Received();
  uint32_t Handshakes();

 private:
  void Reset();
  void Queue(const std::vector<uint32_t>& message);
  void Answer(const std::vector<uint32_t>& message);
  void WriteHeader(uint32_t version);

  Window window_;
  uint32_t lport_map_;
  std::mutex mutex_;
  uint16_t tx_ = 1;  // the manager's transmit index (1-511)
  uint16_t rx_ = 1;  // how far it has read the PF's half
  bool versioned_ = false;
  bool silent_ = false;
  std::vector<uint32_t> scripted_;
  std::vector<std::vector<uint32_t>> outgoing_;
  std::vector<SwitchManagerMessage> received_;
  uint32_t handshakes_ = 0;
};

// What a card's functions share in one process.
class SwitchHostCard {
 public:
  SwitchHostCard(const std::string& flash_part, RegisterFile::Clock now_us);
  // The SPI engine's or the flash part's polls (complete_after spi / part).
  void SetCompleteAfter(const std::optional<CompleteAfter>& setting);

  uint32_t MailboxWord(uint32_t vf, uint32_t word);
  void SetMailboxWord(uint32_t vf, uint32_t word, uint32_t value);
  SerialFlashPart* Flash() { return flash_.get(); }
  RegisterFile& Global() { return global_; }
  // The SPI engine and lock switches.
  void SetLockHeldForGood(bool held);
  void SetSpiStuck(bool stuck);
  // JEDEC answer replaced (0 or all ones), or restored with nullopt.
  void SetJedecOverride(std::optional<uint32_t> answer);
  // Control words that made the engine send a header, shift bytes or release chip select.
  uint64_t SpiCommands();
  // The PF's register window, where the card's loopback points are switched (set when built).
  void SetPfRegisters(RegisterFile* registers) { pf_registers_ = registers; }
  // PEP loopback (PF register 0x18849 bit 0) or WPC loopback (PF register 1 bit 2) is on.
  bool CardLoopback();

 private:
  void DeclareGlobal();
  void SpiControl(uint64_t value);
  void Select(bool on);
  uint8_t Transfer(uint8_t out);

  std::unique_ptr<SerialFlashPart> flash_;
  RegisterFile global_;
  std::mutex mutex_;
  std::array<std::array<uint32_t, swreg::kVfMailboxWords>, swreg::kVfMailboxes> mailboxes_{};
  bool selected_ = false;
  bool lock_stuck_ = false;
  bool spi_stuck_ = false;
  std::optional<uint32_t> jedec_override_;
  bool jedec_frame_ = false;
  bool status_frame_ = false;
  uint32_t spi_polls_ = 0, part_polls_ = 0;  // 0: done at once
  uint32_t spi_busy_left_ = 0, part_busy_left_ = 0;
  uint64_t spi_commands_ = 0;
  RegisterFile* pf_registers_ = nullptr;
};

// A register window that also shows its model every write software makes through the driver.
class SwitchRegisterFile : public RegisterFile {
 public:
  using RegisterFile::RegisterFile;
  std::function<void(uint64_t offset, uint64_t value)> after_write;
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    RegisterFile::Write(offset, size, value);
    if (after_write) after_write(offset, value);
  }
};

// One PCI function of the card.
class SwitchHostFunction : public PciConfigHandler {
 public:
  struct Settings {
    bool pf = true;
    std::array<uint8_t, 6> mac{};
    bool global_access = true;
    uint32_t pcie_speed = 8000, pcie_width = 8;
    bool ari = true;
    bool emulation = false;
    uint32_t vf_index = 0, vf_queues = 4;
    uint32_t lport_map = 0xFF007000;
    std::optional<CompleteAfter> complete_after;
  };
  SwitchHostFunction(SwitchHostCard& card, const Settings& settings, RegisterFile::Clock now_us);

  RegisterFile& Registers() { return registers_; }
  RegisterFile& Msix() { return msix_; }
  // The machine's memory the rings live in (set when the model is attached).
  void SetMemory(PhysicalMemory* memory) { memory_ = memory; }
  uint64_t TransmitFaults();
  SwitchHostCard& Card() { return card_; }
  SwitchManager* Manager() { return manager_.get(); }
  const Settings& Config() const { return settings_; }

  // Model side.
  void SetMacMarkers(bool present);
  void SetQueueStopReads(uint32_t reads);      // reads until a cleared enable bit reads clear
  void SetQueueStuck(uint32_t queue, bool stuck);  // its enable bits never drop
  void SetResetStuck(bool stuck);
  void SetTransfersActive(bool active);
  // Where the head of a transmit queue is written back after each transmit (0: nowhere). The
  // product allocates the word but programs no register with its address, so a test tells the
  // model where it is.
  void SetHeadWriteBack(uint32_t queue, uint64_t address);

  uint32_t ConfigRead(uint16_t offset) override;
  void ConfigWrite(uint16_t offset, uint32_t value) override;

 private:
  void DeclareRegisters();
  uint64_t QueueControlRead(uint32_t index, uint64_t stored, uint32_t enable);
  void QueueControlWrite(uint32_t index, uint64_t old_value, uint64_t value, uint32_t enable);
  // Rings (switch_host_rings.cpp).
  void SoftwareWrote(uint64_t offset);
  void Transmit(uint32_t queue);
  void Push(uint32_t queue, uint32_t index);
  void Deliver(uint32_t queue, const std::vector<uint8_t>& frame);
  void Count32(uint32_t index, uint32_t delta);
  void Count48(uint32_t index, uint64_t delta);
  void WriteBackHead(uint32_t queue, uint32_t head);
  // A VF moves only the queues it owns; the others' words read all ones and carry nothing.
  bool Owns(uint32_t queue) const { return settings_.pf || queue < settings_.vf_queues; }

  SwitchHostCard& card_;
  Settings settings_;
  SwitchRegisterFile registers_;
  PhysicalMemory* memory_ = nullptr;
  std::mutex ring_mutex_;
  uint64_t transmit_faults_ = 0;
  std::map<uint32_t, uint64_t> head_write_back_;  // transmit queue -> address
  RegisterFile msix_;
  std::unique_ptr<SwitchManager> manager_;
  std::mutex mutex_;
  uint32_t stop_reads_ = 0;
  std::map<uint32_t, uint32_t> stopping_;  // register index -> reads left until the bit drops
  std::map<uint32_t, bool> stuck_queues_;
  bool reset_stuck_ = false;
};

class SwitchHostModels : public ModelDevices {
 public:
  SwitchHostModels(Machine& machine, const std::vector<pci::FunctionDescription>& functions);
  ~SwitchHostModels() override;
  bool Attach() override;
  SwitchHostFunction* Find(const PciLocation& at);

 private:
  Machine& machine_;
  std::map<PciLocation, std::unique_ptr<SwitchHostCard>> cards_;  // by function 0's location
  std::map<PciLocation, std::unique_ptr<SwitchHostFunction>> functions_;
  std::mutex mutex_;
  bool attached_ = false;
};

// The machine's switch host-interface models in this process, or null when the description
// names none.
SwitchHostModels* FindSwitchHostModels(Machine& machine);

}  // namespace sim
