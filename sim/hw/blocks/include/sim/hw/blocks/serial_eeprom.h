// A serial (SPI) EEPROM of 16-bit words driven pin by pin, as a NIC's EEPROM control register
// drives it (chip select, clock, data in, data out; mode 0: the part samples data in on the
// rising clock edge and drives data out after the falling edge). Commands:
//   0x06 write enable, 0x04 write disable, 0x05 read status (bit 0: write in progress, bit 1:
//   write enable latch), 0x03 read (runs on through the following bytes while clocked), 0x02
//   write (the bytes of the frame, wrapping inside the write page; done when the part is
//   deselected after whole bytes, once write-enabled).
// A part of 8 address bits takes its ninth address bit from bit 3 of the read and write command
// (so reaches 512 bytes); a part of 16 address bits takes two address bytes. The byte address is
// the word offset times 2 and each word lies low byte first. Addresses wrap at the part's size.
// A part with the wrong address width in the command finds its address and data where its own
// width puts them, as a real part does.
//
// A Microwire part (SetMicrowire) is selected with chip select high and waits for a start bit
// (a 1 on data in); the start bit and two opcode bits follow, then the word address (data out
// stays high meanwhile): 0x6 read (the rising edge that takes the last address bit puts a dummy
// 0 on data out, each later rising edge the next bit of the word and those after it, most
// significant bit first; a host finds the part's address width by clocking address bits until
// it sees the dummy 0), 0x5 write (16 data bits, done when
// the part is deselected, while erase/write is enabled), 0x4 with the two top address bits
// selecting erase/write enable (11) or disable (00), recorded as 0x13 and 0x10. After a write the
// part shows its write cycle on data out while it is selected again: low while busy, high once
// done. Other commands are recorded and ignored.
//
// The words are the owner's (a card's image file, or a test's vector): the part reads and writes
// them through the accessors it is given, so the part's size is the store's size at each access.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace sim {

struct SerialEepromStore {
  std::function<uint32_t()> words;  // size of the part in 16-bit words
  std::function<uint16_t(uint32_t word)> read;
  std::function<void(uint32_t word, uint16_t value)> write;
};
// A store over a vector that outlives the part (its size may change between accesses).
SerialEepromStore VectorEepromStore(std::vector<uint16_t>& words);

// One command the part took: the opcode as sent (the ninth address bit included), the byte
// address, and the data bytes written or clocked out.
struct SerialEepromCommand {
  unsigned opcode = 0;
  uint32_t address = 0;
  unsigned data_bytes = 0;
};

class SerialEeprom {
 public:
  static constexpr uint8_t kWriteEnable = 0x06, kWriteDisable = 0x04, kReadStatus = 0x05;
  static constexpr uint8_t kRead = 0x03, kWrite = 0x02, kNinthAddressBit = 0x08;
  static constexpr uint8_t kStatusBusy = 0x01, kStatusWriteEnabled = 0x02;

  explicit SerialEeprom(SerialEepromStore store, unsigned address_bits = 16,
                        unsigned page_words = 16);
  SerialEeprom(const SerialEeprom&) = delete;
  SerialEeprom& operator=(const SerialEeprom&) = delete;

  // Pin side: the levels software drives (chip select high = deselected), and the data-out line
  // (high while the part does not drive it).
  void Drive(bool chip_select_high, bool clock, bool data_in);
  bool DataOut();

  // Model side.
  void SetAddressBits(unsigned bits);  // 8 or 16
  // Makes the part a Microwire part with this many address bits (1 to 16).
  void SetMicrowire(unsigned address_bits);
  unsigned AddressBits();
  void SetPageWords(unsigned words);
  // Status reads that show "write in progress" after each write (Microwire: reads of data out
  // while selected between commands); kNeverReady: a part whose write cycle never ends.
  static constexpr unsigned kNeverReady = ~0u;
  void SetBusyStatusReads(unsigned reads);
  // A part that ignores every write (its write-protect pin held).
  void SetWriteProtected(bool on);
  std::vector<SerialEepromCommand> Commands();
  void ClearCommands();
  uint64_t ClockEdges();  // rising edges while selected, since construction

 private:
  enum class Phase { kCommand, kAddress, kData, kOut, kStatus, kIgnore };
  uint8_t ByteLocked(uint32_t address);
  void SetByteLocked(uint32_t address, uint8_t value);
  void BeginLocked();
  void EndLocked();
  void RisingLocked(bool in);
  void FallingLocked();
  void MicrowireRisingLocked(bool in);
  void MicrowireEndLocked();

  SerialEepromStore store_;
  std::mutex mutex_;
  unsigned address_bits_;
  unsigned page_words_;
  unsigned busy_status_reads_ = 0;
  bool write_protected_ = false;

  bool selected_ = false;
  bool clock_ = false;
  bool data_out_ = true;
  bool write_enabled_ = false;
  bool have_opcode_ = false;
  unsigned busy_left_ = 0;
  Phase phase_ = Phase::kCommand;
  uint32_t shift_ = 0;
  unsigned bits_ = 0;
  unsigned opcode_ = 0;
  uint32_t address_ = 0;
  uint64_t out_bit_ = 0;
  uint8_t status_ = 0;
  std::vector<uint8_t> data_;
  std::vector<SerialEepromCommand> commands_;
  uint64_t clock_edges_ = 0;
  bool microwire_ = false;
  bool erase_write_enabled_ = false;
  bool write_cycle_ = false;  // a Microwire write cycle runs until data out shows it done
};

}  // namespace sim
