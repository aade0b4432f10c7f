#include "sim/testing/machine_folder.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "sim/machine/machine_host.h"

namespace simtest {

std::string NewMachineFolder(const std::string& tag) {
  static std::atomic<int> serial{0};
  std::string dir = (std::filesystem::temp_directory_path() /
                     (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
                        .string();
  std::filesystem::remove_all(dir);
  return dir;
}

const std::string& MachineFolder::Create(const std::string& tag, const std::string& description) {
  Remove();
  dir_ = NewMachineFolder(tag);
  sim::Machine::CreateWithDescription(dir_, description);
  return dir_;
}

const std::string& MachineFolder::CreateFromDefault(const std::string& tag) {
  Remove();
  dir_ = NewMachineFolder(tag);
  sim::Machine::CreateFrom(sim::Machine::DefaultTemplateDir(), dir_);
  return dir_;
}

void MachineFolder::Remove() {
  if (!dir_.empty()) {
    sim::StopMachineHost(dir_);
    std::filesystem::remove_all(dir_);
  }
  dir_.clear();
}

std::string OpeningError(const std::string& tag, const std::string& description) {
  MachineFolder folder;
  folder.Create(tag, description);
  try {
    folder.Open();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace simtest
