// The video port driver running a test miniport on the simulated video chip: the miniport gets
// the chip's ranges, PCI configuration and registry parameter; the port refuses the full
// initialisation data when it plays an older port driver; the chip's hot-plug interrupt runs the
// miniport's interrupt routine on its own thread at device level and a queued DPC after it at
// dispatch level, never beside a routine synchronised with it; a user process cannot open the
// miniport's device; failed discovery leaves no adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "kernel_service.h"
#include "ntddk.h"
#include "sim/hw/ioports.h"
#include "sim/hw/physmem.h"
#include "sim/hw/models/video_chip.h"
#include "sim/machine/devices.h"
#include "sim/machine/faults.h"
#include "sim/machine/registry_store.h"
#include "sim/testing/machine_folder.h"
#include "video.h"
#include "video_request_harness.h"
#include "videocap_output.h"
#include "winerror.h"
#include "winplat/kernel_sim.h"
#include "winplat/video_port_sim.h"

namespace {

constexpr ULONG kVptState = 0x232000, kVptSync = 0x232004, kVptWriteMemory = 0x232008,
                kVptEnumerate = 0x232010, kVptInt10 = 0x232014, kVptTrapPorts = 0x232018,
                kVptBuffers = 0x23201C, kVptQueueDpcTwice = 0x232020, kVptSecondary = 0x232024;

struct VptState {
  ULONG init_size, config_length, pci_ids, ranges, range_lengths[2], interrupt_vector,
      registry_value, has_set_event, interrupts, dpcs, dpc_irql, overlaps, interrupt_irql;
  ULONG power_gets, power_sets, adapter_power, monitor_power;
  ULONG trapped_reads, trapped_writes, trapped_port, trapped_value;
};

struct VptBuffers {
  ULONG common_ok, older_ok, bad_alignment, agp_v2, agp_v1, agp_services, agp_commit_ok,
      agp_uncommitted_refused, device_exists, device_absent;
};

// The test miniport's interface for other components.
constexpr GUID kVptInterface = {
    0x5D0E6C3A, 0x1F0B, 0x4C43, {0x9E, 0x7A, 0x2B, 0x1D, 0x0C, 0x4E, 0x5F, 0x61}};
struct VptInterface {
  INTERFACE header;
  ULONG (*Interrupts)(PVOID);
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
    winkernel::SetVideoAgp(false);
    if (winkernel::DriverLoaded("vidtest.sys")) kerneltest::StopService("vidtest");
    winkernel::SetOlderVideoPort(false);
  }
  sim::VideoChip* Chip() {
    return sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  }
  // A request from a kernel component (as the graphics engine sends it).
  NTSTATUS Request(ULONG code, void* in, ULONG in_length, void* out, ULONG out_length,
                   ULONG_PTR* returned, const char16_t* device_name = u"\\Device\\Video0") {
    return videotest::SendVideoRequest(code, in, in_length, out, out_length, returned,
                                       device_name);
  }
  // An interface asked of the adapter as another kernel component asks it.
  NTSTATUS QueryInterface(const GUID& type, USHORT size, USHORT version, void* out) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Device\\Video0");
    PFILE_OBJECT file = nullptr;
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoGetDeviceObjectPointer(&name, 0, &file, &device);
    if (!NT_SUCCESS(status)) return status;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, device, nullptr, 0, nullptr, &done, &iosb);
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MinorFunction = IRP_MN_QUERY_INTERFACE;
    stack->Parameters.QueryInterface.InterfaceType = &type;
    stack->Parameters.QueryInterface.Size = size;
    stack->Parameters.QueryInterface.Version = version;
    stack->Parameters.QueryInterface.Interface = static_cast<PINTERFACE>(out);
    status = IoCallDriver(device, irp);
    if (status == STATUS_PENDING)
      KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    else iosb.Status = status;
    ObDereferenceObject(file);
    return iosb.Status;
  }
  static uint8_t VgaRead(uint16_t index_port, uint8_t index) {
    auto& ports = sim::Machine::Current().Get<sim::IoPortSpace>();
    ports.Write(index_port, 1, index);
    return static_cast<uint8_t>(ports.Read(static_cast<uint16_t>(index_port + 1), 1));
  }
  VptState State() {
    VptState s{};
    ULONG_PTR n = 0;
    EXPECT_EQ(Request(kVptState, nullptr, 0, &s, sizeof s, &n), STATUS_SUCCESS);
    EXPECT_EQ(n, sizeof s);
    return s;
  }
  static bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
  for (sim::Account account :
       {sim::Account::kSystem, sim::Account::kAdministrator, sim::Account::kUser}) {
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
  } cases[] = {{"VideoPortGetAccessRanges"},
               {"VideoPortGetBusData"},
               {"VideoPortVerifyAccessRanges"},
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

TEST_F(VideoPort, ChildrenPowerAndInterfacesGoThroughTheMiniport) {
  Open(false);
  ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  // The start's enumeration: the adapter (asked by its id), the monitors at 1 and 3 (2 is not a
  // child), then the end.
  auto children = winkernel::VideoChildren(0);
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0].type, VideoChip);
  EXPECT_EQ(children[0].uid, 0xFFFFFFFFu);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(children[0].descriptor.data()), 8),
            u"VIDTEST1");
  EXPECT_EQ(children[1].index, 1u);
  EXPECT_EQ(children[1].type, Monitor);
  EXPECT_EQ(children[1].uid, 0x504C4D00u);
  EXPECT_EQ(children[1].descriptor[0], 0x80);
  EXPECT_EQ(children[1].descriptor[127], 0xFF);
  EXPECT_EQ(children[2].index, 3u);
  EXPECT_EQ(children[2].uid, 0x504C4D80u);
  EXPECT_EQ(winkernel::VideoChildEnumerations(0), 1u);
  EXPECT_EQ(Request(kVptEnumerate, nullptr, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(winkernel::VideoChildEnumerations(0), 2u);

  // Power: the port asks, then sets; a monitor by its id, the adapter by a device power request.
  EXPECT_EQ(winkernel::SetVideoPower(0, 0x504C4D00, VideoPowerStandBy), NO_ERROR);
  VptState s = State();
  EXPECT_EQ(s.monitor_power, static_cast<ULONG>(VideoPowerStandBy));
  EXPECT_EQ(s.power_gets, 1u);
  EXPECT_EQ(s.power_sets, 1u);
  EXPECT_EQ(winkernel::SetVideoPower(0, 0x12345678, VideoPowerOn), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(winkernel::SetVideoPower(0, 0x504C4D00, VideoPowerMaximum), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(State().power_sets, 2u) << "a state the miniport refuses to take is never set";
  EXPECT_EQ(winkernel::SetDevicePower("vidtest", PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_EQ(State().adapter_power, static_cast<ULONG>(VideoPowerOff));
  EXPECT_EQ(winkernel::SetDevicePower("vidtest", PowerDeviceD0), STATUS_SUCCESS);
  EXPECT_EQ(State().adapter_power, static_cast<ULONG>(VideoPowerOn));

  // Another component's query-interface reaches the miniport; a wrong size or GUID does not.
  VptInterface vi{};
  ASSERT_EQ(QueryInterface(kVptInterface, sizeof vi, 1, &vi), STATUS_SUCCESS);
  EXPECT_EQ(vi.header.Size, sizeof vi);
  ASSERT_NE(vi.Interrupts, nullptr);
  EXPECT_EQ(vi.Interrupts(vi.header.Context), 0u);
  EXPECT_NE(QueryInterface(kVptInterface, 48, 1, &vi), STATUS_SUCCESS);
  const GUID other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_NE(QueryInterface(other, sizeof vi, 1, &vi), STATUS_SUCCESS);
}

TEST_F(VideoPort, BugCheckEaCollectsTheMiniportsDump) {
  Open(false);
  ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  auto dumps = winkernel::RaiseVideoBugcheck(0xEA);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].adapter, 0u);
  ASSERT_EQ(dumps[0].bytes.size(), 504u);
  EXPECT_EQ(dumps[0].bytes[0], 0xEA);
  EXPECT_EQ(dumps[0].bytes[503], static_cast<uint8_t>(503));
  EXPECT_TRUE(winkernel::RaiseVideoBugcheck(0x50).empty())
      << "other bug checks carry no video data";
  // The miniport's HwResetHw declines: the port sets text mode 3 through the BIOS.
  EXPECT_EQ(sim::Machine::Current().Get<sim::IoPortSpace>().Read(0x3CC, 1), 0x67u);
  EXPECT_EQ(VgaRead(0x3D4, 0x01), 0x4F);
}

TEST_F(VideoPort, SecondaryDisplayIsADeviceOfItsOwn) {
  Open(false);
  ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  ASSERT_EQ(Request(kVptSecondary, nullptr, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
  ULONG answer = 0;
  ASSERT_EQ(
      Request(kVptSecondary, nullptr, 0, &answer, sizeof answer, nullptr, u"\\Device\\Video1"),
      STATUS_SUCCESS);
  EXPECT_EQ(answer, 0x5ECu) << "the secondary display's own extension answers";
  winkernel::VideoAdapterInfo info;
  EXPECT_TRUE(winkernel::VideoAdapterState(1, &info));
  EXPECT_TRUE(info.initialized);
  sim::FailCall("VideoPortCreateSecondaryDisplay", 1);
  EXPECT_NE(Request(kVptSecondary, nullptr, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
}

TEST_F(VideoPort, CommonBuffersAndAgpOnRequest) {
  Open(false);
  ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  VptBuffers b{};
  ASSERT_EQ(Request(kVptBuffers, nullptr, 0, &b, sizeof b, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(b.common_ok, 1u);
  EXPECT_EQ(b.older_ok, 1u);
  EXPECT_EQ(b.bad_alignment, 1u);
  EXPECT_EQ(b.agp_v2 | b.agp_v1 | b.agp_services, 0u) << "no AGP bridge: no AGP services";
  EXPECT_EQ(b.device_exists, 1u);
  EXPECT_EQ(b.device_absent, 1u);
  EXPECT_EQ(winkernel::VideoCommonBuffers(0), 0u);

  winkernel::SetVideoAgp(true);
  ASSERT_EQ(Request(kVptBuffers, nullptr, 0, &b, sizeof b, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(b.agp_v2, 1u);
  EXPECT_EQ(b.agp_v1, 1u) << "version 1 is 104 bytes, without the rate";
  EXPECT_EQ(b.agp_services, 1u);
  EXPECT_EQ(b.agp_commit_ok, 1u);
  EXPECT_EQ(b.agp_uncommitted_refused, 1u);
  EXPECT_EQ(winkernel::VideoCommonBuffers(0), 0u) << "everything reserved was released";

  sim::FailCall("VideoPortAllocateCommonBuffer", 1);
  ASSERT_EQ(Request(kVptBuffers, nullptr, 0, &b, sizeof b, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(b.common_ok, 0u);
  EXPECT_EQ(b.older_ok, 1u);
}

TEST_F(VideoPort, Int10SetsTheTextModeThroughTheVgaPorts) {
  Open(false);
  ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  VIDEO_X86_BIOS_ARGUMENTS r{};
  r.Eax = 0x0003;
  ASSERT_EQ(Request(kVptInt10, &r, sizeof r, &r, sizeof r, nullptr), STATUS_SUCCESS);
  auto& ports = sim::Machine::Current().Get<sim::IoPortSpace>();
  EXPECT_EQ(ports.Read(0x3CC, 1), 0x67u) << "miscellaneous output of the colour text mode";
  struct {
    uint8_t index, value;
  } crtc[] = {{0x00, 0x5F}, {0x01, 0x4F}, {0x06, 0xBF}, {0x09, 0x4F},
              {0x12, 0x8F}, {0x13, 0x28}, {0x17, 0xA3}};
  for (const auto& c : crtc) EXPECT_EQ(VgaRead(0x3D4, c.index), c.value) << "CRTC " << int{c.index};
  EXPECT_EQ(VgaRead(0x3C4, 0x04), 0x02) << "sequencer memory mode";
  EXPECT_EQ(VgaRead(0x3CE, 0x06), 0x0E) << "graphics: text at 0xB8000";

  // Cursor position row 2, column 5: 165.
  r = {};
  r.Eax = 0x0200;
  r.Edx = 0x0205;
  ASSERT_EQ(Request(kVptInt10, &r, sizeof r, &r, sizeof r, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(VgaRead(0x3D4, 0x0E) << 8 | VgaRead(0x3D4, 0x0F), 165);
  r = {};
  r.Eax = 0x0F00;
  ASSERT_EQ(Request(kVptInt10, &r, sizeof r, &r, sizeof r, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(r.Eax & 0xFFFF, 0x5003u) << "mode 3, 80 columns";
  r = {};
  r.Eax = 0x0013;
  EXPECT_NE(Request(kVptInt10, &r, sizeof r, &r, sizeof r, nullptr), STATUS_SUCCESS)
      << "mode 0x13: not here";
  // Mode 0x12: 640 x 480 in 16 colours, four planes at 0xA0000, cleared.
  sim::Machine::Current().Get<sim::PhysicalMemory>().WriteValue(0xA0000, 1, 0xFF);
  r = {};
  r.Eax = 0x0012;
  ASSERT_EQ(Request(kVptInt10, &r, sizeof r, &r, sizeof r, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(r.Eax & 0xFF, 0x20u);
  EXPECT_EQ(ports.Read(0x3CC, 1), 0xE3u);
  struct {
    uint8_t index, value;
  } mode12[] = {{0x00, 0x5F}, {0x01, 0x4F}, {0x06, 0x0B}, {0x07, 0x3E},
                {0x12, 0xDF}, {0x13, 0x28}, {0x17, 0xE3}};
  for (const auto& c : mode12)
    EXPECT_EQ(VgaRead(0x3D4, c.index), c.value) << "CRTC " << int{c.index};
  EXPECT_EQ(VgaRead(0x3C4, 0x04), 0x06) << "planar, no odd/even";
  EXPECT_EQ(VgaRead(0x3CE, 0x06), 0x05) << "graphics at 0xA0000";
  r = {};
  r.Eax = 0x0F00;
  ASSERT_EQ(Request(kVptInt10, &r, sizeof r, &r, sizeof r, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(r.Eax & 0xFFFF, 0x5012u) << "mode 0x12, 80 columns";
  const sim::ScreenPicture picture = Chip()->Capture();
  EXPECT_EQ(picture.width, 640u);
  EXPECT_EQ(picture.height, 480u);
  EXPECT_EQ(picture.rgb.at(0), 0) << "memory cleared";
  // Pixel 0 in colour 15 (all planes, the map mask 0x0F): the text palette's white (0x3F).
  sim::Machine::Current().Get<sim::PhysicalMemory>().WriteValue(0xA0000, 1, 0x80);
  EXPECT_EQ(Chip()->Capture().rgb.at(0), 0xFF);
  sim::FailCall("VideoPortInt10", 1);
  r = {};
  r.Eax = 0x0003;
  EXPECT_NE(Request(kVptInt10, &r, sizeof r, &r, sizeof r, nullptr), STATUS_SUCCESS);
}

// What the capture tool prints of the machine's screen, from another process.
std::string VptVideocap() {
  return videotest::VideocapOutput();
}

TEST_F(VideoPort, Int10TextModeSetLoadsTheFontAndClearsTheScreen) {
  Open(false);
  ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  auto bios = [&](ULONG eax, ULONG ebx = 0) {
    VIDEO_X86_BIOS_ARGUMENTS r{};
    r.Eax = eax;
    r.Ebx = ebx;
    return Request(kVptInt10, &r, sizeof r, &r, sizeof r, nullptr);
  };
  auto& memory = sim::Machine::Current().Get<sim::PhysicalMemory>();
  // Text through the machine's physical memory at 0xB8000: character and attribute words.
  auto put = [&](unsigned cell, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
      ASSERT_TRUE(
          memory.WriteValue(0xB8000 + 2 * (cell + i), 2, 0x1F00u | static_cast<uint8_t>(text[i])));
  };
  // VGA planes in video memory: byte 4a + p holds plane p at plane address a.
  const uint8_t* vram = Chip()->Memory();
  auto plane = [&](unsigned p, unsigned address) { return vram[4 * address + p]; };

  ASSERT_EQ(bios(0x0003), STATUS_SUCCESS);
  put(0, "dirt");
  put(80 * 24 + 70, "more dirt");
  ASSERT_EQ(bios(0x0003), STATUS_SUCCESS);
  // Every cell of the 32 KB text buffer: a space (plane 0) of attribute 7 (plane 1).
  unsigned cleared = 0;
  for (unsigned cell = 0; cell < 0x4000; ++cell)
    cleared += plane(0, 2 * cell) == 0x20 && plane(1, 2 * cell) == 0x07;
  EXPECT_EQ(cleared, 0x4000u);
  const std::vector<std::string> rows = Chip()->CaptureText();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], std::string(80, ' '));
  EXPECT_EQ(rows[24], std::string(80, ' '));

  // The 8 x 16 font in plane 2: 32-byte cells, 16 lines each, the rest of the cell blank.
  auto cell = [&](unsigned code) {
    std::vector<uint8_t> c(32);
    for (unsigned i = 0; i < 32; ++i) c[i] = plane(2, 32 * code + i);
    return c;
  };
  EXPECT_EQ(cell(0x20), std::vector<uint8_t>(32, 0)) << "a space has no ink";
  std::vector<uint8_t> block(32, 0);
  std::fill(block.begin(), block.begin() + 16, 0xFF);
  EXPECT_EQ(cell(0xDB), block) << "the full block fills 16 lines";
  for (unsigned code : {0x41u, 0x61u, 0x30u, 0x01u}) {
    const std::vector<uint8_t> c = cell(code);
    EXPECT_TRUE(std::any_of(c.begin(), c.begin() + 16, [](uint8_t b) { return b != 0; })) << code;
    EXPECT_TRUE(std::all_of(c.begin() + 16, c.end(), [](uint8_t b) { return b == 0; })) << code;
  }
  EXPECT_NE(cell(0x41), cell(0x42));
  // The character planes' access is back: odd/even at 0xB8000, planes 0 and 1.
  EXPECT_EQ(VgaRead(0x3C4, 0x02), 0x03);
  EXPECT_EQ(VgaRead(0x3C4, 0x04), 0x02);
  EXPECT_EQ(VgaRead(0x3CE, 0x05), 0x10);
  EXPECT_EQ(VgaRead(0x3CE, 0x06), 0x0E);

  // The capture tool, from another process, reads what a program writes.
  put(0, "C:\\>ver");
  put(80 * 24, "last row");
  std::string shown = VptVideocap();
  EXPECT_EQ(shown.substr(0, shown.find('\n')), "VGA text mode, 80x25");
  EXPECT_NE(shown.find("\nC:\\>ver\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nlast row\n"), std::string::npos) << shown;

  // Mode 3 with bit 7: the text stays; the font is loaded again all the same.
  const std::vector<uint8_t> a_cell = cell(0x41);
  Chip()->Memory()[4 * (32 * 0x41 + 3) + 2] ^= 0xFF;  // a glyph line spoilt
  ASSERT_EQ(bios(0x0083), STATUS_SUCCESS);
  EXPECT_EQ(Chip()->CaptureText().at(0).substr(0, 7), "C:\\>ver");
  EXPECT_EQ(cell(0x41), a_cell);

  // The 8 x 8 font and 50 rows of it (AX 0x1112, block 0), then the 8 x 16 font again.
  ASSERT_EQ(bios(0x1112), STATUS_SUCCESS);
  std::fill(block.begin(), block.end(), 0);
  std::fill(block.begin(), block.begin() + 8, 0xFF);
  EXPECT_EQ(cell(0xDB), block);
  EXPECT_EQ(VgaRead(0x3D4, 0x09) & 0x1F, 7);
  EXPECT_EQ(VgaRead(0x3D4, 0x0A), 6) << "cursor on the cell's last two lines";
  EXPECT_EQ(VgaRead(0x3D4, 0x0B), 7);
  EXPECT_EQ(Chip()->CaptureText().size(), 50u);
  shown = VptVideocap();
  EXPECT_EQ(shown.substr(0, shown.find('\n')), "VGA text mode, 80x50");
  ASSERT_EQ(bios(0x1114), STATUS_SUCCESS);
  EXPECT_EQ(VgaRead(0x3D4, 0x09) & 0x1F, 15);
  EXPECT_EQ(Chip()->CaptureText().size(), 25u);
  EXPECT_EQ(cell(0x41), a_cell) << "the 8 x 16 font as the mode set loads it";
  // Another font block, or a font function this BIOS lacks, changes nothing.
  ASSERT_EQ(bios(0x1112, 0x01), STATUS_SUCCESS);
  ASSERT_EQ(bios(0x1130), STATUS_SUCCESS);
  EXPECT_EQ(Chip()->CaptureText().size(), 25u);
}

TEST_F(VideoPort, DosMachinePortsTrapUnlessMadeDirect) {
  Open(false);
  ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  ULONG v = 0x12;
  EXPECT_EQ(winkernel::VdmPortAccess(0, 0x3C4, 1, true, &v), NO_ERROR);
  v = 0;
  EXPECT_EQ(winkernel::VdmPortAccess(0, 0x3C5, 1, false, &v), NO_ERROR);
  EXPECT_EQ(v, 0x5Au);
  VptState s = State();
  EXPECT_EQ(s.trapped_writes, 1u);
  EXPECT_EQ(s.trapped_value, 0x12u);
  EXPECT_EQ(s.trapped_reads, 1u);
  EXPECT_EQ(s.trapped_port, 0x3C5u);
  EXPECT_EQ(winkernel::VdmPortAccess(0, 0x3C4, 2, true, &v), ERROR_INVALID_PARAMETER)
      << "no word entry";
  EXPECT_EQ(winkernel::VdmPortAccess(0, 0x3C8, 1, true, &v), ERROR_INVALID_PARAMETER)
      << "no entry at all";

  // Made directly accessible, the sequencer's ports reach the chip.
  VIDEO_ACCESS_RANGE direct[2] = {};
  direct[0].RangeStart.QuadPart = 0x3C4;
  direct[0].RangeLength = 2;
  direct[0].RangeInIoSpace = 1;
  direct[0].RangeVisible = 1;
  direct[1].RangeStart.QuadPart = 0x3C8;  // trapped: listed but not visible
  direct[1].RangeLength = 1;
  direct[1].RangeInIoSpace = 1;
  ASSERT_EQ(Request(kVptTrapPorts, direct, sizeof direct, nullptr, 0, nullptr), STATUS_SUCCESS);
  v = 0x04;
  EXPECT_EQ(winkernel::VdmPortAccess(0, 0x3C4, 1, true, &v), NO_ERROR);
  v = 0x06;
  EXPECT_EQ(winkernel::VdmPortAccess(0, 0x3C5, 1, true, &v), NO_ERROR);
  EXPECT_EQ(VgaRead(0x3C4, 0x04), 0x06);
  EXPECT_EQ(State().trapped_writes, 1u);
  direct[0].RangeInIoSpace = 0;
  EXPECT_NE(Request(kVptTrapPorts, direct, sizeof direct, nullptr, 0, nullptr), STATUS_SUCCESS)
      << "ports only";

  // A range listed without visibility traps even inside a visible one.
  VIDEO_ACCESS_RANGE carved[2] = {};
  carved[0].RangeStart.QuadPart = 0x3C0;
  carved[0].RangeLength = 32;
  carved[0].RangeInIoSpace = 1;
  carved[0].RangeVisible = 1;
  carved[1].RangeStart.QuadPart = 0x3C4;
  carved[1].RangeLength = 2;
  carved[1].RangeInIoSpace = 1;
  ASSERT_EQ(Request(kVptTrapPorts, carved, sizeof carved, nullptr, 0, nullptr), STATUS_SUCCESS);
  v = 0x07;
  EXPECT_EQ(winkernel::VdmPortAccess(0, 0x3C4, 1, true, &v), NO_ERROR);
  EXPECT_EQ(State().trapped_writes, 2u);
  EXPECT_EQ(State().trapped_value, 0x07u);
  v = 0x01;
  EXPECT_EQ(winkernel::VdmPortAccess(0, 0x3CE, 1, true, &v), NO_ERROR) << "direct";
  EXPECT_EQ(State().trapped_writes, 2u);
}

TEST_F(VideoPort, QueueDpcRefusesASecondWhileOneIsPending) {
  Open(false);
  ASSERT_EQ(kerneltest::StartService("vidtest"), 0u);
  ULONG answers[2] = {};
  ASSERT_EQ(Request(kVptQueueDpcTwice, nullptr, 0, answers, sizeof answers, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(answers[0], 1u);
  EXPECT_EQ(answers[1], 0u);
}

}  // namespace
