// What a 40 GbE card's functions share: the flash whose valid bank is the shadow RAM, and the NVM
// resource that the firmware grants to one owner at a time.
#include <algorithm>
#include <utility>

#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

// Keeps one flash image that is reached by shadow RAM words, by byte ranges and through a memory
// window. Shadow reads first find the valid bank, while writes replace whole sectors and then call
// TouchFlash. The window serves reads from its own dword copy and reloads it when the card's flash
// generation differs from the one it last saw. WriteFlashBytes checks neither ownership nor
// read-only words; the firmware's commands ask OwnsNvm before calling it. The card's mutex_ covers
// the grant, the read-only set and the update count.
constexpr uint32_t kSectorBytes = 0x1000;

// Bits 6 and 7 must hold exactly 1: 0x0040 is marked, while an erased 0xFFFF gives 3 and is not.
bool FortygeBankMarked(uint16_t word) {
  return ((word >> 6) & 3) == 1;
}

}  // namespace

FortygeCard::FortygeCard(const FortygeCardIdentity& identity, MicrosecondClock now_us)
    : identity_(identity) {
  SerialFlashConfig config;
  config.name = "40 GbE flash";
  config.size = identity.flash_bytes;
  const FortygeFlashPart& part = FortygeFlashPartOf(identity.flash_bytes);
  config.manufacturer = part.manufacturer;
  config.device_type = part.device;
  // The exponent of a power-of-two size: 0x800000 bytes gives 23.
  config.capacity = static_cast<uint8_t>(__builtin_ctz(identity.flash_bytes));
  config.byte_program_us = 0;
  flash_ = std::make_unique<SerialFlashPart>(config, std::move(now_us));
  flash_->Load(0, BuildFortygeFlashImage(identity));
}

uint32_t FortygeCard::ValidBank() {
  uint8_t first[2] = {0xFF, 0xFF}, second[2] = {0xFF, 0xFF};
  flash_->ControllerRead(0, first, 2);
  flash_->ControllerRead(fgnvm::kBankBytes, second, 2);
  const bool a = FortygeBankMarked(static_cast<uint16_t>(first[0] | first[1] << 8));
  const bool b = FortygeBankMarked(static_cast<uint16_t>(second[0] | second[1] << 8));
  // The second bank counts only when it alone is marked; with both or neither marked, the first is
  // used.
  return !a && b ? fgnvm::kBankBytes : 0;
}

uint16_t FortygeCard::ReadShadowWord(uint32_t word) {
  // A word past the shadow RAM reads like erased flash.
  if (word >= identity_.sr_words) return 0xFFFF;
  uint8_t bytes[2] = {0xFF, 0xFF};
  flash_->ControllerRead(ValidBank() + 2 * word, bytes, 2);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

std::vector<uint16_t> FortygeCard::ShadowRam() {
  std::vector<uint16_t> words(identity_.sr_words);
  // Looked up once, so the whole copy comes from a single bank.
  const uint32_t bank = ValidBank();
  std::vector<uint8_t> bytes(2 * words.size(), 0xFF);
  flash_->ControllerRead(bank, bytes.data(), static_cast<uint32_t>(bytes.size()));
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return words;
}

// Each touched 4K sector is read, changed, erased and programmed again.
bool FortygeCard::WriteFlashBytes(uint32_t offset, const uint8_t* bytes, uint32_t count) {
  // Summed in 64 bits so a large offset cannot wrap past the check; a range ending exactly at the
  // flash size passes.
  if (uint64_t{offset} + count > identity_.flash_bytes) return false;
  uint32_t done = 0;
  while (done < count) {
    const uint32_t at = offset + done;
    const uint32_t sector = at & ~(kSectorBytes - 1);
    // Stops at the sector's end: 4 bytes at 0x1FFE become 2 in sector 0x1000, then 2 in sector
    // 0x2000.
    const uint32_t chunk = std::min(count - done, sector + kSectorBytes - at);
    std::vector<uint8_t> data(kSectorBytes);
    if (!flash_->ControllerRead(sector, data.data(), kSectorBytes)) return false;
    std::copy(bytes + done, bytes + done + chunk, data.begin() + (at - sector));
    // Programming serial flash can only clear bits, hence the erase first; data also restores the
    // sector's untouched bytes.
    if (!flash_->ControllerErase(sector, kSectorBytes, 0) ||
        !flash_->ControllerProgram(sector, data.data(), kSectorBytes, 0))
      return false;
    done += chunk;
  }
  TouchFlash();
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts calls, not sectors; a count of 0 also gets here.
  ++updates_;
  return true;
}

// Owner 0 stands for a free resource. The current holder may ask again, which restarts its time
// and replaces its mode, so a writer that asks with any access but 2 keeps only read rights.
uint16_t FortygeCard::RequestNvm(uint32_t owner, uint16_t access, uint64_t now_ms,
                                 uint32_t* time_left) {
  std::lock_guard<std::mutex> lock(mutex_);
  // No timer ends a grant; an expired one is cleared here, at the next request.
  if (holder_ != 0 && now_ms >= holder_until_ms_) holder_ = 0;
  if (refused_) {
    *time_left = refused_time_left_;
    return fgaq::kBusy;
  }
  // Expired grants are gone by now, so holder_until_ms_ is later than now_ms and the subtraction
  // cannot wrap.
  if (holder_ != 0 && holder_ != owner) {
    *time_left = static_cast<uint32_t>(holder_until_ms_ - now_ms);
    return fgaq::kBusy;
  }
  const uint32_t grant = access == 2 ? fgaq::kWriteGrantMs : fgaq::kReadGrantMs;
  holder_ = owner;
  holder_writes_ = access == 2;
  holder_until_ms_ = now_ms + grant;
  *time_left = grant;
  return fgaq::kOk;
}

bool FortygeCard::ReleaseNvm(uint32_t owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (holder_ != owner) return false;
  holder_ = 0;
  return true;
}

bool FortygeCard::OwnsNvm(uint32_t owner, bool write, uint64_t now_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A write grant also allows reads. The final millisecond is excluded, matching the expiry test
  // in RequestNvm.
  return holder_ == owner && now_ms < holder_until_ms_ && (!write || holder_writes_);
}

// Affects new requests only, including the holder's own; a grant already given stays valid in
// OwnsNvm until it ends.
void FortygeCard::SetOwnershipRefused(bool refused, uint32_t time_left_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_ = refused;
  refused_time_left_ = time_left_ms;
}

void FortygeCard::SetReadOnlyWords(std::set<uint32_t> words) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_only_ = std::move(words);
}

bool FortygeCard::IsReadOnlyWord(uint32_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_only_.count(word) != 0;
}

unsigned FortygeCard::Updates() {
  std::lock_guard<std::mutex> lock(mutex_);
  return updates_;
}

// ---- Flash window
// ---------------------------------------------------------------------------------

FortygeFlashWindow::FortygeFlashWindow(FortygeCard& card, std::function<bool()> writes_enabled)
    : card_(card),
      writes_enabled_(std::move(writes_enabled)),
      dwords_(card.Identity().flash_bytes / 4) {}

void FortygeFlashWindow::Refresh() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t generation = card_.FlashGeneration();
  // Checked again under the lock, since another thread may have reloaded the copy while this one
  // waited.
  if (seen_.load(std::memory_order_acquire) == generation) return;
  const std::vector<uint8_t> contents = card_.Flash().Contents();
  for (size_t i = 0; i < dwords_.size() && 4 * i + 3 < contents.size(); ++i) {
    const uint32_t dword = contents[4 * i] | contents[4 * i + 1] << 8 | contents[4 * i + 2] << 16 |
                           static_cast<uint32_t>(contents[4 * i + 3]) << 24;
    dwords_[i].store(dword, std::memory_order_relaxed);
  }
  // Stored last with release order, so a reader that sees this generation also sees its dwords.
  // The number was taken before the contents, so a change made during the copy causes another
  // reload.
  seen_.store(generation, std::memory_order_release);
}

uint64_t FortygeFlashWindow::Read(uint64_t offset, unsigned size) {
  if (seen_.load(std::memory_order_acquire) != card_.FlashGeneration()) Refresh();
  // Aligned dwords take the short path. Others are built from bytes, lowest first: 2 bytes at
  // offset 3 join the top byte of dword 0 and the low byte of dword 1. Bytes past the end read
  // 0xFF.
  if (size == 4 && offset % 4 == 0 && offset / 4 < dwords_.size())
    return dwords_[offset / 4].load(std::memory_order_relaxed);
  uint64_t value = 0;
  for (unsigned i = 0; i < size && i < 8; ++i) {
    const uint64_t at = offset + i;
    const uint8_t byte =
        at / 4 < dwords_.size()
            ? static_cast<uint8_t>(dwords_[at / 4].load(std::memory_order_relaxed) >>
                                   (8 * (at % 4)))
            : 0xFF;
    value |= uint64_t{byte} << (8 * i);
  }
  return value;
}

std::optional<uint64_t> FortygeFlashWindow::ContentVersion() {
  return card_.FlashGeneration();
}

// Programs without an erase and leaves Updates() unchanged. With no callback, or one that returns
// false, the write is dropped silently. The dword copy is not changed here; a later Read picks up
// the new contents.
void FortygeFlashWindow::Write(uint64_t offset, unsigned size, uint64_t value) {
  uint8_t bytes[8] = {};
  size = size > 8 ? 8 : size;
  for (unsigned i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  if (writes_enabled_ && writes_enabled_() &&
      card_.Flash().ControllerProgram(static_cast<uint32_t>(offset), bytes, size, 0))
    card_.TouchFlash();
}

}  // namespace sim
