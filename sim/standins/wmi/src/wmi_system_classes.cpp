// The system's own WMI classes that the installers read, served from the machine's firmware:
// in "root\cimv2" Win32_ComputerSystem (Name, Manufacturer, Model) and Win32_BIOS (Name,
// Manufacturer, Version, SerialNumber), from the SMBIOS system (type 1) and BIOS (type 0)
// structures; in "root\wmi" MSSmBios_RawSMBiosTables, one instance "SMBiosData" with the raw
// structure table (SMBiosData, a byte array), its Size and the SMBIOS version.
#include <cctype>
#include <memory>

#include "sim/firmware/tables.h"
#include "sim/machine/ini.h"
#include "sim/standins/wmi.h"

namespace sim {
namespace {

// Two providers answer WMI queries from the raw SMBIOS table, which each Instances call reads
// again, so a query does not depend on an earlier one. One picks single strings out of the table
// with SmbiosString; the other hands over the table bytes whole, with the version fields taken
// from the header in front of them. Both hold only a reference to their machine and refuse method
// calls. The two constants at the end register one factory per namespace, and a provider is made
// when its factory is called with a machine.
constexpr char kComputerSystem[] = "Win32_ComputerSystem";
constexpr char kBios[] = "Win32_BIOS";
constexpr char kRawTables[] = "MSSmBios_RawSMBiosTables";

// String `index` (1-based) of the structure of `type`, or "".
std::string SmbiosString(const std::vector<uint8_t>& raw, uint8_t type, uint8_t field) {
  // Each structure is a formatted part of `length` bytes, its NUL-terminated strings and one more
  // NUL; `field` is the offset of the byte that holds the string's number. With the strings "Acme"
  // and "Box" from position s, end is s + 8, string 2 starts at s + 5 and the next structure at s
  // + 10.
  size_t at = sizeof(RawSmbiosHeader);
  while (at + 4 <= raw.size()) {
    uint8_t length = raw[at + 1];
    // A length below 4 does not even cover the structure's own header, so the next position could
    // not be trusted and the walk stops.
    if (length < 4 || at + length > raw.size()) break;
    size_t strings = at + length;
    size_t end = strings;
    while (end + 1 < raw.size() && !(raw[end] == 0 && raw[end + 1] == 0)) ++end;
    // A short structure may not have the field, and number 0 means no string; either way the walk
    // goes on to later structures of the type.
    if (raw[at] == type && field < length && raw[at + field] != 0) {
      size_t p = strings;
      // Past the last string p is end + 1, so a number above the count of strings ends the loop
      // and gives "".
      for (uint8_t n = 1; p < end + 1; ++n) {
        std::string text(reinterpret_cast<const char*>(&raw[p]));
        if (n == raw[at + field]) return text;
        p += text.size() + 1;
      }
      return "";
    }
    // Type 127 is the SMBIOS end-of-table structure.
    if (raw[at] == 127) break;
    at = end + 2;
  }
  return "";
}

class SystemClassesProvider : public wmi::Provider {
 public:
  explicit SystemClassesProvider(Machine& machine) : machine_(machine) {}

  std::vector<wmi::ClassDefinition> Classes() override {
    auto text = [](const char* name) { return wmi::Property{name, wmi::kCimString, {}}; };
    return {{kComputerSystem, "Name", {text("Name"), text("Manufacturer"), text("Model")}, {}},
            {kBios,
             "Name",
             {text("Name"), text("Manufacturer"), text("Version"), text("SerialNumber"),
              text("SMBIOSBIOSVersion")},
             {}}};
  }

  std::vector<wmi::Properties> Instances(const std::string& class_name) override {
    std::vector<uint8_t> raw;
    // The result is not tested: from an empty table each SmbiosString is "", and the instance is
    // still returned.
    ReadRawSmbios(machine_, &raw);
    if (EqualsNoCase(class_name, kComputerSystem)) {
      std::string name = machine_.Description().Get("machine", "name", "SERVER");
      // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
      // first.
      for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      return {{{"Name", wmi::kCimString, name},
               {"Manufacturer", wmi::kCimString, SmbiosString(raw, 1, 4)},
               {"Model", wmi::kCimString, SmbiosString(raw, 1, 5)}}};
    }
    // Win32_BIOS is the only other class declared above, so its name is not compared.
    std::string version = SmbiosString(raw, 0, 5);
    // The serial number is the system structure's (type 1, offset 7), as the BIOS structure has no
    // such string.
    return {{{"Name", wmi::kCimString, version},
             {"Manufacturer", wmi::kCimString, SmbiosString(raw, 0, 4)},
             {"Version", wmi::kCimString, version},
             {"SMBIOSBIOSVersion", wmi::kCimString, version},
             {"SerialNumber", wmi::kCimString, SmbiosString(raw, 1, 7)}}};
  }

  uint32_t ExecMethod(const std::string&, const std::string&, const std::string&,
                      const wmi::Properties&, wmi::Properties*) override {
    return wmi::kInvalidMethod;
  }

 private:
  Machine& machine_;
};

class RawSmbiosProvider : public wmi::Provider {
 public:
  explicit RawSmbiosProvider(Machine& machine) : machine_(machine) {}

  std::vector<wmi::ClassDefinition> Classes() override {
    return {{kRawTables,
             "InstanceName",
             {{"InstanceName", wmi::kCimString, {}},
              {"Active", wmi::kCimBoolean, {}},
              {"Used20CallingMethod", wmi::kCimUint8, {}},
              {"SmbiosMajorVersion", wmi::kCimUint8, {}},
              {"SmbiosMinorVersion", wmi::kCimUint8, {}},
              {"DmiRevision", wmi::kCimUint8, {}},
              {"Size", wmi::kCimUint32, {}},
              {"SMBiosData", wmi::kCimUint8Array, {}}},
             {}}};
  }

  std::vector<wmi::Properties> Instances(const std::string&) override {
    std::vector<uint8_t> raw;
    // Unlike the classes above, this one has no instance when the table cannot be read.
    if (!ReadRawSmbios(machine_, &raw) || raw.size() < sizeof(RawSmbiosHeader)) return {};
    wmi::Bytes table(raw.begin() + sizeof(RawSmbiosHeader), raw.end());
    // Braced lists are evaluated from left to right, so Size is taken before the table is moved
    // away; SMBiosData must stay after it.
    return {{{"InstanceName", wmi::kCimString, std::string("SMBiosData")},
             {"Active", wmi::kCimBoolean, true},
             {"Used20CallingMethod", wmi::kCimUint8, static_cast<int64_t>(raw[0])},
             {"SmbiosMajorVersion", wmi::kCimUint8, static_cast<int64_t>(raw[1])},
             {"SmbiosMinorVersion", wmi::kCimUint8, static_cast<int64_t>(raw[2])},
             {"DmiRevision", wmi::kCimUint8, static_cast<int64_t>(raw[3])},
             {"Size", wmi::kCimUint32, static_cast<int64_t>(table.size())},
             {"SMBiosData", wmi::kCimUint8Array, std::move(table)}}};
  }

  uint32_t ExecMethod(const std::string&, const std::string&, const std::string&,
                      const wmi::Properties&, wmi::Properties*) override {
    return wmi::kInvalidMethod;
  }

 private:
  Machine& machine_;
};

// The constant exists for its initialiser, which registers the factory during static
// initialisation.
const bool kSystemClasses = wmi::RegisterProvider("root\\cimv2", [](Machine& machine) {
  return std::make_shared<SystemClassesProvider>(machine);
});
const bool kRawTablesClass = wmi::RegisterProvider(
    "root\\wmi", [](Machine& machine) { return std::make_shared<RawSmbiosProvider>(machine); });

}  // namespace
}  // namespace sim
