// The module registry: which slot serves a device, the validity check before an open, and the
// dispatch of the entry operations by slot. As built, the gigabit (slot 0) and 10 GbE (slot 3)
// families support devices; the test device is none of them.
#include <gtest/gtest.h>

#include <cstdio>

#include "hwq_test_support.h"

using namespace hwqtest;

namespace {

class ModuleRegistry : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    AddFunction(kTestAddress, kTestVendor, kTestDevice, 0x8086, 0x0001, 1);
  }
};

TEST_F(ModuleRegistry, AsBuiltNoSlotSupportsTheTestDevice) {
  const HWQ_DEVICE_LOCATION complete = Location(kTestAddress);
  const HWQ_DEVICE_LOCATION partial = Location(kTestAddress, false);
  const HWQ_DEVICE_LOCATION gigabitVf = VirtualFunctionLocation(kTestAddress, 0);
  const HWQ_PCI_IDS ids = {kTestVendor, kTestDevice, 0, 0, 0};
  // The slots without a family read nothing; the gigabit, 10/100, PCI-X 10 GbE, 10 GbE,
  // queue-pair, 40 GbE and switch families read the partial location.
  for (uint32_t slot = 1; slot < HWQ_MODULE_SLOT_COUNT; ++slot) {
    if (slot >= 1 && slot <= 6) continue;
    EXPECT_FALSE(_HwqModuleIsDeviceSupported(&partial, slot)) << "slot " << slot;
  }
  EXPECT_EQ(PortConfigReads(), 0) << "a slot without a family reads nothing";
  for (const HWQ_DEVICE_LOCATION* location : {&complete, &partial, &gigabitVf}) {
    // Slot 0 takes a gigabit virtual function by its owning slot alone (below).
    for (uint32_t slot = location == &gigabitVf ? 1 : 0; slot < HWQ_MODULE_SLOT_COUNT; ++slot) {
      EXPECT_FALSE(_HwqModuleIsDeviceSupported(location, slot)) << "slot " << slot;
    }
    if (location == &gigabitVf) continue;
    uint32_t slot = 77;
    EXPECT_FALSE(HwqGetModuleIndexForDevice(location, &slot));
    EXPECT_EQ(slot, 77u);
    EXPECT_FALSE(HwqIsDeviceSupported(location));
    EXPECT_EQ(HwqGetDeviceModuleIndex(location), HWQ_NO_MODULE);
    EXPECT_FALSE(HwqIsDeviceSupportedByValidModule(location));
    EXPECT_EQ(_HwqGetMacTypeFromModule(location), 0u);
    HWQ_DEVICE device = {};
    EXPECT_EQ(_HwqGetModuleDeviceInformation(location, &device), HWQ_WRONG_MODULE_FOR_DEVICE);
  }
  EXPECT_FALSE(HwqGetModuleIndexForDeviceIds(&ids, nullptr));
}

TEST_F(ModuleRegistry, AGigabitVirtualFunctionLocationBelongsToSlotZeroWithoutAnyRead) {
  const HWQ_DEVICE_LOCATION gigabitVf = VirtualFunctionLocation(kTestAddress, 0);
  const HWQ_DEVICE_LOCATION tenGigabitVf = VirtualFunctionLocation(kTestAddress, 3);
  uint32_t slot = 77;
  EXPECT_TRUE(HwqGetModuleIndexForDevice(&gigabitVf, &slot));
  EXPECT_EQ(slot, 0u);
  EXPECT_FALSE(_HwqModuleIsDeviceSupported(&tenGigabitVf, 0));
  EXPECT_EQ(PortConfigReads(), 0);
}

TEST_F(ModuleRegistry, EntryOperationsOfTheBuiltSlots) {
  const HWQ_DEVICE_LOCATION location = Location(kTestAddress);
  for (uint32_t slot = 0; slot < HWQ_MODULE_SLOT_COUNT; ++slot) {
    const bool family = slot < 7;
    EXPECT_EQ(_HwqModuleIsPresent(slot), family) << slot;
    EXPECT_EQ(_HwqModuleGetValiditySignature(slot), family ? HwqModuleValiditySignature(slot) : 0)
        << slot;
    EXPECT_EQ(_HwqModuleRelease(nullptr, nullptr, slot), HWQ_SUCCESS);
    HWQ_DEVICE device = {};
    // The gigabit and 10 GbE families fill records for their virtual functions alone: a plain
    // function's location is not one.
    EXPECT_EQ(_HwqModuleGetDeviceInformation(&location, &device, slot),
              slot == 0 || slot == 3 ? 0xC86A4002u : HWQ_SUCCESS)
        << slot;
    EXPECT_EQ(device.Marker, 0u) << "no record for a plain function's location";
    char name[64];
    uint32_t size = sizeof(name);
    EXPECT_EQ(_HwqModuleGetAdapterName(&location, name, &size, slot), HWQ_WRONG_MODULE_FOR_DEVICE);
    const HWQ_PCI_IDS ids = {0x8086, 0x1234, 0, 0, 0};
    size = sizeof(name);
    EXPECT_EQ(_HwqModuleGetAdapterNameByIds(&ids, name, &size, slot), HWQ_SUCCESS);
    EXPECT_STREQ(name, slot == 4 ? "Orvik 10 Gigabit Queue-Pair Adapter" : "Unknown Device");
    HWQ_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(_HwqModuleInitializeAdapter(location, &device, &handle, 0, slot),
              family ? HWQ_WRONG_MODULE_FOR_DEVICE : HWQ_MODULE_NO_VALIDITY_SIGNATURE)
        << slot;
  }
  EXPECT_EQ(_HwqReleaseModules(nullptr, nullptr), HWQ_SUCCESS);
}

TEST_F(ModuleRegistry, MacTypesOfTheSlots) {
  const HWQ_DEVICE_LOCATION unreadable = Location(HwqMakePciAddress(0, 9, 9, 1));
  struct Case {
    uint32_t slot;
    HWQ_STATUS status;
    HWQ_MAC_TYPE type;
  };
  // Slots 2 and 4 answer their constant for any location, even one that cannot be read.
  // Slot 0 reads the header, which an absent function answers with all ones: no MAC type.
  const Case cases[] = {{0, HWQ_SUCCESS, 0},
                        {2, HWQ_SUCCESS, 0x20001},
                        {4, HWQ_SUCCESS, 0x40001},
                        {7, HWQ_WRONG_MODULE_FOR_DEVICE, 0},
                        {10, HWQ_WRONG_MODULE_FOR_DEVICE, 0}};
  for (const Case& c : cases) {
    HWQ_MAC_TYPE type = 0xDEAD;
    EXPECT_EQ(_HwqModuleGetMacType(&unreadable, &type, c.slot), c.status) << c.slot;
    EXPECT_EQ(type, c.type) << c.slot;
  }
}

TEST_F(ModuleRegistry, SlotsOutsideTheTenAnswerNeutrally) {
  const HWQ_DEVICE_LOCATION location = Location(kTestAddress);
  const HWQ_PCI_IDS ids = {kTestVendor, kTestDevice, 0, 0, 0};
  HWQ_DEVICE device = {};
  HWQ_ADAPTER_HANDLE handle = nullptr;
  char name[8];
  uint32_t size = sizeof(name);
  EXPECT_FALSE(_HwqModuleIsDeviceSupported(&location, 10));
  EXPECT_FALSE(_HwqModuleIsDeviceIdSupported(&ids, 10));
  EXPECT_FALSE(_HwqModuleIsPresent(10));
  EXPECT_EQ(_HwqModuleGetValiditySignature(10), 0u);
  EXPECT_EQ(_HwqModuleGetAdapterName(&location, name, &size, 10), HWQ_WRONG_MODULE_FOR_DEVICE);
  EXPECT_EQ(_HwqModuleGetAdapterNameByIds(&ids, name, &size, 10), HWQ_WRONG_MODULE_FOR_DEVICE);
  EXPECT_EQ(_HwqModuleInitializeAdapter(location, &device, &handle, 0, 10),
            HWQ_WRONG_MODULE_FOR_DEVICE);
  EXPECT_EQ(_HwqModuleGetDeviceInformation(&location, &device, 10), HWQ_WRONG_MODULE_FOR_DEVICE);
}

TEST_F(ModuleRegistry, ATestFamilyInASlotIsFoundAndTheLowestSlotWins) {
  const HWQ_DEVICE_LOCATION complete = Location(kTestAddress);
  const HWQ_DEVICE_LOCATION partial = Location(kTestAddress, false);
  {
    ScopedTestModule five(5);
    uint32_t slot = 0;
    EXPECT_TRUE(HwqGetModuleIndexForDevice(&complete, &slot));
    EXPECT_EQ(slot, 5u);
    EXPECT_EQ(PortConfigReads(), 0) << "a complete location is read through its device record";
    EXPECT_TRUE(HwqGetModuleIndexForDevice(&partial, &slot));
    EXPECT_EQ(slot, 5u);
    EXPECT_EQ(PortConfigReads(), 6)
        << "a partial one through the configuration ports, by slots 0 to 5";
    EXPECT_EQ(_HwqGetMacTypeFromModule(&partial), 0x50001u);
    EXPECT_TRUE(HwqIsDeviceSupportedByValidModule(&complete));
    {
      ScopedTestModule three(3);
      EXPECT_EQ(HwqGetDeviceModuleIndex(&complete), 3u);
    }
    EXPECT_EQ(HwqGetDeviceModuleIndex(&complete), 5u);
    const HWQ_PCI_IDS ids = {kTestVendor, kTestDevice, 0, 0, 7};
    EXPECT_TRUE(HwqGetModuleIndexForDeviceIds(&ids, &slot));
    EXPECT_EQ(slot, 5u);
    const HWQ_PCI_IDS other = {kTestVendor, 0x1111, 0, 0, 0};
    EXPECT_FALSE(HwqGetModuleIndexForDeviceIds(&other, &slot));
  }
  EXPECT_FALSE(HwqIsDeviceSupported(&complete)) << "the slot has its built module back";
}

TEST_F(ModuleRegistry, AFamilyWithTheWrongSignatureCannotOpenAdapters) {
  // In slot 7 the test family answers the constant the library expects of slot 7; in slot 6
  // the same family answers the wrong one: it still matches devices but opens none.
  ScopedTestModule seven(7);
  const HWQ_DEVICE_LOCATION location = Location(kTestAddress);
  EXPECT_TRUE(HwqIsDeviceSupported(&location));
  EXPECT_TRUE(HwqIsDeviceSupportedByValidModule(&location));
  // Slot 6 holding slot 7's family: the constant does not match slot 6.
  const ModuleEntryPoints* previous = _HwqReplaceModuleEntryPoints(6, TestModuleEntryPoints(7));
  HWQ_DEVICE device = {};
  HWQ_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(_HwqModuleInitializeAdapter(location, &device, &handle, 0, 6),
            HWQ_MODULE_NO_VALIDITY_SIGNATURE);
  EXPECT_EQ(HwqGetDeviceModuleIndex(&location), 6u);
  EXPECT_TRUE(HwqIsDeviceSupportedByValidModule(&location)) << "slot 7 still validates";
  _HwqReplaceModuleEntryPoints(6, previous);
  EXPECT_EQ(_HwqReplaceModuleEntryPoints(10, previous), nullptr);
  EXPECT_EQ(_HwqReplaceModuleEntryPoints(0, nullptr), nullptr);
}

TEST_F(ModuleRegistry, VirtualFunctionLocationsGoToTheirOwningModule) {
  ScopedTestModule zero(0);
  ScopedTestModule three(3);
  // A gigabit virtual function: slot 0 takes it without reading anything.
  const HWQ_DEVICE_LOCATION gigabit = VirtualFunctionLocation(HwqMakePciAddress(0, 3, 16, 0), 0);
  EXPECT_EQ(HwqGetDeviceModuleIndex(&gigabit), 0u);
  // A 10 GbE one is refused by slot 0 without a read and matched by slot 3 through the
  // device record its module builds.
  const HWQ_DEVICE_LOCATION tenGig = VirtualFunctionLocation(HwqMakePciAddress(0, 3, 16, 0), 3);
  EXPECT_FALSE(_HwqModuleIsDeviceSupported(&tenGig, 0));
  EXPECT_EQ(HwqGetDeviceModuleIndex(&tenGig), 3u);
  EXPECT_EQ(PortConfigReads(), 0);

  // Opening a virtual function takes the family's virtual-function path.
  HWQ_STATUS status = 0;
  const int before = VirtualFunctionOpens();
  HWQ_ADAPTER_HANDLE adapter = OpenAdapter(tenGig, 0, &status);
  EXPECT_EQ(status, HWQ_SUCCESS);
  EXPECT_EQ(VirtualFunctionOpens(), before + 1);
  EXPECT_EQ(HwqGetMacType(adapter), 0x30001u);
  CloseAdapter(adapter);
}

TEST_F(ModuleRegistry, SlotZeroTakesAGigabitVirtualFunctionBeforeAnyOtherTest) {
  // Slot 0 as built, whatever its family's device test: owning slot 0 is accepted, any other
  // refused, with nothing read and nothing allocated.
  const HWQ_DEVICE_LOCATION gigabit = VirtualFunctionLocation(HwqMakePciAddress(0, 3, 16, 0), 0);
  const HWQ_DEVICE_LOCATION tenGig = VirtualFunctionLocation(HwqMakePciAddress(0, 3, 16, 0), 3);
  const int configRequests = DriverConfigRequests();
  for (int failAfter : {-1, 0}) {
    FailAllocationsAfter(failAfter);
    EXPECT_TRUE(_HwqModuleIsDeviceSupported(&gigabit, 0));
    EXPECT_FALSE(_HwqModuleIsDeviceSupported(&tenGig, 0));
  }
  FailAllocationsAfter(-1);
  EXPECT_EQ(PortConfigReads(), 0);
  EXPECT_EQ(DriverConfigRequests(), configRequests);
}

TEST_F(ModuleRegistry, AnUnreadableDeviceRecordStillGivesTheFamilyTheIdsOfTheInstanceText) {
  ScopedTestModule five(5);
  // A complete location whose instance has no Plug and Play key: the record cannot be read,
  // but the ids of the text (vendor 8086, device 7E57) still reach the family's test.
  HWQ_DEVICE_LOCATION location = Location(HwqMakePciAddress(0, 9, 9, 1));
  std::snprintf(location.OsInstance, sizeof(location.OsInstance), "%s",
                "VEN_8086&DEV_7E57&SUBSYS_00000000&REV_00\\9&99999999&0&0049");
  HWQ_DEVICE device = {};
  EXPECT_EQ(HwqGetDeviceInformation(location, &device), 0xC86A8002u);
  EXPECT_TRUE(_HwqModuleIsDeviceSupported(&location, 5));
  std::snprintf(location.OsInstance, sizeof(location.OsInstance), "%s",
                "VEN_8086&DEV_1111&SUBSYS_00000000&REV_00\\9&99999999&0&0049");
  EXPECT_FALSE(_HwqModuleIsDeviceSupported(&location, 5));
}

TEST_F(ModuleRegistry, AllocationFailuresMakeADeviceLookUnsupported) {
  ScopedTestModule five(5);
  const HWQ_DEVICE_LOCATION location = Location(kTestAddress);
  for (int failAfter : {0, 1}) {
    FailAllocationsAfter(failAfter);
    EXPECT_FALSE(_HwqModuleIsDeviceSupported(&location, 5));
    EXPECT_EQ(OutstandingAllocations(), 0);
  }
  FailAllocationsAfter(0);
  HWQ_MAC_TYPE type = 1;
  EXPECT_EQ(_HwqModuleGetMacType(&location, &type, 5), HWQ_INVALID_PCI_SLOT);
  EXPECT_EQ(type, 0u);
  const HWQ_PCI_IDS ids = {kTestVendor, kTestDevice, 0, 0, 0};
  EXPECT_FALSE(_HwqModuleIsDeviceIdSupported(&ids, 5));
  FailAllocationsAfter(-1);
}

}  // namespace
