#include "sim/testing/machine_folder.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "sim/machine/machine_host.h"

namespace simtest {

namespace {

// A process of the machine that is still ending (a service, the host's last log line) may add a
// file while the folder goes: try again for a while, and leave the folder rather than fail the
// test that is done with it.
void RemoveFolder(const std::string& dir) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (!error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string NewMachineFolder(const std::string& tag) {
  static std::atomic<int> serial{0};
  std::string dir = (std::filesystem::temp_directory_path() /
                     (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
                        .string();
  RemoveFolder(dir);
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
    RemoveFolder(dir_);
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
