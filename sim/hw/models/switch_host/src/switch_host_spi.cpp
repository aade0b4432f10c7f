// The card: the PF/VF mailbox memory its functions share, and the global window with the flash
// lock and the SPI engine in front of the serial flash part.
#include <stdexcept>

#include "sim/hw/models/switch_host.h"

namespace sim {

namespace {

// Register numbers are word indices; the factor 4 makes them byte offsets.
constexpr uint64_t kSpiTxData = 0xC26 * 4, kSpiRxData = 0xC27 * 4, kSpiHeader = 0xC28 * 4;
constexpr uint64_t kSpiControl = 0xC29 * 4, kFlashLock = 0x800 * 4;
constexpr uint64_t kHoldLow = 0x442 * 4, kHoldHigh = 0x443 * 4;
constexpr uint32_t kSpiEnable = 0x400, kSpiHeaderBit = 0x800, kSpiShift = 0x2000, kSpiEnd = 0x4000;
constexpr uint32_t kSpiOneByte = 0x8000, kSpiBusy = 0x200000;

// Any name but "winbond" gives the dataflash part, and only "dataflash-512" switches it to
// power-of-two pages. The constructor handles "none" before calling this.
SerialFlashConfig FlashConfigOf(const std::string& part) {
  SerialFlashConfig config;
  config.size = 0x400000;
  if (part == "winbond") {
    config.name = "switch flash (winbond)";
    config.manufacturer = 0xEF;
    config.device_type = 0x40;
    config.capacity = 0x16;
    config.page_size = 256;
  } else {
    config.name = "switch flash (dataflash)";
    config.manufacturer = 0x1F;
    config.device_type = 0x27;
    config.capacity = 0x01;
    config.page_addressed = true;
    config.power_of_two_pages = part == "dataflash-512";
  }
  return config;
}

}  // namespace

SwitchHostCard::SwitchHostCard(const std::string& flash_part, RegisterFile::Clock now_us)
    : global_("switch global window", swreg::kGlobalBytes, now_us) {
  // With "none" flash_ stays null: Select does nothing, and shifted-in data reads as all ones.
  if (flash_part != "none") {
    MicrosecondClock clock = now_us ? MicrosecondClock(now_us) : MicrosecondClock();
    flash_ = std::make_unique<SerialFlashPart>(FlashConfigOf(flash_part), clock);
  }
  DeclareGlobal();
}

uint32_t SwitchHostCard::MailboxWord(uint32_t vf, uint32_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  // at() throws std::out_of_range for a mailbox or word that doesn't exist.
  return mailboxes_.at(vf).at(word);
}

void SwitchHostCard::SetMailboxWord(uint32_t vf, uint32_t word, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  mailboxes_.at(vf).at(word) = value;
}

void SwitchHostCard::SetLockHeldForGood(bool held) {
  std::lock_guard<std::mutex> lock(mutex_);
  lock_stuck_ = held;
}

void SwitchHostCard::SetCompleteAfter(const std::optional<CompleteAfter>& setting) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One setting serves one operation: choosing "spi" clears the part's polls and the reverse, and
  // an empty setting clears both.
  spi_polls_ = setting && setting->operation == "spi" ? setting->polls : 0;
  part_polls_ = setting && setting->operation == "part" ? setting->polls : 0;
}

void SwitchHostCard::SetSpiStuck(bool stuck) {
  std::lock_guard<std::mutex> lock(mutex_);
  spi_stuck_ = stuck;
}

void SwitchHostCard::SetJedecOverride(std::optional<uint32_t> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  jedec_override_ = answer;
}

uint64_t SwitchHostCard::SpiCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return spi_commands_;
}

void SwitchHostCard::DeclareGlobal() {
  std::vector<RegisterDef> rows;
  RegisterDef lock;
  lock.name = "FLASH_LOCK";
  lock.offset = kFlashLock;
  // The read and write hooks here take mutex_ themselves, so code that already holds it must not
  // trigger them; SpiControl uses Peek and Poke instead.
  lock.on_read = [this](RegisterFile&, uint64_t stored) {
    std::lock_guard<std::mutex> guard(mutex_);
    return lock_stuck_ ? (stored | 1) : stored;
  };
  rows.push_back(lock);
  RegisterDef low;
  low.name = "HOLD_LOW";
  low.offset = kHoldLow;
  low.reset = 0x0000F00D;
  rows.push_back(low);
  RegisterDef high;
  high.name = "HOLD_HIGH";
  high.offset = kHoldHigh;
  high.reset = 0x0000BEEF;
  rows.push_back(high);
  for (uint64_t offset : {kSpiTxData, kSpiRxData, kSpiHeader}) {
    RegisterDef data;
    data.name = "SPI_DATA";
    data.offset = offset;
    rows.push_back(data);
  }
  RegisterDef control;
  control.name = "SPI_CONTROL";
  control.offset = kSpiControl;
  control.on_write = [this](RegisterFile&, uint64_t, uint64_t value) { SpiControl(value); };
  control.on_read = [this](RegisterFile&, uint64_t stored) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the report is delayed, since the transfer already ran during the control write. With 3
    // polls the count starts at 2: two reads show busy and the third is clear.
    if (spi_busy_left_ > 0) {
      --spi_busy_left_;
      return stored | kSpiBusy;
    }
    return spi_stuck_ ? (stored | kSpiBusy) : (stored & ~uint64_t{kSpiBusy});
  };
  rows.push_back(control);
  std::string error;
  if (!global_.DeclareTable(rows, &error)) throw std::logic_error("switch host model: " + error);
}

void SwitchHostCard::Select(bool on) {
  // Returning when nothing changes lets the header and shift phases both select the part without
  // ending the transaction between them.
  if (flash_ == nullptr || on == selected_) return;
  selected_ = on;
  flash_->Drive(!on, false, false);
  // The frame flags describe the current transaction, so they end with chip select.
  if (!on) jedec_frame_ = status_frame_ = false;
}

// One byte each way: the part samples on the rising edge and drives after the falling one.
uint8_t SwitchHostCard::Transfer(uint8_t out) {
  if (flash_ == nullptr) return 0xFF;
  uint8_t in = 0;
  // Highest bit first. The clock is left high after the last bit; the next Drive, here or in
  // Select, lowers it.
  for (int bit = 7; bit >= 0; --bit) {
    const bool level = ((out >> bit) & 1) != 0;
    flash_->Drive(false, false, level);
    in = static_cast<uint8_t>(in << 1 | (flash_->DataOut() ? 1 : 0));
    flash_->Drive(false, true, level);
  }
  return in;
}

void SwitchHostCard::SpiControl(uint64_t value) {
  std::lock_guard<std::mutex> guard(mutex_);
  const uint32_t word = static_cast<uint32_t>(value);
  // A stuck engine ignores the write entirely: no command is counted and chip select keeps its
  // state.
  if (spi_stuck_) return;
  if ((word & kSpiEnable) == 0) {
    Select(false);
    return;
  }
  // One control write counts as one command, however many of the header, shift and end phases it
  // asks for.
  if ((word & (kSpiHeaderBit | kSpiShift | kSpiEnd)) != 0) {
    ++spi_commands_;
    if (spi_polls_ > 0) spi_busy_left_ = spi_polls_ - 1;
  }
  if ((word & kSpiHeaderBit) != 0) {
    Select(true);
    const uint32_t header = static_cast<uint32_t>(global_.Peek(kSpiHeader));
    uint8_t opcode;
    if ((word & kSpiOneByte) != 0) {
      opcode = static_cast<uint8_t>(header);
      jedec_frame_ = opcode == 0x9F;
      status_frame_ = opcode == 0x05 || opcode == 0xD7;
      Transfer(opcode);
    } else {
      // The header goes out high byte first: 0x03000100 sends opcode 0x03, then address 0x000100.
      opcode = static_cast<uint8_t>(header >> 24);
      for (int shift = 24; shift >= 0; shift -= 8) Transfer(static_cast<uint8_t>(header >> shift));
    }
    // Programs and erases (address commands but the reads, and the chip erases) keep the part
    // busy for the polls the setting gives.
    const bool read = (word & kSpiOneByte) == 0 && (opcode == 0x03 || opcode == 0x0B);
    const bool works = (word & kSpiOneByte) == 0 ? !read : opcode == 0xC7 || opcode == 0x60;
    // As with the engine's polls, the read that finds the part ready is included, hence the minus
    // one.
    if (works && part_polls_ > 0) part_busy_left_ = part_polls_ - 1;
  }
  if ((word & kSpiShift) != 0) {
    Select(true);
    // Bits 19-20 give 1 to 3 bytes directly. When they are 0, bits 17-18 decide: 1 and 2 mean that
    // many bytes, 0 and 3 mean four.
    uint32_t count = (word >> 19) & 3;
    if (count == 0) {
      const uint32_t single = (word >> 17) & 3;
      count = single == 1 ? 1 : single == 2 ? 2 : 4;
    }
    const uint32_t out = static_cast<uint32_t>(global_.Peek(kSpiTxData));
    uint32_t in = 0;
    // Data is right-aligned both ways: for two bytes, 0x5566 sends 0x55 then 0x66, and receiving
    // 0xBE then 0xEF gives 0xBEEF.
    for (uint32_t i = 0; i < count; ++i)
      in = in << 8 | Transfer(static_cast<uint8_t>(out >> (8 * (count - 1 - i))));
    // Replaced only after the real transfer, so the part is clocked as usual.
    if (jedec_frame_ && jedec_override_) in = *jedec_override_;
    if (status_frame_ && part_busy_left_ > 0) {
      --part_busy_left_;
      const bool atmel = flash_ != nullptr && flash_->Config().manufacturer == 0x1F;
      in = atmel ? (in & ~0x80u) : (in | 0x01u);  // ready bit clear / write in progress
    }
    // Comes last so that an absent part reads as all ones even with a JEDEC override set.
    if (flash_ == nullptr) in = 0xFFFFFFFF;
    global_.Poke(kSpiRxData, in);
  }
  // Runs after the shift, so one write can carry a whole transaction. Without the end bit the part
  // stays selected and a later shift continues the same stream, as a page program sent in chunks
  // needs.
  if ((word & kSpiEnd) != 0) Select(false);
}

}  // namespace sim
