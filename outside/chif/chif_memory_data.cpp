// The controller side of the memory-data channel: requests framed with the memory-data header
// (kind 0x110) for the memory subsystem's status (type 1), a board (type 2) or a module (type 4),
// answered from the same state as the system ROM's memory functions (2/3, 2/4, 2/22), without
// counting as ROM calls. The reply is the request with its answers filled in and a u32 status at
// offset 8 (0 success).
#include <cstring>
#include <optional>

#include "chif_channel.h"
#include "chif_model_link.h"
#include "sim/firmware/rom_service.h"
#include "sim/machine/machine.h"

namespace chifstandin {

namespace {

constexpr uint32_t kMdSignature = 0x24694352;
constexpr size_t kMdStatusRequest = 52, kMdBoardRequest = 112, kMdModuleRequest = 124;

uint32_t MdGet(const std::vector<uint8_t>& p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p.data() + at, 4);
  return v;
}

void MdPut(std::vector<uint8_t>& p, size_t at, uint32_t v) { std::memcpy(p.data() + at, &v, 4); }

// The ROM function's answer to these registers, as the service would give it.
sim::RomRegisters MdAsk(uint32_t eax, uint32_t ebx) {
  sim::RomRegisters in;
  in.eax = eax;
  in.ebx = ebx;
  return sim::Machine::Current().Get<sim::RomService>().Query(in);
}

// The board a request names: at 72 for processor boards, else at 80 (72 holds -1).
uint32_t MdBoard(const std::vector<uint8_t>& p) {
  uint32_t at72 = MdGet(p, 72);
  return at72 != 0xFFFFFFFFu ? at72 : MdGet(p, 80);
}

}  // namespace

bool IsMemoryDataPacket(const uint8_t* packet, size_t size) {
  return size >= sizeof(chif::MemoryDataHeader) &&
         (packet[4] | packet[5] << 8) == chif::kMemoryDataKind;
}

std::vector<uint8_t> ChifMemoryDataReply(const uint8_t* request, size_t size) {
  std::vector<uint8_t> reply(request, request + size);
  auto fail = [&reply](uint32_t status) {
    if (reply.size() < chif::kMemoryDataStatusOffset + 4)
      reply.resize(chif::kMemoryDataStatusOffset + 4);
    MdPut(reply, chif::kMemoryDataStatusOffset, status);
    reply[0] = static_cast<uint8_t>(reply.size());
    reply[1] = static_cast<uint8_t>(reply.size() >> 8);
    return reply;
  };
  if (size < kMdStatusRequest || MdGet(reply, 8) != kMdSignature) return fail(1);
  const uint32_t type = MdGet(reply, 28);
  const size_t wanted = type == 1   ? kMdStatusRequest
                        : type == 2 ? kMdBoardRequest
                        : type == 4 ? kMdModuleRequest
                                    : 0;
  if (!wanted || size < wanted) return fail(1);
  reply.resize(wanted + 4);
  if (!sim::Machine::Current().Get<sim::RomService>().Present()) return fail(2);
  switch (type) {
    case 1:
      MdPut(reply, 52, MdAsk(0x0203, 0).eax);
      break;
    case 2: {
      const uint32_t board = MdBoard(reply);
      sim::RomRegisters out = MdAsk(0x0204, board & 0xFF);
      if (out.carry) return fail(3);
      const uint32_t flags = out.ebx & 0xFF;
      MdPut(reply, 92, out.eax);
      MdPut(reply, 100, flags >> 1 & 1);
      MdPut(reply, 104, flags >> 2 & 1);
      MdPut(reply, 108, flags >> 3 & 1);
      MdPut(reply, 112, board);
      break;
    }
    case 4: {
      const uint32_t board = MdBoard(reply), module = MdGet(reply, 88);
      sim::RomRegisters out = MdAsk(0x0216, (board & 0xFF) | (module & 0xFF) << 8);
      if (out.carry) return fail(3);
      const uint32_t al = out.eax & 0xFF, bl = out.ebx & 0xFF, bh = out.ebx >> 8 & 0xFF;
      MdPut(reply, 100, al & 1);
      MdPut(reply, 104, al & 2 ? 1 : al & 4 ? 2 : 0);
      MdPut(reply, 108, al >> 3 & 1);
      MdPut(reply, 112, al >> 4 & 1);
      MdPut(reply, 116, bl & 0x0F);
      MdPut(reply, 124, bh & 0x0F);
      MdPut(reply, 120, out.ebx >> 16 & 0xFF);
      break;
    }
  }
  MdPut(reply, chif::kMemoryDataStatusOffset, 0);
  reply[0] = static_cast<uint8_t>(reply.size());
  reply[1] = static_cast<uint8_t>(reply.size() >> 8);
  return reply;
}

}  // namespace chifstandin
