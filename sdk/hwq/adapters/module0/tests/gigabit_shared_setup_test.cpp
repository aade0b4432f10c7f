// Gigabit shared-code set-up: refusals before anything is installed, the generic defaults, the
// four parameter runners, the null operations and the API wrappers' answers for empty slots.
#include <gtest/gtest.h>

#include <cstring>

#include "gigabit_shared_rig.h"

namespace hwqtest {

namespace {

// Exercises the set-up path of the shared code and the thin wrappers that call through the
// operation tables of a record. Set-up selects the type, checks the register mapping, installs
// generic defaults and lets the family replace them, so the tests look at which slots are filled
// after a refusal at each stage. The remaining tests put the slots into a known state, either
// empty, generic or filled with small lambdas, and compare the wrapper's answer, the outputs, the
// debug lines and the register log.
template <typename Table>
bool AllEmpty(const Table& table) {
  // Views the table as an array of pointers, which works only while each member of the operation
  // tables is a function pointer of that size. A member of another kind would be misread here.
  const auto* slots = reinterpret_cast<void* const*>(&table);
  for (size_t i = 0; i < sizeof(Table) / sizeof(void*); ++i) {
    if (slots[i] != nullptr) return false;
  }
  return true;
}

// Covers the operation tables of all four parts, so a refusal that came after even one generic
// default was installed is noticed.
bool NothingInstalled(const sorvel_hw& hw) {
  return AllEmpty(hw.mac.ops) && AllEmpty(hw.phy.ops) && AllEmpty(hw.nvm.ops) &&
         AllEmpty(hw.mbx.ops);
}

using GigabitSetup = GigabitRig;

TEST_F(GigabitSetup, UnknownDevicesAndUnmappedRegistersAreRefusedBeforeAnyInstall) {
  // 0x10BE belongs to no MAC type, so set-up ends at the selection and hands on its error code.
  hw()->device_id = 0x10BE;
  EXPECT_EQ(sorvel_setup_init_funcs(hw(), true), SORVEL_ERR_MAC_INIT);
  EXPECT_TRUE(Printed("sorvel_setup_init_funcs: ERROR: MAC type could not be set properly."));
  EXPECT_TRUE(NothingInstalled(*hw()));

  // Now the id is good but the register base is missing. The error code changes to the
  // configuration one, which tells the two refusals apart.
  hw()->device_id = 0x1521;
  hw()->hw_addr = nullptr;
  EXPECT_EQ(sorvel_setup_init_funcs(hw(), false), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_setup_init_funcs: ERROR: Registers not mapped"));
  EXPECT_EQ(hw()->mac.type, sorvel_g129) << "the type is selected before the check";
  EXPECT_TRUE(NothingInstalled(*hw()));

  // A null record gives the configuration error, not the SORVEL_ERR_MAC_INIT that
  // sorvel_set_mac_type gives for null, so set-up turns it away itself.
  EXPECT_EQ(sorvel_setup_init_funcs(nullptr, true), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Log().empty()) << "no register was touched";
}

TEST_F(GigabitSetup, AChipsetLanWithoutItsFlashWindowIsRefusedAtNvmSetUp) {
  // The chipset LANs are supported; without the flash window their NVM cannot be set up.
  for (uint16_t device : {0x1049, 0x10BD, 0x153A}) {
    SCOPED_TRACE(device);
    *hw() = sorvel_hw{};
    // Assigning a fresh record also wipes the adapter and the register base. Both must be put
    // back, or set-up would fail on the unmapped registers and not reach the NVM step. The flash
    // window is deliberately left unset.
    hw()->adapter = adapter_;
    hw()->hw_addr = regs_.get();
    hw()->device_id = device;
    ClearDebugLines();
    EXPECT_EQ(sorvel_setup_init_funcs(hw(), true), SORVEL_ERR_CONFIG);
    // Rules out a refusal for an unsupported device; the error has to come from the NVM step.
    EXPECT_FALSE(Printed("Hardware not supported"));
    EXPECT_TRUE(Printed("sorvel_init_nvm_params_h119lan: ERROR: Flash registers not mapped"));
    // Unlike the early refusals, this one leaves the generic defaults in the record: they go in
    // before the family's NVM set-up runs, and that step stopped before replacing the read
    // operation.
    EXPECT_EQ(hw()->nvm.ops.read, sorvel_null_read_nvm);
  }
}

TEST_F(GigabitSetup, GenericDefaultsFillTheNullOperationsAndLeaveFamilySlotsAlone) {
  // A captureless lambda converts to a plain function pointer. It serves as a recognisable address
  // and is not called in this test.
  int32_t (*family_thermal)(sorvel_hw*) = [](sorvel_hw*) { return 7; };
  hw()->mac.ops.get_thermal_sensor_data = family_thermal;
  sorvel_init_mac_ops_generic(hw());
  sorvel_init_phy_ops_generic(hw());
  sorvel_init_nvm_ops_generic(hw());
  sorvel_init_mbx_ops_generic(hw());

  EXPECT_EQ(hw()->mac.ops.get_thermal_sensor_data, family_thermal) << "left as it was";
  // These slots get no null operation and stay null after the generic set-up. Callers have to go
  // through a wrapper or test the slot first; sorvel_id_led_init, for example, answers 0 when its
  // slot is empty.
  EXPECT_EQ(hw()->mac.ops.id_led_init, nullptr);
  EXPECT_EQ(hw()->mac.ops.acquire_swfw_sync, nullptr);
  EXPECT_EQ(hw()->nvm.ops.get_protected_blocks, nullptr);
  // One null operation is shared by slots of the same signature: the same address is expected in
  // the PHY's check_reset_block below.
  EXPECT_EQ(hw()->mac.ops.reset_hw, sorvel_null_ops_generic);
  EXPECT_EQ(hw()->mac.ops.check_mng_mode, sorvel_null_mng_mode);
  EXPECT_EQ(hw()->phy.ops.check_reset_block, sorvel_null_ops_generic);
  EXPECT_EQ(hw()->phy.ops.write_i2c_byte, sorvel_write_i2c_byte_null);
  EXPECT_EQ(hw()->nvm.ops.valid_led_default, sorvel_null_led_default);
  EXPECT_EQ(hw()->mbx.ops.read, sorvel_null_mbx_transact);

  // A null operation prints its own entry trace and leaves every output as it was.
  ClearDebugLines();
  // Distinct non-zero patterns, so that a null operation writing 0 or mixing up its outputs would
  // be seen.
  uint16_t speed = 0xAAAA, duplex = 0xBBBB, value = 0xCCCC, words[2] = {0x1111, 0x2222};
  // Here the slot holds a null operation and the answer is 0. With an empty slot the same wrapper
  // returns SORVEL_ERR_CONFIG, and so does sorvel_read_nvm below.
  EXPECT_EQ(sorvel_get_link_up_info(hw(), &speed, &duplex), 0);
  EXPECT_EQ(sorvel_read_phy_reg(hw(), 2, &value), 0);
  EXPECT_EQ(sorvel_read_nvm(hw(), 0, 2, words), 0);
  EXPECT_FALSE(sorvel_check_mng_mode(hw()));
  EXPECT_EQ(sorvel_check_reset_block(hw()), 0);
  EXPECT_EQ(speed, 0xAAAA);
  EXPECT_EQ(duplex, 0xBBBB);
  EXPECT_EQ(value, 0xCCCC);
  EXPECT_EQ(words[0], 0x1111);
  EXPECT_EQ(words[1], 0x2222);
  EXPECT_TRUE(Printed("Entering sorvel_null_link_info"));
  EXPECT_TRUE(Printed("Entering sorvel_null_read_reg"));
  EXPECT_TRUE(Printed("Entering sorvel_null_read_nvm"));
  EXPECT_TRUE(Printed("Entering sorvel_null_mng_mode"));
  EXPECT_TRUE(Printed("Entering sorvel_null_ops_generic"));
  EXPECT_TRUE(Log().empty());
}

// The parameter runners: an empty slot, a failing operation, and the NVM write delay.
TEST_F(GigabitSetup, ParameterRunnersReportEmptySlotsAndPassFailuresOnUnchanged) {
  // No init_params slot has been filled yet. The printed text calls the slot mac.init_mac_params
  // although the field is ops.init_params, and the same holds for the other three parts.
  EXPECT_EQ(sorvel_init_mac_params(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_init_mac_params: mac.init_mac_params was NULL"));
  EXPECT_EQ(sorvel_init_nvm_params(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_init_nvm_params: nvm.init_nvm_params was NULL"));
  EXPECT_EQ(hw()->nvm.write_delay_ms, 10u) << "stored before the slot is looked at";
  EXPECT_EQ(sorvel_init_phy_params(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_init_phy_params: phy.init_phy_params was NULL"));
  EXPECT_EQ(sorvel_init_mbx_params(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_init_mbx_params: mbx.init_mbx_params was NULL"));

  ClearDebugLines();
  hw()->mac.ops.init_params = [](sorvel_hw*) { return SORVEL_ERR_PHY_TYPE; };
  // Adds to the delay instead of setting it, so the final value reveals what the runner had stored
  // before the call.
  hw()->nvm.ops.init_params = [](sorvel_hw* h) {
    // The family sees the default delay and may change it.
    h->nvm.write_delay_ms += 5;
    return SORVEL_ERR_NVM;
  };
  hw()->phy.ops.init_params = [](sorvel_hw*) { return SORVEL_BLK_PHY_RESET; };
  hw()->mbx.ops.init_params = [](sorvel_hw*) { return SORVEL_SUCCESS; };
  // The runner overwrites this 99 with its default of 10 and the operation then adds 5, which
  // gives the 15 expected below. If the runner kept the old value, the result would be 104.
  hw()->nvm.write_delay_ms = 99;
  EXPECT_EQ(sorvel_init_mac_params(hw()), SORVEL_ERR_PHY_TYPE);
  EXPECT_TRUE(Printed("sorvel_init_mac_params: MAC Initialization Error"));
  EXPECT_EQ(sorvel_init_nvm_params(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_init_nvm_params: NVM Initialization Error"));
  EXPECT_EQ(hw()->nvm.write_delay_ms, 15u);
  // The runner must therefore compare with success and not test for a negative code.
  EXPECT_EQ(sorvel_init_phy_params(hw()), SORVEL_BLK_PHY_RESET) << "a positive code is a failure";
  EXPECT_TRUE(Printed("sorvel_init_phy_params: PHY Initialization Error"));
  EXPECT_EQ(sorvel_init_mbx_params(hw()), SORVEL_SUCCESS);
  EXPECT_FALSE(Printed("Mailbox Initialization Error"));

  // The four runners share one signature, so the braced list deduces to a single function pointer
  // type.
  for (auto run : {sorvel_init_mac_params, sorvel_init_nvm_params, sorvel_init_phy_params,
                   sorvel_init_mbx_params}) {
    EXPECT_EQ(run(nullptr), SORVEL_ERR_CONFIG);
  }
}

TEST_F(GigabitSetup, EmptySlotsGiveTheFixedAnswersWithoutTouchingTheRecord) {
  sorvel_hw& record = *hw();
  // A byte copy taken from the record in place. Comparing it later with the same object keeps
  // padding out of the question, which a copy made by assignment could not promise.
  const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&record),
                                    reinterpret_cast<uint8_t*>(&record) + sizeof(record));
  // The lambdas below capture these by reference, and the values are checked after all the calls
  // to show that no wrapper wrote to its outputs.
  uint16_t a = 1, b = 2, words[1] = {3};
  uint8_t address[6] = {};
  // The last field is the answer the wrapper gives when its slot is empty, and also when there is
  // no record at all.
  struct Case {
    const char* name;
    std::function<int32_t(sorvel_hw*)> call;
    int32_t empty;
  };
  // There are two groups. The first operations, up to power_up_phy, report an error for an empty
  // slot; the rest answer 0 as if they had worked. The split is not by direction: read_nvm fails
  // while write_nvm gives 0, and read_phy_reg gives 0 although its output was not filled in. A
  // caller cannot learn from a 0 that the operation exists.
  const std::vector<Case> cases = {
      {"check_for_link", sorvel_check_for_link, SORVEL_ERR_CONFIG},
      {"reset_hw", sorvel_reset_hw, SORVEL_ERR_CONFIG},
      {"init_hw", sorvel_init_hw, SORVEL_ERR_CONFIG},
      {"setup_link", sorvel_setup_link, SORVEL_ERR_CONFIG},
      {"get_link_up_info", [&](sorvel_hw* h) { return sorvel_get_link_up_info(h, &a, &b); },
       SORVEL_ERR_CONFIG},
      {"validate_nvm_checksum", sorvel_validate_nvm_checksum, SORVEL_ERR_CONFIG},
      {"update_nvm_checksum", sorvel_update_nvm_checksum, SORVEL_ERR_CONFIG},
      {"read_nvm", [&](sorvel_hw* h) { return sorvel_read_nvm(h, 0, 1, words); },
       SORVEL_ERR_CONFIG},
      {"get_protected_block_size",
       [](sorvel_hw* h) { return sorvel_get_protected_block_size(h, nullptr, nullptr, 0); },
       SORVEL_ERR_CONFIG},
      {"get_protected_blocks",
       [&](sorvel_hw* h) { return sorvel_get_protected_blocks(h, nullptr, &a, 0, nullptr, 0); },
       SORVEL_ERR_CONFIG},
      {"read_protected_blocks",
       [](sorvel_hw* h) { return sorvel_read_protected_blocks(h, nullptr, 0, nullptr, 0); },
       SORVEL_ERR_CONFIG},
      {"write_protected_blocks",
       [](sorvel_hw* h) { return sorvel_write_protected_blocks(h, nullptr, 0, nullptr, 0); },
       SORVEL_ERR_CONFIG},
      {"power_up_phy", sorvel_power_up_phy, SORVEL_ERR_CONFIG},
      {"get_bus_info", sorvel_get_bus_info, 0},
      {"check_mng_mode", [](sorvel_hw* h) { return int32_t{sorvel_check_mng_mode(h)}; }, 0},
      {"setup_led", sorvel_setup_led, 0},
      {"cleanup_led", sorvel_cleanup_led, 0},
      {"blink_led", sorvel_blink_led, 0},
      {"id_led_init", sorvel_id_led_init, 0},
      {"led_on", sorvel_led_on, 0},
      {"led_off", sorvel_led_off, 0},
      {"rar_set", [&](sorvel_hw* h) { return sorvel_rar_set(h, address, 0); }, 0},
      {"validate_mdi_setting", sorvel_validate_mdi_setting, 0},
      {"set_obff_timer", [](sorvel_hw* h) { return sorvel_set_obff_timer(h, 5); }, 0},
      {"get_thermal_sensor_data", sorvel_get_thermal_sensor_data, 0},
      {"init_thermal_sensor_thresh", sorvel_init_thermal_sensor_thresh, 0},
      {"check_polarity", sorvel_check_polarity, 0},
      {"check_reset_block", sorvel_check_reset_block, 0},
      {"read_phy_reg", [&](sorvel_hw* h) { return sorvel_read_phy_reg(h, 1, &a); }, 0},
      {"write_phy_reg", [](sorvel_hw* h) { return sorvel_write_phy_reg(h, 1, 2); }, 0},
      {"acquire_phy", sorvel_acquire_phy, 0},
      {"cfg_on_link_up", sorvel_cfg_on_link_up, 0},
      {"get_cable_length", sorvel_get_cable_length, 0},
      {"get_phy_info", sorvel_get_phy_info, 0},
      {"phy_hw_reset", sorvel_phy_hw_reset, 0},
      {"phy_sw_reset", sorvel_phy_sw_reset, 0},
      {"set_d0_lplu_state", [](sorvel_hw* h) { return sorvel_set_d0_lplu_state(h, true); }, 0},
      {"set_d3_lplu_state", [](sorvel_hw* h) { return sorvel_set_d3_lplu_state(h, true); }, 0},
      {"write_nvm", [&](sorvel_hw* h) { return sorvel_write_nvm(h, 0, 1, words); }, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(&record), c.empty) << c.name;
    EXPECT_EQ(c.call(nullptr), c.empty) << c.name << " without a record";
  }
  // These wrappers return nothing, so the check is that they get through an empty slot and a null
  // record. The cast gives both list elements one type; a bare nullptr would not let the list
  // deduce.
  for (sorvel_hw* h : {&record, static_cast<sorvel_hw*>(nullptr)}) {
    sorvel_clear_vfta(h);
    sorvel_write_vfta(h, 1, 2);
    sorvel_update_mc_addr_list(h, address, 1);
    sorvel_config_collision_dist(h);
    sorvel_get_mac_addr(h, address);
    sorvel_clear_hw_cntrs(h);
    sorvel_release_phy(h);
    sorvel_reload_nvm(h);
    sorvel_power_down_phy(h);
    sorvel_power_up_serdes(h);
    sorvel_shutdown_serdes(h);
  }
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(words[0], 3);
  // Compares the whole record, so a wrapper that stored even one byte in it fails here.
  EXPECT_EQ(std::memcmp(before.data(), &record, sizeof(record)), 0);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(DebugOutput(), "") << "wrappers print nothing";
}

TEST_F(GigabitSetup, FilledSlotsGetTheirArgumentsAndAnswerForTheWrapper) {
  // Fills the buffer and still returns an error, to show that the wrapper passes on both the data
  // and the code. With offset 0x40 the third word is 0x40 + 2 = 0x42.
  hw()->nvm.ops.read = [](sorvel_hw*, uint16_t offset, uint16_t count, uint16_t* data) {
    for (uint16_t i = 0; i < count; ++i) data[i] = static_cast<uint16_t>(offset + i);
    return SORVEL_ERR_NVM;
  };
  // Returns different numbers for true and false, so a wrapper that dropped or fixed the flag
  // would be caught.
  hw()->phy.ops.set_d3_lplu_state = [](sorvel_hw*, bool active) { return active ? 1 : 2; };
  hw()->mac.ops.get_link_up_info = [](sorvel_hw*, uint16_t* speed, uint16_t* duplex) {
    *speed = 1000;
    *duplex = 2;
    return SORVEL_SUCCESS;
  };
  uint16_t words[3] = {};
  EXPECT_EQ(sorvel_read_nvm(hw(), 0x40, 3, words), SORVEL_ERR_NVM);
  EXPECT_EQ(words[2], 0x42);
  EXPECT_EQ(sorvel_set_d3_lplu_state(hw(), true), 1);
  EXPECT_EQ(sorvel_set_d3_lplu_state(hw(), false), 2);
  uint16_t speed = 0, duplex = 0;
  EXPECT_EQ(sorvel_get_link_up_info(hw(), &speed, &duplex), SORVEL_SUCCESS);
  EXPECT_EQ(speed, 1000);
  EXPECT_EQ(duplex, 2);

  // Powering the PHY up calls its power_up first, then answers the link set-up's result.
  static std::vector<int> order;
  // The list is static because a lambda with captures would not convert to the function pointer
  // the slot needs. It outlives the test body, so it is emptied in case the test is repeated in
  // one process.
  order.clear();
  hw()->phy.ops.power_up = [](sorvel_hw*) { order.push_back(1); };
  // The set-up slot for the link is still empty: power_up runs and records 1, and the wrapper then
  // answers with the error of the empty slot.
  EXPECT_EQ(sorvel_power_up_phy(hw()), SORVEL_ERR_CONFIG);
  hw()->mac.ops.setup_link = [](sorvel_hw*) {
    order.push_back(2);
    return SORVEL_ERR_PHY;
  };
  EXPECT_EQ(sorvel_power_up_phy(hw()), SORVEL_ERR_PHY);
  // The first 1 is from the call without a link operation, the 1 and 2 from the call with one.
  EXPECT_EQ(order, (std::vector<int>{1, 1, 2}));
}

}  // namespace

}  // namespace hwqtest
