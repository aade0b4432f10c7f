// A fully opened server card against the device model: the medium the set-up detects for each
// kind of port, the thermal readings of the MAC's sensor and of the I2C thermal chip, the
// per-LAN checksums, EEE, the protected blocks of an image replacement, and on G131/G132 the
// shadow RAM with its flash update and the integrated NVM's words.
#include <vector>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_server.h"
#include "gigabit_module_rig.h"

namespace gbmodule {
namespace {

constexpr uint32_t kServerNvm = 0x20000000;
constexpr uint32_t kServerFull = 0x80000000 | kServerNvm;  // full initialisation with the NVM

// Every register access reaches the model, so that what the model changes is read at once.
class ModuleServer : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    hwqtest::SetDirectAccessMode(false);
  }
  void TearDown() override {
    ModuleTest::TearDown();
    hwqtest::SetDirectAccessMode(true);
  }
  // A machine whose G129 (function 0) has the given settings.
  void UseG129(const char* key, const char* value) {
    hwqtest::ResetPlatform();
    simtest::MachineDescription d = Description();
    d.Pci(Location(kG129)).Set(key, value);
    hwqtest::UseMachine(d);
    hwqtest::SetDirectAccessMode(false);
  }
  static sim::NvmImageFile& Nvm(const Card& card) { return Model(card).Card().Nvm(); }
};

TEST_F(ModuleServer, TheSetUpDetectsTheMediumOfEveryKindOfPort) {
  struct Case {
    const char* media;
    sorvel_media_type type;
    bool sgmii;
    bool sfp;
  };
  const Case cases[] = {
      {"copper", sorvel_media_type_copper, false, false},
      {"serdes", sorvel_media_type_internal_serdes, false, false},
      {"sgmii-mdio", sorvel_media_type_copper, true, false},
      {"sgmii-i2c", sorvel_media_type_copper, true, true},  // a 1000BASE-T module
      {"sfp", sorvel_media_type_internal_serdes, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    UseG129("media", c.media);
    HWQ_ADAPTER_HANDLE handle = Open(kG129, kServerFull);
    ASSERT_NE(handle, nullptr);
    sorvel_hw* hw = Hw(handle);
    EXPECT_EQ(hw->phy.media_type, c.type);
    EXPECT_EQ(hw->dev_spec.g126.sgmii_mode, c.sgmii);
    EXPECT_EQ(hw->dev_spec.g126.sfp_plugged, c.sfp);
    if (c.sgmii) {
      // The PHY outside the MAC answers, over MDIO or over I2C, with the model's identifier.
      uint16_t id = 0;
      ASSERT_EQ(HwqReadPhyRegister16(handle, 2, &id), HWQ_SUCCESS);
      EXPECT_EQ(id, Model(kG129).Phy().Read(2));
      EXPECT_NE(id, 0xFFFF);
    }
    Release(handle);
  }
}

TEST_F(ModuleServer, AnSfpModuleThatNeverAnswersLeavesTheSerdesMedium) {
  UseG129("media", "sfp");
  Model(kG129).Sfp().SetPlugged(false);
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kServerFull);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Hw(handle)->phy.media_type, sorvel_media_type_internal_serdes);
  EXPECT_FALSE(Hw(handle)->dev_spec.g126.sfp_plugged);
}

TEST_F(ModuleServer, ThermalReadingsAreTheTemperaturesOfTheModel) {
  UseG129("i2c_sensors", "2");
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kServerFull);
  ASSERT_NE(handle, nullptr);
  sim::GigabitFunction& model = Model(kG129);
  model.SetTemperature(57);
  model.ThermalChip().SetTemperature(0, 38);
  model.ThermalChip().SetTemperature(1, 44);
  sorvel_hw* hw = Hw(handle);
  ASSERT_EQ(sorvel_init_thermal_sensor_thresh(hw), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_get_thermal_sensor_data(hw), SORVEL_SUCCESS);
  const sorvel_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
  EXPECT_EQ(data.sensor[0].temp, 57) << "the MAC's own sensor";
  EXPECT_EQ(data.sensor[1].temp, 38) << "chip sensor 0 over the bit-banged lines";
  EXPECT_EQ(data.sensor[2].temp, 44) << "chip sensor 1";
  EXPECT_EQ(data.sensor[1].location, 2);
  EXPECT_EQ(data.sensor[2].location, 3);
  // The model's sensor block: limit 95 for each chip sensor, delta 5. The limit is the caution
  // threshold and goes to the chip's limit register; the delta below it is the maximum.
  EXPECT_EQ(data.sensor[1].caution_thresh, 95);
  EXPECT_EQ(data.sensor[1].max_op_thresh, 90);
  EXPECT_EQ(model.ThermalChip().Limit(0), 95);
  EXPECT_EQ(model.ThermalChip().Limit(1), 95);
  // New readings follow the model.
  model.ThermalChip().SetTemperature(1, 61);
  model.SetTemperature(49);
  ASSERT_EQ(sorvel_get_thermal_sensor_data(hw), SORVEL_SUCCESS);
  EXPECT_EQ(data.sensor[0].temp, 49);
  EXPECT_EQ(data.sensor[2].temp, 61);
}

TEST_F(ModuleServer, PerLanChecksumsHoldForEveryPortBlock) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kServerFull);
  ASSERT_NE(handle, nullptr);
  sorvel_hw* hw = Hw(handle);
  EXPECT_EQ(sorvel_validate_nvm_checksum(hw), SORVEL_SUCCESS);
  // A changed word in the third port's block (words 0xC0 to 0xFF) breaks its sum only.
  const uint16_t saved = Nvm(kG129).Read(0xC5);
  Nvm(kG129).Write(0xC5, static_cast<uint16_t>(saved + 1));
  EXPECT_EQ(sorvel_validate_nvm_checksum(hw), SORVEL_ERR_NVM);
  uint16_t sum = 0;
  for (uint32_t w = 0xC0; w < 0x100; ++w) sum = static_cast<uint16_t>(sum + Nvm(kG129).Read(w));
  EXPECT_NE(sum, 0xBABA);
  Nvm(kG129).Write(0xC5, saved);
  EXPECT_EQ(sorvel_validate_nvm_checksum(hw), SORVEL_SUCCESS);
}

TEST_F(ModuleServer, EeeIsAdvertisedAndEnabledOnCopperOnly) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kServerFull);
  ASSERT_NE(handle, nullptr);
  sorvel_hw* hw = Hw(handle);
  sim::RegisterFile& registers = Model(kG129).Registers();
  hw->dev_spec.g126.eee_off = false;
  ASSERT_EQ(sorvel_set_eee_g129(hw, true, true), SORVEL_SUCCESS);
  EXPECT_EQ(registers.Peek(0x0E38) & 0xC, 0xCu) << "advertised at 100 Mb/s and 1 Gb/s";
  EXPECT_EQ(registers.Peek(0x0E30) & 0x70000, 0x70000u) << "LPI on";
  ASSERT_EQ(sorvel_set_eee_g129(hw, true, false), SORVEL_SUCCESS);
  EXPECT_EQ(registers.Peek(0x0E38) & 0xC, 0x8u);
  hw->dev_spec.g126.eee_off = true;
  ASSERT_EQ(sorvel_set_eee_g129(hw, true, true), SORVEL_SUCCESS);
  EXPECT_EQ(registers.Peek(0x0E38) & 0xC, 0u);
  EXPECT_EQ(registers.Peek(0x0E30) & 0x70000, 0u);

  // A SerDes port has no EEE: the registers stay as they are.
  Release(handle);
  UseG129("media", "serdes");
  handle = Open(kG129, kServerFull);
  ASSERT_NE(handle, nullptr);
  Hw(handle)->dev_spec.g126.eee_off = false;
  sim::RegisterFile& serdes = Model(kG129).Registers();
  const uint64_t before = serdes.Peek(0x0E30);
  ASSERT_EQ(sorvel_set_eee_g129(Hw(handle), true, true), SORVEL_SUCCESS);
  EXPECT_EQ(serdes.Peek(0x0E30), before);
}

TEST_F(ModuleServer, AnImageReplacementKeepsTheProtectedAddressBlocks) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kServerNvm);
  ASSERT_NE(handle, nullptr);
  constexpr uint32_t kWords = 0x200;
  std::vector<uint16_t> current(kWords);
  ASSERT_EQ(HwqReadEepromBuffer16(handle, 0, kWords, current.data()), HWQ_SUCCESS);
  std::vector<uint16_t> image = current;
  for (uint32_t block : {0x000u, 0x080u, 0x0C0u, 0x100u}) {
    for (uint32_t i = 0; i < 3; ++i) image[block + i] = 0x7777;
  }
  image[0x30] = 0x1357;  // not a block of the address class
  // Class 0x1: the four ports' addresses. Not written: only the new image changes.
  ASSERT_EQ(HwqWriteEepromImageKeepConfig(handle, image.data(), kWords, 0, current.data(), 0x1,
                                          nullptr, 0),
            HWQ_SUCCESS);
  for (uint32_t block : {0x000u, 0x080u, 0x0C0u, 0x100u}) {
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(image[block + i], current[block + i]) << block;
  }
  EXPECT_EQ(image[0x30], 0x1357);
  EXPECT_EQ(Nvm(kG129).Read(0), current[0]);
}

TEST_F(ModuleServer, G131ShadowRamWritesReachTheFlashThroughAnUpdate) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kServerFull);
  ASSERT_NE(handle, nullptr);
  const int updates = Model(kG131).NvmRegisters().FlashUpdates();
  ASSERT_EQ(HwqWriteEeprom16(handle, 0x31, 0x2468), HWQ_SUCCESS);
  EXPECT_EQ(Nvm(kG131).Read(0x31), 0x2468) << "through the shadow-RAM write register";
  ASSERT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
  EXPECT_EQ(Model(kG131).NvmRegisters().FlashUpdates(), updates + 1) << "one flash update";
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);

  // A flash update that never finishes: the update returns after its bounded polling and the
  // checksum slot reports the failed write (0xC86A200C) instead of success.
  Model(kG131).NvmRegisters().SetFlashUpdateHangs(true);
  ASSERT_EQ(HwqWriteEeprom16(handle, 0x31, 0x1357), HWQ_SUCCESS);
  EXPECT_EQ(HwqUpdateEepromChecksum(handle), static_cast<HWQ_STATUS>(0xC86A200Cu));
  EXPECT_EQ(Model(kG131).NvmRegisters().FlashUpdates(), updates + 2);
}

TEST_F(ModuleServer, G132WordsComeFromTheIntegratedNvm) {
  HWQ_ADAPTER_HANDLE handle = Open(kG132, kServerFull);
  ASSERT_NE(handle, nullptr);
  // The station address record of the integrated NVM, bytes low first in words 0 to 2.
  uint8_t mac[6] = {};
  ASSERT_EQ(HwqReadMacAddressFromEeprom(handle, 0, mac), HWQ_SUCCESS);
  for (uint32_t w = 0; w < 3; ++w) {
    uint16_t value = 0;
    ASSERT_EQ(HwqReadEeprom16(handle, w, &value), HWQ_SUCCESS);
    EXPECT_EQ(value, Model(kG132).Card().ReadWord(w));
    EXPECT_EQ(value, mac[2 * w] | mac[2 * w + 1] << 8);
  }
  EXPECT_NE(Model(kG132).Card().ReadWord(0), 0xFFFF) << "a record for word 0";
}

}  // namespace
}  // namespace gbmodule
