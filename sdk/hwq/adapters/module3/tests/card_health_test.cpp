// Health and access paths of opened 10 GbE cards against the NIC model: over-temperature and
// firmware status, PHY temperatures of the T104, part number, the configuration-space and I/O-port
// register paths, the driver-version command and the semaphores against the firmware stand-in.
#include <gtest/gtest.h>

#include <cstring>

#include "../tarvo_module.h"
#include "tenge_card_rig.h"

namespace {

using namespace tengecard;

// Registers and bits as the controller defines them.
constexpr uint32_t kStatusRegister = 0x00008, kRal0 = 0x05400, kRah0 = 0x05404;
constexpr uint32_t kSwFwSync = 0x10160;

TEST_F(CardTest, T104OverheatingFollowsTheQualifiedStatusBit) {
  UseCard(0x1528);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  struct Case {
    bool bit0, overheated;
    uint8_t expected;
  };
  for (const Case c : {Case{false, true, 0}, Case{true, false, 0}, Case{true, true, 1}}) {
    Function().SetFirmwareStatus(true, c.bit0);
    Function().SetOverTemperature(c.overheated);
    uint8_t flag = 0x55;
    EXPECT_EQ(HwqCheckOverheating(handle, &flag), HWQ_SUCCESS);
    EXPECT_EQ(flag, c.expected) << c.bit0 << c.overheated;
  }
}

TEST_F(CardTest, FirmwareStatusIsValidOrCorrupted) {
  UseCard(0x1528);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint32_t status = 7;
  Function().SetFirmwareStatus(true, false);
  EXPECT_EQ(HwqGetFirmwareStatus(handle, &status), HWQ_SUCCESS);
  EXPECT_EQ(status, 0u);
  Function().SetFirmwareStatus(false, false);
  EXPECT_EQ(HwqGetFirmwareStatus(handle, &status), HWQ_SUCCESS);
  EXPECT_EQ(status, 1u);
  EXPECT_TRUE(hwqtest::Printed("Firmware is corrupted!."));
  EXPECT_EQ(HwqGetFirmwareStatus(handle, nullptr), HWQ_INVALID_PARAMETER);
  // The T102 has no firmware status slot.
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE t102 = OpenOk();
  EXPECT_NE(HwqGetFirmwareStatus(t102, &status), HWQ_SUCCESS);
}

TEST_F(CardTest, ThermalDataComesFromTheT102SensorsAndTheT104Phy) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE t102 = OpenOk();
  Function().SensorChip().SetTemperature(0, 41);
  Function().SensorChip().SetTemperature(2, 63);
  HWQ_THERMAL_DATA data;
  std::memset(&data, 0xAB, sizeof(data));
  ASSERT_EQ(HwqReadThermalData(t102, &data), HWQ_SUCCESS);
  // The card's sensor block: locations 1-3, limits 95, 100, 105, delta 10.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&data);
  const uint8_t expected[12] = {1, 41, 95, 85, 2, 50, 100, 90, 3, 63, 105, 95};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
  // The limits went to the chip's limit registers.
  EXPECT_EQ(Function().SensorChip().Limit(0), 95);
  EXPECT_EQ(Function().SensorChip().Limit(2), 105);
  Function().SensorChip().SetTemperature(1, 77);
  ASSERT_EQ(HwqReadThermalData(t102, &data), HWQ_SUCCESS);
  EXPECT_EQ(bytes[5], 77);
  // The second port owns no sensors.
  HWQ_ADAPTER_HANDLE second = OpenOk(kEepromUse, kPort1);
  std::memset(&data, 0xAB, sizeof(data));
  EXPECT_EQ(HwqReadThermalData(second, &data), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(bytes[0], 0xAB);

  UseCard(0x1528);
  HWQ_ADAPTER_HANDLE t104 = OpenOk();
  // The PHY's temperature register (device 0x1E, register 0xC820) read through the library.
  Function().Phy().Poke(0x1E, 0xC820, 0x3A00);
  uint16_t value = 0;
  ASSERT_EQ(HwqReadPhyRegister16Ex(t104, 0x1E, 0xC820, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x3A00);
  uint32_t id = 0;
  ASSERT_EQ(HwqGetPhyId(t104, &id), HWQ_SUCCESS);
  EXPECT_EQ(id & 0xFFFFFFF0u, 0x01540220u & 0xFFFFFFF0u);
}

TEST_F(CardTest, PartNumberStringNeedsElevenCharacters) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  char text[32];
  std::memset(text, 'x', sizeof(text));
  uint32_t length = 10;
  EXPECT_EQ(HwqReadPartNumberString(handle, text, &length), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(length, 11u);
  EXPECT_EQ(text[10], 'x') << "a short buffer was written past its end";
  length = 11;
  ASSERT_EQ(HwqReadPartNumberString(handle, text, &length), HWQ_SUCCESS);
  EXPECT_STREQ(text, "G73129-005");
  EXPECT_EQ(HwqReadPartNumberString(handle, text, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(CardTest, T104RegistersThroughTheConfigurationWindow) {
  UseCard(0x1528);
  hwqtest::ClearDebugLines();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | 0x2);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->RegisterSetAddress, nullptr);
  uint32_t value = 0;
  ASSERT_EQ(HwqReadMacRegister32(handle, kRal0, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xA34F0002u);  // 02-00-4F-A3 low byte first
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x00200, 0x00C0FFEE), HWQ_SUCCESS);
  EXPECT_EQ(Function().Registers().Peek(0x00200), 0x00C0FFEEu);
  // The window is closed after every access.
  EXPECT_EQ(hwqtest::PeekConfig(kPort0, 0x98, 4) & 0x80000000u, 0u);
  uint16_t word = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 0x2F, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, Nvm()[0x2F]);
}

TEST_F(CardTest, RegistersThroughTheIoPortWindow) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | 0x4);
  uint32_t value = 0;
  ASSERT_EQ(HwqReadMacRegister32(handle, kRah0, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x80000000u);  // 00-00 with the address-valid bit
  ASSERT_EQ(HwqReadMacRegister32(handle, kStatusRegister, &value), HWQ_SUCCESS);
  Function(1);  // the second function has its own window
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x00200, 0x1234), HWQ_SUCCESS);
  EXPECT_EQ(Function().Registers().Peek(0x00200), 0x1234u);
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x20000, &value), HWQ_INVALID_MAC_REGISTER);
}

TEST_F(CardTest, RegisterOffsetsPastTheRegisterSetAreRefused) {
  UseCard(0x1528);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint32_t value = 0;
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x1FFFC, &value), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x20000, &value), HWQ_INVALID_MAC_REGISTER);
  EXPECT_EQ(HwqWriteMacRegister32(handle, 0x20000, 1), HWQ_INVALID_MAC_REGISTER);
}

TEST_F(CardTest, DriverVersionReachesTheFirmware) {
  UseCard(0x1528);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  ASSERT_EQ(tarvo_set_fw_drv_ver(TarvoHw(handle), 3, 14, 206, 0), TARVO_SUCCESS);
  const sim::TengeDriverVersion reported = Function().DriverVersion();
  EXPECT_TRUE(reported.reported);
  EXPECT_EQ(reported.function, 0);
  EXPECT_EQ(reported.version, (std::array<uint8_t, 4>{3, 14, 206, 0}));
  // Lengths the host interface refuses: nothing reaches the firmware.
  uint32_t buffer[512] = {};
  const size_t before = Function().HostCommands().size();
  for (uint32_t length : {0u, 6u, 1796u}) {
    EXPECT_NE(tarvo_host_interface_command(TarvoHw(handle), buffer, length, 10, false),
              TARVO_SUCCESS)
        << length;
  }
  EXPECT_EQ(Function().HostCommands().size(), before);
}

// The EEPROM's software/firmware semaphore: stuck, a write fails with the library's code and
// changes nothing; free again, the write goes through and leaves the semaphore free.
TEST_F(CardTest, EepromWritesFailWhileTheSemaphoreIsStuck) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint16_t value = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 0x2F, &value), HWQ_SUCCESS);
  const std::vector<uint16_t> image = Nvm();
  Function().Card().SetSyncStuck(0x1);  // the EEPROM resource bit
  EXPECT_EQ(HwqWriteEeprom16(handle, 0x7F0, 0x1234), HWQ_EEPROM_WRITE_FAILED);
  EXPECT_EQ(Nvm(), image);
  Function().Card().SetSyncStuck(0);
  Function().Card().SoftwareWroteSync(0);
  EXPECT_EQ(HwqWriteEeprom16(handle, 0x7F0, 0x1234), HWQ_SUCCESS);
  EXPECT_EQ(Nvm()[0x7F0], 0x1234);
  EXPECT_EQ(Function().Card().SwFwSync() & 0x1u, 0u);
}

TEST_F(CardTest, AResetBitThatNeverClearsEndsTheReset) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  Function().SetResetStuck(true);
  // The reset ends after its bounded polls; the adapter remains usable for EEPROM reads.
  (void)HwqResetAdapter(handle);
  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 0x2F, &value), HWQ_SUCCESS);
}

}  // namespace
