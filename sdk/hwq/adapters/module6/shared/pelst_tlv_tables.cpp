// The rule tables of the messages and the handler tables of the PF (for the switch manager's
// messages and for its VFs') and the VF (for its PF's messages).
#include "pelst_api.h"

namespace {

// Closes both kinds of table; being above any 16-bit id, it stops the ascending scans in the
// parser.
constexpr uint32_t kPelstEnd = 0xFFFFFFFF;

// Shared by both directions. The VF sends a VLAN in 0, a unicast address in 2 and a multicast
// address in 4, and reads the address assigned by its PF from 3.
constexpr pelst_tlv_attr_rule kPelstMacVlanRules[] = {
    {0, PELST_ATTR_UINT, 4}, {1, PELST_ATTR_FLAG, 0}, {2, PELST_ATTR_MAC, 6},
    {3, PELST_ATTR_MAC, 6},  {4, PELST_ATTR_MAC, 6},  {kPelstEnd, 0, 0},
};
// The VF sends flag 0 to disable its port and the one-byte mode in 1; its own handler looks at
// flag 2.
constexpr pelst_tlv_attr_rule kPelstLportStateRules[] = {
    {0, PELST_ATTR_FLAG, 0}, {1, PELST_ATTR_UINT, 1}, {2, PELST_ATTR_FLAG, 0}, {kPelstEnd, 0, 0}};
// The structure must be exactly 28 bytes, which is seven words.
constexpr pelst_tlv_attr_rule kPelstErrorRules[] = {{0, PELST_ATTR_STRUCT, 28}, {kPelstEnd, 0, 0}};
constexpr pelst_tlv_attr_rule kPelstMapRules[] = {{1, PELST_ATTR_UINT, 4}, {kPelstEnd, 0, 0}};
constexpr pelst_tlv_attr_rule kPelstPvidRules[] = {{13, PELST_ATTR_UINT, 4}, {kPelstEnd, 0, 0}};

}  // namespace

extern "C" {

// Also used for the contents of nest 12, so the same ids mean the same thing at each depth. The 80
// matches the text buffer in PelstTestCheck, and the nest's 0 is not looked at by the validator.
// Attribute 13 carries the answer.
const pelst_tlv_attr_rule pelst_tlv_test_rules[] = {
    {1, PELST_ATTR_STRING, 80}, {2, PELST_ATTR_MAC, 6},   {3, PELST_ATTR_UINT, 1},
    {4, PELST_ATTR_UINT, 2},    {5, PELST_ATTR_UINT, 4},  {6, PELST_ATTR_UINT, 8},
    {7, PELST_ATTR_SINT, 1},    {8, PELST_ATTR_SINT, 2},  {9, PELST_ATTR_SINT, 4},
    {10, PELST_ATTR_SINT, 8},   {11, PELST_ATTR_STRUCT, 8}, {12, PELST_ATTR_NEST, 0},
    {13, PELST_ATTR_UINT, 4},   {kPelstEnd, 0, 0},
};

// Entries must stay in ascending id order with the end entry last, or the dispatcher will miss a
// handler.
const pelst_msg_handler pelst_vf_msg_handlers[] = {
    {0, pelst_tlv_test_rules, pelst_tlv_msg_test},
    {2, kPelstMacVlanRules, pelst_msg_mac_vlan_vf},
    {3, kPelstLportStateRules, pelst_msg_lport_state_vf},
    {kPelstEnd, nullptr, pelst_tlv_msg_error},
};

const pelst_msg_handler pelst_pf_sm_msg_handlers[] = {
    {1, kPelstErrorRules, pelst_msg_err_pf},
    {2, kPelstErrorRules, pelst_msg_err_pf},
    {0x100, kPelstMapRules, pelst_msg_lport_map_pf},
    {0x200, kPelstErrorRules, pelst_msg_err_pf},
    {0x201, kPelstErrorRules, pelst_msg_err_pf},
    {0x400, kPelstPvidRules, pelst_msg_update_pvid_pf},
    {kPelstEnd, nullptr, pelst_tlv_msg_error},
};

// Entry 1 has no rules, so its handler gets no parsed attributes: slot 0 is the message itself, or
// null if the message is empty.
const pelst_msg_handler pelst_pf_vf_msg_handlers[] = {
    {0, pelst_tlv_test_rules, pelst_tlv_msg_test},
    {1, nullptr, pelst_iov_msg_msix_pf},
    {2, kPelstMacVlanRules, pelst_iov_msg_mac_vlan_pf},
    {3, kPelstLportStateRules, pelst_iov_msg_lport_state_pf},
    {kPelstEnd, nullptr, pelst_tlv_msg_error},
};

}  // extern "C"
