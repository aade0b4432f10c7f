// The PCI-X 10 GbE NIC model's register set: reset and link retraining, the live status, the
// EEPROM lines, the MDIO cycle to the optics, the statistics counters, the FIFO windows, and the
// configuration dword and I/O window beside the register BAR.
#include <cstring>

#include "sim/hw/models/pcix_tenge.h"

namespace sim {

namespace {

// Gives the NIC's registers their behaviour through a table of hooks. The constructor sets up the
// EEPROM, flash and optics blocks, then DeclareRegisters fills the table, including the DMA
// entries, and hands it to registers_. The hooks drive those blocks or change the link and reset
// state that mutex_ guards. Hooks run under the register file's lock and then take mutex_, so code
// here releases mutex_ before it calls registers_; the opposite order could deadlock. The I/O
// window reaches the same registers through a latched address.
ParallelFlashConfig PcixFlashConfig() {
  ParallelFlashConfig config;
  config.name = "PCI-X NIC flash";
  config.family = ParallelFlashFamily::kJedecByte;
  config.size = pxnvm::kFlashBytes;
  // The identifier packs the manufacturer in its high byte and the device in its low byte: 0xAABB
  // would give 0xAA and 0xBB.
  config.manufacturer = static_cast<uint8_t>(pxnvm::kFlashId >> 8);
  config.device = static_cast<uint8_t>(pxnvm::kFlashId);
  return config;
}

// First of five consecutive registers holding one letter each, 0x803A to 0x803E.
constexpr uint16_t kXpakVendorFirst = 0x803A;

}  // namespace

// CheckPcixFunction relies on this list and repeats the four IDs in its error text, so a change
// here must be made there too.
bool PcixTengeServes(uint16_t device_id) {
  return device_id == 0x1048 || device_id == 0x109E || device_id == 0x1A48 || device_id == 0x1B48;
}

std::vector<uint16_t> BuildPcixEepromImage(const uint8_t mac[6], uint16_t device_id) {
  std::vector<uint16_t> image(pxnvm::kWords, 0);
  // Each word takes two address bytes, the first in the low half: 02-00-4F-B0-00-01 becomes
  // 0x0002, 0xB04F, 0x0100.
  for (unsigned i = 0; i < 3; ++i)
    image[i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
  image[pxnvm::kSignatureWord] = pxnvm::kSignature;
  image[pxnvm::kDeviceIdWord] = device_id;
  image[pxnvm::kFlashLimitWord] = pxnvm::kFlashLimit256K;
  uint16_t sum = 0;
  // Must follow all other assignments, since the checksum covers every word before it. Sums wrap
  // at 16 bits: for a total of 0xBABA and a sum of 0x1000, the checksum word is 0xAABA.
  for (unsigned i = 0; i < pxnvm::kChecksumWord; ++i) sum = static_cast<uint16_t>(sum + image[i]);
  image[pxnvm::kChecksumWord] = static_cast<uint16_t>(pxnvm::kChecksumTotal - sum);
  return image;
}

// now_us is copied into flash_ and moved into registers_. Members initialise in declaration order,
// so flash_ has to be declared before registers_ or it would receive an emptied clock.
PcixTengeFunction::PcixTengeFunction(std::unique_ptr<NvmImageFile> nvm, RegisterFile::Clock now_us)
    : nvm_(std::move(nvm)),
      eeprom_({[this] { return nvm_->Words(); }, [this](uint32_t w) { return nvm_->Read(w); },
               [this](uint32_t w, uint16_t v) { nvm_->Write(w, v); }}),
      flash_(PcixFlashConfig(), now_us),
      optics_(Clause45PhyConfig{}),
      registers_("PCI-X 10 GbE NIC", pxreg::kRegisterSetBytes, std::move(now_us)) {
  // Six address bits reach 64 words.
  eeprom_.SetMicrowire(6);
  // The default count of busy reads after a write; the complete_after key replaces it later.
  eeprom_.SetBusyStatusReads(2);
  optics_.SetAddress(0);
  SetXpakVendor("ORVIK");
  DeclareRegisters();
}

void PcixTengeFunction::DeclareRegisters() {
  std::vector<RegisterDef> table = {
      {.name = "CTRL",
       .offset = pxreg::kCtrl,
       .on_write =
           [this](RegisterFile&, uint64_t, uint64_t now) {
             // A global reset takes precedence: a write with both reset bits set returns here and
             // does not count as a link reset.
             if (now & pxreg::kCtrlGlobalReset) {
               GlobalReset();
               return;
             }
             if (now & pxreg::kCtrlLinkReset) {
               // The bit clears itself, so software that polls CTRL sees the link reset already
               // finished.
               registers_.ClearBits(pxreg::kCtrl, pxreg::kCtrlLinkReset);
               std::lock_guard<std::mutex> lock(mutex_);
               ++link_resets_;
               aligned_ = true;
             }
           }},
      {.name = "STATUS",
       .offset = pxreg::kStatus,
       .write_mask = 0,
       .on_read = [this](RegisterFile&, uint64_t stored) { return LiveStatus(stored); }},
      {.name = "EECD",
       .offset = pxreg::kEecd,
       .write_mask = ~uint64_t{pxreg::kEecdDataOut},
       .on_read =
           [this](RegisterFile&, uint64_t stored) {
             // The data-out bit comes from the EEPROM's line at each read, never from the stored
             // value, and the write mask keeps software from setting it.
             return (stored & ~uint64_t{pxreg::kEecdDataOut}) |
                    (eeprom_.DataOut() ? pxreg::kEecdDataOut : 0);
           },
       .on_write =
           [this](RegisterFile&, uint64_t, uint64_t now) {
             // Every write passes on the three line levels, so a host makes a clock edge by
             // writing the register twice with the clock bit changed.
             eeprom_.Drive((now & pxreg::kEecdChipSelect) != 0, (now & pxreg::kEecdClock) != 0,
                           (now & pxreg::kEecdDataIn) != 0);
           }},
      {.name = "ICR", .offset = pxreg::kIcr, .rc_mask = ~uint64_t{0}},
      {.name = "IMS",
       .offset = pxreg::kIms,
       .on_write = [](RegisterFile& f, uint64_t old,
                      uint64_t now) { f.Poke(pxreg::kIms, (old | now) & 0xFFFFFFFF); }},
      {.name = "IMC",
       .offset = pxreg::kImc,
       .on_write =
           [](RegisterFile& f, uint64_t, uint64_t now) {
             // IMS writes only add bits and IMC writes only remove them: with IMS at 0x07, writing
             // 0x05 to IMC leaves 0x02. IMC itself goes back to 0.
             f.Poke(pxreg::kIms, f.Peek(pxreg::kIms) & ~now);
             f.Poke(pxreg::kImc, 0);
           }},
      {.name = "XPCSS",
       .offset = pxreg::kXpcss,
       .write_mask = 0,
       .on_read = [this](RegisterFile&, uint64_t) -> uint64_t {
         std::lock_guard<std::mutex> lock(mutex_);
         // Same condition as link-up in LiveStatus; the two should change together.
         return aligned_ && partner_ ? pxreg::kXpcssAligned : 0;
       }},
      {.name = "MDIO_COMMAND",
       .offset = pxreg::kMdioCommand,
       .write_mask = ~uint64_t{pxreg::kMdioStart},
       .command_mask = pxreg::kMdioStart,
       .complete_after_polls = pxreg::kMdioPolls,
       .on_complete = [this](RegisterFile&, uint64_t command) { MdioCycle(command); }},
      {.name = "MDIO_DATA", .offset = pxreg::kMdioData},
  };
  for (uint32_t offset = pxreg::kStatsFirst; offset <= pxreg::kStatsLast; offset += 4)
    table.push_back({.name = "STATISTICS", .offset = offset, .rc_mask = ~uint64_t{0}});
  // The window is one page of dwords, and the select register moves it over the FIFO. Each hook
  // captures its offset by value because it outlives the loop.
  for (uint32_t offset = 0; offset < pxreg::kFifoPage; offset += 4) {
    table.push_back({.name = "RX_FIFO_WINDOW",
                     .offset = pxreg::kRxFifoWindow + offset,
                     .write_mask = 0,
                     .on_read = [offset](RegisterFile& f, uint64_t) -> uint64_t {
                       // Select 0x3F000 with offset 0xFFC gives byte 0x3FFFC, dword 0xFFFF.
                       // Positions past the end of the FIFO read as all ones.
                       const uint32_t at =
                           static_cast<uint32_t>(f.Peek(pxreg::kRxFifoSelect)) + offset;
                       return at < pxreg::kRxFifoBytes ? PcixFifoDword(false, at / 4) : 0xFFFFFFFF;
                     }});
    table.push_back({.name = "TX_FIFO_WINDOW",
                     .offset = pxreg::kTxFifoWindow + offset,
                     .write_mask = 0,
                     .on_read = [offset](RegisterFile& f, uint64_t) -> uint64_t {
                       const uint32_t at =
                           static_cast<uint32_t>(f.Peek(pxreg::kTxFifoSelect)) + offset;
                       return at < pxreg::kTxFifoBytes ? PcixFifoDword(true, at / 4) : 0xFFFFFFFF;
                     }});
  }
  // Has to come before DeclareTable, or the TDT and TCTL hooks would not be part of the table.
  DeclareDmaRegisters(table);
  registers_.DeclareTable(table);
}

uint64_t PcixTengeFunction::LiveStatus(uint64_t stored) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clears the bits computed below so that no stale link, PCI-X or bits 11 to 15 value survives
  // from storage.
  uint64_t status = stored & ~uint64_t{pxreg::kStatusLinkUp | pxreg::kStatusPciX | 0xF800};
  if (partner_ && aligned_) status |= pxreg::kStatusLinkUp;
  status |= pxreg::kStatusWide | pxreg::kStatus66MHz;
  if (pcix_) status |= pxreg::kStatusPciX | (1u << pxreg::kStatusPciXSpeedShift);
  return status;
}

// Runs inside the CTRL write (the register file's lock held).
void PcixTengeFunction::GlobalReset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++global_resets_;
  }
  // Called after the lock is released. Link partner, lane alignment, attached memory, bus-mode
  // dword and I/O address are not touched by this function.
  registers_.Reset();
}

// Runs when the MDIO command completes (the register file's lock held).
void PcixTengeFunction::MdioCycle(uint64_t command) {
  const unsigned port = (command >> pxreg::kMdioPortShift) & 0x1F;
  const unsigned device = (command >> pxreg::kMdioDeviceShift) & 0x1F;
  // An address cycle latches the register number that a later read or write uses. Writes take the
  // low half of the data register and reads fill the high half, so a value of 0x4F appears as
  // 0x004F0000.
  switch ((command >> pxreg::kMdioOpShift) & 3) {
    case pxreg::kMdioOpAddress:
      optics_.MdioAddress(port, device, static_cast<uint16_t>(command));
      break;
    case pxreg::kMdioOpWrite:
      optics_.MdioWrite(port, device, static_cast<uint16_t>(registers_.Peek(pxreg::kMdioData)));
      break;
    case pxreg::kMdioOpRead:
      registers_.Poke(pxreg::kMdioData, uint64_t{optics_.MdioRead(port, device)} << 16);
      break;
    default:
      break;
  }
}

void PcixTengeFunction::SetLinkPartner(bool present) {
  bool changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed = partner_ != present;
    partner_ = present;
  }
  // Only a real change raises the cause; setting the same state again leaves ICR alone.
  if (changed) registers_.SetBits(pxreg::kIcr, pxreg::kIcrLinkChange);
}

void PcixTengeFunction::SetPciX(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  pcix_ = on;
}

// The lanes stay misaligned until a link reset through CTRL sets aligned_ again.
void PcixTengeFunction::MisalignLanes() {
  std::lock_guard<std::mutex> lock(mutex_);
  aligned_ = false;
}

void PcixTengeFunction::SetXpakVendor(const std::string& letters) {
  // Always writes five registers: "AB" becomes 0x41, 0x42 and three spaces (0x20), and letters
  // past the fifth are ignored.
  for (unsigned i = 0; i < 5; ++i)
    optics_.Poke(1, kXpakVendorFirst + i,
                 i < letters.size() ? static_cast<uint8_t>(letters[i]) : 0x20);
}

// The pointer is borrowed. While it is null, Transmit returns without work and Receive counts each
// packet as missed.
void PcixTengeFunction::AttachMemory(PhysicalMemory* memory) {
  std::lock_guard<std::mutex> lock(mutex_);
  memory_ = memory;
}

unsigned PcixTengeFunction::GlobalResets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return global_resets_;
}

unsigned PcixTengeFunction::LinkResets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_resets_;
}

uint32_t PcixTengeFunction::BusModeDword() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bus_mode_;
}

unsigned PcixTengeFunction::BusModeWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bus_mode_writes_;
}

uint32_t PcixTengeFunction::ConfigRead(uint16_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  return bus_mode_;
}

// Replaces the whole dword and counts the write even when the value is unchanged.
void PcixTengeFunction::ConfigWrite(uint16_t, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  bus_mode_ = value;
  ++bus_mode_writes_;
}

// The I/O window: dword 0 selects a register, dword 4 reaches it.
uint32_t PcixTengeFunction::Read(uint16_t offset, unsigned size) {
  uint32_t address;
  {
    // Only the copy is made under the lock: the register access below can run hooks such as
    // LiveStatus that take mutex_ themselves.
    std::lock_guard<std::mutex> lock(mutex_);
    address = io_address_;
  }
  if (offset == pxreg::kIoAddress && size == 4) return address;
  if (offset == pxreg::kIoData && size == 4 && address < pxreg::kRegisterSetBytes)
    return static_cast<uint32_t>(registers_.Read(address, 4));
  return 0xFFFFFFFF;
}

void PcixTengeFunction::Write(uint16_t offset, unsigned size, uint32_t value) {
  if (size != 4) return;
  if (offset == pxreg::kIoAddress) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Any value is latched; the range is checked when the data dword is used, where a bad address
    // reads all ones and drops writes.
    io_address_ = value;
    return;
  }
  uint32_t address;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    address = io_address_;
  }
  if (offset == pxreg::kIoData && address < pxreg::kRegisterSetBytes)
    registers_.Write(address, 4, value);
}

}  // namespace sim
