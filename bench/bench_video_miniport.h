// A benchmark's machine with one video chip and a monitor, the video miniport V310rkm started on
// it in this process's kernel, built once per benchmark program: on the virtual clock, or on a
// clock running at real time (`speed` "1"), where register polling takes the time it takes.
#pragma once
#include "kernel_service.h"
#include "miniport.h"
#include "sim/hw/models/video_chip.h"
#include "sim/testing/machine_folder.h"
#include "winplat/video_port_sim.h"

struct VideoMiniportRig {
  explicit VideoMiniportRig(const char* name, const char* speed = nullptr) {
    simtest::MachineDescription d;
    if (speed != nullptr)
      d.ClockSpeed(speed);
    else
      d.VirtualClock();
    d.MemorySize("64M");
    d.Pci("00:05.0").VideoChip("8M");
    d.Set({{"pnp 0000:00:05.0", "service", "V310rkm"}});
    folder.Open(name, d);
    ok = kerneltest::InstallKernelService("V310rkm.sys", "V310rkm") == 0 &&
         kerneltest::StartService("V310rkm") == 0;
    winkernel::VideoAdapterInfo info;
    if (ok && winkernel::VideoAdapterState(0, &info))
      extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(info.hw_extension);
    chip = sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
    ok = ok && extension != nullptr && chip != nullptr;
  }
  simtest::MachineFolder folder;
  bool ok = false;
  PVIDEO_PRIV_DEVICE_EXTENSION extension = nullptr;
  sim::VideoChip* chip = nullptr;
};
