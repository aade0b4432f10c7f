// The 10 GbE shared code's per-adapter hardware record, its parts and its four operation tables.
//
// The 10 GbE family module owns the record (the first member of its module context, allocated
// zero-filled), fills the register base, the adapter handle and the PCI ids, and then calls
// tarvo_init_shared_code (tarvo_api.h). Every shared-code operation takes the record first; the
// tables hold plain function pointers, and an empty slot (null) makes the entry points answer a
// fixed result instead of calling it. The record has no lock: one caller at a time per adapter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_services.h"
#include "hwq_types.h"

// ---- Result codes ------------------------------------------------------------------------------
// 0 is success, failures are small negative numbers; TARVO_NOT_IMPLEMENTED marks an operation that
// the installed tables do not have (or an item that is not available).
inline constexpr int32_t TARVO_SUCCESS = 0;
inline constexpr int32_t TARVO_ERR_EEPROM = -1;
inline constexpr int32_t TARVO_ERR_EEPROM_CHECKSUM = -2;
inline constexpr int32_t TARVO_ERR_PHY = -3;
inline constexpr int32_t TARVO_ERR_CONFIG = -4;
inline constexpr int32_t TARVO_ERR_PARAM = -5;
inline constexpr int32_t TARVO_ERR_LINK_SETUP = -8;
inline constexpr int32_t TARVO_ERR_INVALID_MAC_ADDR = -10;
inline constexpr int32_t TARVO_ERR_DEVICE_NOT_SUPPORTED = -11;
inline constexpr int32_t TARVO_ERR_MASTER_REQUESTS_PENDING = -12;
inline constexpr int32_t TARVO_ERR_INVALID_LINK_SETTINGS = -13;
inline constexpr int32_t TARVO_ERR_AUTONEG_NOT_COMPLETE = -14;
inline constexpr int32_t TARVO_ERR_RESET_FAILED = -15;
inline constexpr int32_t TARVO_ERR_SWFW_SYNC = -16;
inline constexpr int32_t TARVO_ERR_PHY_ADDR_INVALID = -17;
inline constexpr int32_t TARVO_ERR_I2C = -18;
inline constexpr int32_t TARVO_ERR_SFP_NOT_SUPPORTED = -19;
inline constexpr int32_t TARVO_ERR_SFP_NOT_PRESENT = -20;
inline constexpr int32_t TARVO_ERR_SFP_NO_INIT_SEQ = -21;
inline constexpr int32_t TARVO_ERR_NO_SAN_ADDR_PTR = -22;
inline constexpr int32_t TARVO_ERR_FDIR_REINIT_FAILED = -23;
inline constexpr int32_t TARVO_ERR_EEPROM_VERSION = -24;
inline constexpr int32_t TARVO_ERR_NO_SPACE = -25;
inline constexpr int32_t TARVO_ERR_OVERTEMP = -26;
inline constexpr int32_t TARVO_ERR_FC_NOT_NEGOTIATED = -27;
inline constexpr int32_t TARVO_ERR_SFP_SETUP_NOT_COMPLETE = -30;
inline constexpr int32_t TARVO_ERR_PBA_SECTION = -31;
inline constexpr int32_t TARVO_ERR_INVALID_ARGUMENT = -32;
inline constexpr int32_t TARVO_ERR_HOST_INTERFACE_COMMAND = -33;
inline constexpr int32_t TARVO_ERR_VF_REQUEST_REFUSED = -34;
inline constexpr int32_t TARVO_ERR_BYPASS = -35;
inline constexpr int32_t TARVO_ERR_PHY_ACCESS_REFUSED = -36;
inline constexpr int32_t TARVO_ERR_FDIR_CMD_INCOMPLETE = -38;
inline constexpr int32_t TARVO_ERR_MBX = -100;
inline constexpr int32_t TARVO_NOT_IMPLEMENTED = 0x7FFFFFFF;

// ---- Enumerations -----------------------------------------------------------------------------
// MAC type, stored in mac.type; 0 until tarvo_set_mac_type has found the device.
enum tarvo_mac_type : uint32_t {
  tarvo_mac_unknown = 0,
  tarvo_mac_t101 = 1,
  tarvo_mac_t102 = 2,
  tarvo_mac_t102_vf = 3,
  tarvo_mac_t104 = 4,
  tarvo_mac_t104_vf = 5,
  tarvo_mac_t106 = 6,
  tarvo_mac_t106em_x = 7,
  tarvo_mac_t106em_a = 8,
  tarvo_mac_t106_vf = 9,
  tarvo_mac_t106em_x_vf = 10,
  tarvo_mac_t106em_a_vf = 11,
};

// PHY type, stored in phy.type; 0 until a PHY (or module) is identified. 11-22 are the plugged
// module kinds that module identification sets.
enum tarvo_phy_type : uint32_t {
  tarvo_phy_unknown = 0,
  tarvo_phy_none = 1,
  tarvo_phy_tn = 2,
  tarvo_phy_copper = 3,
  tarvo_phy_backplane_kr = 4,
  tarvo_phy_backplane_kx4 = 5,
  tarvo_phy_ext_10gbase_t = 6,
  tarvo_phy_generic_copper = 7,
  tarvo_phy_id_43a400 = 8,
  tarvo_phy_nl = 10,
  tarvo_phy_sfp_first = 11,
  tarvo_phy_sfp_last = 22,
  tarvo_phy_sfp_unsupported = 23,
  tarvo_phy_generic_other = 24,
};

// Media type of the port, stored in phy.media_type.
enum tarvo_media_type : uint32_t {
  tarvo_media_unknown = 0,
  tarvo_media_fiber = 1,        // SFP+ cage: module identification applies
  tarvo_media_fiber_fixed = 2,  // multispeed module soldered on
  tarvo_media_fiber_qsfp = 3,
  tarvo_media_fiber_plain = 4,  // fiber without module handling
  tarvo_media_copper = 5,
  tarvo_media_backplane = 6,
  tarvo_media_cx4 = 7,
};

// Link speed bits (tarvo_link_speed).
inline constexpr uint32_t TARVO_LINK_SPEED_100_FULL = 0x8;
inline constexpr uint32_t TARVO_LINK_SPEED_1GB_FULL = 0x20;
inline constexpr uint32_t TARVO_LINK_SPEED_10GB_FULL = 0x80;
inline constexpr uint32_t TARVO_LINK_SPEED_2_5GB_FULL = 0x400;
inline constexpr uint32_t TARVO_LINK_SPEED_5GB_FULL = 0x800;

// Physical-layer bits, as the library's supported-physical-layer slot answers them.
inline constexpr uint32_t TARVO_PHYSICAL_LAYER_10GBASE_T = 0x1;
inline constexpr uint32_t TARVO_PHYSICAL_LAYER_1000BASE_T = 0x2;
inline constexpr uint32_t TARVO_PHYSICAL_LAYER_100BASE_TX = 0x4;
inline constexpr uint32_t TARVO_PHYSICAL_LAYER_10GBASE_KX4 = 0x80;
inline constexpr uint32_t TARVO_PHYSICAL_LAYER_10GBASE_CX4 = 0x100;
inline constexpr uint32_t TARVO_PHYSICAL_LAYER_1000BASE_KX = 0x200;
inline constexpr uint32_t TARVO_PHYSICAL_LAYER_1000BASE_BX = 0x400;
inline constexpr uint32_t TARVO_PHYSICAL_LAYER_10GBASE_KR = 0x800;
inline constexpr uint32_t TARVO_PHYSICAL_LAYER_10GBASE_XAUI = 0x1000;

enum tarvo_fc_mode : uint32_t {
  tarvo_fc_none = 0,
  tarvo_fc_rx_pause = 1,
  tarvo_fc_tx_pause = 2,
  tarvo_fc_full = 3,
  tarvo_fc_default = 4,  // accepted only as a request; turned into tarvo_fc_full
};

enum tarvo_eeprom_type : uint32_t {
  tarvo_eeprom_uninitialized = 0,
  tarvo_eeprom_spi = 1,
  tarvo_eeprom_flash = 2,
  tarvo_eeprom_none = 3,
};

enum tarvo_bus_type : uint32_t {
  tarvo_bus_type_unknown = 0,
  tarvo_bus_type_pci_express = 3,
  tarvo_bus_type_internal = 4,
};

struct tarvo_hw;

// The per-generation register offsets and I2C line masks, 24 entries of 32 bits. Entries 2 and
// 8-15 are reserved.
struct tarvo_register_table {
  uint32_t eeprom_control_reg;  // 0
  uint32_t flash_access_reg;    // 1
  uint32_t reserved_2;          // 2
  uint32_t aux_control_reg;     // 3
  uint32_t lan_select_reg;      // 4
  uint32_t sw_semaphore_reg;    // 5
  uint32_t sw_fw_sync_reg;      // 6
  uint32_t fw_status_reg;       // 7
  uint32_t reserved_8_15[8];    // 8-15
  uint32_t i2c_clk_in_bit;      // 16
  uint32_t i2c_clk_out_bit;     // 17
  uint32_t i2c_data_in_bit;     // 18
  uint32_t i2c_data_out_bit;    // 19
  uint32_t i2c_data_oe_n_bit;   // 20
  uint32_t i2c_bb_en_bit;       // 21
  uint32_t i2c_clk_oe_n_bit;    // 22
  uint32_t i2c_control_reg;     // 23
};
static_assert(sizeof(tarvo_register_table) == 24 * 4);
static_assert(offsetof(tarvo_register_table, fw_status_reg) == 7 * 4);
static_assert(offsetof(tarvo_register_table, i2c_clk_in_bit) == 16 * 4);

// Three sensors of {location, temperature, caution threshold, maximum operating threshold}: the
// layout of the library's HWQ_THERMAL_DATA, copied unchanged by the family module.
struct tarvo_thermal_diode_data {
  uint8_t location;
  uint8_t temp;
  uint8_t caution_thresh;
  uint8_t max_op_thresh;
};
struct tarvo_thermal_sensor_data {
  tarvo_thermal_diode_data sensor[3];
};
static_assert(sizeof(tarvo_thermal_sensor_data) == 12);

// A protected EEPROM block: configuration words that a new EEPROM image takes over from the
// device. The family module allocates arrays of these; `data` is its buffer of `length` words.
struct tarvo_protected_block {
  uint32_t word_address;  // the block's word, or the word that points to it
  uint32_t block_type;    // one bit; callers select blocks by a type mask
  bool pointer;           // the word at word_address points to the block
  uint32_t offset;        // offset of the block inside the pointed area
  uint32_t length;        // words in the block; 0 = read the size from the block
  uint16_t write_mask;    // bits of each word that a write takes from `data`
  uint16_t* data;
};

// The NVM version words gathered by tarvo_get_nvm_version; zero where a generation has none.
struct tarvo_nvm_version {
  uint32_t etrack_id;
  uint8_t image_major;
  uint16_t image_minor;
  uint8_t image_id;
  uint8_t second_image_major;
  uint16_t second_image_minor;
  uint8_t second_image_id;
  uint8_t word29_high;  // bits 12-15 of word 0x29
  uint8_t word29_low;   // bits 0-3 of word 0x29
  uint16_t word2a;
  uint8_t phy_fw_high;
  uint8_t phy_fw_low;
  uint8_t boot_version_valid;
  uint8_t boot_major;
  uint16_t boot_build;
  uint8_t boot_patch;
};

// Next-address function of the address-list operations: the address at *list, advancing it.
typedef uint8_t* (*tarvo_mc_addr_itr)(tarvo_hw* hw, uint8_t** list, uint32_t* pool);

// ---- Operation tables ------------------------------------------------------------------------

struct tarvo_mac_operations {
  int32_t (*init_hw)(tarvo_hw*);
  int32_t (*reset_hw)(tarvo_hw*);
  int32_t (*start_hw)(tarvo_hw*);
  int32_t (*clear_hw_cntrs)(tarvo_hw*);
  void (*enable_relaxed_ordering)(tarvo_hw*);
  uint32_t (*get_media_type)(tarvo_hw*);
  uint32_t (*get_supported_physical_layer)(tarvo_hw*);
  int32_t (*get_mac_addr)(tarvo_hw*, uint8_t* address);
  int32_t (*get_san_mac_addr)(tarvo_hw*, uint8_t* address);
  int32_t (*set_san_mac_addr)(tarvo_hw*, uint8_t* address);
  int32_t (*get_device_caps)(tarvo_hw*, uint16_t* caps);
  int32_t (*get_wwn_prefix)(tarvo_hw*, uint16_t* node, uint16_t* port);
  int32_t (*get_fcoe_boot_status)(tarvo_hw*, uint16_t* status);
  int32_t (*stop_adapter)(tarvo_hw*);
  int32_t (*get_bus_info)(tarvo_hw*);
  void (*set_lan_id)(tarvo_hw*);
  int32_t (*read_analog_reg8)(tarvo_hw*, uint32_t reg, uint8_t* value);
  int32_t (*write_analog_reg8)(tarvo_hw*, uint32_t reg, uint8_t value);
  int32_t (*setup_sfp)(tarvo_hw*);
  int32_t (*enable_rx_dma)(tarvo_hw*, uint32_t rxctrl);
  int32_t (*disable_sec_rx_path)(tarvo_hw*);
  int32_t (*enable_sec_rx_path)(tarvo_hw*);
  int32_t (*acquire_swfw_sync)(tarvo_hw*, uint32_t mask);
  void (*release_swfw_sync)(tarvo_hw*, uint32_t mask);
  int32_t (*prot_autoc_read)(tarvo_hw*, bool* locked, uint32_t* autoc);
  int32_t (*prot_autoc_write)(tarvo_hw*, uint32_t autoc, bool locked);
  void (*disable_tx_laser)(tarvo_hw*);
  void (*enable_tx_laser)(tarvo_hw*);
  void (*flap_tx_laser)(tarvo_hw*);
  int32_t (*setup_link)(tarvo_hw*, uint32_t speed, bool wait);
  int32_t (*setup_mac_link)(tarvo_hw*, uint32_t speed, bool wait);
  int32_t (*check_link)(tarvo_hw*, uint32_t* speed, bool* link_up, bool wait);
  int32_t (*get_link_capabilities)(tarvo_hw*, uint32_t* speed, bool* autoneg);
  void (*set_rate_select_speed)(tarvo_hw*, uint32_t speed);
  void (*setup_rxpba)(tarvo_hw*, int32_t buffers, uint32_t headroom, int32_t strategy);
  int32_t (*led_on)(tarvo_hw*, uint32_t index);
  int32_t (*led_off)(tarvo_hw*, uint32_t index);
  int32_t (*blink_led_start)(tarvo_hw*, uint32_t index);
  int32_t (*blink_led_stop)(tarvo_hw*, uint32_t index);
  int32_t (*set_rar)(tarvo_hw*, uint32_t index, uint8_t* address, uint32_t pool, uint32_t valid);
  int32_t (*set_uc_addr)(tarvo_hw*, uint32_t index, uint8_t* address);
  int32_t (*clear_rar)(tarvo_hw*, uint32_t index);
  int32_t (*insert_mac_addr)(tarvo_hw*, uint8_t* address, uint32_t pool);
  int32_t (*set_vmdq)(tarvo_hw*, uint32_t entry, uint32_t pool);
  int32_t (*set_vmdq_san_mac)(tarvo_hw*, uint32_t pool);
  int32_t (*clear_vmdq)(tarvo_hw*, uint32_t entry, uint32_t pool);
  int32_t (*init_rx_addrs)(tarvo_hw*);
  int32_t (*update_uc_addr_list)(tarvo_hw*, uint8_t* list, uint32_t count, tarvo_mc_addr_itr next);
  int32_t (*update_mc_addr_list)(tarvo_hw*, uint8_t* list, uint32_t count, tarvo_mc_addr_itr next,
                                 bool clear);
  int32_t (*enable_mc)(tarvo_hw*);
  int32_t (*disable_mc)(tarvo_hw*);
  int32_t (*clear_vfta)(tarvo_hw*);
  int32_t (*set_vfta)(tarvo_hw*, uint32_t vlan, uint32_t pool, bool on);
  int32_t (*set_vlvf)(tarvo_hw*, uint32_t vlan, uint32_t pool, bool on, bool* changed);
  int32_t (*init_uta_tables)(tarvo_hw*);
  void (*set_mac_anti_spoofing)(tarvo_hw*, bool enable, int32_t pools);
  void (*set_vlan_anti_spoofing)(tarvo_hw*, bool enable, int32_t pool);
  int32_t (*fc_enable)(tarvo_hw*);
  int32_t (*setup_fc)(tarvo_hw*);
  int32_t (*set_fw_drv_ver)(tarvo_hw*, uint8_t first, uint8_t second, uint8_t third,
                            uint8_t fourth);
  int32_t (*get_thermal_sensor_data)(tarvo_hw*);
  int32_t (*init_thermal_sensor_thresh)(tarvo_hw*);
  int32_t (*bypass_rw)(tarvo_hw*, uint32_t command, uint32_t* status);
  uint8_t (*bypass_valid_rd)(uint32_t command, uint32_t status);
  int32_t (*bypass_set)(tarvo_hw*, uint32_t command, uint32_t event, uint32_t action);
  int32_t (*bypass_rd_eep)(tarvo_hw*, uint32_t address, uint8_t* value);
  void (*get_rtrup2tc)(tarvo_hw*, uint8_t* map);
  void (*disable_rx)(tarvo_hw*);
  void (*enable_rx)(tarvo_hw*);
  void (*set_source_address_pruning)(tarvo_hw*, bool enable, uint32_t pool);
  void (*set_ethertype_anti_spoofing)(tarvo_hw*, bool enable, uint32_t vf);
  int32_t (*dmac_update_tcs)(tarvo_hw*);
  int32_t (*dmac_config_tcs)(tarvo_hw*);
  int32_t (*dmac_config)(tarvo_hw*);
  int32_t (*setup_eee)(tarvo_hw*, bool enable);
  int32_t (*read_sideband_reg)(tarvo_hw*, uint32_t reg, uint32_t target, uint32_t* value);
  int32_t (*write_sideband_reg)(tarvo_hw*, uint32_t reg, uint32_t target, uint32_t value);
  void (*disable_mdd)(tarvo_hw*);
  void (*enable_mdd)(tarvo_hw*);
  void (*mdd_event)(tarvo_hw*, uint32_t* vf_bitmap);
  void (*restore_mdd_vf)(tarvo_hw*, uint32_t vf);
};
static_assert(sizeof(tarvo_mac_operations) == 81 * sizeof(void*));

struct tarvo_phy_operations {
  int32_t (*identify)(tarvo_hw*);
  int32_t (*identify_sfp)(tarvo_hw*);
  int32_t (*init)(tarvo_hw*);
  int32_t (*reset)(tarvo_hw*);
  int32_t (*read_reg)(tarvo_hw*, uint32_t reg, uint32_t mmd, uint16_t* value);
  int32_t (*write_reg)(tarvo_hw*, uint32_t reg, uint32_t mmd, uint16_t value);
  int32_t (*read_reg_mdi)(tarvo_hw*, uint32_t reg, uint32_t mmd, uint16_t* value);
  int32_t (*write_reg_mdi)(tarvo_hw*, uint32_t reg, uint32_t mmd, uint16_t value);
  int32_t (*setup_link)(tarvo_hw*);
  int32_t (*setup_internal_link)(tarvo_hw*);
  int32_t (*setup_link_speed)(tarvo_hw*, uint32_t speed, bool wait);
  int32_t (*check_link)(tarvo_hw*, uint32_t* speed, bool* link_up);
  int32_t (*get_firmware_version)(tarvo_hw*, uint16_t* version);
  int32_t (*read_i2c_byte)(tarvo_hw*, uint8_t offset, uint8_t address, uint8_t* value);
  int32_t (*write_i2c_byte)(tarvo_hw*, uint8_t offset, uint8_t address, uint8_t value);
  int32_t (*read_i2c_sff8472)(tarvo_hw*, uint8_t offset, uint8_t* value);
  int32_t (*read_i2c_eeprom)(tarvo_hw*, uint8_t offset, uint8_t* value);
  int32_t (*write_i2c_eeprom)(tarvo_hw*, uint8_t offset, uint8_t value);
  void (*i2c_bus_clear)(tarvo_hw*);
  int32_t (*read_i2c_combined)(tarvo_hw*, uint8_t address, uint16_t reg, uint16_t* value);
  int32_t (*write_i2c_combined)(tarvo_hw*, uint8_t address, uint16_t reg, uint16_t value);
  int32_t (*check_overtemp)(tarvo_hw*);
  int32_t (*set_phy_power)(tarvo_hw*, bool on);
  int32_t (*enter_lplu)(tarvo_hw*);
  int32_t (*handle_lasi)(tarvo_hw*);
  int32_t (*read_i2c_combined_unlocked)(tarvo_hw*, uint8_t address, uint16_t reg, uint16_t* value);
  int32_t (*write_i2c_combined_unlocked)(tarvo_hw*, uint8_t address, uint16_t reg, uint16_t value);
  int32_t (*read_i2c_byte_unlocked)(tarvo_hw*, uint8_t offset, uint8_t address, uint8_t* value);
  int32_t (*write_i2c_byte_unlocked)(tarvo_hw*, uint8_t offset, uint8_t address, uint8_t value);
};
static_assert(sizeof(tarvo_phy_operations) == 29 * sizeof(void*));

struct tarvo_eeprom_operations {
  int32_t (*init_params)(tarvo_hw*);
  int32_t (*read)(tarvo_hw*, uint16_t offset, uint16_t* data);
  int32_t (*read_buffer)(tarvo_hw*, uint16_t offset, uint16_t words, uint16_t* data);
  int32_t (*write)(tarvo_hw*, uint16_t offset, uint16_t data);
  int32_t (*write_buffer)(tarvo_hw*, uint16_t offset, uint16_t words, uint16_t* data);
  int32_t (*validate_checksum)(tarvo_hw*, uint16_t* checksum);
  int32_t (*update_checksum)(tarvo_hw*);
  int32_t (*calc_checksum)(tarvo_hw*);
  int32_t (*get_protected_block_size)(tarvo_hw*, tarvo_protected_block* block, uint16_t* image,
                                      uint32_t image_words);
  int32_t (*get_protected_blocks)(tarvo_hw*, tarvo_protected_block* blocks, uint16_t* count,
                                  uint32_t type_mask, uint16_t* image, uint32_t image_words);
  int32_t (*read_protected_blocks)(tarvo_hw*, tarvo_protected_block* blocks, uint16_t count,
                                   uint16_t* image, uint32_t image_words);
  int32_t (*write_protected_blocks)(tarvo_hw*, tarvo_protected_block* blocks, uint16_t count,
                                    uint16_t* image, uint32_t image_words);
};
static_assert(sizeof(tarvo_eeprom_operations) == 12 * sizeof(void*));

struct tarvo_mbx_operations {
  void (*init_params)(tarvo_hw*);
  int32_t (*read)(tarvo_hw*, uint32_t* message, uint16_t words, uint16_t mbx_id);
  int32_t (*write)(tarvo_hw*, uint32_t* message, uint16_t words, uint16_t mbx_id);
  int32_t (*read_posted)(tarvo_hw*, uint32_t* message, uint16_t words, uint16_t mbx_id);
  int32_t (*write_posted)(tarvo_hw*, uint32_t* message, uint16_t words, uint16_t mbx_id);
  int32_t (*check_for_msg)(tarvo_hw*, uint16_t mbx_id);
  int32_t (*check_for_ack)(tarvo_hw*, uint16_t mbx_id);
  int32_t (*check_for_rst)(tarvo_hw*, uint16_t mbx_id);
};
static_assert(sizeof(tarvo_mbx_operations) == 8 * sizeof(void*));

// ---- Record parts ------------------------------------------------------------------------------

struct tarvo_mac_info {
  tarvo_mac_operations ops;
  tarvo_mac_type type;
  uint8_t addr[6];
  uint8_t permanent_addr[6];
  uint8_t san_addr[6];
  uint16_t wwn_node_prefix;
  uint16_t wwn_port_prefix;
  uint32_t mta_shadow[128];
  uint32_t mc_filter_type;
  uint32_t mta_size;
  uint32_t vlan_table_size;
  uint32_t num_rar;
  uint32_t rar_highwater;
  uint32_t rx_pb_size_kb;
  uint32_t max_tx_queues;
  uint32_t max_rx_queues;
  uint32_t stored_autoc;
  uint8_t san_mac_rar_index;
  bool link_check_needed;
  uint32_t stored_autoc2;
  uint16_t max_msix_vectors;
  bool manageability_fw;
  bool link_settings_stored;
  bool laser_flap_pending;
  uint8_t reset_flags;  // TARVO_RESET_FLAG_DOUBLE_RESET
  tarvo_thermal_sensor_data thermal_sensor_data;
  bool phy_thermal_ok;
  bool skip_semaphores;
  bool reduced_device;
  uint16_t dmac_watchdog_us;
  bool dmac_fcoe_enable;
  uint32_t dmac_link_speed;
  uint8_t dmac_fcoe_tc;
  uint8_t dmac_num_tcs;
  bool rx_disable_restore;
  uint32_t link_up_wait_count;
  uint32_t mc_addr_count;
  uint32_t rar_used_count;
  uint32_t mta_in_use;
  uint32_t overflow_promisc;
  bool user_set_promisc;
};

// Bit 0 of mac.reset_flags: bus mastering did not stop, so the next MAC reset runs twice.
inline constexpr uint8_t TARVO_RESET_FLAG_DOUBLE_RESET = 0x01;

struct tarvo_fc_info {
  uint32_t high_water[8];
  uint32_t low_water[8];
  uint16_t pause_time;
  bool strict_ieee;
  bool autoneg_disabled;
  bool autonegotiated;
  tarvo_fc_mode current_mode;
  tarvo_fc_mode requested_mode;
};

struct tarvo_phy_info {
  tarvo_phy_operations ops;
  tarvo_phy_type type;
  uint32_t mdio_addr;
  uint32_t id;
  uint32_t sfp_type;  // TARVO_SFP_TYPE_NOT_KNOWN, TARVO_SFP_TYPE_NOT_PRESENT or a module class
  bool sfp_setup_needed;
  uint32_t revision;
  uint32_t media_type;  // tarvo_media_type
  uint32_t semaphore_mask;
  bool reset_disable;
  uint32_t autoneg_advertised;
  uint32_t speeds_supported;
  uint32_t smart_speed;  // 0 and 1 allow the smart-speed link set-up, 2 forbids it
  bool smart_speed_active;
  bool multispeed_fiber;
  bool reset_skip_overtemp;
  bool shared_i2c_bus;
  uint32_t ext_if_select;
};

inline constexpr uint32_t TARVO_SFP_TYPE_NOT_PRESENT = 0xFFFE;
inline constexpr uint32_t TARVO_SFP_TYPE_NOT_KNOWN = 0xFFFF;

struct tarvo_eeprom_info {
  tarvo_eeprom_operations ops;
  uint32_t type;  // tarvo_eeprom_type
  uint32_t semaphore_delay_ms;
  uint16_t word_size;
  uint16_t address_bits;
  uint16_t word_page_size;
  uint16_t ctrl_word_3;
};

struct tarvo_bus_info {
  uint32_t speed;  // 0, 2500, 5000 or 8000
  uint32_t width;  // 0, 1, 2, 4 or 8
  uint32_t type;   // tarvo_bus_type
  uint16_t func;
  uint16_t lan_id;
};

struct tarvo_mbx_info {
  tarvo_mbx_operations ops;
  uint32_t msgs_tx;
  uint32_t msgs_rx;
  uint32_t acks;
  uint32_t reqs;
  uint32_t rsts;
  uint32_t timeout;
  uint32_t usec_delay;
  uint32_t vf_bits;
  uint16_t size;
};

// ---- The record --------------------------------------------------------------------------------
struct tarvo_hw {
  void* register_base;  // mapped BAR 0; never dereferenced here, access goes through `adapter`
  HWQ_ADAPTER_HANDLE adapter;
  tarvo_mac_info mac;
  tarvo_fc_info fc;
  tarvo_phy_info phy;
  tarvo_eeprom_info eeprom;
  tarvo_bus_info bus;
  tarvo_mbx_info mbx;
  const tarvo_register_table* register_table;
  uint16_t device_id;
  uint16_t vendor_id;
  uint16_t subsystem_device_id;
  uint16_t subsystem_vendor_id;
  uint8_t revision_id;
  bool adapter_stopped;
  uint32_t vf_api_version;
  // Set: the MAC resets always use the link reset (control bit 3); clear: they use the device
  // reset (control bit 26) instead while the link is up.
  bool link_reset_only;
  bool allow_unsupported_sfp;
  bool wol_enabled;
};

// Debug masks of the shared code's prints: entry traces and messages.
inline constexpr HWQ_DEBUG_MASK TARVO_DEBUG_ENTRY = 0x00010000;
inline constexpr HWQ_DEBUG_MASK TARVO_DEBUG_MESSAGE = 0x00000040;
