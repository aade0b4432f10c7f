#include "nictherm_test_support.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

namespace nicthermtest {

namespace {

std::string NewFolder() {
  static std::atomic<int> serial{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "nictherm-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  if (info != nullptr) name += std::string("-") + info->name();
  return (std::filesystem::temp_directory_path() / name).string();
}

}  // namespace

TestMachine::TestMachine(const std::string& description) : dir_(NewFolder()) {
  std::filesystem::remove_all(dir_);
  sim::Machine::CreateWithDescription(dir_, description);
  machine_ = &sim::Machine::Open(dir_);
}

TestMachine::~TestMachine() { std::filesystem::remove_all(dir_); }

sim::Miniport* MiniportAt(uint16_t bus, uint16_t device, uint16_t function) {
  return sim::Machine::Current().Get<sim::MiniportSet>().Find(0, bus, device, function);
}

}  // namespace nicthermtest
