// The switch host-interface shared code's records: the hardware record `pelst_hw` with its MAC
// and virtualisation operation tables, the mailbox record and its word queues, the TLV message
// types, the statistics block and the PF's per-VF record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_types.h"

struct pelst_hw;
struct pelst_mbx_info;

// ---- Result codes
// ---------------------------------------------------------------------------------
inline constexpr int32_t PELST_SUCCESS = 0;
inline constexpr int32_t PELST_ERR_UNSUPPORTED_DEVICE = -1;
inline constexpr int32_t PELST_ERR_BAD_ARGUMENT = -2;
inline constexpr int32_t PELST_ERR_QUEUES_BUSY = -4;
inline constexpr int32_t PELST_ERR_NEEDS_RESET = -5;
inline constexpr int32_t PELST_ERR_STILL_ACTIVE = -6;
inline constexpr int32_t PELST_ERR_RESET_INCOMPLETE = -7;
inline constexpr int32_t PELST_ERR_BAD_MAC = -8;
inline constexpr int32_t PELST_ERR_VALUE_MISMATCH = -9;
inline constexpr int32_t PELST_NOT_IMPLEMENTED = 0x7FFFFFFF;

inline constexpr int32_t PELST_MBX_BAD_CRC = -497;
inline constexpr int32_t PELST_MBX_BAD_RESERVED = -498;
inline constexpr int32_t PELST_MBX_BUSY = -500;
inline constexpr int32_t PELST_MBX_TOO_BIG = -501;
inline constexpr int32_t PELST_MBX_BAD_TYPE = -503;
inline constexpr int32_t PELST_MBX_BAD_VERSION = -504;
inline constexpr int32_t PELST_MBX_BAD_HEAD = -506;
inline constexpr int32_t PELST_MBX_BAD_TAIL = -507;
inline constexpr int32_t PELST_MBX_NO_ROOM = -509;
inline constexpr int32_t PELST_MBX_NOT_OPEN = -511;

enum pelst_mac_type : uint32_t { PELST_MAC_UNKNOWN = 0, PELST_MAC_PF = 1, PELST_MAC_VF = 2 };

// ---- TLV messages
// --------------------------------------------------------------------------------- A message is an
// array of little-endian 32-bit words: a header, then attributes.
typedef uint32_t pelst_tlv_msg;
inline constexpr uint32_t PELST_TLV_RESULTS = 32;  // attribute ids a rule table can name

enum pelst_tlv_attr_kind : uint32_t {
  PELST_ATTR_STRING = 0,
  PELST_ATTR_MAC = 1,
  PELST_ATTR_FLAG = 2,
  PELST_ATTR_UINT = 3,
  PELST_ATTR_SINT = 4,
  PELST_ATTR_STRUCT = 5,
  PELST_ATTR_NEST = 6,
};

struct pelst_tlv_attr_rule {
  uint32_t id;  // 0xFFFFFFFF ends a table
  uint32_t kind;
  uint16_t length;
};

// A handler gets the attribute headers indexed by id (null when absent).
typedef int32_t (*pelst_msg_handler_fn)(pelst_hw* hw, const pelst_tlv_msg** results,
                                        pelst_mbx_info* mbx);
struct pelst_msg_handler {
  uint32_t id;  // 0xFFFFFFFF: the catch-all entry that ends a table
  const pelst_tlv_attr_rule* rules;
  pelst_msg_handler_fn handler;
};

// ---- Mailboxes
// ------------------------------------------------------------------------------------
struct pelst_word_fifo {
  uint32_t* buffer;
  uint16_t head;  // free-running read counter
  uint16_t tail;  // free-running write counter
  uint16_t size;  // a power of two
};

struct pelst_mbx_operations {
  int32_t (*connect)(pelst_hw* hw, pelst_mbx_info* mbx);
  void (*disconnect)(pelst_hw* hw, pelst_mbx_info* mbx);
  bool (*rx_ready)(pelst_hw* hw, pelst_mbx_info* mbx);
  bool (*tx_ready)(pelst_hw* hw, pelst_mbx_info* mbx, uint16_t size);
  bool (*tx_complete)(pelst_hw* hw, pelst_mbx_info* mbx);
  int32_t (*enqueue_tx)(pelst_hw* hw, pelst_mbx_info* mbx, const pelst_tlv_msg* msg);
  int32_t (*process)(pelst_hw* hw, pelst_mbx_info* mbx);
  int32_t (*register_handlers)(pelst_hw* hw, pelst_mbx_info* mbx,
                               const pelst_msg_handler* handlers);
};

inline constexpr uint16_t PELST_MBX_TX_WORDS = 512;
inline constexpr uint16_t PELST_MBX_RX_WORDS = 128;

enum pelst_mbx_state : uint32_t {
  PELST_STATE_CLOSED = 0,
  PELST_STATE_CONNECT = 1,
  PELST_STATE_OPEN = 2,
  PELST_STATE_DISCONNECT = 3,
};

struct pelst_mbx_info {
  pelst_mbx_operations ops;
  const pelst_msg_handler* handlers;
  pelst_word_fifo rx;
  pelst_word_fifo tx;
  uint32_t timeout;      // enqueue retries; 0 means timed out
  uint32_t retry_delay;  // microseconds between enqueue retries
  uint32_t ctrl_reg;
  uint32_t mem_base;  // this side's header word
  uint32_t ctrl_pending;
  uint32_t header;  // the peer's header just read, then the header to write
  uint16_t max_msg_words;
  uint16_t window_len;
  uint16_t tx_index;
  uint16_t tx_inflight;
  uint16_t tx_pulled;
  uint16_t rx_index;
  uint16_t rx_received;
  uint16_t rx_partial;
  uint16_t local_crc;   // switch manager: local version
  uint16_t remote_crc;  // switch manager: remote version
  uint32_t state;
  uint32_t test_result;
  uint64_t tx_busy;
  uint64_t tx_dropped;
  uint64_t tx_messages;
  uint64_t tx_words;
  uint64_t tx_mem_writes;
  uint64_t rx_messages;
  uint64_t rx_words;
  uint64_t rx_mem_reads;
  uint64_t rx_parse_errors;
  uint32_t tx_buffer[PELST_MBX_TX_WORDS];
  uint32_t rx_buffer[PELST_MBX_RX_WORDS];
};

// ---- Statistics
// -----------------------------------------------------------------------------------
struct pelst_counter {
  uint64_t count;
  uint32_t base_low;
  uint32_t base_high;  // 32-bit counters: the owner mark
};
static_assert(sizeof(pelst_counter) == 16);

struct pelst_queue_counters {
  pelst_counter tx_bytes;    // 48-bit
  pelst_counter tx_packets;  // 32-bit; base_high: transmit owner mark
  pelst_counter rx_bytes;    // 48-bit
  pelst_counter rx_packets;  // 32-bit; base_high: receive owner mark
  pelst_counter rx_drops;    // 32-bit
};
static_assert(sizeof(pelst_queue_counters) == 80);

inline constexpr uint32_t PELST_GLOBAL_COUNTERS = 8;
inline constexpr uint32_t PELST_STATS_QUEUES = 128;
struct pelst_stats_block {
  pelst_counter global[PELST_GLOBAL_COUNTERS];
  pelst_queue_counters queues[PELST_STATS_QUEUES];
};
static_assert(sizeof(pelst_stats_block) == 10368);
static_assert(offsetof(pelst_stats_block, queues) == 128);

// ---- Records of the operations
// ----------------------------------------------------------------------
struct pelst_bus_state {
  uint32_t speed;    // 2500, 5000, 8000; 0 unknown
  uint32_t width;    // 1, 2, 4, 8 lanes; 0 unknown
  uint32_t payload;  // 1 = 128, 2 = 256, 3 = 512 bytes; 0 unknown
};

struct pelst_dglort_decoder {
  uint16_t lport_base;
  uint16_t queue_base;
  uint8_t vsi_base;
  uint8_t index;
  uint8_t rss_bits;
  uint8_t pc_bits;
  uint8_t vsi_bits;
  uint8_t queue_bits;
  uint8_t shared_bits;
  uint8_t inner_rss;
};

struct pelst_fault_record {
  uint64_t address;
  uint32_t specinfo;
  uint8_t type;
  uint8_t function;  // 0 the PF, VF number + 1 otherwise
};

// The switch manager's error report (attribute 0 of its replies, 28 bytes on the wire).
struct pelst_sm_error_record {
  uint32_t status;
  uint32_t values[6];  // three 8-byte values, each low word first
};
static_assert(sizeof(pelst_sm_error_record) == 28);

// The PF's record of one VF; the mailbox comes first, so that the VF-message handlers find the
// record from the mailbox they are called with.
struct pelst_vf_record {
  pelst_mbx_info mbx;
  int32_t rate;
  uint16_t lport;
  uint16_t switch_vid;
  uint16_t forced_vid;
  uint8_t mac[6];
  uint8_t vsi;
  uint8_t index;
  uint8_t flags;  // bits 0-3 allowed xcast modes; bits 4-7 the mode set (bit 4 + mode)
};

// ---- Operation tables
// ---------------------------------------------------------------------------------
struct pelst_mac_operations {
  int32_t (*reset_hw)(pelst_hw* hw);
  int32_t (*init_hw)(pelst_hw* hw);
  int32_t (*start_hw)(pelst_hw* hw);
  int32_t (*stop_hw)(pelst_hw* hw);
  int32_t (*get_bus_info)(pelst_hw* hw);
  int32_t (*get_host_state)(pelst_hw* hw, bool* host_ready);
  bool (*is_slot_appropriate)(pelst_hw* hw);
  int32_t (*update_vlan)(pelst_hw* hw, uint32_t vlan, uint8_t vsi, bool set);
  int32_t (*read_mac_addr)(pelst_hw* hw);
  int32_t (*update_uc_addr)(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                            bool add, uint8_t flags);
  int32_t (*update_mc_addr)(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                            bool add);
  int32_t (*update_xcast_mode)(pelst_hw* hw, uint16_t lport, uint8_t mode);
  int32_t (*update_int_moderator)(pelst_hw* hw);
  int32_t (*update_lport_state)(pelst_hw* hw, uint16_t lport, uint16_t count, bool enable);
  void (*update_hw_stats)(pelst_hw* hw, pelst_stats_block* stats);
  void (*rebind_hw_stats)(pelst_hw* hw, pelst_stats_block* stats);
  int32_t (*configure_dglort_map)(pelst_hw* hw, const pelst_dglort_decoder* decoder);
  void (*set_dma_mask)(pelst_hw* hw, uint64_t mask);
  int32_t (*get_fault)(pelst_hw* hw, int kind, pelst_fault_record* fault);
};

struct pelst_iov_operations {
  int32_t (*assign_resources)(pelst_hw* hw, uint16_t vf_count, uint16_t pool_count);
  int32_t (*configure_tc)(pelst_hw* hw, uint16_t vf, int32_t rate);
  int32_t (*assign_int_moderator)(pelst_hw* hw, uint16_t vf);
  int32_t (*assign_default_mac_vlan)(pelst_hw* hw, pelst_vf_record* vf);
  int32_t (*reset_resources)(pelst_hw* hw, pelst_vf_record* vf);
  int32_t (*set_lport)(pelst_hw* hw, pelst_vf_record* vf, uint16_t offset, uint8_t flags);
  void (*reset_lport)(pelst_hw* hw, pelst_vf_record* vf);
  int32_t (*update_stats)(pelst_hw* hw, pelst_queue_counters* queues, uint16_t vf);
  int32_t (*report_timestamp)(pelst_hw* hw, pelst_vf_record* vf, uint64_t timestamp);
};

// ---- The hardware record
// ------------------------------------------------------------------------------
struct pelst_hw {
  void* reg_base;  // null: the device is gone
  HWQ_ADAPTER_HANDLE adapter;
  pelst_mac_operations mac_ops;
  uint32_t mac_type;
  uint8_t addr[6];
  uint8_t perm_addr[6];
  uint16_t default_vid;
  uint16_t msix_vector_limit;
  uint16_t queue_limit;
  uint8_t vlan_override;
  uint8_t host_state_pending;
  uint8_t tx_ready;
  uint32_t lport_map;  // mask << 16 | base; 0xFFFF: no logical ports
  uint8_t moderator_scale;
  pelst_bus_state bus;
  pelst_bus_state bus_caps;
  pelst_iov_operations iov_ops;
  uint16_t vf_limit;
  uint16_t vf_count;
  uint16_t pool_count;
  pelst_mbx_info mbx;
  pelst_sm_error_record sm_error;
  uint16_t device_id;
  uint16_t vendor_id;
  uint16_t subsystem_device_id;
  uint16_t subsystem_vendor_id;
  uint8_t revision_id;
  uint8_t emulation_mode;
};
