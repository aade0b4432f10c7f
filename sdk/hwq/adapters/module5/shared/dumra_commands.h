// Firmware commands of the 40 GbE shared code beside those of the NVM (dumra_api.h), the switch
// (dumra_switch.h) and the link status (dumra_link.h): the records they exchange and one function
// per command.
#pragma once
#include <cstdint>

#include "dumra_api.h"

// A MAC/VLAN filter element (16 bytes; arrays of them are the buffer of 0x0250/0x0251).
struct dumra_macvlan_element {
  // Six address bytes followed by 16-bit fields leave no padding, so the record can be sent as it
  // lies in memory.
  uint8_t mac_addr[6];
  uint16_t vlan_tag;
  uint16_t flags;
  uint16_t queue_number;
  // Brings the element to its full 16 bytes; it must stay even though it carries no named value.
  uint32_t reserved;
};
// Arrays of this record form the command buffer, so a change in size would shift each element
// after the first.
static_assert(sizeof(dumra_macvlan_element) == 16);

// The host driver's version: four numbers, then a text (at most 32 bytes are sent).
struct dumra_host_version {
  uint8_t numbers[4];
  // Has room for exactly 32 bytes, so a text of that length leaves no place for a terminating
  // zero.
  uint8_t text[32];
};

extern "C" {

// Host version, post-update, VF messages, alternate RAM.
int32_t dumra_aq_report_host_version(dumra_hw* hw, const dumra_host_version* version,
                                     dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0720(dumra_hw* hw, dumra_aq_cmd_details* details);
int32_t dumra_aq_send_message(dumra_hw* hw, uint16_t vf, uint32_t cookie_high, uint32_t cookie_low,
                              void* message, uint16_t length, dumra_aq_cmd_details* details);
int32_t dumra_aq_write_alt_ram(dumra_hw* hw, uint32_t address1, uint32_t value1, uint32_t address2,
                               uint32_t value2);
int32_t dumra_aq_write_alt_ram_indirect(dumra_hw* hw, uint32_t address, uint32_t* dwords,
                                        uint32_t count);
int32_t dumra_aq_read_alt_ram(dumra_hw* hw, uint32_t address1, uint32_t address2, uint32_t* value1,
                              uint32_t* value2);
int32_t dumra_aq_read_alt_ram_indirect(dumra_hw* hw, uint32_t address, uint32_t* dwords,
                                       uint32_t count);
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
                          uint16_t value2, uint16_t value4, uint16_t value6, uint16_t* data_length,
                          dumra_aq_cmd_details* details);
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

// The switch beside dumra_switch.h: a VSI added, MAC/VLAN filters, other promiscuous forms.
int32_t dumra_aq_cmd_0201(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t* out,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0202(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t third,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0203(dumra_hw* hw, bool bit0, bool bit1, bool bit2, uint16_t value,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0204(dumra_hw* hw, void* buffer, uint16_t count, uint8_t* out,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_add_vsi(dumra_hw* hw, dumra_vsi_context* ctx, dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0220(dumra_hw* hw, uint16_t first, uint16_t second, uint16_t third,
                          uint16_t* out);
int32_t dumra_aq_cmd_0232(dumra_hw* hw, uint16_t seid, uint16_t* word2, uint16_t* word6,
                          uint16_t* word8, uint16_t* word10, bool* flag,
                          dumra_aq_cmd_details* details);
// Elements are 16 bytes each, so a 16-bit buffer length can cover at most 4095 of them (65520
// bytes). The list is const: results are not written back through it.
int32_t dumra_aq_add_macvlan(dumra_hw* hw, uint16_t vsi_seid, const dumra_macvlan_element* list,
                             uint16_t count, dumra_aq_cmd_details* details);
int32_t dumra_aq_remove_macvlan(dumra_hw* hw, uint16_t vsi_seid, const dumra_macvlan_element* list,
                                uint16_t count, dumra_aq_cmd_details* details);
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
// The array form of out is only a pointer to the compiler, so the caller has to provide room for
// four 16-bit values itself.
int32_t dumra_aq_cmd_025a(dumra_hw* hw, bool add, const uint8_t* address, uint16_t value6,
                          uint16_t value8, uint16_t value10, uint16_t extra, uint16_t out[4],
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_025c(dumra_hw* hw, void* rules, uint8_t count, uint16_t value);
int32_t dumra_aq_cmd_025d(dumra_hw* hw, void* rules, uint8_t count, uint16_t value);

// The port beside dumra_link.h; the scheduler's element-buffer commands.
int32_t dumra_aq_cmd_0110(dumra_hw* hw, dumra_aq_cmd_details* details);
// Sends value, with bit 7 of the next byte set when high_bit is true. out may be null and is
// written only on success.
int32_t dumra_aq_cmd_0301(dumra_hw* hw, uint8_t value, bool high_bit, uint8_t* out,
                          dumra_aq_cmd_details* details);
// Takes no input beyond the opcode and returns nothing but the status.
int32_t dumra_aq_cmd_0302(dumra_hw* hw, dumra_aq_cmd_details* details);
// Same parameter layout as 0x0410 below; the two differ only in the opcode.
int32_t dumra_aq_cmd_0400(dumra_hw* hw, uint16_t first, uint16_t second, uint8_t third,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_cmd_0410(dumra_hw* hw, uint16_t first, uint16_t second, uint8_t third,
                          dumra_aq_cmd_details* details);
// Accepts 0x0406 to 0x0408, 0x040A, 0x0413 to 0x0417 and 0x0418 to 0x041A; other opcodes return
// DUMRA_ERR_PARAM. The opcode also fixes the buffer's direction. A null buffer or zero length is
// refused in the same way.
int32_t dumra_aq_element_buffer_command(dumra_hw* hw, uint16_t seid, void* buffer, uint16_t length,
                                        uint16_t opcode, dumra_aq_cmd_details* details);
// The caller supplies 64 bytes for the firmware to read. The wrappers down to 0x041A take no
// length, so each buffer must have at least the size its command uses.
int32_t dumra_aq_cmd_0406(dumra_hw* hw, uint16_t seid, void* buffer, dumra_aq_cmd_details* details);
// The caller supplies 32 bytes for the firmware to read.
int32_t dumra_aq_cmd_0407(dumra_hw* hw, uint16_t seid, void* buffer, dumra_aq_cmd_details* details);
// The firmware writes 64 bytes into buffer.
int32_t dumra_aq_cmd_0408(dumra_hw* hw, uint16_t seid, void* buffer, dumra_aq_cmd_details* details);
// The firmware writes 32 bytes into buffer, half the size of 0x0408.
int32_t dumra_aq_cmd_040a(dumra_hw* hw, uint16_t seid, void* buffer, dumra_aq_cmd_details* details);
// The caller supplies 64 bytes; of the wrappers with this size, 0x0406 and this one send data and
// 0x0408 and 0x0418 receive it.
int32_t dumra_aq_cmd_0416(dumra_hw* hw, uint16_t seid, void* buffer, dumra_aq_cmd_details* details);
// The firmware writes 64 bytes into buffer.
int32_t dumra_aq_cmd_0418(dumra_hw* hw, uint16_t seid, void* buffer, dumra_aq_cmd_details* details);
// Needs 68 bytes, which the firmware writes; a 64-byte buffer is too small.
int32_t dumra_aq_cmd_0419(dumra_hw* hw, uint16_t seid, void* buffer, dumra_aq_cmd_details* details);
// The firmware writes 32 bytes into buffer.
int32_t dumra_aq_cmd_041a(dumra_hw* hw, uint16_t seid, void* buffer, dumra_aq_cmd_details* details);
// Has no buffer, unlike the commands above, and so does not pass through
// dumra_aq_element_buffer_command.
int32_t dumra_aq_cmd_041c(dumra_hw* hw, dumra_aq_cmd_details* details);
// Returns two bit fields of the reply, in the ranges 0 to 15 and 0 to 63. Pass null for one that
// is not wanted, and check the status before using either.
int32_t dumra_aq_cmd_0500(dumra_hw* hw, uint8_t* low4, uint8_t* low6,
                          dumra_aq_cmd_details* details);
// Both bytes are sent as given, without masking or a range check.
int32_t dumra_aq_cmd_0501(dumra_hw* hw, uint8_t first, uint8_t second,
                          dumra_aq_cmd_details* details);
// `capabilities`: the 536-byte PHY capability record.
int32_t dumra_aq_get_phy_capabilities(dumra_hw* hw, bool qualified, bool report_capabilities,
                                      void* capabilities, dumra_aq_cmd_details* details);
// `request`: the 16-byte link-settings request.
int32_t dumra_aq_set_link_settings(dumra_hw* hw, const uint8_t* request,
                                   dumra_aq_cmd_details* details);
// A max_frame_size of 0 returns DUMRA_ERR_PARAM. Only the low four bits of pacing are used, so 16
// acts like 0.
int32_t dumra_aq_set_mac_config(dumra_hw* hw, uint16_t max_frame_size, bool crc_enable,
                                uint8_t pacing, dumra_aq_cmd_details* details);
// Sends a command in both cases; flag only chooses between two parameter values, so false is not a
// way to skip it.
int32_t dumra_aq_cmd_0605(dumra_hw* hw, bool flag, dumra_aq_cmd_details* details);
// The mask is passed on unchanged and replaces nothing in hw, so a caller that needs the current
// mask later has to keep it itself.
int32_t dumra_aq_set_event_mask(dumra_hw* hw, uint16_t mask, dumra_aq_cmd_details* details);
// Stores a 48-bit result, so the upper 16 bits of *value are zero. On failure *value keeps its old
// content, and null is accepted.
int32_t dumra_aq_cmd_0614_get(dumra_hw* hw, uint64_t* value, dumra_aq_cmd_details* details);
// Uses the same opcode as the getter but fills the parameters. Only the low 48 bits of value are
// sent: 0x0001000000000000 goes out as 0.
int32_t dumra_aq_cmd_0614_set(dumra_hw* hw, uint64_t value, dumra_aq_cmd_details* details);
// Follows the rules of dumra_aq_cmd_0614_get for null, failure and the 48-bit range; no setter is
// declared for this opcode.
int32_t dumra_aq_cmd_0616(dumra_hw* hw, uint64_t* value, dumra_aq_cmd_details* details);
// Sends one byte and gives back only the status.
int32_t dumra_aq_cmd_0622(dumra_hw* hw, uint8_t value, dumra_aq_cmd_details* details);

// Test platforms and partitioned ports; the firmware's MAC-address commands.
int32_t dumra_configure_hw(dumra_hw* hw);
int32_t dumra_configure_alternate_structure(dumra_hw* hw, uint32_t partitions);
int32_t dumra_init_mfp_altram(dumra_hw* hw, uint32_t enable);
// `addresses`: the command's 24-byte buffer; `flags`: the firmware's flags word.
int32_t dumra_aq_mac_address_read(dumra_hw* hw, uint16_t* flags, void* addresses,
                                  dumra_aq_cmd_details* details);
int32_t dumra_get_mac_addr(dumra_hw* hw, uint8_t* mac);
int32_t dumra_aq_mac_address_write(dumra_hw* hw, uint16_t flags, const uint8_t* mac,
                                   dumra_aq_cmd_details* details);

}  // extern "C"
