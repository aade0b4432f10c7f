// The first registry of a machine: the keys Windows always has, and the values that the machine
// description gives in sections "[registry <key path>]", one "name = type:data" line per value:
//   dword:N  qword:N  sz:text  expand_sz:text  multi_sz:a|b|c  hex:01,02,ff  none:
// The name "@" is the key's default value. Numbers are decimal or 0x-hexadecimal.
#include <stdexcept>

#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"
#include "sim/machine/text_parts.h"

namespace sim {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  return parts;
}

// Parses one described value; throws with the reason when the text is malformed.
RegValue ParseDescribedValue(const std::string& name, const std::string& text) {
  RegValue v;
  v.name = name == "@" ? "" : name;
  size_t colon = text.find(':');
  if (colon == std::string::npos) throw std::runtime_error("missing type (as in dword:1)");
  std::string type = TrimBlanks(text.substr(0, colon));
  std::string data = text.substr(colon + 1);
  auto number = [&](uint64_t limit) {
    auto n = ParseNumber(TrimBlanks(data));
    if (!n || *n > limit) throw std::runtime_error("bad number '" + data + "'");
    return *n;
  };
  if (EqualsNoCase(type, "dword")) {
    v.type = kRegDword;
    v.data = RegDwordData(static_cast<uint32_t>(number(0xFFFFFFFFull)));
  } else if (EqualsNoCase(type, "qword")) {
    v.type = kRegQword;
    v.data = RegQwordData(number(~0ull));
  } else if (EqualsNoCase(type, "sz")) {
    v.type = kRegSz;
    v.data = RegStringData(data);
  } else if (EqualsNoCase(type, "expand_sz")) {
    v.type = kRegExpandSz;
    v.data = RegStringData(data);
  } else if (EqualsNoCase(type, "multi_sz")) {
    v.type = kRegMultiSz;
    v.data = RegMultiStringData(data.empty() ? std::vector<std::string>{} : Split(data, '|'));
  } else if (EqualsNoCase(type, "hex") || EqualsNoCase(type, "binary")) {
    v.type = kRegBinary;
    std::string cleaned;
    for (char c : data) cleaned += (c == ' ' ? ',' : c);
    for (const auto& part : Split(cleaned, ',')) {
      std::string byte = TrimBlanks(part);
      if (byte.empty()) continue;
      auto n = ParseNumber("0x" + byte);
      if (!n || *n > 0xFF) throw std::runtime_error("bad byte '" + byte + "'");
      v.data.push_back(static_cast<uint8_t>(*n));
    }
  } else if (EqualsNoCase(type, "none")) {
    v.type = kRegNone;
  } else {
    throw std::runtime_error("unknown type '" + type + "'");
  }
  return v;
}

void SeedRegistry(Machine& machine) {
  RegistryBatch batch;
  for (const char* key :
       {"HKLM\\Software\\Classes", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion",
        "HKLM\\System\\CurrentControlSet\\Control\\Class", "HKLM\\System\\CurrentControlSet\\Enum",
        "HKLM\\System\\CurrentControlSet\\Services",
        "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application",
        "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\System",
        "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current",
        "HKLM\\Hardware\\Description\\System", "HKLM\\Hardware\\ResourceMap",
        "HKU\\.DEFAULT\\Software"})
    batch.CreateKey(key);
  // The release text Windows keeps beside its version record: "major.minor" of [os], and "6.3"
  // from Windows 10 on, which keeps the older text for older programs.
  {
    const Ini& d = machine.Description();
    uint64_t major = ParseNumber(d.Get("os", "major", "6")).value_or(6);
    uint64_t minor = ParseNumber(d.Get("os", "minor", "3")).value_or(3);
    if (major >= 10) major = 6, minor = 3;
    const char* key = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion";
    batch.CreateKey(key);
    batch.SetValue(key, "CurrentVersion", kRegSz,
                   RegStringData(std::to_string(major) + "." + std::to_string(minor)));
  }
  for (const IniSection* section : machine.Description().SectionsWithPrefix("registry ")) {
    std::string path = TrimBlanks(section->name.substr(9));
    batch.CreateKey(path);
    for (const auto& [name, text] : section->entries) {
      try {
        RegValue v = ParseDescribedValue(name, text);
        batch.SetValue(path, v.name, v.type, std::move(v.data));
      } catch (const std::exception& e) {
        throw std::runtime_error("machine description [" + section->name + "] value '" + name +
                                 "': " + e.what());
      }
    }
  }
  RegistryStore& store = machine.Get<RegistryStore>();
  if (store.Apply(batch) != 0)
    throw std::runtime_error("cannot write the first registry: " + store.LastError());
}

// Runs early so that later builders of the first state (devices, services) find the base keys.
const bool kRegistrySeedRegistered = RegisterMachineInitializer(10, "registry", SeedRegistry);

}  // namespace

}  // namespace sim
