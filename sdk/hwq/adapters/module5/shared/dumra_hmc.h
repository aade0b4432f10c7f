// The host memory cache: the per-queue state the MAC keeps in host memory, laid out by object type
// in one private space of the function and backed by 2 MB segments (one direct block, or a page of
// 512 page pointers and 4 KB pages); and the queue context images packed into its objects.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dumra_type.h"

// ---- Result codes
// --------------------------------------------------------------------------------
enum : int32_t {
  // Failures are negative and 0 is success: the queue context functions test only for a nonzero
  // result and hand the code back unchanged.
  DUMRA_ERR_BAD_PTR = -19,
  DUMRA_ERR_INVALID_SD_INDEX = -45,
  DUMRA_ERR_INVALID_PAGE_DESC_INDEX = -46,
  DUMRA_ERR_INVALID_SD_TYPE = -47,
  DUMRA_ERR_INVALID_HMC_OBJ_INDEX = -49,
  DUMRA_ERR_INVALID_HMC_OBJ_COUNT = -50,
  DUMRA_ERR_HMC_STILL_REFERENCED = -63,
  DUMRA_ERR_HMC_NOT_PF = -64,
};

inline constexpr uint32_t DUMRA_HMC_SIGNATURE = 0x484D5347;

// Object types: 0 is the whole space.
enum : uint32_t {
  // These values index hmc_obj[] and enter the object register addresses as type - 1, so
  // renumbering them changes both. By that formula type 0 has no base and count registers of its
  // own.
  DUMRA_HMC_LAN_FULL = 0,
  DUMRA_HMC_LAN_TX = 1,
  DUMRA_HMC_LAN_RX = 2,
  DUMRA_HMC_FCOE_CTX = 3,
  DUMRA_HMC_FCOE_FILT = 4,
  // One past the last type, so an array indexed by type needs five slots, the one for the whole
  // space included.
  DUMRA_HMC_LAN_MAX = 5,
};

// Segment kinds.
enum : uint32_t {
  DUMRA_SD_TYPE_PAGED = 1,
  DUMRA_SD_TYPE_DIRECT = 2,
};

// Configuration models.
enum : uint32_t {
  DUMRA_HMC_MODEL_DIRECT_PREFERRED = 0,
  DUMRA_HMC_MODEL_DIRECT_ONLY = 1,
  DUMRA_HMC_MODEL_PAGED_ONLY = 2,
};

// The three sizes must agree: 512 pages of 0x1000 bytes make 0x200000. Byte offset 0x201000 in the
// space therefore falls in segment 1, page 1 of that segment, which is page 513 counted from the
// start.
inline constexpr uint32_t DUMRA_HMC_SEGMENT_BYTES = 0x200000;
inline constexpr uint32_t DUMRA_HMC_PAGE_BYTES = 0x1000;
inline constexpr uint32_t DUMRA_HMC_PAGES_PER_SEGMENT = 512;

// Registers (BAR 0).
inline constexpr uint32_t DUMRA_GLHMC_LANTXOBJSZ = 0xC2004;
inline constexpr uint32_t DUMRA_GLHMC_LANQMAX = 0xC2008;
inline constexpr uint32_t DUMRA_GLHMC_LANRXOBJSZ = 0xC200C;
inline constexpr uint32_t DUMRA_GLHMC_FCOEDDPOBJSZ = 0xC2010;
inline constexpr uint32_t DUMRA_GLHMC_FCOEMAX = 0xC2014;
inline constexpr uint32_t DUMRA_GLHMC_FCOEFOBJSZ = 0xC2018;
inline constexpr uint32_t DUMRA_GLHMC_FCOEFMAX = 0xC20D0;
inline constexpr uint32_t DUMRA_PFHMC_SDCMD = 0xC0000;
inline constexpr uint32_t DUMRA_PFHMC_SDDATALOW = 0xC0100;
inline constexpr uint32_t DUMRA_PFHMC_SDDATAHIGH = 0xC0200;
inline constexpr uint32_t DUMRA_PFHMC_PDINV = 0xC0300;
// Each type takes a 0x200 stride with its bases in the lower 0x100 bytes and its counts in the
// upper. Type 2 on PF 3 has its base at 0xC6200 + 0x200 + 0xC = 0xC640C and its count at 0xC650C.
inline constexpr uint32_t DUMRA_GLHMC_OBJBASE = 0xC6200;   // + 0x200 x (type - 1) + 4 x PF
inline constexpr uint32_t DUMRA_GLHMC_OBJCOUNT = 0xC6300;  // + 0x200 x (type - 1) + 4 x PF

struct dumra_hmc_object {
  uint64_t base;
  uint32_t max_cnt;
  uint32_t cnt;
  // Bytes in one object. dumra_zero_context_object clears this many, so it has to cover the whole
  // context image.
  uint64_t size;
};

struct dumra_hmc_page {
  uint32_t entry_type;  // 1
  dumra_dma_mem addr;
  uint32_t page_index;
  uint32_t ref_cnt;
  uint32_t sd_index;
  bool caller_supplied;
  bool valid;
};

// Backing for a segment split into pages. The 512 pointers fill one 4 KB page exactly, which
// leaves 8 bytes for each.
struct dumra_hmc_paged_part {
  dumra_dma_mem pd_page_addr;  // 512 page pointers
  dumra_hmc_page* pd_entry;
  dumra_virt_mem pd_entry_virt_mem;
  uint32_t ref_cnt;  // pages in use
};

struct dumra_hmc_direct_part {
  dumra_dma_mem addr;
  uint32_t sd_pd_index;
  uint32_t ref_cnt;
};

struct dumra_hmc_segment {
  uint32_t entry_type;
  bool valid;
  // The two parts share storage, so check entry_type before reading either. Both have a ref_cnt,
  // but at different offsets, and reading it through the wrong part yields bytes of some other
  // field.
  union {
    dumra_hmc_paged_part pd_table;
    dumra_hmc_direct_part bp;
  } u;
};

struct dumra_hmc_request {
  dumra_hmc_info* hmc_info;
  uint32_t rsrc_type;
  uint32_t start_idx;
  uint32_t count;
  uint32_t entry_type;
  uint64_t direct_mode_sz;  // 0 means one whole segment
};

// One field of a context image: where it sits in the host record and in the context.
struct dumra_ctx_ele_t {
  // The first two members count bytes in the host record, the last two count bits in the context.
  // The transmit qlen row has width 13 and lsb 161, so it fills bits 161 to 173 whatever its place
  // in the record.
  uint16_t offset;
  uint16_t size_of;
  // A width of 0 marks the end of a table, so no real row may use it.
  uint16_t width;
  uint16_t lsb;
};

// The transmit queue context, one field per context field (names of the fields the driver sets;
// the others are numbered as they come).
struct dumra_hmc_obj_txq {
  // Member order is free, because the table finds each member by offset. Packing keeps only as
  // many low bits as the context field has, without an error, so a one-bit flag must be 0 or 1: a
  // 2 would be stored as 0.
  uint16_t head;         // 0-12
  uint8_t new_context;   // 30
  // The low 7 address bits are not stored, so the ring must start on a 128-byte boundary. Address
  // 0x12345680 becomes 0x2468AD, and the 57 bits left hold the rest of a 64-bit address.
  uint64_t base;         // 32-88: ring physical address >> 7
  uint8_t fc_ena;        // 89
  uint8_t timesync_ena;  // 90
  uint8_t fd_ena;        // 91
  uint8_t alt_vlan_ena;  // 92
  uint16_t thead_wb;     // 128-140
  uint8_t cpuid;         // 96-103
  uint8_t head_wb_ena;   // 160
  // Thirteen bits hold at most 8191; 8192 would be packed as 0.
  uint16_t qlen;         // 161-173: ring length in descriptors
  uint8_t tphrdesc_ena;  // 174
  uint8_t tphrpacket_ena;  // 175
  uint8_t tphwdesc_ena;    // 176
  // Unlike base, this takes all 64 bits, unshifted.
  uint64_t head_wb_addr;   // 192-255
  uint32_t crc;            // 896-927
  uint16_t rdylist;        // 980-989
  uint8_t rdylist_act;     // 990
  uint16_t f19;            // 13-25
  uint8_t f20, f21, f22, f23;     // 26..29
  uint8_t f24, f25, f26, f27;     // 384-390, 391-392, 393-394, 395-398
  uint16_t f28, f29;              // 399-414, 415-430
  uint8_t f30, f31, f32, f33;     // 453, 454, 456-457, 458
  uint32_t f34, f35;              // 478-495, 498-511
  uint8_t f36, f37, f38, f39, f40, f41;  // 512..517
  uint16_t f42;                   // 518-527
  uint32_t f43;                   // 528-545
  uint8_t f44, f45;               // 546-548, 549-551
  uint16_t f46, f47;              // 552-567, 568-583
  uint8_t f48;                    // 584-591
  uint32_t f49;                   // 592-613
  uint16_t f50;                   // 614-629
  uint64_t f51, f52, f53;         // 640-703, 704-767, 768-831
  uint16_t f54, f55, f56;         // 832-841, 842-851, 852-861
  uint64_t f57;                   // 928-979
};

// The receive queue context.
struct dumra_hmc_obj_rxq {
  uint16_t head;     // 0-12
  // The host member has 16 bits but the context only 8, so values above 255 lose their upper part.
  uint16_t cpuid;    // 13-20
  uint64_t base;     // 32-88: ring physical address >> 7
  uint16_t qlen;     // 89-101: ring length in descriptors
  // A 2048-byte buffer is stored as 16. Seven bits reach 127, or 16256 bytes, and sizes that are
  // not a multiple of 128 are rounded down by the shift.
  uint16_t dbuff;    // 102-108: data buffer size >> 7
  uint16_t hbuff;    // 109-113
  uint8_t dtype;     // 114-115
  uint8_t dsize;     // 116
  uint8_t crcstrip;  // 117
  uint8_t fc_ena;    // 118
  uint8_t l2tsel;    // 119
  uint8_t hsplit_0;  // 120-123
  uint8_t hsplit_1;  // 124-125
  uint8_t showiv;    // 127
  // Fourteen bits, so 16383 is the largest value that survives packing.
  uint32_t rxmax;    // 174-187
  uint8_t tphrdesc_ena;  // 193
  uint8_t tphwdesc_ena;  // 194
  uint8_t tphdata_ena;   // 195
  uint8_t tphhead_ena;   // 196
  uint16_t lrxqthresh;   // 198-200
  uint8_t prefena;       // 201
  uint16_t f22;          // 132-147
  uint16_t f23;          // 148-163
  uint8_t f24;           // 128-131
};

extern "C" {

int32_t dumra_init_lan_hmc(dumra_hw* hw, uint32_t txq_num, uint32_t rxq_num, uint32_t fcoe_cntx_num,
                           uint32_t fcoe_filt_num);
int32_t dumra_configure_lan_hmc(dumra_hw* hw, uint32_t model);
int32_t dumra_create_lan_hmc_object(dumra_hw* hw, dumra_hmc_request* info);
int32_t dumra_delete_lan_hmc_object(dumra_hw* hw, dumra_hmc_request* info);
int32_t dumra_free_lan_hmc(dumra_hw* hw);
// Stores the object's host address through object_base and reports failure by its return value,
// which callers must check before using the pointer.
int32_t dumra_hmc_get_object_va(dumra_hmc_info* hmc_info, uint8_t** object_base,
                                uint32_t rsrc_type, uint32_t obj_idx);
uint64_t dumra_calculate_lan_hmc_size(uint32_t txq_num, uint32_t rxq_num, uint32_t fcoe_cntx_num,
                                      uint32_t fcoe_filt_num);
uint64_t dumra_round_up_512(uint64_t value);

int32_t dumra_add_sd_table_entry(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t sd_index,
                                 uint32_t type, uint64_t direct_mode_sz);
int32_t dumra_add_pd_table_entry(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t pd_index,
                                 dumra_dma_mem* rsrc_pg);
int32_t dumra_remove_pd_bp(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx);
int32_t dumra_release_pd_page_entry(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx);
int32_t dumra_release_sd_bp_entry(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx);
int32_t dumra_clear_pd_page(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx, bool is_pf);
int32_t dumra_clear_sd_bp(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx, bool is_pf);
int32_t dumra_drop_pd_page(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx);
int32_t dumra_drop_sd_bp(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx);

// Queue contexts.
extern const dumra_ctx_ele_t dumra_hmc_txq_ce_info[];
extern const dumra_ctx_ele_t dumra_hmc_rxq_ce_info[];
// Changes only bits named by the table; all other context bits keep their old value. Zero the
// object first if its earlier contents are not wanted.
int32_t dumra_pack_context(uint8_t* context, const dumra_ctx_ele_t* ce_info, const void* host);
int32_t dumra_unpack_context(const uint8_t* context, const dumra_ctx_ele_t* ce_info, void* host);
int32_t dumra_zero_context_object(dumra_hmc_info* hmc_info, uint8_t* context, uint32_t type);
// The record is filled only when the return value is 0; if the object lookup fails, it is left
// untouched.
int32_t dumra_read_tx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue,
                                    dumra_hmc_obj_txq* s);
int32_t dumra_read_rx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue,
                                    dumra_hmc_obj_rxq* s);
int32_t dumra_zero_tx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue);
int32_t dumra_zero_rx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue);
int32_t dumra_write_tx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue,
                                     const dumra_hmc_obj_txq* s);
int32_t dumra_write_rx_queue_context(dumra_hmc_info* hmc_info, uint16_t queue,
                                     const dumra_hmc_obj_rxq* s);

}  // extern "C"
