// The switch host-interface shared code's operations: the API that the family module calls, the
// operations that PF and VF share, the PF, virtualisation and VF sets, the TLV layer and the two
// mailbox variants. Every operation answers 0 on success or a negative code of pelst_hw.h.
#pragma once
#include <cstdint>

#include "pelst_hw.h"

extern "C" {

// ---- API
// -------------------------------------------------------------------------------------------
int32_t pelst_set_mac_type(pelst_hw* hw);
// Comes before the slot-calling functions below. It determines the MAC type itself, so a separate
// call to pelst_set_mac_type is not needed first, but the vendor and device ids must be in hw. The
// result is that of the PF or VF init_ops call, or PELST_ERR_UNSUPPORTED_DEVICE when mac_type is
// neither.
int32_t pelst_init_shared_code(pelst_hw* hw);
int32_t pelst_reset_hw(pelst_hw* hw);
int32_t pelst_init_hw(pelst_hw* hw);
int32_t pelst_start_hw(pelst_hw* hw);
int32_t pelst_stop_hw(pelst_hw* hw);
int32_t pelst_get_bus_info(pelst_hw* hw);
int32_t pelst_read_mac_addr(pelst_hw* hw);
// Answers true or false, not a status code, and true also when the slot is empty, so true does not
// prove that a check took place.
bool pelst_is_slot_appropriate(pelst_hw* hw);
// The VLAN is 32 bits wide here but a 16-bit vid in the address calls below, so a value passed
// from here to those is narrowed.
int32_t pelst_update_vlan(pelst_hw* hw, uint32_t vlan, uint8_t vsi, bool set);
int32_t pelst_update_uc_addr(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                             bool add, uint8_t flags);
// Takes no flags, unlike the unicast call, so the two slots have different function types and
// cannot share one function.
int32_t pelst_update_mc_addr(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                             bool add);
// Returns nothing, so a caller cannot learn from the call whether stats was refreshed; an empty
// slot leaves it unchanged.
void pelst_update_hw_stats(pelst_hw* hw, pelst_stats_block* stats);
void pelst_rebind_hw_stats(pelst_hw* hw, pelst_stats_block* stats);
int32_t pelst_configure_dglort_map(pelst_hw* hw, const pelst_dglort_decoder* decoder);
void pelst_set_dma_mask(pelst_hw* hw, uint64_t mask);
int32_t pelst_get_fault(pelst_hw* hw, int kind, pelst_fault_record* fault);

// ---- Shared by PF and VF
// -----------------------------------------------------------------------------
int32_t pelst_init_ops_generic(pelst_hw* hw);
// The generic functions that take just hw and return int32_t have the same shape as the matching
// mac_ops calls, so a change to such a signature has to be made in the wrapper's call too.
int32_t pelst_get_bus_info_generic(pelst_hw* hw);
uint16_t pelst_get_pcie_msix_count_generic(pelst_hw* hw);
// Starting has no PF or VF variant in this header. Stopping has a generic version and a VF
// version, but none for the PF.
int32_t pelst_start_hw_generic(pelst_hw* hw);
int32_t pelst_disable_queues_generic(pelst_hw* hw, uint16_t count);
int32_t pelst_stop_hw_generic(pelst_hw* hw);
// Two results come back: the return value is the status of the query, and host_ready carries the
// answer. Check the status before using the flag.
int32_t pelst_get_host_state_generic(pelst_hw* hw, bool* host_ready);

// Statistics counters.
uint32_t pelst_read_hw_stats_32b(pelst_hw* hw, uint32_t reg, pelst_counter* counter);
// A 48-bit count does not fit in 32 bits, hence the 64-bit return. Use it with the 48b base update
// below, whose delta is 64 bits wide; the 32b pair would cut off the upper bits.
uint64_t pelst_read_hw_stats_48b(pelst_hw* hw, uint32_t reg, pelst_counter* counter);
void pelst_update_hw_base_32b(pelst_counter* counter, uint32_t delta);
void pelst_update_hw_base_48b(pelst_counter* counter, uint64_t delta);
void pelst_update_hw_stats_tx_q(pelst_hw* hw, pelst_queue_counters* queue, uint32_t index);
void pelst_update_hw_stats_rx_q(pelst_hw* hw, pelst_queue_counters* queue, uint32_t index);
// Covers several queues in one call, where the tx_q and rx_q functions take the index of a single
// queue. The result is an unsigned number, not a status code, so do not test it for a negative
// value.
uint32_t pelst_update_hw_stats_q(pelst_hw* hw, pelst_queue_counters* queues, uint32_t first,
                                 uint32_t count);
// Takes no hw, so it works on the caller's array alone; count must not exceed the entries that
// queues points to.
void pelst_clear_queue_stats_owner(pelst_queue_counters* queues, uint32_t count);

// ---- PF
// -------------------------------------------------------------------------------------------------
int32_t pelst_init_ops_pf(pelst_hw* hw);
bool pelst_is_ari_hierarchy_pf(pelst_hw* hw);
int32_t pelst_reset_hw_pf(pelst_hw* hw);
int32_t pelst_init_hw_pf(pelst_hw* hw);
int32_t pelst_get_host_state_pf(pelst_hw* hw, bool* host_ready);
bool pelst_is_slot_appropriate_pf(pelst_hw* hw);
int32_t pelst_update_vlan_pf(pelst_hw* hw, uint32_t vlan, uint8_t vsi, bool set);
int32_t pelst_read_mac_addr_pf(pelst_hw* hw);
// A pure query: hw is const and the answer is a bool, so true means valid, the reverse of the
// convention where 0 means success.
bool pelst_lport_valid_pf(const pelst_hw* hw, uint16_t lport);
// Has the same parameters as the unicast function below, flags included; the multicast one lacks
// flags, so a call from there has to supply a value for them.
int32_t pelst_update_xc_addr_pf(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                                bool add, uint8_t flags);
int32_t pelst_update_uc_addr_pf(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                                bool add, uint8_t flags);
int32_t pelst_update_mc_addr_pf(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                                bool add);
int32_t pelst_update_xcast_mode_pf(pelst_hw* hw, uint16_t lport, uint8_t mode);
int32_t pelst_update_int_moderator_pf(pelst_hw* hw);
int32_t pelst_update_lport_state_pf(pelst_hw* hw, uint16_t lport, uint16_t count, bool enable);
void pelst_update_hw_stats_pf(pelst_hw* hw, pelst_stats_block* stats);
void pelst_rebind_hw_stats_pf(pelst_hw* hw, pelst_stats_block* stats);
int32_t pelst_configure_dglort_map_pf(pelst_hw* hw, const pelst_dglort_decoder* decoder);
void pelst_set_dma_mask_pf(pelst_hw* hw, uint64_t mask);
int32_t pelst_get_fault_pf(pelst_hw* hw, int kind, pelst_fault_record* fault);
int32_t pelst_request_lport_map_pf(pelst_hw* hw);
// This parameter list, hw, results and mbx, is shared by the message handlers of the PF, the VF
// and the TLV layer. The results array has the same type as the one that pelst_tlv_attr_parse
// takes as output, so handlers receive attribute pointers and not a raw message.
int32_t pelst_msg_lport_map_pf(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info* mbx);
int32_t pelst_msg_update_pvid_pf(pelst_hw* hw, const pelst_tlv_msg** results,
                                 pelst_mbx_info* mbx);
int32_t pelst_msg_err_pf(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info* mbx);

// ---- PF virtualisation
// -------------------------------------------------------------------------------------
int32_t pelst_iov_assign_resources_pf(pelst_hw* hw, uint16_t vf_count, uint16_t pool_count);
// The functions of this group name a VF in two ways: some take its number, as here, others a
// pelst_vf_record pointer. Check which one is expected when moving a call from one to the other.
int32_t pelst_iov_configure_tc_pf(pelst_hw* hw, uint16_t vf, int32_t rate);
int32_t pelst_iov_assign_int_moderator_pf(pelst_hw* hw, uint16_t vf);
int32_t pelst_iov_assign_default_mac_vlan_pf(pelst_hw* hw, pelst_vf_record* vf);
int32_t pelst_iov_reset_resources_pf(pelst_hw* hw, pelst_vf_record* vf);
int32_t pelst_iov_set_lport_pf(pelst_hw* hw, pelst_vf_record* vf, uint16_t offset, uint8_t flags);
// Returns nothing, whereas pelst_iov_set_lport_pf answers a code that has to be checked.
void pelst_iov_reset_lport_pf(pelst_hw* hw, pelst_vf_record* vf);
int32_t pelst_iov_update_stats_pf(pelst_hw* hw, pelst_queue_counters* queues, uint16_t vf);
int32_t pelst_iov_report_timestamp_pf(pelst_hw* hw, pelst_vf_record* vf, uint64_t timestamp);
int32_t pelst_iov_msg_msix_pf(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info* mbx);
int32_t pelst_iov_msg_mac_vlan_pf(pelst_hw* hw, const pelst_tlv_msg** results,
                                  pelst_mbx_info* mbx);
int32_t pelst_iov_msg_lport_state_pf(pelst_hw* hw, const pelst_tlv_msg** results,
                                     pelst_mbx_info* mbx);
// The resource layout of VF v under the current VF and pool counts.
uint32_t pelst_vf_queues_per_pool(uint16_t pool_count);
// Takes only the pool count and no hw, so the caller must pass the count that is in force; a stale
// one yields a layout that does not match the assigned resources.
uint32_t pelst_vf_vectors_per_pool(uint16_t pool_count);
// Depends on the VF count, unlike the two functions above, which take the pool count. Both are
// uint16_t, so the compiler does not notice a mix-up.
uint32_t pelst_vf_map_stride(uint16_t vf_count);

// ---- VF
// -------------------------------------------------------------------------------------------------
int32_t pelst_init_ops_vf(pelst_hw* hw);
int32_t pelst_reset_hw_vf(pelst_hw* hw);
int32_t pelst_init_hw_vf(pelst_hw* hw);
// The VF has a stop function of its own beside pelst_stop_hw_generic.
int32_t pelst_stop_hw_vf(pelst_hw* hw);
bool pelst_is_slot_appropriate_vf(pelst_hw* hw);
int32_t pelst_update_vlan_vf(pelst_hw* hw, uint32_t vlan, uint8_t vsi, bool set);
int32_t pelst_read_mac_addr_vf(pelst_hw* hw);
// Keeps the PF version's parameter list, flags included, so that either can be called through the
// one update_uc_addr slot.
int32_t pelst_update_uc_addr_vf(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                                bool add, uint8_t flags);
int32_t pelst_update_mc_addr_vf(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                                bool add);
int32_t pelst_update_xcast_mode_vf(pelst_hw* hw, uint16_t lport, uint8_t mode);
int32_t pelst_update_int_moderator_vf(pelst_hw* hw);
int32_t pelst_update_lport_state_vf(pelst_hw* hw, uint16_t lport, uint16_t count, bool enable);
void pelst_update_hw_stats_vf(pelst_hw* hw, pelst_stats_block* stats);
void pelst_rebind_hw_stats_vf(pelst_hw* hw, pelst_stats_block* stats);
int32_t pelst_configure_dglort_map_vf(pelst_hw* hw, const pelst_dglort_decoder* decoder);
int32_t pelst_msg_mac_vlan_vf(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info* mbx);
int32_t pelst_msg_lport_state_vf(pelst_hw* hw, const pelst_tlv_msg** results,
                                 pelst_mbx_info* mbx);

// ---- TLV messages
// -------------------------------------------------------------------------------------------------
int32_t pelst_tlv_msg_init(pelst_tlv_msg* msg, uint16_t id);
int32_t pelst_tlv_attr_put_null_string(pelst_tlv_msg* msg, uint16_t id, const char* string);
int32_t pelst_tlv_attr_put_mac_vlan(pelst_tlv_msg* msg, uint16_t id, const uint8_t* mac,
                                    uint16_t vlan);
// Has no value parameter: the call can add the attribute but cannot express false, which a sender
// can only convey by leaving the attribute out.
int32_t pelst_tlv_attr_put_bool(pelst_tlv_msg* msg, uint16_t id);
// The value travels as 64 bits whatever its real width, and size states that width. The reader has
// to pass a matching size to pelst_tlv_attr_get_value.
int32_t pelst_tlv_attr_put_value(pelst_tlv_msg* msg, uint16_t id, uint64_t value, uint32_t size);
int32_t pelst_tlv_attr_put_le_struct(pelst_tlv_msg* msg, uint16_t id, const void* data,
                                     uint32_t length);
// Returns a message pointer, not a status code, so the usual test for a negative result does not
// apply. Each nest that is started is closed with pelst_tlv_attr_nest_stop.
pelst_tlv_msg* pelst_tlv_attr_nest_start(pelst_tlv_msg* msg, uint16_t id);
int32_t pelst_tlv_attr_nest_stop(pelst_tlv_msg* msg);
// The string with its zero byte into a buffer of `size` bytes; -2 when it does not fit.
int32_t pelst_tlv_attr_get_null_string(const pelst_tlv_msg* attr, char* string, uint32_t size);
int32_t pelst_tlv_attr_get_mac_vlan(const pelst_tlv_msg* attr, uint8_t* mac, uint16_t* vlan);
// The destination is an untyped pointer, so the compiler cannot check it against size; it must
// have room for the whole value.
int32_t pelst_tlv_attr_get_value(const pelst_tlv_msg* attr, void* value, uint32_t size);
int32_t pelst_tlv_attr_get_le_struct(const pelst_tlv_msg* attr, void* data, uint32_t length);
// Looks at a single attribute, whereas pelst_tlv_attr_parse below takes a whole message and a
// results array to fill. Both work from the same kind of rule table.
int32_t pelst_tlv_attr_validate(const pelst_tlv_msg* attr, const pelst_tlv_attr_rule* rules);
int32_t pelst_tlv_attr_parse(const pelst_tlv_msg* msg, const pelst_tlv_msg** results,
                             const pelst_tlv_attr_rule* rules);
// Takes the handler table as an argument, so the same message can be treated differently by the PF
// and the VF depending on the table passed.
int32_t pelst_tlv_msg_parse(pelst_hw* hw, const pelst_tlv_msg* msg, pelst_mbx_info* mbx,
                            const pelst_msg_handler* handlers);
int32_t pelst_tlv_msg_error(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info* mbx);
int32_t pelst_tlv_msg_test_create(pelst_tlv_msg* msg, uint32_t flags);
int32_t pelst_tlv_msg_test(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info* mbx);
// Words a message occupies, from its header: 1 + ceil(length / 4).
uint32_t pelst_tlv_msg_words(const pelst_tlv_msg* msg);

// These tables are declared without a size, so sizeof cannot be applied to them here, and the
// functions that take them get no entry count. The end has to be recognisable from the entries
// themselves; keep the closing entry last when adding one.
extern const pelst_tlv_attr_rule pelst_tlv_test_rules[];
extern const pelst_msg_handler pelst_vf_msg_handlers[];
extern const pelst_msg_handler pelst_pf_sm_msg_handlers[];
extern const pelst_msg_handler pelst_pf_vf_msg_handlers[];

// ---- Mailboxes
// -------------------------------------------------------------------------------------------------
uint16_t pelst_crc16(const uint32_t* words, uint16_t seed, uint32_t halves);
// The length is in 32-bit words, while pelst_crc16 counts in halves: 3 words here correspond to 6
// halves there. The seed allows a checksum to continue from an earlier result.
uint16_t pelst_fifo_crc(const pelst_word_fifo* fifo, uint16_t position, uint16_t words,
                        uint16_t seed);
int32_t pelst_mbx_validate_handlers(const pelst_msg_handler* handlers);
// The VF number is 8 bits wide here but 16 bits in the virtualisation functions, so only 0 to 255
// pass through unchanged. The sm variant below has no such parameter.
int32_t pelst_pfvf_mbx_init(pelst_hw* hw, pelst_mbx_info* mbx, const pelst_msg_handler* handlers,
                            uint8_t vf);
// Each variant has its own init, connect, process and disconnect. Initialise the mailbox before
// connecting it, and keep to one variant's functions for a given mailbox.
int32_t pelst_mbx_connect(pelst_hw* hw, pelst_mbx_info* mbx);
void pelst_mbx_disconnect(pelst_hw* hw, pelst_mbx_info* mbx);
int32_t pelst_mbx_process(pelst_hw* hw, pelst_mbx_info* mbx);
// Takes no hw, so it has to judge the header from what the mailbox structure already holds; the
// same goes for pelst_sm_mbx_validate_fifo_hdr.
int32_t pelst_mbx_validate_msg_hdr(pelst_mbx_info* mbx);
int32_t pelst_sm_mbx_init(pelst_hw* hw, pelst_mbx_info* mbx, const pelst_msg_handler* handlers);
int32_t pelst_sm_mbx_connect(pelst_hw* hw, pelst_mbx_info* mbx);
void pelst_sm_mbx_disconnect(pelst_hw* hw, pelst_mbx_info* mbx);
int32_t pelst_sm_mbx_process(pelst_hw* hw, pelst_mbx_info* mbx);
int32_t pelst_sm_mbx_validate_fifo_hdr(pelst_mbx_info* mbx);

}  // extern "C"
