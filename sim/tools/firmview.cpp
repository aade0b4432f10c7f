// Shows the option-card areas of a simulated server as its firmware sees them: the cards listed,
// the sensor blocks the thermal service wrote (with their check words verified) and the data
// records it published, decoded by their templates.
//
//   firmview [--tables] [--cycle] [--hold N] [--watch SECONDS]
//     --tables         also list where the firmware tables lie
//     --cycle          after showing, start a firmware cycle: clear the data cards' ready words
//     --hold N         with --cycle, keep data card N busy (its ready word stays 0xFFFFFFFF)
//     --watch SECONDS  repeat every SECONDS (real time) until interrupted
//
// --cycle and --hold play the firmware on a machine that runs none of its own; on one whose
// firmware runs its option-card agent ([option_cards] agent_cycle, in the machine host) they are
// refused, and the view shows what that agent does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "sim/firmware/optioncards.h"
#include "sim/firmware/tables.h"
#include "sim/machine/machine.h"

namespace {

void Usage() {
  std::fprintf(stderr, "usage: firmview [--tables] [--cycle] [--hold N] [--watch SECONDS]\n");
}

void PrintTables(const sim::FirmwareRecord& r) {
  auto show = [](const char* what, uint64_t address) {
    if (address)
      std::printf("  %-28s 0x%08llX\n", what, static_cast<unsigned long long>(address));
    else
      std::printf("  %-28s none\n", what);
  };
  std::printf("Firmware tables:\n");
  show("SMBIOS entry point (_SM_)", r.smbios_entry_point);
  show("SMBIOS structure table", r.smbios_table);
  if (r.smbios_table)
    std::printf("  %-28s %u bytes, version %u.%u\n", "", r.smbios_length, r.smbios_major,
                r.smbios_minor);
  show("ACPI root pointer", r.rsdp);
  show("ACPI 2.0 GUID block", r.acpi20_guid_block);
  show("ACPI RSDT", r.rsdt);
  show("ACPI XSDT", r.xsdt);
  show("$PIR", r.pir);
  show("iBFT", r.ibft);
  show("option-card sensor area", r.sensor_area);
  show("option-card data area", r.data_area);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  bool tables = false, cycle = false;
  std::vector<size_t> holds;
  double watch = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    char* end = nullptr;
    if (a == "--tables") {
      tables = true;
    } else if (a == "--cycle") {
      cycle = true;
    } else if (a == "--hold" && i + 1 < argc) {
      unsigned long n = std::strtoul(argv[++i], &end, 0);
      if (!end || *end) return Usage(), 2;
      holds.push_back(n);
    } else if (a == "--watch" && i + 1 < argc) {
      watch = std::strtod(argv[++i], &end);
      if (!end || *end || watch <= 0) return Usage(), 2;
    } else {
      Usage();
      return 2;
    }
  }
  try {
    sim::Machine& machine = sim::Machine::Current();
    sim::FirmwareRecord record;
    std::string error;
    if (!sim::LoadFirmwareRecord(machine, &record, &error)) {
      std::fprintf(stderr, "firmview: %s\n", error.c_str());
      return 1;
    }
    if ((cycle || !holds.empty()) && sim::MachineRunsOptionCardAgent(machine)) {
      std::fprintf(stderr,
                   "firmview: the machine's firmware runs its own option-card agent; --cycle and "
                   "--hold serve a machine without one\n");
      return 2;
    }
    sim::OptionCardAgent agent(machine);
    for (size_t n : holds)
      if (!agent.HoldBusy(n))
        std::fprintf(stderr, "firmview: the data area has no card %zu to hold\n", n);
    do {
      if (tables) PrintTables(record);
      std::fputs(sim::FormatOptionCards(agent.Read()).c_str(), stdout);
      if (cycle) {
        agent.StartCycle();
        std::printf("(firmware cycle started: ready words cleared%s)\n",
                    holds.empty() ? "" : ", held cards kept busy");
      }
      std::fflush(stdout);
      if (watch > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(watch));
        std::printf("\n");
      }
    } while (watch > 0);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "firmview: %s\n", e.what());
    return 1;
  }
}
