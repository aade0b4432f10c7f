// The firmware record (state/firmware.ini) and the views the operating system takes of the tables:
// the raw SMBIOS table and single ACPI tables.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "firmware_internal.h"
#include "sim/hw/physmem.h"

namespace sim {

namespace {

// Saves the addresses chosen by the builders to the machine's state and later uses them to find
// the tables in physical memory again. Both readers begin by loading the record, so they work from
// what was saved, not by searching for signatures in the BIOS area. One list of keys and member
// pointers drives saving as well as loading, and an address of 0 stands for a table that was not
// built.
struct Field {
  const char* key;
  uint64_t FirmwareRecord::*wide;
};

// A new 64-bit address needs just a line here to be both saved and loaded. Changing a key makes
// the value in existing records read as 0.
const Field kAddresses[] = {
    {"smbios_entry_point", &FirmwareRecord::smbios_entry_point},
    {"smbios_table", &FirmwareRecord::smbios_table},
    {"rsdp", &FirmwareRecord::rsdp},
    {"rsdp_target", &FirmwareRecord::rsdp_target},
    {"acpi20_guid_block", &FirmwareRecord::acpi20_guid_block},
    {"rsdt", &FirmwareRecord::rsdt},
    {"xsdt", &FirmwareRecord::xsdt},
    {"pir", &FirmwareRecord::pir},
    {"ibft", &FirmwareRecord::ibft},
    {"sensor_area", &FirmwareRecord::sensor_area},
    {"data_area", &FirmwareRecord::data_area},
};

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

void SaveFirmwareRecord(const Machine& machine, const FirmwareRecord& r) {
  std::string path = machine.StatePath("firmware.ini");
  // The text is completed under a temporary name and then renamed, so the real name is not given
  // to a partly written file.
  std::ofstream out(path + ".new", std::ios::trunc);
  out << "# Where the firmware put its tables (written once, when the machine was first "
         "opened).\n[firmware]\n";
  for (const auto& f : kAddresses) out << f.key << " = " << Hex(r.*f.wide) << "\n";
  out << "smbios_length = " << r.smbios_length << "\n";
  out << "smbios_version = " << int(r.smbios_major) << "." << int(r.smbios_minor) << "\n";
  out << "smbios_bcd_revision = " << Hex(r.smbios_bcd_revision) << "\n";
  // Closing flushes the stream, which has to happen before the rename.
  out.close();
  std::rename((path + ".new").c_str(), path.c_str());
}

// Fails only when the [firmware] section cannot be had, and then leaves *r untouched. Single
// missing keys read as 0.
bool LoadFirmwareRecord(const Machine& machine, FirmwareRecord* r, std::string* error) {
  std::string message;
  Ini ini = Ini::Load(machine.StatePath("firmware.ini"), &message);
  const IniSection* s = ini.Section("firmware");
  if (!s) {
    if (error) *error = message.empty() ? "the machine has no firmware record" : message;
    return false;
  }
  *r = FirmwareRecord();
  for (const auto& f : kAddresses) r->*f.wide = s->GetNumber(f.key, 0);
  r->smbios_length = static_cast<uint32_t>(s->GetNumber("smbios_length", 0));
  std::string version = s->Get("smbios_version", "0.0");
  size_t dot = version.find('.');
  // "2.7" splits into 2 and 7. Without a dot the whole text is the major number and the minor is
  // 0.
  r->smbios_major = static_cast<uint8_t>(ParseNumber(version.substr(0, dot)).value_or(0));
  r->smbios_minor = static_cast<uint8_t>(
      dot == std::string::npos ? 0 : ParseNumber(version.substr(dot + 1)).value_or(0));
  r->smbios_bcd_revision = static_cast<uint8_t>(s->GetNumber("smbios_bcd_revision", 0));
  return true;
}

bool ReadRawSmbios(Machine& machine, std::vector<uint8_t>* out) {
  FirmwareRecord r;
  // The length comes from the record, not from the entry point, so it is the full table even where
  // the entry point was made to state 8 bytes less.
  if (!LoadFirmwareRecord(machine, &r) || !r.smbios_table || !r.smbios_length) return false;
  RawSmbiosHeader h{};
  h.used20_calling_method = 0;
  h.major = r.smbios_major;
  h.minor = r.smbios_minor;
  h.dmi_revision = 0;
  h.length.Set(r.smbios_length);
  // One buffer holds the header and, right behind it, the structures read from memory.
  out->assign(sizeof(h) + r.smbios_length, 0);
  std::memcpy(out->data(), &h, sizeof(h));
  return machine.Get<PhysicalMemory>().Read(r.smbios_table, out->data() + sizeof(h),
                                            r.smbios_length);
}

namespace {

// A whole table at an address, when its header and stated length look sound.
bool ReadTableAt(PhysicalMemory& memory, uint64_t address, std::vector<uint8_t>* out) {
  AcpiTableHeader h{};
  if (!address || !memory.Read(address, &h, sizeof(h))) return false;
  uint32_t length = h.length.Get();
  // The header is read first just to learn the length. The bounds keep a damaged length from
  // causing a huge allocation or a table smaller than its own header.
  if (length < sizeof(h) || length > 0x100000) return false;
  out->resize(length);
  return memory.Read(address, out->data(), length);
}

}  // namespace

bool ReadAcpiTable(Machine& machine, const char signature[4], std::vector<uint8_t>* out) {
  FirmwareRecord r;
  if (!LoadFirmwareRecord(machine, &r)) return false;
  PhysicalMemory& memory = machine.Get<PhysicalMemory>();
  // The XSDT is tried first; the RSDT follows if the XSDT is absent, unreadable or does not lead
  // to the signature.
  for (uint64_t root : {r.xsdt, r.rsdt}) {
    std::vector<uint8_t> table;
    if (!ReadTableAt(memory, root, &table)) continue;
    // Asking for a root table by its own signature returns the root itself.
    if (std::memcmp(table.data(), signature, 4) == 0) {
      *out = table;
      return true;
    }
    // Everything not signed "XSDT" is walked with 4-byte entries, so an RSDT that was given
    // another signature still works.
    size_t width = std::memcmp(table.data(), "XSDT", 4) == 0 ? 8 : 4;
    // A trailing partial entry is ignored: a stated length of 50 leaves 14 bytes after the header,
    // which makes three 4-byte entries.
    for (size_t at = sizeof(AcpiTableHeader); at + width <= table.size(); at += width) {
      uint64_t address = 0;
      for (size_t i = 0; i < width; ++i) address |= static_cast<uint64_t>(table[at + i]) << (8 * i);
      std::vector<uint8_t> entry;
      // An entry that cannot be read is passed over and the search goes on; the first match in
      // list order wins.
      if (ReadTableAt(memory, address, &entry) && std::memcmp(entry.data(), signature, 4) == 0) {
        *out = entry;
        return true;
      }
    }
  }
  return false;
}

}  // namespace sim
