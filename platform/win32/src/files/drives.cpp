// The drives of the machine's description (files/drives.h).
#include "files/drives.h"

#include <filesystem>
#include <string>

#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "windows.h"

namespace winplat {

namespace {

// Finds a drive's section by its letter in either case: d looks up "drive D". A character outside
// A to Z gives null, as does a letter with no section.
const sim::IniSection* DriveSection(sim::Machine& machine, char16_t letter) {
  if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
  if (letter < u'A' || letter > u'Z') return nullptr;
  return machine.Description().Section(std::string("drive ") + static_cast<char>(letter));
}

// A drive has a medium unless the setting is "no" in any case or "0"; a missing setting counts as
// yes.
bool HasMedium(const sim::IniSection& section) {
  std::string medium = section.Get("medium", "yes");
  return !sim::EqualsNoCase(medium, "no") && medium != "0";
}

// Drives with a medium can be read from the machine's start.
const bool kDrivesRegistered =
    sim::RegisterMachineInitializer(6, "drives", [](sim::Machine& machine) {
      for (const sim::IniSection* section : machine.Description().SectionsWithPrefix("drive ")) {
        // "drive " has six characters, so a length of seven means one character follows, which
        // index 6 reads. Longer names are passed over.
        if (section->name.size() != 7 || !HasMedium(*section)) continue;
        char letter = static_cast<char>(toupper(static_cast<unsigned char>(section->name[6])));
        std::filesystem::create_directories(machine.FsRoot() + "/" + letter);
      }
    });

}  // namespace

// Gives nullopt when the section or its type is missing. A type other than the three tested here
// counts as fixed.
std::optional<unsigned> DescribedDriveType(char16_t letter) {
  const sim::IniSection* section = DriveSection(sim::Machine::Current(), letter);
  if (section == nullptr || !section->Has("type")) return std::nullopt;
  std::string type = section->Get("type");
  if (sim::EqualsNoCase(type, "removable")) return DRIVE_REMOVABLE;
  if (sim::EqualsNoCase(type, "cdrom")) return DRIVE_CDROM;
  if (sim::EqualsNoCase(type, "remote")) return DRIVE_REMOTE;
  return DRIVE_FIXED;
}

// Reads the description at each call. Without a "free" entry the answer is nullopt, which differs
// from a described size of zero.
std::optional<uint64_t> DescribedFreeSpace(char16_t letter) {
  const sim::IniSection* section = DriveSection(sim::Machine::Current(), letter);
  if (section == nullptr || !section->Has("free")) return std::nullopt;
  return sim::ParseSize(section->Get("free"));
}

}  // namespace winplat
