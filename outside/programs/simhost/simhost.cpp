// The machine host: one process per simulated machine that runs what belongs to the machine (the
// firmware's option-card agent, the machine's kernel with the drivers of its kernel services and
// the graphics engine that draws the desktop) for as long as any process has the machine open
// (sim/machine/machine_host.h). A process that opens a machine wanting it starts it:
//
//   simhost MACHINE_FOLDER
//
// Exit code 0 once no process has the machine open (or when another host serves it already), 1
// when the machine cannot be opened.
#include <cstdio>
#include <exception>

#include "graphics_engine.h"
#include "sim/machine/machine_host.h"
#include "winplat/kernel_host.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: simhost MACHINE_FOLDER\n");
    return 2;
  }
  if (!winkernel::KernelHostServiceRegistered() || !simeng::DesktopComponentRegistered()) return 1;
  try {
    return sim::RunMachineHost(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simhost: %s\n", e.what());
    return 1;
  }
}
