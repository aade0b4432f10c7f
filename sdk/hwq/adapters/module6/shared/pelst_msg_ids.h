// Message ids of the two mailboxes.
#pragma once
#include <cstdint>

// Between a VF and its PF (the same ids in both directions).
inline constexpr uint16_t PELST_VF_MSG_TEST = 0;
inline constexpr uint16_t PELST_VF_MSG_MSIX = 1;
inline constexpr uint16_t PELST_VF_MSG_MAC_VLAN = 2;
inline constexpr uint16_t PELST_VF_MSG_LPORT_STATE = 3;
inline constexpr uint16_t PELST_VF_MSG_TIMESTAMP = 4;

// Between the PF and the switch manager.
inline constexpr uint16_t PELST_SM_MSG_XCAST_MODES = 1;
inline constexpr uint16_t PELST_SM_MSG_MAC_FWD = 2;
inline constexpr uint16_t PELST_SM_MSG_LPORT_MAP = 0x100;
inline constexpr uint16_t PELST_SM_MSG_LPORT_ENABLE = 0x200;
inline constexpr uint16_t PELST_SM_MSG_LPORT_DISABLE = 0x201;
inline constexpr uint16_t PELST_SM_MSG_UPDATE_PVID = 0x400;
