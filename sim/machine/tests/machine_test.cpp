/*
 * Tests the base of the simulated machine: parsing its description text, arming faults for named
 * calls, opening a folder, and building the components a machine owns. Faults and the component
 * counters are shared by the whole process, so the tests that use them reset them first. The
 * component tests open a machine folder and then ask the current machine for a type, comparing
 * addresses, machine pointers and construction counts to tell a reused component from a new one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sim/machine/faults.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"

TEST(Ini, ParsesSectionsKeysAndNumbers) {
  std::string error;
  auto ini =
      sim::Ini::Parse("# c\n[OS]\nMajor = 6\nspeed=0x14\n[pci 0:3:0.0]\nvendor = 0x8086\n", &error);
  ASSERT_EQ(error, "");
  // Section and key names are found whatever their case. Numbers may be decimal or hexadecimal:
  // 0x14 reads as 20.
  EXPECT_EQ(ini.GetNumber("os", "major"), 6u);
  EXPECT_EQ(ini.GetNumber("OS", "SPEED"), 20u);
  ASSERT_EQ(ini.SectionsWithPrefix("pci ").size(), 1u);
  EXPECT_EQ(ini.SectionsWithPrefix("pci ")[0]->GetNumber("vendor"), 0x8086u);
}

TEST(Ini, RejectsMalformedLinesWithTheirNumber) {
  std::string error;
  sim::Ini::Parse("[a]\nkey value\n", &error);
  EXPECT_NE(error.find("line 2"), std::string::npos);
  sim::Ini::Parse("[a\n", &error);
  EXPECT_NE(error.find("line 1"), std::string::npos);
}

TEST(Faults, FailAlwaysOrOnTheNthCall) {
  sim::ClearFaults();
  sim::FailCall("SomeCall", 5);
  EXPECT_EQ(sim::CheckFault("SomeCall"), 5u);
  EXPECT_EQ(sim::CheckFault("SomeCall"), 5u);
  // With a count of 2 the first call passes, the second fails with 87 and the third passes again,
  // whereas the fault above, armed without a count, fails on each call.
  sim::FailCall("Other", 87, 2);
  EXPECT_FALSE(sim::CheckFault("Other"));
  EXPECT_EQ(sim::CheckFault("Other"), 87u);
  EXPECT_FALSE(sim::CheckFault("Other"));
  sim::ClearFaults();
  EXPECT_FALSE(sim::CheckFault("SomeCall"));
}

TEST(Machine, OpensAFolderAndCreatesItsState) {
  simtest::MachineFolder folder;
  simtest::MachineDescription d;
  d.Section("os").Set("major", 10);
  auto& m = folder.Open("simtest", d);
  EXPECT_EQ(m.Description().GetNumber("os", "major"), 10u);
  EXPECT_TRUE(std::filesystem::exists(m.StatePath("initialised")));
  EXPECT_TRUE(std::filesystem::is_directory(m.FsRoot() + "/C"));
}

namespace {

// Components that count their constructions.
struct Counted : sim::MachineComponent {
  explicit Counted(sim::Machine& m) : machine(&m) { ++built; }
  static inline std::atomic<int> built{0};
  sim::Machine* machine;
};

struct SlowToBuild : sim::MachineComponent {
  explicit SlowToBuild(sim::Machine&) {
    // Counted before the sleep, so a second construction running alongside would show. The 20 ms
    // keep the first one unfinished while the other threads ask.
    ++built;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  static inline std::atomic<int> built{0};
};

// Throws on the first construction and succeeds afterwards. The flag is static because the failed
// object itself does not survive, so a test must set it again before use.
struct FailsOnce : sim::MachineComponent {
  explicit FailsOnce(sim::Machine&) {
    if (fail) {
      fail = false;
      throw std::runtime_error("not yet");
    }
  }
  static inline bool fail = true;
};

}  // namespace

TEST(MachineComponents, AreBuiltOncePerMachineAndBelongToTheOpenMachine) {
  Counted::built = 0;
  simtest::MachineFolder first("components", simtest::MachineDescription());
  sim::Machine& a = sim::Machine::Current();
  Counted& in_a = a.Get<Counted>();
  EXPECT_EQ(&a.Get<Counted>(), &in_a);
  EXPECT_EQ(in_a.machine, &a);
  EXPECT_EQ(Counted::built, 1);

  // Another machine has its own, even where the allocator hands out the old machine's address.
  const uint64_t serial_a = a.Serial();
  // From here on machines are told apart by their saved serials, as an address could be the same
  // for both.
  simtest::MachineFolder second("components", simtest::MachineDescription());
  sim::Machine& b = sim::Machine::Current();
  const uint64_t serial_b = b.Serial();
  EXPECT_NE(serial_b, serial_a);
  Counted& in_b = b.Get<Counted>();
  EXPECT_EQ(in_b.machine, &b);
  EXPECT_EQ(Counted::built, 2);
  // Opening the first folder again makes a new machine with new components.
  sim::Machine& again = first.Open();
  EXPECT_NE(again.Serial(), serial_b);
  EXPECT_EQ(again.Get<Counted>().machine, &again);
  EXPECT_EQ(Counted::built, 3);
}

TEST(MachineComponents, ThreadsAskingAtOnceShareOneConstruction) {
  SlowToBuild::built = 0;
  simtest::MachineFolder folder("components", simtest::MachineDescription());
  sim::Machine& machine = sim::Machine::Current();
  // Sized before the threads start, so each writes its own element and the vector never moves its
  // storage.
  std::vector<SlowToBuild*> seen(6, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &machine.Get<SlowToBuild>(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(SlowToBuild::built, 1);
  for (SlowToBuild* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(MachineComponents, AConstructorThatThrowsLeavesNothingBehind) {
  FailsOnce::fail = true;
  simtest::MachineFolder folder("components", simtest::MachineDescription());
  sim::Machine& machine = sim::Machine::Current();
  EXPECT_THROW(machine.Get<FailsOnce>(), std::runtime_error);
  FailsOnce* built = nullptr;
  // The failed attempt must not leave an empty or half-built entry: the second request constructs
  // anew, and the third returns that same object.
  EXPECT_NO_THROW(built = &machine.Get<FailsOnce>());
  EXPECT_EQ(&machine.Get<FailsOnce>(), built);
}

TEST(Faults, AFaultArmedOnAnotherThreadIsSeen) {
  sim::ClearFaults();
  EXPECT_FALSE(sim::CheckFault("ThreadCall"));
  // Joined before the check, so the fault is surely armed by then. Its count of 1 makes the first
  // call fail with 6 and the next one pass.
  std::thread([] { sim::FailCall("ThreadCall", 6, 1); }).join();
  EXPECT_EQ(sim::CheckFault("ThreadCall"), 6u);
  EXPECT_FALSE(sim::CheckFault("ThreadCall"));
  sim::ClearFaults();
}
