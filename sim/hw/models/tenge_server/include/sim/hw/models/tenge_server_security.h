// The 10 GbE server NIC model's IPsec tables, flow director and IEEE 1588 time sync.
//
// IPsec (registers of bar0):
//   0x08900  transmit SA command: bit 0 engine on; bits 3-12 index; writing bit 31 stores the
//            salt 0x08904 and key 0x08908-0x08914 into transmit SA `index` (the bit then clears)
//   0x08E00  receive command: bit 0 engine on; bits 1-2 table (1 IP addresses, 128 entries;
//            2 SPIs, 3 keys, 1024 entries each); bits 3-12 index; bit 31 stores the table's
//            registers into the entry, bit 30 loads the entry into them (each bit then clears)
//   0x08E04-0x08E10 IP address, 0x08E14 SPI, 0x08E18 the SPI's IP index, 0x08E1C-0x08E28 key,
//   0x08E2C salt, 0x08E30 key mode (bit 0 valid, bit 2 IPsec, bit 3 encryption, bit 4)
// Flow director:
//   0x0EE00  control: every write reads back with bit 3 (initialisation done)
//   0x0EE28  hash of the command (a perfect filter's soft id << 16 | bucket, or a signature hash)
//   0x0EE2C  command: bits 0-1 1 add (the filter then holds the address, port and VLAN registers
//            0x0EE18-0x0EE24 and the command word; queue in bits 16-22), 2 remove, 3 query
//            (bit 2 reads set when the hash names a filter); bit 8 clears the table; commands
//            complete at once (bits 0-1 read clear) unless the model holds them busy
//   0x0EE38  number of filters in the table (read-only)
// Time sync:
//   0x08C14  increment: bit 24 runs the clock, bits 0-23 the increment: the system time gains
//            increment / 16,000,000 units per nanosecond of machine time (16,000,000: 1 ns)
//   0x08C0C/0x08C10  system time low/high (reading low latches high; writing sets them)
//   0x08C18/0x08C1C  adjustment low/high: writing high adds (bit 31 clear) or subtracts the
//            63-bit value; on the T106 class writing low alone adds bits 0-29 (bit 31 subtracts)
//   0x08C00  transmit control: bit 4 on, bit 0 a timestamp is latched in 0x08C04 (low) and
//            0x08C08 (high); reading 0x08C08 frees the latch
//   0x05188  receive control: the same with 0x051E8 (low) and 0x051A4 (high); 0x051A8 bits 16-31
//            the latched message's sequence id
// Frames of EtherType 0x88F7 (IEEE 1588, also behind one VLAN tag) latch the system time when
// they leave (transmit) or arrive (receive) while the side is on and its latch is free.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/hw/regfile.h"

namespace sim {

namespace tgsec {
constexpr uint32_t kTxSaCommand = 0x08900, kTxSalt = 0x08904, kTxKey = 0x08908;
constexpr uint32_t kRxCommand = 0x08E00, kRxAddress = 0x08E04, kRxSpi = 0x08E14;
constexpr uint32_t kRxIpIndex = 0x08E18, kRxKey = 0x08E1C, kRxSalt = 0x08E2C, kRxMode = 0x08E30;
constexpr uint32_t kSaEntries = 1024, kIpEntries = 128;
constexpr uint32_t kFdirControl = 0x0EE00, kFdirHash = 0x0EE28, kFdirCommand = 0x0EE2C;
constexpr uint32_t kFdirFree = 0x0EE38, kFdirFields = 0x0EE18;
constexpr uint32_t kTxTsControl = 0x08C00, kTxTsLow = 0x08C04, kTxTsHigh = 0x08C08;
constexpr uint32_t kTimeLow = 0x08C0C, kTimeHigh = 0x08C10, kIncrement = 0x08C14;
constexpr uint32_t kAdjustLow = 0x08C18, kAdjustHigh = 0x08C1C;
constexpr uint32_t kRxTsControl = 0x05188, kRxTsLow = 0x051E8, kRxTsHigh = 0x051A4;
constexpr uint32_t kRxTsSource = 0x051A8;
constexpr uint32_t kUnitsPerNanosecond = 16000000;
}  // namespace tgsec

struct TengeIpsecIpEntry {
  std::array<uint32_t, 4> address{};
};
struct TengeIpsecSpiEntry {
  uint32_t spi = 0, ip_index = 0;
};
struct TengeIpsecKeyEntry {
  std::array<uint32_t, 4> key{};
  uint32_t salt = 0, mode = 0;
};
struct TengeIpsecTxEntry {
  std::array<uint32_t, 4> key{};
  uint32_t salt = 0;
};
struct TengeFdirFilter {
  uint32_t command = 0;
  std::array<uint32_t, 4> fields{};  // 0x0EE18-0x0EE24
  uint32_t Queue() const { return command >> 16 & 0x7F; }
};

class TengeSecurity {
 public:
  TengeSecurity(RegisterFile& registers, bool t106_adjust)
      : registers_(registers), t106_adjust_(t106_adjust) {}
  TengeSecurity(const TengeSecurity&) = delete;
  TengeSecurity& operator=(const TengeSecurity&) = delete;

  void Declare(std::vector<RegisterDef>& table);
  // A frame that left the port (transmitted) or reached it; runs under the register file's lock.
  void SeeFrame(const std::vector<uint8_t>& frame, bool transmitted);

  // Model side.
  TengeIpsecIpEntry IpEntry(uint32_t k);
  TengeIpsecSpiEntry SpiEntry(uint32_t j);
  TengeIpsecKeyEntry KeyEntry(uint32_t j);
  TengeIpsecTxEntry TxEntry(uint32_t i);
  std::map<uint32_t, TengeFdirFilter> FdirFilters();
  void SetFdirBusy(bool busy);
  // The system time now (units of the time registers).
  uint64_t SystemTime();

 private:
  void RxCommand(uint64_t value);
  void TxCommand(uint64_t value);
  void FdirCommand(uint64_t value);
  // Brings the running time up to now; callers hold mutex_.
  uint64_t TimeLocked();
  void Latch(uint32_t control, uint32_t low, uint32_t high, uint64_t time);

  RegisterFile& registers_;
  const bool t106_adjust_;
  std::mutex mutex_;  // the tables and the clock below
  std::array<TengeIpsecIpEntry, tgsec::kIpEntries> ip_{};
  std::array<TengeIpsecSpiEntry, tgsec::kSaEntries> spi_{};
  std::array<TengeIpsecKeyEntry, tgsec::kSaEntries> key_{};
  std::array<TengeIpsecTxEntry, tgsec::kSaEntries> tx_{};
  std::map<uint32_t, TengeFdirFilter> fdir_;
  bool fdir_busy_ = false;
  uint64_t time_ = 0, time_at_us_ = 0, fraction_ = 0;
  uint32_t increment_ = 0;
  uint32_t latched_high_ = 0;
};

}  // namespace sim
