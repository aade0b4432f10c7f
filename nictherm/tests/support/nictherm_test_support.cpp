#include "nictherm_test_support.h"

namespace nicthermtest {

TestMachine::TestMachine(const std::string& description) : machine_(&folder_.Open("nictherm", description)) {}

sim::Miniport* MiniportAt(uint16_t bus, uint16_t device, uint16_t function) {
  return sim::Machine::Current().Get<sim::MiniportSet>().Find(0, bus, device, function);
}

}  // namespace nicthermtest
