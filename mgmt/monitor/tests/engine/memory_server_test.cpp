// The memory-protection module on the server, in ROM mode (the ROM's memory services through the
// ROM slot) and in channel mode (the ROM variable ZKHICRU and the memory-data server): its
// inventory from the machine's SMBIOS table, and the SPD images the memory-data thread reads
// from the controller before it raises init-complete 8 and 12.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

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

// The ROM slot as the core driver will serve it: the machine's ROM service.
bool MachineRomCall(RomCallRegisters* r) {
  sim::RomRegisters in;
  in.eax = r->eax, in.ebx = r->ebx, in.ecx = r->ecx, in.edx = r->edx, in.esi = r->esi,
  in.edi = r->edi;
  const sim::RomRegisters out = sim::Machine::Current().Get<sim::RomService>().Call(in);
  r->eax = out.eax, r->ebx = out.ebx, r->ecx = out.ecx, r->edx = out.edx, r->esi = out.esi,
  r->edi = out.edi, r->carry = out.carry ? 1 : 0;
  return true;
}

std::vector<uint8_t> SpdBytes(uint8_t seed) {
  std::vector<uint8_t> b(256);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + i * 3);
  b[16] = 9;  // CAS latency of a DDR3 module
  return b;
}

simtest::MachineDescription MemoryServer(bool channel) {
  simtest::MachineDescription d;
  d.VirtualClock().MemorySize("16M");
  simtest::pci::HostBridge(d);
  simtest::ServerController(d.Pci("00:0b.0").Vendor(0x1234).Device(0x5678).Class(0x0C0700))
      .ControllerLoadReply(0x40)
      .ControllerSpd({{1, 0, SpdBytes(1)}, {1, 1, SpdBytes(2)}, {2, 0, SpdBytes(3)}});
  d.Set({{"smbios", "memory_modules", "1:0:4096, 1:1:4096, 2:0:8192"},
         {"smbios", "memory_channel", channel ? "yes" : "no"},
         {"rom service", "configured_mode", "1"},
         {"rom service", "subsystem_status", "0"},
         {"rom service", "board_groups", "0x0201"},
         {"rom service", "boards", "1:0:0, 2:0:0x04"},
         {"rom service", "modules", "1:0:0x09:0:0, 1:1:0x09:0:0, 2:0:0x0B:0:0"}});
  return d;
}

class MemoryOnServer : public ::testing::TestWithParam<bool> {};

TEST_P(MemoryOnServer, InventoryStatusAndSpdImagesThroughTheMemoryDataThread) {
  const bool channel = GetParam();
  monitortest::MonitorMachine machine("monitor-memory", monitortest::Backend::kDriver,
                                      MemoryServer(channel));
  monitortest::StartHost();
  g_HealthEngineCallbacks.RomCall = MachineRomCall;
  monitortest::StartWorkers();
  const uint64_t from = machine.NowMs();
  HealthEngineState& e = g_HealthEngine;
  while (!e.memoryStatus[6] && machine.NowMs() - from < 60000) Sleep(50);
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
  const std::vector<uint8_t> spd = SpdBytes(2);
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
