// The 40 GbE shared code's records: the admin-queue descriptor, the rings and their memory, the
// NVM state, the link status and the hardware record `dumra_hw` that every shared-code function
// takes first. Fields are in the order the module context relies on; every record is allocated
// zero-filled.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_types.h"

// MAC types of the shared code.
enum dumra_mac_type : uint32_t {
  dumra_mac_unknown = 0,
  dumra_mac_q102 = 2,
  dumra_mac_q102_vf = 3,
  dumra_mac_q104 = 4,
  dumra_mac_q104_vf = 5,
  dumra_mac_generic = 6,
};

// Admin-queue descriptor: 32 bytes, little-endian, as the firmware reads and writes it.
struct dumra_aq_desc {
  uint16_t flags;
  uint16_t opcode;
  uint16_t datalen;
  uint16_t retval;
  uint32_t cookie_high;
  uint32_t cookie_low;
  uint8_t params[16];  // param 0/1 and addr high/low; command layouts place bytes here
};
static_assert(sizeof(dumra_aq_desc) == 32);
static_assert(offsetof(dumra_aq_desc, opcode) == 2);
static_assert(offsetof(dumra_aq_desc, datalen) == 4);
static_assert(offsetof(dumra_aq_desc, retval) == 6);
static_assert(offsetof(dumra_aq_desc, cookie_high) == 8);
static_assert(offsetof(dumra_aq_desc, cookie_low) == 12);
static_assert(offsetof(dumra_aq_desc, params) == 16);

// Descriptor flags.
inline constexpr uint16_t DUMRA_AQ_FLAG_DD = 0x0001;
inline constexpr uint16_t DUMRA_AQ_FLAG_CMP = 0x0002;
inline constexpr uint16_t DUMRA_AQ_FLAG_ERR = 0x0004;
inline constexpr uint16_t DUMRA_AQ_FLAG_LB = 0x0200;  // buffer larger than 512 bytes
inline constexpr uint16_t DUMRA_AQ_FLAG_RD = 0x0400;  // buffer carries data to the firmware
inline constexpr uint16_t DUMRA_AQ_FLAG_BUF = 0x1000;
inline constexpr uint16_t DUMRA_AQ_FLAG_SI = 0x2000;  // set by the default fill

struct dumra_dma_mem {
  void* va;
  uint64_t pa;
  uint32_t size;
};

struct dumra_virt_mem {
  void* va;
  uint32_t size;
};

// The lock of the rings; the shared code's lock operations do nothing (callers are serialised
// per adapter by the library).
struct dumra_spinlock {
  uint32_t unused;
};

typedef void (*dumra_aq_callback)(struct dumra_hw* hw, dumra_aq_desc* desc);

// One per send slot.
struct dumra_aq_cmd_details {
  dumra_aq_callback callback;
  uint64_t cookie;
  uint16_t flags_ena;
  uint16_t flags_dis;
  bool async;
  bool postpone;
  uint8_t unused[2];
  dumra_aq_desc* wb_desc;
};
static_assert(sizeof(dumra_aq_cmd_details) == 32);

struct dumra_arq_event {
  dumra_aq_desc desc;
  uint16_t msg_len;
  uint16_t buf_len;
  uint8_t* msg_buf;
};

struct dumra_adminq_ring {
  dumra_virt_mem buffer_list;
  dumra_dma_mem ring_memory;
  dumra_virt_mem details_memory;
  dumra_dma_mem* buffers;
  uint16_t count;
  uint16_t next_to_use;
  uint16_t next_to_clean;
  uint32_t head_register;
  uint32_t tail_register;
  uint32_t length_register;
  uint32_t base_high_register;
  uint32_t base_low_register;
  uint16_t count_at_alloc;  // entries whose buffers the buffer list describes
};

struct dumra_adminq_info {
  dumra_adminq_ring receive_ring;
  dumra_adminq_ring send_ring;
  uint32_t send_timeout;  // 1 ms polls of a synchronous command
  uint16_t receive_entries;
  uint16_t send_entries;
  uint16_t receive_buffer_size;
  uint16_t send_buffer_size;
  uint16_t fw_major;
  uint16_t fw_minor;
  uint32_t fw_build;
  uint16_t api_major;
  uint16_t api_minor;
  dumra_spinlock send_lock;
  dumra_spinlock receive_lock;
  uint32_t last_send_status;
  uint32_t last_receive_status;
  bool use_tools_queue;
  bool accept_any_api;
};

struct dumra_link_status {
  uint32_t phy_type;
  uint32_t link_speed;
  uint8_t link_info;
  uint8_t an_info;
  uint8_t ext_info;
  uint8_t loopback;
  uint8_t lse_enable;
  uint8_t unused1;
  uint16_t max_frame_size;
  uint8_t crc_enable;
  uint8_t pacing;
  uint8_t unused2;
  uint8_t phy_config_copy[3];
};
static_assert(sizeof(dumra_link_status) == 24);

// A configuration block that a whole-image write carries over from the device (or a current
// image) into the new image. Laid out as the library's block record, which callers pass in.
struct dumra_protected_block {
  uint32_t word_offset;   // the block's first word, or the word holding its address
  uint32_t type;          // 0x40 or 0x80; callers select blocks by a mask of these bits
  bool is_pointer;        // word_offset holds a pointer to the block
  uint32_t block_offset;  // words from the pointed address to the first kept word
  uint32_t size;          // words; 0 = taken from the block itself, or an absent block
  uint16_t mask;          // bits of each word taken from `data`; the others keep the target's
  uint16_t* data;         // `size` words, owned by the caller
};
static_assert(sizeof(dumra_protected_block) == 32);

// The shadow RAM size is kept in 32 bits: a size exponent of 7 means 65,536 words, which a 16-bit
// field would hold as 0.
struct dumra_nvm_info {
  uint64_t semaphore_deadline;  // global-timer microseconds at which the ownership runs out
  uint32_t timeout;             // milliseconds
  uint32_t sr_size;             // words
  bool blank_nvm_mode;
};

// A VSI as the switch commands exchange it: a 16-byte head and the 128-byte information block
// that is the commands' buffer.
struct dumra_vsi_context {
  uint16_t seid;
  uint16_t uplink_seid;
  uint16_t reply_word2;
  uint16_t reply_word4;
  uint16_t reply_word6;
  uint16_t flags;
  uint8_t pf_num;
  uint8_t vf_num;
  uint8_t connection_type;
  uint8_t reserved;
  uint8_t info[128];
};
static_assert(sizeof(dumra_vsi_context) == 144);

// A capability list parsed: the device's (list 0x000B) or the function's (list 0x000A). Values
// are named after the capability that fills them; flags are set by the parser, never cleared.
struct dumra_hw_capabilities {
  uint32_t value_01, value_02, value_03, value_04;
  uint32_t valid_functions;  // 0x05: bit map of the device's functions
  bool flag_12, flag_14, flag_15, flag_16, flag_18;
  bool fcoe;  // 0x21 (cleared again after every parse)
  bool flag_22;
  bool speed_duplex_locked;  // 0xF1
  bool lock_companion;
  uint32_t lock_logical, lock_physical;
  bool flag_f2, flag_46, flag_51;
  bool cap_45;
  uint32_t cap_45_number, cap_45_logical;
  bool rss;  // 0x40
  uint32_t rss_table_size;
  uint32_t rss_table_entry_width;
  bool pin_available[30];  // 0x61, by pin number
  bool pin_bits_b[30];     // 0x62
  uint32_t cap_13_number, cap_13_logical;
  uint32_t value_17;
  uint32_t num_rx_qp;   // 0x41
  uint32_t num_tx_qp;   // 0x42
  uint32_t base_queue;  // 0x41 or 0x42: physical id
  uint32_t value_43, value_44;
  uint32_t mdio_port_num;   // 0x63: physical id
  uint32_t mdio_port_mode;  // 0x63: logical id
  uint8_t state;            // 5 once parsed
  uint32_t cap_18_logical, cap_18_physical;
  uint64_t value_64;
};

// The host memory cache's state (its rows, segments and pages are in dumra_hmc.h).
struct dumra_hmc_object;
struct dumra_hmc_segment;
struct dumra_hmc_info {
  uint32_t signature;
  uint8_t hmc_fn_id;
  uint16_t first_sd_index;
  dumra_hmc_object* hmc_obj;
  dumra_virt_mem hmc_obj_virt_mem;
  dumra_virt_mem sd_table_virt_mem;
  uint32_t sd_count;
  uint32_t sd_use_count;
  dumra_hmc_segment* sd_entry;
};

struct dumra_hw {
  void* hw_addr;
  HWQ_ADAPTER_HANDLE back;
  dumra_link_status link_info;
  dumra_link_status link_info_old;
  bool get_link_info;
  uint32_t media_type;
  uint32_t phy_types;
  dumra_mac_type mac_type;
  bool is_fpga;
  uint16_t bus_func;
  uint16_t bus_device;
  dumra_nvm_info nvm;
  uint16_t nvm_version;
  uint32_t eetrack;
  uint32_t oem_version;
  uint32_t fc_current_mode;
  uint32_t fc_requested_mode;
  uint16_t device_id;
  uint16_t vendor_id;
  uint16_t subsystem_device_id;
  uint16_t subsystem_vendor_id;
  uint8_t revision_id;
  uint8_t port;
  bool adapter_stopped;
  dumra_hw_capabilities dev_caps;
  dumra_hw_capabilities func_caps;
  uint8_t pf_id;
  uint16_t partition_id;
  uint16_t num_partitions;
  uint16_t num_ports;
  dumra_adminq_info aq;
  dumra_hmc_info hmc;
  uint32_t debug_mask;
  // The PCI Express bus as dumra_set_bus_info decodes it.
  uint32_t bus_speed;  // MT/s: 2500, 5000, 8000, or 0
  uint32_t bus_width;  // lanes: 1, 2, 4, 8, or 0
  uint32_t bus_type;   // 3: PCI Express
};
