// The firmware stand-in's NVM commands of the T106 class: words read into the data registers,
// a word written, the shadow copy committed, and the receive disable.
#include "sim/hw/models/tenge_server.h"

namespace sim {

namespace {
// AnswerNvmCommand clears bit 0 here for the receive disable and leaves the other bits as they
// were.
constexpr uint32_t kTengeRxControl = 0x03000;
// 512 words are 1024 bytes, which fill 256 data registers in one answer.
constexpr uint32_t kTengeMaxReadWords = 512;
}  // namespace

// Runs inside the command's completion (the register file's lock held).
bool TengeFunction::AnswerNvmCommand(const std::vector<uint8_t>& bytes, uint8_t* status) {
  // False means the command is not answered here and status is untouched; true means status holds
  // the verdict, refusals included.
  if (card_.Generation() != TengeGeneration::kT106 || bytes.empty()) return false;
  const uint8_t code = bytes[0];
  if (code != tghost::kNvmRead && code != tghost::kNvmWrite && code != tghost::kNvmCommit &&
      code != tghost::kRxDisable && code != tghost::kFlashRead && code != tghost::kFlashWrite &&
      code != tghost::kFlashErase && code != tghost::kFlashInfo && code != tghost::kAuthenticate &&
      code != tghost::kApply)
    return false;
  // The fixed 16 bytes of the command, whatever its header says.
  uint8_t area[16];
  // Each register holds four bytes, lowest first: byte 6 is bits 16-23 of the register at kHiData
  // + 4.
  for (uint32_t i = 0; i < sizeof(area); ++i)
    area[i] = static_cast<uint8_t>(registers_.Peek(tgreg::kHiData + (i & ~3u)) >> (8 * (i % 4)));
  // Address and count stand high byte first, unlike the data bytes: 00 01 02 00 in bytes 4-7 is
  // address 0x10200.
  const uint32_t address = uint32_t{area[4]} << 24 | uint32_t{area[5]} << 16 |
                           uint32_t{area[6]} << 8 | area[7];
  const uint32_t count = uint32_t{area[8]} << 8 | area[9];
  NvmImageFile& nvm = card_.Nvm();
  *status = tghost::kStatusRefused;
  // Status is already refused, so a return true inside the switch is a refusal and a break leads
  // on to success.
  switch (code) {
    case tghost::kNvmRead: {
      // The command counts bytes, the NVM 16-bit words. An odd count rounds down: 5 reads two
      // words, 1 reads none and is refused. With words at most 512 the sum below cannot wrap.
      const uint32_t first = address / 2, words = count / 2;
      if (address % 2 != 0 || words == 0 || words > kTengeMaxReadWords ||
          first + words > nvm.Words())
        return true;
      // Two words share a register, the first in the low half: words 2 and 3 land at kNvmReadData
      // + 4. An odd last word leaves the upper half zero.
      for (uint32_t i = 0; i < words; i += 2) {
        uint32_t dword = nvm.Read(first + i);
        if (i + 1 < words) dword |= uint32_t{nvm.Read(first + i + 1)} << 16;
        registers_.Poke(tghost::kNvmReadData + 2 * i, dword);
      }
      break;
    }
    case tghost::kNvmWrite:
      // One write carries exactly one word, low byte first: 34 12 in bytes 12 and 13 stores
      // 0x1234.
      if (address % 2 != 0 || count != 2 || address / 2 >= nvm.Words()) return true;
      nvm.Write(address / 2, static_cast<uint16_t>(area[12] | area[13] << 8));
      break;
    // The words already went to the NVM image with each write, so a commit is only counted, for
    // NvmCommits.
    case tghost::kNvmCommit: {
      std::lock_guard<std::mutex> lock(mutex_);
      ++nvm_commits_;
      break;
    }
    case tghost::kFlashRead:
    case tghost::kFlashWrite:
    case tghost::kFlashErase:
    case tghost::kFlashInfo:
      if (!AnswerFlashCommand(code, address, area)) return true;
      break;
    case tghost::kAuthenticate: {
      std::lock_guard<std::mutex> lock(mutex_);
      if (authentication_fails_) return true;
      break;
    }
    case tghost::kApply: {
      // A stalled apply still answers success, but the counter stands still, so a driver has to
      // watch the counter and not the status.
      bool stalls;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stalls = apply_stalls_;
      }
      if (!stalls)
        registers_.Poke(tghost::kApplyCounter, registers_.Peek(tghost::kApplyCounter) + 1);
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

// The flash commands: false (refused) for a transfer outside the flash or above 1024 bytes, an
// erase of other than 1-3 sectors or not on a sector, or a flash that does not take it.
bool TengeFunction::AnswerFlashCommand(uint8_t code, uint32_t address, const uint8_t* area) {
  SerialFlashPart* flash = card_.Flash();
  if (flash == nullptr) return false;
  const uint32_t size = flash->Config().size;
  const uint32_t count = uint32_t{area[8]} << 8 | area[9];
  // The firmware answers once the part is done: the part is left idle.
  constexpr uint64_t kDoneUs = 0;
  switch (code) {
    case tghost::kFlashRead: {
      // The order matters: once address is below size, size - address cannot wrap, while address +
      // count could.
      if (count == 0 || count > tghost::kFlashMaxBytes || address >= size || count > size - address)
        return false;
      std::vector<uint8_t> bytes(count);
      if (!flash->ControllerRead(address, bytes.data(), count)) return false;
      // The bytes go out only after the whole read succeeded. A count of 5 fills two registers,
      // the second with one byte in its low end.
      for (uint32_t i = 0; i < count; i += 4) {
        uint32_t dword = 0;
        for (uint32_t b = 0; b < 4 && i + b < count; ++b)
          dword |= uint32_t{bytes[i + b]} << (8 * b);
        registers_.Poke(tghost::kNvmReadData + i, dword);
      }
      return true;
    }
    case tghost::kFlashWrite: {
      if (count == 0 || count > tghost::kFlashMaxBytes || address >= size || count > size - address)
        return false;
      std::vector<uint8_t> bytes(count);
      // The data to program is taken from the same registers that reads answer in, so it must be
      // there before the command is given.
      for (uint32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(registers_.Peek(tghost::kNvmReadData + (i & ~3u)) >>
                                        (8 * (i % 4)));
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before programming, so FlashWrites also lists a transfer that the part then
      // refuses.
      flash_writes_.push_back({address, count});
      return flash->ControllerProgram(address, bytes.data(), count, kDoneUs);
    }
    case tghost::kFlashErase: {
      // Here byte 8 alone is the count, in sectors of 0x1000 bytes.
      const uint32_t sectors = area[8];
      if (address % 0x1000 != 0 || sectors < 1 || sectors > 3 || address >= size ||
          sectors * 0x1000u > size - address)
        return false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        flash_erases_.push_back({address, sectors});
      }
      // Sectors go one at a time; a refusal at the second ends the command without undoing the
      // first.
      for (uint32_t s = 0; s < sectors; ++s)
        if (!flash->ControllerErase(address + 0x1000 * s, 0x1000, kDoneUs)) return false;
      return true;
    }
    case tghost::kFlashInfo: {
      const SerialFlashConfig& config = flash->Config();
      // The manufacturer is the high byte. The size goes out high byte first: 0x00400000 becomes
      // the bytes 00 40 00 00.
      const uint16_t id = static_cast<uint16_t>(config.manufacturer << 8 | config.device_type);
      // The answer carries 8 data bytes: size, id-valid flag and id.
      registers_.Poke(tgreg::kHiData + 4, (size >> 24) | (size >> 8 & 0xFF00) |
                                              (size << 8 & 0xFF0000) | (size << 24));
      // Byte 8 is the flag, byte 9 the manufacturer, byte 10 the device type.
      registers_.Poke(tgreg::kHiData + 8, 0x80u | uint32_t{static_cast<uint8_t>(id >> 8)} << 8 |
                                              uint32_t{static_cast<uint8_t>(id)} << 16);
      return true;
    }
    default:
      return false;
  }
}

// Pairs of address and byte count, in command order, copied under the lock.
std::vector<std::pair<uint32_t, uint32_t>> TengeFunction::FlashWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flash_writes_;
}

// Pairs of address and sector count, one for each accepted command and not one per sector.
std::vector<std::pair<uint32_t, uint32_t>> TengeFunction::FlashErases() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flash_erases_;
}

void TengeFunction::SetAuthenticationFails(bool fails) {
  std::lock_guard<std::mutex> lock(mutex_);
  authentication_fails_ = fails;
}

void TengeFunction::SetApplyStalls(bool stalls) {
  std::lock_guard<std::mutex> lock(mutex_);
  apply_stalls_ = stalls;
}

unsigned TengeFunction::NvmCommits() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nvm_commits_;
}

}  // namespace sim
