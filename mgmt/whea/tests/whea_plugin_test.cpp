// The error plug-in in this process's kernel: loaded only when the firmware hands error handling
// to the system, its two error sources, injection of both kinds, and the NMI road to the core
// driver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core_test_machine.h"
#include "health_whea.h"
#include "kernel_service.h"
#include "ntddk.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

namespace {

constexpr char kAcpiParameters[] = "HKLM\\System\\CurrentControlSet\\Services\\ACPI\\Parameters";

class WheaPlugin : public ::testing::Test {
 protected:
  void Open(const char* tag, int osc) {
    simtest::MachineDescription d = coretest::CoreServerDescription();
    folder_.Open(tag, d);
    winkernel::PshedReset();
    if (osc >= 0) {
      sim::Machine::Current().Get<sim::RegistryStore>().SetDword(kAcpiParameters,
                                                                 "WHEAOSCImplemented", osc);
    }
    ASSERT_EQ(kerneltest::InstallKernelService("wnxekon3whea.sys", "wnxekon3whea"), 0u);
  }
  unsigned StartPlugin() { return kerneltest::StartService("wnxekon3whea"); }
  void TearDown() override {
    coretest::StopDrivers();
    winkernel::PshedReset();
  }
  static health_whea::StatusBlock Block(const WHEA_ERROR_SOURCE_DESCRIPTOR& source) {
    health_whea::StatusBlock b{};
    PHYSICAL_ADDRESS at;
    const uint64_t address = source.Info.GenericErrorDescriptor.ErrStatusAddress.Address;
    at.QuadPart = static_cast<LONGLONG>(address);
    void* mapped = MmMapIoSpace(at, sizeof(b), MmNonCached);
    if (mapped) {
      memcpy(&b, mapped, sizeof(b));
      MmUnmapIoSpace(mapped, sizeof(b));
    }
    return b;
  }
  simtest::MachineFolder folder_;
};

TEST_F(WheaPlugin, WithoutTheFirmwaresHandOverItDoesNotStay) {
  for (int osc : {-1, 0}) {
    Open(osc < 0 ? "whea-absent" : "whea-zero", osc);
    EXPECT_NE(StartPlugin(), 0u);
    EXPECT_FALSE(winkernel::DriverLoaded("wnxekon3whea.sys"));
    EXPECT_FALSE(winkernel::PshedPluginRegistered());
  }
}

TEST_F(WheaPlugin, AddsTwoSourcesAndInjectsWithoutTheCoreDriver) {
  Open("whea-sources", 1);
  ASSERT_EQ(StartPlugin(), 0u);
  ASSERT_TRUE(winkernel::PshedPluginRegistered());
  std::vector<WHEA_ERROR_SOURCE_DESCRIPTOR> sources;
  ASSERT_EQ(winkernel::PshedGetAllErrorSources(3, &sources), STATUS_SUCCESS);
  ASSERT_EQ(sources.size(), 5u);
  for (int i = 0; i < 2; ++i) {
    health_whea::ErrorSourceDescriptor d;
    memcpy(&d, &sources[3 + i], sizeof(d));
    EXPECT_EQ(d.length, 972u);
    EXPECT_EQ(d.version, 10u);
    EXPECT_EQ(d.type, 5u);
    EXPECT_EQ(d.state, 1u);
    EXPECT_EQ(d.max_raw_data_length, 4096u);
    EXPECT_EQ(d.platform_error_source_id, 3u + i);
    EXPECT_EQ(d.generic_type, 9);
    EXPECT_EQ(d.enabled, 1);
    EXPECT_EQ(d.related_error_source_id, 0xFFFFFFFFu);
    EXPECT_EQ(d.address_bit_width, 64);
    EXPECT_EQ(d.address_access_size, 4);
    EXPECT_EQ(d.notify_type, i == 0 ? 0 : 4);
    EXPECT_EQ(d.notify_length, 28);
    EXPECT_EQ(d.poll_interval, i == 0 ? 10u : 0u);
  }
  ULONG caps = 0;
  EXPECT_EQ(winkernel::PshedGetInjectionCapabilities(&caps), STATUS_SUCCESS);
  EXPECT_EQ(caps, 0x840u);

  EXPECT_EQ(winkernel::PshedInjectError(0x40), STATUS_SUCCESS);
  health_whea::StatusBlock b = Block(sources[3]);
  const uint64_t status_address = b.status_address, valid = b.section_valid_bits;
  const uint64_t block_address = sources[3].Info.GenericErrorDescriptor.ErrStatusAddress.Address;
  EXPECT_EQ(status_address, block_address + 8);
  EXPECT_EQ(b.block_status, 0x12u);
  EXPECT_EQ(b.data_length, 0x110u);
  EXPECT_EQ(b.error_severity, 2u);
  EXPECT_EQ(memcmp(b.section_type, health_whea::kPcieSectionType, 16), 0);
  EXPECT_EQ(b.revision, 0x0201);
  EXPECT_EQ(b.error_data_length, 0xD0u);
  EXPECT_EQ(valid, 0xC9u);
  EXPECT_EQ(b.port_type, 4u);
  EXPECT_EQ(b.version, 0x0101u);
  EXPECT_EQ(b.vendor_id, 0x1010);
  EXPECT_EQ(b.device_id, 0x0A0A);

  // An unknown kind leaves the block as it is; the fatal kind without the core driver writes
  // its record and answers not supported.
  EXPECT_EQ(winkernel::PshedInjectError(0x80), STATUS_UNSUCCESSFUL);
  health_whea::StatusBlock same = Block(sources[3]);
  EXPECT_EQ(memcmp(&same, &b, sizeof(b)), 0);
  EXPECT_EQ(winkernel::PshedInjectError(0x800), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(Block(sources[3]).error_severity, 1u);
  // Bits 5 to 13 cleared, bits 0 and 4 set; bit 1 of the earlier correctable error stays.
  EXPECT_EQ(Block(sources[3]).block_status, 0x13u);
  EXPECT_EQ(winkernel::PshedRetrieveNmiErrorInfo(), STATUS_NOT_SUPPORTED);
}

// Started before the core driver: the interface arrives later; a fatal injection then pulses
// the diagnostic interrupt once, and the controller's NMI comes back through the NMI source.
TEST_F(WheaPlugin, FatalInjectionPulsesThroughTheCoreDriver) {
  Open("whea-core", 1);
  ASSERT_EQ(StartPlugin(), 0u);
  ASSERT_EQ(coretest::StartDrivers(), 0u);
  auto& controller = *sim::FindMgmtControllerModels(sim::Machine::Current())->First();
  size_t before = controller.ChassisControls().size();
  EXPECT_EQ(winkernel::PshedInjectError(0x800), STATUS_SUCCESS);
  auto controls = controller.ChassisControls();
  ASSERT_EQ(controls.size(), before + 1);
  EXPECT_EQ(controls.back(), 0x04);
  // While the plug-in holds the interface the core device does not stop; a query-remove makes
  // the plug-in let go, so the removal may go on.
  EXPECT_NE(coretest::QueryStopCore(), STATUS_SUCCESS);
  EXPECT_EQ(coretest::QueryRemoveCore(true), STATUS_SUCCESS);
  // The cancelled removal made it query again: the NMI road works.
  EXPECT_NE(coretest::QueryStopCore(), STATUS_SUCCESS);
}

}  // namespace

namespace {

// The core driver's WMI block: one instance of 1560 bytes, three strings whose length fields read
// 512 whatever the texts.
TEST(CoreWmiBlock, TheVersionBlockIsFilled) {
  simtest::MachineFolder folder;
  folder.Open("core-wmi", coretest::CoreServerDescription());
  ASSERT_EQ(coretest::StartDrivers(), 0u);
  const GUID version = {
      0x6217AB43, 0x9B82, 0x4174, {0x8F, 0x56, 0xB4, 0x90, 0x02, 0xFD, 0x79, 0x6B}};
  PVOID block = nullptr;
  ASSERT_EQ(IoWMIOpenBlock(&version, WMIGUID_QUERY, &block), STATUS_SUCCESS);
  ULONG size = 0;
  ASSERT_EQ(IoWMIQueryAllData(block, &size, nullptr), STATUS_BUFFER_TOO_SMALL);
  std::vector<uint8_t> answer(size);
  ASSERT_EQ(IoWMIQueryAllData(block, &size, answer.data()), STATUS_SUCCESS);
  ObDereferenceObject(block);
  auto u32 = [&](size_t at) {
    uint32_t x;
    memcpy(&x, &answer.at(at + 3) - 3, 4);
    return x;
  };
  ASSERT_EQ(u32(52), 1u);
  const size_t at = u32(60);
  ASSERT_EQ(u32(64), 1560u);
  ASSERT_LE(at + 1560, answer.size());
  EXPECT_EQ(u32(at), 3u);
  EXPECT_EQ(u32(at + 4), 9u);
  EXPECT_EQ(u32(at + 8), 0u);
  EXPECT_EQ(u32(at + 12), 0u);
  const char* texts[] = {"3.9.0.0", "wnxekon3core.sys",
                         "Kvt Kavrel Ekon 3/4 Management Controller Core Driver"};
  const size_t fields[] = {16, 530, 1044};
  for (int i = 0; i < 3; ++i) {
    const size_t f = at + fields[i];
    EXPECT_EQ(answer[f] | answer[f + 1] << 8, 512);
    std::string text;
    for (size_t c = 0; c < 256 && answer[f + 2 + 2 * c]; ++c) text += char(answer[f + 2 + 2 * c]);
    EXPECT_EQ(text, texts[i]);
  }
  coretest::StopDrivers();
}

}  // namespace
