// The gigabit server NIC's NVM as its registers read it: the shadow RAM of a card with flash, or
// the word records of the integrated NVM.
#include "sim/hw/models/gigabit_server.h"

namespace sim {

uint16_t GigabitCard::ReadWord(uint32_t word) {
  if (flash_) return nvm_->Read(word);
  std::lock_guard<std::mutex> lock(mutex_);  // the OTP programs the records
  // A word record: type 1 in bits 0-2, the word in bits 9-15, the value in bits 16-31. Records
  // of types 2 and 4 take 2 and 9 double words; an empty one ends the list.
  for (size_t i = 0; i < invm_.size();) {
    const uint32_t record = invm_[i];
    const uint32_t type = record & 0x7;
    if (type == 0) break;
    if (type == 1 && ((record >> 9) & 0x7F) == word) return static_cast<uint16_t>(record >> 16);
    i += type == 2 ? 2 : type == 4 ? 9 : 1;
  }
  return 0xFFFF;
}

}  // namespace sim
