// The 10 GbE server NIC model's place in the machine: its description keys and their checks, its
// registration, and its devices built from the functions that name it and attached to physical
// memory (register set and flash window at each function's bar0), to the function's
// configuration window and to its I/O BAR.
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>

#include "sim/hw/models/tenge_server.h"
#include "sim/hw/physmem.h"
#include "sim/machine/clock.h"

namespace sim {

namespace {

// What a function's own keys say.
struct TengeSettings {
  // An unset optional means the key was absent, and the constructor then keeps its default.
  std::optional<std::array<uint8_t, 6>> mac_address;
  std::string vpd_product, vpd_serial;  // the card's (read from function 0); empty: defaults
  std::optional<uint32_t> nvm_words;
  std::optional<TengeModuleKind> module;
  std::optional<TengeLinkPartner> partner;
};

// The match is exact and case-sensitive. "none" is a kind of its own, an explicitly empty cage,
// while nullopt means the text is unknown.
std::optional<TengeModuleKind> ModuleKindOf(const std::string& text) {
  static const std::map<std::string, TengeModuleKind> kinds = {
      {"none", TengeModuleKind::kNone},
      {"dual-rate", TengeModuleKind::kDualRate},
      {"short-reach", TengeModuleKind::kShortReach},
      {"long-reach", TengeModuleKind::kLongReach},
      {"1000base-t", TengeModuleKind::k1000BaseT},
      {"direct-attach", TengeModuleKind::kDirectAttach},
      {"qsfp-passive-copper", TengeModuleKind::kQsfpPassiveCopper}};
  auto it = kinds.find(text);
  if (it == kinds.end()) return std::nullopt;
  return it->second;
}

// "10g,1g", "1g", "none".
std::optional<TengeLinkPartner> PartnerOf(const std::string& text) {
  TengeLinkPartner partner;
  if (text == "none") {
    partner.present = false;
    return partner;
  }
  // Clears the default speeds so that only the listed ones remain: "10g,1g" ends as 0x80 | 0x20 =
  // 0xA0.
  partner.speeds = 0;
  size_t start = 0;
  // The bound includes text.size() so that an empty piece is still looked at: "" and "10g," are
  // rejected rather than accepted as shorter lists.
  while (start <= text.size()) {
    const size_t end = text.find(',', start);
    const std::string speed = text.substr(start, end == std::string::npos ? end : end - start);
    if (speed == "10g")
      partner.speeds |= 0x80;
    else if (speed == "1g")
      partner.speeds |= 0x20;
    else if (speed == "100m")
      partner.speeds |= 0x8;
    else
      return std::nullopt;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return partner;
}

// "02-00-4F-A3-00-00" or "02:00:4f:a3:00:00".
std::array<uint8_t, 6> ParseStationAddress(const pci::SectionReader& r, const std::string& text) {
  std::array<unsigned, 6> b{};
  char s[5] = {};
  int used = 0;
  const int n = std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x%n", &b[0], &s[0], &b[1],
                            &s[1], &b[2], &s[2], &b[3], &s[3], &b[4], &s[4], &b[5], &used);
  // sscanf does not count %n, so a full match returns 11: six bytes and five separators. Comparing
  // used with the size rules out trailing text, and the length of 17 rejects shortened bytes such
  // as "2-0-4F-A3-0-0".
  bool ok = n == 11 && used == static_cast<int>(text.size()) && text.size() == 17;
  // Each separator is checked by itself, so dashes and colons may be mixed.
  for (char c : s) ok = ok && (c == '-' || c == ':');
  if (!ok)
    r.Fail("mac_address", "'" + text +
                              "' is not a MAC address (six hexadecimal bytes such as "
                              "02-00-4F-A3-00-00)");
  if (b[0] & 1)
    r.Fail("mac_address",
           "a station address must not have the multicast bit (bit 0 of the "
           "first byte)");
  std::array<uint8_t, 6> mac{};
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
  return mac;
}

// Parses and checks one function's keys. CheckTengeFunction calls it for the checks alone, and the
// TengeNicModels constructor calls it again for the values, so both apply the same rules.
TengeSettings ReadTengeSettings(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  TengeSettings s;
  if (auto text = r.Text("mac_address")) s.mac_address = ParseStationAddress(r, *text);
  // A missing key and an empty text come out the same here, and both select the default.
  s.vpd_product = r.Text("vpd_product").value_or("");
  s.vpd_serial = r.Text("vpd_serial").value_or("");
  // BuildTengeNvmImage throws when the product data outgrow their area; these limits report an
  // overlong text earlier, under its own key.
  if (s.vpd_product.size() > 200) r.Fail("vpd_product", "is longer than 200 characters");
  if (s.vpd_serial.size() > 64) r.Fail("vpd_serial", "is longer than 64 characters");
  if (auto text = r.Text("sfp_module")) {
    s.module = ModuleKindOf(*text);
    if (!s.module)
      r.Fail("sfp_module", "'" + *text +
                               "' is not a module kind (dual-rate, short-reach, long-reach, "
                               "1000base-t, direct-attach, qsfp-passive-copper or none)");
  }
  if (auto text = r.Text("link_partner")) {
    s.partner = PartnerOf(*text);
    if (!s.partner)
      r.Fail("link_partner", "'" + *text + "' is not a list of speeds (10g, 1g, 100m) or none");
  }
  if (auto text = r.Text("nvm_words")) {
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so "0x1000" is 4096.
    const unsigned long words = std::strtoul(text->c_str(), &end, 0);
    // Rejects text without digits, trailing characters and sizes out of range. A power of two
    // shares no bit with its predecessor: 4096 & 4095 is 0, while 3000 & 2999 is not.
    // BuildTengeNvmImage demands the same range.
    if (end == text->c_str() || *end != '\0' || words < 1024 || words > 32768 ||
        (words & (words - 1)) != 0)
      r.Fail("nvm_words", "'" + *text + "' is not a power of two from 1024 to 32768");
    s.nvm_words = static_cast<uint32_t>(words);
  }
  return s;
}

void CheckTengeFunction(const pci::FunctionDescription& f) {
  const pci::BarDescription& bar0 = f.bars[0];
  // TengeGenerationOf leaves this value alone for an unknown device, so the BAR is then measured
  // against the 128K register set and the device id is reported further down.
  TengeGeneration bar_generation = TengeGeneration::kT102;
  (void)TengeGenerationOf(f.device, &bar_generation);
  if (!bar0.present || bar0.kind == PciBarKind::kIo ||
      bar0.size < TengeRegisterSetBytes(bar_generation))
    pci::Fail(
        f.section, "model",
        "needs bar0 as a memory BAR of at least 128K (T106: 256K) for the device's registers");
  // The function number indexes the two-entry address arrays of the card's identity, so it must be
  // 0 or 1.
  if (f.location.function > 1)
    pci::Fail(f.section, "model",
              std::string("the ") + kTengeServerModel +
                  " model serves PCI functions 0 and 1 (one port each)");
  TengeGeneration generation;
  if (!TengeGenerationOf(f.device, &generation))
    pci::Fail(f.section, "model",
              std::string("the ") + kTengeServerModel +
                  " model serves devices 0x10F8, 0x10FB, 0x1558, 0x155D and 0x10ED (T102), "
                  "0x1528, 0x155C and 0x1515 (T104), 0x1563 (T106), "
                  "0x15AB, 0x15AA, 0x15AC, 0x15AD and 0x15B2 (T106EM) and "
                  "0x10B6, 0x10DB, 0x10F1, 0x10F4, 0x1508 and 0x150B (T101)");
  // The result is dropped; the call is made so that bad keys are reported during the check.
  ReadTengeSettings(f);
}

// Gives both ports of a card the same key, which is how the constructor finds their shared
// identity and TengeCard.
PciLocation TengeFunctionZero(PciLocation at) {
  at.function = 0;
  return at;
}

// A port without an address of its own: 02-00-01-<bus>-<device>-<function>, locally
// administered; its SAN address has 0x10 added to the last byte.
std::array<uint8_t, 6> DefaultTengeMac(const PciLocation& at, unsigned port) {
  return {0x02, 0x00, 0x01, at.bus, at.device, static_cast<uint8_t>(port)};
}

// Initialising this constant registers the model during static initialisation; the factory then
// builds one TengeNicModels for the whole list of functions.
const bool kTengeServerRegistered = RegisterDeviceModel({
    .name = kTengeServerModel,
    .keys = {"mac_address", "vpd_product", "vpd_serial", "nvm_words", "sfp_module", "link_partner"},
    .check = CheckTengeFunction,
    .factory = [](Machine& machine, const std::vector<pci::FunctionDescription>& functions)
        -> std::unique_ptr<ModelDevices> {
      return std::make_unique<TengeNicModels>(machine, functions);
    },
});

}  // namespace

// One NVM file per card, named by segment, bus and device in hexadecimal; segment 0, bus 3, device
// 0 gives nic/tenge-0000-03-00.nvm. Moving a card to another slot therefore selects another file.
std::string TengeNvmPath(Machine& machine, const PciLocation& function_zero) {
  char name[64];
  std::snprintf(name, sizeof name, "nic/tenge-%04x-%02x-%02x.nvm", function_zero.segment,
                function_zero.bus, function_zero.device);
  return machine.StatePath(name);
}

// Works in three passes: collect each card's identity, build the cards, then build the functions
// on them. The NVM image holds both ports' addresses, so no card can be built until every
// function's keys have been read, in whatever order the functions are listed.
TengeNicModels::TengeNicModels(Machine& machine,
                               const std::vector<pci::FunctionDescription>& functions)
    : machine_(machine) {
  // The cards' identities first: every port's address, the product data of function 0.
  std::map<PciLocation, TengeCardIdentity> identities;
  for (const auto& f : functions) {
    TengeSettings settings = ReadTengeSettings(f);
    PciLocation zero = TengeFunctionZero(f.location);
    auto [it, fresh] = identities.try_emplace(zero);
    TengeCardIdentity& id = it->second;
    // Defaults are filled in only when the card is first seen; doing it for the second function
    // would wipe out an address the first one had configured.
    if (fresh) {
      for (unsigned port = 0; port < 2; ++port) id.mac[port] = DefaultTengeMac(zero, port);
    }
    TengeGenerationOf(f.device, &id.generation);
    if (settings.mac_address) id.mac[f.location.function] = *settings.mac_address;
    // Product, serial and NVM size belong to the card, so these keys have no effect on function 1.
    if (f.location.function == 0) {
      if (!settings.vpd_product.empty()) id.product = settings.vpd_product;
      id.serial = settings.vpd_serial;
      id.words = settings.nvm_words.value_or(TengeT104Like(id.generation) ? 2048 : 4096);
    }
  }
  Clock& clock = machine.Get<Clock>();
  // The closure refers to the machine's clock, which must outlive the cards and functions that
  // keep it.
  RegisterFile::Clock now = [&clock] { return clock.NowMicroseconds(); };
  for (auto& [zero, id] : identities) {
    for (unsigned port = 0; port < 2; ++port) {
      // Derived after the configured addresses are in place, so the SAN address follows them. The
      // addition stays in the last byte without a carry: 0xF8 becomes 0x08.
      id.san_mac[port] = id.mac[port];
      id.san_mac[port][5] = static_cast<uint8_t>(id.san_mac[port][5] + 0x10);
    }
    cards_[zero] = std::make_unique<TengeCard>(
        id.generation,
        std::make_unique<NvmImageFile>(TengeNvmPath(machine, zero), BuildTengeNvmImage(id),
                                       "10 GbE NIC"),
        now);
  }
  for (const auto& f : functions) {
    // at() finds an entry because the first pass made an identity for every function's card. The
    // function receives a reference to the card, so the card must outlive it.
    TengeCard& card = *cards_.at(TengeFunctionZero(f.location));
    functions_[f.location] =
        std::make_unique<TengeFunction>(card, f.location.function, f.device, f.revision, now);
    const TengeSettings settings = ReadTengeSettings(f);
    // Without these keys the function keeps the module and link partner it was constructed with.
    if (settings.module) PlugTengeModule(functions_[f.location]->Module(), *settings.module);
    if (settings.partner) functions_[f.location]->SetLinkPartner(*settings.partner);
    if (card.Flash() != nullptr) {
      TengeFunction* function = functions_[f.location].get();
      // The window asks its own function at the time of use whether flash writes are enabled. It
      // holds a plain pointer, so it must not be used once that function is gone.
      flash_windows_[f.location] = std::make_unique<SerialFlashWindow>(
          *card.Flash(), [function] { return function->FlashWritesEnabled(); });
    }
  }
}

// The regions stay registered: physical memory may be gone before the models, and both go with
// the machine.
TengeNicModels::~TengeNicModels() = default;

// Maps each function's registers and flash and installs its configuration and I/O handlers. It
// returns false while any function could not be fully attached and may be called again, for
// example once the BARs are programmed; after a complete success further calls do nothing.
bool TengeNicModels::Attach() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (attached_) return true;
  PhysicalMemory& memory = machine_.Get<PhysicalMemory>();
  PciBus& bus = machine_.Get<PciBus>();
  bool ok = true;
  for (auto& [at, function] : functions_) {
    auto info = bus.Find(at);
    auto bar = bus.Bar(at, 0);
    // The loop goes on to the other functions, so one unprogrammed port does not hold back its
    // neighbour.
    if (!info || !bar || bar->address == 0) {
      ok = false;  // not programmed: software cannot reach it either
      continue;
    }
    RegisterFile& file = function->Registers();
    function->Dma().AttachMemory(&memory);
    uint64_t base = 0;
    // A region already mapped to this register file by an earlier partial attempt is accepted as
    // it is; adding it again is avoided.
    if (memory.FindMmio(bar->address, &base) != &file &&
        !memory.AddMmio(bar->address, file.Size(), &file))
      ok = false;
    auto window = flash_windows_.find(at);
    // The flash follows the registers directly in the BAR and gets the smaller of the remaining
    // space and the flash size: a 512K BAR with 128K of registers and a 512K flash gives a 384K
    // window. A BAR with no room left gets none.
    if (window != flash_windows_.end() && bar->size > file.Size()) {
      const uint64_t at_flash = bar->address + file.Size();
      const uint64_t size = std::min<uint64_t>(bar->size - file.Size(),
                                               function->Card().Flash()->Config().size);
      if (memory.FindMmio(at_flash, &base) != window->second.get() &&
          !memory.AddMmio(at_flash, size, window->second.get()))
        ok = false;
    }
    // Only T104-like cards offer this 8-byte window in configuration space.
    if (TengeT104Like(function->Card().Generation()))
      bus.SetConfigHandler(at, tgreg::kConfigAddress, 8, function.get());
    for (const PciBar& b : info->bars)
      if (b.kind == PciBarKind::kIo) {
        bus.SetIoBarHandler(at, b.index, function.get());
        // Only the first I/O BAR gets the handler.
        break;
      }
  }
  // Set only when every function succeeded, so a partial attempt is retried by the next call.
  attached_ = ok;
  return ok;
}

// Returns null for a location this model does not serve. The function stays owned by
// TengeNicModels, so the pointer is valid only as long as that object.
TengeFunction* TengeNicModels::Find(const PciLocation& at) {
  auto it = functions_.find(at);
  return it == functions_.end() ? nullptr : it->second.get();
}

std::vector<PciLocation> TengeNicModels::Functions() const {
  std::vector<PciLocation> out;
  for (const auto& [at, function] : functions_) out.push_back(at);
  return out;
}

TengeNicModels* FindTengeNicModels(Machine& machine) {
  return machine.Get<DeviceModels>().Find<TengeNicModels>(kTengeServerModel);
}

}  // namespace sim
