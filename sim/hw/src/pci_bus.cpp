// The configuration-space engine: every access, whichever way it came in, lands here under the
// state's process-shared lock and is applied byte by byte through the function's masks.
#include <time.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "hw_sizes.h"
#include "pci_bus_impl.h"
#include "sim/machine/clock.h"

namespace sim {

namespace {

constexpr unsigned kMaxWalk = 1024;  // more steps than any list can have: a longer walk is a loop

// Sizes other than 1, 2 and 4 are refused, and so is an access running past the end of the space,
// which keeps later indexing below kConfigSize. Alignment is not asked for: two bytes at offset 1
// pass.
bool ValidAccess(unsigned offset, unsigned size) {
  return (size == 1 || size == 2 || size == 4) && offset + size <= pci::kConfigSize;
}

bool Covers(unsigned offset, unsigned size, unsigned byte) {
  return byte >= offset && byte < offset + size;
}

}  // namespace

// Failures end in an exception, so in a finished Impl Record(i) and description.functions[i] mean
// the same function, which Find and Bar depend on. The ports and the window are given this object
// while it is still being built and just keep the reference.
PciBus::Impl::Impl(Machine& m) : machine(m), ecam(*this), address_port(*this), data_port(*this) {
  std::string error;
  if (!pci::ParseDescription(m.Description(), &description, &error))
    throw std::runtime_error("machine description: " + error);
  // A machine whose state was built before this model existed gets its PCI state now.
  if (!std::filesystem::exists(pci::StatePath(m))) {
    FileLock lock(pci::LockPath(m), true);
    // Asked again under the file lock: another process may have written the file since the first
    // test, and writing it a second time would put the initial state over accesses already made.
    if (!std::filesystem::exists(pci::StatePath(m)))
      pci::WriteStateFile(pci::StatePath(m), description);
  }
  if (!state.Open(pci::StatePath(m), &error)) throw std::runtime_error("PCI state: " + error);
  if (state.count() != description.functions.size())
    throw std::runtime_error("PCI state: " + pci::StatePath(m) +
                             " was built from another description");
  // Equal counts are not enough, since a description may have exchanged one function for another.
  // Comparing place by place works because ParseDescription sorts functions by location.
  for (uint32_t i = 0; i < state.count(); ++i) {
    const auto& r = Record(static_cast<int>(i));
    PciLocation at{r.segment, r.bus, r.device, r.function};
    if (description.functions[i].location != at)
      throw std::runtime_error("PCI state: " + pci::StatePath(m) +
                               " was built from another description");
    index[at] = static_cast<int>(i);
  }
  // Slot power controllers act on machine time (virtual in tests, scaled otherwise).
  Machine* machine = &m;
  now_us = [machine] { return machine->Get<Clock>().NowMicroseconds(); };
}

// The clock function runs with clock_mutex held, so it must not call Now or SetClock on the same
// bus. Callers ask for the time before they take the state lock, which keeps clock code out from
// under a lock shared with other processes.
uint64_t PciBus::Impl::Now() {
  std::lock_guard<std::mutex> lock(clock_mutex);
  return now_us();
}

// No timer runs: a power change takes effect when the first access at or after its due time comes
// through here, so callers must do this before they look at registers or presence. A change due at
// 5000 stays pending for an access at 4999 and completes for one at 5000.
void PciBus::Impl::ServicePending(uint64_t now) {
  for (uint32_t i = 0; i < state.count(); ++i) {
    auto& r = Record(static_cast<int>(i));
    if (r.pending && now >= r.pending_due_us) CompletePowerChange(static_cast<int>(i));
  }
}

// Climbs from slot to slot and reports the function absent as soon as one above it is unpowered. A
// negative owner ends the chain, so a function behind no slot is present. The step limit ends the
// walk should the recorded owners form a loop.
bool PciBus::Impl::Present(int i) {
  int owner = Record(i).slot_owner;
  for (unsigned steps = 0; owner >= 0 && steps < state.count(); ++steps) {
    if (!Record(owner).powered) return false;
    owner = Record(owner).slot_owner;
  }
  return true;
}

uint32_t PciBus::Impl::Read(int i, unsigned offset, unsigned size) {
  return pci::GetLe(&Record(i).config[offset], size);
}

// Bits in wmask take the written value and the others keep theirs; then bits written as 1 that are
// also in w1c are cleared. With config 0x0F, wmask 0xF0, w1c 0x01 and a written 0xA1, the first
// step gives 0xAF and the second 0xAE. Slot commands and function reset follow once the bytes are
// stored, and they are judged by the written value.
void PciBus::Impl::Write(int i, unsigned offset, unsigned size, uint32_t value, uint64_t now) {
  auto& r = Record(i);
  for (unsigned k = 0; k < size; ++k) {
    unsigned o = offset + k;
    uint8_t b = static_cast<uint8_t>(value >> (8 * k));
    uint8_t v = static_cast<uint8_t>((r.config[o] & ~r.wmask[o]) | (b & r.wmask[o]));
    r.config[o] = static_cast<uint8_t>(v & ~(b & r.w1c[o]));
  }
  unsigned pcie = r.pcie_offset;
  if (!pcie) return;
  bool has_slot = pci::GetLe(&r.config[pcie + 2], 2) & 0x100;
  if (has_slot && (Covers(offset, size, pcie + 24) || Covers(offset, size, pcie + 25)))
    SlotControlWritten(i, offset, size, value, now);
  // Initiate Function Level Reset (device control bit 15) resets the function at once.
  if (r.flr && Covers(offset, size, pcie + 9) && ((value >> (8 * (pcie + 9 - offset))) & 0x80))
    std::memcpy(r.config, r.reset, pci::kConfigSize);
}

// A write to slot control is a command to the hot-plug controller. Indicator changes complete at
// once; a change of the power controller bit completes when the controller has switched the
// slot's power, a delay later on the machine clock. Until then bit 10 reads the old state.
void PciBus::Impl::SlotControlWritten(int port, unsigned offset, unsigned size, uint32_t value,
                                      uint64_t now) {
  auto& r = Record(port);
  unsigned control = r.pcie_offset + 24u;
  // Bit 10 of slot control is 0x04 of its upper byte, and set means off. A write to the lower byte
  // alone carries no power command and completes at once.
  if (r.has_power_controller && Covers(offset, size, control + 1)) {
    bool want_on = !((value >> (8 * (control + 1 - offset))) & 0x04);
    bool target_on = r.pending ? r.pending_power_on : r.powered;
    if (r.pending || want_on != target_on) {
      // A repeat of the pending command keeps its due time, so rewriting slot control does not put
      // the change off. The opposite command replaces it and starts the delay anew. Either way the
      // return leaves command completed to CompletePowerChange.
      if (!(r.pending && want_on == r.pending_power_on)) {
        r.pending = 1;
        r.pending_power_on = want_on;
        r.pending_due_us = now + r.power_delay_us;
      }
      return;
    }
  }
  unsigned status = r.pcie_offset + 26u;
  pci::PutLe(&r.config[status], 2,
             pci::GetLe(&r.config[status], 2) | pcicfg::kSlotStaCommandCompleted);
}

// Puts the pending command into force. Command completed is set even when power ends up as it was,
// as when an off command is countermanded before it is due; link and card are then left alone.
void PciBus::Impl::CompletePowerChange(int port) {
  auto& r = Record(port);
  r.pending = 0;
  bool on = r.pending_power_on;
  unsigned control = r.pcie_offset + 24u, status = r.pcie_offset + 26u, link = r.pcie_offset + 18u;
  uint32_t c = pci::GetLe(&r.config[control], 2);
  c = on ? (c & ~uint32_t(pcicfg::kSlotCtlPowerControllerOff))
         : (c | pcicfg::kSlotCtlPowerControllerOff);
  pci::PutLe(&r.config[control], 2, c);
  uint32_t s = pci::GetLe(&r.config[status], 2) | pcicfg::kSlotStaCommandCompleted;
  if (on != static_cast<bool>(r.powered)) {
    r.powered = on;
    bool card = s & pcicfg::kSlotStaPresenceDetect;
    uint32_t l = pci::GetLe(&r.config[link], 2);
    bool was_active = l & pcicfg::kLinkStaDataLinkActive;
    bool active = on && card;
    l = active ? (l | pcicfg::kLinkStaDataLinkActive)
               : (l & ~uint32_t(pcicfg::kLinkStaDataLinkActive));
    pci::PutLe(&r.config[link], 2, l);
    if (was_active != active) s |= pcicfg::kSlotStaLinkStateChanged;
    // Power brings the card's functions up from reset: BARs and command cleared.
    if (on) {
      // Resets whatever lies below this port at any depth: the inner walk climbs from each
      // function by slot_owner until it meets the port, so a card with slots of its own is reset
      // as a whole.
      for (uint32_t j = 0; j < state.count(); ++j) {
        int owner = Record(static_cast<int>(j)).slot_owner;
        for (unsigned steps = 0; owner >= 0 && steps < state.count(); ++steps) {
          if (owner == port) {
            auto& f = Record(static_cast<int>(j));
            std::memcpy(f.config, f.reset, pci::kConfigSize);
            // A nested slot forgets a command from before, and its power follows the reset value
            // of its own slot control, so powered and bit 10 agree.
            f.pending = 0;
            if (f.has_power_controller && f.pcie_offset)
              f.powered = !(pci::GetLe(&f.config[f.pcie_offset + 24], 2) &
                            pcicfg::kSlotCtlPowerControllerOff);
            break;
          }
          owner = Record(owner).slot_owner;
        }
      }
    }
  }
  pci::PutLe(&r.config[status], 2, s);
}

// Gives the address as the registers hold it now, without the flag bits below it. Index 6 is the
// expansion ROM, whose register lies elsewhere in a bridge header. A 64-bit BAR takes its upper
// half from the next register: 0x00000001 there and 0x8000000C here give 0x180000000.
uint64_t PciBus::Impl::BarAddress(int i, unsigned bar) {
  auto& r = Record(i);
  switch (r.bar_kind[bar]) {
    case pci::kBarIo:
      return Read(i, pcicfg::kBar0 + 4 * bar, 4) & ~0x3u;
    case pci::kBarMemory64:
      return (uint64_t(Read(i, pcicfg::kBar0 + 4 * bar + 4, 4)) << 32) |
             (Read(i, pcicfg::kBar0 + 4 * bar, 4) & ~0xFu);
    case pci::kBarMemory32:
      if (bar == 6)
        return Read(i, r.is_bridge ? pcicfg::kBridgeExpansionRom : pcicfg::kExpansionRom, 4) &
               ~0x7FFu;
      return Read(i, pcicfg::kBar0 + 4 * bar, 4) & ~0xFu;
    default:
      return 0;
  }
}

// The dword must lie wholly within a claim: one at 0x40 of length 6 yields its handler for 0x40
// but not for 0x44. The first fitting claim wins. The lock covers the lookup alone, not the
// handler's work.
PciConfigHandler* PciBus::Impl::ConfigHandler(int i, unsigned offset, unsigned size) {
  if (size != 4 || offset % 4 != 0) return nullptr;
  std::lock_guard<std::mutex> lock(config_mutex);
  auto it = config_handlers.find(i);
  if (it == config_handlers.end()) return nullptr;
  for (const ConfigClaim& claim : it->second)
    if (offset >= claim.offset && offset + size <= uint32_t{claim.offset} + claim.length)
      return claim.handler;
  return nullptr;
}

uint32_t PciBus::Impl::ReadAt(const PciLocation& at, unsigned offset, unsigned size) {
  int i = IndexOf(at);
  if (i < 0 || !ValidAccess(offset, size)) return AllOnes(size);
  // A model's claim covers whole dwords; narrower accesses see their bytes of the dword.
  const unsigned dword = offset & ~3u;
  PciConfigHandler* handler = ConfigHandler(i, dword, 4);
  {
    uint64_t now = Now();
    pci::StateLock lock(state.header());
    ServicePending(now);
    // Presence is tested before a claim counts, so a model behind an unpowered slot reads as
    // absent like any other function. The state lock ends with this block, before the handler
    // runs, so a model can call the bus's own methods.
    if (!Present(i)) return AllOnes(size);
    if (!handler) return Read(i, offset, size);
  }
  const uint32_t value = handler->ConfigRead(static_cast<uint16_t>(dword));
  if (size == 4) return value;
  return (value >> (8 * (offset & 3))) & (size == 1 ? 0xFFu : 0xFFFFu);
}

void PciBus::Impl::WriteAt(const PciLocation& at, unsigned offset, unsigned size, uint32_t value) {
  int i = IndexOf(at);
  if (i < 0 || !ValidAccess(offset, size)) return;
  const unsigned dword = offset & ~3u;
  PciConfigHandler* handler = ConfigHandler(i, dword, 4);
  {
    uint64_t now = Now();
    pci::StateLock lock(state.header());
    ServicePending(now);
    if (!Present(i)) return;
    if (!handler) {
      Write(i, offset, size, value, now);
      return;
    }
  }
  if (size != 4) {
    // The bytes written go into the dword as the model holds it.
    const unsigned shift = 8 * (offset & 3);
    // One byte 0xAB for offset 0x42 gives shift 16 and mask 0x00FF0000, so an old dword of
    // 0x11223344 becomes 0x11AB3344.
    const uint32_t mask = (size == 1 ? 0xFFu : 0xFFFFu) << shift;
    const uint32_t old = handler->ConfigRead(static_cast<uint16_t>(dword));
    value = (old & ~mask) | ((value << shift) & mask);
  }
  handler->ConfigWrite(static_cast<uint16_t>(dword), value);
}

PciBus::PciBus(Machine& machine) : impl_(std::make_unique<Impl>(machine)) {}
PciBus::~PciBus() = default;

uint32_t PciBus::ReadConfig(uint16_t segment, uint8_t bus, uint8_t device, uint8_t function,
                            uint16_t offset, unsigned size) {
  return ReadConfig(PciLocation{segment, bus, device, function}, offset, size);
}

void PciBus::WriteConfig(uint16_t segment, uint8_t bus, uint8_t device, uint8_t function,
                         uint16_t offset, unsigned size, uint32_t value) {
  WriteConfig(PciLocation{segment, bus, device, function}, offset, size, value);
}

// The direct path and the ports are where a process first touches PCI; the ECAM window joins the
// machine's physical memory then (the window's own accesses do not come this way).
void PciBus::AttachWindowOnce() {
  std::call_once(impl_->attach_once, [this] { AttachPciEcamWindow(impl_->machine); });
}

uint32_t PciBus::ReadConfig(const PciLocation& at, uint16_t offset, unsigned size) {
  AttachWindowOnce();
  return impl_->ReadAt(at, offset, size);
}

void PciBus::WriteConfig(const PciLocation& at, uint16_t offset, unsigned size, uint32_t value) {
  AttachWindowOnce();
  impl_->WriteAt(at, offset, size, value);
}

// The device's side of a register: wmask and w1c bind software alone and are passed over, and no
// slot command or reset follows. Reading and writing back under one hold of the state lock keeps a
// change from another process from being lost.
void PciBus::HardwareSetBits(const PciLocation& at, uint16_t offset, unsigned size, uint32_t bits) {
  int i = impl_->IndexOf(at);
  if (i < 0 || !ValidAccess(offset, size)) return;
  uint64_t now = impl_->Now();
  pci::StateLock lock(impl_->state.header());
  impl_->ServicePending(now);
  auto& r = impl_->Record(i);
  pci::PutLe(&r.config[offset], size, pci::GetLe(&r.config[offset], size) | bits);
}

void PciBus::HardwareWrite(const PciLocation& at, uint16_t offset, unsigned size, uint32_t value) {
  int i = impl_->IndexOf(at);
  if (i < 0 || !ValidAccess(offset, size)) return;
  uint64_t now = impl_->Now();
  pci::StateLock lock(impl_->state.header());
  impl_->ServicePending(now);
  pci::PutLe(&impl_->Record(i).config[offset], size, value);
}

std::vector<PciLocation> PciBus::Functions() const {
  std::vector<PciLocation> out;
  for (const auto& f : impl_->description.functions) out.push_back(f.location);
  return out;
}

// Functions lists what is described, this only what has power on its whole chain of slots; the
// order is that of the index map, by location.
std::vector<PciLocation> PciBus::PresentFunctions() {
  std::vector<PciLocation> out;
  uint64_t now = impl_->Now();
  pci::StateLock lock(impl_->state.header());
  impl_->ServicePending(now);
  for (const auto& [at, i] : impl_->index)
    if (impl_->Present(i)) out.push_back(at);
  return out;
}

bool PciBus::IsPresent(const PciLocation& at) {
  int i = impl_->IndexOf(at);
  if (i < 0) return false;
  uint64_t now = impl_->Now();
  pci::StateLock lock(impl_->state.header());
  impl_->ServicePending(now);
  return impl_->Present(i);
}

std::optional<PciFunctionInfo> PciBus::Find(const PciLocation& at) {
  int i = impl_->IndexOf(at);
  if (i < 0) return std::nullopt;
  const pci::FunctionDescription& described = impl_->description.functions[i];
  PciFunctionInfo info{.location = at,
                       .name = described.name,
                       .vendor_id = described.vendor,
                       .device_id = described.device,
                       .subsystem_vendor_id = described.subsystem_vendor,
                       .subsystem_id = described.subsystem,
                       .revision = described.revision,
                       .class_code = described.class_code,
                       .is_bridge = described.IsBridge(),
                       .secondary_bus = described.secondary_bus,
                       .subordinate_bus = described.subordinate_bus,
                       .interrupt_pin = described.interrupt_pin,
                       .interrupt_line = described.interrupt_line};
  if (described.slot.present) info.physical_slot = described.slot.number;
  {
    // The state lock is given up at the end of this block because Bar, called below, takes it by
    // itself.
    uint64_t now = impl_->Now();
    pci::StateLock lock(impl_->state.header());
    impl_->ServicePending(now);
    info.header_type = static_cast<uint8_t>(impl_->Read(i, pcicfg::kHeaderType, 1));
  }
  for (unsigned b = 0; b <= 6; ++b)
    if (auto bar = Bar(at, b)) info.bars.push_back(*bar);
  return info;
}

std::vector<PciFunctionInfo> PciBus::FindById(uint16_t vendor_id, uint16_t device_id) {
  std::vector<PciFunctionInfo> out;
  // Find cannot come back empty here: the constructor gave each described location an index entry,
  // hence the unchecked dereference.
  for (const auto& f : impl_->description.functions)
    if (f.vendor == vendor_id && f.device == device_id) out.push_back(*Find(f.location));
  return out;
}

std::optional<PciBar> PciBus::Bar(const PciLocation& at, unsigned index) {
  int i = impl_->IndexOf(at);
  if (i < 0 || index > 6) return std::nullopt;
  const pci::FunctionDescription& described = impl_->description.functions[i];
  const pci::BarDescription& described_bar = index == 6 ? described.rom : described.bars[index];
  auto& r = impl_->Record(i);
  if (r.bar_kind[index] == pci::kBarNone) return std::nullopt;
  PciBar bar;
  bar.index = index;
  bar.kind = described_bar.kind;
  bar.prefetchable = described_bar.prefetchable;
  bar.size = r.bar_size[index];
  bar.role = described_bar.role;
  uint64_t now = impl_->Now();
  pci::StateLock lock(impl_->state.header());
  impl_->ServicePending(now);
  bar.address = impl_->BarAddress(i, index);
  return bar;
}

uint16_t PciBus::FindCapability(const PciLocation& at, uint8_t id) {
  int i = impl_->IndexOf(at);
  if (i < 0) return 0;
  uint64_t now = impl_->Now();
  pci::StateLock lock(impl_->state.header());
  impl_->ServicePending(now);
  if (!impl_->Present(i) || !(impl_->Read(i, pcicfg::kStatus, 2) & pcicfg::kStatusCapabilityList))
    return 0;
  unsigned at_offset = impl_->Read(i, pcicfg::kCapabilityPointer, 1) & 0xFC;
  // An offset below 0x40 would lie in the standard header and ends the list. The step limit is
  // needed because a description can ask for a looping list with capability_loop.
  for (unsigned steps = 0; at_offset >= 0x40 && steps < kMaxWalk; ++steps) {
    if (impl_->Read(i, at_offset, 1) == id) return static_cast<uint16_t>(at_offset);
    at_offset = impl_->Read(i, at_offset + 1, 1) & 0xFC;
  }
  return 0;
}

uint16_t PciBus::FindExtendedCapability(const PciLocation& at, uint16_t id) {
  int i = impl_->IndexOf(at);
  if (i < 0) return 0;
  uint64_t now = impl_->Now();
  pci::StateLock lock(impl_->state.header());
  impl_->ServicePending(now);
  if (!impl_->Present(i)) return 0;
  unsigned at_offset = pcicfg::kExtendedStart;
  for (unsigned steps = 0; at_offset >= pcicfg::kExtendedStart && steps < kMaxWalk; ++steps) {
    uint32_t header = impl_->Read(i, at_offset, 4);
    if (header == 0 || header == 0xFFFFFFFF) return 0;
    if ((header & 0xFFFF) == id) return static_cast<uint16_t>(at_offset);
    // The next offset is in the top 12 bits, the id in the low 16: a header of 0x14820001 has id 1
    // and leads on to 0x148.
    at_offset = (header >> 20) & 0xFFC;
  }
  return 0;
}

std::vector<PciLocation> PciBus::VirtualFunctions(const PciLocation& pf) {
  std::vector<PciLocation> out;
  int i = impl_->IndexOf(pf);
  if (i < 0 || !impl_->Record(i).sriov_offset) return out;
  unsigned o = impl_->Record(i).sriov_offset;
  uint64_t now = impl_->Now();
  pci::StateLock lock(impl_->state.header());
  impl_->ServicePending(now);
  if (!impl_->Present(i) ||
      !(impl_->Read(i, o + pcicfg::kSriovControl, 2) & pcicfg::kSriovCtlVfEnable))
    return out;
  unsigned count = std::min(impl_->Read(i, o + pcicfg::kSriovNumVfs, 2),
                            impl_->Read(i, o + pcicfg::kSriovTotalVfs, 2));
  unsigned offset = impl_->Read(i, o + pcicfg::kSriovFirstVfOffset, 2);
  unsigned stride = impl_->Read(i, o + pcicfg::kSriovVfStride, 2);
  // Routing ids carry on across devices and buses. The function 01:00.0 has id 0x100; with offset
  // 0x80 and stride 1 its first two virtual functions are 0x180 and 0x181, that is 01:10.0 and
  // 01:10.1. An id above 0xFFFF would leave the segment and ends the list.
  unsigned routing = (unsigned(pf.bus) << 8) | (unsigned(pf.device) << 3) | pf.function;
  for (unsigned n = 0; n < count; ++n) {
    unsigned id = routing + offset + n * stride;
    if (id > 0xFFFF) break;
    out.push_back(PciLocation{pf.segment, static_cast<uint8_t>(id >> 8),
                              static_cast<uint8_t>((id >> 3) & 0x1F),
                              static_cast<uint8_t>(id & 7)});
  }
  return out;
}

std::optional<PciSlotState> PciBus::Slot(const PciLocation& port) {
  int i = impl_->IndexOf(port);
  if (i < 0) return std::nullopt;
  auto& r = impl_->Record(i);
  if (!r.pcie_offset) return std::nullopt;
  uint64_t now = impl_->Now();
  pci::StateLock lock(impl_->state.header());
  impl_->ServicePending(now);
  if (!(impl_->Read(i, r.pcie_offset + 2, 2) & 0x100)) return std::nullopt;
  PciSlotState s;
  uint32_t control = impl_->Read(i, r.pcie_offset + 24, 2);
  uint32_t status = impl_->Read(i, r.pcie_offset + 26, 2);
  s.card_present = status & pcicfg::kSlotStaPresenceDetect;
  // This is the state in force, so between an off command and its completion both powered and
  // power_change_pending are true.
  s.powered = r.powered;
  s.power_change_pending = r.pending;
  s.power_indicator = static_cast<uint8_t>((control >> 8) & 3);
  s.attention_indicator = static_cast<uint8_t>((control >> 6) & 3);
  return s;
}

uint64_t PciBus::EcamBase() const {
  return impl_->description.ecam_base;
}
uint64_t PciBus::EcamSize() const {
  return (uint64_t(impl_->description.ecam_end_bus) + 1) << 20;
}
MmioHandler& PciBus::Ecam() {
  return impl_->ecam;
}
IoPortHandler& PciBus::AddressPort() {
  AttachWindowOnce();
  return impl_->address_port;
}

IoPortHandler& PciBus::DataPort() {
  AttachWindowOnce();
  return impl_->data_port;
}

void PciBus::SetIoBarHandler(const PciLocation& at, unsigned bar, IoPortHandler* handler) {
  int i = impl_->IndexOf(at);
  if (i < 0 || bar > 5) return;
  std::lock_guard<std::mutex> lock(impl_->io_mutex);
  if (handler)
    impl_->io_handlers[{i, bar}] = handler;
  else
    impl_->io_handlers.erase({i, bar});
}

void PciBus::SetConfigHandler(const PciLocation& at, uint16_t offset, uint16_t length,
                              PciConfigHandler* handler) {
  int i = impl_->IndexOf(at);
  if (i < 0) return;
  std::lock_guard<std::mutex> lock(impl_->config_mutex);
  auto& claims = impl_->config_handlers[i];
  // A claim is known by its start: a new one at the same offset replaces it whatever its length,
  // and a null handler just removes it.
  std::erase_if(claims, [&](const Impl::ConfigClaim& c) { return c.offset == offset; });
  if (handler) claims.push_back({offset, length, handler});
}

IoPortHandler* PciBus::DecodeIoPort(uint16_t port, uint16_t* offset, uint32_t* left) {
  std::vector<std::pair<std::pair<int, unsigned>, IoPortHandler*>> handlers;
  {
    // Copied so that io_mutex is free again before the state lock is taken.
    std::lock_guard<std::mutex> lock(impl_->io_mutex);
    handlers.assign(impl_->io_handlers.begin(), impl_->io_handlers.end());
  }
  if (handlers.empty()) return nullptr;
  uint64_t now = impl_->Now();
  pci::StateLock lock(impl_->state.header());
  impl_->ServicePending(now);
  for (const auto& [key, handler] : handlers) {
    auto [i, bar] = key;
    auto& r = impl_->Record(i);
    if (r.bar_kind[bar] != pci::kBarIo || !impl_->Present(i)) continue;
    if (!(impl_->Read(i, pcicfg::kCommand, 2) & pcicfg::kCommandIo)) continue;
    uint64_t base = impl_->BarAddress(i, bar);
    // Decoding follows the registers as they stand, so moving a BAR takes effect at once. With
    // base 0x1000 and size 0x20, port 0x1004 gives offset 4 and 0x1C ports left.
    if (port >= base && port < base + r.bar_size[bar]) {
      *offset = static_cast<uint16_t>(port - base);
      *left = static_cast<uint32_t>(base + r.bar_size[bar] - port);
      return handler;
    }
  }
  return nullptr;
}

void PciBus::SetClock(std::function<uint64_t()> now_us) {
  std::lock_guard<std::mutex> lock(impl_->clock_mutex);
  impl_->now_us = std::move(now_us);
}

}  // namespace sim
