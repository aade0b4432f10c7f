// The shared-flash gigabit controller: registers, shadow RAM and the commit that erases the flash
// only under the right opcodes, its description keys and registration.
#include "sim/hw/models/gigabit_shared_flash.h"

#include "sim/hw/physmem.h"
#include "sim/machine/clock.h"

namespace sim {

namespace {

// The erase commands of the fitted part follow from the opcode register value it obeys; erases
// and programs take no time, so a trial's reads never meet a busy part.
SerialFlashConfig SharedFlashPartConfig(uint32_t size, uint32_t opcodes) {
  SerialFlashConfig config;
  config.name = "shared gigabit flash";
  config.size = size;
  config.answers_jedec = false;
  config.byte_program_us = 0;
  const uint32_t sector = (opcodes & gbshared::kFlopSmallSectors) ? 0x1000 : 0x100;
  // Opcodes 0x12060 give 0x20 as the sector erase and 0x60 as the second one. The sector erase
  // must stay first, because Commit takes its step from entry 0.
  config.erase_ops = {{static_cast<uint8_t>(opcodes >> 8), sector, 0},
                      {static_cast<uint8_t>(opcodes), 0, 0}};
  return config;
}

uint32_t SharedFlashSizeCode(uint32_t size) {
  // Finds the smallest code whose 128 << code reaches the size: 0x2000 gives 6 and 0x100000 gives
  // 13. The limit of 15 ends the loop for larger sizes.
  uint32_t code = 0;
  while ((128u << code) < size && code < 15) ++code;
  return code;
}

}  // namespace

GigabitSharedFlashFunction::GigabitSharedFlashFunction(const GigabitSharedFlashSetup& setup,
                                                       RegisterFile::Clock now_us)
    : opcodes_(setup.opcodes),
      part_(SharedFlashPartConfig(setup.flash_size, setup.opcodes), now_us),
      window_(part_,
              [this] {
                // Evaluated when the window asks, so a change of EECD's write field opens or shuts
                // flash writes without any further step.
                return (registers_.Peek(gbshared::kEecd) & gbshared::kEecdWriteField) ==
                       gbshared::kEecdWriteEnabled;
              }),
      registers_("gigabit shared-flash registers", setup.bar_size, now_us),
      shadow_(gbshared::kShadowRamWords, 0xFFFF) {
  // Both the read and the write register go through these to the shadow RAM. The flash itself does
  // not change until a commit.
  access_.read = [this](uint32_t word) { return ShadowWord(word); };
  access_.write = [this](uint32_t word, uint16_t value) { SetShadowWord(word, value); };

  std::vector<RegisterDef> table;
  RegisterDef eecd{.name = "EECD",
                   .offset = gbshared::kEecd,
                   .reset = gbshared::kEecdFlashType | gbshared::kEecdUnlocked |
                            SharedFlashSizeCode(setup.flash_size) << gbshared::kEecdSizeShift,
                   .write_mask = ~uint64_t{gbshared::kEecdFlashType | gbshared::kEecdGrant}};
  // The grant is worked out from the request bit at each read, so software that asks for access
  // has it at its next read.
  eecd.on_read = [](RegisterFile&, uint64_t stored) {
    return (stored & gbshared::kEecdRequest) ? stored | gbshared::kEecdGrant
                                             : stored & ~uint64_t{gbshared::kEecdGrant};
  };
  eecd.on_write = [this](RegisterFile& file, uint64_t, uint64_t value) {
    if ((value & gbshared::kEecdCommit) == 0) return;
    // Cleared before the commit, which runs to its end inside this write, so software that polls
    // the bit finds it done.
    file.ClearBits(gbshared::kEecd, gbshared::kEecdCommit);
    // The opcodes are taken at this moment, so software has to write FLOP before it sets the
    // commit bit.
    Commit(static_cast<uint32_t>(file.Peek(gbshared::kFlop)));
  };
  table.push_back(eecd);
  table.push_back(EerdRegister(gbshared::kEerd, access_, gbshared::kEerdPolls));
  // The write register reads done while idle: software waits for that before each word.
  RegisterDef eewr = ShadowRamWriteRegister(gbshared::kEewr, access_, gbshared::kEewrPolls);
  eewr.reset = nvmrw::kDone;
  table.push_back(eewr);
  RegisterDef fla{.name = "FLA", .offset = gbshared::kFla};
  fla.on_read = [this](RegisterFile&, uint64_t stored) {
    // Grant, busy and erase are dropped from the stored value. The first two are set again from
    // the request bit and the part's state, and erase never reads back as set.
    uint64_t value =
        (stored & ~uint64_t{gbshared::kFlaGrant | gbshared::kFlaBusy | gbshared::kFlaErase}) |
        gbshared::kFlaDataIn;
    if (stored & gbshared::kFlaRequest) value |= gbshared::kFlaGrant;
    if (part_.Busy()) value |= gbshared::kFlaBusy;
    return value;
  };
  fla.on_write = [this](RegisterFile&, uint64_t, uint64_t value) {
    if (value & gbshared::kFlaErase) (void)part_.ControllerErase(0, 0, 0);
  };
  table.push_back(fla);
  table.push_back({.name = "FLOP", .offset = gbshared::kFlop});
  registers_.DeclareTable(table);
}

uint16_t GigabitSharedFlashFunction::ShadowWord(uint32_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Words past the end read as 0xFFFF, the same value the shadow RAM starts with.
  return word < shadow_.size() ? shadow_[word] : 0xFFFF;
}

void GigabitSharedFlashFunction::SetShadowWord(uint32_t word, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Writes past the end are dropped.
  if (word < shadow_.size()) shadow_[word] = value;
}

unsigned GigabitSharedFlashFunction::Commits() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commits_;
}

unsigned GigabitSharedFlashFunction::ErasingCommits() {
  std::lock_guard<std::mutex> lock(mutex_);
  return erasing_commits_;
}

// The controller erases bank 0 with the opcode register's sector erase and programs the shadow
// RAM into it. A part that does not know the opcodes ignores the erase, and the program can then
// only clear bits.
void GigabitSharedFlashFunction::Commit(uint32_t flop) {
  // The loop below fills two bytes per shadow word, so the bank must be at least twice as many
  // bytes as there are words.
  std::vector<uint8_t> bytes(gbshared::kBankBytes);
  bool erases = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++commits_;
    // Only the bits under the compare mask must agree with the fitted part's opcodes; a difference
    // elsewhere still erases.
    erases = (flop & gbshared::kFlopCompared) == (opcodes_ & gbshared::kFlopCompared);
    if (erases) ++erasing_commits_;
    // The words are copied under the lock, low byte first (0x1234 becomes 34 12), and the flash
    // work then runs without it.
    for (uint32_t word = 0; word < gbshared::kShadowRamWords; ++word) {
      bytes[2 * word] = static_cast<uint8_t>(shadow_[word]);
      bytes[2 * word + 1] = static_cast<uint8_t>(shadow_[word] >> 8);
    }
  }
  if (erases) {
    // The step is the part's own sector size, 256 bytes or 4K, so that the erases cover the whole
    // bank before it is programmed.
    const uint32_t sector = part_.Config().erase_ops[0].size;
    for (uint32_t at = 0; at < gbshared::kBankBytes; at += sector)
      (void)part_.ControllerErase(at, sector, 0);
  }
  (void)part_.ControllerProgram(0, bytes.data(), gbshared::kBankBytes, 0);
}

namespace {

GigabitSharedFlashSetup ReadSetup(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  GigabitSharedFlashSetup s;
  s.bar_size = f.bars[0].size;
  s.flash_size = static_cast<uint32_t>(r.Number("flash_size", 0x100000, 0x2000));
  // A power of two shares no bit with itself minus one: 0x2000 passes, while 0x3000 & 0x2FFF
  // leaves 0x2000 and is refused.
  if (s.flash_size < 0x2000 || (s.flash_size & (s.flash_size - 1)) != 0)
    r.Fail("flash_size", "is a power of two from 0x2000 to 0x100000");
  s.opcodes = static_cast<uint32_t>(r.Number("flash_opcodes", 0xFFFFFFFF, 0x12060));
  return s;
}

// ReadSetup is called for its failures alone, so a bad key is reported by the check and not first
// when the devices are built.
void CheckSharedFlashFunction(const pci::FunctionDescription& f) {
  const pci::BarDescription& bar0 = f.bars[0];
  if (!bar0.present || bar0.kind == PciBarKind::kIo || bar0.size < 0x20000)
    pci::Fail(f.section, "model",
              "needs bar0 as a memory BAR of at least 128K for the device's registers");
  const pci::BarDescription& bar1 = f.bars[1];
  if (!bar1.present || bar1.kind == PciBarKind::kIo)
    pci::Fail(f.section, "model", "needs bar1 as a memory BAR for the flash window");
  (void)ReadSetup(f);
}

// The constant exists for its initialiser, which registers the model during static initialisation,
// before a description can name it.
const bool kGigabitSharedFlashRegistered = RegisterDeviceModel({
    .name = kGigabitSharedFlashModel,
    .keys = {"flash_size", "flash_opcodes"},
    .check = CheckSharedFlashFunction,
    .factory = [](Machine& machine, const std::vector<pci::FunctionDescription>& functions)
        -> std::unique_ptr<ModelDevices> {
      return std::make_unique<GigabitSharedFlashModels>(machine, functions);
    },
});

}  // namespace

GigabitSharedFlashModels::GigabitSharedFlashModels(
    Machine& machine, const std::vector<pci::FunctionDescription>& functions)
    : machine_(machine) {
  Clock& clock = machine.Get<Clock>();
  // Holds the clock by reference, so the machine's clock must outlive every function built here.
  RegisterFile::Clock now = [&clock] { return clock.NowMicroseconds(); };
  for (const auto& f : functions)
    functions_[f.location] = std::make_unique<GigabitSharedFlashFunction>(ReadSetup(f), now);
}

bool GigabitSharedFlashModels::Attach() {
  // May be called again: once everything is mapped it returns at once, and until then each call
  // retries.
  std::lock_guard<std::mutex> lock(mutex_);
  if (attached_) return true;
  PhysicalMemory& memory = machine_.Get<PhysicalMemory>();
  PciBus& bus = machine_.Get<PciBus>();
  bool ok = true;
  auto add = [&](const PciLocation& at, unsigned index, MmioHandler& handler) {
    auto bar = bus.Bar(at, index);
    if (!bar || bar->address == 0) return false;  // not programmed: software cannot reach it
    uint64_t base = 0;
    // A window mapped by an earlier, partly failed call counts as success; adding it again would
    // collide with itself.
    if (memory.FindMmio(bar->address, &base) == &handler) return true;
    return memory.AddMmio(bar->address, bar->size, &handler);
  };
  // A failure does not end the loop, so every window that can be mapped is.
  for (auto& [at, function] : functions_) {
    if (!add(at, 0, function->Registers())) ok = false;
    if (!add(at, 1, function->Window())) ok = false;
  }
  // Remembered only when all windows are in place, so a BAR programmed later is picked up by the
  // next call.
  attached_ = ok;
  return ok;
}

GigabitSharedFlashFunction* GigabitSharedFlashModels::Find(const PciLocation& at) {
  auto it = functions_.find(at);
  return it == functions_.end() ? nullptr : it->second.get();
}

GigabitSharedFlashModels* FindGigabitSharedFlashModels(Machine& machine) {
  return machine.Get<DeviceModels>().Find<GigabitSharedFlashModels>(kGigabitSharedFlashModel);
}

}  // namespace sim
