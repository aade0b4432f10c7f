// Virtual functions of the gigabit module on a machine whose G127 and G129 cards carry SR-IOV:
// enabling them on the G127, their locations and device records, opening one with its parent
// handle, its register window, link and statistics through the parent, the mailbox round trip
// with the model's PF driver stand-in, and transmit and receive between two VFs through the
// parent's pools. Driver access mode, so every register access reaches the device model.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "../belmu_diag.h"
#include "../belmu_vf.h"
#include "gigabit_module_rig.h"
#include "sim/hw/models/gigabit_server_sriov.h"

namespace gbmodule {
namespace {

// Configuration offsets of the physical function as the hardware places them.
constexpr uint16_t kPfWindow = 0x14, kSriovHeader = 0x160, kSriovControl = 0x168, kNumVfs = 0x170,
                   kVfBar0 = 0x184, kVfBar3 = 0x190;
// Size of one VF's register window, the 16K of sriov_vf_bar0. VF n's window starts n x 0x4000
// above the first, and an MSI-X window of 32K takes two such pages.
constexpr uint32_t kPage = 0x4000;
// kNotEnoughSpace is also the normal answer to a location query without a buffer, which still
// fills in the count.
constexpr uint32_t kNotImplemented = 0xC86A0003, kNotEnoughSpace = 0xC86A0002,
                   kInvalidPciSlot = 0xC86A4002, kInvalidRegister = 0xC86A2006,
                   kTimeout = 0xC86A0004, kNoSuchSlot = 0xC86A4006;

// The cards of this machine: a G127 and a G129 with SR-IOV, and a G127 without it.
inline constexpr Card kSriovG127 = {7, 0x10C9, "copper", "yes"};
inline constexpr Card kSriovG129 = {4, 0x1521, "copper", "yes"};
inline constexpr Card kPlainG127 = {8, 0x10E6, "copper", "yes"};
// Has to equal the mac_address that VfDescription gives the G127, because the pool addresses are
// derived from it.
constexpr std::array<uint8_t, 6> kG127Station = {0x02, 0x00, 0x4F, 0xC7, 0x00, 0x00};

// Offset 0x80 and stride 2 fix the routing ids: VF n of a function with id r gets r + 0x80 + 2n.
// BAR 1 is the window at 0x14 that enabling hands to the VFs; its 512K hold eight register windows
// (128K) and eight MSI-X windows (256K).
simtest::PciFunction& WithSriov(simtest::PciFunction& f, uint16_t vf_device) {
  return f.Bar(1, "mem32 512K memory")
      .ExtendedCapabilities("aer, dsn, sriov")
      .Set("sriov_total_vfs", "8")
      .Set("sriov_vf_offset", "0x80")
      .Set("sriov_vf_stride", "2")
      .Set("sriov_vf_device", vf_device == 0x10CA ? "0x10CA" : "0x1520")
      .Set("sriov_vf_bar0", "mem32 16K registers")
      .Set("sriov_vf_bar3", "mem32 32K msix");
}

// The G127 and the G129 get the capability, each with its own VF device id. The plain G127 has the
// same BAR 1 but no extended capabilities, so a refusal there comes from the missing capability
// and not from a missing window.
simtest::MachineDescription VfDescription() {
  simtest::MachineDescription d = BaseMachine();
  WithSriov(DescribeFunction(d, kSriovG127, 0), 0x10CA).Set("mac_address", "02-00-4F-C7-00-00");
  WithSriov(DescribeFunction(d, kSriovG129, 0), 0x1520).Set("mac_address", "02-00-4F-B4-00-00");
  DescribeFunction(d, kPlainG127, 0).Bar(1, "mem32 512K memory");
  return d;
}

// Keeps a list of the handles a test opens and closes them at the end, so a test that stops at a
// failed ASSERT still leaves nothing open for the next one.
class VfTest : public ::testing::Test {
 protected:
  // The platform is reset before the new machine is installed, and driver access is chosen before
  // any adapter is opened.
  void SetUp() override {
    hwqtest::ResetPlatform();
    hwqtest::UseMachine(VfDescription());
    hwqtest::SetDirectAccessMode(false);
  }
  // Handles close in reverse order of opening, so a VF goes before the PF it was enabled on. The
  // two leak checks have to follow the releases, because an open adapter still owns memory and
  // mappings.
  void TearDown() override {
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) (void)HwqReleaseAdapter(*it);
    opened_.clear();
    hwqtest::SetDirectAccessMode(true);
    EXPECT_EQ(hwqtest::OutstandingAllocations(), 0) << "the library left memory allocated";
    EXPECT_EQ(hwqtest::OutstandingMappings(), 0) << "the library left mappings";
  }

  // A handle is recorded even if the status is not the expected one, so that TearDown releases it
  // in that case too.
  HWQ_ADAPTER_HANDLE Open(const HWQ_DEVICE_LOCATION& location, uint32_t flags,
                          HWQ_STATUS expected = HWQ_SUCCESS) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwqInitializeAdapter(location, nullptr, &handle, flags), expected);
    if (handle != nullptr) opened_.push_back(handle);
    return handle;
  }
  HWQ_ADAPTER_HANDLE OpenPf(const Card& card) { return Open(hwqtest::Location(Address(card)), 0); }
  // Takes the handle off the list as well; otherwise TearDown would release it a second time.
  void Release(HWQ_ADAPTER_HANDLE handle) {
    EXPECT_EQ(HwqReleaseAdapter(handle), HWQ_SUCCESS);
    std::erase(opened_, handle);
  }
  // Reads a whole dword from the configuration space without going through the library. Callers
  // mask what they need: & ~0xF drops the flag bits of a BAR, & 0xFFFF keeps a 16-bit field.
  static uint32_t Config(const Card& card, uint16_t offset) {
    return hwqtest::PeekConfig(Address(card), offset, 4);
  }
  // Goes through the library, so the handle has to be open. A failed read is reported and gives 0.
  static uint32_t Mac(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
    uint32_t value = 0;
    EXPECT_EQ(HwqReadMacRegister32(handle, offset, &value), HWQ_SUCCESS) << std::hex << offset;
    return value;
  }
  // Returns a reference, so a missing model cannot be passed on as null; the exception ends the
  // test as a failure instead.
  static sim::GigabitSriov& Sriov(const Card& card = kSriovG127) {
    sim::GigabitSriov* s = sim::FindGigabitSriov(sim::Machine::Current(),
                                                 {0, 0, static_cast<uint8_t>(card.device), 0});
    if (s == nullptr) throw std::runtime_error("no SR-IOV behind the function");
    return *s;
  }
  // The G127 with `count` VFs enabled and their locations.
  std::vector<HWQ_DEVICE_LOCATION> EnableG127(uint32_t count, HWQ_ADAPTER_HANDLE* pf = nullptr) {
    // This handle stays in opened_, so the PF remains open while the test works with the VFs, even
    // if the caller does not ask for it.
    HWQ_ADAPTER_HANDLE handle = OpenPf(kSriovG127);
    EXPECT_EQ(HwqEnableVirtualDevices(handle, count, 1), HWQ_SUCCESS);
    uint32_t found = 0;
    // The first call passes no buffer and learns the count; its status is "not enough space" even
    // for a count of 0. The second call then fills a vector of exactly that size.
    EXPECT_EQ(HwqGetVirtualDeviceLocations(handle, nullptr, &found), kNotEnoughSpace);
    std::vector<HWQ_DEVICE_LOCATION> locations(found);
    if (found != 0) {
      EXPECT_EQ(HwqGetVirtualDeviceLocations(handle, locations.data(), &found), HWQ_SUCCESS);
    }
    if (pf != nullptr) *pf = handle;
    return locations;
  }
  // Adds the pool number to byte 2, as the parent does when it programs its receive addresses:
  // pool 1 of 02-00-4F-C7-00-00 is 02-00-50-C7-00-00.
  static std::array<uint8_t, 6> PoolAddress(uint8_t pool) {
    std::array<uint8_t, 6> a = kG127Station;
    a[2] = static_cast<uint8_t>(a[2] + pool);
    return a;
  }

  // In order of opening, which TearDown relies on to walk it backwards.
  std::vector<HWQ_ADAPTER_HANDLE> opened_;
};

// ---- Enabling on the physical function ---------------------------------------------------------

class ModuleVfEnable : public VfTest {};

TEST_F(ModuleVfEnable, HandsThePfWindowToTheVfsAndProgramsThePools) {
  // Has to be read before the VFs are enabled, because enabling moves this address to the VF BAR
  // and leaves 0 in the PF's own.
  const uint32_t window = Config(kSriovG127, kPfWindow) & ~0xFu;
  ASSERT_NE(window, 0u);
  // 0x0010 is the PCI Express id of the SR-IOV capability. The check makes sure the header really
  // lies at 0x160, since the other offsets are fixed relative to it.
  ASSERT_EQ(Config(kSriovG127, kSriovHeader) & 0xFFFF, 0x0010u);
  HWQ_ADAPTER_HANDLE pf = nullptr;
  EnableG127(2, &pf);
  ASSERT_NE(pf, nullptr);
  EXPECT_EQ(Config(kSriovG127, kVfBar0) & ~0xFu, window);
  // The MSI-X windows begin right behind the register windows, so their start depends on the
  // count: two VFs put it at window + 0x8000.
  EXPECT_EQ(Config(kSriovG127, kVfBar3) & ~0xFu, window + 2 * kPage);
  EXPECT_EQ(Config(kSriovG127, kPfWindow) & ~0xFu, 0u);
  EXPECT_EQ(Config(kSriovG127, kNumVfs) & 0xFFFF, 2u);
  EXPECT_EQ(Config(kSriovG127, kSriovControl) & 0xFFFF, 0x19u);
  // The model decodes the two VFs' windows where the parent put them.
  EXPECT_EQ(Sriov().EnabledCount(), 2u);
  EXPECT_EQ(Sriov().RegisterWindow(0), window);
  EXPECT_EQ(Sriov().RegisterWindow(1), window + kPage);
  EXPECT_EQ(Sriov().MsixWindow(0), window + 2 * kPage);
  const std::vector<sim::PciLocation> routed =
      sim::Machine::Current().Get<sim::PciBus>().VirtualFunctions({0, 0, 7, 0});
  ASSERT_EQ(routed.size(), 2u);
  // Device 7, function 0 is routing id 0x38. Adding 0x80 gives 0xB8, which is device 0x17,
  // function 0; the stride of 2 makes the next VF function 2 of the same device.
  EXPECT_EQ(routed[0], (sim::PciLocation{0, 0, 0x17, 0})) << "routing id 0x38 + 0x80";
  EXPECT_EQ(routed[1], (sim::PciLocation{0, 0, 0x17, 2}));

  // Pools 0-7 own entries 0-7 and again 8-15: the station address with the pool in byte 2.
  for (uint32_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const std::array<uint8_t, 6> a = PoolAddress(static_cast<uint8_t>(i % 8));
    // Each entry is a pair of registers 8 bytes apart from the next: entry 3 has its low half at
    // 0x5418 and its high half at 0x541C.
    const uint32_t low = Mac(pf, 0x5400 + 8 * i), high = Mac(pf, 0x5404 + 8 * i);
    // The first address byte sits in the lowest bits. Entry 0 holds 02-00-4F-C7 as 0xC74F0002, and
    // entry 1 holds 0xC7500002.
    EXPECT_EQ(low, uint32_t{a[0]} | a[1] << 8 | a[2] << 16 | uint32_t{a[3]} << 24);
    EXPECT_EQ(high & 0xFFFF, uint32_t{a[4]} | a[5] << 8);
    // The mask covers bits 18 to 25, one for each of the eight pools. Entry 9 belongs to pool 1
    // and must have bit 19 alone; a second bit would send the same address to two pools.
    EXPECT_EQ(high & 0x03FC0000, 1u << (18 + i % 8)) << "the entry's own pool bit alone";
    EXPECT_NE(high & 0x80000000, 0u) << "valid";
  }
  EXPECT_EQ(Mac(pf, 0x5818) & 0x7, 0x3u);
  EXPECT_EQ(Mac(pf, 0x5B00) & 0x1, 0x1u);
  EXPECT_EQ(Mac(pf, 0x18) & 0x4000, 0x4000u);
}

TEST_F(ModuleVfEnable, TheSameCountAgainOnlyReprogramsThePoolsAndDisableGivesTheWindowBack) {
  const uint32_t window = Config(kSriovG127, kPfWindow) & ~0xFu;
  HWQ_ADAPTER_HANDLE pf = nullptr;
  EnableG127(2, &pf);
  // Wipes the high half of entry 3, valid bit included, so that the next call has something
  // visible to repair.
  ASSERT_EQ(HwqWriteMacRegister32(pf, 0x5404 + 8 * 3, 0), HWQ_SUCCESS);
  ASSERT_EQ(HwqEnableVirtualDevices(pf, 2, 1), HWQ_SUCCESS);
  // Programmed again, the VF BAR would now take the PF window's 0.
  EXPECT_EQ(Config(kSriovG127, kVfBar0) & ~0xFu, window);
  // 0x80200000 is the valid bit 31 together with bit 21, which is 18 + 3 for pool 3.
  EXPECT_EQ(Mac(pf, 0x5404 + 8 * 3) & 0x80200000, 0x80200000u) << "entry 3 and its pool again";

  // A new count replaces the old one.
  ASSERT_EQ(HwqEnableVirtualDevices(pf, 4, 1), HWQ_SUCCESS);
  EXPECT_EQ(Config(kSriovG127, kNumVfs) & 0xF, 4u) << "not 2 | 4";
  EXPECT_EQ(Config(kSriovG127, kVfBar0) & ~0xFu, window) << "the window stays with the VFs";
  // With four VFs the register windows take 0x10000 bytes, so the MSI-X windows move up from
  // window + 0x8000 to window + 0x10000.
  EXPECT_EQ(Config(kSriovG127, kVfBar3) & ~0xFu, window + 4 * kPage);
  EXPECT_EQ(Config(kSriovG127, kSriovControl) & 0xFFFF, 0x19u);
  EXPECT_EQ(Sriov().EnabledCount(), 4u);
  EXPECT_EQ(Sriov().RegisterWindow(3), window + 3 * kPage);

  ASSERT_EQ(HwqEnableVirtualDevices(pf, 0, 0), HWQ_SUCCESS);
  EXPECT_EQ(Config(kSriovG127, kSriovControl) & 0x1, 0u);
  EXPECT_EQ(Config(kSriovG127, kNumVfs) & 0xF, 0u);
  // The address that had moved to the VF BAR is back in the PF's BAR, so the window survives an
  // enable, a change of count and a disable.
  EXPECT_EQ(Config(kSriovG127, kPfWindow) & ~0xFu, window);
  EXPECT_EQ(Sriov().EnabledCount(), 0u);
  // Starts at 9 so that the 0 checked below must have been written by the call.
  uint32_t count = 9;
  EXPECT_EQ(HwqGetVirtualDeviceLocations(pf, nullptr, &count), kNotEnoughSpace);
  EXPECT_EQ(count, 0u);
}

TEST_F(ModuleVfEnable, RefusedParentsAndCountsChangeNothing) {
  // The G129 has SR-IOV in its configuration space, but the module enables VFs on the G127 only.
  HWQ_ADAPTER_HANDLE g129 = OpenPf(kSriovG129);
  // Kept with its flag bits, since the refused call must leave the whole dword as it was.
  const uint32_t g129_window = Config(kSriovG129, kPfWindow);
  EXPECT_EQ(HwqEnableVirtualDevices(g129, 2, 1), kNotImplemented);
  uint32_t count = 0;
  EXPECT_EQ(HwqGetVirtualDeviceLocations(g129, nullptr, &count), kNotImplemented);
  EXPECT_EQ(Config(kSriovG129, kPfWindow), g129_window);
  EXPECT_EQ(Config(kSriovG129, kNumVfs) & 0xF, 0u);

  // A G127 whose extended space has no SR-IOV capability: nothing is done, and 0.
  HWQ_ADAPTER_HANDLE plain = OpenPf(kPlainG127);
  const uint32_t plain_window = Config(kPlainG127, kPfWindow);
  // Opening may already have set this register, so the value after opening is the reference, not
  // 0.
  const uint32_t before = Mac(plain, 0x5818);
  EXPECT_EQ(HwqEnableVirtualDevices(plain, 2, 1), HWQ_SUCCESS);
  EXPECT_EQ(Config(kPlainG127, kPfWindow), plain_window);
  EXPECT_EQ(Mac(plain, 0x5818), before);
  // The capability id is printed as 0 because this card's extended space holds none, which is how
  // the call knows to stop.
  EXPECT_TRUE(hwqtest::Printed(
      "_HwqBelmuEnableVirtualDevices: Extended PCIe IOV Capability ID: 0x00000000"));

  // NumVFs holds four bits.
  HWQ_ADAPTER_HANDLE g127 = OpenPf(kSriovG127);
  // The window and the VF BAR are noted before the call, to show that the count is refused before
  // anything moves.
  const uint32_t window = Config(kSriovG127, kPfWindow);
  const uint32_t vf_bar0 = Config(kSriovG127, kVfBar0);
  // 16 is 0x10 and needs a fifth bit; cut to four bits it would be written as 0 VFs. The largest
  // count the field can hold is 15.
  EXPECT_EQ(HwqEnableVirtualDevices(g127, 16, 1), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(Config(kSriovG127, kPfWindow), window);
  EXPECT_EQ(Config(kSriovG127, kVfBar0), vf_bar0);
  EXPECT_EQ(Sriov().EnabledCount(), 0u);
}

// ---- Locations and device records
// ----------------------------------------------------------------

class ModuleVfRecord : public VfTest {};

// A field of the packed device record as a value (a reference to it may be misaligned).
template <class T>
T Copy(T value) {
  return value;
}

TEST_F(ModuleVfRecord, LocationsCarryTheRoutingNumberAndTheParent) {
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(2);
  ASSERT_EQ(vfs.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Bits 8-14: first-VF offset 0x80 / 8 + i x stride 2; the parent's bus and segment.
    EXPECT_EQ(vfs[i].PciAddress, (16u + 2 * i) << 8);
    EXPECT_EQ(vfs[i].Vf.ParentPciAddress, Address(kSriovG127));
    EXPECT_EQ(vfs[i].Vf.OwningModule, 0u);
    EXPECT_EQ(vfs[i].Vf.IsVirtualFunction, 1u);
    EXPECT_EQ(vfs[i].Marker, 0xA55A5AA5u);
    // The reverse of that sum: for VF 1, (18 - 16) / 2 = 1.
    EXPECT_EQ(_HwqBelmuGetVfNumber(&vfs[i]), i);
    EXPECT_TRUE(_HwqBelmuIsVirtualDevice(&vfs[i]));
  }
  HWQ_DEVICE_LOCATION plain = hwqtest::Location(Address(kSriovG127));
  EXPECT_FALSE(_HwqBelmuIsVirtualDevice(&plain));
  EXPECT_FALSE(_HwqBelmuIsVirtualDevice(nullptr));
}

TEST_F(ModuleVfRecord, TheRecordTakesItsWindowsAndIdsFromTheParent) {
  // Read before EnableG127, after which the PF's BAR holds 0.
  const uint32_t window = Config(kSriovG127, kPfWindow) & ~0xFu;
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(2);
  ASSERT_EQ(vfs.size(), 2u);
  HWQ_DEVICE device = {};
  ASSERT_EQ(HwqGetDeviceInformation(vfs[1], &device), HWQ_SUCCESS);
  EXPECT_EQ(Copy(device.Marker), 0xA55A5AA5u);
  EXPECT_EQ(Copy(device.VendorId), 0x8086);
  EXPECT_EQ(Copy(device.DeviceId), 0x10CA);
  EXPECT_EQ(Copy(device.SubsystemVendorId), 0x8086);
  EXPECT_EQ(Copy(device.SubsystemId), 0x00A1);
  EXPECT_EQ(Copy(device.RevisionId), 0x01);
  EXPECT_EQ(Copy(device.Class), 2u);
  EXPECT_EQ(Copy(device.SubClass), 0u);
  ASSERT_EQ(Copy(device.ResourceCount), 2u);
  EXPECT_EQ(Copy(device.Resources[0].Kind), 2u);
  // The register window of VF 1 starts one page after that of VF 0.
  EXPECT_EQ(Copy(device.Resources[0].Address), window + kPage);
  EXPECT_EQ(Copy(device.Resources[1].Kind), 2u);
  // Two pages for the register windows of both VFs, then two more for the 32K MSI-X window of VF
  // 0: window + 0x10000 in all.
  EXPECT_EQ(Copy(device.Resources[1].Address), window + 2 * kPage + 2 * kPage);
  // The location is compared byte for byte, so the parent's address and the VF flag have to
  // survive in the record.
  EXPECT_EQ(memcmp(&device.Location, &vfs[1], sizeof(HWQ_DEVICE_LOCATION)), 0);
}

TEST_F(ModuleVfRecord, LocationsThatNameNoEnabledG127VfAreRefused) {
  // Two VFs are really enabled, so each case below is refused for its own defect and not for want
  // of VFs.
  EnableG127(2);
  HWQ_DEVICE device = {};
  struct Case {
    const char* what;
    HWQ_DEVICE_LOCATION location;
    HWQ_STATUS expected;
  };
  // Names VF 0 correctly in everything except the flag, which is cleared afterwards.
  HWQ_DEVICE_LOCATION not_vf = hwqtest::VirtualFunctionLocation(0x1000, 0);
  not_vf.Vf.ParentPciAddress = Address(kSriovG127);
  not_vf.Vf.IsVirtualFunction = 0;
  HWQ_DEVICE_LOCATION g129 = hwqtest::VirtualFunctionLocation(0x1000, 0);
  g129.Vf.ParentPciAddress = Address(kSriovG129);
  // (16 + 4) << 8 = 0x1400 is the place of VF 2, one past the two that are enabled.
  HWQ_DEVICE_LOCATION past = hwqtest::VirtualFunctionLocation((16 + 2 * 2) << 8, 0);
  past.Vf.ParentPciAddress = Address(kSriovG127);
  // Routing number 2 lies below the first VF's 16, so taking the offset from it would go below
  // zero.
  HWQ_DEVICE_LOCATION below = hwqtest::VirtualFunctionLocation(2 << 8, 0);
  below.Vf.ParentPciAddress = Address(kSriovG127);
  // Device 0x1E is empty on this machine. The status therefore differs from the other cases: the
  // parent is missing, not unsuitable.
  HWQ_DEVICE_LOCATION orphan = hwqtest::VirtualFunctionLocation(0x1000, 0);
  orphan.Vf.ParentPciAddress = HwqMakePciAddress(0, 0, 0x1E, 0);
  const Case cases[] = {
      {"without the VF flag", not_vf, kInvalidPciSlot},
      {"a G129 parent", g129, kInvalidPciSlot},
      {"VF 2 of two", past, kInvalidPciSlot},
      {"a routing number below the first VF", below, kInvalidPciSlot},
      {"no parent at that address", orphan, kNoSuchSlot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memset(&device, 0xEE, sizeof device);
    // The module's own function is called for the exact status. Opening through the library below
    // is only required to fail, with whatever status it gives.
    EXPECT_EQ(_HwqBelmuGetVirtualDeviceInformation(&c.location, &device), c.expected);
    HWQ_ADAPTER_HANDLE handle = nullptr;
    EXPECT_NE(HwqInitializeAdapter(c.location, nullptr, &handle, 0), HWQ_SUCCESS);
    // Should a handle come back in spite of the error, it is closed here and does not reach the
    // leak checks.
    if (handle != nullptr) Release(handle);
  }
  EXPECT_TRUE(hwqtest::Printed("Couldn't find a matching MAC type for the parent device: 0x1521"));
}

// ---- The VF adapter
// -------------------------------------------------------------------------------

class ModuleVfOpen : public VfTest {};

TEST_F(ModuleVfOpen, OpensWithAParentHandleThatItsReleaseCloses) {
  HWQ_ADAPTER_HANDLE pf = nullptr;
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(2, &pf);
  ASSERT_EQ(vfs.size(), 2u);
  HWQ_ADAPTER_HANDLE vf = Open(vfs[1], 0);
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(vf->MacType, 63u);
  ASSERT_NE(vf->ParentAdapter, nullptr);
  EXPECT_NE(vf->ParentAdapter, pf) << "a second handle of its own";
  // Copied now, because vf must not be read once it has been released.
  HWQ_ADAPTER_HANDLE parent = vf->ParentAdapter;
  EXPECT_TRUE(HwqIsHandleValid(parent, "test", __LINE__));
  EXPECT_EQ(vf->VirtualFunctionInfo.ParentLocation.PciAddress, Address(kSriovG127));
  EXPECT_EQ(vf->VirtualFunctionInfo.VfNumber, 1u);
  // The smaller of two limits applies: the largest DMA allocation and 0x2400, which is 9216 bytes.
  EXPECT_EQ(vf->MaximumFrameSize, std::min<uint32_t>(HwqGetMaximumDmaAllocationSize(), 0x2400));
  EXPECT_EQ(HwqGetTxQueueCount(vf), 2u);
  EXPECT_EQ(HwqGetRxQueueCount(vf), 2u);
  EXPECT_EQ(HwqGetMsixRegisterSetSize(vf), 0x4000u);
  EXPECT_EQ(HwqGetMsixVectorMask(vf), 7u);
  EXPECT_EQ(HwqInitializeCapabilities(vf), HWQ_SUCCESS);
  EXPECT_EQ(vf->Capabilities, 0x2055u);
  // Slots the VF table leaves empty.
  uint32_t value = 0;
  // The PF carries out this call, but a VF cannot have VFs of its own and answers that the call is
  // not implemented.
  EXPECT_EQ(HwqEnableVirtualDevices(vf, 1, 1), kNotImplemented);
  EXPECT_EQ(HwqReadEeprom16(vf, 0, reinterpret_cast<uint16_t*>(&value)), kNotImplemented);

  Release(vf);
  EXPECT_FALSE(HwqIsHandleValid(parent, "test", __LINE__)) << "the release closed its parent";
  // The parent that closed was the VF's own second handle, so a register read through the caller's
  // handle must still work.
  EXPECT_EQ(HwqReadMacRegister32(pf, 0x8, &value), HWQ_SUCCESS) << "the caller's PF stays open";
}

TEST_F(ModuleVfOpen, RegistersOutsideTheWindowAreRefusedAndOthersReported) {
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(2);
  ASSERT_EQ(vfs.size(), 2u);
  HWQ_ADAPTER_HANDLE vf = Open(vfs[0], 0);
  ASSERT_NE(vf, nullptr);
  sim::RegisterFile& window = Sriov().Vf(0)->Registers();
  // The value is put straight into the model, so the read below proves that the access was made
  // and not just reported.
  window.Poke(0x1000, 0x12345678);
  uint32_t value = 0;
  EXPECT_EQ(HwqReadMacRegister32(vf, 0x1000, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x12345678u) << "made, though not a VF register";
  EXPECT_TRUE(hwqtest::Printed("Read of illegal register offset 0x01000"));
  // 0x4000 is the first offset past the 16K window. Unlike 0x1000 above it is refused outright,
  // not made with a message.
  EXPECT_EQ(HwqReadMacRegister32(vf, 0x4000, &value), kInvalidRegister);
  EXPECT_EQ(HwqWriteMacRegister32(vf, 0x4000, 0xDEAD), kInvalidRegister);
  EXPECT_EQ(HwqWriteMacRegister32(vf, 0x1FFFC, 0xDEAD), kInvalidRegister);
  // Offset 0x4000 from VF 0's window is register 0 of VF 1, so a write let through would have left
  // 0xDEAD here.
  EXPECT_EQ(Sriov().Vf(1)->Registers().Peek(0x0), 0u) << "nothing reached the next VF's window";
  EXPECT_EQ(HwqWriteMacRegister32(vf, 0x2810, 5), HWQ_SUCCESS);
  EXPECT_EQ(window.Peek(0x2810), 5u);
  // 0x2810 is one of the VF's own registers, so the write goes through without the message.
  EXPECT_FALSE(hwqtest::Printed("Write of illegal register offset 0x02810"));
  EXPECT_EQ(HwqReadMacRegister32(vf, 0x8, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(ModuleVfOpen, LinkMediaAndStationAddressComeThroughTheParent) {
  HWQ_ADAPTER_HANDLE pf = nullptr;
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(2, &pf);
  ASSERT_EQ(vfs.size(), 2u);
  HWQ_ADAPTER_HANDLE vf = Open(vfs[1], 0);
  ASSERT_NE(vf, nullptr);
  // All three start zeroed, because memcmp below compares padding and unfilled fields too.
  HWQ_LINK_STATE from_pf = {}, from_vf = {}, from_reset = {};
  ASSERT_EQ(HwqGetLinkState(pf, &from_pf), HWQ_SUCCESS);
  ASSERT_EQ(HwqGetLinkState(vf, &from_vf), HWQ_SUCCESS);
  EXPECT_EQ(memcmp(&from_pf, &from_vf, sizeof from_pf), 0);
  // A reset asked for on the VF succeeds and reports the same link state as the PF.
  EXPECT_EQ(HwqResetLink(vf, nullptr, &from_reset), HWQ_SUCCESS);
  EXPECT_EQ(memcmp(&from_pf, &from_reset, sizeof from_pf), 0);
  EXPECT_EQ(HwqGetMediaType(vf), HwqGetMediaType(pf));
  uint32_t pf_caps = 0, vf_caps = 0;
  EXPECT_EQ(HwqGetLinkCapabilities(pf, &pf_caps), HWQ_SUCCESS);
  EXPECT_EQ(HwqGetLinkCapabilities(vf, &vf_caps), HWQ_SUCCESS);
  EXPECT_EQ(vf_caps, pf_caps);
  std::array<uint8_t, 6> station = {};
  ASSERT_EQ(HwqReadAdapterMacAddress(vf, station.data()), HWQ_SUCCESS);
  EXPECT_EQ(station, PoolAddress(1)) << "receive address entry 1 of the parent";
}

TEST_F(ModuleVfOpen, EachVfKeepsItsOwnLinkChangeState) {
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(2);
  ASSERT_EQ(vfs.size(), 2u);
  HWQ_ADAPTER_HANDLE vf0 = Open(vfs[0], 0);
  HWQ_ADAPTER_HANDLE vf1 = Open(vfs[1], 0);
  ASSERT_NE(vf0, nullptr);
  ASSERT_NE(vf1, nullptr);
  // The port is shared by both VFs, so one SetLink is a change for each of them.
  sim::GigabitFunction& port = Sriov().Function();
  // Both VFs start from "down", so the first checks below report a change only if the port is
  // already up.
  ASSERT_TRUE(port.Link());
  EXPECT_TRUE(HwqIsLinkStatusChanged(vf0)) << "down (unseen) to up";
  EXPECT_FALSE(HwqIsLinkStatusChanged(vf0));
  EXPECT_TRUE(HwqIsLinkStatusChanged(vf1)) << "VF 1 had not seen the link come up";
  EXPECT_FALSE(HwqIsLinkStatusChanged(vf1));
  port.SetLink(false);
  // Each check stores the state it has seen in its own handle. The first call after a change
  // returns true, the next one false, and neither affects the other VF.
  EXPECT_TRUE(HwqIsLinkStatusChanged(vf0));
  EXPECT_FALSE(HwqIsLinkStatusChanged(vf0));
  EXPECT_TRUE(HwqIsLinkStatusChanged(vf1)) << "VF 0's check did not answer for VF 1";
  port.SetLink(true);
  EXPECT_TRUE(HwqIsLinkStatusChanged(vf1));
}

TEST_F(ModuleVfOpen, StatisticsAccumulateAcrossWrapsOfTheWindowCounters) {
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(1);
  ASSERT_EQ(vfs.size(), 1u);
  HWQ_ADAPTER_HANDLE vf = Open(vfs[0], 0);
  ASSERT_NE(vf, nullptr);
  sim::RegisterFile& window = Sriov().Vf(0)->Registers();
  std::vector<uint64_t> stats(84);
  const uint32_t bytes = 84 * 8;
  // The registers are 32 bits wide and the counters 64. This one is set just below its end, so
  // that a small later reading must be taken as a wrap.
  window.Poke(0x0F10, 0xFFFFFFF0);
  window.Poke(0x0F14, 7);
  window.Poke(0x0F18, 0x1000);
  window.Poke(0x0F34, 0x2000);
  window.Poke(0x0F3C, 3);
  ASSERT_EQ(HwqGetAdapterStatistics(vf, stats.data(), bytes), HWQ_SUCCESS);
  EXPECT_EQ(stats[42], 0xFFFFFFF0u);
  // One register feeds two slots: 0x0F10 goes to 42 and 26, 0x0F14 to 43 and 29, 0x0F18 to 40 and
  // 30, 0x0F34 to 41 and 31.
  EXPECT_EQ(stats[26], 0xFFFFFFF0u);
  EXPECT_EQ(stats[43], 7u);
  EXPECT_EQ(stats[29], 7u);
  EXPECT_EQ(stats[40], 0x1000u);
  EXPECT_EQ(stats[30], 0x1000u);
  EXPECT_EQ(stats[41], 0x2000u);
  EXPECT_EQ(stats[31], 0x2000u);
  EXPECT_EQ(stats[28], 3u);
  window.Poke(0x0F10, 0x5);  // wrapped
  ASSERT_EQ(HwqGetAdapterStatistics(vf, stats.data(), bytes), HWQ_SUCCESS);
  // The reading fell from 0xFFFFFFF0 to 5, so one full turn of 2^32 is added: 0x100000000 + 5.
  EXPECT_EQ(stats[42], 0x100000005u);
  EXPECT_EQ(stats[26], 0x100000005u);
  EXPECT_EQ(stats[43], 7u) << "an equal reading is no wrap";
  window.Poke(0x0F14, 2);
  // This call already takes in the fall from 7 to 2. The read after it finds 2 again and must not
  // add a second turn, so the result is 0x100000002.
  ASSERT_EQ(HwqUpdateAdapterStatistics(vf, 1, 0), HWQ_SUCCESS);
  ASSERT_EQ(HwqGetAdapterStatistics(vf, stats.data(), bytes), HWQ_SUCCESS);
  EXPECT_EQ(stats[43], 0x100000002u);

  std::vector<uint64_t> shorter(83, 0xAB);
  EXPECT_EQ(HwqGetAdapterStatistics(vf, shorter.data(), 83 * 8), kNotEnoughSpace);
  EXPECT_EQ(std::count(shorter.begin(), shorter.end(), 0xABu), 83) << "nothing copied";
  // The module's function is called directly, with a size that is large enough, so that the null
  // buffer alone is the reason for the refusal.
  EXPECT_EQ(_HwqBelmuVirtGetAdapterStatistics(vf, nullptr, bytes), HWQ_INVALID_PARAMETER);
}

TEST_F(ModuleVfOpen, DescriptorTypesAreForcedToAdvancedAndQueuesPastTheCountAreOff) {
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(1);
  ASSERT_EQ(vfs.size(), 1u);
  HWQ_ADAPTER_HANDLE vf = Open(vfs[0], 0);
  ASSERT_NE(vf, nullptr);
  // Type 0 is asked for and the call reports success, yet the queues below hold type 1. A caller
  // has to read the queue back to learn which type is in force.
  EXPECT_EQ(HwqSetRxDescriptorType(vf, 0), HWQ_SUCCESS);
  EXPECT_EQ(HwqSetTxDescriptorType(vf, 0), HWQ_SUCCESS);
  for (uint32_t q = 0; q < 2; ++q) {
    HWQ_RECEIVE_QUEUE rq = {};
    HWQ_TRANSMIT_QUEUE tq = {};
    ASSERT_EQ(HwqGetRxQueueResources(vf, q, &rq), HWQ_SUCCESS);
    ASSERT_EQ(HwqGetTxQueueResources(vf, q, &tq), HWQ_SUCCESS);
    EXPECT_EQ(rq.DescriptorType, 1u) << q;
    EXPECT_EQ(tq.DescriptorType, 1u) << q;
  }
  EXPECT_TRUE(hwqtest::Printed(
      "_HwqBelmuVirtSetRxDescriptorType forcing advanced descriptor type. 0 was requested."));
  // The VF has queues 0 and 1, so index 2 is the first past the end. It reads as off in both
  // directions; the last argument is 1 for transmit and 0 for receive.
  EXPECT_FALSE(_HwqBelmuVirtIsQueueEnabled(vf, 2, 1));
  EXPECT_FALSE(_HwqBelmuVirtIsQueueEnabled(vf, 2, 0));
  // Sets the enable bit of transmit queue 1 in the model, so that the check can also be seen to
  // answer true.
  Sriov().Vf(0)->Registers().Poke(0x3928, 0x2000000);
  EXPECT_TRUE(_HwqBelmuVirtIsQueueEnabled(vf, 1, 1));

  // Without a ring the receive switch leaves the tail at the head, not at "count - 1" of 0.
  ASSERT_EQ(HwqSetReceiveUnit(vf, 1), HWQ_SUCCESS);
  EXPECT_EQ(Sriov().Vf(0)->Registers().Peek(0x2818), 0u);
  EXPECT_TRUE(HwqIsQueueEnabled(vf, 0, 0));
}

// ---- Mailbox
// -------------------------------------------------------------------------------------

class ModuleVfMailbox : public VfTest {};

TEST_F(ModuleVfMailbox, AMessageGoesToThePfDriverAndItsAnswerComesBack) {
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(2);
  ASSERT_EQ(vfs.size(), 2u);
  HWQ_ADAPTER_HANDLE vf = Open(vfs[1], 0);
  ASSERT_NE(vf, nullptr);
  HWQ_MAILBOX_MESSAGE out = {};
  out.MailboxNumber = 0x7777;  // not read
  // Sets how many words are sent; the number in MailboxNumber above has no effect on where the
  // message goes.
  out.PayloadWords = 3;
  out.Payload[0] = 0x00000010;
  out.Payload[1] = 0x11111111;
  out.Payload[2] = 0x22222222;
  ASSERT_EQ(HwqSendMailboxMessage(vf, &out), HWQ_SUCCESS);
  const auto messages = Sriov().Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, 1u) << "from VF 1";
  EXPECT_EQ(messages[0].second[0], 0x00000010u);
  EXPECT_EQ(messages[0].second[2], 0x22222222u);

  HWQ_MAILBOX_MESSAGE in = {};
  // The receiver has to say how many words it wants. The fourth word stays at the zero of the
  // initialisation.
  in.PayloadWords = 3;
  ASSERT_EQ(HwqReceiveMailboxMessage(vf, &in), HWQ_SUCCESS);
  // The answer repeats the first word with 0x80000000 and 0x20000000 added: 0x10 becomes
  // 0xA0000010.
  EXPECT_EQ(in.Payload[0], 0xA0000010u) << "acknowledged, clear to send";
  EXPECT_EQ(in.Payload[1], 0x11111111u);
  EXPECT_EQ(in.Payload[2], 0x22222222u);
  EXPECT_EQ(in.Payload[3], 0u) << "three words asked for";
  EXPECT_EQ(HwqReceiveMailboxMessage(vf, &in), kTimeout) << "one answer, taken once";
}

TEST_F(ModuleVfMailbox, ASilentOrBusyPfDriverEndsInATimeout) {
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(1);
  ASSERT_EQ(vfs.size(), 1u);
  HWQ_ADAPTER_HANDLE vf = Open(vfs[0], 0);
  ASSERT_NE(vf, nullptr);
  HWQ_MAILBOX_MESSAGE message = {};
  message.PayloadWords = 1;
  message.Payload[0] = 0x5;

  // Without a responder nothing acknowledges the message, so a send has to run through its full
  // wait.
  Sriov().SetMailboxResponder(nullptr);
  // Drops the delays recorded while the VF was opened, so that the polls alone are counted.
  hwqtest::Driver().ClearRequests();
  EXPECT_EQ(HwqSendMailboxMessage(vf, &message), kTimeout);
  std::vector<uint32_t> delays = hwqtest::DelaysMs();
  // 500 polls of 5 ms make a send give up after 2.5 seconds; a receive gives up after about half a
  // second.
  EXPECT_EQ(std::count(delays.begin(), delays.end(), 5u), 500) << "500 polls, 5 ms apart";
  hwqtest::Driver().ClearRequests();
  EXPECT_EQ(HwqReceiveMailboxMessage(vf, &message), kTimeout);
  delays = hwqtest::DelaysMs();
  EXPECT_EQ(std::count(delays.begin(), delays.end(), 1u), 501) << "501 polls, 1 ms apart";

  // The responder is put back first, so that the next timeout can come only from the held buffer.
  Sriov().SetMailboxResponder(sim::GigabitSriov::DefaultResponder(Sriov()));
  Sriov().HoldMailbox(0, true);
  EXPECT_EQ(HwqSendMailboxMessage(vf, &message), kTimeout) << "the buffer is the PF's";
  Sriov().HoldMailbox(0, false);
  // The same message goes through once the hold ends, which shows that the earlier timeouts left
  // the mailbox usable.
  EXPECT_EQ(HwqSendMailboxMessage(vf, &message), HWQ_SUCCESS);

  message.PayloadWords = 17;
  // An oversized message gets the same status as a silent PF driver, so the status alone does not
  // tell a caller which of the two happened.
  EXPECT_EQ(HwqSendMailboxMessage(vf, &message), kTimeout) << "more than the buffer holds";
}

// ---- Transmit and receive through the parent's pools
// -----------------------------------------------

class ModuleVfDataPath : public VfTest {
 protected:
  // Brings a VF up in the order the hardware needs: rings, start, then the transmit and receive
  // units. It returns null if the open fails, so callers have to check.
  HWQ_ADAPTER_HANDLE Running(const HWQ_DEVICE_LOCATION& location) {
    HWQ_ADAPTER_HANDLE vf = Open(location, 0xC0000000);
    if (vf == nullptr) return nullptr;
    // Small rings and pools, which the start then keeps: the default ones cost time alone.
    EXPECT_EQ(HwqAllocateTransmitResources(vf, 8, nullptr), HWQ_SUCCESS);
    EXPECT_EQ(HwqAllocateReceiveResources(vf, 8, nullptr), HWQ_SUCCESS);
    EXPECT_EQ(HwqStartAdapter(vf), HWQ_SUCCESS);
    HWQ_RECEIVE_QUEUE rq = {};
    EXPECT_EQ(HwqGetRxQueueResources(vf, 0, &rq), HWQ_SUCCESS);
    // Eight descriptors after the start prove that it kept the rings allocated above and did not
    // replace them with its default ones.
    EXPECT_EQ(rq.DescriptorCount, 8u);
    EXPECT_EQ(rq.DescriptorType, 1u) << "the start gives the queues advanced descriptors";
    EXPECT_EQ(HwqSetTransmitUnit(vf, 1), HWQ_SUCCESS);
    EXPECT_EQ(HwqSetReceiveUnit(vf, 1), HWQ_SUCCESS);
    return vf;
  }
  // The length must be at least 6, for the destination address that selects the pool. The rest is
  // a pattern modulo 256: with seed 5, byte 6 is 5 + 18 = 23.
  static std::vector<uint8_t> Frame(const std::array<uint8_t, 6>& to, uint32_t length,
                                    uint8_t seed) {
    std::vector<uint8_t> frame(length);
    memcpy(frame.data(), to.data(), 6);
    for (uint32_t i = 6; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + 3 * i);
    return frame;
  }
  static std::vector<uint8_t> ReceiveOne(HWQ_ADAPTER_HANDLE vf) {
    std::vector<uint8_t> received(16384);
    // Holds the room in the buffer on the way in and the length of the packet on the way out.
    uint32_t size = static_cast<uint32_t>(received.size());
    // An empty vector stands for "nothing received", which the tests use to show that a packet did
    // not reach a VF.
    if (HwqReceiveDataOnQueue(vf, 0, received.data(), &size, nullptr) != HWQ_SUCCESS) return {};
    received.resize(size);
    return received;
  }
};

TEST_F(ModuleVfDataPath, TwoVfsExchangePacketsThroughTheirPools) {
  HWQ_ADAPTER_HANDLE pf = nullptr;
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(2, &pf);
  ASSERT_EQ(vfs.size(), 2u);
  HWQ_ADAPTER_HANDLE vf0 = Running(vfs[0]);
  HWQ_ADAPTER_HANDLE vf1 = Running(vfs[1]);
  ASSERT_NE(vf0, nullptr);
  ASSERT_NE(vf1, nullptr);

  // The hardware initialisation's reset went to the PF driver, whose answer named the pool's
  // address.
  const auto messages = Sriov().Messages();
  // Looks for the message among all of them, since both VFs have sent some by now; the low 16 bits
  // carry the message type.
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& m) {
    return m.first == 1 && (m.second[0] & 0xFFFF) == 0x0001;
  }));
  EXPECT_EQ(0, memcmp(BelmuHw(vf1)->mac.perm_addr, PoolAddress(1).data(), 6));

  // The units reached the parent: VF transmit and receive enables, its units on.
  EXPECT_EQ(Mac(pf, 0xC90) & 0x3, 0x3u);
  EXPECT_EQ(Mac(pf, 0xC8C) & 0x3, 0x3u);
  EXPECT_EQ(Mac(pf, 0x400) & 0x2, 0x2u);
  EXPECT_EQ(Mac(pf, 0x100) & 0x801A, 0x801Au);
  EXPECT_TRUE(HwqIsQueueEnabled(vf0, 0, 1));
  EXPECT_TRUE(HwqIsQueueEnabled(vf1, 0, 0));

  const std::vector<uint8_t> to_vf1 = Frame(PoolAddress(1), 128, 5);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(vf0, 0, to_vf1.data(), 128, 10, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(ReceiveOne(vf1), to_vf1);
  // VF 1 is read first, so the packet has been delivered by now and an empty result means that it
  // went to that pool alone.
  EXPECT_TRUE(ReceiveOne(vf0).empty()) << "not VF 0's pool";

  const std::vector<uint8_t> to_vf0 = Frame(PoolAddress(0), 1514, 9);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(vf1, 0, to_vf0.data(), 1514, 10, nullptr),
            HWQ_SUCCESS);
  EXPECT_EQ(ReceiveOne(vf0), to_vf0);

  const std::vector<uint8_t> away = Frame({0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 64, 1);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(vf0, 0, away.data(), 64, 10, nullptr), HWQ_SUCCESS);
  // Exactly one packet on the wire also shows that the two frames between the VFs stayed inside
  // the card. The ASSERT protects the index below.
  ASSERT_EQ(Sriov().WirePackets().size(), 1u);
  EXPECT_EQ(Sriov().WirePackets()[0], away) << "no pool's address: out on the wire";

  std::vector<uint64_t> stats(84);
  ASSERT_EQ(HwqGetAdapterStatistics(vf0, stats.data(), 84 * 8), HWQ_SUCCESS);
  // One frame to VF 1 and one to the wire.
  EXPECT_EQ(stats[43], 2u) << "packets VF 0 sent";
  EXPECT_EQ(stats[42], 1u) << "packets VF 0 received";
  // The VF's octet counter holds the bare frame length, without the 4 FCS bytes that the G129's
  // own counters add.
  EXPECT_EQ(stats[40], 1514u);

  // Off again: the VF's queue stops, and a packet for it is not placed.
  ASSERT_EQ(HwqSetReceiveUnit(vf1, 0), HWQ_SUCCESS);
  EXPECT_FALSE(HwqIsQueueEnabled(vf1, 0, 0));
  // The sender still succeeds with the receiver switched off; the loss shows up at the receiver,
  // as a missed packet.
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(vf0, 0, to_vf1.data(), 128, 10, nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(ReceiveOne(vf1).empty());
  EXPECT_EQ(Sriov().Vf(1)->MissedPackets(), 1u);
}

// ---- The model alone: the G129's SR-IOV through raw configuration writes
// -------------------------

class ModuleVfModel : public VfTest {};

TEST_F(ModuleVfModel, TheG129DecodesItsVfWindowsWhileEnabled) {
  sim::PciBus& bus = sim::Machine::Current().Get<sim::PciBus>();
  const sim::PciLocation pf = {0, 0, 4, 0};
  // No adapter is opened in this test, so the models are attached to the machine by hand.
  ASSERT_TRUE(sim::AttachDeviceModels(sim::Machine::Current()));
  const uint32_t base = 0xC8000000;
  // Both BARs and the count are in place before the enable bits are written, as the model places
  // the windows from them.
  bus.WriteConfig(pf, kVfBar0, 4, base);
  bus.WriteConfig(pf, kVfBar3, 4, base + 0x40000);
  bus.WriteConfig(pf, kNumVfs, 2, 3);
  // Bit 0 enables the VFs and bit 3 their memory space; the windows need both.
  bus.WriteConfig(pf, kSriovControl, 4, 0x9);
  sim::GigabitSriov& sriov = Sriov(kSriovG129);
  ASSERT_EQ(sriov.EnabledCount(), 3u);
  EXPECT_EQ(bus.ReadConfig(pf, kSriovControl, 2), 0x9u);
  EXPECT_EQ(bus.VirtualFunctions(pf).size(), 3u);
  sim::PhysicalMemory& memory = sim::Machine::Current().Get<sim::PhysicalMemory>();
  uint64_t region = 0;
  for (unsigned n = 0; n < 3; ++n) {
    // Register windows follow each other every 0x4000 and MSI-X tables every 0x8000. For VF 2 that
    // gives base + 0x8000 and base + 0x50000.
    EXPECT_EQ(memory.FindMmio(base + n * kPage, &region), &sriov.Vf(n)->Registers()) << n;
    EXPECT_EQ(memory.FindMmio(base + 0x40000 + n * 0x8000, &region), &sriov.Vf(n)->MsixTable())
        << n;
  }
  // STATUS follows the port's link; the mailbox grants the buffer unless the PF driver holds it.
  sim::RegisterFile& vf = sriov.Vf(2)->Registers();
  EXPECT_EQ(vf.Read(0x8, 4) & 0x3, 0x3u);
  sriov.Function().SetLink(false);
  // Bit 1 falls with the link while bit 0 stays set.
  EXPECT_EQ(vf.Read(0x8, 4) & 0x3, 0x1u);
  vf.Write(0xC40, 4, 0x4);
  // Writing 0x4 asks for the buffer. It reads back as 0x4 when granted, and as 0x8 below while the
  // PF driver holds it.
  EXPECT_EQ(vf.Read(0xC40, 4) & 0xC, 0x4u);
  sriov.HoldMailbox(2, true);
  vf.Write(0xC40, 4, 0x4);
  EXPECT_EQ(vf.Read(0xC40, 4) & 0xC, 0x8u);
  bus.WriteConfig(pf, kSriovControl, 4, 0x1);  // memory space off
  // The enable bit is still set, but without memory space the model counts no VF as enabled and
  // removes the windows.
  EXPECT_EQ(sriov.EnabledCount(), 0u);
  EXPECT_EQ(memory.FindMmio(base, &region), nullptr);
}

}  // namespace
}  // namespace gbmodule

namespace gbmodule {
namespace {

// The library's default access mode: the VF's window is mapped into the process, and the model
// brings it up to date on each driver request.
class ModuleVfDirect : public VfTest {
 protected:
  // The base class selects driver access, so direct access has to be set after it, and before any
  // adapter is opened.
  void SetUp() override {
    VfTest::SetUp();
    hwqtest::SetDirectAccessMode(true);
  }
};

TEST_F(ModuleVfDirect, TheWindowAndTheMailboxWorkInDirectAccess) {
  const std::vector<HWQ_DEVICE_LOCATION> vfs = EnableG127(2);
  ASSERT_EQ(vfs.size(), 2u);
  HWQ_ADAPTER_HANDLE vf = Open(vfs[1], 0);
  ASSERT_NE(vf, nullptr);
  uint32_t status = 0;
  // Reads the mapped window and still sees the port's link, so the model must have brought the
  // window up to date before this point.
  ASSERT_EQ(HwqReadMacRegister32(vf, 0x8, &status), HWQ_SUCCESS);
  EXPECT_EQ(status & 0x3, 0x3u) << "link up, full duplex";
  ASSERT_EQ(HwqWriteMacRegister32(vf, 0x2810, 7), HWQ_SUCCESS);
  HwqDelayMilliseconds(1);  // a driver request: the model picks the write up
  EXPECT_EQ(Sriov().Vf(1)->Registers().Peek(0x2810), 7u);

  HWQ_MAILBOX_MESSAGE message = {};
  message.PayloadWords = 2;
  message.Payload[0] = 0x00000003;
  message.Payload[1] = 0x12345678;
  // The polling of the mailbox makes driver requests of its own, so the exchange needs no extra
  // delay like the one above.
  ASSERT_EQ(HwqSendMailboxMessage(vf, &message), HWQ_SUCCESS);
  HWQ_MAILBOX_MESSAGE answer = {};
  answer.PayloadWords = 2;
  ASSERT_EQ(HwqReceiveMailboxMessage(vf, &answer), HWQ_SUCCESS);
  // The same answer as in driver access mode: 0x3 with 0xA0000000 added.
  EXPECT_EQ(answer.Payload[0], 0xA0000003u);
  EXPECT_EQ(answer.Payload[1], 0x12345678u);
}

}  // namespace
}  // namespace gbmodule
