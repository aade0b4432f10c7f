// Bad input and failing hardware on the server cards: each answers its code within a bounded
// (machine) time and writes nothing it should not.
#include <vector>

#include "../belmu_eeprom.h"
#include "../shared/sorvel_api.h"
#include "gigabit_module_rig.h"
#include "sim/machine/clock.h"

namespace gbmodule {
namespace {

// Each test puts one fault into a simulated card (a stuck register, a held semaphore, a silent
// sensor chip, a mismatched image, an erased NVM) and then makes the ordinary call that meets it.
// The checks cover the returned status, the time spent on the machine's clock, and the frames,
// register writes or table entries left behind. Logs are cleared just before the call under test,
// so what they hold belongs to that call. Where the fault can be lifted, the same call is repeated
// to show that the adapter still works.
constexpr uint32_t kBadInputNvm = 0x20000000;
constexpr uint32_t kBadInputFull = 0x80000000 | kBadInputNvm;

class ModuleBadInput : public ModuleTest {
 protected:
  // The mode is switched after the base set-up; with direct access off, register accesses go
  // through the device model, where the faults and logs live.
  void SetUp() override {
    ModuleTest::SetUp();
    hwqtest::SetDirectAccessMode(false);
  }
  // The access mode is set outside the fixture object, so it has to be put back or the next test
  // would inherit it.
  void TearDown() override {
    ModuleTest::TearDown();
    hwqtest::SetDirectAccessMode(true);
  }
  static uint64_t NowUs() { return sim::Clock::Current().NowMicroseconds(); }
};

TEST_F(ModuleBadInput, MdicThatNeverFinishesOrFailsIsAHardwareFailure) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kBadInputFull);
  ASSERT_NE(handle, nullptr);
  sim::RegisterFile& registers = Model(kG129).Registers();
  uint16_t value = 0;
  // The fault stays until ClearFaults, so the read and the write below both run into it and share
  // the one-second limit.
  registers.SetFault(0x20, sim::RegisterFault::kNeverDone);
  const uint64_t start = NowUs();
  EXPECT_EQ(HwqReadPhyRegister16(handle, 1, &value), 0xC86A2019u);
  EXPECT_EQ(HwqWritePhyRegister16(handle, 4, 0x01E1), 0xC86A2019u);
  EXPECT_LT(NowUs() - start, 1000000u) << "bounded polling";
  registers.ClearFaults();
  Model(kG129).Mdio().ClearLog();
  // Frame 0 is the next one because the log was just cleared; only that frame fails, which is why
  // the second read succeeds.
  Model(kG129).Mdio().FailFrame(0);
  EXPECT_EQ(HwqReadPhyRegister16(handle, 1, &value), 0xC86A2019u) << "the error bit";
  EXPECT_EQ(HwqReadPhyRegister16(handle, 1, &value), HWQ_SUCCESS) << "the next frame is fine";
}

TEST_F(ModuleBadInput, ASemaphoreTheFirmwareKeepsEndsThePhyAccessWithoutAFrame) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kBadInputFull);
  ASSERT_NE(handle, nullptr);
  // Both semaphore bits are held, and the MDIO log is cleared afterwards so that the frame count
  // of 0 covers the blocked read alone.
  Model(kG129).FirmwareHoldSemaphore(0x1 | 0x2);
  Model(kG129).Mdio().ClearLog();
  const uint64_t start = NowUs();
  uint16_t value = 0;
  EXPECT_EQ(HwqReadPhyRegister16(handle, 1, &value), 0xC86A2019u);
  EXPECT_LT(NowUs() - start, 5000000u) << "bounded waiting for the semaphore";
  EXPECT_EQ(Model(kG129).Mdio().FramesStarted(), 0) << "no frame without the semaphore";
  Model(kG129).FirmwareReleaseSemaphore(0x1 | 0x2);
  EXPECT_EQ(HwqReadPhyRegister16(handle, 1, &value), HWQ_SUCCESS);
}

TEST_F(ModuleBadInput, AThermalChipThatNeverAcknowledgesLeavesItsReadingsAlone) {
  // The base set-up has already built a machine without sensors, so the platform is reset and
  // rebuilt before the open, and the access mode is chosen again.
  hwqtest::ResetPlatform();
  simtest::MachineDescription d = Description();
  d.Pci(Location(kG129)).Set("i2c_sensors", "2");
  hwqtest::UseMachine(d);
  hwqtest::SetDirectAccessMode(false);
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kBadInputFull);
  ASSERT_NE(handle, nullptr);
  sorvel_hw* hw = Hw(handle);
  ASSERT_EQ(sorvel_init_thermal_sensor_thresh(hw), SORVEL_SUCCESS);
  // The chip's channel 0 lands in sensor[1], as sensor[0] is the MAC's own. Storing 40 first makes
  // a kept entry distinguishable from the later 70 and 52.
  Model(kG129).ThermalChip().SetTemperature(0, 40);
  ASSERT_EQ(sorvel_get_thermal_sensor_data(hw), SORVEL_SUCCESS);
  ASSERT_EQ(hw->mac.thermal_sensor_data.sensor[1].temp, 40);
  Model(kG129).ThermalChip().ClearLog();
  Model(kG129).ThermalChip().SetPresent(false);
  Model(kG129).ThermalChip().SetTemperature(0, 70);
  Model(kG129).SetTemperature(52);
  const uint64_t start = NowUs();
  (void)sorvel_get_thermal_sensor_data(hw);
  EXPECT_LT(NowUs() - start, 5000000u) << "bounded retries";
  EXPECT_EQ(hw->mac.thermal_sensor_data.sensor[0].temp, 52) << "the MAC's own sensor reads";
  EXPECT_EQ(hw->mac.thermal_sensor_data.sensor[1].temp, 40) << "the silent sensor keeps its entry";
  EXPECT_TRUE(Model(kG129).ThermalChip().Reads().empty());
  EXPECT_TRUE(Model(kG129).ThermalChip().Writes().empty());
}

TEST_F(ModuleBadInput, AKeepConfigurationBlockOfAnotherSizeWritesNothing) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kBadInputNvm);
  ASSERT_NE(handle, nullptr);
  constexpr uint32_t kWords = 0x410;  // up to the option ROM's block behind word 0x3D
  std::vector<uint16_t> current(kWords);
  ASSERT_EQ(HwqReadEepromBuffer16(handle, 0, kWords, current.data()), HWQ_SUCCESS);
  const uint16_t rom = current[0x3D];
  // The block's position comes from the NVM itself, so it is checked before rom + 1 indexes the
  // vectors.
  ASSERT_LT(rom + 1u, kWords);
  std::vector<uint16_t> image = current;
  image[rom + 1] = static_cast<uint16_t>(current[rom + 1] + 8);  // a longer block, in bytes
  // A changed word outside the block: if the size check came after the first writes, 0x1357 would
  // show up in the NVM at the end.
  image[0x30] = 0x1357;
  Model(kG129).Registers().EnableLog(true);
  Model(kG129).Registers().ClearLog();
  // Class 0x80: the block whose size the NVM gives.
  EXPECT_EQ(HwqWriteEepromImageKeepConfig(handle, image.data(), kWords, 1, current.data(), 0x80,
                                          nullptr, 0),
            0xC86A2037u);
  EXPECT_TRUE(hwqtest::Printed("Block size mismatch at block 0!"));
  for (const sim::RegisterAccess& access : Model(kG129).Registers().Log()) {
    EXPECT_FALSE(access.write && access.offset == 0x10 && (access.value & 0x40) != 0)
        << "no request of the EEPROM interface for a write";
  }
  EXPECT_EQ(Model(kG129).Card().Nvm().Read(0x30), current[0x30]);
}

TEST_F(ModuleBadInput, AnAddressWordTheIntegratedNvmDoesNotHold) {
  HWQ_ADAPTER_HANDLE handle = Open(kG132, kBadInputNvm);
  ASSERT_NE(handle, nullptr);
  uint16_t value = 0x1234;
  // Reading word 0 before the erase proves that the later failure comes from the missing record
  // and not from the open.
  ASSERT_EQ(HwqReadEeprom16(handle, 0, &value), HWQ_SUCCESS);
  // An erased integrated NVM (64 double words from 0x12120): the address record is missing and
  // the shared code's result comes back unchanged (SORVEL_ERR_INVM_VALUE_NOT_FOUND, -20).
  for (uint32_t i = 0; i < 64; ++i) Model(kG132).Registers().Poke(0x12120 + 4 * i, 0);
  EXPECT_EQ(HwqReadEeprom16(handle, 0, &value), static_cast<HWQ_STATUS>(-20));
  uint8_t mac[6] = {};
  EXPECT_NE(HwqReadMacAddressFromEeprom(handle, 0, mac), HWQ_SUCCESS);
  // A word with no record and no default reads as unmapped, without failing.
  EXPECT_EQ(HwqReadEeprom16(handle, 0x30, &value), HWQ_SUCCESS);
  uint32_t size = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  // Word numbers run from 0 to size - 1, so size itself is the first one refused.
  EXPECT_EQ(HwqReadEeprom16(handle, size, &value), 0xC86A200Au);
}

}  // namespace
}  // namespace gbmodule
