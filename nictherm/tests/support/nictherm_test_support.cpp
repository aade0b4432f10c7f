#include "nictherm_test_support.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "sim/devices.h"

namespace nicthermtest {

namespace {

std::string NewFolder() {
  static std::atomic<int> serial{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "nictherm-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  if (info != nullptr) name += std::string("-") + info->name();
  return (std::filesystem::temp_directory_path() / name).string();
}

class MiniportFile : public sim::DeviceFile {
 public:
  explicit MiniportFile(sim::Miniport* miniport) : miniport_(miniport) {}
  uint32_t IoControl(uint32_t code, void* in, uint32_t in_length, void* out, uint32_t out_length,
                     uint32_t* returned) override {
    return miniport_->IoControl(code, in, in_length, out, out_length, returned);
  }

 private:
  sim::Miniport* miniport_;
};

class MiniportDevice : public sim::Device {
 public:
  explicit MiniportDevice(sim::Miniport* miniport) : miniport_(miniport) {}
  uint32_t Open(const sim::DeviceOpenRequest&, std::shared_ptr<sim::DeviceFile>* file) override {
    if (uint32_t error = miniport_->OpenError()) return error;
    *file = std::make_shared<MiniportFile>(miniport_);
    return 0;
  }

 private:
  sim::Miniport* miniport_;
};

}  // namespace

TestMachine::TestMachine(const std::string& description) : dir_(NewFolder()) {
  std::filesystem::remove_all(dir_);
  sim::Machine::CreateWithDescription(dir_, description);
  machine_ = &sim::Machine::Open(dir_);
}

TestMachine::~TestMachine() { std::filesystem::remove_all(dir_); }

void RegisterMiniportDevices() {
  auto& devices = sim::Devices();
  for (const auto& m : sim::Machine::Current().Get<sim::MiniportSet>().All()) {
    if (devices.Exists(m->DevicePath())) continue;
    auto device = std::make_shared<MiniportDevice>(m.get());
    devices.Register(m->DevicePath(), device);
    if (!m->Description().guid.empty()) devices.Register(m->GuidPath(), device);
    if (!m->InterfacePath().empty()) devices.Register(m->InterfacePath(), device);
  }
}

sim::Miniport* MiniportAt(uint16_t bus, uint16_t device, uint16_t function) {
  return sim::Machine::Current().Get<sim::MiniportSet>().Find(0, bus, device, function);
}

}  // namespace nicthermtest
