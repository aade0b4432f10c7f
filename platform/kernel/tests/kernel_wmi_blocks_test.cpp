// A framework driver's WMI instances in the test's own kernel: the kernel's all-data query of a
// block larger than the instance's registered minimum, and the driver's own clean-up of an
// instance at its device's removal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel_service.h"
#include "ntddk.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

namespace {

// The test driver's journal block: registered with a minimum of 8 bytes, 6016 bytes long.
const GUID kJournal = {
    0x0C1D2E3F, 0x4A5B, 0x4C6D, {0x8E, 0x9F, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}};

ULONG WmiU32(const std::vector<uint8_t>& v, size_t at) {
  ULONG x;
  (void)v.at(at + 3);  // in range
  std::memcpy(&x, &v[at], 4);
  return x;
}

class KernelWmiBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder_.Open("kernel-wmi-blocks", d);
    ASSERT_EQ(kerneltest::InstallKernelService("kmdfwmi.sys", "kmdfwmi"), 0u);
    ASSERT_EQ(kerneltest::StartService("kmdfwmi"), 0u);
  }
  void TearDown() override {
    if (winkernel::DriverLoaded("kmdfwmi.sys")) kerneltest::StopService("kmdfwmi");
  }
  simtest::MachineFolder folder_;
};

TEST_F(KernelWmiBlocks, ABlockLargerThanItsMinimumIsQueriedWhole) {
  PVOID block = nullptr;
  ASSERT_EQ(IoWMIOpenBlock(&kJournal, WMIGUID_QUERY, &block), STATUS_SUCCESS);
  ULONG size = 0;
  ASSERT_EQ(IoWMIQueryAllData(block, &size, nullptr), STATUS_BUFFER_TOO_SMALL);
  std::vector<uint8_t> answer(size);
  ASSERT_EQ(IoWMIQueryAllData(block, &size, answer.data()), STATUS_SUCCESS);
  ObDereferenceObject(block);
  EXPECT_EQ(WmiU32(answer, 52), 1u);  // one instance
  ULONG offset = WmiU32(answer, 60), length = WmiU32(answer, 64);
  EXPECT_EQ(length, 6016u);
  ASSERT_LE(offset + length, answer.size());
  EXPECT_EQ(answer[offset], 7);                                   // the entry count
  EXPECT_EQ(answer[offset + 2] | answer[offset + 3] << 8, 6000);  // the text's byte count
}

TEST_F(KernelWmiBlocks, TheDriversInstanceCleanupRunsAtItsDevicesRemoval) {
  const std::string image = kerneltest::ImagePath("kmdfwmi.sys");
  const ULONG tag = 0x696D574B;  // "KWmi": freed by the version instance's clean-up
  EXPECT_EQ(winkernel::PoolCountForTag(tag, image), 1u);
  ASSERT_EQ(kerneltest::StopService("kmdfwmi"), 0u);
  EXPECT_EQ(winkernel::PoolCountForTag(tag, image), 0u);
  PVOID block = nullptr;
  EXPECT_EQ(IoWMIOpenBlock(&kJournal, WMIGUID_QUERY, &block), STATUS_WMI_GUID_NOT_FOUND);
}

}  // namespace
