// A simulated machine in a temporary folder of the test's own, removed with the object. Opening it
// makes it this process's machine and points SIM_MACHINE at it for child processes.
#pragma once
#include <filesystem>
#include <string>

#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"

namespace simtest {

// A new folder path under the temporary folder, cleared of anything left there:
// <tag>-<pid>-<serial>, so that tests running at once, or one after another in one process, never
// share a machine.
std::string NewMachineFolder(const std::string& tag);

class MachineFolder {
 public:
  MachineFolder() = default;
  // Writes a machine from description text and opens it.
  MachineFolder(const std::string& tag, const std::string& description) { Open(tag, description); }
  MachineFolder(const std::string& tag, const MachineDescription& description) {
    Open(tag, description.Text());
  }
  ~MachineFolder() { Remove(); }
  MachineFolder(const MachineFolder&) = delete;
  MachineFolder& operator=(const MachineFolder&) = delete;

  // Writes a new machine from description text, in place of the folder this object had.
  const std::string& Create(const std::string& tag, const std::string& description);
  // A new copy of the default machine, in place of the folder this object had.
  const std::string& CreateFromDefault(const std::string& tag);
  sim::Machine& Open() { return sim::Machine::Open(dir_); }
  sim::Machine& Open(const std::string& tag, const std::string& description) {
    Create(tag, description);
    return Open();
  }
  sim::Machine& Open(const std::string& tag, const MachineDescription& description) {
    return Open(tag, description.Text());
  }
  sim::Machine& OpenDefault(const std::string& tag) {
    CreateFromDefault(tag);
    return Open();
  }
  void Remove();

  const std::string& dir() const { return dir_; }
  std::filesystem::path path() const { return dir_; }

 private:
  std::string dir_;
};

// What opening a machine written from description text reports as wrong; empty when it opens.
std::string OpeningError(const std::string& tag, const std::string& description);
inline std::string OpeningError(const std::string& tag, const MachineDescription& description) {
  return OpeningError(tag, description.Text());
}

}  // namespace simtest
