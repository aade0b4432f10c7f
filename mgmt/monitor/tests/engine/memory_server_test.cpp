// The memory-protection module on the server, in ROM mode (the ROM's memory services through the
// ROM slot) and in channel mode (the ROM variable ZKHICRU and the memory-data server): its
// inventory from the machine's SMBIOS table, and the SPD images the memory-data thread reads
// from the controller before it raises init-complete 8 and 12.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine_calls.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "engine/memory_protection.h"
#include "monitor/testing/monitor_machine.h"
#include "sim/firmware/rom_service.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/testing/mgmt_server_fixture.h"
#include "sim/testing/pci_machine.h"
#include <windows.h>

namespace {

using monitortest::EngineEvent;

class MemoryOnServer : public ::testing::TestWithParam<bool> {};

TEST_P(MemoryOnServer, InventoryStatusAndSpdImagesThroughTheMemoryDataThread) {
  const bool channel = GetParam();
  monitortest::MonitorMachine machine("monitor-memory", monitortest::Backend::kDriver,
                                      monitortest::MemoryServerDescription(channel));
  monitortest::StartHost();
  g_HealthEngineCallbacks.RomCall = monitortest::MachineRomCall;
  monitortest::StartWorkers();
  const uint64_t from = machine.NowMs();
  HealthEngineState& e = g_HealthEngine;
  // The memory thread writes the status under the engine's table lock: read it the same way.
  const auto spd_complete = [&] {
    EngineEnter(e.tableLock);
    const BYTE done = e.memoryStatus[6];
    EngineLeave(e.tableLock);
    return done != 0;
  };
  while (!spd_complete() && machine.NowMs() - from < 60000) Sleep(50);
  const std::vector<EngineEvent> events = monitortest::EngineEvents();
  monitortest::StopWorkers();

  ASSERT_EQ(e.memoryStatus[0], 1) << "memory data available";
  EXPECT_EQ(e.memoryStatus[6], 1) << "SPD complete";
  const auto at = [&](EngineEvent x) { return std::find(events.begin(), events.end(), x); };
  ASSERT_NE(at({8, 8}), events.end());
  ASSERT_NE(at({8, 12}), events.end());
  EXPECT_LT(at({8, 8}), at({8, 12}));
  const auto calls = sim::Machine::Current().Get<sim::RomService>().Calls();
  if (channel) EXPECT_TRUE(calls.empty()) << "channel mode makes no ROM calls";
  if (!channel) EXPECT_FALSE(calls.empty());
  for (const sim::RomServiceCall& c : calls)
    EXPECT_EQ(c.in.eax >> 8 & 0xFF, 2u) << "memory services are ROM function 2";
  EXPECT_EQ(e.memory.channelMode, channel ? 1 : 0);
  EXPECT_EQ(e.memory.currentMode, 1u) << "advanced ECC (ROM value 1, ZKHICRU byte 2 bit 0)";

  std::vector<uint8_t> r(kDimmInfoSize, 0);
  r[0] = 1, r[4] = 1;
  ASSERT_EQ(QueryDimmInfo(&e, r.data()), 0u);
  EXPECT_EQ(r[122], 1) << "SPD valid";
  const std::vector<uint8_t> spd = monitortest::MemorySpdImage(2);
  EXPECT_TRUE(std::equal(spd.begin(), spd.end(), r.begin() + 126));
  EXPECT_EQ(r[86], 9) << "CAS latency from SPD byte 16";
  EXPECT_EQ(r[74], 8) << "DDR3 banks";

  std::vector<uint8_t> s(kMemoryStatusSize, 0);
  ASSERT_EQ(QueryMemoryStatus(&e, s.data()), 0u);
  EXPECT_EQ(s[0], 11) << "advanced ECC, subsystem status 0";
  const uint32_t total = s[16] | s[17] << 8 | s[18] << 16;
  EXPECT_EQ(total, 16384u);
  std::vector<uint8_t> b(kBoardStatusSize, 0);
  b[0] = 2;
  ASSERT_EQ(QueryBoardStatus(&e, b.data()), 0u);
  EXPECT_EQ(b[8], 0) << "board flag bit 2: not removable";
  // ROM mode: the ROM's board masks; channel mode: the board reply's board word.
  EXPECT_EQ(e.memory.boards[2].redundancyGroup, 2u);
  monitortest::StopHost();
}

INSTANTIATE_TEST_SUITE_P(Modes, MemoryOnServer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Channel" : "Rom";
                         });

}  // namespace
