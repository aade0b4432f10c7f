// Device model of the 10/100 Mbit/s Ethernet controllers (the 41 device ids of the family, one
// port each): the 32-byte register window behind the memory BAR (bar0) and the I/O BAR, a command
// unit that walks command blocks in the machine's memory by their 32-bit links with suspend and
// resume, a receive unit that fills receive frame descriptors and stops at the end of the list,
// the statistics dump, the MII PHY (sim/hw/blocks/mii_phy.h; address 1, 0 on the fibre board),
// the Microwire EEPROM (sim/hw/blocks/serial_eeprom.h; 64 or 256 words), a parallel flash part
// behind bar1 (when the function has one) and the expansion ROM BAR.
//
// A function gets the model when its [pci ...] section says so (bar0: a memory BAR; function 0):
//   model = fast-ethernet
//   mac_address = 02-00-4F-C0-00-01   the station address (EEPROM words 0-2)
//   eeprom_words = 64 | 256           the EEPROM's size (default 256)
//   eeprom_word3 = 0x0080             EEPROM word 3 (bit 7 MDI-X, bit 11 flash behind the ROM BAR)
//   nvm_version = 0x1234              EEPROM word 8 (word 9 is 0; 0xFFFF makes both 0xFFFF)
//   phy_id = 0x02A80150               the PHY's identifier (registers 2 and 3)
//   fibre = yes | no                  the PHY answers at address 0 instead of 1 (default no)
//   link = up | down                  the cable has a partner (default up)
//   complete_after = mdi 100          one operation takes that many polls, done on the last
//                                     (sim/hw/complete_after.h):
//                                     command  the command byte reads 0 (its reads after a write)
//                                     mdi      MDI bit 28 ready (its reads after an MDI cycle)
//                                     link     after a write of PHY register 0, register 1's
//                                              autonegotiation-complete bit on poll N and its link
//                                              bit N polls later (a poll reads register 1 twice)
//
// Register window (byte offsets; any access of 1, 2 or 4 bytes):
//   0x00 status (16)   byte 0 bits 6-7 command unit (0 idle, 1 suspended, 2 active), bits 2-5
//                      receive unit (0 idle, 0x08 no resources, 0x10 ready)
//   0x02 command (8)   low nibble receive unit: 1 start at the general pointer, 4 abort, 6 load
//                      base; high nibble command unit: 1 start at the general pointer, 2 resume,
//                      4 load the dump address from the general pointer, 6 load base, 7 dump and
//                      reset the counters. Taken at once: reads 0 again (never while stuck)
//   0x03 interrupt mask (8), 0x04 general pointer (32)
//   0x08 port (32)     2: selective reset (both units idle); 0: software reset (units idle,
//                      counters cleared, interrupts unmasked; the dump address is kept)
//   0x0C flash control (8), 0x0E EEPROM lines (8): bit 0 clock, bit 1 chip select, bit 2 data in,
//                      bit 3 data out (read)
//   0x10 MDI control (32): data bits 0-15, register 16-20, PHY address 21-25, opcode 26-27 (1
//                      write, 2 read); bit 28 ready once done (at once)
//   0x18 link change (32): bit 31 set when the link changes; writing it back clears it
//   0x1C general control (8)
//
// Command block: status (bit 15 complete, bit 13 OK), command (bits 0-2: 0 no operation, 1 address
// set-up, 2 configure, 4 transmit; bit 14 suspend, bit 15 end of list), 32-bit link, data from
// byte 8 (transmit: descriptor array 0xFFFFFFFF, byte count bits 0-13 at 12, frame from 16). Frames
// come back into the receive unit when configure byte 10 bits 6-7 are not 00 or PHY register 0 bit
// 14 is set; otherwise they go to the wire.
// Receive frame descriptor: status (bit 15 complete, bit 13 OK), command (bit 15 end of list),
// link, 0xFFFFFFFF, actual count (bits 0-13, bit 14 valid, bit 15 end of frame), size, data.
// Dump: 16 counters (0 frames sent, 5 frames received, 10 frames dropped for want of resources),
// then the completion word 0xA007 at byte 64.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/hw/blocks/mii_phy.h"
#include "sim/hw/blocks/nvm_image.h"
#include "sim/hw/blocks/parallel_flash.h"
#include "sim/hw/blocks/serial_eeprom.h"
#include "sim/hw/complete_after.h"
#include "sim/hw/device_models.h"
#include "sim/hw/ioports.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/physmem.h"
#include "sim/hw/regfile.h"
#include "sim/machine/machine.h"

namespace sim {

inline constexpr char kFastEthernetModel[] = "fast-ethernet";

// True for the device ids the model serves (the family's 41).
bool FastEthernetServes(uint16_t device_id);

namespace feth {
constexpr uint32_t kStatus = 0x00, kCommand = 0x02, kInterruptMask = 0x03, kPointer = 0x04;
constexpr uint32_t kPort = 0x08, kFlashControl = 0x0C, kEeprom = 0x0E, kMdi = 0x10;
constexpr uint32_t kLinkChange = 0x18, kGeneralControl = 0x1C, kWindowBytes = 32;

constexpr uint8_t kCuIdle = 0, kCuSuspended = 1, kCuActive = 2;
constexpr uint8_t kRuIdle = 0, kRuNoResources = 0x08, kRuReady = 0x10;
constexpr uint8_t kRuStart = 0x01, kRuAbort = 0x04, kRuLoadBase = 0x06;
constexpr uint8_t kCuStart = 0x10, kCuResume = 0x20, kLoadDumpAddress = 0x40, kCuLoadBase = 0x60,
                  kDumpReset = 0x70;
constexpr uint32_t kPortSelectiveReset = 2, kPortSoftwareReset = 0;
constexpr uint8_t kEeClock = 1, kEeSelect = 2, kEeDataIn = 4, kEeDataOut = 8;
constexpr uint32_t kMdiReady = 1u << 28, kMdiWrite = 1u << 26, kMdiRead = 2u << 26;
constexpr uint32_t kLinkChanged = 1u << 31;

constexpr uint16_t kComplete = 0x8000, kOk = 0x2000;
constexpr uint16_t kEndOfList = 0x8000, kSuspend = 0x4000;
constexpr uint32_t kRfdDataBytes = 2048;
constexpr unsigned kCounters = 16;
constexpr uint16_t kDumpComplete = 0xA007;
constexpr unsigned kCounterSent = 0, kCounterReceived = 5, kCounterNoResources = 10;
}  // namespace feth

struct FastEthernetIdentity {
  std::array<uint8_t, 6> mac{0x02, 0x00, 0x4F, 0xC0, 0x00, 0x01};
  uint32_t eeprom_words = 256;
  uint16_t word3 = 0;
  uint16_t nvm_version = 0x1234;
};
// The EEPROM image: address, word 3, version words 8 and 9, checksum (sum 0xBABA) in the last word.
std::vector<uint16_t> BuildFastEthernetEeprom(const FastEthernetIdentity& identity);

class FastEthernetFunction : public PciConfigHandler, public IoPortHandler {
 public:
  FastEthernetFunction(std::unique_ptr<NvmImageFile> nvm, MiiPhyConfig phy, bool link,
                       RegisterFile::Clock now_us = {});
  FastEthernetFunction(const FastEthernetFunction&) = delete;
  FastEthernetFunction& operator=(const FastEthernetFunction&) = delete;

  RegisterFile& Registers() { return registers_; }
  NvmImageFile& Nvm() { return *nvm_; }
  SerialEeprom& Eeprom() { return eeprom_; }
  MiiPhy& Phy() { return phy_; }
  ParallelFlashPart& Flash() { return flash_; }

  // Model side.
  void AttachMemory(PhysicalMemory* memory);
  void SetLink(bool up);             // the cable; a change sets bit 31 of the link-change register
  void SetCommandStuck(bool stuck);  // the command byte never clears
  void SetCompleteAfter(const std::optional<CompleteAfter>& setting);
  // A frame from the wire into the receive unit (dropped and counted when it is not ready).
  void ReceiveFromWire(const std::vector<uint8_t>& frame);
  std::vector<std::vector<uint8_t>> WirePackets();
  uint8_t CommandUnitState();
  uint8_t ReceiveUnitState();
  std::array<uint8_t, 32> Configuration();  // the last configure block's bytes
  std::array<uint8_t, 6> IndividualAddress();
  unsigned SoftwareResets();
  uint32_t RomBar();
  std::vector<uint32_t> RomBarWrites();
  void SetRomBar(uint32_t value);

  // The expansion ROM BAR (PciConfigHandler) and the I/O window (IoPortHandler).
  uint32_t ConfigRead(uint16_t offset) override;
  void ConfigWrite(uint16_t offset, uint32_t value) override;
  uint32_t Read(uint16_t offset, unsigned size) override;
  void Write(uint16_t offset, unsigned size, uint32_t value) override;

 private:
  void DeclareRegisters();
  void Command(uint8_t command);
  void WalkCommandUnit(uint32_t address);
  bool ExecuteBlock(uint32_t address, uint16_t command);
  void Deliver(std::vector<uint8_t> frame);
  void ReceiveLocked(const std::vector<uint8_t>& frame);
  void Dump();
  void MdiCycle(uint32_t value);
  bool ReadMemory(uint64_t address, void* out, uint32_t length);
  bool WriteMemory(uint64_t address, const void* in, uint32_t length);

  std::unique_ptr<NvmImageFile> nvm_;
  SerialEeprom eeprom_;
  MiiPhy phy_;
  ParallelFlashPart flash_;
  RegisterFile registers_;
  std::recursive_mutex mutex_;  // the units; taken inside register hooks
  PhysicalMemory* memory_ = nullptr;
  bool command_stuck_ = false;
  uint32_t command_polls_ = 0, mdi_polls_ = 0, link_polls_ = 0;  // 0: at once
  uint32_t command_reads_left_ = 0, mdi_reads_left_ = 0, link_reads_left_ = 0;
  uint8_t cu_state_ = feth::kCuIdle;
  uint8_t ru_state_ = feth::kRuIdle;
  uint32_t cu_block_ = 0;  // the block the command unit is suspended on
  uint32_t ru_next_ = 0;   // the descriptor the receive unit fills next
  uint32_t dump_address_ = 0;
  std::array<uint32_t, feth::kCounters> counters_{};
  std::array<uint8_t, 32> configuration_{};
  std::array<uint8_t, 6> individual_address_{};
  std::vector<std::vector<uint8_t>> wire_;
  unsigned software_resets_ = 0;
  uint32_t rom_bar_ = 0;
  std::vector<uint32_t> rom_bar_writes_;
};

class FastEthernetModels : public ModelDevices {
 public:
  FastEthernetModels(Machine& machine, const std::vector<pci::FunctionDescription>& functions);
  ~FastEthernetModels() override;
  bool Attach() override;
  FastEthernetFunction* Find(const PciLocation& at);

 private:
  Machine& machine_;
  std::map<PciLocation, std::unique_ptr<FastEthernetFunction>> functions_;
  std::mutex mutex_;
  bool attached_ = false;
};

std::string FastEthernetEepromPath(Machine& machine, const PciLocation& at);
FastEthernetModels* FindFastEthernetModels(Machine& machine);

}  // namespace sim
