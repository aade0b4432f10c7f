// The register window of a switch host-interface function: identity and gating registers, the
// MAC markers, reset and readiness, queue enables that drop after a number of reads, the shared
// PF/VF mailbox memory, the switch-manager window, and the PCIe words of configuration space.
#include <stdexcept>

#include "sim/hw/models/switch_host.h"

namespace sim {

namespace {

// Registers are numbered in 32-bit words while the register file uses byte offsets: index 0x20C3
// is at 0x830C.
constexpr uint64_t Byte(uint32_t index) { return uint64_t{index} * 4; }
// Marks a queue in stopping_ whose enable bit stays up however often it is read. It shares the
// field with real countdowns, so no countdown may have this value.
constexpr uint32_t kNeverStops = 0xFFFFFFFF;

RegisterDef SwitchRow(const std::string& name, uint32_t index) {
  RegisterDef def;
  def.name = name;
  def.offset = Byte(index);
  return def;
}

// Turns megatransfers per second into the PCIe link speed code.
uint16_t PcieSpeedCode(uint32_t speed) {
  switch (speed) {
    case 2500: return 1;
    case 5000: return 2;
    case 8000: return 3;
    default: return 0;
  }
}

}  // namespace

// The window and register handlers capture this, so the object must stay at one address;
// SwitchHostModels keeps it on the heap. The manager uses the register file only when it runs, so
// it can be built before the rows are declared.
SwitchHostFunction::SwitchHostFunction(SwitchHostCard& card, const Settings& settings,
                                       RegisterFile::Clock now_us)
    : card_(card),
      settings_(settings),
      registers_(settings.pf ? "switch PF" : "switch VF", swreg::kRegisterWindowBytes, now_us),
      msix_("switch MSI-X", swreg::kMsixBytes, now_us) {
  if (settings_.pf) {
    manager_ = std::make_unique<SwitchManager>(
        SwitchManager::Window{
            [this](uint32_t index) { return static_cast<uint32_t>(registers_.Peek(Byte(index))); },
            [this](uint32_t index, uint32_t value) { registers_.Poke(Byte(index), value); }},
        settings_.lport_map);
  }
  DeclareRegisters();
  registers_.after_write = [this](uint64_t offset, uint64_t) { SoftwareWrote(offset); };
  // The Nth read after the clear sees the enable bit drop.
  if (settings_.complete_after && settings_.complete_after->operation == "queue")
    stop_reads_ = settings_.complete_after->polls - 1;
}

// Collects all rows first and declares them in one call. PF and VF have different layouts, and
// only the queue rows at the end are common to both.
void SwitchHostFunction::DeclareRegisters() {
  std::vector<RegisterDef> rows;
  const std::array<uint8_t, 6>& m = settings_.mac;
  if (settings_.pf) {
    RegisterDef gate = SwitchRow("GATE", 0);
    gate.reset = settings_.global_access ? 0x4 : 0;
    // Bit 2 reports whether global access was granted. The mask keeps software from changing it.
    gate.write_mask = ~uint64_t{0x4} & 0xFFFFFFFF;
    rows.push_back(gate);
    RegisterDef low = SwitchRow("MAC_LOW", 0x28);
    // The marker is the 0xFF in the byte the address leaves free. For 02-00-15-03-00-01 this
    // register resets to 0xFF030001 and MAC_HIGH to 0x020015FF.
    low.reset = 0xFF000000u | uint32_t{m[3]} << 16 | uint32_t{m[4]} << 8 | m[5];
    rows.push_back(low);
    RegisterDef high = SwitchRow("MAC_HIGH", 0x29);
    high.reset = uint32_t{m[0]} << 24 | uint32_t{m[1]} << 16 | uint32_t{m[2]} << 8 | 0xFF;
    rows.push_back(high);

    RegisterDef dma = SwitchRow("DMA_CTRL", 0x20C3);
    // Bit 29 requests a reset, which finishes within the write: the bit clears itself and
    // RESET_STATUS shows 0x100. A stuck reset leaves the status at 0, and clearing reset_stuck_
    // later does not raise it; that takes another write with bit 29.
    dma.on_write = [this](RegisterFile& file, uint64_t, uint64_t value) {
      if ((value & 0x20000000) == 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      file.Poke(Byte(0x20C3), value & ~uint64_t{0x20000000});
      file.Poke(Byte(0x13000), reset_stuck_ ? 0 : 0x100);
    };
    rows.push_back(dma);
    RegisterDef ready = SwitchRow("DMA_CTRL2", 0x20C4);
    ready.reset = 0x2000;
    rows.push_back(ready);
    RegisterDef done = SwitchRow("RESET_STATUS", 0x13000);
    done.reset = 0x100;
    rows.push_back(done);
    RegisterDef emulation = SwitchRow("EMULATION", swreg::kEmulation);
    emulation.reset = settings_.emulation ? 1 : 0;
    emulation.write_mask = 0;
    rows.push_back(emulation);

    for (uint32_t v = 0; v < swreg::kVfMailboxes; ++v)
      for (uint32_t w = 0; w < swreg::kVfMailboxWords; ++w) {
        // The words live in the card, not in this register file. Word w of VF v is at kPfVfMemory
        // + 16 * v + w here and at 0x20 + w in the VF's own window, so what one side writes the
        // other reads.
        RegisterDef word = SwitchRow("VF_MBMEM", swreg::kPfVfMemory + 16 * v + w);
        word.on_read = [this, v, w](RegisterFile&, uint64_t) { return card_.MailboxWord(v, w); };
        word.on_write = [this, v, w](RegisterFile&, uint64_t, uint64_t value) {
          card_.SetMailboxWord(v, w, static_cast<uint32_t>(value));
        };
        rows.push_back(word);
      }
    RegisterDef pf_header = SwitchRow("SM_PF_HEADER", swreg::kSmPfHalf);
    // The manager answers once the write has released the file's lock: it takes its own lock
    // first and then writes its half, as it does when a test makes it send on its own.
    pf_header.on_write = [this](RegisterFile& file, uint64_t, uint64_t) {
      file.RunAfterAccess([this] { manager_->Run(); });
    };
    rows.push_back(pf_header);
  } else {
    RegisterDef control = SwitchRow("VF_CTRL", 0);
    control.on_read = [this](RegisterFile&, uint64_t stored) {
      std::lock_guard<std::mutex> lock(mutex_);
      // A stuck VF reset shows as bit 3 still set. It is added on the read, so the stored value is
      // unchanged and the effect ends as soon as the flag is cleared.
      return reset_stuck_ ? (stored | 0x8) : stored;
    };
    rows.push_back(control);
    for (uint32_t w = 0; w < swreg::kVfMailboxWords; ++w) {
      RegisterDef word = SwitchRow("VF_MBMEM", 0x20 + w);
      const uint32_t v = settings_.vf_index;
      word.on_read = [this, v, w](RegisterFile&, uint64_t) { return card_.MailboxWord(v, w); };
      word.on_write = [this, v, w](RegisterFile&, uint64_t, uint64_t value) {
        card_.SetMailboxWord(v, w, static_cast<uint32_t>(value));
      };
      rows.push_back(word);
    }
    // The PF placed the VF's address in queue 0's base registers.
    RegisterDef base_low = SwitchRow("TXQ0_BASE_LOW", 0x8000);
    // The address sits one byte away from its place in the PF's MAC registers: 02-00-15-03-00-01
    // gives 0x03000100 here and 0xFF020015 in the high register.
    base_low.reset = uint32_t{m[3]} << 24 | uint32_t{m[4]} << 16 | uint32_t{m[5]} << 8;
    rows.push_back(base_low);
    RegisterDef base_high = SwitchRow("TXQ0_BASE_HIGH", 0x8001);
    base_high.reset = 0xFF000000u | uint32_t{m[0]} << 16 | uint32_t{m[1]} << 8 | m[2];
    rows.push_back(base_high);
    RegisterDef scale = SwitchRow("TXQ0_SCALE", 0x8002);
    scale.reset = 1u << 9;
    rows.push_back(scale);
  }

  // A VF gets rows for 16 queues whatever vf_queues says, so that the ones it does not own can
  // answer too.
  const uint32_t queues = settings_.pf ? swreg::kQueues : 16;
  for (uint32_t q = 0; q < queues; ++q) {
    const bool owned = settings_.pf || q < settings_.vf_queues;
    // Queues are 64 registers apart: queue 3 has TXDCTL at 0x80C6 and RXQCTL at 0x40C6.
    // QueueControlWrite relies on this spacing to recover the queue number.
    RegisterDef tx = SwitchRow("TXDCTL", 0x8006 + 64 * q);
    RegisterDef rx = SwitchRow("RXQCTL", 0x4006 + 64 * q);
    if (owned) {
      const uint32_t tx_index = 0x8006 + 64 * q, rx_index = 0x4006 + 64 * q;
      tx.on_read = [this, tx_index](RegisterFile&, uint64_t stored) {
        return QueueControlRead(tx_index, stored, 0x4000);
      };
      tx.on_write = [this, tx_index](RegisterFile&, uint64_t old_value, uint64_t value) {
        QueueControlWrite(tx_index, old_value, value, 0x4000);
      };
      rx.on_read = [this, rx_index](RegisterFile&, uint64_t stored) {
        return QueueControlRead(rx_index, stored, 0x1);
      };
      rx.on_write = [this, rx_index](RegisterFile&, uint64_t old_value, uint64_t value) {
        QueueControlWrite(rx_index, old_value, value, 0x1);
      };
    } else {
      // Queues beyond vf_queues read as all ones and ignore writes.
      tx.reset = rx.reset = 0xFFFFFFFF;
      tx.write_mask = rx.write_mask = 0;
    }
    rows.push_back(tx);
    rows.push_back(rx);
    if (!settings_.pf) {
      RegisterDef probe = SwitchRow("TXQ_PROBE", 0x800C + 64 * q);
      // Numbers the queue across all VFs, 16 to each even when fewer are owned. VF 2, queue 1 is
      // 33, and 33 << 3 is 0x108, so the register resets to 0x50108.
      probe.reset = owned ? (0x50000u | (settings_.vf_index * 16 + q) << 3) : 0xFFFFFFFF;
      probe.write_mask = owned ? ~0ull : 0;
      rows.push_back(probe);
      if (!owned) {
        RegisterDef qctl = SwitchRow("TXQCTL", 0x8007 + 64 * q);
        qctl.reset = 0xFFFFFFFF;
        qctl.write_mask = 0;
        rows.push_back(qctl);
      }
    }
  }

  std::string error;
  // A rejected table is a mistake in the rows above, not in the machine's description, hence the
  // logic_error.
  if (!registers_.DeclareTable(rows, &error)) throw std::logic_error("switch host model: " + error);
}

// The stored value already has the bit cleared by software's write; this only puts it back into
// what is read while the queue counts as stopping. Each such read uses up one step, so progress
// depends on reads and not on time.
uint64_t SwitchHostFunction::QueueControlRead(uint32_t index, uint64_t stored, uint32_t enable) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = stopping_.find(index);
  if (it == stopping_.end()) return stored;
  if (it->second == kNeverStops) return stored | enable;
  if (it->second == 0) {
    stopping_.erase(it);
    return stored;
  }
  --it->second;
  return stored | enable;
}

void SwitchHostFunction::QueueControlWrite(uint32_t index, uint64_t old_value, uint64_t value,
                                           uint32_t enable) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The mask removes the 0x4000 or 0x8000 base: 0x80C6 and 0x40C6 both leave 0xC6, or 198, and 198
  // / 64 is 3. Both directions of a queue therefore share one stuck flag, while their countdowns
  // stay separate by index.
  const uint32_t queue = (index & 0x3FFF) / 64;
  // Only a change from set to clear starts a stop. Writing the bit as clear again leaves a running
  // countdown alone, and writing it as set cancels the stop, even a stuck one.
  if ((old_value & enable) != 0 && (value & enable) == 0) {
    if (stuck_queues_[queue])
      stopping_[index] = kNeverStops;
    else if (stop_reads_ != 0)
      stopping_[index] = stop_reads_;
  } else if ((value & enable) != 0) {
    stopping_.erase(index);
  }
}

// Changes only the two marker bytes and keeps the address: MAC_LOW goes from 0xFF030001 to
// 0x00030001. A VF has no such registers, so the call does nothing there.
void SwitchHostFunction::SetMacMarkers(bool present) {
  if (!settings_.pf) return;
  const std::array<uint8_t, 6>& m = settings_.mac;
  registers_.Poke(Byte(0x28),
                  present ? (0xFF000000u | uint32_t{m[3]} << 16 | uint32_t{m[4]} << 8 | m[5])
                          : (uint32_t{m[3]} << 16 | uint32_t{m[4]} << 8 | m[5]));
  registers_.Poke(Byte(0x29),
                  present
                      ? (uint32_t{m[0]} << 24 | uint32_t{m[1]} << 16 | uint32_t{m[2]} << 8 | 0xFF)
                      : (uint32_t{m[0]} << 24 | uint32_t{m[1]} << 16 | uint32_t{m[2]} << 8));
}

// Applies to later disables; a countdown already running keeps its own number.
void SwitchHostFunction::SetQueueStopReads(uint32_t reads) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_reads_ = reads;
}

// Takes effect at the next disable. Clearing the flag does not release a queue already held;
// setting its enable bit again does.
void SwitchHostFunction::SetQueueStuck(uint32_t queue, bool stuck) {
  std::lock_guard<std::mutex> lock(mutex_);
  stuck_queues_[queue] = stuck;
}

// A PF looks at this flag when software requests a reset, a VF at each read of VF_CTRL.
void SwitchHostFunction::SetResetStuck(bool stuck) {
  std::lock_guard<std::mutex> lock(mutex_);
  reset_stuck_ = stuck;
}

void SwitchHostFunction::SetTransfersActive(bool active) {
  if (!settings_.pf) return;
  const uint64_t value = registers_.Peek(Byte(0x20C3));
  // Touches only bits 3 and 7 of DMA_CTRL and keeps what software wrote to the rest.
  registers_.Poke(Byte(0x20C3), active ? (value | 0x88) : (value & ~uint64_t{0x88}));
}

uint32_t SwitchHostFunction::ConfigRead(uint16_t offset) {
  const uint16_t speed = PcieSpeedCode(settings_.pcie_speed);
  const uint16_t width = static_cast<uint16_t>(settings_.pcie_width & 0x3F);
  // Any offset within a word returns the whole word, so 0x82 is answered as 0x80.
  switch (offset & ~3u) {
    case 0x74:
      return 0x2;  // 512-byte payloads
    case 0x78:
      return 0x20;  // 256-byte payloads in use
    case 0x7C:
      return uint32_t(speed | width << 4);
    case 0x80:
      // At speed 8000 and width 8 the link value is 3 | 8 << 4 = 0x83, so this word reads
      // 0x00830000.
      return uint32_t(speed | width << 4) << 16;  // link status at 0x82
    case 0xB0:
      // The field holds the number of entries less one: 256 for a PF and 4 for a VF.
      return uint32_t(settings_.pf ? 0x00FF : 0x0003) << 16;  // MSI-X table size at 0xB2
    case 0x190:
      return settings_.pf && settings_.ari ? 0x10 : 0;
    default:
      return 0;
  }
}

// Writes are dropped, so these words keep following the settings.
void SwitchHostFunction::ConfigWrite(uint16_t, uint32_t) {}

}  // namespace sim
