// The firmware stand-in's NVM commands of the T106 class: words read into the data registers,
// a word written, the shadow copy committed, and the receive disable.
#include "sim/hw/models/tenge_server.h"

namespace sim {

namespace {
constexpr uint32_t kTengeRxControl = 0x03000;
constexpr uint32_t kTengeMaxReadWords = 512;
}  // namespace

// Runs inside the command's completion (the register file's lock held).
bool TengeFunction::AnswerNvmCommand(const std::vector<uint8_t>& bytes, uint8_t* status) {
  if (card_.Generation() != TengeGeneration::kT106 || bytes.empty()) return false;
  const uint8_t code = bytes[0];
  if (code != tghost::kNvmRead && code != tghost::kNvmWrite && code != tghost::kNvmCommit &&
      code != tghost::kRxDisable)
    return false;
  // The fixed 16 bytes of the command, whatever its header says.
  uint8_t area[16];
  for (uint32_t i = 0; i < sizeof(area); ++i)
    area[i] = static_cast<uint8_t>(registers_.Peek(tgreg::kHiData + (i & ~3u)) >> (8 * (i % 4)));
  const uint32_t address = uint32_t{area[4]} << 24 | uint32_t{area[5]} << 16 |
                           uint32_t{area[6]} << 8 | area[7];
  const uint32_t count = uint32_t{area[8]} << 8 | area[9];
  NvmImageFile& nvm = card_.Nvm();
  *status = tghost::kStatusRefused;
  switch (code) {
    case tghost::kNvmRead: {
      const uint32_t first = address / 2, words = count / 2;
      if (address % 2 != 0 || words == 0 || words > kTengeMaxReadWords ||
          first + words > nvm.Words())
        return true;
      for (uint32_t i = 0; i < words; i += 2) {
        uint32_t dword = nvm.Read(first + i);
        if (i + 1 < words) dword |= uint32_t{nvm.Read(first + i + 1)} << 16;
        registers_.Poke(tghost::kNvmReadData + 2 * i, dword);
      }
      break;
    }
    case tghost::kNvmWrite:
      if (address % 2 != 0 || count != 2 || address / 2 >= nvm.Words()) return true;
      nvm.Write(address / 2, static_cast<uint16_t>(area[12] | area[13] << 8));
      break;
    case tghost::kNvmCommit: {
      std::lock_guard<std::mutex> lock(mutex_);
      ++nvm_commits_;
      break;
    }
    case tghost::kRxDisable:
      registers_.ClearBits(kTengeRxControl, 1);
      break;
    default:
      return false;
  }
  *status = tghost::kStatusSuccess;
  return true;
}

unsigned TengeFunction::NvmCommits() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nvm_commits_;
}

}  // namespace sim
