// The 40 GbE shared code's entry points: result codes, the registers it names, the operating-system
// layer (registers, delays, memory, trace through the library), the admin queue and its commands,
// shared-code initialisation and the NVM layer.
#pragma once
#include <cstdint>

#include "dumra_type.h"
#include "hwq.h"
#include "hwq_services.h"

// ---- Result codes (0 is success) ----------------------------------------------------------------
enum : int32_t {
  DUMRA_ERR_GENERIC = -1,
  DUMRA_ERR_NVM_CHECKSUM = -2,
  DUMRA_ERR_CONFIG = -4,
  DUMRA_ERR_PARAM = -5,
  DUMRA_ERR_UNKNOWN_PHY = -7,
  DUMRA_ERR_DEVICE_NOT_SUPPORTED = -11,
  DUMRA_ERR_RESET_FAILED = -15,
  DUMRA_ERR_NO_MEMORY = -18,
  DUMRA_ERR_INVALID_SIZE = -26,
  DUMRA_ERR_QUEUE_EMPTY = -32,
  DUMRA_ERR_TIMEOUT = -37,
  DUMRA_ERR_AQ_ERROR = -53,
  DUMRA_ERR_AQ_TIMEOUT = -54,
  DUMRA_ERR_BUF_TOO_SHORT = -55,
  DUMRA_ERR_AQ_FULL = -56,
  DUMRA_ERR_AQ_NO_WORK = -57,
  DUMRA_ERR_NVM_BLANK_MODE = -59,
  DUMRA_ERR_NVM_NO_UPDATE = -60,
  DUMRA_ERR_NOT_READY = -63,
  DUMRA_ERR_FIRMWARE_API_VERSION = -65,
};

// ---- Registers (BAR 0) --------------------------------------------------------------------------
inline constexpr uint32_t DUMRA_PFGEN_PORTNUM = 0x1C0480;
inline constexpr uint32_t DUMRA_PF_FUNC_RID = 0x9C000;
inline constexpr uint32_t DUMRA_GLPCI_CAPSUP = 0xBE4A8;
inline constexpr uint32_t DUMRA_GLGEN_RSTCTL = 0xB8180;
inline constexpr uint32_t DUMRA_GLGEN_RSTAT = 0xB8188;
inline constexpr uint32_t DUMRA_GLNVM_ULD = 0xB6008;
inline constexpr uint32_t DUMRA_PFGEN_CTRL = 0x92400;
inline constexpr uint32_t DUMRA_GLNVM_GENS = 0xB6100;
inline constexpr uint32_t DUMRA_GLNVM_FLA = 0xB6108;
inline constexpr uint32_t DUMRA_GLNVM_SRCTL = 0xB6110;
inline constexpr uint32_t DUMRA_GLNVM_SRDATA = 0xB6114;
inline constexpr uint32_t DUMRA_GLVFGEN_TIMER = 0x881BC;
inline constexpr uint32_t DUMRA_TEST_CONTROL = 0x78E8C;
inline constexpr uint32_t DUMRA_TOOLS_ATQLEN = 0x80240;
inline constexpr uint32_t DUMRA_TOOLS_ATQBAL = 0x80040;
inline constexpr uint32_t DUMRA_TOOLS_ATQBAH = 0x80140;

// ---- Debug masks ---------------------------------------------------------------------------------
inline constexpr HWQ_DEBUG_MASK DUMRA_DEBUG_ENTRY = 0x10000;
inline constexpr HWQ_DEBUG_MASK DUMRA_DEBUG_MESSAGE = 0x40;

#define DUMRA_DEBUGFUNC(name) HwqDebugPrint(DUMRA_DEBUG_ENTRY, "Entering %s\n", name)

extern "C" {

// ---- Operating-system layer ------------------------------------------------------------------------
uint32_t dumra_rd32(dumra_hw* hw, uint32_t reg);
void dumra_wr32(dumra_hw* hw, uint32_t reg, uint32_t value);
void dumra_usec_delay(uint32_t microseconds);
void dumra_msec_delay(uint32_t milliseconds);
int32_t dumra_alloc_dma_memory(dumra_hw* hw, dumra_dma_mem* mem, uint32_t kind, uint32_t size,
                               uint32_t alignment);
int32_t dumra_free_dma_memory(dumra_hw* hw, dumra_dma_mem* mem);
int32_t dumra_alloc_memory(dumra_hw* hw, dumra_virt_mem* mem, uint32_t size);
int32_t dumra_free_memory(dumra_hw* hw, dumra_virt_mem* mem);
// Directions: 0 ordinary, 1 into DMA memory, 2 between DMA blocks, 3 out of DMA memory.
void dumra_copy_memory(void* destination, const void* source, uint32_t size, uint32_t direction);
// Kinds: 0 ordinary, 1 DMA memory.
void dumra_set_memory(void* pointer, uint8_t value, uint32_t size, uint32_t kind);
void dumra_lock_init(dumra_spinlock* lock);
void dumra_lock_acquire(dumra_spinlock* lock);
void dumra_lock_release(dumra_spinlock* lock);
void dumra_lock_destroy(dumra_spinlock* lock);
void dumra_debug_print(dumra_hw* hw, uint32_t trace_class, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- Admin queue --------------------------------------------------------------------------------
int32_t dumra_aq_init(dumra_hw* hw);
int32_t dumra_aq_shutdown(dumra_hw* hw);
int32_t dumra_aq_send_command(dumra_hw* hw, dumra_aq_desc* desc, void* buffer, uint16_t size,
                              dumra_aq_cmd_details* details);
uint16_t dumra_aq_clean_send_queue(dumra_hw* hw);
int32_t dumra_aq_receive_event(dumra_hw* hw, dumra_arq_event* event, uint16_t* pending);
void dumra_aq_fill_default_desc(dumra_aq_desc* desc, uint16_t opcode);
int32_t dumra_aq_queue_shutdown(dumra_hw* hw, bool unloading);
bool dumra_aq_send_queue_enabled(dumra_hw* hw);
void dumra_aq_reprogram_registers(dumra_hw* hw);
void dumra_aq_disable_queues(dumra_hw* hw);
void dumra_aq_dump(dumra_hw* hw, uint32_t trace_class, const dumra_aq_desc* desc,
                   const void* buffer, uint16_t size);
bool dumra_is_vf(const dumra_hw* hw);
void dumra_aq_select_registers(dumra_hw* hw);
int32_t dumra_aq_start_send_queue(dumra_hw* hw);
int32_t dumra_aq_start_receive_queue(dumra_hw* hw);
int32_t dumra_aq_stop_send_queue(dumra_hw* hw);
int32_t dumra_aq_stop_receive_queue(dumra_hw* hw);

// The module's send routine, through which every command goes.
int32_t _HwqDumraSendAqCommand(dumra_hw* hw, dumra_aq_desc* desc, void* buffer, uint16_t size,
                               dumra_aq_cmd_details* details);

// ---- Admin-queue commands -------------------------------------------------------------------------
int32_t dumra_aq_get_firmware_version(dumra_hw* hw, uint16_t* fw_major, uint16_t* fw_minor,
                                      uint32_t* fw_build, uint16_t* api_major,
                                      uint16_t* api_minor, dumra_aq_cmd_details* details);
int32_t dumra_aq_set_pf_context(dumra_hw* hw, uint8_t pf_id, dumra_aq_cmd_details* details);
int32_t dumra_aq_request_resource(dumra_hw* hw, uint16_t resource, uint16_t access,
                                  uint8_t number, uint64_t* time_left,
                                  dumra_aq_cmd_details* details);
int32_t dumra_aq_release_resource(dumra_hw* hw, uint16_t resource, uint8_t number,
                                  dumra_aq_cmd_details* details);
int32_t dumra_aq_read_nvm(dumra_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                          void* data, bool last_command, dumra_aq_cmd_details* details);
int32_t dumra_aq_erase_nvm(dumra_hw* hw, uint8_t module_pointer, uint32_t offset,
                           uint16_t length, bool last_command, dumra_aq_cmd_details* details);
int32_t dumra_aq_update_nvm(dumra_hw* hw, uint8_t module_pointer, uint32_t offset,
                            uint16_t length, void* data, bool last_command,
                            dumra_aq_cmd_details* details);
int32_t dumra_aq_read_register(dumra_hw* hw, uint32_t reg, uint64_t* value,
                               dumra_aq_cmd_details* details);
int32_t dumra_aq_discover_capabilities(dumra_hw* hw, void* buffer, uint16_t length,
                                       uint16_t* data_length, uint16_t type,
                                       dumra_aq_cmd_details* details);
void dumra_parse_capabilities(dumra_hw* hw, const void* list, uint32_t count, uint16_t type);
int32_t dumra_aq_read_nvm_config(dumra_hw* hw, uint8_t flags, void* data, uint16_t length,
                                 uint32_t field_id, uint16_t* count,
                                 dumra_aq_cmd_details* details);
int32_t dumra_aq_write_nvm_config(dumra_hw* hw, uint8_t flags, void* data, uint16_t length,
                                  uint16_t count, dumra_aq_cmd_details* details);
int32_t dumra_aq_add_udp_tunnel(dumra_hw* hw, uint16_t port, uint8_t type, uint8_t* index,
                                dumra_aq_cmd_details* details);
int32_t dumra_aq_del_udp_tunnel(dumra_hw* hw, uint8_t index, dumra_aq_cmd_details* details);

// Host version, post-update, VF messages, alternate RAM, register writes.
int32_t dumra_aq_report_host_version(dumra_hw* hw, const dumra_host_version* version,
                                     dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0720(dumra_hw* hw, dumra_aq_cmd_details* details);
int32_t dumra_aq_send_message(dumra_hw* hw, uint16_t vf, uint32_t cookie_high,
                              uint32_t cookie_low, void* message, uint16_t length,
                              dumra_aq_cmd_details* details);
int32_t dumra_aq_write_alt_ram(dumra_hw* hw, uint32_t address1, uint32_t value1,
                               uint32_t address2, uint32_t value2);
int32_t dumra_aq_write_alt_ram_indirect(dumra_hw* hw, uint32_t address, uint32_t* dwords,
                                        uint32_t count);
int32_t dumra_aq_read_alt_ram(dumra_hw* hw, uint32_t address1, uint32_t address2,
                              uint32_t* value1, uint32_t* value2);
int32_t dumra_aq_read_alt_ram_indirect(dumra_hw* hw, uint32_t address, uint32_t* dwords,
                                       uint32_t count);
int32_t dumra_aq_write_register(dumra_hw* hw, uint32_t reg, uint64_t value,
                                dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0904(dumra_hw* hw, uint8_t value, bool* out);
int32_t dumra_aq_cmd_0905(dumra_hw* hw, uint8_t value);
int32_t dumra_aq_cmd_0906(dumra_hw* hw);
int32_t dumra_aq_cmd_0a00(dumra_hw* hw, uint8_t first, uint8_t second, void* buffer,
                          uint16_t length, uint16_t* out2, uint16_t* out4,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0a01(dumra_hw* hw, bool flag, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0a02(dumra_hw* hw, uint8_t first, void* buffer, uint16_t length,
                          uint16_t value, uint16_t* data_length, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0a03(dumra_hw* hw, uint8_t first, void* buffer, uint16_t length,
                          uint16_t value2, uint16_t value4, uint16_t value6,
                          uint16_t* data_length, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0a04(dumra_hw* hw, uint8_t first, void* buffer, uint16_t length,
                          uint16_t value, uint16_t* data_length, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0a05(dumra_hw* hw, bool flag, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0a06(dumra_hw* hw, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0a07(dumra_hw* hw, void* buffer, uint16_t length,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0a08(dumra_hw* hw, void* buffer, uint16_t length,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0a09(dumra_hw* hw, bool flag, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_ff07(dumra_hw* hw, uint32_t value0, uint32_t value8, uint32_t value12,
                          uint32_t* out4, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_ff08(dumra_hw* hw, uint8_t value0, uint8_t value1, uint32_t value4,
                          void* buffer, uint16_t length, uint16_t* data_length, uint8_t* out1,
                          uint32_t* out4, dumra_aq_cmd_details* details);

// The internal switch: configuration, VSIs, VEBs, elements, filters, promiscuous settings.
int32_t dumra_aq_get_switch_config(dumra_hw* hw, void* buffer, uint16_t length,
                                   uint16_t* start_seid, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0201(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t* out,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0202(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t third,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0203(dumra_hw* hw, bool bit0, bool bit1, bool bit2, uint16_t value,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0204(dumra_hw* hw, void* buffer, uint16_t count, uint8_t* out,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_add_vsi(dumra_hw* hw, dumra_vsi_context* ctx, dumra_aq_cmd_details* details);
int32_t dumra_aq_update_vsi_params(dumra_hw* hw, dumra_vsi_context* ctx,
                                   dumra_aq_cmd_details* details);
int32_t dumra_aq_get_vsi_params(dumra_hw* hw, dumra_vsi_context* ctx);
int32_t dumra_aq_cmd_0220(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t third,
                          uint16_t* out);
int32_t dumra_aq_add_veb(dumra_hw* hw, uint16_t uplink_seid, uint16_t downlink_seid,
                         uint8_t enabled_tc, uint8_t pf_number, bool l2_filtering,
                         uint16_t* veb_seid, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0232(dumra_hw* hw, uint16_t seid, uint16_t* word2, uint16_t* word6,
                          uint16_t* word8, uint16_t* word10, bool* flag,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_delete_element(dumra_hw* hw, uint16_t seid, dumra_aq_cmd_details* details);
int32_t dumra_aq_add_macvlan(dumra_hw* hw, uint16_t vsi_seid, const dumra_macvlan_element* list,
                             uint16_t count, dumra_aq_cmd_details* details);
int32_t dumra_aq_remove_macvlan(dumra_hw* hw, uint16_t vsi_seid,
                                const dumra_macvlan_element* list, uint16_t count,
                                dumra_aq_cmd_details* details);
int32_t dumra_aq_add_vlan(dumra_hw* hw, uint16_t vsi_seid, const void* list, uint8_t count,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_remove_vlan(dumra_hw* hw, uint16_t vsi_seid, const void* list, uint8_t count,
                             dumra_aq_cmd_details* details);
int32_t dumra_aq_set_vsi_unicast_promiscuous(dumra_hw* hw, uint16_t seid, bool enable,
                                             dumra_aq_cmd_details* details);
int32_t dumra_aq_set_vsi_flag2_promiscuous(dumra_hw* hw, uint16_t seid, bool enable,
                                           dumra_aq_cmd_details* details);
int32_t dumra_aq_set_vsi_broadcast(dumra_hw* hw, uint16_t seid, bool enable,
                                   dumra_aq_cmd_details* details);
int32_t dumra_aq_set_vsi_flag8_promiscuous(dumra_hw* hw, uint16_t seid,
                                           dumra_aq_cmd_details* details);
int32_t dumra_aq_set_vsi_vlan_unicast_promiscuous(dumra_hw* hw, uint16_t seid, bool enable,
                                                  uint16_t vlan, dumra_aq_cmd_details* details);
int32_t dumra_aq_set_vsi_vlan_flag2_promiscuous(dumra_hw* hw, uint16_t seid, bool enable,
                                                uint16_t vlan, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0255(dumra_hw* hw, bool with_extra, uint16_t value2, uint16_t value4,
                          uint16_t extra, uint16_t* out12, uint16_t* out14,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0256(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t* out12,
                          uint16_t* out14, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0257(dumra_hw* hw, uint16_t first, uint16_t second, uint8_t count,
                          const uint16_t* list, uint16_t* out4, uint16_t* out6,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0258(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t* out4,
                          uint16_t* out6, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0259(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t third,
                          uint16_t* out12, uint16_t* out14, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_025a(dumra_hw* hw, bool add, const uint8_t* address, uint16_t value6,
                          uint16_t value8, uint16_t value10, uint16_t extra, uint16_t out[4],
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_025c(dumra_hw* hw, void* rules, uint8_t count, uint16_t value);
int32_t dumra_aq_cmd_025d(dumra_hw* hw, void* rules, uint8_t count, uint16_t value);

// The port and its link; the scheduler's element-buffer commands.
int32_t dumra_aq_cmd_0110(dumra_hw* hw, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0301(dumra_hw* hw, uint8_t value, bool high_bit, uint8_t* out,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0302(dumra_hw* hw, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0400(dumra_hw* hw, uint16_t first, uint16_t second, uint8_t third,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0410(dumra_hw* hw, uint16_t first, uint16_t second, uint8_t third,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_element_buffer_command(dumra_hw* hw, uint16_t seid, void* buffer,
                                        uint16_t length, uint16_t opcode,
                                        dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0406(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0407(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0408(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_040a(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0416(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0418(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0419(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_041a(dumra_hw* hw, uint16_t seid, void* buffer,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_041c(dumra_hw* hw, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0500(dumra_hw* hw, uint8_t* low4, uint8_t* low6,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0501(dumra_hw* hw, uint8_t first, uint8_t second,
                          dumra_aq_cmd_details* details);
// `capabilities`: the 536-byte PHY capability record.
int32_t dumra_aq_get_phy_capabilities(dumra_hw* hw, bool qualified, bool report_capabilities,
                                      void* capabilities, dumra_aq_cmd_details* details);
// `request`: the 16-byte link-settings request.
int32_t dumra_aq_set_link_settings(dumra_hw* hw, const uint8_t* request,
                                   dumra_aq_cmd_details* details);
int32_t dumra_aq_set_mac_config(dumra_hw* hw, uint16_t max_frame_size, bool crc_enable,
                                uint8_t pacing, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0605(dumra_hw* hw, bool flag, dumra_aq_cmd_details* details);
int32_t dumra_aq_get_link_info(dumra_hw* hw, bool enable_lse, dumra_link_status* link,
                               dumra_aq_cmd_details* details);
int32_t dumra_aq_set_event_mask(dumra_hw* hw, uint16_t mask, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0614_get(dumra_hw* hw, uint64_t* value, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0614_set(dumra_hw* hw, uint64_t value, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0616(dumra_hw* hw, uint64_t* value, dumra_aq_cmd_details* details);
int32_t dumra_aq_set_loopback(dumra_hw* hw, uint16_t loopback, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0622(dumra_hw* hw, uint8_t value, dumra_aq_cmd_details* details);

// ---- Shared-code initialisation -------------------------------------------------------------------
int32_t dumra_set_mac_type(dumra_hw* hw);
int32_t dumra_init_shared_code(dumra_hw* hw);
int32_t dumra_pf_reset(dumra_hw* hw);
uint32_t dumra_get_media_type(dumra_hw* hw);
int32_t dumra_read_pba_string(dumra_hw* hw, uint8_t* buffer, uint32_t size);

// ---- NVM ------------------------------------------------------------------------------------------
int32_t dumra_init_nvm(dumra_hw* hw);
int32_t dumra_acquire_nvm(dumra_hw* hw, uint32_t access);
void dumra_release_nvm(dumra_hw* hw);
int32_t dumra_read_sr_word(dumra_hw* hw, uint16_t offset, uint16_t* data);
int32_t dumra_read_nvm_word_srctl(dumra_hw* hw, uint16_t offset, uint16_t* data);
int32_t dumra_poll_sr_srctl_done_bit(dumra_hw* hw);
int32_t dumra_read_nvm_word_aq(dumra_hw* hw, uint16_t offset, uint16_t* data);
int32_t dumra_read_sr_buffer(dumra_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
int32_t dumra_read_nvm_buffer_srctl(dumra_hw* hw, uint16_t offset, uint16_t* words,
                                    uint16_t* data);
int32_t dumra_read_nvm_buffer_aq(dumra_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
int32_t dumra_read_nvm_aq(dumra_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                          void* data, bool last_command);
int32_t dumra_write_nvm_aq(dumra_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                           void* data, bool last_command);
int32_t dumra_write_nvm_word(dumra_hw* hw, uint32_t offset, void* data);
int32_t dumra_write_nvm_buffer(dumra_hw* hw, uint8_t module_pointer, uint32_t offset,
                               uint16_t words, void* data);
int32_t dumra_calc_nvm_checksum(dumra_hw* hw, uint16_t* checksum);
int32_t dumra_update_nvm_checksum(dumra_hw* hw);
int32_t dumra_validate_nvm_checksum(dumra_hw* hw, uint16_t* checksum);

// Protected blocks. An image (with its size in words) replaces the device as the place blocks
// are sized, read or written; a null image means the device's shadow RAM.
int32_t dumra_get_protected_blocks(dumra_hw* hw, dumra_protected_block* blocks, uint16_t* count,
                                   uint32_t type_mask, const uint16_t* image,
                                   uint32_t image_size);
int32_t dumra_get_protected_blocks_from_table(dumra_hw* hw, const dumra_protected_block* table,
                                              uint16_t rows, dumra_protected_block* blocks,
                                              uint16_t* count, uint32_t type_mask,
                                              const uint16_t* image, uint32_t image_size);
int32_t dumra_get_protected_block_size(dumra_hw* hw, dumra_protected_block* block,
                                       const uint16_t* image, uint32_t image_size);
int32_t dumra_read_protected_block(dumra_hw* hw, dumra_protected_block* block,
                                   const uint16_t* image, uint32_t image_size);
int32_t dumra_read_protected_blocks(dumra_hw* hw, dumra_protected_block* blocks, uint16_t count,
                                    const uint16_t* image, uint32_t image_size);
int32_t dumra_write_protected_block(dumra_hw* hw, dumra_protected_block* block, uint16_t* image,
                                    uint32_t image_size);
int32_t dumra_write_protected_blocks(dumra_hw* hw, dumra_protected_block* blocks, uint16_t count,
                                     uint16_t* image, uint32_t image_size);

}  // extern "C"
