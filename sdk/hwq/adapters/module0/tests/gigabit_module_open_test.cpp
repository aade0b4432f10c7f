// Opening gigabit server cards through the library: module slot 0 serves them, the open maps the
// register set and the MSI-X table, gives the adapter its library MAC id and fills exactly the
// operation slots the module's slot table names for that id; bad opens are refused and leave
// nothing behind.
#include <cstring>
#include <map>
#include <string>

#include "gigabit_module_rig.h"

namespace gbmodule {
namespace {

using ModuleOpen = ModuleTest;

constexpr uint32_t kOpenNvm = 0x20000000;

TEST_F(ModuleOpen, TheThermalServicesOpenMapsTheRegistersAndGivesTheLibraryMacId) {
  struct Case {
    Card card;
    HWQ_MAC_TYPE id;
  };
  for (const Case& c : {Case{kG129, 65}, Case{kG129Other, 65}, Case{kG131, 68}, Case{kG132, 69}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.card.id);
    HWQ_ADAPTER_HANDLE handle = Open(c.card, kOpenNvm);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwqGetMacType(handle), c.id);
    EXPECT_EQ(HwqGetModuleIndex(handle), 0u);
    sim::PciBus& bus = hwqtest::Bus();
    const sim::PciLocation at{0, 0, static_cast<uint8_t>(c.card.device), 0};
    uint64_t physical = 0;
    EXPECT_NE(HwqGetRegisterSetAddress(handle, &physical), nullptr);
    EXPECT_EQ(physical, bus.Bar(at, 0)->address);
    EXPECT_NE(handle->MsixRegionAddress, nullptr);
    EXPECT_EQ(handle->MsixRegionPhysicalAddress, bus.Bar(at, 3)->address);
    EXPECT_EQ(HwqGetPortIoAddress(handle), bus.Bar(at, 2)->address);
    // The registers are the model's: the status register shows the function and the link.
    uint32_t status = 0;
    ASSERT_EQ(HwqReadMacRegister32(handle, 0x8, &status), HWQ_SUCCESS);
    EXPECT_EQ(status & 0x2, 0x2u) << "link up";
    EXPECT_EQ(handle->AdapterStopped, 1);
  }
}

TEST_F(ModuleOpen, TheLibraryMacIdOfEveryServerPart) {
  const std::map<uint16_t, uint32_t> ids = {{0x10A7, 60}, {0x10C9, 62}, {0x150E, 64}, {0x1521, 65},
                                            {0x1523, 65}, {0x1F40, 67}, {0x1533, 68}, {0x1532, 69},
                                            {0x10CA, 63}, {0x1520, 66}, {0x10BE, 51}, {0xFF20, 60}};
  for (const auto& [device, id] : ids) {
    PCI_DEVICE header = {};
    header.VendorId = 0x8086;
    header.DeviceId = device;
    sorvel_hw hw = {};
    EXPECT_EQ(_HwqBelmuGetMacIdFromPci(&header, &hw), id) << std::hex << device;
    if (device == 0x10BE) {
      EXPECT_EQ(hw.device_id, 0x10F5) << "the shared code's copy only";
    }
  }
  PCI_DEVICE unknown = {};
  unknown.VendorId = 0x8086;
  unknown.DeviceId = 0x7E57;
  EXPECT_EQ(_HwqBelmuGetMacIdFromPci(&unknown, nullptr), 0u);
  unknown.DeviceId = 0x1521;
  unknown.VendorId = 0x1678;
  const HWQ_PCI_IDS other = {0x1678, 0x1521, 0x8086, 0x00A1, 1};
  uint32_t slot = 0;
  EXPECT_FALSE(HwqGetModuleIndexForDeviceIds(&other, &slot)) << "only the NIC maker's devices";
}

// The slots the module fills, typed from its slot table: for every id, for ids from a bound, and
// per id where the table names single ids.
enum class Fill { Filled, Empty };
struct SlotRule {
  const char* name;
  uint32_t position;
  bool (*filled)(uint32_t id);
};
#define SLOT(Name) #Name, HWQ_SLOT_POSITION(Name)
bool Always(uint32_t) {
  return true;
}
bool Never(uint32_t) {
  return false;
}
bool From60(uint32_t id) {
  return id >= 60;
}
bool From68(uint32_t id) {
  return id >= 68;
}
bool Id13To20(uint32_t id) {
  return id >= 13 && id <= 20;
}
bool NotWithoutFlash(uint32_t id) {
  return id != 69;
}
bool Only62(uint32_t id) {
  return id == 62;
}
bool Only67(uint32_t id) {
  return id == 67;
}
bool From62(uint32_t id) {
  return id >= 62;
}
bool From64(uint32_t id) {
  return id >= 64;
}
bool Id65To67(uint32_t id) {
  return id >= 65 && id <= 67;
}
bool EeeParameters(uint32_t id) {
  return id > 64 && id != 67;
}
bool Below68(uint32_t id) {
  return id >= 62 && id < 68;
}
const SlotRule kRules[] = {
    {SLOT(InitializeAdapter), Always},
    {SLOT(ReleaseAdapter), Always},
    {SLOT(StartAdapter), Always},
    {SLOT(StopAdapter), Always},
    {SLOT(ResetAdapter), Always},
    {SLOT(ResetPhy), Always},
    {SLOT(SetLedState), Always},
    {SLOT(GetRegisterSetAddress), Always},
    {SLOT(GetPortIoAddress), Always},
    {SLOT(ReadMacRegister32), Always},
    {SLOT(WriteMacRegister32), Always},
    {SLOT(GetPhyAddress), Always},
    {SLOT(GetPhyId), Always},
    {SLOT(ReadPhyRegister16), Always},
    {SLOT(WritePhyRegister16), Always},
    {SLOT(SetPhyAddress), Always},
    {SLOT(AdjustPhyRegisterValue), Always},
    {SLOT(ReadI2CEeprom8), Always},
    {SLOT(WriteI2CEeprom8), Always},
    {SLOT(GetLinkCapabilities), Always},
    {SLOT(GetMaximumFrameSize), Always},
    {SLOT(SetRegisterAccessMode), Always},
    {SLOT(InstallAdapterOperations), Always},
    {SLOT(ReadPartNumberString), Always},
    {SLOT(ReadMsixRegister32), Always},
    {SLOT(WriteMsixRegister32), Always},
    {SLOT(GetEepromSize), Always},
    {SLOT(IsEepromPresent), Always},
    {SLOT(ReadEeprom16), Always},
    {SLOT(ReadEepromBuffer16), Always},
    {SLOT(WriteEeprom16), Always},
    {SLOT(UpdateEepromChecksum), Always},
    {SLOT(VerifyEepromChecksum), Always},
    {SLOT(CalculateEepromSwChecksum), Always},
    {SLOT(WriteEepromImage), Always},
    {SLOT(WriteEepromImageKeepConfig), Always},
    {SLOT(ManuallyDetectEeprom), Always},
    {SLOT(UpdateManageabilityChecksum), Always},
    {SLOT(GetManageabilityChecksumType), Always},
    {SLOT(ReadMacAddressFromEeprom), Always},
    {SLOT(WriteMacAddressToEeprom), Always},
    {SLOT(CalculateEepromSizeWord), Always},
    {SLOT(UpdateEepromSizeWord), Always},
    {SLOT(VerifyEepromSizeWord), Always},
    {SLOT(WriteEepromImageToBuffer), Always},
    {SLOT(GetMsiCapability), Always},
    {SLOT(GetMsixCapability), From60},
    {SLOT(ReadETrackId), From60},
    {SLOT(WriteETrackId), From60},
    {SLOT(EraseEeprom), Id13To20},
    {SLOT(GetNvmVersionString), NotWithoutFlash},
    {SLOT(GetOptionRomVersionString), From68},
    // Link, PHY pages, time sync, filters, link modes, thermal and firmware.
    {SLOT(ResetLink), Always},
    {SLOT(GetLinkState), Always},
    {SLOT(GetLinkSettings), Always},
    {SLOT(IsLinkStatusChanged), Always},
    {SLOT(ReadPhyRegister16Ex), Always},
    {SLOT(WritePhyRegister16Ex), Always},
    {SLOT(GetLinkMode), Always},
    {SLOT(SetLinkMode), Always},
    {SLOT(IsLinkResetBlocked), Always},
    {SLOT(ConfigureK1), Always},
    {SLOT(SetPacketBufferEcc), Always},
    {SLOT(SetJumboFramesWorkaround), Never},
    {SLOT(ReadSystemTime), From62},
    {SLOT(VerifyTimestamps), From62},
    {SLOT(ReadRxTimestampSourceId), Below68},
    {SLOT(WriteTimeSyncControl), From64},
    {SLOT(GetRssHwSpecs), From64},
    {SLOT(GetMaxFilterCount), From62},
    {SLOT(GetNumOfSupportedVfs), Only62},
    {SLOT(CheckOverheating), Id65To67},
    {SLOT(GetThermalState), Id65To67},
    {SLOT(ReadThermalData), Id65To67},
    {SLOT(SetEeeParameter), EeeParameters},
    {SLOT(IsEeeAdvertised), Only67},
    {SLOT(GetFirmwareStatus), From68},
    {SLOT(LoadFirmware), From68},
    {SLOT(LoadMphySettingsFromNvm), Only67},
    // Emptied by the fill, or left empty by the module.
    {SLOT(ReadMacRegister16), Never},
    {SLOT(ReadMacRegister8), Never},
    {SLOT(WriteMacRegister16), Never},
    {SLOT(WriteMacRegister8), Never},
    {SLOT(WriteEepromBuffer16), Never},
    {SLOT(WriteSharedEepromImage), Never},
    {SLOT(IsCsrAccessViaConfigSpaceAllowed), Never},
    {SLOT(ReadMphyRegister), Only67},
    {SLOT(WriteMphyRegister), Only67},
    {SLOT(SetMphyGbeMode), Only67},
    {SLOT(SetMphyLoopback), Only67},
};
#undef SLOT

void* SlotAt(HWQ_ADAPTER_HANDLE handle, uint32_t position) {
  void* slot = nullptr;
  memcpy(&slot, reinterpret_cast<uint8_t*>(&handle->Operations) + position * sizeof(void*),
         sizeof slot);
  return slot;
}

TEST_F(ModuleOpen, EveryServerPartGetsExactlyTheSlotsOfItsId) {
  struct Case {
    Card card;
    uint32_t id;
  };
  const Case cases[] = {{kG126, 60}, {kG127, 62}, {kG128, 64}, {kG129, 65},
                        {kG130, 67}, {kG131, 68}, {kG132, 69}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HWQ_ADAPTER_HANDLE handle = Open(c.card, kOpenNvm);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(HwqGetMacType(handle), c.id);
    for (const SlotRule& rule : kRules) {
      EXPECT_EQ(SlotAt(handle, rule.position) != nullptr, rule.filled(c.id)) << rule.name;
    }
    // Below id 64 the image goes to a buffer by the library's routine, from 64 on by the
    // module's own; the size-word slots below 13 or above 20 do nothing but the update of 60 up.
    EXPECT_EQ(handle->Operations.WriteEepromImageToBuffer == _HwqGenericWriteEepromImageToBuffer,
              c.id < 64);
    uint16_t word = 0x5A5A;
    EXPECT_EQ(HwqCalculateEepromSizeWord(handle, &word), HWQ_SUCCESS);
    EXPECT_EQ(word, 0x5A5A) << "no size word to compute";
    // Entry 26 of the private table: 0 through its pointer.
    uint32_t parameter = 7;
    EXPECT_EQ(_HwqGetPrivateParameter(handle, &parameter), HWQ_SUCCESS);
    EXPECT_EQ(parameter, 0u);
    Release(handle);
  }
}

TEST_F(ModuleOpen, AVirtualFunctionIdOpenedAsAPhysicalFunctionKeepsOnlyTheLowFlagsAndNoReset) {
  hwqtest::ResetPlatform();
  simtest::MachineDescription d = Description();
  d.Pci(Location(kG129, 1)).Device(0x1520);
  hwqtest::UseMachine(d);
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x80000001, nullptr, 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwqGetMacType(handle), 66u);
  EXPECT_EQ(handle->InitFlags, 0x80000001u) << "the record keeps the caller's flags";
  EXPECT_EQ(handle->Operations.ResetAdapter, _HwqBelmuResetAdapterNoOp);
  EXPECT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(Model(kG129, 1).MacResets(), 0u) << "nothing was reset";
  uint32_t size = 1;
  EXPECT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 0u) << "no NVM set-up without flag 0x20000000";
}

TEST_F(ModuleOpen, OnlyTheG130OpenLoadsTheMphySettingsAndEnablesSidebandAccess) {
  struct Case {
    Card card;
    uint32_t flags;
    bool sideband;
  };
  // Library MAC id 67 (device 0x1F40), whatever the open flags; no other id.
  for (const Case& c : {Case{kG130, 0x80000000 | kOpenNvm, true}, Case{kG130, kOpenNvm, true},
                        Case{kG129, 0x80000000 | kOpenNvm, false}, Case{kG131, kOpenNvm, false},
                        Case{kG128, kOpenNvm, false}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.card.id << " " << c.flags);
    HWQ_ADAPTER_HANDLE handle = Open(c.card, c.flags);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwqIsSidebandAccessEnabled(handle), c.sideband);
    Release(handle);
  }
}

TEST_F(ModuleOpen, BadOpensAnswerTheirCodesAndLeaveNothingBehind) {
  // Both register-access flags at once: an invalid parameter.
  HWQ_STATUS status = HWQ_SUCCESS;
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kOpenNvm | 0x6, &status);
  EXPECT_EQ(status, HWQ_INVALID_PARAMETER);
  ASSERT_NE(handle, nullptr) << "the library hands out the handle of a failed open";
  Release(handle);
  // A device the family does not know belongs to no module.
  hwqtest::ResetPlatform();
  simtest::MachineDescription d = Description();
  d.Pci(Location(kG126)).Device(0x7E57);
  hwqtest::UseMachine(d);
  handle = Open(kG126, kOpenNvm, &status);
  EXPECT_EQ(status, HWQ_WRONG_MODULE_FOR_DEVICE);
  EXPECT_EQ(handle, nullptr);
  // A null device record or handle pointer reaches the family as an invalid parameter.
  EXPECT_EQ(HwqBelmuInitializeAdapter({}, nullptr, &handle, 0), HWQ_INVALID_PARAMETER);
  HWQ_DEVICE device = {};
  EXPECT_EQ(HwqBelmuInitializeAdapter({}, &device, nullptr, 0), HWQ_INVALID_PARAMETER);
}

TEST_F(ModuleOpen, OpensAndReleasesPastTheHandleTableLeaveNoHandleMappingDmaBlockOrMemory) {
  // Driver mode keeps the opens quick: a direct-mode mapping builds a window each time. 300 opens
  // go round the library's table of 128 handles twice, so a slot that is not given back, or given
  // back twice, shows; the counts below show any other leak after the first open.
  hwqtest::SetDirectAccessMode(false);
  HwqSetDebugMask(0);
  for (int i = 0; i < 300; ++i) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(HwqInitializeAdapter(hwqtest::Location(Address(kG129)), nullptr, &handle, kOpenNvm),
              HWQ_SUCCESS);
    uint16_t word = 0;
    ASSERT_EQ(HwqReadEeprom16(handle, 0x2F, &word), HWQ_SUCCESS);
    ASSERT_EQ(HwqReleaseAdapter(handle), HWQ_SUCCESS);
    ASSERT_FALSE(HwqIsHandleValid(handle, __FILE__, __LINE__));
  }
  EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
  EXPECT_EQ(hwqtest::OutstandingMappings(), 0);
  EXPECT_EQ(hwqtest::Driver().DmaBlocks(), 0u);
  EXPECT_EQ(hwqtest::Driver().LiveContexts(), 0u);
  hwqtest::SetDirectAccessMode(true);
  // The same in direct mode, where the mappings are windows into the process.
  for (int i = 0; i < 20; ++i) {
    HWQ_ADAPTER_HANDLE handle = Open(kG131, kOpenNvm);
    ASSERT_NE(handle, nullptr);
    Release(handle);
  }
  EXPECT_EQ(hwqtest::OutstandingMappings(), 0);
}

TEST_F(ModuleOpen, EveryServerPartIsNamedAndTheFallbackRowStaysLast) {
  struct Case {
    HWQ_PCI_IDS ids;
    const char* name;
  };
  const Case cases[] = {
      {{0x8086, 0x1521, 0x8086, 0x00A1, 1}, "Orvik Ethernet 1G 4P Server Adapter"},
      {{0x8086, 0x1521, 0x8086, 0x339E, 1}, "Orvik G129 Gigabit Network Connection"},
      {{0x8086, 0x1523, 0x8086, 0x0001, 1}, "Orvik G129 Gigabit Network Connection"},
      {{0x8086, 0x10A7, 0, 0, 0}, "Orvik G126 Gigabit Network Connection"},
      {{0x8086, 0x1526, 0, 0, 0}, "Orvik G127 Gigabit Network Connection"},
      {{0x8086, 0x0438, 0, 0, 0}, "Orvik G128 Gigabit Network Connection"},
      {{0x8086, 0x1F45, 0, 0, 0}, "Orvik G130 Gigabit Network Connection"},
      {{0x8086, 0x157C, 0, 0, 0}, "Orvik G131 Gigabit Network Connection"},
      {{0x8086, 0x1539, 0, 0, 0}, "Orvik G132 Gigabit Network Connection"},
      // A gigabit device this build does not open keeps the fallback name.
      {{0x8086, 0x1000, 0, 0, 0}, "Unknown Device"},
  };
  for (const Case& c : cases) {
    char name[64] = {};
    uint32_t size = sizeof name;
    EXPECT_EQ(HwqGetAdapterNameByIds(&c.ids, name, &size), HWQ_SUCCESS);
    EXPECT_STREQ(name, c.name) << std::hex << c.ids.DeviceId;
  }
  // By location: the card of the machine.
  char name[64] = {};
  uint32_t size = sizeof name;
  const HWQ_DEVICE_LOCATION at = hwqtest::Location(Address(kG129));
  EXPECT_EQ(HwqGetAdapterNameByLocation(&at, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Orvik Ethernet 1G 4P Server Adapter");
}

}  // namespace
}  // namespace gbmodule
