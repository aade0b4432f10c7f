// Windows Installer's custom-action host: sessions with the properties an installation passes,
// and the run of one custom action of a library, as the installer's custom-action server runs it.
//
// Session handles are the process's own (small numbers, never 0); property names match exactly,
// as the installer's do. A property set to "" is held with an empty value; one that is not in the
// map is not held at all.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace sim {
namespace msi {

using PropertyMap = std::map<std::string, std::string>;  // name -> value, UTF-8

uint32_t OpenSession(const PropertyMap& properties);
bool CloseSession(uint32_t handle);
bool SessionExists(uint32_t handle);
// The value, or nullopt when the session does not hold the property (or is no session).
std::optional<std::string> GetProperty(uint32_t handle, const std::string& name);

struct ActionRun {
  bool ran = false;     // the library loaded and has the entry
  uint32_t result = 0;  // the action's Win32 result when it ran
  std::string error;    // why it did not run
};
// Loads the library at a Windows path of the current machine, calls its entry `entry`
// (UINT entry(MSIHANDLE)) with a new session holding `properties`, closes the session and
// unloads the library.
ActionRun RunCustomAction(const std::string& library_path, const std::string& entry,
                          const PropertyMap& properties);

}  // namespace msi
}  // namespace sim
