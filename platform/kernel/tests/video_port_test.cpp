// The video port driver running a test miniport on the simulated video chip: the miniport gets
// the chip's ranges, PCI configuration and registry parameter; the port refuses the full
// initialisation data when it plays an older port driver; the chip's hot-plug interrupt runs the
// miniport's interrupt routine on its own thread at device level and a queued DPC after it at
// dispatch level, never beside a routine synchronised with it; a user process cannot open the
// miniport's device; failed discovery leaves no adapter.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "kernel_service.h"
#include "ntddk.h"
#include "sim/hw/models/video_chip.h"
#include "sim/machine/devices.h"
#include "sim/machine/faults.h"
#include "sim/machine/registry_store.h"
#include "sim/testing/machine_folder.h"
#include "video.h"
#include "winerror.h"
#include "winplat/kernel_sim.h"
#include "winplat/video_port_sim.h"

namespace {

constexpr ULONG kVptState = 0x232000, kVptSync = 0x232004, kVptWriteMemory = 0x232008;

struct VptState {
  ULONG init_size, config_length, pci_ids, ranges, range_lengths[2], interrupt_vector, registry_value,
      has_set_event, interrupts, dpcs, dpc_irql, overlaps, interrupt_irql;
};

class VideoPort : public ::testing::Test {
 protected:
  void Open(bool older_port) {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    d.Pci("00:05.0").VideoChip("4M");
    d.Set({{"pnp 0000:00:05.0", "service", "vidtest"}});
    folder_.Open("video-port", d);
    sim::Machine::Current().Get<sim::RegistryStore>().SetDword(
        "HKLM\\System\\CurrentControlSet\\Services\\vidtest\\Device0", "TestValue", 0x1234);
    winkernel::SetOlderVideoPort(older_port);
    ASSERT_EQ(kerneltest::InstallKernelService("vidtest.sys", "vidtest"), 0u);
  }
  void TearDown() override {
    sim::ClearFaults();
    if (winkernel::DriverLoaded("vidtest.sys")) kerneltest::StopService("vidtest");
    winkernel::SetOlderVideoPort(false);
  }
  sim::VideoChip* Chip() {
    return sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  }
  // A request from a kernel component (as the graphics engine sends it).
  NTSTATUS Request(ULONG code, void* in, ULONG in_length, void* out, ULONG out_length, ULONG_PTR* returned) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Device\\Video0");
    PFILE_OBJECT file = nullptr;
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoGetDeviceObjectPointer(&name, 0, &file, &device);
    if (!NT_SUCCESS(status)) return status;
    // The buffered request copies the input into the system buffer and the output back.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    PIRP irp = IoBuildDeviceIoControlRequest(code, device, in, in_length, out, out_length, FALSE, &done, &iosb);
    status = IoCallDriver(device, irp);
    if (status == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    else iosb.Status = status;
    ObDereferenceObject(file);
    if (returned) *returned = iosb.Information;
    return iosb.Status;
  }
  VptState State() {
    VptState s{};
    ULONG_PTR n = 0;
    EXPECT_EQ(Request(kVptState, nullptr, 0, &s, sizeof s, &n), STATUS_SUCCESS);
    EXPECT_EQ(n, sizeof s);
    return s;
  }
  static bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }
  simtest::MachineFolder folder_;
};

TEST_F(VideoPort, MiniportFindsTheChipAndItsInterruptRunsThenItsDpc) {
  Open(false);
  ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  winkernel::VideoAdapterInfo info;
  ASSERT_TRUE(winkernel::VideoAdapterState(0, &info));
  EXPECT_TRUE(info.found && info.initialized && info.interrupt_connected);
  VptState s = State();
  EXPECT_EQ(s.init_size, 144u);
  EXPECT_EQ(s.config_length, 128u);
  EXPECT_EQ(s.pci_ids, 0x0533102Bu);
  EXPECT_EQ(s.ranges, 2u);
  EXPECT_EQ(s.range_lengths[0], 16u << 20) << "frame buffer, bar0";
  EXPECT_EQ(s.range_lengths[1], 16u << 10) << "registers, bar1";
  EXPECT_NE(s.interrupt_vector, 0u);
  EXPECT_EQ(s.registry_value, 0x1234u);
  EXPECT_EQ(s.has_set_event, 1u);

  // Video memory the miniport writes through its mapped window is the chip's memory.
  ULONG write[2] = {0x40, 0xFEEDC0DE};
  EXPECT_EQ(Request(kVptWriteMemory, write, sizeof write, nullptr, 0, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(Chip()->FrameBuffer().Read(0x40, 4), 0xFEEDC0DEu);

  // Pulling the monitor raises hot-plug: the interrupt routine at device level, then the DPC.
  Chip()->SetMonitor(false);
  ASSERT_TRUE(Eventually([&] { return State().dpcs == 1; }));
  s = State();
  EXPECT_EQ(s.interrupts, 1u);
  EXPECT_GT(s.interrupt_irql, static_cast<ULONG>(DISPATCH_LEVEL));
  EXPECT_EQ(s.dpc_irql, static_cast<ULONG>(DISPATCH_LEVEL));
  EXPECT_EQ(Chip()->Registers().Read(0x1E14, 4) & 0x200, 0u) << "the routine cleared its source";

  // A routine synchronised with the interrupt raises it and lingers: the interrupt routine runs
  // only after it.
  Chip()->SetMonitor(true);  // pending again, masked below by the routine's re-enable
  ASSERT_TRUE(Eventually([&] { return State().interrupts == 2; }));
  Chip()->SetMonitor(false);
  EXPECT_EQ(Request(kVptSync, nullptr, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
  ASSERT_TRUE(Eventually([&] { return State().interrupts >= 3; }));
  EXPECT_EQ(State().overlaps, 0u);

  // Unknown requests are the miniport's to refuse; its answer never exceeds the output buffer.
  EXPECT_EQ(Request(0x23200C, nullptr, 0, nullptr, 0, nullptr), STATUS_NOT_IMPLEMENTED);
  VptState small{};
  EXPECT_EQ(Request(kVptState, nullptr, 0, &small, 8, nullptr), STATUS_BUFFER_TOO_SMALL);
}

TEST_F(VideoPort, UserProcessesCannotOpenTheMiniportsDevice) {
  Open(false);
  ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  for (sim::Account account : {sim::Account::kSystem, sim::Account::kAdministrator, sim::Account::kUser}) {
    sim::DeviceOpenRequest request;
    request.name = u"\\\\.\\DISPLAY1";
    request.account = account;
    request.process_id = 4242;
    std::shared_ptr<sim::DeviceFile> file;
    EXPECT_EQ(sim::Devices().Open(request, &file), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  }
}

TEST_F(VideoPort, OlderPortDriverGetsTheShortInitialisationData) {
  Open(true);
  ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  EXPECT_EQ(State().init_size, 80u);
  winkernel::VideoAdapterInfo info;
  ASSERT_TRUE(winkernel::VideoAdapterState(0, &info));
  EXPECT_EQ(info.init_data_size, 80u);
}

TEST_F(VideoPort, FailedDiscoveryStartsNoAdapter) {
  struct Case {
    const char* fault;
  } cases[] = {{"VideoPortGetAccessRanges"}, {"VideoPortGetBusData"}, {"VideoPortVerifyAccessRanges"},
               {"VideoPortGetDeviceBase"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Open(false);
    sim::FailCall(c.fault, 1);
    EXPECT_NE(kerneltest::StartService("vidtest"), 0u);
    winkernel::VideoAdapterInfo info;
    if (winkernel::VideoAdapterState(0, &info)) {
      EXPECT_FALSE(info.initialized);
    }
    sim::ClearFaults();
    if (winkernel::DriverLoaded("vidtest.sys")) kerneltest::StopService("vidtest");
  }
}

}  // namespace
