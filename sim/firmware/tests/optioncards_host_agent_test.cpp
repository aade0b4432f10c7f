// The firmware's option-card agent as the machine runs it: on a machine whose description gives
// an agent cycle, opening it starts the machine host, which releases the data cards every cycle
// with no program driving it; one host per machine; none without the key or on a virtual clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "sim/firmware/optioncards.h"
#include "sim/machine/machine.h"
#include "sim/machine/machine_host.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/standard_handles.h"

namespace {

simtest::MachineDescription HostAgentMachine() {
  simtest::MachineDescription d;
  d.MemorySize("4M").ClockSpeed("200");
  d.Set({{"option_cards", "data_stride", "0x800"},
         {"option_cards", "agent_cycle", "1"},
         {"option card a", "bus", "3"},
         {"option card a", "device", "0"},
         {"option card b", "bus", "4"},
         {"option card b", "device", "0"}});
  return d;
}

// Whether a process holds the machine's host lock (a host runs).
bool HostRuns(const std::string& dir) {
  int fd = ::open((dir + "/state/host.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return !free;
}

// Waits (real time, up to five seconds) until the card's ready word reads `value`.
bool ReadyWordBecomes(sim::OptionCardAgent& agent, size_t card, uint32_t value) {
  for (int tries = 0; tries < 500; ++tries) {
    uint32_t word = 0;
    if (agent.ReadyWord(card, &word) && word == value) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(OptionCardHostAgent, TheMachineReleasesItsCardsWithNoProgramDrivingIt) {
  simtest::MachineFolder folder;
  sim::Machine& machine = folder.Open("hostagent", HostAgentMachine());
  EXPECT_TRUE(HostRuns(folder.dir())) << "opening the machine started its host";

  // A card the service has filled (its ready word set) is released at the next cycle, again and
  // again; this process only writes and reads, as a service and a viewer would.
  sim::OptionCardAgent viewer(machine);
  for (size_t card : {0u, 1u, 0u}) {
    SCOPED_TRACE(card);
    ASSERT_TRUE(viewer.HoldBusy(card));
    ASSERT_TRUE(viewer.HoldBusy(card, false));
    EXPECT_TRUE(ReadyWordBecomes(viewer, card, 0u));
  }

  // Opening it again in this process starts no second host.
  sim::Machine::Open(folder.dir());
  EXPECT_TRUE(HostRuns(folder.dir()));

  sim::StopMachineHost(folder.dir());
  EXPECT_FALSE(HostRuns(folder.dir())) << "the host ended before its folder goes";
}

// The host keeps none of the standard handles of the process that started it: a pipe that this
// process's caller reads to its end (`... | tee log`) ends once this process's copies close,
// while the host runs on.
TEST(OptionCardHostAgent, TheHostKeepsNoneOfItsStartersStandardHandles) {
  simtest::MachineFolder folder;
  simtest::PipedStandardHandles pipe;
  folder.Open("hosthandles", HostAgentMachine());
  pipe.Restore();
  ASSERT_TRUE(HostRuns(folder.dir()));
  EXPECT_TRUE(pipe.Ends()) << "the host holds the pipe its starter wrote to";
  EXPECT_TRUE(HostRuns(folder.dir()));
  sim::StopMachineHost(folder.dir());
}

TEST(OptionCardHostAgent, NoHostWithoutAnAgentCycleOrOnAVirtualClock) {
  struct Case {
    const char* name;
    simtest::DescriptionLines lines;
  } cases[] = {
      {"no cycle", {{"option_cards", "agent_cycle", "0"}}},
      {"virtual clock", {{"clock", "mode", "virtual"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    simtest::MachineDescription d = HostAgentMachine();
    d.Set(c.lines);
    simtest::MachineFolder folder;
    sim::Machine& machine = folder.Open("nohost", d);
    EXPECT_FALSE(sim::MachineWantsHost(machine));
    EXPECT_FALSE(std::filesystem::exists(folder.dir() + "/state/host.lock"));
    // The cards stay as the firmware left them until a test's own agent starts a cycle.
    sim::OptionCardAgent agent(machine);
    ASSERT_TRUE(agent.HoldBusy(0));
    ASSERT_TRUE(agent.HoldBusy(0, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint32_t word = 0;
    ASSERT_TRUE(agent.ReadyWord(0, &word));
    EXPECT_EQ(word, 0xFFFFFFFFu);
  }
}

}  // namespace
