// The 10 GbE server NIC's MAC registers of one PCI function: the register table, resets, the NVM
// access registers, the semaphores and the MDIO bus; and what a card's functions share.
#include <utility>
#include <vector>

#include "sim/hw/models/tenge_server.h"

namespace sim {

namespace {

// The T104's flash size register: 64K x 2^3 = 512K, bit 13 clear (128K of it are not usable).
constexpr uint32_t kT104FlashSize = 3u << 8;

// Finds the smallest n with 2^(n+6) >= words, rounding up: 16384 words give 8, and 100 words give
// 1 (128).
uint32_t TengeNvmSizeCode(uint32_t words) {
  uint32_t n = 0;
  while ((1u << (n + 6)) < words) ++n;
  return n;
}

// Register values that phy_ starts with. A key holds the MMD in its upper 16 bits and the register
// number in the lower 16, as the TengeFunction constructor takes it apart. The same configuration
// is the input from which TengeT101Phy makes the T101's.
Clause45PhyConfig TengeCopperPhy() {
  Clause45PhyConfig c;
  c.address = 0;
  c.identifier = 0x01540220;
  c.defaults[Clause45Phy::Key(1, 0x0004)] = 0x0031;     // 10G, 1G and 100M speed abilities
  c.defaults[Clause45Phy::Key(1, 0x000B)] = 0x00A4;     // 10GBASE-T, 1000BASE-T, 100BASE-TX
  c.defaults[Clause45Phy::Key(0x1E, 0x0020)] = 0x0311;  // firmware version
  // Temperature 52, caution 95, maximum operating 105, in the high bytes.
  c.defaults[Clause45Phy::Key(0x1E, 0xC820)] = 52 << 8;
  c.defaults[Clause45Phy::Key(0x1E, 0xC421)] = 95 << 8;
  c.defaults[Clause45Phy::Key(0x1E, 0xC423)] = 105 << 8;
  return c;
}

}  // namespace

// ---- Card ---------------------------------------------------------------------------------------

TengeCard::TengeCard(TengeGeneration generation, std::unique_ptr<NvmImageFile> nvm,
                     RegisterFile::Clock now_us)
    : generation_(generation),
      nvm_(std::move(nvm)),
      eeprom_({[this] { return nvm_->Words(); }, [this](uint32_t w) { return nvm_->Read(w); },
               [this](uint32_t w, uint16_t v) { nvm_->Write(w, v); }},
              16, 16) {
  // Each branch moves now_us into its flash part; since at most one branch runs, the clock is
  // still whole when it is used. Other generations get no flash part here.
  if (generation_ == TengeGeneration::kT104) {
    SerialFlashConfig config;
    config.name = "10 GbE flash";
    config.size = kTengeFlashBytes;
    config.manufacturer = 0x1F;
    config.device_type = 0x44;
    config.capacity = 0x01;
    // Window byte programs complete at once; the erases keep the part busy for a while.
    config.byte_program_us = 0;
    config.erase_ops = {{0x20, 0x1000, 45000}, {0xD8, 0x10000, 400000}, {0xC7, 0, 800000}};
    flash_ = std::make_unique<SerialFlashPart>(config, std::move(now_us));
    // The image is built with the same constant as config.size, so the two have to change
    // together.
    flash_->Load(0, BuildTengeFlashImage(kTengeFlashBytes));
  } else if (generation_ == TengeGeneration::kT106) {
    SerialFlashConfig config;
    config.name = "10 GbE T106 flash";
    config.size = kTengeT106FlashBytes;
    flash_ = std::make_unique<SerialFlashPart>(config, std::move(now_us));
    flash_->Load(0, BuildTengeFlashImage(kTengeT106FlashBytes));
  }
}

// Merges three holders into one view. A stuck bit stays set whatever software writes, because
// SoftwareWroteSync leaves stuck_ alone.
uint32_t TengeCard::SwFwSync() {
  std::lock_guard<std::mutex> lock(mutex_);
  return software_ | firmware_ | stuck_;
}

// Software sets and clears its own resource bits; it may clear the firmware's bits (freeing a
// holder that never let go) but not set them.
void TengeCard::SoftwareWroteSync(uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  software_ = value & tgreg::kSyncSoftwareBits;
  // A firmware bit survives just when the write has it set: with 0x20 held, writing 0x21 keeps it
  // and writing 0x01 frees it. Software that changes its own bits must therefore write back the
  // others as it read them.
  firmware_ &= value;
}

void TengeCard::FirmwareSetsSync(uint32_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Adds to the bits already held. The register semaphore is left out because it belongs to each
  // function's own register file, not to the card.
  firmware_ |= bits & ~tgreg::kSyncRegisterSemaphore;
}

void TengeCard::SetSyncStuck(uint32_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the earlier set, so passing 0 lifts the condition.
  stuck_ = bits & ~tgreg::kSyncRegisterSemaphore;
}

void TengeCard::SetFirmwareHoldsEeprom(bool holds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // While this is set, ReadEec withholds the grant bit even though software requests it.
  firmware_holds_eeprom_ = holds;
}

bool TengeCard::FirmwareHoldsEeprom() {
  std::lock_guard<std::mutex> lock(mutex_);
  return firmware_holds_eeprom_;
}

unsigned TengeCard::FlashCommits() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flash_commits_;
}

// Called by ReadEec when a flash update's poll count runs out.
void TengeCard::CountFlashCommit() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++flash_commits_;
}

// ---- Function -----------------------------------------------------------------------------------

TengeFunction::TengeFunction(TengeCard& card, unsigned function, uint16_t device_id,
                             uint8_t revision, RegisterFile::Clock now_us)
    : card_(card),
      function_(function & 1),
      device_id_(device_id),
      revision_(revision),
      registers_("10 GbE function " + std::to_string(function & 1) + " registers",
                 TengeRegisterSetBytes(card.Generation()), now_us),
      phy_(TengeCopperPhy()),
      now_(std::move(now_us)) {
  // The T101 differs by device ID: phy_ was built with the copper PHY's values, and this block
  // adjusts it afterwards.
  const bool t101 = card_.Generation() == TengeGeneration::kT101;
  if (t101) {
    const Clause45PhyConfig config = TengeT101Phy(device_id_, TengeCopperPhy());
    phy_.SetIdentifier(config.identifier);
    // An empty set of defaults means that the two ability registers from TengeCopperPhy must not
    // show, so they are zeroed; otherwise they stay as built.
    if (config.defaults.empty())
      for (uint32_t key : {Clause45Phy::Key(1, 4), Clause45Phy::Key(1, 0x0B)})
        phy_.Poke(key >> 16, key & 0xFFFF, 0);
    // Revision 0 holds the descriptors complemented.
    dma_.SetComplementedDescriptors(revision_ == 0);
    dma_.SetTransmitUnitSwitch(false);
  }
  // Other generations, and T101 backplane devices, have the copper PHY marked absent.
  phy_.SetPresent(TengeT104Like(card_.Generation()) || (t101 && !TengeT101Backplane(device_id_)));
  // 0x0400, the same value that MdioCycle puts back after a PHY write when loopback is off.
  phy_.Poke(7, 0xC810, 2 << 9);  // autonegotiation
  // The port's bus: the cage's module (a dual-rate one in a fiber port's cage) and the board's
  // sensor chip.
  i2c_.Attach(&module_.Page(SfpModule::kIdentificationPage));
  i2c_.Attach(&module_.Page(SfpModule::kDiagnosticsPage));
  i2c_.Attach(&sensor_chip_);
  const bool fiber = device_id_ == 0x10FB || device_id_ == 0x155D;
  PlugTengeModule(module_, fiber                  ? TengeModuleKind::kDualRate
                           : device_id_ == 0x1558 ? TengeModuleKind::kQsfpPassiveCopper
                                                  : TengeModuleKind::kNone);
  sensor_chip_.SetPresent(card_.Generation() == TengeGeneration::kT102);
  // The three sensors start at 45, 50 and 55.
  for (unsigned i = 0; i < 3; ++i) sensor_chip_.SetTemperature(i, static_cast<uint8_t>(45 + 5 * i));
  // Two device IDs get a bypass controller, each with its own pin masks; for the others this
  // constructor leaves bypass_ null.
  if (device_id_ == 0x155D)
    bypass_ = std::make_unique<BypassController>(BypassController::Pins{0x80, 0x01, 0x40});
  if (device_id_ == 0x155C)
    bypass_ = std::make_unique<BypassController>(BypassController::Pins{0x04, 0x01, 0x02});
  // Declaring comes first, since LoadStationAddress pokes RAL0 and RAH0, which are declared here.
  DeclareRegisters();
  LoadStationAddress();
  SetUpT106emDevice();
}

// Gathers the rows of this function and of its parts (link, DMA, mailboxes, security and so on) in
// one table and hands it to the register file at the end. The hooks capture `this`, so the object
// must stay at its address for as long as the register file can call them.
void TengeFunction::DeclareRegisters() {
  const bool t104 = TengeT104Like(card_.Generation());
  const uint32_t words = card_.Nvm().Words();
  // The T104-like parts start without the chip select and 16-bit address bits, as ReadEec and
  // WroteEec do not connect their EEC pins to the EEPROM.
  const uint32_t eec_reset =
      t104 ? (tgreg::kEecPresent | TengeNvmSizeCode(words) << tgreg::kEecSizeShift |
              tgreg::kEecFlashDone)
           : (tgreg::kEecChipSelectN | tgreg::kEecPresent | tgreg::kEecAddress16 |
              TengeNvmSizeCode(words) << tgreg::kEecSizeShift | tgreg::kEecFlashDone);
  // Bits that software cannot change: they are cut from EEC's write mask, and the model sets them
  // through Poke or works them out in ReadEec.
  const uint64_t eec_fixed = tgreg::kEecDataOut | tgreg::kEecGrant | tgreg::kEecPresent |
                             tgreg::kEecAddress16 | tgreg::kEecSizeMask | tgreg::kEecFlashDone |
                             tgreg::kEecFlashSecondPass;
  std::vector<RegisterDef> table = {
      {.name = "CTRL",
       .offset = tgreg::kCtrl,
       .write_mask = ~uint64_t{tgreg::kCtrlLinkReset | tgreg::kCtrlDeviceReset},
       .command_mask = tgreg::kCtrlLinkReset | tgreg::kCtrlDeviceReset,
       .complete_after_polls = tgreg::kResetPolls,
       .on_complete = [this](RegisterFile&, uint64_t) { Reset(); }},
      {.name = "STATUS",
       .offset = tgreg::kStatus,
       .reset = uint64_t{function_} << tgreg::kStatusFunctionShift,
       .write_mask = 0},
      {.name = "MSCA",
       .offset = tgreg::kMsca,
       .command_mask = tgreg::kMscaStart,
       .complete_after_polls = tgreg::kMdioPolls,
       .on_complete = [this](RegisterFile&, uint64_t command) { MdioCycle(command); }},
      {.name = "MSRWD", .offset = tgreg::kMsrwd},
      {.name = "MMNGC", .offset = tgreg::kMmngc, .write_mask = 0},
      // Writes that the part does not take are undone at once.
      {.name = "PROBE",
       .offset = tgreg::kProbe,
       .on_write =
           [this](RegisterFile& f, uint64_t old_value, uint64_t) {
             bool writable;
             {
               // The flag is copied under the mutex, which is released again before the register
               // file is called.
               std::lock_guard<std::mutex> lock(mutex_);
               writable = probe_writable_;
             }
             // The new value is already stored when this hook runs, so putting the old one back
             // undoes the write.
             if (!writable) f.Poke(tgreg::kProbe, old_value);
           }},
      {.name = "RAL0", .offset = tgreg::kRal0},
      {.name = "RAH0", .offset = tgreg::kRah0},
      {.name = "EEC",
       .offset = tgreg::kEec,
       .reset = eec_reset,
       .write_mask = ~eec_fixed & 0xFFFFFFFF,
       .on_read = [this](RegisterFile&, uint64_t stored) { return ReadEec(stored); },
       .on_write = [this](RegisterFile&, uint64_t old_value,
                          uint64_t value) { WroteEec(old_value, value); }},
      {.name = "EERD",
       .offset = tgreg::kEerd,
       .write_mask = 0x0000FFFC,
       .command_mask = tgreg::kEerdStart,
       .done_mask = tgreg::kEerdDone,
       .complete_after_polls = tgreg::kEerdPolls,
       .on_complete =
           [this](RegisterFile& f, uint64_t command) {
             // Bits 2-15 hold the word address: a command of 0x15 reads word 5.
             const uint64_t word = card_.Nvm().Read(static_cast<uint32_t>(command >> 2) & 0x3FFF);
             // The low half, with the address and the done bit, is kept; the data goes in above
             // it.
             f.Poke(tgreg::kEerd, (f.Peek(tgreg::kEerd) & 0xFFFF) | word << tgreg::kEerdDataShift);
           }},
      {.name = "EEWR",
       .offset = tgreg::kEewr,
       .reset = tgreg::kEerdDone,
       .write_mask = 0xFFFFFFFC,
       .command_mask = tgreg::kEerdStart,
       .done_mask = tgreg::kEerdDone,
       .complete_after_polls = tgreg::kEerdPolls,
       .on_complete =
           [this](RegisterFile&, uint64_t command) {
             // One write carries both the address (bits 2-15) and the data above it, so no second
             // register is involved.
             const uint32_t word = static_cast<uint32_t>(command >> 2) & 0x3FFF;
             // A write past the end of the image is dropped, yet the command still completes.
             if (word < card_.Nvm().Words())
               card_.Nvm().Write(word, static_cast<uint16_t>(command >> tgreg::kEerdDataShift));
           }},
      {.name = "SWSM",
       .offset = tgreg::kSwsm,
       .write_mask = 0,
       .semaphore_mask = tgreg::kSwsmSwesmbi,
       .read_own_mask = tgreg::kSwsmSmbi},
      {.name = "FWSM", .offset = tgreg::kFwsm, .reset = tgreg::kFwsmValid, .write_mask = 0},
      {.name = "SW_FW_SYNC",
       .offset = tgreg::kSwFwSync,
       .read_own_mask = t104 ? tgreg::kSyncRegisterSemaphore : 0,
       .on_read = [this](RegisterFile&, uint64_t stored) { return ReadSync(stored); },
       .on_write = [this](RegisterFile&, uint64_t, uint64_t value) { WriteSync(value); }},
      {.name = "FLASH_SIZE",
       .offset = tgreg::kFlashSize,
       .reset = card_.Generation() == TengeGeneration::kT104 ? kT104FlashSize : 0,
       .write_mask = 0},
      // Flash access: the grant (bit 5) follows the request (bit 4); the T106 class reads bit 6
      // set (its flash is reached through the firmware).
      FlashAccessRegister(),
      {.name = "FLASH_SIZE_T106",
       .offset = tgreg::kFlashSizeT106,
       .reset = card_.Generation() == TengeGeneration::kT106 ? (4u << 6 | 0x4) : 0,
       .write_mask = 0},
      {.name = "HICR",
       .offset = tgreg::kHiControl,
       .reset = tgreg::kHiEnable,
       .write_mask = tgreg::kHiEnable | tgreg::kHiCommand,
       .command_mask = tgreg::kHiCommand,
       .done_mask = tgreg::kHiStatusValid,
       .complete_after_polls =
           card_.Generation() == TengeGeneration::kT106 ? 1u : tgreg::kHostPolls,
       .on_complete = [this](RegisterFile&, uint64_t) { RunFirmware(); }},
  };
  DeclareLinkRegisters(table);
  if (card_.Generation() == TengeGeneration::kT101) DeclareT101Registers(table);
  dma_.SetPacketBuffers(t104 ? 0x60000 : 0x80000, 0x28000, !t104);
  dma_.Declare(table);
  mailboxes_.Declare(table);
  security_.Declare(table);
  // The sideband registers exist on the T106 alone.
  if (card_.Generation() == TengeGeneration::kT106) sideband_.Declare(table);
  DeclareT106emRegisters(table);
  // Shows the DMA engine's frames, sent and received, to the security block, which timestamps the
  // time sync ones.
  dma_.SetFrameObserver(
      [this](const std::vector<uint8_t>& frame, bool sent) { security_.SeeFrame(frame, sent); });
  // Takes the finished table, so a part that adds rows must do it above this line.
  registers_.DeclareTable(table);
}

// Runs inside the CTRL write's completion (the register file's lock held): every register back
// to its reset value, then what the hardware keeps and loads after a reset.
void TengeFunction::Reset() {
  // Saved under the mutex, then used after it is released. The register calls below must run
  // without it, because Peek on EEC runs ReadEec, which may take the same mutex.
  uint32_t held;
  bool regsmp;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++resets_;
    held = firmware_semaphores_;
    regsmp = regsmp_stuck_;
    // Drops the rest of a flash update's poll count.
    flash_left_ = 0;
  }
  // Read before registers_.Reset() wipes them and poked back afterwards; a register that should
  // outlast a reset needs both steps.
  const uint64_t status = registers_.Peek(tgreg::kStatus), mmngc = registers_.Peek(tgreg::kMmngc);
  const uint64_t fwsm = registers_.Peek(tgreg::kFwsm), eec = registers_.Peek(tgreg::kEec) & 0x7F00;
  const uint64_t hicr_enable = registers_.Peek(tgreg::kHiControl) & tgreg::kHiEnable;
  // The flash size registers are strapped: a reset keeps them.
  const uint64_t flash_size = registers_.Peek(tgreg::kFlashSize);
  const uint64_t flash_size_t106 = registers_.Peek(tgreg::kFlashSizeT106);
  registers_.Reset();
  registers_.Poke(tgreg::kFlashSize, flash_size);
  registers_.Poke(tgreg::kFlashSizeT106, flash_size_t106);
  // The reset cleared the semaphore bits, so those that firmware or a test holds are taken again;
  // without this a reset would free them.
  if (held) registers_.HoldSemaphore(tgreg::kSwsm, held);
  if (regsmp) registers_.HoldSemaphore(tgreg::kSwFwSync, tgreg::kSyncRegisterSemaphore);
  registers_.Poke(tgreg::kStatus, status);
  registers_.Poke(tgreg::kMmngc, mmngc);
  registers_.Poke(tgreg::kFwsm, fwsm);
  // Only bits 8-14 come back from before the reset; the rest of EEC keeps its reset value.
  registers_.Poke(tgreg::kEec, (registers_.Peek(tgreg::kEec) & ~uint64_t{0x7F00}) | eec);
  registers_.Poke(tgreg::kHiControl,
                  (registers_.Peek(tgreg::kHiControl) & ~uint64_t{tgreg::kHiEnable}) | hicr_enable);
  // Software has to write the enabling field to EEC again after a reset.
  flash_writes_enabled_ = false;
  // RAL0 and RAH0 were reset too, so the address is fetched from the NVM again.
  LoadStationAddress();
}

void TengeFunction::LoadStationAddress() {
  NvmImageFile& nvm = card_.Nvm();
  // The pointer word leads to the function's block, and the address is in the three words after
  // the block's first: a pointer of 0x0100 reads words 0x0101 to 0x0103.
  const uint32_t block = nvm.Read(function_ == 0 ? tgnvm::kLan0Pointer : tgnvm::kLan1Pointer);
  const uint32_t w0 = nvm.Read(block + 1), w1 = nvm.Read(block + 2), w2 = nvm.Read(block + 3);
  // Lower words go into lower bits: 0x2211, 0x4433 and 0x6655 give RAL0 0x44332211 and 0x6655 in
  // the low half of RAH0, next to the valid bit.
  registers_.Poke(tgreg::kRal0, w0 | w1 << 16);
  registers_.Poke(tgreg::kRah0, w2 | tgreg::kRahAddressValid);
}

// Runs when an MDIO cycle completes (the register file's lock held).
void TengeFunction::MdioCycle(uint64_t command) {
  // The command's port, MMD and operation fields choose who answers: the attached NVR PHY first,
  // then the T101's live registers, then phy_.
  const unsigned port = static_cast<unsigned>(command >> tgreg::kMscaPortShift) & 0x1F;
  const unsigned mmd = static_cast<unsigned>(command >> tgreg::kMscaMmdShift) & 0x1F;
  const unsigned operation = static_cast<unsigned>(command >> tgreg::kMscaOpShift) & 0x3;
  // The outside PHY's NVR registers answer in place of the PHY's own.
  const bool nvr = nvr_phy_ != nullptr && port == phy_.Address() && mmd == TengeNvrPhy::kMmd &&
                   TengeNvrPhy::Handles(latched_[TengeNvrPhy::kMmd]);
  // The T101's PHYs have live registers of their own.
  const bool t101_phy = card_.Generation() == TengeGeneration::kT101 && port == phy_.Address() &&
                        !TengeT101Backplane(device_id_);
  switch (operation) {
    case tgreg::kMscaOpAddress:
      phy_.MdioAddress(port, mmd, static_cast<uint16_t>(command));
      // Read and write cycles carry no register number, so the last address is remembered for each
      // MMD. An address cycle therefore has to come before the access it is meant for.
      latched_[mmd] = static_cast<uint16_t>(command);
      break;
    case tgreg::kMscaOpWrite:
      // Takes the cycle entirely: phy_ does not see the write, and its loopback state is not
      // refreshed.
      if (nvr) {
        nvr_phy_->Write(latched_[TengeNvrPhy::kMmd],
                        static_cast<uint16_t>(registers_.Peek(tgreg::kMsrwd)));
        break;
      }
      // A true result means that the T101 code handled the write, so phy_ is skipped; on false the
      // write goes on to phy_.
      if (t101_phy &&
          T101PhyWrite(mmd, latched_[mmd], static_cast<uint16_t>(registers_.Peek(tgreg::kMsrwd))))
        break;
      phy_.MdioWrite(port, mmd, static_cast<uint16_t>(registers_.Peek(tgreg::kMsrwd)));
      // The copper PHY's state: loopback established while external loopback is on.
      phy_.Poke(7, 0xC810, (phy_.Peek(1, 0xE400) & 0x8000) != 0 ? 4 << 9 : 2 << 9);
      break;
    case tgreg::kMscaOpRead: {
      uint16_t live = 0;
      uint64_t value = nvr ? nvr_phy_->Read(latched_[TengeNvrPhy::kMmd]) : phy_.MdioRead(port, mmd);
      // A register that the T101 code knows replaces the value just read; otherwise that value
      // stands.
      if (t101_phy && T101PhyRead(mmd, latched_[mmd], &live)) value = live;
      // Read data goes in the upper half and the write data below it stays: reading 0xABCD over
      // 0x1234 leaves 0xABCD1234.
      registers_.Poke(tgreg::kMsrwd, value << 16 | (registers_.Peek(tgreg::kMsrwd) & 0xFFFF));
      break;
    }
    default:
      break;
  }
}

// Works out the live bits at each read, so the stored data-out and grant bits are dropped first
// and set again from the present state of the EEPROM and the card.
uint64_t TengeFunction::ReadEec(uint64_t stored) {
  uint64_t value = stored & ~uint64_t{tgreg::kEecDataOut | tgreg::kEecGrant};
  if (!TengeT104Like(card_.Generation()) && card_.Eeprom().DataOut()) value |= tgreg::kEecDataOut;
  // The grant needs a request from software and an EEPROM that firmware does not hold, so it shows
  // up by itself once firmware lets go.
  if ((stored & tgreg::kEecRequest) != 0 && !card_.FirmwareHoldsEeprom()) value |= tgreg::kEecGrant;
  if ((stored & tgreg::kEecFlashUpdate) != 0) {
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Time passes by reads: with a count of 3, the first two reads still show the update running
      // and the third ends it.
      if (flash_left_ > 0) --flash_left_;
      done = flash_left_ == 0;
    }
    if (done) {
      const uint64_t idle = (stored & ~uint64_t{tgreg::kEecFlashUpdate}) | tgreg::kEecFlashDone;
      // Completion has to be stored for later reads and also patched into value, which was taken
      // from the old contents. Clearing the update bit here makes each update count as one commit.
      registers_.Poke(tgreg::kEec, idle);
      value = (value & ~uint64_t{tgreg::kEecFlashUpdate}) | tgreg::kEecFlashDone;
      card_.CountFlashCommit();
    }
  }
  return value;
}

void TengeFunction::WroteEec(uint64_t old_value, uint64_t value) {
  // Compares the whole field, so any EEC write with another value in it turns flash writes off
  // again.
  flash_writes_enabled_ = (value & tgreg::kEecFlashWriteField) == tgreg::kEecFlashWriteEnabled;
  if (!TengeT104Like(card_.Generation())) {
    // Each EEC write is one step of the bit-banged bus: the levels of chip select, clock and data
    // go straight to the card's shared EEPROM.
    card_.Eeprom().Drive((value & tgreg::kEecChipSelectN) != 0, (value & tgreg::kEecClock) != 0,
                         (value & tgreg::kEecDataIn) != 0);
  }
  // Just the change from 0 to 1 starts an update; writing the bit again while it is set does not
  // restart the count.
  if ((value & tgreg::kEecFlashUpdate) != 0 && (old_value & tgreg::kEecFlashUpdate) == 0) {
    // The done bit is cleared at the start, so a poller cannot take the previous update's result
    // for this one.
    registers_.Poke(tgreg::kEec, value & ~uint64_t{tgreg::kEecFlashDone});
    std::lock_guard<std::mutex> lock(mutex_);
    flash_left_ = tgreg::kFlashUpdatePolls;
  }
}

// The T104's REGSMP: a read that finds it free takes it for software.
// REGSMP (T104) is the register file's read-to-own bit of this function: a read that finds it
// free takes it, a write of 0 frees it, and reads without side effects (peeks, the direct-mode
// window) leave it alone.
uint64_t TengeFunction::ReadSync(uint64_t stored) {
  // The resource bits come from the card and are the same for both functions, while the semaphore
  // bit comes from this function's stored register.
  return card_.SwFwSync() | (stored & tgreg::kSyncRegisterSemaphore);
}

void TengeFunction::WriteSync(uint64_t value) {
  // The semaphore bit is removed because the register file handles it; the card gets the resource
  // bits alone.
  card_.SoftwareWroteSync(static_cast<uint32_t>(value & ~uint64_t{tgreg::kSyncRegisterSemaphore}));
}

// ---- Model side ---------------------------------------------------------------------------------

void TengeFunction::SetOverTemperature(bool on) {
  // Changes a single bit, so the function number in STATUS is kept.
  if (on)
    registers_.SetBits(tgreg::kStatus, tgreg::kStatusOverTemperature);
  else
    registers_.ClearBits(tgreg::kStatus, tgreg::kStatusOverTemperature);
}

void TengeFunction::SetFirmwareStatus(bool valid, bool bit0) {
  // Rewrites the whole register, so both states must be given each time. Reset() carries the value
  // over.
  registers_.Poke(tgreg::kFwsm,
                  (valid ? tgreg::kFwsmValid : 0) | (bit0 ? tgreg::kFwsmStatusBit0 : 0));
}

void TengeFunction::SetLinkResetVeto(bool on) {
  registers_.Poke(tgreg::kMmngc, on ? tgreg::kMmngcLinkResetVeto : 0);
}

void TengeFunction::SetProbeRegisterWritable(bool writable) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Read by PROBE's write hook, so a change applies from the next write on.
  probe_writable_ = writable;
}

void TengeFunction::FirmwareHoldSemaphore(uint32_t bits) {
  bits &= tgreg::kSwsmSmbi | tgreg::kSwsmSwesmbi;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Remembered so that Reset() can take the semaphores again.
    firmware_semaphores_ |= bits;
  }
  // Called with mutex_ released. Reset() takes mutex_ while the register file's lock is held, so
  // calling the register file with mutex_ held would take the two locks in the opposite order and
  // could deadlock.
  registers_.HoldSemaphore(tgreg::kSwsm, bits);
}

void TengeFunction::FirmwareReleaseSemaphore(uint32_t bits) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Forgotten before the bits are released, so a later reset does not take them again.
    firmware_semaphores_ &= ~bits;
  }
  registers_.ReleaseSemaphore(tgreg::kSwsm, bits);
}

void TengeFunction::SetRegisterSemaphoreStuck(bool stuck) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept as a flag as well, since Reset() has to hold the bit again after clearing the
    // registers.
    regsmp_stuck_ = stuck;
  }
  if (stuck)
    registers_.HoldSemaphore(tgreg::kSwFwSync, tgreg::kSyncRegisterSemaphore);
  else
    registers_.ReleaseSemaphore(tgreg::kSwFwSync, tgreg::kSyncRegisterSemaphore);
}

void TengeFunction::SetResetStuck(bool stuck) {
  // Set as a fault on CTRL in the register file, with no flag in this class; kNone lifts it.
  registers_.SetFault(tgreg::kCtrl, stuck ? RegisterFault::kStuckBusy : RegisterFault::kNone);
}

void TengeFunction::SetEepromFields(bool present, unsigned size_code, bool address16) {
  // The size code is cut to four bits so that it cannot spill into the neighbouring fields.
  uint64_t fields = (present ? tgreg::kEecPresent : 0) | (address16 ? tgreg::kEecAddress16 : 0) |
                    uint64_t{size_code & 0xF} << tgreg::kEecSizeShift;
  const uint64_t mask = tgreg::kEecPresent | tgreg::kEecAddress16 | tgreg::kEecSizeMask;
  // Peek runs the control register's read hook; the flash-update count is not running here.
  registers_.Poke(tgreg::kEec, (registers_.Peek(tgreg::kEec) & ~mask) | fields);
}

TengeNvrPhy& TengeFunction::AttachNvrPhy(SerialFlashConfig flash) {
  // Attaching again destroys the earlier PHY, so a reference returned before is no longer valid.
  // From here on MdioCycle sends the NVR registers' cycles to the new one.
  nvr_phy_ = std::make_unique<TengeNvrPhy>(std::move(flash), now_);
  return *nvr_phy_;
}

TengeI2cEepromPhy& TengeFunction::AttachI2cEepromPhy(uint8_t address) {
  // Asking again for the same address returns the existing PHY with the state it has.
  if (i2c_phy_ != nullptr && i2c_phy_->Address() == address) return *i2c_phy_;  // the board's own
  i2c_phy_ = std::make_unique<TengeI2cEepromPhy>(address);
  i2c_.Attach(i2c_phy_.get());
  return *i2c_phy_;
}

unsigned TengeFunction::Resets() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts runs of Reset(), so a CTRL reset that has not completed is not included.
  return resets_;
}

}  // namespace sim
