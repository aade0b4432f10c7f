// The switch host-interface model's place in the machine: its description keys and their checks,
// its registration, and its functions built from the sections that name it and attached to
// physical memory (register window at bar0, MSI-X region at bar2, global window at bar4) and to
// their configuration space.
#include <cstdio>
#include <stdexcept>

#include "sim/hw/models/switch_host.h"
#include "sim/hw/physmem.h"
#include "sim/machine/clock.h"

namespace sim {

namespace {

constexpr uint16_t kSwitchPf = 0x15A4, kSwitchVf = 0x15A5;

// Six hex bytes and five separators make 11 conversions, as %n is not counted. Comparing used with
// the text's size rejects trailing characters, and each separator may be either '-' or ':'.
std::array<uint8_t, 6> SwitchMac(const pci::SectionReader& r, const std::string& text) {
  std::array<unsigned, 6> b{};
  char s[5] = {};
  int used = 0;
  const int n = std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x%n", &b[0], &s[0], &b[1],
                            &s[1], &b[2], &s[2], &b[3], &s[3], &b[4], &s[4], &b[5], &used);
  bool ok = n == 11 && used == static_cast<int>(text.size());
  for (char c : s) ok = ok && (c == '-' || c == ':');
  if (!ok) r.Fail("mac_address", "'" + text + "' is not a MAC address (such as 02-00-4F-A3-00-00)");
  std::array<uint8_t, 6> mac{};
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
  return mac;
}

// Runs twice for a function: from CheckSwitchFunction for its checks alone, and from the
// SwitchHostModels constructor for the values.
SwitchHostFunction::Settings ReadSwitchSettings(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  SwitchHostFunction::Settings s;
  s.pf = f.device == kSwitchPf;
  // The default address is built from the location, so functions that differ in bus, device or
  // function get different addresses. Bus 3, device 0, function 1 gives 02-00-15-03-00-01. A
  // mac_address key replaces it.
  s.mac = {0x02, 0x00, 0x15, f.location.bus, f.location.device, f.location.function};
  if (auto text = r.Text("mac_address")) s.mac = SwitchMac(r, *text);
  s.global_access = r.Flag("global_access", s.pf);
  s.pcie_speed = static_cast<uint32_t>(r.Number("pcie_speed", 8000, 8000));
  if (s.pcie_speed != 2500 && s.pcie_speed != 5000 && s.pcie_speed != 8000)
    r.Fail("pcie_speed", "is not 2500, 5000 or 8000");
  s.pcie_width = static_cast<uint32_t>(r.Number("pcie_width", 8, 8));
  if (s.pcie_width != 1 && s.pcie_width != 2 && s.pcie_width != 4 && s.pcie_width != 8)
    r.Fail("pcie_width", "is not 1, 2, 4 or 8");
  s.ari = r.Flag("ari", true);
  s.emulation = r.Flag("emulation", false);
  // Function 1 defaults to VF index 0, function 2 to index 1. Function 0 also gets 0, which avoids
  // an unsigned wrap. The index picks the VF's mailbox on the card.
  s.vf_index = static_cast<uint32_t>(
      r.Number("vf_index", 63, f.location.function > 0 ? f.location.function - 1u : 0));
  s.vf_queues = static_cast<uint32_t>(r.Number("vf_queues", 16, 4));
  if (s.vf_queues == 0) r.Fail("vf_queues", "is not 1 to 16");
  s.lport_map = static_cast<uint32_t>(r.Number("lport_map", 0xFFFFFFFF, 0xFF007000));
  s.complete_after = ReadCompleteAfter(r, {"spi", "part", "queue"});
  return s;
}

// Read apart from the other settings because the flash belongs to the card, which has to exist
// before any of its functions.
std::string SwitchFlashPart(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  const std::string part = r.Text("flash_part").value_or("winbond");
  if (part != "winbond" && part != "dataflash" && part != "dataflash-512" && part != "none")
    r.Fail("flash_part", "is not winbond, dataflash, dataflash-512 or none");
  return part;
}

void CheckSwitchFunction(const pci::FunctionDescription& f) {
  if (f.device != kSwitchPf && f.device != kSwitchVf)
    pci::Fail(f.section, "model",
              std::string("the ") + kSwitchHostModel + " model serves devices 0x15A4 and 0x15A5");
  const pci::BarDescription& bar0 = f.bars[0];
  if (!bar0.present || bar0.kind == PciBarKind::kIo || bar0.size < swreg::kRegisterWindowBytes)
    pci::Fail(f.section, "model",
              "needs bar0 as a memory BAR of at least 4M for the register window");
  // Both results are dropped; the calls are here so that bad values are reported at check time,
  // before any device is built.
  ReadSwitchSettings(f);
  SwitchFlashPart(f);
}

// Clearing the function number gives all functions of one device the same key in cards_, which is
// how they come to share a card.
PciLocation SwitchCardOf(PciLocation at) {
  at.function = 0;
  return at;
}

// Registration happens as a side effect of initialising this constant. The key list names what
// ReadSwitchSettings and SwitchFlashPart ask for, so a new key has to be added in both places.
const bool kSwitchHostRegistered = RegisterDeviceModel({
    .name = kSwitchHostModel,
    .keys = {"mac_address", "global_access", "pcie_speed", "pcie_width", "ari", "emulation",
             "flash_part", "vf_index", "vf_queues", "lport_map", "complete_after"},
    .check = CheckSwitchFunction,
    .factory = [](Machine& machine, const std::vector<pci::FunctionDescription>& functions)
        -> std::unique_ptr<ModelDevices> {
      return std::make_unique<SwitchHostModels>(machine, functions);
    },
});

}  // namespace

SwitchHostModels::SwitchHostModels(Machine& machine,
                                   const std::vector<pci::FunctionDescription>& functions)
    : machine_(machine) {
  Clock& clock = machine.Get<Clock>();
  // Holds the clock by reference and is handed to every card and function, so the clock must
  // outlive them.
  RegisterFile::Clock now = [&clock] { return clock.NowMicroseconds(); };
  for (const auto& f : functions) {
    const PciLocation card = SwitchCardOf(f.location);
    auto it = cards_.find(card);
    if (it == cards_.end()) {
      // The card's flash is the one its PF describes (or the first function's).
      it = cards_.emplace(card, std::make_unique<SwitchHostCard>(SwitchFlashPart(f), now)).first;
    }
    // The function keeps a reference to its card, which stays valid as cards_ grows because the
    // card itself is on the heap.
    functions_[f.location] =
        std::make_unique<SwitchHostFunction>(*it->second, ReadSwitchSettings(f), now);
    // Only a PF lends the card its registers and its completion delay. The card gets a bare
    // pointer; the function still owns the register file.
    if (functions_[f.location]->Config().pf) {
      it->second->SetPfRegisters(&functions_[f.location]->Registers());
      it->second->SetCompleteAfter(functions_[f.location]->Config().complete_after);
    }
    // Only a PF has a manager, hence the null check. With emulation set, the manager is silenced
    // and leaves the PF's headers unanswered.
    if (functions_[f.location]->Manager() != nullptr && functions_[f.location]->Config().emulation)
      functions_[f.location]->Manager()->SetSilent(true);
  }
}

SwitchHostModels::~SwitchHostModels() = default;

// May be called again after a failure: attached_ is set only once everything is in place, and
// place accepts regions that an earlier call already mapped.
bool SwitchHostModels::Attach() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (attached_) return true;
  PhysicalMemory& memory = machine_.Get<PhysicalMemory>();
  PciBus& bus = machine_.Get<PciBus>();
  bool ok = true;
  auto place = [&](const PciLocation& at, unsigned index, MmioHandler* handler, uint64_t size) {
    auto bar = bus.Bar(at, index);
    if (!bar || bar->address == 0) return index != 0;  // only the register window is required
    uint64_t base = 0;
    if (memory.FindMmio(bar->address, &base) == handler) return true;
    // Maps the smaller of the two sizes, so the handler never reaches past its BAR or past the
    // region it models.
    return memory.AddMmio(bar->address, std::min<uint64_t>(bar->size, size), handler);
  };
  for (auto& [at, function] : functions_) {
    // A function not on the bus makes the result false, but the others are still attached.
    if (!bus.Find(at)) {
      ok = false;
      continue;
    }
    function->SetMemory(&memory);
    // place stands before "&& ok" on purpose: the other way round, an earlier failure would skip
    // the remaining mappings.
    ok = place(at, 0, &function->Registers(), swreg::kRegisterWindowBytes) && ok;
    ok = place(at, 2, &function->Msix(), swreg::kMsixBytes) && ok;
    if (function->Config().global_access)
      ok = place(at, 4, &function->Card().Global(), swreg::kGlobalBytes) && ok;
    // These three ranges match the words ConfigRead answers: 0x74 to 0x83, 0xB0 and 0x190. A word
    // added there needs its range here too.
    bus.SetConfigHandler(at, 0x74, 0x10, function.get());
    bus.SetConfigHandler(at, 0xB0, 4, function.get());
    bus.SetConfigHandler(at, 0x190, 4, function.get());
  }
  attached_ = ok;
  return ok;
}

// Returns null for an unknown location. The function remains owned by this object, so the pointer
// must not outlive it.
SwitchHostFunction* SwitchHostModels::Find(const PciLocation& at) {
  auto it = functions_.find(at);
  return it == functions_.end() ? nullptr : it->second.get();
}

SwitchHostModels* FindSwitchHostModels(Machine& machine) {
  return machine.Get<DeviceModels>().Find<SwitchHostModels>(kSwitchHostModel);
}

}  // namespace sim
