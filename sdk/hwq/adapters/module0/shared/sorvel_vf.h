// The virtual-function family (MAC types 33 and 34): no PHY, no NVM and a handful of registers of
// its own; everything else it asks of the PF's driver by mailbox messages (sorvel_mbx.h).
#pragma once
#include <cstdint>

#include "sorvel_hw.h"

// The VF's device control; the reset bit starts a function-level reset.
inline constexpr uint32_t SORVEL_VTCTRL = 0x00000;
inline constexpr uint32_t SORVEL_VTCTRL_RST = 0x04000000;
// Bits of the device status register (SORVEL_STATUS) that the VF reads.
inline constexpr uint32_t SORVEL_VTSTATUS_FD = 0x00000001;
inline constexpr uint32_t SORVEL_VTSTATUS_LU = 0x00000002;
inline constexpr uint32_t SORVEL_VTSTATUS_SPEED_100 = 0x00000040;
inline constexpr uint32_t SORVEL_VTSTATUS_SPEED_1000 = 0x00000080;

// Message types (header bits 15-0) and their information bits.
inline constexpr uint32_t SORVEL_VF_RESET = 0x01;
inline constexpr uint32_t SORVEL_VF_SET_MAC_ADDR = 0x02;
inline constexpr uint32_t SORVEL_VF_SET_MULTICAST = 0x03;
inline constexpr uint32_t SORVEL_VF_SET_MULTICAST_OVERFLOW = 0x00800000;
inline constexpr uint32_t SORVEL_VF_SET_VLAN = 0x04;
inline constexpr uint32_t SORVEL_VF_SET_VLAN_ADD = 0x00010000;
inline constexpr uint32_t SORVEL_VF_SET_LPE = 0x05;
inline constexpr uint32_t SORVEL_VF_SET_PROMISC = 0x06;
inline constexpr uint32_t SORVEL_VF_SET_PROMISC_UNICAST = 0x00010000;
inline constexpr uint32_t SORVEL_VF_SET_PROMISC_MULTICAST = 0x00020000;
// The multicast message carries at most this many 12-bit hashes, two per word after the header.
inline constexpr uint32_t SORVEL_VF_MULTICAST_HASHES = 30;

// Promiscuous modes of sorvel_set_promisc_vf.
enum sorvel_promisc_type : uint32_t {
  sorvel_promisc_disabled = 0,
  sorvel_promisc_unicast = 1,
  sorvel_promisc_multicast = 2,
  sorvel_promisc_enabled = 3,
};

extern "C" {

// Parameter operations installed by sorvel_init_function_pointers_vf (sorvel_api.h).
int32_t sorvel_init_mac_params_vf(sorvel_hw* hw);
int32_t sorvel_init_phy_params_vf(sorvel_hw* hw);
int32_t sorvel_init_nvm_params_vf(sorvel_hw* hw);
// PHY and NVM acquire: a VF may touch neither (SORVEL_ERR_PHY always); release does nothing.
int32_t sorvel_acquire_vf(sorvel_hw* hw);
void sorvel_release_vf(sorvel_hw* hw);

// MAC operations.
int32_t sorvel_setup_link_vf(sorvel_hw* hw);
int32_t sorvel_get_bus_info_pcie_vf(sorvel_hw* hw);
int32_t sorvel_get_link_up_info_vf(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex);
// Function-level reset, then the reset message that brings back the permanent address and arms
// the mailbox's posted operations.
int32_t sorvel_reset_hw_vf(sorvel_hw* hw);
int32_t sorvel_init_hw_vf(sorvel_hw* hw);
int32_t sorvel_check_for_link_vf(sorvel_hw* hw);
// The table slot has no result; the PF's answer is read and not examined.
void sorvel_update_mc_addr_list_vf(sorvel_hw* hw, uint8_t* addresses, uint32_t count);
// Asks the PF to use the address (the index is not used); 0 whatever the PF answers.
int32_t sorvel_set_mac_addr_vf(sorvel_hw* hw, uint8_t* address, uint32_t index);
int32_t sorvel_restore_mac_addr_vf(sorvel_hw* hw);

// Messages.
uint32_t sorvel_hash_mc_addr_vf(sorvel_hw* hw, const uint8_t* address);
// Posted write, then a posted read of the reply (a full buffer) into a buffer of its own.
int32_t sorvel_send_msg_await_ack_vf(sorvel_hw* hw, uint32_t* message, uint16_t words);
int32_t sorvel_set_vlan_vf(sorvel_hw* hw, uint16_t vid, bool add);
int32_t sorvel_set_max_packet_size_vf(sorvel_hw* hw, uint16_t size);
int32_t sorvel_set_promisc_vf(sorvel_hw* hw, uint32_t mode);

}  // extern "C"
