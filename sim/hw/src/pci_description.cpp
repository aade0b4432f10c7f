// Reading the [pci] sections of a machine description: every key is checked, so that a typing
// error in a description is reported with its section and key instead of silently changing the
// machine.
#include "sim/hw/pci_description.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "hw_sizes.h"
#include "sim/hw/device_models.h"
#include "winplat/strings.h"

namespace sim::pci {

namespace {

// Splits at white space and commas alike. Runs of separators yield no empty tokens, which ParseBar
// relies on when it looks at a token's first character.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// Subtracting 1 flips the lowest set bit and those below it, so the and is zero just when that bit
// was the only one: 0x40 & 0x3F is 0, but 0x60 & 0x5F is 0x40. Zero would pass that test and is
// excluded first.
bool IsPowerOfTwo(uint64_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}
constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t k4GiB = 1ull << 32;

// The keys a function section may carry; anything else is a typing error.
const std::set<std::string>& KnownFunctionKeys() {
  // ParseFunction looks keys up in lower case and refuses unknown ones before it reads any, so a
  // key it is to read must be added here, in lower case. Keys of device models are not listed;
  // IsDeviceModelKey lets them through.
  static const std::set<std::string> keys = {"name",
                                             "vendor",
                                             "device",
                                             "revision",
                                             "class",
                                             "subsystem_vendor",
                                             "subsystem",
                                             "header",
                                             "multifunction",
                                             "command",
                                             "status",
                                             "interrupt_pin",
                                             "interrupt_line",
                                             "bar0",
                                             "bar1",
                                             "bar2",
                                             "bar3",
                                             "bar4",
                                             "bar5",
                                             "rom",
                                             "primary_bus",
                                             "secondary_bus",
                                             "subordinate_bus",
                                             "capabilities",
                                             "extended_capabilities",
                                             "capability_loop",
                                             "extended_capability_loop",
                                             "msi_vectors",
                                             "msi_64bit",
                                             "msi_masking",
                                             "msix_vectors",
                                             "msix_table",
                                             "msix_pba",
                                             "pcie_type",
                                             "max_payload_supported",
                                             "max_payload",
                                             "max_read_request",
                                             "link_speed",
                                             "link_width",
                                             "link_max_speed",
                                             "link_max_width",
                                             "port_number",
                                             "flr",
                                             "slot",
                                             "slot_power_controller",
                                             "slot_power_indicator",
                                             "slot_attention_indicator",
                                             "slot_attention_button",
                                             "slot_hotplug",
                                             "slot_power_delay_ms",
                                             "slot_card_present",
                                             "slot_control",
                                             "slot_power_limit",
                                             "serial_number",
                                             "sriov_total_vfs",
                                             "sriov_initial_vfs",
                                             "sriov_num_vfs",
                                             "sriov_vf_offset",
                                             "sriov_vf_stride",
                                             "sriov_vf_device",
                                             "sriov_page_sizes",
                                             "sriov_vf_bar0",
                                             "sriov_vf_bar1",
                                             "sriov_vf_bar2",
                                             "sriov_vf_bar3",
                                             "sriov_vf_bar4",
                                             "sriov_vf_bar5",
                                             "model"};
  return keys;
}

// Of these roles this parser itself acts on msix, which picks the default place of the MSI-X
// table, and supplies rom for the rom key.
const std::set<std::string>& KnownRoles() {
  static const std::set<std::string> roles = {"registers", "flash",       "msix",    "io",
                                              "rom",       "framebuffer", "mailbox", "memory"};
  return roles;
}

// "512K", "1M", "32", "0x4000".
uint64_t ParseSize(const std::string& where, const std::string& key, const std::string& text) {
  std::string t = text;
  uint64_t unit = 1;
  if (!t.empty()) {
    char last = static_cast<char>(std::toupper(static_cast<unsigned char>(t.back())));
    // K, M and G are not hexadecimal digits, so a suffix cannot be mistaken for the end of a
    // number such as 0x4000. 512K becomes 512 with a unit of 1024, hence 524288.
    if (last == 'K') unit = 1ull << 10;
    if (last == 'M') unit = 1ull << 20;
    if (last == 'G') unit = 1ull << 30;
    if (unit != 1) t.pop_back();
  }
  auto n = ParseNumber(t);
  if (!n || *n == 0) Fail(where, key, "size '" + text + "' is not a size (such as 16K or 1M)");
  // Comparing with the quotient keeps the product below from overflowing. The largest size is 2 to
  // the 40th, so 1024G passes and 1025G does not.
  if (*n > (1ull << 40) / unit) Fail(where, key, "size '" + text + "' is too large");
  return *n * unit;
}

// "<mem32|mem64|io> <size> [@ <address>] [prefetchable] [<role>]"
BarDescription ParseBar(const std::string& where, const std::string& key, const std::string& text,
                        bool allow_io) {
  auto tokens = Tokens(text);
  if (tokens.size() < 2)
    Fail(where, key, "expected '<mem32|mem64|io> <size> [@ address] [prefetchable] [role]'");
  BarDescription bar;
  bar.present = true;
  std::string kind = winplat::ToLowerAscii(tokens[0]);
  if (kind == "mem32")
    bar.kind = PciBarKind::kMemory32;
  else if (kind == "mem64")
    bar.kind = PciBarKind::kMemory64;
  else if (kind == "io" && allow_io)
    bar.kind = PciBarKind::kIo;
  else
    Fail(where, key,
         "kind '" + tokens[0] +
             (allow_io ? "' is not mem32, mem64 or io" : "' is not mem32 or mem64"));
  bar.size = ParseSize(where, key, tokens[1]);
  for (size_t i = 2; i < tokens.size(); ++i) {
    std::string t = winplat::ToLowerAscii(tokens[i]);
    // The address may stand against the @ or apart from it. When it stands apart, the next token
    // is consumed here, or the loop would go on to take it for a role.
    if (t == "@" || t[0] == '@') {
      std::string address = t.size() > 1 ? t.substr(1) : (i + 1 < tokens.size() ? tokens[++i] : "");
      auto n = ParseNumber(address);
      if (!n) Fail(where, key, "address '" + address + "' is not a number");
      bar.fixed_address = *n;
    } else if (t == "prefetchable") {
      bar.prefetchable = true;
    } else if (KnownRoles().count(t)) {
      if (!bar.role.empty()) Fail(where, key, "two roles ('" + bar.role + "' and '" + t + "')");
      bar.role = t;
    } else {
      std::string known;
      for (const auto& r : KnownRoles()) known += (known.empty() ? "" : ", ") + r;
      Fail(where, key,
           "'" + tokens[i] + "' is neither '@ address', 'prefetchable' nor a role (" + known + ")");
    }
  }
  // Software finds a BAR's size from the address bits that stay fixed, which can express powers of
  // two alone. Allocator also aligns each BAR to this size.
  if (!IsPowerOfTwo(bar.size)) Fail(where, key, "size " + tokens[1] + " is not a power of two");
  if (bar.kind == PciBarKind::kIo) {
    if (bar.size < 4 || bar.size > 256) Fail(where, key, "an I/O BAR decodes 4 to 256 ports");
    if (bar.prefetchable) Fail(where, key, "an I/O BAR cannot be prefetchable");
  } else {
    if (bar.size < 16) Fail(where, key, "a memory BAR decodes at least 16 bytes");
    if (bar.kind == PciBarKind::kMemory32 && bar.size > (1ull << 31))
      Fail(where, key, "too large for a 32-bit BAR");
  }
  if (bar.fixed_address) {
    uint64_t a = *bar.fixed_address;
    if (a % bar.size) Fail(where, key, "address is not aligned to the BAR's size");
    // The first address beyond what the kind can reach, with 0 for no limit in the 64-bit case. An
    // I/O BAR of 0x20 ports at 0xFFE0 ends at exactly 0x10000 and passes.
    uint64_t top = bar.kind == PciBarKind::kIo         ? 0x10000
                   : bar.kind == PciBarKind::kMemory32 ? k4GiB
                                                       : 0;
    if (top && a + bar.size > top) Fail(where, key, "address does not fit the BAR's kind");
    // fixed_address stays set beside address, and that is how Allocator::Place knows to leave this
    // BAR where it is.
    bar.address = a;
  }
  return bar;
}

std::vector<std::string> ParseList(const SectionReader& r, const std::string& key,
                                   const std::set<std::string>& known) {
  // The names come back in lower case, because HasCapability compares exactly, and in the order in
  // which they were written. An absent key gives an empty list.
  std::vector<std::string> out;
  auto text = r.Text(key);
  if (!text) return out;
  for (const auto& token : Tokens(*text)) {
    std::string t = winplat::ToLowerAscii(token);
    if (!known.count(t)) {
      std::string list;
      for (const auto& k : known) list += (list.empty() ? "" : ", ") + k;
      Fail(r.where(), key, "unknown capability '" + token + "' (known: " + list + ")");
    }
    if (std::find(out.begin(), out.end(), t) != out.end())
      Fail(r.where(), key, "'" + token + "' listed twice");
    out.push_back(t);
  }
  return out;
}

unsigned PayloadBytes(const SectionReader& r, const std::string& key, unsigned fallback) {
  auto n = r.Number(key, 4096);
  if (!n) return fallback;
  // Number has already refused values above 4096, so the lower bound and the power of two are left
  // to test. The fallback is returned without a check.
  if (*n < 128 || !IsPowerOfTwo(*n))
    Fail(r.where(), key, "must be 128, 256, 512, 1024, 2048 or 4096 bytes");
  return static_cast<unsigned>(*n);
}

unsigned LinkWidth(const SectionReader& r, const std::string& key, unsigned fallback) {
  auto n = r.Number(key, 32);
  if (!n) return fallback;
  // The widths are spelled out because 12 lanes are valid, which a test for a power of two would
  // refuse.
  if (*n != 1 && *n != 2 && *n != 4 && *n != 8 && *n != 12 && *n != 16 && *n != 32)
    Fail(r.where(), key, "a link is 1, 2, 4, 8, 12, 16 or 32 lanes wide");
  return static_cast<unsigned>(*n);
}

unsigned LinkSpeed(const SectionReader& r, const std::string& key, unsigned fallback) {
  auto n = r.Number(key, 5);
  if (!n) return fallback;
  if (*n < 1)
    Fail(r.where(), key, "the link speed is a generation from 1 (2.5 GT/s) to 5 (32 GT/s)");
  return static_cast<unsigned>(*n);
}

// "bar4 0x2000" or "bar4".
void ParseTablePlace(const SectionReader& r, const std::string& key, unsigned* bar,
                     uint32_t* offset) {
  auto text = r.Text(key);
  // The outputs stay as they are when the key is absent, so the caller puts its defaults in first.
  // A BAR given without an offset means offset 0, not the caller's default offset.
  if (!text) return;
  auto tokens = Tokens(*text);
  std::string b = tokens.empty() ? "" : winplat::ToLowerAscii(tokens[0]);
  if (tokens.empty() || tokens.size() > 2 || b.size() != 4 || b.compare(0, 3, "bar") != 0 ||
      b[3] < '0' || b[3] > '5')
    Fail(r.where(), key, "expected 'bar<0-5> [offset]'");
  *bar = static_cast<unsigned>(b[3] - '0');
  *offset = 0;
  if (tokens.size() == 2) {
    auto n = ParseNumber(tokens[1]);
    // The capability's registers keep the BAR number in the low three bits of the offset, so the
    // offset itself must leave them clear.
    if (!n || *n > 0xFFFFFFF8u || (*n & 7))
      Fail(r.where(), key, "offset '" + tokens[1] + "' is not an 8-byte aligned number");
    *offset = static_cast<uint32_t>(*n);
  }
}

// Keys that only mean something with a capability.
void RequireCapability(const SectionReader& r, const FunctionDescription& f,
                       const std::vector<std::string>& keys, const std::string& capability,
                       bool extended) {
  // Without its capability such a key would have no effect, so it is reported, which also catches
  // a capability forgotten in the list. Both capability lists must be filled before this is
  // called.
  bool has = extended ? f.HasExtendedCapability(capability) : f.HasCapability(capability);
  if (has) return;
  for (const auto& key : keys)
    if (r.Has(key))
      Fail(r.where(), key,
           std::string("needs '") + capability + "' in " +
               (extended ? "extended_capabilities" : "capabilities"));
}

// "02-00-4F-B4-00-00" or "02:00:4f:b4:00:00".
// "model = <name>": a registered device model behind the function's registers, which checks its
// own keys and what it needs of the function. Keys of models are unknown to every other function.
void ParseModel(const IniSection& section, const SectionReader& r, FunctionDescription& f) {
  // Comes last in ParseFunction because the model's check is handed the finished function.
  // Addresses that the description does not fix are still unassigned then, since Allocator runs
  // after all functions are parsed; a check can go by the kinds and sizes of BARs but not by those
  // addresses.
  auto model = r.Text("model");
  if (!model) {
    for (const auto& [key, value] : section.entries)
      if (IsDeviceModelKey(winplat::ToLowerAscii(key)))
        Fail(r.where(), key, "needs 'model' (a device model behind bar0)");
    return;
  }
  std::string name = winplat::ToLowerAscii(*model);
  const DeviceModelType* type = FindDeviceModel(name);
  if (!type) {
    std::string list;
    for (const auto& known : DeviceModelNames()) list += (list.empty() ? "" : ", ") + known;
    Fail(r.where(), "model", "unknown device model '" + *model + "' (known: " + list + ")");
  }
  f.model = name;
  f.model_keys.name = section.name;
  for (const auto& [key, value] : section.entries) {
    std::string k = winplat::ToLowerAscii(key);
    if (!IsDeviceModelKey(k)) continue;
    // The test above accepts a device model key in general; this one narrows it to the chosen
    // model. What passes is copied to model_keys with its spelling and value unchanged.
    if (std::find(type->keys.begin(), type->keys.end(), k) == type->keys.end())
      Fail(r.where(), key, "is not a key of the " + name + " model");
    f.model_keys.entries.emplace_back(key, value);
  }
  if (type->check) type->check(f);
}

FunctionDescription ParseFunction(const IniSection& section, const Description& d) {
  std::string where = section.name;
  // The caller has matched pci and one white space character, which makes the name at least four
  // characters long and this substr valid. Further white space is dropped below.
  std::string locus = section.name.substr(4);
  while (!locus.empty() && std::isspace(static_cast<unsigned char>(locus.front())))
    locus.erase(0, 1);
  auto location = PciLocation::Parse(locus);
  if (!location)
    Fail(where, "",
         "expected a section name [pci SSSS:BB:DD.F] or [pci BB:DD.F] (hexadecimal, device 00-1f, "
         "function 0-7)");

  // Checked before anything is read, and in lower case, so BAR0 and bar0 count as one key given
  // twice.
  std::set<std::string> seen;
  for (const auto& [key, value] : section.entries) {
    std::string k = winplat::ToLowerAscii(key);
    if (!KnownFunctionKeys().count(k) && !IsDeviceModelKey(k)) Fail(where, key, "unknown key");
    if (!seen.insert(k).second) Fail(where, key, "given twice");
  }

  SectionReader r(section, where);
  FunctionDescription f;
  f.location = *location;
  f.section = where;
  f.name = r.Text("name").value_or("");
  f.vendor = static_cast<uint16_t>(r.Required("vendor", 0xFFFF));
  // A read of an absent function gives all ones, so a function with vendor 0xFFFF would look as if
  // it were not there.
  if (f.vendor == 0xFFFF || f.vendor == 0)
    Fail(where, "vendor", "0x0000 and 0xFFFF are not vendor ids");
  f.device = static_cast<uint16_t>(r.Required("device", 0xFFFF));
  f.class_code = static_cast<uint32_t>(r.Required("class", 0xFFFFFF));
  f.revision = static_cast<uint8_t>(r.Number("revision", 0xFF, 0));
  f.subsystem_vendor = static_cast<uint16_t>(r.Number("subsystem_vendor", 0xFFFF, 0));
  f.subsystem = static_cast<uint16_t>(r.Number("subsystem", 0xFFFF, 0));
  f.header = static_cast<uint8_t>(r.Number("header", 1, 0));
  // Stays empty when the key is absent. ParseDescription then decides by whether the device has
  // other functions, which is not known while a single section is parsed.
  if (r.Has("multifunction")) f.multifunction_given = r.Flag("multifunction", false);
  if (auto c = r.Number("command", 0xFFFF)) f.command = static_cast<uint16_t>(*c);
  f.status = static_cast<uint16_t>(r.Number("status", 0xFFFF, 0));
  f.interrupt_pin = static_cast<uint8_t>(r.Number("interrupt_pin", 4, 0));
  f.interrupt_line = static_cast<uint8_t>(r.Number("interrupt_line", 0xFF, 0xFF));

  // BARs: a 64-bit BAR takes its register and the next one.
  unsigned bar_count = f.IsBridge() ? 2 : 6;
  // Registers are taken in ascending order, so the test of the one below sees a 64-bit BAR that is
  // already parsed. With bar2 as mem64, bar3 must be absent and bar4 is free again. The last
  // register, bar5 or a bridge's bar1, cannot start a 64-bit BAR.
  for (unsigned i = 0; i < 6; ++i) {
    std::string key = "bar" + std::to_string(i);
    auto text = r.Text(key);
    if (!text) continue;
    if (i >= bar_count) Fail(where, key, "a bridge (header 1) has only bar0 and bar1");
    if (i > 0 && f.bars[i - 1].present && f.bars[i - 1].kind == PciBarKind::kMemory64)
      Fail(where, key, "taken by the upper half of the 64-bit bar" + std::to_string(i - 1));
    f.bars[i] = ParseBar(where, key, *text, true);
    if (f.bars[i].kind == PciBarKind::kMemory64 && i + 1 >= bar_count)
      Fail(where, key, "a 64-bit BAR needs the next register, and this is the last one");
  }
  if (auto text = r.Text("rom")) {
    auto tokens = Tokens(*text);
    // Without this test the word rom added below would be read as the size, and the message would
    // point to the wrong mistake.
    if (tokens.empty()) Fail(where, "rom", "expected '<size> [@ address]'");
    // The text is wrapped to suit ParseBar: 64K becomes mem32 64K rom. The role is thus set here,
    // and a role given in the text is refused as a second one.
    f.rom = ParseBar(where, "rom", "mem32 " + *text + " rom", false);
    // The ROM's address register has its address bits from bit 11 up, so nothing smaller than 2048
    // bytes can be placed.
    if (f.rom.size < 2048) Fail(where, "rom", "an expansion ROM decodes at least 2K");
  }

  if (f.IsBridge()) {
    f.primary_bus = static_cast<uint8_t>(r.Number("primary_bus", 0xFF, f.location.bus));
    auto secondary = r.Number("secondary_bus", 0xFF);
    auto subordinate = r.Number("subordinate_bus", 0xFF);
    if (!secondary) Fail(where, "secondary_bus", "missing (required for a bridge)");
    f.secondary_bus = static_cast<uint8_t>(*secondary);
    f.subordinate_bus = static_cast<uint8_t>(subordinate.value_or(*secondary));
    // Bus numbers therefore rise with each bridge on the way down, which is what ends the
    // recursion in Allocator::Bus. Without subordinate_bus there is a single bus behind the
    // bridge.
    if (f.secondary_bus <= f.location.bus)
      Fail(where, "secondary_bus", "must be above the bridge's own bus");
    if (f.subordinate_bus < f.secondary_bus)
      Fail(where, "subordinate_bus", "must not be below secondary_bus");
  } else {
    for (const char* key : {"primary_bus", "secondary_bus", "subordinate_bus"})
      if (r.Has(key)) Fail(where, key, "only a bridge (header 1) has bus numbers");
  }

  // Both lists are needed by the checks that follow, which ask HasCapability and
  // HasExtendedCapability.
  f.capabilities = ParseList(r, "capabilities", {"pm", "msi", "msix", "pcie"});
  f.extended_capabilities = ParseList(r, "extended_capabilities", {"aer", "dsn", "ari", "sriov"});
  f.capability_loop = r.Flag("capability_loop", false);
  f.extended_capability_loop = r.Flag("extended_capability_loop", false);
  if (f.capability_loop && f.capabilities.empty())
    Fail(where, "capability_loop", "needs capabilities");
  if (f.extended_capability_loop && f.extended_capabilities.empty())
    Fail(where, "extended_capability_loop", "needs extended_capabilities");
  if (!f.extended_capabilities.empty() && !f.HasCapability("pcie"))
    Fail(where, "extended_capabilities",
         "the extended space belongs to PCI Express: needs 'pcie' in capabilities");

  RequireCapability(r, f, {"msi_vectors", "msi_64bit", "msi_masking"}, "msi", false);
  RequireCapability(r, f, {"msix_vectors", "msix_table", "msix_pba"}, "msix", false);
  RequireCapability(
      r, f,
      {"pcie_type", "max_payload_supported", "max_payload", "max_read_request", "link_speed",
       "link_width", "link_max_speed", "link_max_width", "port_number", "flr", "slot"},
      "pcie", false);
  RequireCapability(r, f, {"serial_number"}, "dsn", true);
  RequireCapability(
      r, f,
      {"sriov_total_vfs", "sriov_initial_vfs", "sriov_num_vfs", "sriov_vf_offset",
       "sriov_vf_stride", "sriov_vf_device", "sriov_page_sizes", "sriov_vf_bar0", "sriov_vf_bar1",
       "sriov_vf_bar2", "sriov_vf_bar3", "sriov_vf_bar4", "sriov_vf_bar5"},
      "sriov", true);

  if (f.HasCapability("msi")) {
    f.msi_vectors = static_cast<unsigned>(r.Number("msi_vectors", 32, 1));
    // The register holds the count as an exponent of two, so 3 vectors could not be expressed.
    if (!IsPowerOfTwo(f.msi_vectors)) Fail(where, "msi_vectors", "must be 1, 2, 4, 8, 16 or 32");
    f.msi_64bit = r.Flag("msi_64bit", true);
    f.msi_masking = r.Flag("msi_masking", false);
  }

  if (f.HasCapability("msix")) {
    auto vectors = r.Number("msix_vectors", 2048);
    if (!vectors || *vectors == 0) Fail(where, "msix_vectors", "missing (1 to 2048 vectors)");
    f.msix_vectors = static_cast<unsigned>(*vectors);
    // By default the table and the PBA live in the BAR whose role is msix.
    int msix_bar = -1;
    for (unsigned i = 0; i < 6; ++i)
      if (f.bars[i].present && f.bars[i].role == "msix") msix_bar = static_cast<int>(i);
    // When no BAR has the role, 0 is just a placeholder: the test below then demands both keys,
    // and ParseTablePlace overwrites it.
    f.msix_table_bar = f.msix_pba_bar = msix_bar < 0 ? 0 : static_cast<unsigned>(msix_bar);
    f.msix_table_offset = 0;
    // The table takes 16 bytes a vector and the PBA starts on the next 4 KB boundary: 300 vectors
    // take 4800 bytes, which puts the PBA at 8192.
    f.msix_pba_offset = static_cast<uint32_t>(RoundUpTo(f.msix_vectors * 16ull, 4096));
    if (msix_bar < 0 && !(r.Has("msix_table") && r.Has("msix_pba")))
      Fail(where, "msix_table", "missing, and no BAR has the role msix");
    ParseTablePlace(r, "msix_table", &f.msix_table_bar, &f.msix_table_offset);
    ParseTablePlace(r, "msix_pba", &f.msix_pba_bar, &f.msix_pba_offset);
    // Applied to default and given places alike, once both are settled. The PBA has one bit a
    // vector in units of 8 bytes, so 64 vectors need 8 bytes and 65 need 16.
    auto check = [&](const char* key, unsigned bar, uint64_t offset, uint64_t bytes) {
      const BarDescription& b = f.bars[bar];
      if (!b.present || b.kind == PciBarKind::kIo)
        Fail(where, key, "bar" + std::to_string(bar) + " is not a memory BAR");
      if (offset + bytes > b.size) Fail(where, key, "does not fit in bar" + std::to_string(bar));
    };
    check("msix_table", f.msix_table_bar, f.msix_table_offset, f.msix_vectors * 16ull);
    check("msix_pba", f.msix_pba_bar, f.msix_pba_offset, (f.msix_vectors + 63) / 64 * 8ull);
  }

  if (f.HasCapability("pcie")) {
    static const std::map<std::string, PortType> types = {
        {"endpoint", PortType::kEndpoint},
        {"legacy_endpoint", PortType::kLegacyEndpoint},
        {"root_port", PortType::kRootPort},
        {"upstream_port", PortType::kUpstreamPort},
        {"downstream_port", PortType::kDownstreamPort},
        {"root_complex_endpoint", PortType::kRootComplexEndpoint}};
    std::string type = winplat::ToLowerAscii(
        r.Text("pcie_type").value_or(f.IsBridge() ? "root_port" : "endpoint"));
    auto it = types.find(type);
    if (it == types.end())
      Fail(where, "pcie_type",
           "'" + type +
               "' is not endpoint, legacy_endpoint, root_port, upstream_port, "
               "downstream_port or root_complex_endpoint");
    f.pcie_type = it->second;
    bool is_port = f.pcie_type == PortType::kRootPort || f.pcie_type == PortType::kUpstreamPort ||
                   f.pcie_type == PortType::kDownstreamPort;
    // Header and port type must agree because the code relies on both: the header decides about
    // BAR count, bus numbers and windows, the type about slots and function-level reset.
    if (is_port != f.IsBridge())
      Fail(where, "pcie_type", "ports have a bridge header (header 1), endpoints not");

    f.max_payload_supported = PayloadBytes(r, "max_payload_supported", 512);
    f.max_payload = PayloadBytes(r, "max_payload", 128);
    f.max_read_request = PayloadBytes(r, "max_read_request", 512);
    if (f.max_payload > f.max_payload_supported)
      Fail(where, "max_payload", "is above max_payload_supported");
    f.link_speed = LinkSpeed(r, "link_speed", 1);
    f.link_width = LinkWidth(r, "link_width", 1);
    // The current speed and width are read first because they serve as fallbacks for the maxima:
    // link_speed 3 alone means a link that runs at its maximum of 3.
    f.link_max_speed = LinkSpeed(r, "link_max_speed", f.link_speed);
    f.link_max_width = LinkWidth(r, "link_max_width", f.link_width);
    if (f.link_speed > f.link_max_speed) Fail(where, "link_speed", "is above link_max_speed");
    if (f.link_width > f.link_max_width) Fail(where, "link_width", "is above link_max_width");
    f.port_number = static_cast<uint8_t>(r.Number("port_number", 0xFF, 0));
    // On by default for a plain endpoint; a legacy or root complex endpoint has to ask for it, and
    // a port that asks is refused.
    f.flr = r.Flag("flr", f.pcie_type == PortType::kEndpoint);
    if (f.flr && is_port) Fail(where, "flr", "only endpoints have function-level reset");

    std::vector<std::string> slot_keys = {
        "slot_power_controller", "slot_power_indicator", "slot_attention_indicator",
        "slot_attention_button", "slot_hotplug",         "slot_power_delay_ms",
        "slot_card_present",     "slot_control",         "slot_power_limit"};
    if (r.Has("slot")) {
      if (f.pcie_type != PortType::kRootPort && f.pcie_type != PortType::kDownstreamPort)
        Fail(where, "slot", "only a root port or a downstream port has a slot");
      f.slot.present = true;
      f.slot.number = static_cast<uint32_t>(r.Number("slot", 0x1FFF, 0));
      f.slot.power_controller = r.Flag("slot_power_controller", true);
      f.slot.power_indicator = r.Flag("slot_power_indicator", true);
      f.slot.attention_indicator = r.Flag("slot_attention_indicator", true);
      f.slot.attention_button = r.Flag("slot_attention_button", false);
      f.slot.hotplug = r.Flag("slot_hotplug", true);
      // The fallback is the [pci] value in d, so ParseGlobal must have run before any function is
      // parsed. The longest delay, 3600000 ms, makes 3600000000 microseconds, which still fits in
      // 32 bits.
      f.slot.power_delay_us = static_cast<uint32_t>(
          r.Number("slot_power_delay_ms", 3600000, d.slot_power_delay_us / 1000) * 1000);
      // Left empty when not given; ParseDescription fills it in once it can see what lies behind
      // the port.
      if (r.Has("slot_card_present")) f.slot.card_present = r.Flag("slot_card_present", true);
      if (auto c = r.Number("slot_control", 0xFFFF)) f.slot.control = static_cast<uint16_t>(*c);
      f.slot.power_limit_watts = static_cast<uint32_t>(r.Number("slot_power_limit", 255, 25));
    } else {
      for (const auto& key : slot_keys)
        if (r.Has(key)) Fail(where, key, "needs 'slot' (the physical slot number)");
    }
  }

  if (f.HasExtendedCapability("dsn")) f.serial_number = r.Number("serial_number", ~0ull, 0);

  if (f.HasExtendedCapability("sriov")) {
    if (f.IsBridge()) Fail(where, "extended_capabilities", "a bridge has no SR-IOV");
    auto total = r.Number("sriov_total_vfs", 0xFFFF);
    if (!total || *total == 0)
      Fail(where, "sriov_total_vfs", "missing (the number of virtual functions, 1 or more)");
    f.sriov.present = true;
    f.sriov.total_vfs = static_cast<uint16_t>(*total);
    // The total is the fallback for the initial count and the upper bound of both other counts, so
    // it is read first. num_vfs starts at 0 unless given.
    f.sriov.initial_vfs =
        static_cast<uint16_t>(r.Number("sriov_initial_vfs", 0xFFFF, f.sriov.total_vfs));
    f.sriov.num_vfs = static_cast<uint16_t>(r.Number("sriov_num_vfs", 0xFFFF, 0));
    if (f.sriov.initial_vfs > f.sriov.total_vfs)
      Fail(where, "sriov_initial_vfs", "is above sriov_total_vfs");
    if (f.sriov.num_vfs > f.sriov.total_vfs)
      Fail(where, "sriov_num_vfs", "is above sriov_total_vfs");
    f.sriov.first_vf_offset = static_cast<uint16_t>(r.Number("sriov_vf_offset", 0xFFFF, 0x80));
    f.sriov.vf_stride = static_cast<uint16_t>(r.Number("sriov_vf_stride", 0xFFFF, 1));
    if (f.sriov.first_vf_offset == 0)
      Fail(where, "sriov_vf_offset", "must not be 0 (that is the function itself)");
    // With a single virtual function the stride is not applied, since that function sits at the
    // first offset, so 0 is let through.
    if (f.sriov.total_vfs > 1 && f.sriov.vf_stride == 0)
      Fail(where, "sriov_vf_stride", "must not be 0");
    auto vf_device = r.Number("sriov_vf_device", 0xFFFF);
    if (!vf_device)
      Fail(where, "sriov_vf_device", "missing (the device id of the virtual functions)");
    f.sriov.vf_device = static_cast<uint16_t>(*vf_device);
    f.sriov.page_sizes = static_cast<uint32_t>(r.Number("sriov_page_sizes", 0xFFFFFFFF, 0x553));
    for (unsigned i = 0; i < 6; ++i) {
      std::string key = "sriov_vf_bar" + std::to_string(i);
      auto text = r.Text(key);
      if (!text) continue;
      if (i > 0 && f.sriov.vf_bars[i - 1].present &&
          f.sriov.vf_bars[i - 1].kind == PciBarKind::kMemory64)
        Fail(where, key,
             "taken by the upper half of the 64-bit sriov_vf_bar" + std::to_string(i - 1));
      BarDescription bar = ParseBar(where, key, *text, false);
      if (bar.kind == PciBarKind::kMemory64 && i == 5)
        Fail(where, key, "a 64-bit BAR needs the next register");
      if (bar.fixed_address) {
        // The address is that of the whole region, one BAR size per virtual function.
        uint64_t region = bar.size * f.sriov.total_vfs;
        if (bar.kind == PciBarKind::kMemory32 && *bar.fixed_address + region > k4GiB)
          Fail(where, key, "the region of all virtual functions does not fit below 4 GB");
      }
      f.sriov.vf_bars[i] = bar;
    }
  }
  ParseModel(section, r, f);
  return f;
}

// Bump allocation in bus order: the functions behind a bridge get one contiguous, 1 MB (memory)
// or 4 KB (I/O) aligned stretch, which becomes the bridge's window.
class Allocator {
 public:
  // The cursors are copies, so the bases in the description stay as given while the cursors move
  // up.
  Allocator(Description& d)
      : d_(d), memory_(d.mmio_base), prefetch_(d.mmio_prefetch_base), io_(d.io_base) {}

  // Bus 0 of each segment goes first and brings in what lies behind its bridges. The second pass
  // picks up functions that no such bridge leads to. Both share done, so a function is placed
  // once.
  void Run() {
    std::vector<bool> done(d_.functions.size(), false);
    for (size_t i = 0; i < d_.functions.size(); ++i)
      if (d_.functions[i].location.bus == 0) Bus(d_.functions[i].location.segment, 0, done, 0);
    for (size_t i = 0; i < d_.functions.size(); ++i)
      if (!done[i]) Bus(d_.functions[i].location.segment, d_.functions[i].location.bus, done, 0);
  }

 private:
  // Depth first: whatever is behind a bridge is placed before the next function of the bus, which
  // keeps the addresses of the subtree together. Rising bus numbers end the recursion by
  // themselves, and the depth limit is a backstop.
  void Bus(uint16_t segment, unsigned bus, std::vector<bool>& done, int depth) {
    if (depth > 256) return;
    for (size_t i = 0; i < d_.functions.size(); ++i) {
      FunctionDescription& f = d_.functions[i];
      if (done[i] || f.location.segment != segment || f.location.bus != bus) continue;
      done[i] = true;
      for (auto& bar : f.bars) Place(f, bar, 1);
      Place(f, f.rom, 1);
      for (auto& bar : f.sriov.vf_bars) Place(f, bar, f.sriov.total_vfs);
      if (f.IsBridge()) {
        // Cursors are aligned before and after the subtree so that the bridge's window, which is
        // rounded outward, takes in no allocated BAR of a neighbour. A memory cursor at 0xE0012000
        // moves to 0xE0100000.
        AlignForWindows();
        for (unsigned b = f.secondary_bus; b <= f.subordinate_bus; ++b)
          Bus(segment, b, done, depth + 1);
        AlignForWindows();
      }
    }
  }

  void AlignForWindows() {
    memory_ = RoundUpTo(memory_, kMiB);
    prefetch_ = RoundUpTo(prefetch_, kMiB);
    io_ = RoundUpTo(io_, 0x1000);
  }

  void Place(const FunctionDescription& f, BarDescription& bar, uint64_t count) {
    // A fixed address neither moves the cursor nor is stepped around by it. A clash between a
    // fixed and an allocated BAR comes to light in CheckOverlaps.
    if (!bar.present || bar.fixed_address) return;
    uint64_t size = bar.size * count;
    if (bar.kind == PciBarKind::kIo) {
      uint64_t a = RoundUpTo(io_, bar.size);
      // With the cursor at 0xC80, a BAR of 128 ports would end at 0xD00 and cover 0xCF8, so it
      // goes to 0xD00 instead. The ports skipped are not used later, as the cursor only moves up.
      if (a < 0xD00 && a + size > 0xCF8) a = RoundUpTo(0xD00, bar.size);  // the configuration ports
      if (a + size > 0x10000)
        Fail(f.section, "", "the I/O space is exhausted (lower [pci] io_base)");
      bar.address = a;
      io_ = a + size;
      return;
    }
    // Prefetchable ranges come from their own stretch, so that a bridge's two memory windows
    // do not overlap.
    uint64_t& cursor = bar.prefetchable ? prefetch_ : memory_;
    // Alignment goes by one BAR's size even for a region of many virtual functions, since each
    // piece needs no more than its own alignment.
    uint64_t a = RoundUpTo(cursor, bar.size);
    uint64_t ecam_end = d_.ecam_base + ((uint64_t(d_.ecam_end_bus) + 1) << 20);
    // The ECAM window is jumped as a whole. With its base at 0xE0000000 and end bus 0xFF it ends
    // at 0xF0000000, and a BAR that would touch it starts there or at the next multiple of its
    // size.
    if (a < ecam_end && a + size > d_.ecam_base) a = RoundUpTo(ecam_end, bar.size);
    // 64-bit BARs draw on the same cursors and may pass 4 GB; a 32-bit BAR that comes after them
    // then fails here.
    if (bar.kind == PciBarKind::kMemory32 && a + size > k4GiB)
      Fail(f.section, "",
           "32-bit memory space is exhausted (lower [pci] mmio_base or mmio_prefetch_base)");
    bar.address = a;
    cursor = a + size;
  }

  Description& d_;
  uint64_t memory_;
  uint64_t prefetch_;
  uint64_t io_;
};

// The end is exclusive, so ranges that merely touch do not overlap. The owner serves the error
// message.
struct Range {
  uint64_t begin, end;  // [begin, end)
  std::string owner;
};

void CheckOverlaps(std::vector<Range> ranges, const char* space) {
  // Once sorted by start, neighbours are enough: if two ranges overlap, the one right after the
  // earlier of them starts no later than the other and overlaps too. The list is passed by value,
  // so the caller's order is untouched.
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return a.begin < b.begin; });
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].begin < ranges[i - 1].end)
      throw DescriptionError(std::string(space) + " ranges overlap: " + ranges[i - 1].owner +
                             " and " + ranges[i].owner);
}

void AssignWindows(Description& d) {
  // The ECAM window and the configuration ports go in as ranges of their own, so a fixed BAR on
  // top of them is reported like a clash between two BARs. All segments share one list because
  // they share the machine's address space.
  std::vector<Range> memory, io;
  memory.push_back(
      {d.ecam_base, d.ecam_base + ((uint64_t(d.ecam_end_bus) + 1) << 20), "the ECAM window"});
  io.push_back({0xCF8, 0xD00, "the configuration ports 0xCF8-0xCFF"});
  for (const auto& f : d.functions) {
    auto add = [&](const BarDescription& b, uint64_t count, const std::string& what) {
      if (!b.present) return;
      (b.kind == PciBarKind::kIo ? io : memory)
          .push_back({b.address, b.address + b.size * count, "[" + f.section + "] " + what});
    };
    for (unsigned i = 0; i < 6; ++i) add(f.bars[i], 1, "bar" + std::to_string(i));
    add(f.rom, 1, "rom");
    for (unsigned i = 0; i < 6; ++i)
      add(f.sriov.vf_bars[i], f.sriov.total_vfs, "sriov_vf_bar" + std::to_string(i));
  }
  CheckOverlaps(memory, "memory");
  CheckOverlaps(io, "I/O");

  for (auto& bridge : d.functions) {
    if (!bridge.IsBridge()) continue;
    // The lows start at the top and the highs at 0, so the first BAR sets both. A high that is
    // still 0 afterwards means there is nothing of that kind behind the bridge, and its window
    // fields are left as they were.
    uint64_t mem_lo = ~0ull, mem_hi = 0, pre_lo = ~0ull, pre_hi = 0, io_lo = ~0ull, io_hi = 0;
    for (const auto& f : d.functions) {
      // The range of buses covers the whole subtree, so the BARs of nested bridges and of what
      // lies behind them count. The bridge's own BARs do not, since its bus is below
      // secondary_bus.
      if (f.location.segment != bridge.location.segment || f.location.bus < bridge.secondary_bus ||
          f.location.bus > bridge.subordinate_bus)
        continue;
      auto add = [&](const BarDescription& b, uint64_t count) {
        if (!b.present) return;
        uint64_t end = b.address + b.size * count;
        if (b.kind == PciBarKind::kIo) {
          io_lo = std::min(io_lo, b.address);
          io_hi = std::max(io_hi, end);
        } else if (b.prefetchable) {
          pre_lo = std::min(pre_lo, b.address);
          pre_hi = std::max(pre_hi, end);
        } else {
          mem_lo = std::min(mem_lo, b.address);
          mem_hi = std::max(mem_hi, end);
        }
      };
      for (const auto& b : f.bars) add(b, 1);
      add(f.rom, 1);
      for (const auto& b : f.sriov.vf_bars) add(b, f.sriov.total_vfs);
    }
    if (mem_hi) {
      // The window is rounded outward to whole megabytes, and the limit is the last address inside
      // it. BARs from 0xE0104000 up to 0xE0110000 give base 0xE0100000 and limit 0xE01FFFFF.
      bridge.memory_base = mem_lo / kMiB * kMiB;
      bridge.memory_limit = RoundUpTo(mem_hi, kMiB) - 1;
      // A 64-bit BAR that is not prefetchable can end up this high, but a bridge's
      // non-prefetchable window registers reach only 32 bits.
      if (bridge.memory_limit >= k4GiB)
        Fail(bridge.section, "",
             "non-prefetchable memory behind the bridge lies above 4 GB, outside its window");
    }
    if (pre_hi) {
      bridge.prefetch_base = pre_lo / kMiB * kMiB;
      bridge.prefetch_limit = RoundUpTo(pre_hi, kMiB) - 1;
    }
    if (io_hi) {
      // I/O windows go by 4 KB: ports from 0x1010 up to 0x1030 give base 0x1000 and limit 0x1FFF.
      bridge.io_base = static_cast<uint32_t>(io_lo / 0x1000 * 0x1000);
      bridge.io_limit = static_cast<uint32_t>(RoundUpTo(io_hi, 0x1000) - 1);
    }
  }
}

void ParseGlobal(const Ini& ini, Description* d) {
  // Every [pci] section contributes (other description files may add keys); the first value of a
  // key wins. Keys this model does not know are left to whoever reads them.
  std::set<std::string> taken;
  auto first = [&](const SectionReader& r, const char* key,
                   uint64_t max) -> std::optional<uint64_t> {
    // A key counts as taken as soon as it is present, so a later section's value for it is not
    // even parsed.
    if (taken.count(key) || !r.Has(key)) return std::nullopt;
    taken.insert(key);
    return r.Number(key, max);
  };
  for (const auto& section : ini.Sections()) {
    if (!EqualsNoCase(section.name, "pci")) continue;
    SectionReader r(section, "pci");
    if (auto v = first(r, "ecam_base", ~0ull)) d->ecam_base = *v;
    if (auto v = first(r, "ecam_end_bus", 0xFF)) d->ecam_end_bus = static_cast<uint8_t>(*v);
    if (auto v = first(r, "mmio_base", ~0ull)) d->mmio_base = *v;
    if (auto v = first(r, "mmio_prefetch_base", ~0ull)) d->mmio_prefetch_base = *v;
    if (auto v = first(r, "io_base", 0xFFFF)) d->io_base = static_cast<uint32_t>(*v);
    if (auto v = first(r, "slot_power_delay_ms", 3600000))
      d->slot_power_delay_us = static_cast<uint32_t>(*v * 1000);
  }
  uint64_t window = (uint64_t(d->ecam_end_bus) + 1) << 20;
  // An end bus of 0xFF makes a window of 256 MB, so a base of 0xE0000000 passes and 0xE8000000
  // does not.
  if (d->ecam_base % window)
    Fail("pci", "ecam_base", "must be aligned to the window's size (1 MB per bus)");
  // This waits until all sections are read, since mmio_base may come from a later one. The default
  // leaves 256 MB for BARs that are not prefetchable; if they outgrow it and collide with the
  // others, CheckOverlaps reports it.
  if (!taken.count("mmio_prefetch_base")) d->mmio_prefetch_base = d->mmio_base + 0x10000000;
  if (d->mmio_base % kMiB) Fail("pci", "mmio_base", "must be 1 MB aligned");
  if (d->mmio_prefetch_base % kMiB) Fail("pci", "mmio_prefetch_base", "must be 1 MB aligned");
}

}  // namespace

// Throws in every case, and callers count on that: many dereference an optional right after the
// test that leads here. A message reads like [pci 00:01.0] vendor: missing (required); an empty
// key is left out when the error concerns the section as a whole.
void Fail(const std::string& where, const std::string& key, const std::string& what) {
  std::string text = "[" + where + "]";
  if (!key.empty()) text += " " + key;
  throw DescriptionError(text + ": " + what);
}

std::optional<std::string> SectionReader::Text(const std::string& key) const {
  const std::string* v = section_.Find(key);
  if (!v) return std::nullopt;
  return *v;
}

// The maximum is inclusive. An absent key gives nothing, but a present one that cannot be read or
// is too large is an error, so the fallback of the other overload covers a missing key and not a
// mistyped one.
std::optional<uint64_t> SectionReader::Number(const std::string& key, uint64_t max) const {
  auto text = Text(key);
  if (!text) return std::nullopt;
  auto n = ParseNumber(*text);
  if (!n) Fail(key, "'" + *text + "' is not a number");
  if (*n > max) Fail(key, *text + " is out of range (at most " + std::to_string(max) + ")");
  return n;
}

uint64_t SectionReader::Number(const std::string& key, uint64_t max, uint64_t fallback) const {
  auto n = Number(key, max);
  return n ? *n : fallback;
}

uint64_t SectionReader::Required(const std::string& key, uint64_t max) const {
  auto n = Number(key, max);
  if (!n) Fail(key, "missing (required)");
  return *n;
}

// A value that is neither kind of word is an error rather than the fallback, so a misspelt yes
// cannot pass unnoticed as a default.
bool SectionReader::Flag(const std::string& key, bool fallback) const {
  auto text = Text(key);
  if (!text) return fallback;
  std::string t = winplat::ToLowerAscii(*text);
  if (t == "yes" || t == "true" || t == "on" || t == "1") return true;
  if (t == "no" || t == "false" || t == "off" || t == "0") return false;
  Fail(key, "'" + *text + "' is not yes or no");
}

// The comparison is exact, so name must be in lower case, as ParseList stores it.
bool FunctionDescription::HasCapability(const std::string& name) const {
  return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
}

bool FunctionDescription::HasExtendedCapability(const std::string& name) const {
  return std::find(extended_capabilities.begin(), extended_capabilities.end(), name) !=
         extended_capabilities.end();
}

// A binary search, so the functions must be sorted by location; ParseDescription sorts before its
// first call. The result points into the vector and holds until that is changed.
const FunctionDescription* Description::Find(const PciLocation& at) const {
  auto it = std::lower_bound(
      functions.begin(), functions.end(), at,
      [](const FunctionDescription& f, const PciLocation& l) { return f.location < l; });
  return it != functions.end() && it->location == at ? &*it : nullptr;
}

// Works on a local description and moves it out at the end, so a failure leaves *out as it was.
// Only DescriptionError becomes a false result; other exceptions pass through. A null error
// pointer is allowed.
bool ParseDescription(const Ini& ini, Description* out, std::string* error) {
  try {
    Description d;
    ParseGlobal(ini, &d);
    for (const auto& section : ini.Sections()) {
      std::string lower = winplat::ToLowerAscii(section.name);
      // Takes a name such as pci 00:01.0 and passes over the plain pci section, which ParseGlobal
      // has dealt with.
      if (lower.size() > 3 && lower.compare(0, 3, "pci") == 0 &&
          std::isspace(static_cast<unsigned char>(lower[3])))
        d.functions.push_back(ParseFunction(section, d));
    }
    // The order serves Find and puts two sections for one function next to each other. As the sort
    // is stable, the one that comes later in the description is reported as the repeat.
    std::stable_sort(d.functions.begin(), d.functions.end(),
                     [](const FunctionDescription& a, const FunctionDescription& b) {
                       return a.location < b.location;
                     });
    for (size_t i = 1; i < d.functions.size(); ++i)
      if (d.functions[i].location == d.functions[i - 1].location)
        Fail(d.functions[i].section, "",
             "describes the same function as [" + d.functions[i - 1].section + "]");

    for (auto& f : d.functions) {
      PciLocation zero = f.location;
      zero.function = 0;
      bool siblings = false;
      for (const auto& g : d.functions)
        if (g.location.segment == f.location.segment && g.location.bus == f.location.bus &&
            g.location.device == f.location.device && g.location.function != f.location.function)
          siblings = true;
      // Software looks at function 0 to learn whether a device exists, so other functions without
      // it would not be discovered.
      if (f.location.function != 0 && !d.Find(zero))
        Fail(f.section, "", "function 0 of the device is not described (" + zero.ToString() + ")");
      // A given value wins even against what the description shows; otherwise the flag is set when
      // the device has another function.
      f.multifunction = f.multifunction_given.value_or(siblings);
    }

    // A slot holds a card when a function lies behind its port, unless the description says.
    for (auto& port : d.functions) {
      if (!port.slot.present || port.slot.card_present) continue;
      // Functions at any depth count, since the range runs to the subordinate bus. A port with
      // nothing described behind it gets an empty slot.
      bool any = false;
      for (const auto& f : d.functions)
        if (f.location.segment == port.location.segment && f.location.bus >= port.secondary_bus &&
            f.location.bus <= port.subordinate_bus)
          any = true;
      port.slot.card_present = any;
    }

    // Addresses must be final before the windows are worked out, because AssignWindows reads them
    // from fixed and allocated BARs alike.
    Allocator(d).Run();
    AssignWindows(d);
    *out = std::move(d);
    if (error) error->clear();
    return true;
  } catch (const DescriptionError& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace sim::pci
