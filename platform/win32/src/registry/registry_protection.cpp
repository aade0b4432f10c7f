// Protected registry keys: [protected key <key path>] sections of the description, and the
// grants recorded in the machine's state (state/registry/granted-keys.txt, one folded path per
// line).
#include "registry/registry_protection.h"

#include <filesystem>
#include <fstream>

#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"

namespace winplat::reg {

namespace {

// The canonical form of a path ("HKLM\Software\X" whatever root spelling), folded.
std::string Canonical(const std::string& path) {
  auto parsed = sim::ParseRegPath(path);
  if (!parsed) return sim::RegFoldCase(path);
  std::string out = parsed->hive;
  for (const auto& component : parsed->components) out += "\\" + component;
  return sim::RegFoldCase(out);
}

std::string GrantFile(sim::Machine& machine) {
  return machine.StatePath("registry/granted-keys.txt");
}

bool ProtectionGranted(sim::Machine& machine, const std::string& canonical) {
  std::ifstream in(GrantFile(machine));
  for (std::string line; std::getline(in, line);)
    if (line == canonical) return true;
  return false;
}

}  // namespace

bool DeletionDenied(const std::string& path) {
  sim::Machine& machine = sim::Machine::Current();
  auto sections = machine.Description().SectionsWithPrefix("protected key ");
  if (sections.empty()) return false;
  const std::string canonical = Canonical(path);
  for (const sim::IniSection* section : sections) {
    std::string protected_path = section->name.substr(std::string("protected key ").size());
    if (Canonical(protected_path) == canonical) return !ProtectionGranted(machine, canonical);
  }
  return false;
}

void GrantAdministrators(const std::string& path) {
  sim::Machine& machine = sim::Machine::Current();
  const std::string canonical = Canonical(path);
  sim::FileLock lock(GrantFile(machine) + ".lock", true);
  if (ProtectionGranted(machine, canonical)) return;
  std::filesystem::create_directories(std::filesystem::path(GrantFile(machine)).parent_path());
  std::ofstream(GrantFile(machine), std::ios::app) << canonical << "\n";
}

}  // namespace winplat::reg
