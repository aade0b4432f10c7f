// Device model of the queue-pair 10 GbE server NIC (vendor 0x1678, devices 0x0100 and 0x0110): a
// card of one or two ports, one PCI function each, whose host side has no descriptor head and tail
// registers. The host builds a control queue pair, completion queues, an event queue and one NIC
// queue pair per port in its DMA memory and tells the card about them through 64-byte work-queue
// entries.
//
// A function gets the model when its [pci ...] section says so (bar0: a memory BAR of 4K or more;
// PCI functions 0 and 1, one port each):
//   model = qpair-server
//   mac_address = 02-00-4F-B0-00-00   the card's base address (function 0; port p adds p)
//   phy_type = 4                      the PHY type the card's EEPROM gives every port (1 to 10;
//                                     function 0): 2 and 5 a clause-22 1 Gb PHY, else clause 45
//   link = yes                        the port's cable (yes/no)
//   eeprom = blank                    the card's EEPROM erased (all 0xFFFF; function 0)
//   flash = blank                     the card's flash erased (function 0)
//   complete_after = ready 10         one operation takes that many polls, done on the last
//                                     (sim/hw/complete_after.h; function 0):
//                                     ready  a queue's ready bit (reads of the port's ready
//                                            register after the queue's creation)
//                                     flash  a flash command's busy bit (reads of the command
//                                            register after the command)
//                                     fifo   the controller's FIFO ready for programming (bits
//                                            1-2 of the command register) after each flash
//                                            command: the driver's delays after it, so that a
//                                            loop that waits between its reads finds it on read
//                                            <polls> (in direct mode the card sees a command
//                                            only at the driver's next request, counting from it)
//                                     status  the part's write-in-progress bit after a program or
//                                            erase (read-status commands after it)
//                                     transmit  a sent frame's completion and event reach memory
//                                            at the driver's <polls>th delay after the send
//                                     receive  an arrived frame's completion and event likewise,
//                                            counted from the frame's arrival
//                                     (the host sees these only in memory, so the driver's
//                                     delays between its reads are what counts)
//
// Direct registers of bar0 (the register set is 4K; other offsets are plain storage):
//   0x20 EEPROM command  bits 0-15 word, bit 16 read, bit 17 write; the command bit reads set for
//                        kEepromPolls reads (or for ever with the EEPROM stuck)
//   0x24 EEPROM data     bits 0-15: the word read, or the word to write
//   0x28 flash command   write: SPI opcode in bits 24-31, byte address in bits 0-23; carried out
//                        at once against the card's serial flash part (0x0B fast read and 0x02
//                        program of the dword the address is in, 0x05 read status, 0x06 write
//                        enable, 0x01 write status, 0xC7 chip erase, 0xD8 64K sector erase; others
//                        ignored); read: bit 0 busy (only while stuck), bits 1-2 01b while the
//                        controller's FIFO is ready for programming
//   0x2C flash data      bytes of the last read (lowest address in bits 0-7), the status byte, or
//                        the four bytes a program writes
//   0x30 reset/control   plain
//   0x40 work doorbell   bits 0-17 QP id, bit 23 send side, bits 24-31 entries posted
//   0x44 CQ doorbell     bits 0-14 completion-queue id, bits 16-28 credits added, bit 29
//   0x50 + 8w, 0x54 + 8w address and data register of indirect window w (0 to 3): every window
//                        reaches the card's one indirect register space
//
// Indirect registers (the card's, shared by its functions; others are plain storage):
//   0x0000 + 8p, 0x0004 + 8p  low and high half of port p's control-QP init block address; the
//                        write of the low half reads the 16-byte block {0x400, 0, ring address}
//                        and sets ready bit 8
//   0x0040 + 8p          ready bits of port p: 8 control QP, 9 control completion queue, 11 event
//                        queue (never set while the ready switch is off)
//   0x00A0               reset state: 0x80
//   0x2084               MDIO frame (IEEE 802.3 clause 22 or 45, written whole): carried out at
//                        the write; a read frame leaves the data in bits 0-15; a clause-45 frame
//                        sets bit 0 of 0x21F0 (unless MDIO never completes)
//   0x21F0               MDIO completion: bit 0, cleared by writing 1
//   0x2000 + 0x200p ...  port p's banks (0x2000-0x21FF and 0x2800-0x29FF shifted by 0x200p):
//     0x2100-0x2188      statistics counters, cleared when read: 0x2108/0x210C octets sent,
//                        0x2118 frames sent, 0x2144/0x2148 octets received, 0x2154 frames
//                        received; the others hold what the model side adds
//     0x2800             bits 16-19 and 24-27 set while the port has link (1 Gb PHYs and type 1)
//     0x280C             bits 0-3 set while the port has link
//
// PHYs, one per port at MDIO address p: a clause-45 PHY (sim/hw/blocks/clause45_phy.h) for the
// 10 Gb types, a clause-22 PHY (sim/hw/blocks/mii_phy.h) for types 2 and 5. The clause-45 PHY's
// firmware starts when 1.0xC300 is written 2 (unless the heartbeat switch is off): then 3.0xD7EE
// changes at every read (heartbeat) and 3.0xD7FD (firmware state) rises by 0x10 per read up to
// 0x70 (or the cap set); 3.0x0021 bit 15 follows the link, 7.0x0030 reads 0x19 (10 Gb); bit 14 of
// 4.0xC000 loops the port's frames back (PHY loopback).
//
// EEPROM (1,024 words, an image file of the machine's state): a chain of sections; word 0's low
// byte n puts section 1 at 4n + 1; the second word of sections 1 to 3 gives the next section's
// distance (4 x L x (H + 1) words for low byte L and high byte H). Section 2 holds the signature
// 0x5753 (word 2), the base MAC address (words 5-7, high byte first), the PHY types (words 12 and
// 13: ports 0/1 and 2/3, the first in the high byte), the PHY addresses (words 56 and 57) and the
// checksum (word 63: words 0-62 of the section and it sum to 0).
//
// Flash: a 1 MB serial part (sim/hw/blocks/serial_flash.h) whose first bytes hold a header.
//
// Queue engine (per port): on the work doorbell of the control QP it reads the posted 64-byte
// control entries and carries out create/destroy of completion queues (3/5), the event queue
// (22/24) and the NIC QP (0/2), answering each (but the control completion queue's own create and
// destroy) with a 32-byte completion {WQE context at 8, QP id at 20, status at 24, valid | 0x100 |
// opcode at 28} on the control completion queue and an event {valid bit 63 | the completion
// queue's context} on the event queue. The NIC QP's send entries go to the port's wire, or back
// to its receive entries in PHY loopback (or with a loopback plug), with 16-byte completions
// {valid | transmit bit 24 | length at 12} on the NIC completion queue. A completion queue takes
// entries only while it has credits (its doorbell adds them).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/hw/blocks/clause45_phy.h"
#include "sim/hw/blocks/mii_phy.h"
#include "sim/hw/blocks/nvm_image.h"
#include "sim/hw/blocks/serial_flash.h"
#include "sim/hw/complete_after.h"
#include "sim/hw/device_models.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/regfile.h"
#include "sim/machine/machine.h"

namespace sim {

inline constexpr char kQpairServerModel[] = "qpair-server";

namespace qpreg {
constexpr uint32_t kRegisterSetBytes = 0x1000;
constexpr uint32_t kEepromCommand = 0x20, kEepromData = 0x24, kFlashCommand = 0x28,
                   kFlashData = 0x2C, kControl = 0x30, kWorkDoorbell = 0x40,
                   kCompletionDoorbell = 0x44;
constexpr uint32_t kWindows = 4;
constexpr uint32_t WindowAddress(uint32_t w) { return 0x50 + 8 * w; }
constexpr uint32_t WindowData(uint32_t w) { return 0x54 + 8 * w; }
constexpr uint32_t kEepromRead = 1u << 16, kEepromWrite = 1u << 17, kEepromPolls = 2;
constexpr uint32_t kFlashBusy = 1u << 0, kFlashFifoReady = 1u << 1, kFlashStatusBits = 0x7;

// Indirect addresses.
constexpr uint32_t InitBlockLow(uint32_t p) { return 8 * p; }
constexpr uint32_t InitBlockHigh(uint32_t p) { return 8 * p + 4; }
constexpr uint32_t Ready(uint32_t p) { return 0x40 + 8 * p; }
constexpr uint32_t kReadyControlQp = 1u << 8, kReadyControlCq = 1u << 9,
                   kReadyEventQueue = 1u << 11;
constexpr uint32_t kResetState = 0xA0, kResetStateValue = 0x80;
constexpr uint32_t kMdioFrame = 0x2084, kMdioDone = 0x21F0;
constexpr uint32_t Bank(uint32_t p) { return 0x200 * p; }
constexpr uint32_t kCountersFirst = 0x2100, kCountersLast = 0x2188;
constexpr uint32_t kOctetsSentLow = 0x2108, kOctetsSentHigh = 0x210C, kFramesSent = 0x2118;
constexpr uint32_t kOctetsReceivedLow = 0x2144, kOctetsReceivedHigh = 0x2148,
                   kFramesReceived = 0x2154;
constexpr uint32_t kLinkLanes = 0x2800, kLinkLanesValue = 0x0F0F0000;
constexpr uint32_t kLinkSignal = 0x280C, kLinkSignalValue = 0xF;
}  // namespace qpreg

// EEPROM words of the image the model builds.
namespace qpnvm {
constexpr uint32_t kWords = 1024;
constexpr uint16_t kSignature = 0x5753;
// Section starts of the built image: word 0 = 2 (section 1 at 9), sections of 16, 64 and 32 words.
constexpr uint32_t kSection1 = 9, kSection2 = 25, kSection3 = 89, kSection4 = 121;
constexpr uint32_t kSignatureWord = 2, kMacWord = 5, kPhyTypeWord = 12, kPhyAddressWord = 56,
                   kChecksumWord = 63;
}  // namespace qpnvm

struct QpairCardContent {
  std::array<uint8_t, 6> mac{};
  uint8_t phy_type = 4;
  std::array<uint8_t, 4> phy_address = {0, 1, 2, 3};
};
// The card's EEPROM image (on the shared NVM image helpers of nvm_image.h).
std::vector<uint16_t> BuildQpairEepromImage(const QpairCardContent& content);
inline constexpr uint32_t kQpairFlashBytes = 0x100000;
std::vector<uint8_t> BuildQpairFlashImage();

// One frame the model saw leave a port for the wire.
struct QpairFrame {
  std::vector<uint8_t> bytes;
};

// A port's PHY: both kinds, the one its type says answers.
class QpairPhy {
 public:
  QpairPhy(unsigned port, uint8_t type, bool link);
  bool Clause22() const { return type_ == 2 || type_ == 5; }
  Clause45Phy& C45() { return c45_; }
  MiiPhy& C22() { return c22_; }
  // A clause-45 frame's operation on this PHY (address latched per device).
  void Address(unsigned device, uint16_t reg);
  void Write(unsigned device, uint16_t value);
  uint16_t Read(unsigned device);
  bool FirmwareRunning();
  bool Loopback();
  void SetLink(bool up);
  bool Link();
  void SetHeartbeat(bool on);
  void SetFirmwareStateCap(uint16_t cap);
  unsigned FirmwareStarts();

 private:
  uint8_t type_;
  Clause45Phy c45_;
  MiiPhy c22_;
  std::mutex mutex_;
  std::map<unsigned, uint16_t> latched_;
  bool heartbeat_ = true, running_ = false, link_ = true;
  uint16_t state_ = 0, state_cap_ = 0x70, beat_ = 0;
  unsigned starts_ = 0;
};

// A completion queue as the card knows it.
struct QpairCompletionQueue {
  uint64_t ring = 0;
  uint32_t size = 0, entry_bytes = 16, producer = 0, credits = 0, event_queue = 0;
  uint64_t context = 0;
  uint32_t dropped = 0;  // entries lost for want of credits
};

struct QpairNicQp {
  uint64_t send_ring = 0, receive_ring = 0;
  uint32_t send_next = 0, receive_next = 0, receive_credits = 0;
};

// The per-port part of the queue engine.
struct QpairPortQueues {
  uint64_t control_ring = 0;
  uint32_t control_next = 0;
  bool event_queue = false;
  uint64_t event_ring = 0;
  uint32_t event_size = 0, event_producer = 0;
  std::map<uint32_t, QpairCompletionQueue> cqs;  // by id
  std::map<uint32_t, QpairNicQp> qps;            // by QP id
};

// Fault switches of the queue engine, per card.
struct QpairQueueFaults {
  bool never_ready = false;      // ready bits never set
  bool no_completion = false;    // commands carried out silently
  uint32_t status = 0;           // status of every control completion
  bool foreign_context = false;  // completions name another opcode, events another queue
  bool no_events = false;        // no event entries written
};

class QpairFunction;

// What a card's functions share: the indirect register space, the EEPROM, the flash, the PHYs
// and the queue engine.
class QpairCard {
 public:
  QpairCard(Machine& machine, std::unique_ptr<NvmImageFile> eeprom, const QpairCardContent& content,
            bool flash_blank, std::array<bool, 2> link, RegisterFile::Clock now_us);

  NvmImageFile& Eeprom() { return *eeprom_; }
  SerialFlashPart& Flash() { return flash_; }
  QpairPhy& Phy(unsigned port) { return *phys_[port & 1]; }

  uint32_t IndirectRead(uint32_t address);
  void IndirectWrite(uint32_t address, uint32_t value);
  uint32_t IndirectPeek(uint32_t address);
  void IndirectPoke(uint32_t address, uint32_t value);
  void AddCounter(unsigned port, uint32_t reg, uint64_t delta);  // pairs carry into the high half
  std::vector<uint32_t> MdioFrames();  // every frame written, in order

  // Flash controller.
  uint32_t FlashCommandRead(uint32_t stored);
  void FlashCommand(uint32_t command, RegisterFile& file);
  void SetFlashFifoNeverReady(bool on);
  void SetFlashStuckBusy(bool on);
  std::vector<uint32_t> FlashCommands();  // every command written
  std::vector<uint64_t> FlashCommandDelays();  // DriverDelays() as each of them came
  void ClearFlashCommands();

  // MDIO.
  void SetMdioNeverDone(bool on);
  // Ready bits or the flash command's end shown on the given poll (complete_after).
  void SetCompleteAfter(const std::optional<CompleteAfter>& setting);

  // Queue engine.
  // A driver's delay passed: held completions (complete_after transmit / receive) and the FIFO
  // (complete_after fifo) count it.
  void DriverDelay();
  uint64_t DriverDelays();  // the delays the card was told of
  void WorkDoorbell(unsigned port, uint32_t value);
  void CompletionDoorbell(unsigned port, uint32_t value);
  QpairQueueFaults& Faults() { return faults_; }
  QpairPortQueues Queues(unsigned port);
  std::vector<QpairFrame> Wire(unsigned port);  // frames sent to the wire
  void SetLoopbackPlug(unsigned port, bool on);
  // A frame arriving from the wire on a port.
  void Receive(unsigned port, const std::vector<uint8_t>& frame);
  // Control commands carried out, as opcodes.
  std::vector<uint32_t> Commands(unsigned port);

 private:
  void MdioFrame(uint32_t frame);
  void HoldWriteInProgressLocked();  // after a program or erase (complete_after status)
  void BecomeReady(unsigned port, uint32_t bit);
  void InitBlock(unsigned port);
  void ControlEntry(unsigned port, const uint8_t* wqe);
  void SendEntry(unsigned port, uint32_t qp_id, const uint8_t* wqe);
  bool DeliverLocked(unsigned port, const std::vector<uint8_t>& frame);
  bool CompleteLocked(unsigned port, uint32_t cq_id, const uint8_t* entry, uint32_t bytes);
  // A 16-byte NIC completion, written now or after that many driver delays.
  bool CompleteOrHoldLocked(unsigned port, uint32_t cq_id, const uint8_t* entry, uint32_t delays);
  bool ReadDma(uint64_t address, void* buffer, size_t length);
  bool WriteDma(uint64_t address, const void* buffer, size_t length);

  Machine& machine_;
  std::unique_ptr<NvmImageFile> eeprom_;
  SerialFlashPart flash_;
  std::array<std::unique_ptr<QpairPhy>, 2> phys_;
  std::recursive_mutex mutex_;
  std::map<uint32_t, uint32_t> indirect_;
  std::vector<uint32_t> mdio_frames_;
  bool mdio_never_done_ = false;
  uint32_t ready_polls_ = 0, flash_polls_ = 0, fifo_polls_ = 0, status_polls_ = 0;  // 0: at once
  uint32_t status_held_ = 0;  // read-status commands left that find the write in progress
  uint32_t delays_since_command_ = 0;  // the driver's delays since the last flash command
  uint64_t delays_ = 0;
  uint32_t transmit_delays_ = 0, receive_delays_ = 0;  // 0: at once
  // A completion written only once the driver has made `delays_left` more delays.
  struct HeldCompletion {
    uint32_t delays_left;
    unsigned port;
    uint32_t cq_id;
    std::array<uint8_t, 16> entry;
  };
  std::vector<HeldCompletion> held_;
  uint32_t flash_busy_left_ = 0;
  std::array<uint32_t, 2> ready_pending_{}, ready_reads_left_{};
  bool flash_write_enabled_ = false, flash_fifo_never_ready_ = false, flash_stuck_busy_ = false;
  std::vector<uint32_t> flash_commands_;
  std::vector<uint64_t> flash_command_delays_;
  QpairQueueFaults faults_;
  std::array<QpairPortQueues, 2> queues_;
  std::array<std::vector<QpairFrame>, 2> wire_;
  std::array<bool, 2> plug_{};
  std::array<std::vector<uint32_t>, 2> commands_;
};

// One PCI function: its register file (the handler of bar0).
class QpairFunction {
 public:
  QpairFunction(QpairCard& card, unsigned port, RegisterFile::Clock now_us);
  QpairFunction(const QpairFunction&) = delete;
  QpairFunction& operator=(const QpairFunction&) = delete;

  RegisterFile& Registers() { return registers_; }
  QpairCard& Card() { return card_; }
  unsigned Port() const { return port_; }
  void SetEepromStuck(bool stuck);

 private:
  void Declare();

  QpairCard& card_;
  unsigned port_;
  RegisterFile registers_;
};

// The models of a machine's described functions in this process (a card is the functions of one
// bus and device). DeviceModels::Find<QpairNicModels>(kQpairServerModel).
class QpairNicModels : public ModelDevices {
 public:
  QpairNicModels(Machine& machine, const std::vector<pci::FunctionDescription>& functions);
  ~QpairNicModels() override;

  bool Attach() override;
  void DriverDelay() override;
  QpairFunction* Find(const PciLocation& at);

 private:
  Machine& machine_;
  std::map<PciLocation, std::unique_ptr<QpairCard>> cards_;  // by function 0's location
  std::map<PciLocation, std::unique_ptr<QpairFunction>> functions_;
  std::mutex mutex_;
  bool attached_ = false;
};

std::string QpairEepromPath(Machine& machine, const PciLocation& function_zero);
QpairNicModels* FindQpairNicModels(Machine& machine);

}  // namespace sim
