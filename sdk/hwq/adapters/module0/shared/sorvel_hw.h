// The gigabit shared code's per-adapter hardware record, its parts and its four operation tables.
//
// The gigabit family module owns the record (the first member of its module context, allocated
// zero-filled), fills the adapter handle, the register bases and the PCI ids, and then runs the
// set-up of sorvel_api.h. Every shared-code operation takes the record first; the tables hold
// plain function pointers, and an empty slot (null) makes the API wrappers answer a fixed result
// instead of calling it. The record has no lock: one caller at a time per adapter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_services.h"

// ---- Result codes ------------------------------------------------------------------------------
// 0 is success, failures are negative; SORVEL_BLK_PHY_RESET is the one positive code. The family
// module turns them into library status codes.
inline constexpr int32_t SORVEL_SUCCESS = 0;
inline constexpr int32_t SORVEL_ERR_NVM = -1;
inline constexpr int32_t SORVEL_ERR_PHY = -2;
inline constexpr int32_t SORVEL_ERR_CONFIG = -3;
inline constexpr int32_t SORVEL_ERR_PARAM = -4;
inline constexpr int32_t SORVEL_ERR_MAC_INIT = -5;
inline constexpr int32_t SORVEL_ERR_PHY_TYPE = -6;
inline constexpr int32_t SORVEL_ERR_FIFO_BUSY = -8;
inline constexpr int32_t SORVEL_ERR_RESET = -9;
inline constexpr int32_t SORVEL_ERR_MASTER_REQUESTS_PENDING = -10;
inline constexpr int32_t SORVEL_ERR_HOST_INTERFACE_COMMAND = -11;
inline constexpr int32_t SORVEL_BLK_PHY_RESET = 12;
inline constexpr int32_t SORVEL_ERR_SWFW_SYNC = -13;
inline constexpr int32_t SORVEL_NOT_IMPLEMENTED = -14;
inline constexpr int32_t SORVEL_ERR_MBX = -15;
inline constexpr int32_t SORVEL_ERR_INVALID_ARGUMENT = -16;
inline constexpr int32_t SORVEL_ERR_NO_SPACE = -17;
inline constexpr int32_t SORVEL_ERR_NVM_PBA_SECTION = -18;
inline constexpr int32_t SORVEL_ERR_INVM_VALUE_NOT_FOUND = -20;

// ---- Enumerations
// -------------------------------------------------------------------------------- MAC type, stored
// in mac.type; 0 until sorvel_set_mac_type has run.
enum sorvel_mac_type : uint32_t {
  sorvel_undefined = 0,
  sorvel_g101 = 1,
  sorvel_g102 = 2,
  sorvel_g103 = 3,
  sorvel_g104 = 4,
  sorvel_g105 = 5,
  sorvel_g105_rev_3 = 6,
  sorvel_g107 = 7,
  sorvel_g107_rev_3 = 8,
  sorvel_g109 = 9,
  sorvel_g109_rev_2 = 10,
  sorvel_g111 = 11,
  sorvel_g111_rev_2 = 12,
  sorvel_g113 = 13,
  sorvel_g114 = 14,
  sorvel_g115 = 15,
  sorvel_g116 = 16,
  sorvel_g117 = 17,
  sorvel_g118 = 18,
  sorvel_h119lan = 19,
  sorvel_h120lan = 20,
  sorvel_h121lan = 21,
  sorvel_h122lan = 22,
  sorvel_h123lan = 23,
  sorvel_h124 = 24,
  sorvel_h125 = 25,
  sorvel_g126 = 26,
  sorvel_g127 = 27,
  sorvel_g128 = 28,
  sorvel_g129 = 29,
  sorvel_g130 = 30,
  sorvel_g131 = 31,
  sorvel_g132 = 32,
  sorvel_g127_vf = 33,
  sorvel_g129_vf = 34,
  sorvel_num_macs = 35,  // one past the last MAC type
};

enum sorvel_fc_mode : uint32_t {
  sorvel_fc_none = 0,
  sorvel_fc_rx_pause = 1,
  sorvel_fc_tx_pause = 2,
  sorvel_fc_full = 3,
  sorvel_fc_default = 255,  // take the NVM's setting
};

// The PHY kinds. sorvel_get_phy_type_from_id maps identifiers to them; none, p101 and vf are
// set by the families and never come from an identifier.
enum sorvel_phy_type : uint32_t {
  sorvel_phy_unknown = 0,
  sorvel_phy_none = 1,  // fibre and SerDes media, and the oldest generation
  sorvel_phy_m88 = 2,
  sorvel_phy_p101 = 3,
  sorvel_phy_p101_2 = 4,
  sorvel_phy_p105 = 5,
  sorvel_phy_p103 = 6,
  sorvel_phy_p104 = 7,
  sorvel_phy_p106 = 8,
  sorvel_phy_p109 = 9,
  sorvel_phy_p107 = 10,
  sorvel_phy_p110 = 11,
  sorvel_phy_p111 = 12,
  sorvel_phy_g128 = 13,
  sorvel_phy_vf = 14,  // virtual functions
  sorvel_phy_g131 = 15,
};

enum sorvel_nvm_type : uint32_t {
  sorvel_nvm_unknown = 0,
  sorvel_nvm_none = 1,  // virtual functions
  sorvel_nvm_eeprom_spi = 2,
  sorvel_nvm_eeprom_microwire = 3,
  sorvel_nvm_flash_hw = 4,  // words through EERD/EEWR or the firmware
  sorvel_nvm_invm = 5,      // integrated one-time-programmable NVM
  sorvel_nvm_flash_sw = 6,  // chipset LANs: flash driven by software
};

enum sorvel_nvm_override : uint32_t {
  sorvel_nvm_override_none = 0,
  sorvel_nvm_override_spi_small = 1,
  sorvel_nvm_override_spi_large = 2,
  sorvel_nvm_override_microwire_small = 3,
  sorvel_nvm_override_microwire_large = 4,
};

enum sorvel_bus_type : uint32_t {
  sorvel_bus_type_unknown = 0,
  sorvel_bus_type_pci = 1,
  sorvel_bus_type_pcix = 2,
  sorvel_bus_type_pci_express = 3,
  sorvel_bus_type_reserved = 4,
};

enum sorvel_bus_speed : uint32_t {
  sorvel_bus_speed_unknown = 0,
  sorvel_bus_speed_33 = 1,
  sorvel_bus_speed_66 = 2,
  sorvel_bus_speed_100 = 3,
  sorvel_bus_speed_133 = 5,
  sorvel_bus_speed_2500 = 6,
  sorvel_bus_speed_5000 = 7,
  sorvel_bus_speed_reserved = 8,
};

// PCI Express widths are the negotiated lane count as read.
enum sorvel_bus_width : uint32_t {
  sorvel_bus_width_unknown = 0,
  sorvel_bus_width_32 = 9,
  sorvel_bus_width_64 = 10,
};

enum sorvel_rev_polarity : uint32_t {
  sorvel_rev_polarity_normal = 0,
  sorvel_rev_polarity_reversed = 1,
};

enum sorvel_1000t_rx_status : uint32_t {
  sorvel_1000t_rx_status_not_ok = 0,
  sorvel_1000t_rx_status_ok = 1,
  sorvel_1000t_rx_status_undefined = 255,
};

enum sorvel_ms_type : uint32_t {
  sorvel_ms_hw_default = 0,
  sorvel_ms_force_master = 1,
  sorvel_ms_force_slave = 2,
  sorvel_ms_auto = 3,
};

enum sorvel_smart_speed : uint32_t {
  sorvel_smart_speed_default = 0,
  sorvel_smart_speed_on = 1,
  sorvel_smart_speed_off = 2,
};

enum sorvel_media_type : uint32_t {
  sorvel_media_type_unknown = 0,
  sorvel_media_type_copper = 1,
  sorvel_media_type_fiber = 2,
  sorvel_media_type_internal_serdes = 3,
};

enum sorvel_serdes_link_state : uint32_t {
  sorvel_serdes_link_down = 0,
  sorvel_serdes_link_autoneg_progress = 1,
  sorvel_serdes_link_autoneg_complete = 2,
  sorvel_serdes_link_forced_up = 3,
};

enum sorvel_dsp_config : uint32_t {
  sorvel_dsp_config_disabled = 0,
  sorvel_dsp_config_enabled = 1,
  sorvel_dsp_config_activated = 2,
};

enum sorvel_ffe_config : uint32_t {
  sorvel_ffe_config_enabled = 0,
  sorvel_ffe_config_active = 1,
};

// ---- Small records
// ------------------------------------------------------------------------------- Same layout as
// the library's HWQ_THERMAL_DATA: sensor 0 is the MAC's own, 1 and 2 external.
struct sorvel_thermal_sensor_entry {
  uint8_t location;  // 0: no sensor
  uint8_t temp;
  uint8_t caution_thresh;
  uint8_t max_op_thresh;
};
struct sorvel_thermal_sensor_data {
  sorvel_thermal_sensor_entry sensor[3];
};
static_assert(sizeof(sorvel_thermal_sensor_data) == 12);
static_assert(sizeof(sorvel_thermal_sensor_data) == sizeof(HWQ_THERMAL_DATA));

// The manageability cookie as it lies in the firmware's host-interface RAM (little-endian).
#pragma pack(push, 1)
struct sorvel_mng_cookie {
  uint32_t signature;  // SORVEL_IAMT_SIGNATURE
  uint8_t status;      // bit 0: the firmware wants transmit packet filtering
  uint8_t reserved0;
  uint16_t vlan_id;
  uint32_t reserved1;
  uint16_t reserved2;
  uint8_t reserved3;
  uint8_t checksum;  // two's complement of the byte sum with this byte taken as 0
};
#pragma pack(pop)
static_assert(sizeof(sorvel_mng_cookie) == 16);
static_assert(offsetof(sorvel_mng_cookie, status) == 4);
static_assert(offsetof(sorvel_mng_cookie, vlan_id) == 6);
static_assert(offsetof(sorvel_mng_cookie, checksum) == 15);
inline constexpr uint32_t SORVEL_IAMT_SIGNATURE = 0x584E555A;  // "ZUNX"

// One chipset shadow-RAM entry per NVM word.
struct sorvel_shadow_ram {
  uint16_t value;
  bool modified;
};
inline constexpr uint32_t SORVEL_SHADOW_RAM_WORDS = 2048;

// ---- Operation tables
// ----------------------------------------------------------------------------
struct sorvel_hw;
struct sorvel_protected_block;  // the NVM code's protected-block descriptor

// MAC operations, 32 slots in this order.
struct sorvel_mac_operations {
  int32_t (*init_params)(sorvel_hw*);
  int32_t (*id_led_init)(sorvel_hw*);
  int32_t (*blink_led)(sorvel_hw*);
  bool (*check_mng_mode)(sorvel_hw*);
  int32_t (*check_for_link)(sorvel_hw*);
  int32_t (*cleanup_led)(sorvel_hw*);
  void (*clear_hw_cntrs)(sorvel_hw*);
  void (*clear_vfta)(sorvel_hw*);
  int32_t (*get_bus_info)(sorvel_hw*);
  void (*set_lan_id)(sorvel_hw*);
  int32_t (*get_link_up_info)(sorvel_hw*, uint16_t* speed, uint16_t* duplex);
  int32_t (*led_on)(sorvel_hw*);
  int32_t (*led_off)(sorvel_hw*);
  void (*update_mc_addr_list)(sorvel_hw*, uint8_t* addresses, uint32_t count);
  int32_t (*reset_hw)(sorvel_hw*);
  int32_t (*init_hw)(sorvel_hw*);
  void (*shutdown_serdes)(sorvel_hw*);
  void (*power_up_serdes)(sorvel_hw*);
  int32_t (*setup_link)(sorvel_hw*);
  int32_t (*setup_physical_interface)(sorvel_hw*);
  int32_t (*setup_led)(sorvel_hw*);
  void (*write_vfta)(sorvel_hw*, uint32_t index, uint32_t value);
  void (*config_collision_dist)(sorvel_hw*);
  int32_t (*rar_set)(sorvel_hw*, uint8_t* address, uint32_t index);
  int32_t (*read_mac_addr)(sorvel_hw*);
  int32_t (*validate_mdi_setting)(sorvel_hw*);
  void (*get_mac_addr)(sorvel_hw*, uint8_t* address);
  int32_t (*set_obff_timer)(sorvel_hw*, uint32_t timer);
  int32_t (*get_thermal_sensor_data)(sorvel_hw*);
  int32_t (*init_thermal_sensor_thresh)(sorvel_hw*);
  int32_t (*acquire_swfw_sync)(sorvel_hw*, uint16_t mask);
  void (*release_swfw_sync)(sorvel_hw*, uint16_t mask);
};
static_assert(sizeof(sorvel_mac_operations) == 32 * sizeof(void*));

// PHY operations, 25 slots in this order.
struct sorvel_phy_operations {
  int32_t (*init_params)(sorvel_hw*);
  int32_t (*acquire)(sorvel_hw*);
  int32_t (*cfg_on_link_up)(sorvel_hw*);
  int32_t (*check_polarity)(sorvel_hw*);
  int32_t (*check_reset_block)(sorvel_hw*);  // 0, or SORVEL_BLK_PHY_RESET
  int32_t (*sw_reset)(sorvel_hw*);
  int32_t (*force_speed_duplex)(sorvel_hw*);
  int32_t (*get_cfg_done)(sorvel_hw*);
  int32_t (*get_cable_length)(sorvel_hw*);
  int32_t (*get_info)(sorvel_hw*);
  int32_t (*set_page)(sorvel_hw*, uint16_t page);
  int32_t (*read_reg)(sorvel_hw*, uint32_t reg, uint16_t* value);
  int32_t (*read_reg_locked)(sorvel_hw*, uint32_t reg, uint16_t* value);  // semaphore held
  int32_t (*read_reg_page)(sorvel_hw*, uint32_t reg, uint16_t* value);    // page selected
  void (*release)(sorvel_hw*);
  int32_t (*reset)(sorvel_hw*);  // hardware reset
  int32_t (*set_d0_lplu_state)(sorvel_hw*, bool active);
  int32_t (*set_d3_lplu_state)(sorvel_hw*, bool active);
  int32_t (*write_reg)(sorvel_hw*, uint32_t reg, uint16_t value);
  int32_t (*write_reg_locked)(sorvel_hw*, uint32_t reg, uint16_t value);
  int32_t (*write_reg_page)(sorvel_hw*, uint32_t reg, uint16_t value);
  void (*power_up)(sorvel_hw*);
  void (*power_down)(sorvel_hw*);
  int32_t (*read_i2c_byte)(sorvel_hw*, uint8_t offset, uint8_t device_address, uint8_t* value);
  int32_t (*write_i2c_byte)(sorvel_hw*, uint8_t offset, uint8_t device_address, uint8_t value);
};
static_assert(sizeof(sorvel_phy_operations) == 25 * sizeof(void*));

// NVM operations, 13 slots in this order.
struct sorvel_nvm_operations {
  int32_t (*init_params)(sorvel_hw*);
  int32_t (*acquire)(sorvel_hw*);
  int32_t (*read)(sorvel_hw*, uint16_t offset, uint16_t words, uint16_t* data);
  void (*release)(sorvel_hw*);
  void (*reload)(sorvel_hw*);
  int32_t (*update)(sorvel_hw*);  // recompute and store the checksum
  int32_t (*valid_led_default)(sorvel_hw*, uint16_t* data);
  int32_t (*validate)(sorvel_hw*);  // check the checksum
  int32_t (*write)(sorvel_hw*, uint16_t offset, uint16_t words, uint16_t* data);
  int32_t (*get_protected_block_size)(sorvel_hw*, sorvel_protected_block* block, uint16_t* buffer,
                                      uint32_t buffer_words);
  int32_t (*get_protected_blocks)(sorvel_hw*, sorvel_protected_block* blocks, uint16_t* count,
                                  uint32_t block_kinds, uint16_t* buffer, uint32_t buffer_words);
  int32_t (*read_protected_blocks)(sorvel_hw*, sorvel_protected_block* blocks, uint16_t count,
                                   uint16_t* buffer, uint32_t buffer_words);
  int32_t (*write_protected_blocks)(sorvel_hw*, sorvel_protected_block* blocks, uint16_t count,
                                    uint16_t* buffer, uint32_t buffer_words);
};
static_assert(sizeof(sorvel_nvm_operations) == 13 * sizeof(void*));

// Mailbox operations, 8 slots in this order. The mailbox id is the virtual function number on
// the physical function's side and 0 on a virtual function.
struct sorvel_mbx_operations {
  int32_t (*init_params)(sorvel_hw*);
  int32_t (*read)(sorvel_hw*, uint32_t* message, uint16_t words, uint16_t mbx_id);
  int32_t (*write)(sorvel_hw*, uint32_t* message, uint16_t words, uint16_t mbx_id);
  int32_t (*read_posted)(sorvel_hw*, uint32_t* message, uint16_t words, uint16_t mbx_id);
  int32_t (*write_posted)(sorvel_hw*, uint32_t* message, uint16_t words, uint16_t mbx_id);
  int32_t (*check_for_msg)(sorvel_hw*, uint16_t mbx_id);  // 0 when a message waits
  int32_t (*check_for_ack)(sorvel_hw*, uint16_t mbx_id);  // 0 when an acknowledgement waits
  int32_t (*check_for_rst)(sorvel_hw*, uint16_t mbx_id);  // 0 when a reset was signalled
};
static_assert(sizeof(sorvel_mbx_operations) == 8 * sizeof(void*));

// ---- Parts of the record
// -------------------------------------------------------------------------
struct sorvel_mac_info {
  sorvel_mac_operations ops;
  uint8_t addr[6];       // current station address (receive address 0)
  uint8_t perm_addr[6];  // permanent station address
  sorvel_mac_type type;
  uint32_t collision_delta;
  uint32_t ledctl_default;
  uint32_t ledctl_mode1;
  uint32_t ledctl_mode2;
  uint32_t mc_filter_type;
  uint32_t tx_packet_delta;
  uint32_t txcw;
  uint16_t current_ifs_val;
  uint16_t ifs_max_val;
  uint16_t ifs_min_val;
  uint16_t ifs_ratio;
  uint16_t ifs_step_size;
  uint16_t mta_reg_count;
  uint16_t uta_reg_count;
  uint32_t mta_shadow[128];
  uint16_t rar_entry_count;
  uint8_t forced_speed_duplex;  // 1 10/half, 2 10/full, 4 100/half, 8 100/full
  bool adaptive_ifs;
  bool has_fwsm;
  bool arc_subsystem_valid;
  bool asf_firmware_present;
  bool autoneg;
  bool autoneg_failed;
  bool disable_hw_init_bits;
  bool get_link_status;
  bool in_ifs_mode;
  bool report_tx_early;
  sorvel_serdes_link_state serdes_link_state;
  bool serdes_has_link;
  bool tx_pkt_filtering;
  bool alt_phy_board;  // FPGA prototype boards
  uint32_t max_frame_size;
  sorvel_thermal_sensor_data thermal_sensor_data;
};

struct sorvel_fc_info {
  uint32_t high_water;
  uint32_t low_water;
  uint16_t pause_time;
  uint16_t refresh_time;
  bool send_xon;
  bool strict_ieee;
  sorvel_fc_mode current_mode;
  sorvel_fc_mode requested_mode;
};

struct sorvel_phy_info {
  sorvel_phy_operations ops;
  sorvel_phy_type type;
  sorvel_1000t_rx_status local_rx;
  sorvel_1000t_rx_status remote_rx;
  sorvel_ms_type ms_type;
  sorvel_ms_type prior_ms_type;
  sorvel_rev_polarity cable_polarity;
  sorvel_smart_speed smart_speed;
  uint32_t addr;
  uint32_t id;
  uint32_t reset_delay_us;
  uint32_t revision;
  sorvel_media_type media_type;
  uint16_t autoneg_advertised;
  uint16_t autoneg_mask;
  uint16_t cable_length;  // metres, 255 undefined
  uint16_t max_cable_length;
  uint16_t min_cable_length;
  uint8_t mdix;  // 0 automatic, 1 MDI, 2 MDI-X, 3 automatic restricted
  bool disable_polarity_correction;
  bool is_mdix;
  bool polarity_correction;
  bool reset_disable;  // never reset the PHY
  bool speed_downgraded;
  bool autoneg_wait_to_complete;
};

struct sorvel_nvm_info {
  sorvel_nvm_operations ops;
  sorvel_nvm_type type;
  sorvel_nvm_override override;
  uint32_t flash_bank_size;
  uint32_t flash_base_addr;
  uint32_t write_delay_ms;
  uint16_t word_size;
  uint16_t delay_usec;
  uint16_t address_bits;
  uint16_t opcode_bits;
  uint16_t page_size;
};

struct sorvel_bus_info {
  sorvel_bus_type type;
  sorvel_bus_speed speed;
  sorvel_bus_width width;
  uint16_t func;
  uint16_t pci_cmd_word;
};

struct sorvel_mbx_info {
  sorvel_mbx_operations ops;
  uint32_t msgs_tx;
  uint32_t msgs_rx;
  uint32_t acks;
  uint32_t reqs;
  uint32_t rsts;
  uint32_t timeout;  // polls per posted operation; 0 disables posted operations
  uint32_t usec_delay;
  uint16_t size;  // 32-bit words
};

// ---- Per-family parts (one live member, chosen by mac.type)
// --------------------------------------
struct sorvel_dev_spec_g101 {
  bool dma_fairness;
};

struct sorvel_dev_spec_g102 {
  uint32_t tbi_compatibility;  // bit 0 TBI compatibility on, bit 1 store-bad-packets active
  bool init_phy_disabled;
};

struct sorvel_dev_spec_g109 {
  sorvel_dsp_config dsp_config;
  sorvel_ffe_config ffe_config;
  uint32_t tx_fifo_head;
  uint32_t tx_fifo_start;
  uint32_t tx_fifo_size;
  uint16_t dsp_reset_counter;
  uint16_t spd_default;
  bool phy_init_script;
  bool ttl_workaround;
};

struct sorvel_dev_spec_g113 {
  bool laa_is_present;
  uint32_t smb_counter;
};

struct sorvel_dev_spec_g118 {
  bool mdic_page_check;
};

struct sorvel_dev_spec_h119lan {
  bool nolink_workaround;  // the interconnect's lock-loss workaround is enabled
  sorvel_shadow_ram shadow_ram[SORVEL_SHADOW_RAM_WORDS];
  bool nvm_k1_enabled;
  bool eee_disable;
  uint16_t eee_lp_ability;
};

struct sorvel_dev_spec_g126 {
  bool sgmii_mode;
  bool full_device_reset;
  bool eee_off;
  bool sfp_plugged;
  bool smbi_clear_once;
  uint32_t mtu_bytes;
  uint8_t sfp_eth_compliance;
  uint8_t active_media_port;  // 0 none, 1 copper, 2 other
  bool media_port_switched;
};

struct sorvel_dev_spec_vf {
  uint32_t vf_number;
  uint32_t v2p_mailbox;  // read-to-clear bits of the VF mailbox control register
};

union sorvel_dev_spec {
  sorvel_dev_spec_g101 g101;
  sorvel_dev_spec_g102 g102;
  sorvel_dev_spec_g109 g109;
  sorvel_dev_spec_g113 g113;
  sorvel_dev_spec_g118 g118;
  sorvel_dev_spec_h119lan h119lan;
  sorvel_dev_spec_g126 g126;
  sorvel_dev_spec_vf vf;
};
// The chipset member with its shadow RAM is the largest.
static_assert(sizeof(sorvel_dev_spec) < sizeof(sorvel_dev_spec_h119lan) + alignof(sorvel_dev_spec));

// ---- The record
// ----------------------------------------------------------------------------------
struct sorvel_hw {
  HWQ_ADAPTER_HANDLE adapter;  // every library register, port and PCI call goes through it
  void* hw_addr;               // mapped MAC registers (BAR 0); set-up refuses a null one
  void* flash_address;         // mapped chipset flash controller window
  uint64_t io_base;            // I/O-port base of the register window, 0 when none
  sorvel_mac_info mac;
  sorvel_fc_info fc;
  sorvel_phy_info phy;
  sorvel_nvm_info nvm;
  sorvel_bus_info bus;
  sorvel_mbx_info mbx;
  sorvel_mng_cookie mng_cookie;
  sorvel_dev_spec dev_spec;
  uint16_t device_id;
  uint16_t subsystem_vendor_id;  // configuration offset 0x2C
  uint16_t subsystem_device_id;  // configuration offset 0x2E
  uint16_t vendor_id;
  uint8_t revision_id;
};

// ---- Trace conventions
// --------------------------------------------------------------------------- Entry traces
// "Entering %s\n" go out at the entry mask; every other message at the message mask, beginning with
// the reporting function's name.
inline constexpr HWQ_DEBUG_MASK SORVEL_DEBUG_ENTRY = 0x00010000;
inline constexpr HWQ_DEBUG_MASK SORVEL_DEBUG_MESSAGE = 0x00000040;
