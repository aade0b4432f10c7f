// Two drivers meet through a device interface and a driver interface: the watching driver sees the
// framework driver's interface arrive (before or after it loads), queries its driver interface
// (which keeps the device from stopping while held), and follows query-remove, cancelled removal
// and removal.
#include <gtest/gtest.h>

#include "drivers/wdmwatch/wdmwatch_requests.h"
#include "kernel_service.h"
#include "ntddk.h"
#include "sim/machine/devices.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

namespace {

class TwoDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder_.Open("kernel-two", d);
    ASSERT_EQ(kerneltest::InstallKernelService("kmdftest.sys", "kmdftest"), 0u);
    ASSERT_EQ(kerneltest::InstallKernelService("wdmwatch.sys", "wdmwatch"), 0u);
  }
  void TearDown() override {
    for (const char* s : {"wdmwatch", "kmdftest"})
      if (winkernel::DriverLoaded(std::string(s) + ".sys")) kerneltest::StopService(s);
  }
  wdmwatch::Report Report() {
    sim::DeviceOpenRequest request;
    request.name = u"\\\\.\\WdmWatch";
    std::shared_ptr<sim::DeviceFile> file;
    wdmwatch::Report r{};
    EXPECT_EQ(sim::Devices().Open(request, &file), 0u);
    uint32_t n = 0;
    if (file) {
      EXPECT_EQ(file->IoControl(wdmwatch::kReport, nullptr, 0, &r, sizeof r, &n), 0u);
    }
    return r;
  }
  static std::string Events(const wdmwatch::Report& r) {
    return std::string(reinterpret_cast<const char*>(r.events), r.event_count);
  }
  simtest::MachineFolder folder_;
};

TEST_F(TwoDrivers, ConsumerFollowsArrivalQueryRemoveCancelAndRemoval) {
  ASSERT_EQ(kerneltest::StartService("wdmwatch"), 0u);
  EXPECT_EQ(Report().held, 0u);  // nothing to watch yet
  ASSERT_EQ(kerneltest::StartService("kmdftest"), 0u);
  wdmwatch::Report r = Report();
  EXPECT_EQ(Events(r), "A");
  EXPECT_EQ(r.held, 1u);
  EXPECT_EQ(r.magic, 0x4B4D4446u);
  // While the interface is held the device refuses to stop.
  EXPECT_EQ(winkernel::QueryStopDevice("kmdftest"), STATUS_UNSUCCESSFUL);

  // A query-remove makes the consumer let go; the removal is then cancelled and it queries again.
  EXPECT_EQ(winkernel::QueryRemoveDevice("kmdftest", true), STATUS_SUCCESS);
  r = Report();
  EXPECT_EQ(Events(r), "AQC");
  EXPECT_EQ(r.held, 1u);

  EXPECT_EQ(winkernel::RemoveDevice("kmdftest", false), STATUS_SUCCESS);
  r = Report();
  EXPECT_EQ(Events(r), "AQCQXR");
  EXPECT_EQ(r.held, 0u);
}

// Hardware that leaves and comes back: the framework driver's device is added and started again,
// its interface arrives anew and the consumer takes it up again.
TEST_F(TwoDrivers, ConsumerSeesTheDeviceArriveAgainAfterItsRemoval) {
  ASSERT_EQ(kerneltest::StartService("wdmwatch"), 0u);
  ASSERT_EQ(kerneltest::StartService("kmdftest"), 0u);
  EXPECT_EQ(winkernel::ArriveDevice("kmdftest"), STATUS_OBJECT_NAME_COLLISION);  // present already
  ASSERT_EQ(winkernel::RemoveDevice("kmdftest", true), STATUS_SUCCESS);
  EXPECT_EQ(Report().held, 0u);
  ASSERT_EQ(winkernel::ArriveDevice("kmdftest"), STATUS_SUCCESS);
  wdmwatch::Report r = Report();
  EXPECT_EQ(Events(r).back(), 'A');
  EXPECT_EQ(r.held, 1u);
  EXPECT_EQ(r.magic, 0x4B4D4446u);
  EXPECT_EQ(winkernel::ArriveDevice("wdmwatch"),
            STATUS_NO_SUCH_DEVICE);  // a driver without devices
  EXPECT_EQ(winkernel::ArriveDevice("nosuchservice"), STATUS_NO_SUCH_DEVICE);
}

TEST_F(TwoDrivers, ExistingInterfaceArrivesAtRegistration) {
  ASSERT_EQ(kerneltest::StartService("kmdftest"), 0u);
  ASSERT_EQ(kerneltest::StartService("wdmwatch"), 0u);
  wdmwatch::Report r = Report();
  EXPECT_EQ(Events(r), "A");
  EXPECT_EQ(r.held, 1u);
  // The consumer's unload gives the interface back: the device may stop again.
  EXPECT_EQ(kerneltest::StopService("wdmwatch"), 0u);
  EXPECT_EQ(winkernel::QueryStopDevice("kmdftest"), STATUS_SUCCESS);
}

}  // namespace
