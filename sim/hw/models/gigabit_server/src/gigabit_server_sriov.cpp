// SR-IOV of the gigabit server NIC model: the function's SR-IOV control, the virtual functions'
// windows it decodes, their registers, queues and mailbox, the card's switch between the pools and
// the PF driver stand-in that answers the VFs' messages.
#include "sim/hw/models/gigabit_server_sriov.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "sim/hw/blocks/dma_ring.h"
#include "sim/hw/models/gigabit_server.h"
#include "gigabit_server_queue_layout.h"

namespace sim {

namespace {

// Maps a register window and an MSI-X window for each enabled virtual function while the SR-IOV
// control has both its enable bits set, and unmaps them when either is cleared. A tail write or a
// queue enable in a VF's window takes packets from its transmit ring by DMA. Once that register
// access is over they are matched against the PF's receive address registers and placed in the
// matching VFs' rings, or kept as wire packets. A mailbox request is logged and answered by a
// replaceable responder within the same write. Attach supplies the bus and memory that all of this
// needs.
constexpr uint16_t kControl = 0x08, kNumVfs = 0x10, kSystemPageSize = 0x20, kVfBar0 = 0x24,
                   kVfBar3 = 0x30;
constexpr uint16_t kVfEnable = 0x1, kVfMemoryEnable = 0x8;
// Also keeps every shift of a 64-bit register value by a VF number below 64.
constexpr unsigned kMaxVfs = 64;
constexpr uint32_t kPfRctl = 0x100, kPfTctl = 0x400, kPfVfReceive = 0xC8C, kPfVfTransmit = 0xC90;
// The pool list is bits 18-25 of a receive address high register. Pool p stands for VF p, so only
// VFs 0-7 can be chosen by address.
constexpr uint32_t kRahValid = 1u << 31, kRahPoolShift = 18, kPools = 8;
constexpr uint32_t kResetRequest = 0x0001, kAcknowledged = 0x80000000, kClearToSend = 0x20000000;

// Offsets are within the VF's own window: queue 1 receives at 0x2900 and transmits at 0x3900.
uint32_t VfRxBank(unsigned q) {
  return 0x2800 + 0x100 * q;
}
uint32_t VfTxBank(unsigned q) {
  return 0x3800 + 0x100 * q;
}

// Transmit descriptors as the physical function reads them: legacy, or advanced (bit 29) with
// context descriptors (kinds 0 and 2) that carry no data.
DmaTxDescriptor ReadVfTx(const uint8_t* d) {
  DmaTxDescriptor out;
  const uint32_t command = gbqueue::Dword(d, 8);
  // Read before the context test, so that a context descriptor that asks for status still carries
  // the request.
  out.report_status = (command & 0x08000000) != 0;
  if (command & 0x20000000) {
    const uint32_t kind = (command >> 20) & 0xF;
    // Command 0x20200000 has bit 29 and kind 2, so it returns here with neither buffer nor length.
    if (kind == 0 || kind == 2) {
      out.carries_data = false;
      return out;
    }
  }
  // Legacy and advanced data descriptors agree on these fields. Command 0x09000040 is a legacy
  // descriptor with 64 bytes, the last of its packet (bit 24), that wants status (bit 27).
  out.buffer = gbqueue::Qword(d, 0);
  out.length = command & 0xFFFF;
  out.end_of_packet = (command & 0x01000000) != 0;
  return out;
}

// Completion sets one bit of byte 12 and leaves the rest of the descriptor as software wrote it.
const DmaTxFormat kVfTxFormat = {
    .read = ReadVfTx,
    .mark_done = [](uint8_t* d) { d[12] |= 1; },
};

// Only the second half is written, so the buffer address survives. A whole 1514-byte packet in one
// buffer leaves 0x5EA at byte 8 and 3 (done, end of packet) at byte 12.
const DmaRxFormat kVfLegacyRx = {
    .buffer = [](const uint8_t* d) { return gbqueue::Qword(d, 0); },
    .write_back =
        [](uint8_t* d, const DmaRxResult& r) {
          gbqueue::PutDword(d, 8, r.length & 0xFFFF);
          gbqueue::PutDword(d, 12, 1u | (r.end_of_packet ? 2u : 0u));
        },
};

// The write-back covers the buffer address too, so a driver has to write the address again before
// it reuses the descriptor. Status and length trade places with the legacy form: 3 at byte 8,
// 0x5EA at byte 12.
const DmaRxFormat kVfAdvancedRx = {
    .buffer = [](const uint8_t* d) { return gbqueue::Qword(d, 0); },
    .write_back =
        [](uint8_t* d, const DmaRxResult& r) {
          gbqueue::PutDword(d, 0, 0);
          gbqueue::PutDword(d, 4, 0);
          gbqueue::PutDword(d, 8, 1u | (r.end_of_packet ? 2u : 0u));
          gbqueue::PutDword(d, 12, r.length & 0xFFFF);
        },
};

// Needs at least six bytes. The first byte on the wire becomes the lowest, as in the receive
// address registers: 02:00:00:00:00:01 gives 0x010000000002.
uint64_t Destination(const std::vector<uint8_t>& p) {
  uint64_t d = 0;
  for (unsigned b = 0; b < 6; ++b) d |= uint64_t{p[b]} << (8 * b);
  return d;
}

// The 24 entries lie in two blocks: entry 15 is at 0x5478, entry 16 at 0x54E0. Each entry's high
// register follows 4 bytes later.
uint32_t ReceiveAddressLow(unsigned i) {
  return i < 16 ? 0x5400 + 8 * i : 0x54E0 + 8 * (i - 16);
}

// A VF BAR of the capability (offset `at`), 32 or 64 bits.
uint64_t VfBar(PciBus& bus, const PciLocation& pf, uint16_t at) {
  // The low four bits are type flags, not address. A low half of 0xF000000C has type 2 (64 bits),
  // and with 1 in the next dword the address is 0x1F0000000.
  const uint32_t low = bus.ReadConfig(pf, at, 4);
  uint64_t address = low & ~0xFu;
  if (((low >> 1) & 3) == 2) address |= uint64_t{bus.ReadConfig(pf, at + 4, 4)} << 32;
  return address;
}

}  // namespace

// ---- One virtual function --------------------------------------------------------------------

GigabitVirtualFunction::GigabitVirtualFunction(GigabitSriov& owner, unsigned number,
                                               RegisterFile::Clock now_us)
    : owner_(owner),
      number_(number),
      registers_("gigabit VF " + std::to_string(number), gbvfreg::kWindowBytes, now_us),
      msix_("gigabit VF " + std::to_string(number) + " MSI-X", gbvfreg::kWindowBytes, now_us) {
  // The hooks capture this object, so it must stay at one address; the owner keeps each VF behind
  // a unique_ptr.
  Declare();
}

void GigabitVirtualFunction::Declare() {
  std::vector<RegisterDef> table;
  table.push_back({.name = "VTCTRL",
                   .offset = gbvfreg::kCtrl,
                   .on_write = [this](RegisterFile& f, uint64_t, uint64_t now) {
                     if (!(now & gbvfreg::kCtrlReset)) return;
                     // The reset completes within the write, so the bit never stays set for a
                     // driver that polls it.
                     f.Poke(gbvfreg::kCtrl, now & ~uint64_t{gbvfreg::kCtrlReset});
                     // Only the enable bits are cleared here. Ring bases, heads and tails keep
                     // their values, so a driver has to set up a ring before it enables the queue
                     // again.
                     for (unsigned q = 0; q < gbvfreg::kQueues; ++q) {
                       f.ClearBits(VfRxBank(q) + gbqueue::kQueueControl, gbqueue::kQueueEnable);
                       f.ClearBits(VfTxBank(q) + gbqueue::kQueueControl, gbqueue::kQueueEnable);
                     }
                     // The next mailbox read reports the reset and clears this flag.
                     std::lock_guard<std::mutex> lock(mutex_);
                     reset_done_ = true;
                   }});
  table.push_back({.name = "VTSTATUS",
                   .offset = gbvfreg::kStatus,
                   .write_mask = 0,
                   .on_read = [this](RegisterFile&, uint64_t) -> uint64_t {
                     // Bits 0 and 7 are constant and bit 1 follows the PF's link: 0x83 with link,
                     // 0x81 without.
                     return 0x81u | (owner_.Function().Link() ? 0x2u : 0u);
                   }});
  table.push_back({.name = "V2PMAILBOX",
                   .offset = gbvfreg::kMailbox,
                   .on_read = [this](RegisterFile&, uint64_t) -> uint64_t { return MailboxRead(); },
                   .on_write = [this](RegisterFile&, uint64_t,
                                      uint64_t now) { MailboxWrite(static_cast<uint32_t>(now)); }});
  for (unsigned q = 0; q < gbvfreg::kQueues; ++q) {
    table.push_back(
        {.name = "VF_TX_TAIL",
         .offset = VfTxBank(q) + gbqueue::kTail,
         .on_write = [this, q](RegisterFile&, uint64_t, uint64_t) { TransmitQueue(q); }});
    // Enabling also transmits, so descriptors queued by a tail write before the enable are not
    // left waiting.
    table.push_back({.name = "VF_TX_QUEUE_CONTROL",
                     .offset = VfTxBank(q) + gbqueue::kQueueControl,
                     .on_write = [this, q](RegisterFile&, uint64_t, uint64_t now) {
                       if (now & gbqueue::kQueueEnable) TransmitQueue(q);
                     }});
  }
  registers_.DeclareTable(table);
}

unsigned GigabitVirtualFunction::MissedPackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return missed_;
}

// Message, acknowledge and reset-done are events that one read consumes, so a driver must act on
// all the bits of the value it got. The two ownership bits are states and survive the read.
uint32_t GigabitVirtualFunction::MailboxRead() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t value =
      (vf_holds_ ? gbvfreg::kMailboxVfu : 0) | (pf_holds_ ? gbvfreg::kMailboxPfu : 0) |
      (pf_message_ ? gbvfreg::kMailboxPfsts : 0) | (pf_ack_ ? gbvfreg::kMailboxPfack : 0) |
      (reset_done_ ? gbvfreg::kMailboxRstd : 0);
  pf_message_ = pf_ack_ = reset_done_ = false;
  return value;
}

// Runs under the register file's lock (a register hook).
void GigabitVirtualFunction::MailboxWrite(uint32_t value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The VF gets the mailbox only while the PF does not hold it, and learns the outcome by
    // reading back. A write without the bit gives it up.
    vf_holds_ = (value & gbvfreg::kMailboxVfu) != 0 && !pf_holds_;
  }
  if (!(value & gbvfreg::kMailboxReq)) return;
  // The mutex is free from here until the reply is stored, because a responder may call
  // HoldMailbox, which locks the same mutex.
  std::vector<uint32_t> message(gbvfreg::kMailboxWords);
  for (unsigned i = 0; i < gbvfreg::kMailboxWords; ++i)
    message[i] = static_cast<uint32_t>(registers_.Peek(gbvfreg::kMailboxBuffer + 4 * i));
  std::optional<std::vector<uint32_t>> reply;
  // Without a responder no acknowledge is raised, which to the driver looks like a PF that is not
  // there.
  if (!owner_.Answer(number_, message, &reply)) return;
  if (reply) {
    // Request and reply share one buffer: a reply shorter than it leaves the request's later words
    // in place, and a longer one is cut.
    for (unsigned i = 0; i < gbvfreg::kMailboxWords && i < reply->size(); ++i)
      registers_.Poke(gbvfreg::kMailboxBuffer + 4 * i, (*reply)[i]);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  pf_ack_ = true;
  // A responder may return no reply, in which case the driver sees the acknowledge alone.
  if (reply) pf_message_ = true;
}

// Runs under the register file's lock (a register hook).
void GigabitVirtualFunction::TransmitQueue(unsigned q) {
  PhysicalMemory* memory = owner_.Memory();
  RegisterFile& pf = owner_.Function().Registers();
  // The PF's transmit enable, this VF's bit in the PF's transmit mask and the queue's own enable
  // must all be set. Otherwise the descriptors stay in the ring for a later tail write or queue
  // enable. Memory is null until Attach.
  if (memory == nullptr || !(pf.Peek(kPfTctl) & 0x2) ||
      !((pf.Peek(kPfVfTransmit) >> number_) & 1) ||
      !(registers_.Peek(VfTxBank(q) + gbqueue::kQueueControl) & gbqueue::kQueueEnable))
    return;
  const uint32_t bank = VfTxBank(q);
  DmaRingPosition position;
  position.base =
      registers_.Peek(bank + gbqueue::kBaseLow) | registers_.Peek(bank + gbqueue::kBaseHigh) << 32;
  position.length = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kLength));
  position.head = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kHead));
  position.tail = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kTail));
  // Equal head and tail mean an empty ring.
  if (position.length == 0 || position.head == position.tail) return;
  std::vector<std::vector<uint8_t>> packets;
  DmaRing ring(*memory);
  ring.Transmit(position, kVfTxFormat,
                [&packets](DmaTxPacket&& packet) { packets.push_back(std::move(packet.bytes)); });
  // The ring code has moved the head past the descriptors it took. Storing it makes the next
  // transmit start there instead of sending them again.
  registers_.Poke(bank + gbqueue::kHead, position.head);
  const uint64_t write_back = registers_.Peek(bank + gbqueue::kWriteBackLow);
  // Bit 0 switches the head write-back on and the low two bits are not address: 0x12340001 writes
  // the new head to 0x12340000.
  if (write_back & 1) {
    const uint64_t address =
        (write_back & ~uint64_t{3}) | registers_.Peek(bank + gbqueue::kWriteBackHigh) << 32;
    (void)ring.WriteWord(address, position.head);
  }
  // Counted before delivery, so the VF's totals include packets that no other function accepts.
  for (auto& packet : packets) {
    registers_.Add(gbvfreg::kTransmittedPackets, 1);
    registers_.Add(gbvfreg::kTransmittedOctets, packet.size());
  }
  // Delivered once this file's lock is released: the receiving function takes its own, and two
  // functions sending to each other at once would otherwise each wait for the other's.
  registers_.RunAfterAccess([this, packets = std::move(packets)]() mutable {
    for (auto& packet : packets) owner_.Switch(number_, std::move(packet));
  });
}

// Fills queue 0 only. ReceiveFromWire calls it for each enabled VF that the destination address
// selects.
void GigabitVirtualFunction::Receive(const std::vector<uint8_t>& packet) {
  PhysicalMemory* memory = owner_.Memory();
  RegisterFile& pf = owner_.Function().Registers();
  const uint32_t bank = VfRxBank(0);
  const bool on = memory != nullptr && (pf.Peek(kPfRctl) & 0x2) &&
                  ((pf.Peek(kPfVfReceive) >> number_) & 1) &&
                  (registers_.Peek(bank + gbqueue::kQueueControl) & gbqueue::kQueueEnable);
  // Stays false both when reception is off and when the ring refuses the packet, so either case
  // counts as one missed packet.
  bool placed = false;
  if (on) {
    DmaRingPosition position;
    position.base = registers_.Peek(bank + gbqueue::kBaseLow) |
                    registers_.Peek(bank + gbqueue::kBaseHigh) << 32;
    position.length = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kLength));
    position.head = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kHead));
    position.tail = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kTail));
    const uint32_t split = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kSplit));
    // The low seven bits give the buffer size in KiB, and 0 selects 2048 bytes: 1 means 1024, 4
    // means 4096.
    const uint32_t buffer = (split & 0x7F) != 0 ? (split & 0x7F) * 1024 : 2048;
    // Descriptor type 0 is legacy; every other type gets the advanced write-back.
    const DmaRxFormat& format = ((split >> 25) & 7) == 0 ? kVfLegacyRx : kVfAdvancedRx;
    DmaRing ring(*memory);
    placed =
        ring.Receive(position, buffer, format, packet.data(), static_cast<uint32_t>(packet.size()));
    // A refused packet must leave the head alone, as its descriptors were not completed.
    if (placed) registers_.Poke(bank + gbqueue::kHead, position.head);
  }
  if (!placed) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++missed_;
    return;
  }
  registers_.Add(gbvfreg::kReceivedPackets, 1);
  registers_.Add(gbvfreg::kReceivedOctets, packet.size());
  // The group bit is set in broadcast addresses too, so those count here. PoolsFor selects no VF
  // for a frame under 14 bytes, so on that path the first byte exists.
  if (packet[0] & 1) registers_.Add(gbvfreg::kMulticastReceived, 1);
}

// ---- The physical function's SR-IOV ----------------------------------------------------------

GigabitSriov::GigabitSriov(const pci::FunctionDescription& description, GigabitFunction& function,
                           RegisterFile::Clock now_us)
    : function_(function),
      location_(description.location),
      total_vfs_(std::min<uint16_t>(description.sriov.total_vfs, kMaxVfs)),
      bar0_size_(description.sriov.vf_bars[0].present ? description.sriov.vf_bars[0].size : 0),
      bar3_size_(description.sriov.vf_bars[3].present ? description.sriov.vf_bars[3].size : 0),
      controlled_function_mask_(description.location.function == 0 ? 0x1F : 0x0F) {
  // All VFs are built up front, and enabling them only maps their windows. Pointers from Vf
  // therefore stay good across disable and enable.
  for (unsigned n = 0; n < total_vfs_; ++n)
    vfs_.push_back(std::make_unique<GigabitVirtualFunction>(*this, n, now_us));
  responder_ = DefaultResponder(*this);
}

// The windows and the configuration claim stay: physical memory and the bus may be gone before
// the models, and all go with the machine.
GigabitSriov::~GigabitSriov() = default;

// Returns false, with nothing stored, when the function has no SR-IOV capability.
bool GigabitSriov::Attach(PciBus& bus, PhysicalMemory& memory) {
  const uint16_t offset = bus.FindExtendedCapability(location_, pcicfg::kExtCapSriov);
  if (offset == 0) return false;
  const uint16_t control = static_cast<uint16_t>(bus.ReadConfig(location_, offset + kControl, 2));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bus_ = &bus;
    memory_ = &memory;
    offset_ = offset;
    control_ = control;
  }
  // Installed after the pointers are stored, because ConfigWrite uses the bus without a null
  // check.
  bus.SetConfigHandler(location_, offset + kControl, 4, this);
  // Software may have enabled the VFs before this point, and no further control write would come
  // to map them.
  if ((control & kVfEnable) && (control & kVfMemoryEnable)) Decode();
  return true;
}

// The claimed dword also covers the two bytes after the control word, which read as 0 from here.
uint32_t GigabitSriov::ConfigRead(uint16_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  return control_;
}

void GigabitSriov::ConfigWrite(uint16_t, uint32_t value) {
  // Copied out under the lock and used after it, since Decode and Undecode lock the same mutex.
  PciBus* bus;
  uint16_t old, now, offset;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = control_;
    // Bit 4 is kept on function 0 only: a write of 0x19 to another function stores 0x09.
    now = static_cast<uint16_t>(value & controlled_function_mask_);
    control_ = now;
    bus = bus_;
    offset = offset_;
  }
  // The configuration space shows it too, for those who read the capability directly.
  bus->HardwareWrite(location_, offset + kControl, 2, now);
  const auto decoding = [](uint16_t c) { return (c & kVfEnable) && (c & kVfMemoryEnable); };
  // Only a change of the combined state maps or unmaps. A new VF count, page size or VF BAR
  // written while decoding is on takes effect after the next off and on.
  if (decoding(old) == decoding(now)) return;
  Undecode();
  if (decoding(now)) Decode();
}

void GigabitSriov::Decode() {
  PciBus* bus;
  PhysicalMemory* memory;
  uint16_t offset;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bus = bus_;
    memory = memory_;
    offset = offset_;
  }
  // The clamp keeps n within vfs_, whatever count software wrote.
  const unsigned count =
      std::min<unsigned>(bus->ReadConfig(location_, offset + kNumVfs, 2), total_vfs_);
  const uint32_t pages = bus->ReadConfig(location_, offset + kSystemPageSize, 4);
  uint64_t page = 4096;
  // The lowest set bit picks the page size: 0x1 is 4K, 0x10 is 64K. With none of bits 0-20 set it
  // stays 4K.
  for (unsigned bit = 0; bit < 21; ++bit) {
    if (pages >> bit & 1) {
      page = uint64_t{4096} << bit;
      break;
    }
  }
  // Each VF's window starts on its own system page. With a 16K BAR and 64K pages, VF 2 is at the
  // BAR plus 0x20000.
  const uint64_t stride0 = std::max<uint64_t>(bar0_size_, page);
  const uint64_t stride3 = std::max<uint64_t>(bar3_size_, page);
  const uint64_t bar0 = bar0_size_ != 0 ? VfBar(*bus, location_, offset + kVfBar0) : 0;
  const uint64_t bar3 = bar3_size_ != 0 ? VfBar(*bus, location_, offset + kVfBar3) : 0;
  // Sized by the VF count, not by the windows mapped: EnabledCount returns this size, and a 0
  // marks a window that is not decoded.
  std::vector<uint64_t> registers(count, 0), msix(count, 0);
  for (unsigned n = 0; n < count; ++n) {
    GigabitVirtualFunction& vf = *vfs_[n];
    // Reset before mapping, so that software never finds ring settings from an earlier enabling.
    vf.registers_.Reset();
    vf.msix_.Reset();
    // A window that would overlap another region (a BAR left at 0, a misplaced BAR) is not
    // decoded; the function is still enabled.
    if (bar0 != 0 && memory->AddMmio(bar0 + n * stride0, gbvfreg::kWindowBytes, &vf.registers_))
      registers[n] = bar0 + n * stride0;
    if (bar3 != 0 && memory->AddMmio(bar3 + n * stride3, gbvfreg::kWindowBytes, &vf.msix_))
      msix[n] = bar3 + n * stride3;
  }
  // Stored last, so the switch does not deliver to VFs whose windows are still being set up.
  std::lock_guard<std::mutex> lock(mutex_);
  register_windows_ = std::move(registers);
  msix_windows_ = std::move(msix);
}

void GigabitSriov::Undecode() {
  std::vector<uint64_t> registers, msix;
  PhysicalMemory* memory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping empties the lists first: the enabled count is 0 before any window goes, and a
    // second call finds nothing to remove.
    registers.swap(register_windows_);
    msix.swap(msix_windows_);
    memory = memory_;
  }
  if (memory == nullptr) return;
  for (uint64_t base : registers)
    if (base != 0) memory->RemoveMmio(base);
  for (uint64_t base : msix)
    if (base != 0) memory->RemoveMmio(base);
}

GigabitVirtualFunction* GigabitSriov::Vf(unsigned n) {
  return n < vfs_.size() ? vfs_[n].get() : nullptr;
}

unsigned GigabitSriov::EnabledCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<unsigned>(register_windows_.size());
}

// Returns 0 both for a VF that is not enabled and for one whose window could not be mapped.
uint64_t GigabitSriov::RegisterWindow(unsigned n) {
  std::lock_guard<std::mutex> lock(mutex_);
  return n < register_windows_.size() ? register_windows_[n] : 0;
}

uint64_t GigabitSriov::MsixWindow(unsigned n) {
  std::lock_guard<std::mutex> lock(mutex_);
  return n < msix_windows_.size() ? msix_windows_[n] : 0;
}

PhysicalMemory* GigabitSriov::Memory() {
  std::lock_guard<std::mutex> lock(mutex_);
  return memory_;
}

// An empty responder silences the PF: Answer then returns false and the VF sees no acknowledge.
void GigabitSriov::SetMailboxResponder(GigabitMailboxResponder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

GigabitMailboxResponder GigabitSriov::DefaultResponder(GigabitSriov& sriov) {
  return [&sriov](unsigned vf,
                  const std::vector<uint32_t>& message) -> std::optional<std::vector<uint32_t>> {
    if ((message.at(0) & 0xFFFF) == kResetRequest) {
      // A VF with no receive address entry is told the all-zero address.
      const std::vector<uint8_t> a = sriov.PoolAddress(vf).value_or(std::vector<uint8_t>(6, 0));
      // The address goes out lowest byte first. For 02:00:00:00:00:01 the three words are
      // 0x80000001, 0x00000002 and 0x00000100.
      return std::vector<uint32_t>{
          kResetRequest | kAcknowledged,
          uint32_t{a[0]} | uint32_t{a[1]} << 8 | uint32_t{a[2]} << 16 | uint32_t{a[3]} << 24,
          uint32_t{a[4]} | uint32_t{a[5]} << 8};
    }
    // Any other message is accepted unchanged: the reply is a copy with two flag bits added to its
    // first word.
    std::vector<uint32_t> reply = message;
    reply[0] |= kAcknowledged | kClearToSend;
    return reply;
  };
}

bool GigabitSriov::Answer(unsigned vf, const std::vector<uint32_t>& message,
                          std::optional<std::vector<uint32_t>>* reply) {
  // A copy is called after the lock is released, so a responder may itself call Messages or
  // SetMailboxResponder.
  GigabitMailboxResponder responder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before the responder check, so unanswered messages are in the list too.
    messages_.emplace_back(vf, message);
    responder = responder_;
  }
  if (!responder) return false;
  *reply = responder(vf, message);
  return true;
}

std::vector<std::pair<unsigned, std::vector<uint32_t>>> GigabitSriov::Messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

void GigabitSriov::HoldMailbox(unsigned n, bool hold) {
  GigabitVirtualFunction* vf = Vf(n);
  if (vf == nullptr) return;
  std::lock_guard<std::mutex> lock(vf->mutex_);
  vf->pf_holds_ = hold;
  // The mailbox has one owner at a time: a PF hold takes it from the VF, whose next claims fail
  // until the hold ends.
  if (hold) vf->vf_holds_ = false;
}

std::vector<unsigned> GigabitSriov::PoolsFor(const std::vector<uint8_t>& packet) {
  std::vector<unsigned> pools;
  // Shorter than an Ethernet header, so there is no full destination to match.
  if (packet.size() < 14) return pools;
  RegisterFile& pf = function_.Registers();
  const uint64_t destination = Destination(packet);
  for (unsigned i = 0; i < 24; ++i) {
    const uint32_t low = ReceiveAddressLow(i);
    const uint64_t high = pf.Peek(low + 4);
    // The match is exact. A broadcast or multicast frame reaches a VF only through an entry that
    // holds that very address.
    if (!(high & kRahValid) || (pf.Peek(low) | (high & 0xFFFF) << 32) != destination) continue;
    // A high register of 0x80140001 is valid and names pools 0 and 2. Two entries may name the
    // same pool, and without the duplicate check that VF would get the packet twice.
    for (unsigned p = 0; p < kPools; ++p)
      if ((high >> (kRahPoolShift + p)) & 1 &&
          std::find(pools.begin(), pools.end(), p) == pools.end())
        pools.push_back(p);
  }
  return pools;
}

// The first valid entry that lists the pool wins, in index order, and its bytes are unpacked in
// the reverse of Destination.
std::optional<std::vector<uint8_t>> GigabitSriov::PoolAddress(unsigned p) {
  if (p >= kPools) return std::nullopt;
  RegisterFile& pf = function_.Registers();
  for (unsigned i = 0; i < 24; ++i) {
    const uint32_t low = ReceiveAddressLow(i);
    const uint64_t high = pf.Peek(low + 4);
    if (!(high & kRahValid) || !((high >> (kRahPoolShift + p)) & 1)) continue;
    const uint64_t address = pf.Peek(low) | (high & 0xFFFF) << 32;
    std::vector<uint8_t> bytes(6);
    for (unsigned b = 0; b < 6; ++b) bytes[b] = static_cast<uint8_t>(address >> (8 * b));
    return bytes;
  }
  return std::nullopt;
}

void GigabitSriov::Switch(unsigned, std::vector<uint8_t> packet) {
  if (!ReceiveFromWire(packet)) {
    std::lock_guard<std::mutex> lock(mutex_);
    wire_.push_back(std::move(packet));
    // Keeps a bounded history by dropping the oldest packet.
    if (wire_.size() > gbqueue::kWireKept) wire_.erase(wire_.begin());
  }
}

bool GigabitSriov::ReceiveFromWire(const std::vector<uint8_t>& packet) {
  const unsigned enabled = EnabledCount();
  bool taken = false;
  for (unsigned p : PoolsFor(packet)) {
    // Receive addresses may name pools whose VFs are not enabled; those are passed over.
    if (p >= enabled) continue;
    vfs_[p]->Receive(packet);
    // Set even when the VF counts the packet as missed, so a full ring does not send it on to the
    // wire.
    taken = true;
  }
  return taken;
}

std::vector<std::vector<uint8_t>> GigabitSriov::WirePackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return wire_;
}

// ---- The units of each GigabitNicModels ---------------------------------------------------------

namespace {

struct Units {
  std::mutex mutex;
  // Keyed by address, so DropGigabitSriov has to run before a models object goes away, or a later
  // one at the same address would find its units.
  std::map<const GigabitNicModels*, std::map<PciLocation, std::unique_ptr<GigabitSriov>>> by_models;
};

Units& AllUnits() {
  static Units* units = new Units;  // outlives every machine's models
  return *units;
}

}  // namespace

void AddGigabitSriov(const GigabitNicModels* models, const pci::FunctionDescription& description,
                     GigabitFunction& function, RegisterFile::Clock now_us) {
  auto unit = std::make_unique<GigabitSriov>(description, function, std::move(now_us));
  Units& units = AllUnits();
  std::lock_guard<std::mutex> lock(units.mutex);
  units.by_models[models][description.location] = std::move(unit);
}

void AttachGigabitSriov(const GigabitNicModels* models, PciBus& bus, PhysicalMemory& memory) {
  // Pointers are collected first so that Attach, which calls into the bus and memory, runs without
  // the registry lock.
  std::vector<GigabitSriov*> list;
  {
    Units& units = AllUnits();
    std::lock_guard<std::mutex> lock(units.mutex);
    auto it = units.by_models.find(models);
    if (it == units.by_models.end()) return;
    for (auto& [at, unit] : it->second) list.push_back(unit.get());
  }
  for (GigabitSriov* unit : list) unit->Attach(bus, memory);
}

void DropGigabitSriov(const GigabitNicModels* models) {
  // Declared before the lock, so it is destroyed after it: the units are freed with the registry
  // mutex already released.
  std::map<PciLocation, std::unique_ptr<GigabitSriov>> dropped;
  Units& units = AllUnits();
  std::lock_guard<std::mutex> lock(units.mutex);
  auto it = units.by_models.find(models);
  if (it == units.by_models.end()) return;
  dropped.swap(it->second);
  units.by_models.erase(it);
}

GigabitSriov* FindGigabitSriov(Machine& machine, const PciLocation& physical_function) {
  const GigabitNicModels* models = FindGigabitNicModels(machine);
  if (models == nullptr) return nullptr;
  Units& units = AllUnits();
  std::lock_guard<std::mutex> lock(units.mutex);
  auto it = units.by_models.find(models);
  if (it == units.by_models.end()) return nullptr;
  auto unit = it->second.find(physical_function);
  return unit == it->second.end() ? nullptr : unit->second.get();
}

}  // namespace sim
