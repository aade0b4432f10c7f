// The NIC miniports as devices: opened by the name they report, by NetCfgInstanceId and by the
// LAN interface path that SetupAPI gives, with their requests reaching the miniport model.
#include <gtest/gtest.h>
#include <ndisguid.h>
#include <setupapi.h>
#include <unistd.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "nic_miniport.h"
#include "sim/hw/pci_bus.h"
#include "sim/machine/machine.h"
#include "sim/standins/miniport.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"

namespace {

namespace w = miniport_wire;

// The machine folder is static and opened once for the suite, so the tests share it, and a test
// that takes a miniport away has to put it back.
class MiniportDevices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { folder_.OpenDefault("pnp-miniport-devices"); }
  static void TearDownTestSuite() { folder_.Remove(); }

  sim::MiniportSet& miniports() { return sim::Machine::Current().Get<sim::MiniportSet>(); }

  // Opened as the thermal service opens a miniport.
  static HANDLE OpenW(const std::string& name) {
    return CreateFileW(winplat::ToUtf16(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  // The input is the bare 4-byte OID and the output is the bare value, with no header as in
  // Private. The call is synchronous, so Windows requires a non-null returned.
  static bool Query(HANDLE h, uint32_t oid, void* out, DWORD size, DWORD* returned) {
    return DeviceIoControl(h, w::kIoctlNdisQueryGlobalStats, &oid, sizeof oid, out, size, returned,
                           nullptr) != FALSE;
  }

  // The private request: header + data area, in and out in one buffer.
  static std::vector<uint8_t> Private(HANDLE h, uint32_t code, uint32_t size, BOOL* ok,
                                      DWORD* returned) {
    std::vector<uint8_t> buffer(w::kPrivateHeaderSize + size, 0);
    // Only the request code is filled in. The other fields start at zero, so a length of 12 read
    // afterwards comes from the answer.
    w::PrivateRequestHeader header{code, 0, 0};
    std::memcpy(buffer.data(), &header, sizeof header);
    *ok = DeviceIoControl(h, w::kIoctlPrivateRequest, buffer.data(),
                          static_cast<DWORD>(buffer.size()), buffer.data(),
                          static_cast<DWORD>(buffer.size()), returned, nullptr);
    // The buffer comes back even when the call failed, so callers check ok before they read the
    // header.
    return buffer;
  }

  static simtest::MachineFolder folder_;
};
simtest::MachineFolder MiniportDevices::folder_;

// Each name is opened separately and must lead to the same model object, which is shown by the
// model's own request log and not by the value returned.
TEST_F(MiniportDevices, EveryNameOfEveryMiniportReachesIt) {
  for (const auto& m : miniports().All()) {
    SCOPED_TRACE(m->Description().Location());
    for (const std::string& name : {m->DevicePath(), m->GuidPath(), m->InterfacePath()}) {
      HANDLE h = OpenW(name);
      ASSERT_NE(h, INVALID_HANDLE_VALUE) << name << " error " << GetLastError();
      // Cleared after the open and before the query, so that exactly one logged request can only
      // be the query sent through this name.
      m->ClearRequests();
      uint64_t frames = 0;
      DWORD returned = 0;
      ASSERT_TRUE(Query(h, w::kOidGenXmitOk, &frames, sizeof frames, &returned)) << GetLastError();
      EXPECT_EQ(returned, 8u);
      ASSERT_EQ(m->Requests().size(), 1u) << "the request reached this miniport";
      EXPECT_EQ(m->Requests()[0].query_code, w::kOidGenXmitOk);
      CloseHandle(h);
    }
  }
  // A name of the same form that no miniport has must fail like a missing file, not reach some
  // other card.
  EXPECT_EQ(OpenW("\\\\.\\ORVKX0399"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The library's way: open by NetCfgInstanceId without access rights, ask the device name, open
// that.
TEST_F(MiniportDevices, DeviceNameQueryLeadsToThePrivateDevice) {
  sim::Miniport* m = miniports().Find(0, 3, 0, 0);
  ASSERT_NE(m, nullptr);
  // Access 0 gives no read or write right but still allows device control requests that demand
  // neither, and the name query has to work on such a handle.
  HANDLE h = CreateFileA(m->GuidPath().c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  // The prefix takes four characters and the answer is written behind it, into the remaining 252
  // bytes. "ORVKX0300" thus completes the path in place, and the zero-filled rest of the array
  // ends the string.
  char name[256] = "\\\\.\\";
  DWORD returned = 0;
  ASSERT_TRUE(Query(h, w::kOidOrvikDeviceName, name + 4, sizeof name - 4, &returned));
  CloseHandle(h);
  EXPECT_STREQ(name, "\\\\.\\ORVKX0300");
  HANDLE device = CreateFileA(name, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  BOOL ok = FALSE;
  auto answer = Private(device, w::kOidOrvikThermalSensorData, 12, &ok, &returned);
  ASSERT_TRUE(ok) << GetLastError();
  w::PrivateRequestHeader header;
  // Copied out instead of cast, because the byte vector holds no header object to point at.
  std::memcpy(&header, answer.data(), sizeof header);
  EXPECT_EQ(header.status, w::kStatusSuccess);
  EXPECT_EQ(header.length, 12u);
  EXPECT_EQ(answer[w::kPrivateHeaderSize + 0], 1) << "first sensor's location";
  CloseHandle(device);
}

// The standard statistics through the interface path that SetupAPI reports.
TEST_F(MiniportDevices, StatisticsThroughTheInterfacePathFromSetupApi) {
  // DIGCF_PRESENT limits the set to interfaces whose devices are there now. The set stays
  // allocated until SetupDiDestroyDeviceInfoList.
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_NDIS_LAN_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA iface{};
  // SetupAPI rejects the structure unless cbSize is set before the first enumeration call.
  iface.cbSize = sizeof iface;
  DWORD opened = 0;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_NDIS_LAN_CLASS, i, &iface);
       ++i) {
    DWORD need = 0;
    // This call has no buffer and is expected to fail. Its purpose is to put the required byte
    // count into need, so its result is not checked.
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &need, nullptr);
    std::vector<BYTE> buffer(need + 4);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // cbSize is the size of the fixed structure, not of the buffer. The path runs on past the
    // structure into the rest of the allocation.
    detail->cbSize = sizeof *detail;
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, need + 4, nullptr, nullptr));
    HANDLE h = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << winplat::ToUtf8(detail->DevicePath);
    w::NdisStatisticsInfo stats{};
    DWORD returned = 0;
    ASSERT_TRUE(Query(h, w::kOidGenStatistics, &stats, sizeof stats, &returned)) << GetLastError();
    EXPECT_EQ(returned, sizeof stats);
    EXPECT_EQ(stats.header.size, sizeof stats);
    CloseHandle(h);
    ++opened;
  }
  // The loop ends on any enumeration failure, so the count is what proves that it did not stop
  // early.
  EXPECT_EQ(opened, 7u);
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(MiniportDevices, PrivateRequestOfAnotherMakersCardIsNotSupported) {
  sim::Miniport* m = miniports().Find(0, 5, 0, 0);
  ASSERT_NE(m, nullptr);
  HANDLE h = OpenW(m->DevicePath());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BOOL ok = FALSE;
  DWORD returned = 0;
  // Failure can show at two levels. A private code the card does not know still completes the I/O
  // call and reports the refusal in the header, whereas an unknown control code, tried below,
  // fails the call itself.
  auto answer = Private(h, 0xFF020170, 12, &ok, &returned);
  EXPECT_TRUE(ok) << "the I/O call succeeds; the header carries the status";
  w::PrivateRequestHeader header;
  std::memcpy(&header, answer.data(), sizeof header);
  EXPECT_EQ(header.status, 0xC00000BBu);
  // A code the miniport does not serve at all.
  EXPECT_FALSE(DeviceIoControl(h, 0x00170006, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(h);
}

TEST_F(MiniportDevices, RemovedMiniportFailsOpensAndOpenHandles) {
  sim::Miniport* m = miniports().Find(0, 4, 0, 2);
  ASSERT_NE(m, nullptr);
  // Opened before the removal, so that the test can follow one handle through the miniport's going
  // and its return.
  HANDLE before = OpenW(m->InterfacePath());
  ASSERT_NE(before, INVALID_HANDLE_VALUE);
  m->SetGone(true);
  for (const std::string& name : {m->DevicePath(), m->GuidPath(), m->InterfacePath()}) {
    EXPECT_EQ(OpenW(name), INVALID_HANDLE_VALUE) << name;
    // The expected error is asked of the model, since an open of a gone miniport need not fail
    // with one fixed code.
    EXPECT_EQ(GetLastError(), m->OpenError());
  }
  uint64_t frames = 0;
  DWORD returned = 0;
  EXPECT_FALSE(Query(before, w::kOidGenRcvOk, &frames, sizeof frames, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(sim::kMiniportErrorDeviceRemoved));
  // The old handle must work again without being reopened. This also restores the miniport for the
  // other tests.
  m->SetGone(false);
  EXPECT_TRUE(Query(before, w::kOidGenRcvOk, &frames, sizeof frames, &returned)) << "back again";
  CloseHandle(before);
}

// Switching off the slot of the gigabit card takes its miniports off the bus.
TEST_F(MiniportDevices, SlotOffTakesTheDevicesAway) {
  sim::Miniport* m = miniports().Find(0, 4, 0, 0);
  HANDLE before = OpenW(m->DevicePath());
  ASSERT_NE(before, INVALID_HANDLE_VALUE);
  auto& pci = sim::Machine::Current().Get<sim::PciBus>();
  // The slot belongs to the port at 0,0,3,0, not to the card at 0,4,0,0, so the power bit is
  // written in the port's configuration space.
  sim::PciLocation port{0, 0, 3, 0};
  uint16_t cap = pci.FindCapability(port, sim::pcicfg::kCapPciExpress);
  // Zero means that the capability was not found. Going on would turn the register offset below
  // into an address in the standard configuration header.
  ASSERT_NE(cap, 0);
  // The old value is kept for two uses: the write below adds the power-off bit without disturbing
  // the others, and the end of the test writes the value back.
  uint16_t control =
      static_cast<uint16_t>(pci.ReadConfig(port, cap + sim::pcicfg::kPcieSlotControl, 2));
  pci.WriteConfig(port, cap + sim::pcicfg::kPcieSlotControl, 2,
                  control | sim::pcicfg::kSlotCtlPowerControllerOff);
  // Waits at most 100 times 10 ms, about one second, and leaves as soon as the card is gone.
  for (int i = 0; i < 100 && pci.IsPresent(sim::PciLocation{0, 4, 0, 0}); ++i)
    Sleep(10);  // the slot's power controller switches a delay later on the machine clock
  ASSERT_FALSE(pci.IsPresent(sim::PciLocation{0, 4, 0, 0}));
  // The two failures differ: a new open no longer finds the name, while the handle opened earlier
  // reports a removed device.
  EXPECT_EQ(OpenW(m->DevicePath()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  uint64_t frames = 0;
  DWORD returned = 0;
  EXPECT_FALSE(Query(before, w::kOidGenRcvOk, &frames, sizeof frames, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(sim::kMiniportErrorDeviceRemoved));
  CloseHandle(before);
  pci.WriteConfig(port, cap + sim::pcicfg::kPcieSlotControl, 2, control);
}

}  // namespace
