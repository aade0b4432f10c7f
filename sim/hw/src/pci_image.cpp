// Builds a function's configuration space from its description: header, capability list in the
// first 256 bytes, extended capabilities from 0x100, with the register semantics that software
// relies on (read-only identity, BAR sizing through the write mask, write-1-to-clear status bits).
#include "pci_image.h"

#include <map>
#include <string>
#include <vector>

#include "hw_sizes.h"

namespace sim::pci {

namespace {

// Rounds down to the exponent of a power of two; both 0 and 1 give 0. The callers use it for
// register fields that hold an exponent, for example 512 / 128 = 4, which gives 2.
unsigned PciLog2(uint64_t v) {
  unsigned n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

// Writes hardware values and masks into the image under construction.
class Builder {
 public:
  explicit Builder(FunctionImage* image) : img_(image) {}

  // Stores only the low `size` bytes, and leaves the masks alone: a field that gets a value but no
  // mask is read-only to software.
  void Set(unsigned offset, unsigned size, uint32_t value) {
    PutLe(&img_->config[offset], size, value);
  }
  void Or(unsigned offset, unsigned size, uint32_t value) {
    PutLe(&img_->config[offset], size, GetLe(&img_->config[offset], size) | value);
  }
  uint32_t Get(unsigned offset, unsigned size) const { return GetLe(&img_->config[offset], size); }
  // Replaces the mask of these bytes and does not add to it, so all writable bits of a field have
  // to be given in one call.
  void Writable(unsigned offset, unsigned size, uint32_t mask) {
    PutLe(&img_->wmask[offset], size, mask);
  }
  void ClearOnOne(unsigned offset, unsigned size, uint32_t mask) {
    PutLe(&img_->w1c[offset], size, mask);
  }

 private:
  FunctionImage* img_;
};

bool IsPort(PortType t) {
  return t == PortType::kRootPort || t == PortType::kDownstreamPort || t == PortType::kUpstreamPort;
}
bool IsDownstreamPort(PortType t) {
  return t == PortType::kRootPort || t == PortType::kDownstreamPort;
}

// BAR flag bits and write mask; the address is set by the firmware step.
void BuildBar(Builder& b, unsigned offset, const BarDescription& bar) {
  // An absent BAR keeps value and mask at 0, so it reads as unimplemented.
  if (!bar.present) return;
  if (bar.kind == PciBarKind::kIo) {
    b.Set(offset, 4, 0x1);
    // Clearing the bits below the size makes sizing work: after a write of all ones, a 0x20-byte
    // BAR holds 0xFFFFFFE0 plus its flag bits. This needs a power-of-two size.
    b.Writable(offset, 4, static_cast<uint32_t>(~(bar.size - 1)) & 0xFFFFFFFCu);
    return;
  }
  uint32_t flags = (bar.kind == PciBarKind::kMemory64 ? 0x4u : 0u) | (bar.prefetchable ? 0x8u : 0u);
  b.Set(offset, 4, flags);
  // Computed in 64 bits so that sizes of 4 GB and more reach the upper half: 8 GB gives 0 in the
  // low dword and 0xFFFFFFFE in the high one.
  uint64_t mask = ~(bar.size - 1);
  b.Writable(offset, 4, static_cast<uint32_t>(mask) & 0xFFFFFFF0u);
  // A 64-bit BAR also takes the next slot. The description's entry for that slot has to be absent,
  // or its own BuildBar call would overwrite this upper mask.
  if (bar.kind == PciBarKind::kMemory64)
    b.Writable(offset + 4, 4, static_cast<uint32_t>(mask >> 32));
}

// Has to run after BuildBar, because it keeps the flag bits found in the register and combines
// them with the address. The address must be aligned to the BAR's size, since stray low bits would
// mix with the flags.
void ProgramBar(Builder& b, unsigned offset, const BarDescription& bar) {
  if (!bar.present) return;
  uint32_t flags = b.Get(offset, 4) & (bar.kind == PciBarKind::kIo ? 0x3u : 0xFu);
  b.Set(offset, 4, static_cast<uint32_t>(bar.address) | flags);
  if (bar.kind == PciBarKind::kMemory64)
    b.Set(offset + 4, 4, static_cast<uint32_t>(bar.address >> 32));
}

struct Layout {
  std::string name;
  unsigned offset;
  unsigned size;
};

// Bytes that each capability occupies, used only to space the list. MSI varies with its options:
// 10 bytes in the plain 32-bit form, 24 with 64-bit addressing and masking. An unknown name gives
// 0 and is rejected later by the id lookup in BuildFunctionImage.
unsigned CapabilitySize(const FunctionDescription& f, const std::string& name) {
  if (name == "pm") return 8;
  if (name == "msi") return (f.msi_64bit ? 14 : 10) + (f.msi_masking ? 10 : 0);
  if (name == "msix") return 12;
  if (name == "pcie") return 0x3C;
  if (name == "aer") return 0x48;
  if (name == "dsn") return 0x0C;
  if (name == "ari") return 0x08;
  if (name == "sriov") return 0x40;
  return 0;
}

// Lays the capabilities out in the order given, each on a 16-byte boundary. From 0x40, "pm" (8
// bytes) sits at 0x40, a 24-byte "msi" at 0x50 and the next one at 0x70.
std::vector<Layout> Place(const FunctionDescription& f, const std::vector<std::string>& names,
                          unsigned start) {
  std::vector<Layout> out;
  unsigned at = start;
  for (const auto& n : names) {
    unsigned size = CapabilitySize(f, n);
    out.push_back({n, at, size});
    at = static_cast<unsigned>(RoundUpTo(at + size, 0x10));
  }
  return out;
}

void BuildPowerManagement(Builder& b, unsigned o) {
  b.Set(o + 2, 2, 0xC803);  // version 3; PME from D0, D3hot and D3cold
  b.Set(o + 4, 2, 0x0008);  // D0, no soft reset on D3hot to D0
  // Power state, PME enable and data select; the no-soft-reset bit stays read-only.
  b.Writable(o + 4, 2, 0x1F03);
  b.ClearOnOne(o + 4, 2, 0x8000);  // PME status
}

void BuildMsi(Builder& b, const FunctionDescription& f, unsigned o) {
  // Bits 3:1 hold the number of vectors as an exponent: 8 vectors give 3, stored as 6.
  uint16_t control = static_cast<uint16_t>(PciLog2(f.msi_vectors) << 1);
  if (f.msi_64bit) control |= 0x80;
  if (f.msi_masking) control |= 0x100;
  b.Set(o + 2, 2, control);
  b.Writable(o + 2, 2, 0x0071);  // enable, multiple message enable
  // The two low bits stay 0 because message addresses are dword aligned.
  b.Writable(o + 4, 4, 0xFFFFFFFC);
  // The upper address dword of the 64-bit form pushes the data register, and the mask bits after
  // it, four bytes further.
  unsigned data = o + 8;
  if (f.msi_64bit) {
    b.Writable(o + 8, 4, 0xFFFFFFFF);
    data = o + 12;
  }
  b.Writable(data, 2, 0xFFFF);
  if (f.msi_masking) {
    // Shifting a 32-bit value by 32 is undefined, so the full set of 32 vectors is handled apart.
    // With 8 vectors the mask is 0xFF.
    uint32_t vectors = f.msi_vectors == 32 ? 0xFFFFFFFFu : (1u << f.msi_vectors) - 1;
    b.Writable(data + 4, 4, vectors);  // mask bits; pending bits follow, read-only
  }
}

void BuildMsiX(Builder& b, const FunctionDescription& f, unsigned o) {
  // The table size field holds the count minus one, so there must be at least one vector.
  b.Set(o + 2, 2, f.msix_vectors - 1);
  b.Writable(o + 2, 2, 0xC000);  // enable, function mask
  // The BAR number shares the dword with the offset and takes its low three bits, so table and
  // pending-bit offsets must be multiples of 8.
  b.Set(o + 4, 4, f.msix_table_offset | f.msix_table_bar);
  b.Set(o + 8, 4, f.msix_pba_offset | f.msix_pba_bar);
}

void BuildPciExpress(Builder& b, const FunctionDescription& f, unsigned o) {
  bool port = IsPort(f.pcie_type);
  bool downstream = IsDownstreamPort(f.pcie_type);
  // Capability version 2, the port type in bits 7:4, and bit 8 when the port has a slot.
  b.Set(o + 2, 2, 0x2 | (static_cast<unsigned>(f.pcie_type) << 4) | (f.slot.present ? 0x100 : 0));

  // The payload limit is coded as a power of two above 128 bytes: 512 gives 2. The other bits
  // announce extended tags, the highest acceptable L0s and L1 latencies, and role-based error
  // reporting.
  uint32_t devcap =
      PciLog2(f.max_payload_supported / 128) | (1u << 5) | (6u << 6) | (6u << 9) | (1u << 15);
  if (f.flr) devcap |= 1u << 28;
  b.Set(o + 4, 4, devcap);
  // Device control: relaxed ordering, no snoop, 512-byte reads, 128-byte payload after reset.
  b.Set(o + 8, 2, 0x2810);
  b.Writable(o + 8, 2,
             port ? 0xFFFF : 0x7FFF);  // bit 15 starts a function-level reset on endpoints
  b.ClearOnOne(o + 10, 2, 0x000F);     // error detected bits

  // Speed takes bits 3:0, width bits 9:4 and the port number the top byte; speed 4 with width 16
  // gives 0x104 in the low bits.
  uint32_t linkcap = f.link_max_speed | (f.link_max_width << 4) | (3u << 10) | (6u << 12) |
                     (6u << 15) | (1u << 22) | (uint32_t(f.port_number) << 24);
  // Surprise-down reporting, link-active reporting and bandwidth notification exist only on the
  // upstream end of a link.
  if (downstream) linkcap |= (1u << 19) | (1u << 20) | (1u << 21);
  b.Set(o + 12, 4, linkcap);
  b.Writable(o + 16, 2, port ? 0x0FDB : 0x01C3);  // retrain (bit 5) is a trigger and reads 0
  uint16_t linksta = static_cast<uint16_t>(f.link_speed | (f.link_width << 4) | (1u << 12));
  // A port without a slot counts as having its link up, and so does a slot whose card presence the
  // description leaves open; only a slot stated to be empty has the link down.
  if (downstream && (!f.slot.present || f.slot.card_present.value_or(true)))
    linksta |= pcicfg::kLinkStaDataLinkActive;
  b.Set(o + 18, 2, linksta);
  if (downstream) b.ClearOnOne(o + 18, 2, 0xC000);

  if (f.slot.present) {
    const SlotDescription& s = f.slot;
    // The power limit is in whole watts, as the scale bits above it stay 0: 25 W gives 0xC80. It
    // must fit in eight bits to stay clear of those scale bits.
    uint32_t slotcap = (s.attention_button ? 1u : 0) | (s.power_controller ? 2u : 0) |
                       (s.attention_indicator ? 8u : 0) | (s.power_indicator ? 0x10u : 0) |
                       (s.hotplug ? 0x20u | 0x40u : 0) | (s.power_limit_watts << 7) |
                       (s.number << 19);
    b.Set(o + 20, 4, slotcap);
    uint16_t writable = 0x103F;  // interrupt enables and link-state-changed enable
    if (s.attention_indicator) writable |= 0x00C0;
    if (s.power_indicator) writable |= 0x0300;
    // The power controller bit (10) is not in the mask: its change lands after the controller's
    // delay.
    b.Writable(o + 24, 2, writable);
    // Default state when the description gives none: hot-plug interrupt enabled, attention
    // indicator off (both bits set), power indicator on.
    uint16_t control = s.control.value_or(0x0020 | (s.attention_indicator ? 0x00C0 : 0) |
                                          (s.power_indicator ? 0x0100 : 0));
    // Drops bits of indicators that the slot lacks, but lets the power controller bit through
    // although software's write mask excludes it: FillRecord derives the slot's initial power from
    // it.
    b.Set(o + 24, 2, control & (writable | pcicfg::kSlotCtlPowerControllerOff));
    b.Set(o + 26, 2, s.card_present.value_or(false) ? pcicfg::kSlotStaPresenceDetect : 0);
    // Only the event bits clear on a written 1. Presence detect is a state, not an event, and
    // stays read-only.
    b.ClearOnOne(o + 26, 2, 0x011F);
  }
  if (f.pcie_type == PortType::kRootPort) {
    b.Writable(o + 28, 2, 0x001F);
    // PME status in the root status register.
    b.ClearOnOne(o + 32, 4, 1u << 16);
  }
  // All completion timeout ranges and timeout disable, plus ARI forwarding on downstream ports.
  // The control mask below opens the matching bits.
  b.Set(o + 36, 4, 0xF | 0x10 | (downstream ? 0x20 : 0));
  b.Writable(o + 40, 2, downstream ? 0x003F : 0x001F);
  uint32_t speeds = 0;
  // Bit g stands for speed g and bit 0 is reserved, so a maximum of 3 gives 0xE.
  for (unsigned g = 1; g <= f.link_max_speed; ++g) speeds |= 1u << g;
  b.Set(o + 44, 4, speeds);
  b.Set(o + 48, 2, f.link_max_speed);
  b.Writable(o + 48, 2, 0x003F);
}

void BuildAer(Builder& b, const FunctionDescription& f, unsigned o) {
  const uint32_t uncorrectable = 0x03FFF030;
  const uint32_t correctable = 0x0000F1C1;
  b.ClearOnOne(o + 4, 4, uncorrectable);
  b.Writable(o + 8, 4, uncorrectable);
  // Severity after reset: the errors set here count as fatal, the others as non-fatal.
  b.Set(o + 12, 4, 0x00062030);
  b.Writable(o + 12, 4, uncorrectable);
  b.ClearOnOne(o + 16, 4, correctable);
  // Advisory non-fatal errors start out masked.
  b.Set(o + 20, 4, 0x00002000);
  b.Writable(o + 20, 4, correctable);
  b.Set(o + 24, 4, 0x000000A0);  // ECRC generation and check capable
  // The two enable bits that belong to the ECRC capabilities set above.
  b.Writable(o + 24, 4, 0x00000140);
  if (f.pcie_type == PortType::kRootPort) {
    b.Writable(o + 0x2C, 4, 0x7);
    b.ClearOnOne(o + 0x30, 4, 0x7F);
  }
}

void BuildSriov(Builder& b, const FunctionDescription& f, unsigned o) {
  const SriovDescription& s = f.sriov;
  // Bit 4, the ARI-capable hierarchy bit, is offered only in function 0; other functions get the
  // four lower control bits.
  b.Writable(o + 0x08, 2, f.location.function == 0 ? 0x001F : 0x000F);
  b.ClearOnOne(o + 0x0A, 2, 0x0001);
  b.Set(o + 0x0C, 2, s.initial_vfs);
  b.Set(o + 0x0E, 2, s.total_vfs);
  b.Writable(o + 0x10, 2, 0xFFFF);
  b.Set(o + 0x12, 1, f.location.function);
  b.Set(o + 0x14, 2, s.first_vf_offset);
  b.Set(o + 0x16, 2, s.vf_stride);
  b.Set(o + 0x1A, 2, s.vf_device);
  b.Set(o + 0x1C, 4, s.page_sizes);
  b.Set(o + 0x20, 4, 0x1);  // 4 KB pages
  b.Writable(o + 0x20, 4, s.page_sizes);
  // The VF BARs have the same format as ordinary ones, so the sizing rules and the 64-bit slot
  // rule of BuildBar hold here too.
  for (unsigned i = 0; i < 6; ++i) BuildBar(b, o + 0x24 + 4 * i, s.vf_bars[i]);
}

}  // namespace

// Works in two stages: first the state the hardware has after a reset, which is copied to `reset`,
// then the firmware's set-up on top of it in `config`. A value that must survive a function reset
// belongs before that copy. The image is cleared first, so nothing remains from an earlier use. A
// capability name missing from the id tables makes `at` throw std::out_of_range.
void BuildFunctionImage(const FunctionDescription& f, FunctionImage* image) {
  *image = FunctionImage();
  Builder b(image);

  // Header, common part.
  b.Set(pcicfg::kVendorId, 2, f.vendor);
  b.Set(pcicfg::kDeviceId, 2, f.device);
  b.Writable(pcicfg::kCommand, 2, 0x0547);  // I/O, memory, bus master, parity, SERR, INTx disable
  b.ClearOnOne(pcicfg::kStatus, 2, 0xF900);
  b.Set(pcicfg::kRevision, 1, f.revision);
  b.Set(pcicfg::kClassCode, 3, f.class_code);
  b.Writable(0x0C, 1, 0xFF);  // cache line size
  b.Set(pcicfg::kHeaderType, 1, f.header | (f.multifunction ? pcicfg::kHeaderMultiFunction : 0));
  b.Writable(pcicfg::kInterruptLine, 1, 0xFF);
  b.Set(pcicfg::kInterruptPin, 1, f.interrupt_pin);

  // A bridge header has room for two BARs only; the bus numbers follow at 0x18.
  unsigned bar_count = f.IsBridge() ? 2 : 6;
  for (unsigned i = 0; i < bar_count; ++i) BuildBar(b, pcicfg::kBar0 + 4 * i, f.bars[i]);
  unsigned rom_offset = f.IsBridge() ? pcicfg::kBridgeExpansionRom : pcicfg::kExpansionRom;
  // Bit 0 is the ROM's decode enable, and addresses have a granularity of 2 KB. A 64 KB ROM gets
  // the mask 0xFFFF0001.
  if (f.rom.present)
    b.Writable(rom_offset, 4, (static_cast<uint32_t>(~(f.rom.size - 1)) & 0xFFFFF800u) | 1u);

  if (f.IsBridge()) {
    // The bus numbers are set before the reset copy and get no write mask.
    b.Set(pcicfg::kPrimaryBus, 1, f.primary_bus);
    b.Set(pcicfg::kSecondaryBus, 1, f.secondary_bus);
    b.Set(pcicfg::kSubordinateBus, 1, f.subordinate_bus);
    b.Set(0x1C, 2, 0x0101);  // I/O window: 32-bit addressing
    // Only the upper nibble of base and limit is writable; the lower one tells software the
    // addressing width. The memory windows below follow the same pattern with 16-bit fields.
    b.Writable(0x1C, 2, 0xF0F0);
    b.ClearOnOne(0x1E, 2, 0xF900);  // secondary status
    b.Writable(0x20, 4, 0xFFF0FFF0);
    b.Set(0x24, 4, 0x00010001);  // prefetchable window: 64-bit addressing
    b.Writable(0x24, 4, 0xFFF0FFF0);
    b.Writable(0x28, 4, 0xFFFFFFFF);
    b.Writable(0x2C, 4, 0xFFFFFFFF);
    b.Writable(0x30, 4, 0xFFFFFFFF);
    b.Writable(0x3E, 2, 0x0FFF);  // bridge control
  } else {
    b.Set(pcicfg::kSubsystemVendorId, 2, f.subsystem_vendor);
    b.Set(pcicfg::kSubsystemId, 2, f.subsystem);
  }

  // Capability list.
  auto caps = Place(f, f.capabilities, 0x40);
  if (!caps.empty()) {
    // Has to be an Or, as it is in the firmware step, so that the status bits from both places add
    // up.
    b.Or(pcicfg::kStatus, 2, pcicfg::kStatusCapabilityList);
    b.Set(pcicfg::kCapabilityPointer, 1, caps.front().offset);
  }
  static const std::map<std::string, uint8_t> ids = {{"pm", pcicfg::kCapPowerManagement},
                                                     {"msi", pcicfg::kCapMsi},
                                                     {"msix", pcicfg::kCapMsiX},
                                                     {"pcie", pcicfg::kCapPciExpress}};
  for (size_t i = 0; i < caps.size(); ++i) {
    unsigned o = caps[i].offset;
    // A next pointer of 0 ends the list. With capability_loop the last entry points back to the
    // first, so a walk that only looks for 0 never ends.
    unsigned next =
        i + 1 < caps.size() ? caps[i + 1].offset : (f.capability_loop ? caps.front().offset : 0);
    b.Set(o, 1, ids.at(caps[i].name));
    b.Set(o + 1, 1, next);
    if (caps[i].name == "pm") BuildPowerManagement(b, o);
    if (caps[i].name == "msi") BuildMsi(b, f, o);
    if (caps[i].name == "msix") BuildMsiX(b, f, o);
    if (caps[i].name == "pcie") {
      BuildPciExpress(b, f, o);
      // Also tells the firmware step below and FillRecord that the capability exists.
      image->pcie_offset = static_cast<uint16_t>(o);
    }
  }

  // Extended capabilities: header = id | version << 16 | next << 20.
  auto ext = Place(f, f.extended_capabilities, pcicfg::kExtendedStart);
  static const std::map<std::string, std::pair<uint16_t, uint8_t>> ext_ids = {
      {"aer", {pcicfg::kExtCapAer, 2}},
      {"dsn", {pcicfg::kExtCapSerialNumber, 1}},
      {"ari", {pcicfg::kExtCapAri, 1}},
      {"sriov", {pcicfg::kExtCapSriov, 1}}};
  for (size_t i = 0; i < ext.size(); ++i) {
    unsigned o = ext[i].offset;
    unsigned next = i + 1 < ext.size() ? ext[i + 1].offset
                                       : (f.extended_capability_loop ? ext.front().offset : 0);
    auto [id, version] = ext_ids.at(ext[i].name);
    // For id 1, version 2 and a next capability at 0x150 this gives 0x15020001.
    b.Set(o, 4, id | (uint32_t(version) << 16) | (next << 20));
    if (ext[i].name == "aer") BuildAer(b, f, o);
    if (ext[i].name == "dsn") {
      b.Set(o + 4, 4, static_cast<uint32_t>(f.serial_number));
      b.Set(o + 8, 4, static_cast<uint32_t>(f.serial_number >> 32));
    }
    // The function group field of the ARI control register.
    if (ext[i].name == "ari") b.Writable(o + 6, 2, 0x0070);
    if (ext[i].name == "sriov") {
      BuildSriov(b, f, o);
      image->sriov_offset = static_cast<uint16_t>(o);
    }
  }

  // Has to stay ahead of the firmware step: the copy must hold BARs with flags but no address, and
  // a command register of 0.
  image->reset = image->config;

  // What the firmware programs before the operating system starts.
  for (unsigned i = 0; i < bar_count; ++i) ProgramBar(b, pcicfg::kBar0 + 4 * i, f.bars[i]);
  if (f.rom.present) b.Set(rom_offset, 4, static_cast<uint32_t>(f.rom.address));  // decoding off
  bool io = false, memory = false;
  for (const auto& bar : f.bars) {
    if (!bar.present) continue;
    (bar.kind == PciBarKind::kIo ? io : memory) = true;
  }
  // An endpoint decodes only the kinds of space it has BARs for, with bus mastering if it has any:
  // memory BARs alone give 6. An explicit command in the description replaces this.
  uint16_t command =
      f.IsBridge()
          ? 0x0007
          : static_cast<uint16_t>((io ? 1 : 0) | (memory ? 2 : 0) | (io || memory ? 4 : 0));
  b.Set(pcicfg::kCommand, 2, f.command.value_or(command));
  b.Or(pcicfg::kStatus, 2, f.status);
  b.Set(pcicfg::kInterruptLine, 1, f.interrupt_line);
  if (f.IsBridge()) {
    // The registers hold address bits 15:12 in the upper nibble, and bits 31:16 go to a separate
    // pair. A window 0x12000-0x12FFF gives 0x21 for both base and limit, and 1 in both upper
    // halves.
    if (f.io_base <= f.io_limit) {
      b.Set(0x1C, 1, ((f.io_base >> 8) & 0xF0) | 1);
      b.Set(0x1D, 1, ((f.io_limit >> 8) & 0xF0) | 1);
      b.Set(0x30, 2, f.io_base >> 16);
      b.Set(0x32, 2, f.io_limit >> 16);
    } else {
      b.Set(0x1C, 2, 0x01F1);  // base above limit: closed
    }
    // Windows have 1 MB granularity, and the low 20 bits of the limit are taken as ones:
    // 0xE0000000-0xE01FFFFF gives base 0xE000 and limit 0xE010.
    if (f.memory_base <= f.memory_limit) {
      b.Set(0x20, 2, static_cast<uint32_t>(f.memory_base >> 16) & 0xFFF0);
      b.Set(0x22, 2, static_cast<uint32_t>(f.memory_limit >> 16) & 0xFFF0);
    } else {
      // Base 0xFFF0 above limit 0 closes the window; the prefetchable one is closed the same way,
      // with its addressing bits kept.
      b.Set(0x20, 4, 0x0000FFF0);
    }
    if (f.prefetch_base <= f.prefetch_limit) {
      b.Set(0x24, 2, (static_cast<uint32_t>(f.prefetch_base >> 16) & 0xFFF0) | 1);
      b.Set(0x26, 2, (static_cast<uint32_t>(f.prefetch_limit >> 16) & 0xFFF0) | 1);
      b.Set(0x28, 4, static_cast<uint32_t>(f.prefetch_base >> 32));
      b.Set(0x2C, 4, static_cast<uint32_t>(f.prefetch_limit >> 32));
    } else {
      b.Set(0x24, 4, 0x0001FFF1);
    }
  }
  if (image->pcie_offset) {
    unsigned o = image->pcie_offset;
    // Clears the payload (7:5) and read request (14:12) fields before the new codes go in. The
    // reset value 0x2810 becomes 0x0810; a 256-byte payload and 4096-byte reads then make it
    // 0x5830.
    uint32_t control = b.Get(o + 8, 2) & ~0x70E0u;
    control |= PciLog2(f.max_payload / 128) << 5;
    control |= PciLog2(f.max_read_request / 128) << 12;
    b.Set(o + 8, 2, control);
    b.Or(o + 16, 2, 0x0040);  // common clock configuration
  }
  if (image->sriov_offset) {
    unsigned o = image->sriov_offset;
    for (unsigned i = 0; i < 6; ++i) ProgramBar(b, o + 0x24 + 4 * i, f.sriov.vf_bars[i]);
    b.Set(o + 0x10, 2, f.sriov.num_vfs);
    // With no VFs the control register stays 0, so the capability is present but disabled.
    if (f.sriov.num_vfs)
      b.Set(o + 0x08, 2, pcicfg::kSriovCtlVfEnable | 0x8);  // VF enable, VF memory space
  }
}

}  // namespace sim::pci
