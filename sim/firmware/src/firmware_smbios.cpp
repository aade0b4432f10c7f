// The SMBIOS entry point and structure table: BIOS (type 0), system (type 1), the memory devices
// (type 17) with the server's OEM module records (type 202), the OEM memory-data record (type
// 219), the ROM service records (type 212) with the service area, the OEM structure with the
// option-card anchors, structures the description adds, and the end of table (type 127).
#include <cstring>
#include <optional>

#include "firmware_internal.h"
#include "firmware_bytes.h"
#include "sim/firmware/rom_service.h"

namespace sim {

namespace {

// One structure: formatted area (header included) and its strings.
struct Structure {
  std::vector<uint8_t> formatted;
  std::vector<std::string> strings;
  std::vector<uint8_t> raw_strings;  // used instead of strings when not empty (bytes, not text)

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = formatted;
    if (!raw_strings.empty()) {
      out.insert(out.end(), raw_strings.begin(), raw_strings.end());
      out.push_back(0);
    } else if (strings.empty()) {
      out.push_back(0);
    } else {
      for (const auto& s : strings) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
      }
    }
    out.push_back(0);
    return out;
  }
};

std::vector<uint8_t> SmbiosHeader(uint8_t type, uint8_t length, uint16_t handle) {
  std::vector<uint8_t> h(length, 0);
  h[0] = type;
  h[1] = length;
  h[2] = static_cast<uint8_t>(handle);
  h[3] = static_cast<uint8_t>(handle >> 8);
  return h;
}

std::vector<uint8_t> HexBytes(const DescriptionSection& s, const std::string& key) {
  std::string text = s.Text(key, "");
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t') continue;
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      DescriptionError("[" + s.Name() + "] " + key + " holds \"" + std::string(1, c) +
                       "\", not hexadecimal bytes");
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  if (nibble >= 0)
    DescriptionError("[" + s.Name() + "] " + key + " has an odd number of hexadecimal digits");
  return out;
}

std::vector<std::string> SplitStrings(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t bar = text.find('|', start);
    std::string s = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    out.push_back(b == std::string::npos ? std::string() : s.substr(b, e - b + 1));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

void ParseVersion(const std::string& text, uint8_t* major, uint8_t* minor) {
  size_t dot = text.find('.');
  auto a = ParseNumber(text.substr(0, dot));
  auto b = dot == std::string::npos ? std::nullopt : ParseNumber(text.substr(dot + 1));
  if (!a || !b || *a < 2 || *a > 2 || *b > 99)
    DescriptionError("[smbios] version = \"" + text +
                     "\" is not a 2.x version (the entry point is the 2.x one)");
  *major = static_cast<uint8_t>(*a);
  *minor = static_cast<uint8_t>(*b);
}

// The OEM structure that tells the Trusted Platform Module's state ([tpm]; see tables.h).
std::optional<Structure> TpmStructure(const Ini& description, uint16_t handle) {
  DescriptionSection t(description, "tpm");
  std::string kind =
      t.Choice("kind", "none", {"none", "legacy", "tpm1.2", "tpm2.0", "tcm", "unknown"});
  if (kind == "none") return std::nullopt;
  const bool active = t.Flag("active", true);
  const bool measuring = t.Flag("option_rom_measuring", false);
  const uint8_t type = static_cast<uint8_t>(t.Number("smbios_type", 224, 255));
  Structure out;
  if (kind == "legacy") {
    // The old record ends after the status byte.
    out.formatted = SmbiosHeader(type, 5, handle);
    out.formatted[4] = active ? 1 : 0;
    return out;
  }
  out.formatted = SmbiosHeader(type, 7, handle);
  out.formatted[4] = active ? 1 : 0;
  out.formatted[5] = measuring ? 0x04 : 0;
  out.formatted[6] = kind == "tpm1.2" ? 0x01 : kind == "tpm2.0" ? 0x02 : kind == "tcm" ? 0x03 : 0;
  return out;
}

// One memory module of [smbios] memory_modules.
struct SmbiosModule {
  uint8_t board, module;
  uint32_t size_mb;
};

std::vector<SmbiosModule> SmbiosModules(const DescriptionSection& s) {
  std::vector<SmbiosModule> out;
  std::string text = s.Text("memory_modules", "");
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                     : comma - start);
    start = comma == std::string::npos ? text.size() : comma + 1;
    if (item.find_first_not_of(' ') == std::string::npos) continue;
    std::vector<uint64_t> n;
    size_t from = 0;
    while (true) {
      size_t colon = item.find(':', from);
      std::string field = item.substr(from, colon == std::string::npos ? std::string::npos
                                                                      : colon - from);
      size_t b = field.find_first_not_of(' '), e = field.find_last_not_of(' ');
      auto v = b == std::string::npos ? std::nullopt : ParseNumber(field.substr(b, e - b + 1));
      if (!v) break;
      n.push_back(*v);
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
    if (n.size() != 3 || n[0] > 0xFE || n[1] > 0xFF || n[2] == 0 || n[2] > 0x7FFFFFFF)
      DescriptionError("[smbios] memory_modules holds \"" + item +
                       "\", not <board>:<module>:<size in MB>");
    out.push_back({static_cast<uint8_t>(n[0]), static_cast<uint8_t>(n[1]),
                   static_cast<uint32_t>(n[2])});
  }
  return out;
}

// Type 17 (memory device): the long form (2.7, 40 bytes, with rank and extended size) or the
// short one (2.3, 27 bytes).
Structure MemoryDevice(const SmbiosModule& m, uint16_t handle, bool long_form) {
  Structure t;
  t.formatted = SmbiosHeader(17, long_form ? 0x28 : 0x1B, handle);
  PutLe16(t.formatted, 4, 0x1000);  // physical memory array
  PutLe16(t.formatted, 6, 0xFFFE);  // no error information
  PutLe16(t.formatted, 8, 72);      // total width: 64 data bits and ECC
  PutLe16(t.formatted, 10, 64);
  const bool extended = long_form && m.size_mb >= 0x7FFF;
  PutLe16(t.formatted, 12,
          static_cast<uint16_t>(extended ? 0x7FFF : std::min<uint32_t>(m.size_mb, 0x7FFE)));
  t.formatted[14] = 0x09;  // DIMM
  t.formatted[15] = 0;
  t.formatted[16] = 1;     // device locator
  t.formatted[17] = 2;     // bank locator
  t.formatted[18] = 0x18;  // DDR3
  PutLe16(t.formatted, 19, 0x0080);  // synchronous
  PutLe16(t.formatted, 21, 1333);
  t.formatted[23] = 3;
  t.formatted[24] = 4;
  t.formatted[25] = 5;
  t.formatted[26] = 6;
  if (long_form) {
    t.formatted[27] = 2;  // dual rank
    for (int i = 0; i < 4; ++i)
      t.formatted[28 + i] = static_cast<uint8_t>((extended ? m.size_mb : 0) >> (8 * i));
    PutLe16(t.formatted, 32, 1333);
  }
  t.strings = {"PROC " + std::to_string(m.board) + " DIMM " + std::to_string(m.module + 1),
               "BANK " + std::to_string(m.module), "Simulated", "SIM" + std::to_string(handle),
               "-", "SIM-DDR3-" + std::to_string(m.size_mb)};
  return t;
}

}  // namespace

void BuildSmbios(const Ini& description, const OptionCardAnchors& anchors, FirmwareImage* image,
                 FirmwareRecord* record) {
  DescriptionSection s(description, "smbios");
  if (!s.Flag("present", true)) return;
  uint8_t major = 2, minor = 7;
  ParseVersion(s.Text("version", "2.7"), &major, &minor);
  uint64_t entry_address = s.Number("entry_point", 0xF0000);
  uint64_t table_address = s.Number("table_address", 0xF1000, 0xFFFFFFFF);
  if (entry_address < 0xF0000 || entry_address > 0xFFFFF - 31 || entry_address % 16)
    DescriptionError("[smbios] entry_point must lie on a 16-byte boundary in 0xF0000-0xFFFFF");
  std::string corrupt =
      s.Choice("corrupt", "none", {"none", "checksum", "dmi_checksum", "overrun"});

  // A virtual machine's firmware names its maker where a server's names the server's.
  std::string guest = s.Choice("virtual_machine", "none", {"none", "hyper-v", "vmware", "xen"});
  std::string guest_maker = "Simulated Server", guest_product = "Rack Server S10",
              guest_bios = "Simulated Server Firmware";
  if (guest == "hyper-v") {
    guest_maker = guest_bios = "Microsoft Corporation";
    guest_product = "Virtual Machine";
  } else if (guest == "vmware") {
    guest_maker = "VMware, Inc.";
    guest_product = "VMware Virtual Platform";
    guest_bios = "Phoenix Technologies LTD";
  } else if (guest == "xen") {
    guest_maker = guest_bios = "Xen";
    guest_product = "HVM domU";
  }
  const bool guest_given = guest != "none";
  auto text = [&](const char* key, const std::string& fallback, const std::string& guest_text) {
    return guest_given ? guest_text : s.Text(key, fallback);
  };

  std::vector<Structure> structures;
  uint16_t handle = 0;

  // Type 0: BIOS information (2.4 layout, 24 bytes).
  {
    // The short form (2.0, 18 bytes) ends before the characteristics extension bytes.
    const bool short_bios = s.Choice("bios_form", "long", {"long", "short"}) == "short";
    Structure t;
    t.formatted = SmbiosHeader(0, short_bios ? 0x12 : 0x18, handle++);
    t.formatted[4] = 1;                                // vendor
    t.formatted[5] = 2;                                // version
    PutLe16(t.formatted, 6, 0xF000);                   // starting segment
    t.formatted[8] = 3;                                // release date
    t.formatted[9] = 63;                               // ROM size: 4 MiB
    uint64_t characteristics = 0x0000000000009880ull;  // PCI, upgradeable, selectable boot, CD boot
    for (int i = 0; i < 8; ++i)
      t.formatted[10 + i] = static_cast<uint8_t>(characteristics >> (8 * i));
    const bool uefi = s.Flag("uefi", false);
    if (!short_bios) {
      t.formatted[0x12] = 0x03;  // ACPI, USB legacy
      t.formatted[0x13] = static_cast<uint8_t>(0x04 | (uefi ? 0x08 : 0));
      t.formatted[0x14] = static_cast<uint8_t>(s.Number("bios_major", 1, 255));
      t.formatted[0x15] = static_cast<uint8_t>(s.Number("bios_minor", 0, 255));
      t.formatted[0x16] = 0xFF;
      t.formatted[0x17] = 0xFF;
    }
    t.strings = {text("bios_vendor", "Simulated Server Firmware", guest_bios),
                 s.Text("bios_version", "S10 v1.00"), s.Text("bios_date", "01/15/2016")};
    structures.push_back(t);
  }
  // Type 1: system information (2.4 layout, 27 bytes).
  {
    Structure t;
    t.formatted = SmbiosHeader(1, 0x1B, handle++);
    t.formatted[4] = 1;
    t.formatted[5] = 2;
    t.formatted[6] = 3;
    t.formatted[7] = 4;
    std::string uuid = s.Text("uuid", "");
    for (int i = 0; i < 16; ++i)
      t.formatted[8 + i] = static_cast<uint8_t>(uuid.empty() ? 0x10 + i : 0);
    if (!uuid.empty()) {
      std::string hex;
      for (char c : uuid)
        if (c != '-' && c != '{' && c != '}') hex += c;
      if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        DescriptionError("[smbios] uuid = \"" + uuid + "\" is not a UUID");
      for (int i = 0; i < 16; ++i)
        t.formatted[8 + i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    t.formatted[0x18] = 6;  // wake-up: power switch
    t.formatted[0x19] = 5;
    t.formatted[0x1A] = 6;
    t.strings = {text("manufacturer", "Simulated Server", guest_maker),
                 text("product", "Rack Server S10", guest_product),
                 s.Text("system_version", "1"),
                 s.Text("serial", "SIM0000001"),
                 s.Text("sku", "S10-0001"),
                 s.Text("family", "S10")};
    structures.push_back(t);
  }
  // Memory devices and the server's module records: bytes 4-5 the type-17 handle, 6 the board
  // (0xFF with processor boards), 7 the module, 8 the processor (from 1; 0 with memory boards).
  {
    const auto modules = SmbiosModules(s);
    const bool long_form = s.Choice("memory_form", "long", {"long", "short"}) == "long";
    const bool processors =
        s.Choice("memory_boards", "boards", {"boards", "processors"}) == "processors";
    std::vector<uint16_t> device_handles;
    for (const auto& m : modules) {
      device_handles.push_back(handle);
      structures.push_back(MemoryDevice(m, handle++, long_form));
    }
    for (size_t i = 0; i < modules.size(); ++i) {
      Structure t;
      t.formatted = SmbiosHeader(202, 9, handle++);
      PutLe16(t.formatted, 4, device_handles[i]);
      t.formatted[6] = processors ? 0xFF : modules[i].board;
      t.formatted[7] = modules[i].module;
      t.formatted[8] = processors ? modules[i].board : 0;
      structures.push_back(t);
    }
  }
  // The memory-data record: byte 16 bit 0 says memory data comes through the controller's
  // channel. "short" is a record too short (18 bytes) for its readers to trust that bit.
  {
    const std::string channel =
        s.Choice("memory_channel", "none", {"none", "yes", "no", "short"});
    if (channel != "none") {
      Structure t;
      t.formatted = SmbiosHeader(219, channel == "short" ? 18 : 24, handle++);
      t.formatted[16] = channel == "no" ? 0 : 1;
      structures.push_back(t);
    }
  }
  // The ROM service ([rom service], sim/firmware/rom_service.h): its type-212 record, maybe after
  // another type-212 record, and its area with a breakpoint and a return at the entry point.
  {
    RomServiceArea area;
    if (ReadRomServiceArea(description, &area)) {
      auto record = [&](const std::string& signature) {
        Structure t;
        t.formatted = SmbiosHeader(kRomServiceSmbiosType, 24, handle++);
        std::memcpy(&t.formatted[4], signature.data(), 4);
        PutLe32(t.formatted, 8, static_cast<uint32_t>(area.base));
        PutLe32(t.formatted, 12, static_cast<uint32_t>(area.base >> 32));
        PutLe32(t.formatted, 16, area.length);
        PutLe32(t.formatted, 20, area.entry);
        structures.push_back(t);
      };
      if (area.other_record_first) record("$OEM");
      record(area.signature);
      std::vector<uint8_t> code(area.length, 0x90);
      const char tag[] = "SIMULATED ROM SERVICE";
      std::memcpy(code.data(), tag, std::min<size_t>(sizeof tag - 1, area.entry));
      WriteRomGate(&code[area.entry],
                   kRomServiceGate);  // the caller's kernel hands the registers over
      image->Add(area.base, code, "ROM service area");
    }
  }
  // The Trusted Platform Module's OEM record ([tpm]), ahead of the option-card structure.
  if (auto tpm = TpmStructure(description, handle)) {
    ++handle;
    structures.push_back(*tpm);
  }
  // The OEM structure with the option-card anchors.
  if (anchors.sensor || anchors.data) {
    Structure t;
    SmbiosOptionCardAnchors a{};
    a.header.type = anchors.smbios_type;
    a.header.length = sizeof(a);
    a.header.handle.Set(handle++);
    if (anchors.sensor) std::memcpy(a.sensor_anchor, "$OCS", 4);
    a.sensor_area.Set(anchors.sensor ? anchors.sensor_area : 0);
    if (anchors.data) std::memcpy(a.data_anchor, "$OCB", 4);
    a.data_area.Set(anchors.data ? anchors.data_area : 0);
    t.formatted = BytesOf(a);
    structures.push_back(t);
  }
  // Structures the description adds ([smbios structure <name>]: type, data (hex), strings a|b).
  for (const IniSection* section : description.SectionsWithPrefix("smbios structure")) {
    DescriptionSection x(section, section->name);
    Structure t;
    auto data = HexBytes(x, "data");
    if (data.size() > 251)
      DescriptionError("[" + section->name + "] data is longer than a structure can be");
    uint16_t h = static_cast<uint16_t>(x.Number("handle", handle, 0xFEFF));
    handle = static_cast<uint16_t>(h + 1);
    t.formatted = SmbiosHeader(static_cast<uint8_t>(x.Number("type", 0, 255)),
                               static_cast<uint8_t>(4 + data.size()), h);
    std::copy(data.begin(), data.end(), t.formatted.begin() + 4);
    t.strings = SplitStrings(x.Text("strings", ""));
    for (const auto& str : t.strings)
      if (str.empty()) DescriptionError("[" + section->name + "] strings holds an empty string");
    structures.push_back(t);
  }
  // End of table; with anchor_at_end it carries an anchor whose address does not fit behind it:
  // the last 11 bytes of the table are the anchor, five bytes and the two terminating zeros.
  {
    Structure t;
    t.formatted = SmbiosHeader(127, 4, handle++);
    if (!anchors.at_end.empty()) {
      const char* text = anchors.at_end == "sensor" ? "$OCS" : "$OCB";
      t.raw_strings.assign(text, text + 4);
      t.raw_strings.insert(t.raw_strings.end(), 5, 0xFF);
    }
    structures.push_back(t);
  }

  std::vector<uint8_t> table;
  size_t largest = 0;
  for (const auto& t : structures) {
    auto bytes = t.Bytes();
    largest = std::max(largest, bytes.size());
    table.insert(table.end(), bytes.begin(), bytes.end());
  }
  if (table.size() > 0xFFFF)
    DescriptionError("the SMBIOS structure table is longer than 65535 bytes");

  SmbiosEntryPoint ep{};
  std::memcpy(ep.anchor, "_SM_", 4);
  ep.length = sizeof(ep);
  ep.major = major;
  ep.minor = minor;
  ep.max_structure_size.Set(static_cast<uint16_t>(largest));
  std::memcpy(ep.dmi_anchor, "_DMI_", 5);
  // "overrun": the entry point's table length stops 8 bytes short, so the last structure runs
  // past the end a reader was given.
  ep.table_length.Set(static_cast<uint16_t>(table.size() - (corrupt == "overrun" ? 8 : 0)));
  ep.table_address.Set(static_cast<uint32_t>(table_address));
  ep.structure_count.Set(static_cast<uint16_t>(structures.size()));
  ep.bcd_revision = static_cast<uint8_t>(major << 4 | (minor < 10 ? minor : 9));
  auto* bytes = reinterpret_cast<uint8_t*>(&ep);
  ep.dmi_checksum = ChecksumByte(bytes + 16, 15);
  ep.checksum = ChecksumByte(bytes, sizeof(ep));
  if (corrupt == "checksum") ep.checksum = static_cast<uint8_t>(ep.checksum + 1);
  if (corrupt == "dmi_checksum") {
    ep.dmi_checksum = static_cast<uint8_t>(ep.dmi_checksum + 1);
    ep.checksum = static_cast<uint8_t>(ep.checksum - 1);  // the outer sum stays valid
  }

  image->Add(entry_address, BytesOf(ep), "SMBIOS entry point");
  image->Add(table_address, table, "SMBIOS structure table");
  record->smbios_entry_point = entry_address;
  record->smbios_table = table_address;
  record->smbios_length = static_cast<uint32_t>(table.size());
  record->smbios_major = major;
  record->smbios_minor = minor;
  record->smbios_bcd_revision = ep.bcd_revision;
}

}  // namespace sim
