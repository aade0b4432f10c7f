// The firmware's option-card agent as a service of the machine host: on a machine whose
// description gives [option_cards] agent_cycle (machine seconds, 0 or absent: no agent) and whose
// clock is not virtual, the firmware starts a cycle of its data cards that often, whatever program
// runs: it takes the records the service wrote, releases the cards and has the areas refreshed
// for the next ones.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "sim/firmware/optioncards.h"
#include "sim/machine/clock.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine_host.h"

namespace sim {

namespace {

uint64_t AgentCycleSeconds(Machine& machine) {
  return machine.Description().GetNumber("option_cards", "agent_cycle", 0);
}

void RunOptionCardHostAgent(Machine& machine, const std::atomic<bool>& stop) {
  OptionCardAgent agent(machine);
  Clock& clock = machine.Get<Clock>();
  const uint64_t cycle_ns = AgentCycleSeconds(machine) * 1000000000ull;
  // Slices short enough that a stop is seen within a real second at any clock speed.
  const uint64_t slice_ns = std::max<uint64_t>(
      1, std::min<uint64_t>(static_cast<uint64_t>(clock.Speed() * 2.5e8), 1000000000ull));
  while (!stop.load()) {
    for (uint64_t slept = 0; slept < cycle_ns && !stop.load(); slept += slice_ns)
      clock.SleepNanoseconds(std::min(slice_ns, cycle_ns - slept));
    if (!stop.load()) agent.StartCycle();
  }
}

}  // namespace

// A virtual clock is one process's own: a machine on one has no host, and its tests drive the
// agent themselves.
bool MachineRunsOptionCardAgent(Machine& machine) {
  return AgentCycleSeconds(machine) > 0 &&
         !EqualsNoCase(machine.Description().Get("clock", "mode", "scaled"), "virtual");
}

namespace {

const bool kOptionCardHostAgentRegistered = RegisterMachineHostService({
    .name = "option-card agent",
    .wanted = MachineRunsOptionCardAgent,
    .run = RunOptionCardHostAgent,
});

}  // namespace

}  // namespace sim
