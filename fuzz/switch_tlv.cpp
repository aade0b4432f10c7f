// The switch host interface's TLV messages as its mailboxes hand them over: a message is parsed
// in place against one of the three handler tables (the VF's for its PF's messages, the PF's for
// the switch manager's and for a VF's), its attributes checked against their rule tables and the
// handler run, the self-test's nests followed.
//
// Input: a table selector byte, then the message's words (little-endian). The message lies in a
// buffer of exactly the words its header declares, so that a read past it is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "pelst_api.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::PlainMachine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const uint8_t table = in.U8();
  uint32_t header = in.U32();
  // The mailboxes move whole messages: the buffer holds what the header declares.
  const uint32_t words = 1 + ((header >> 20) + 3) / 4;
  std::vector<uint32_t> message(words, 0);
  message[0] = header;
  in.Bytes(message.data() + 1, (words - 1) * 4);

  static pelst_hw hw;  // no adapter: register accesses of handlers answer nothing
  static pelst_vf_record record;
  std::memset(&hw, 0, sizeof(hw));
  std::memset(&record, 0, sizeof(record));
  hw.vendor_id = 0x8086;
  hw.device_id = table % 3 == 0 ? 0x15A5 : 0x15A4;
  // The operation sets as the shared code fills them; the PF's mailbox stays closed.
  fuzzsupport::Check(pelst_init_shared_code(&hw) == 0);
  hw.lport_map = 0xFF007000;
  hw.vf_count = 1;
  hw.pool_count = 1;
  record.flags = static_cast<uint8_t>(table & 0xF0) | 0x8;
  const pelst_msg_handler* handlers[] = {pelst_vf_msg_handlers, pelst_pf_sm_msg_handlers,
                                         pelst_pf_vf_msg_handlers};
  const int32_t result = pelst_tlv_msg_parse(&hw, message.data(), &record.mbx, handlers[table % 3]);
  // Parse errors are small negative codes; handlers answer theirs or PELST_NOT_IMPLEMENTED.
  fuzzsupport::Check(result <= 0 || result == PELST_NOT_IMPLEMENTED);
  return 0;
}
