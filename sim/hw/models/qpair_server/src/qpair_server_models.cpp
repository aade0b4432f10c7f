// The queue-pair NIC model's place in the machine: its description keys and their checks, its
// registration, and its devices built from the functions that name it and attached at each
// function's bar0.
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>

#include "sim/hw/models/qpair_server.h"
#include "sim/hw/physmem.h"
#include "sim/machine/clock.h"

namespace sim {

namespace {

// Turns the functions whose description names this model into devices. The check callback
// validates one function at a time and parses its keys; the factory later parses the same keys
// again while building QpairNicModels. That constructor groups functions by segment, bus and
// device, makes one card for each group, and gives each described function a QpairFunction bound
// to its group's card. Attach then maps each function's registers at the address the bus reports
// for its bar0, and may be repeated until it succeeds.
struct QpairSettings {
  std::optional<std::array<uint8_t, 6>> mac;
  std::optional<uint8_t> phy_type;
  bool link = true;
  bool eeprom_blank = false, flash_blank = false;
  std::optional<CompleteAfter> complete_after;
};

// A good address makes 11 conversions, six bytes and five separators; %n stores the characters
// consumed but is not counted.
std::array<uint8_t, 6> ParseQpairMac(const pci::SectionReader& r, const std::string& text) {
  std::array<unsigned, 6> b{};
  char s[5] = {};
  int used = 0;
  const int n = std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x%n", &b[0], &s[0], &b[1],
                            &s[1], &b[2], &s[2], &b[3], &s[3], &b[4], &s[4], &b[5], &used);
  // "2-00-4F-B0-00-00" also makes 11 conversions but has only 16 characters, so the length test
  // refuses it. Comparing used with the size refuses text left over after the last byte.
  bool ok = n == 11 && used == static_cast<int>(text.size()) && text.size() == 17;
  for (char c : s) ok = ok && (c == '-' || c == ':');
  if (!ok)
    r.Fail("mac_address", "'" + text + "' is not a MAC address (such as 02-00-4F-B0-00-00)");
  if (b[0] & 1) r.Fail("mac_address", "a station address must not have the multicast bit");
  std::array<uint8_t, 6> mac{};
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
  return mac;
}

// "blank" or "image" (the default).
bool ReadBlank(const pci::SectionReader& r, const std::string& key) {
  auto text = r.Text(key);
  if (!text || *text == "image") return false;
  if (*text == "blank") return true;
  r.Fail(key, "'" + *text + "' is neither 'image' nor 'blank'");
}

// An absent mac_address or phy_type stays empty here, which lets the card's own default stand when
// the constructor copies the settings over.
QpairSettings ReadQpairSettings(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  QpairSettings s;
  if (auto text = r.Text("mac_address")) s.mac = ParseQpairMac(r, *text);
  if (auto type = r.Number("phy_type", 10)) {
    if (*type == 0) r.Fail("phy_type", "is a PHY type from 1 to 10");
    s.phy_type = static_cast<uint8_t>(*type);
  }
  s.link = r.Flag("link", true);
  s.eeprom_blank = ReadBlank(r, "eeprom");
  s.flash_blank = ReadBlank(r, "flash");
  // These names must match the ones SetCompleteAfter compares against; a name listed only here
  // would be accepted and then delay nothing.
  s.complete_after =
      ReadCompleteAfter(r, {"ready", "flash", "fifo", "status", "transmit", "receive"});
  return s;
}

void CheckQpairFunction(const pci::FunctionDescription& f) {
  const pci::BarDescription& bar0 = f.bars[0];
  if (!bar0.present || bar0.kind == PciBarKind::kIo || bar0.size < qpreg::kRegisterSetBytes)
    pci::Fail(f.section, "model", "needs bar0 as a memory BAR of at least 4K for the registers");
  if (f.location.function > 1)
    pci::Fail(f.section, "model",
              std::string("the ") + kQpairServerModel + " model serves PCI functions 0 and 1");
  if (f.vendor != 0x1678 || (f.device != 0x0100 && f.device != 0x0110))
    pci::Fail(f.section, "model",
              std::string("the ") + kQpairServerModel +
                  " model serves vendor 0x1678 with devices 0x0100 and 0x0110");
  // The result is dropped: the call is made for its failures, so a bad key is reported at the
  // check and not first while devices are being built.
  ReadQpairSettings(f);
}

// Gives the key that the functions of one card share: functions 0 and 1 of bus 3, device 0 both
// map to function 0 there.
PciLocation QpairFunctionZero(PciLocation at) {
  at.function = 0;
  return at;
}

const bool kQpairServerRegistered = RegisterDeviceModel({
    .name = kQpairServerModel,
    .keys = {"mac_address", "phy_type", "link", "eeprom", "flash", "complete_after"},
    .check = CheckQpairFunction,
    .factory = [](Machine& machine, const std::vector<pci::FunctionDescription>& functions)
        -> std::unique_ptr<ModelDevices> {
      return std::make_unique<QpairNicModels>(machine, functions);
    },
});

}  // namespace

// Bus 3, device 0 in segment 0 gives "nic/qpair-0000-03-00.eeprom". The function number is left
// out because the EEPROM belongs to the whole card.
std::string QpairEepromPath(Machine& machine, const PciLocation& function_zero) {
  char name[64];
  std::snprintf(name, sizeof name, "nic/qpair-%04x-%02x-%02x.eeprom", function_zero.segment,
                function_zero.bus, function_zero.device);
  return machine.StatePath(name);
}

QpairNicModels::QpairNicModels(Machine& machine,
                               const std::vector<pci::FunctionDescription>& functions)
    : machine_(machine) {
  struct CardPlan {
    QpairCardContent content;
    bool eeprom_blank = false, flash_blank = false;
    std::array<bool, 2> link = {true, true};
    std::optional<CompleteAfter> complete_after;
  };
  std::map<PciLocation, CardPlan> plans;
  for (const auto& f : functions) {
    const QpairSettings s = ReadQpairSettings(f);
    const PciLocation zero = QpairFunctionZero(f.location);
    auto [it, fresh] = plans.try_emplace(zero);
    CardPlan& plan = it->second;
    // The default address carries the bus and device, so bus 3, device 0 gets 02-00-02-03-00-00.
    // It is set only when the plan is new, or function 1 would overwrite a mac_address already
    // taken from function 0.
    if (fresh) plan.content.mac = {0x02, 0x00, 0x02, zero.bus, zero.device, 0x00};
    plan.link[f.location.function & 1] = s.link;
    // The link key is kept for each port, but the card-wide keys count only on function 0; on
    // function 1 they are checked and then have no effect.
    if (f.location.function == 0) {
      if (s.mac) plan.content.mac = *s.mac;
      if (s.phy_type) plan.content.phy_type = *s.phy_type;
      plan.eeprom_blank = s.eeprom_blank;
      plan.flash_blank = s.flash_blank;
      plan.complete_after = s.complete_after;
    }
  }
  Clock& clock = machine.Get<Clock>();
  // The lambda holds a reference to the machine's clock, so the clock must outlive the cards and
  // functions that are given it.
  RegisterFile::Clock now = [&clock] { return clock.NowMicroseconds(); };
  for (auto& [zero, plan] : plans) {
    std::vector<uint16_t> image = plan.eeprom_blank ? std::vector<uint16_t>(qpnvm::kWords, 0xFFFF)
                                                    : BuildQpairEepromImage(plan.content);
    cards_[zero] = std::make_unique<QpairCard>(
        machine,
        std::make_unique<NvmImageFile>(QpairEepromPath(machine, zero), image, "queue-pair NIC"),
        plan.content, plan.flash_blank, plan.link, now);
    cards_[zero]->SetCompleteAfter(plan.complete_after);
  }
  // Cards must be built before this loop, since at() throws for a missing key. The first loop
  // planned a card for each function, even when only function 1 is described.
  for (const auto& f : functions)
    functions_[f.location] = std::make_unique<QpairFunction>(
        *cards_.at(QpairFunctionZero(f.location)), f.location.function, now);
}

QpairNicModels::~QpairNicModels() = default;

void QpairNicModels::DriverDelay() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [at, card] : cards_) card->DriverDelay();
}

// One function without an address does not stop the others from being mapped. The call then
// returns false and leaves attached_ unset, so a later call tries again.
bool QpairNicModels::Attach() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (attached_) return true;
  PhysicalMemory& memory = machine_.Get<PhysicalMemory>();
  PciBus& bus = machine_.Get<PciBus>();
  bool ok = true;
  for (auto& [at, function] : functions_) {
    auto bar = bus.Bar(at, 0);
    if (!bar || bar->address == 0) {
      ok = false;
      continue;
    }
    RegisterFile& file = function->Registers();
    uint64_t base = 0;
    // On a repeated call, a function mapped by an earlier, partly failed call is found here and
    // not added twice.
    if (memory.FindMmio(bar->address, &base) != &file &&
        !memory.AddMmio(bar->address, file.Size(), &file))
      ok = false;
  }
  attached_ = ok;
  return ok;
}

QpairFunction* QpairNicModels::Find(const PciLocation& at) {
  auto it = functions_.find(at);
  return it == functions_.end() ? nullptr : it->second.get();
}

QpairNicModels* FindQpairNicModels(Machine& machine) {
  return machine.Get<DeviceModels>().Find<QpairNicModels>(kQpairServerModel);
}

}  // namespace sim
