// Device model of the PCI-X 10 GbE server NIC (device ids 0x1048, 0x109E, 0x1A48, 0x1B48; one
// port per card): the MAC registers behind the register BAR (bar0, 128K), the card's 64-word
// Microwire EEPROM on the EEPROM/flash control register's lines, a parallel flash part behind the
// flash BAR (bar1, when the function has one), the XPAK optics module on the clause-45 MDIO bus,
// one transmit and one receive descriptor ring with MAC loopback, the receive and transmit FIFO
// windows, the I/O window of the I/O BAR and the bus-mode configuration dword 0x39.
//
// A function gets the model when its [pci ...] section says so (bar0: a memory BAR of at least
// 128K; function 0):
//   model = pcix-tenge
//   mac_address = 02-00-4F-B0-00-00   the card's station address (EEPROM words 0-2)
//   pcix = yes | no                   the bus runs in PCI-X mode (status bit 13; default yes)
//   link = up | down                  the fibre has a partner (default up)
//   xpak_vendor = ORVIK               the five letters of the optics module's vendor field
//   complete_after = eeprom 200       one operation takes that many polls, done on the last
//                                     (sim/hw/complete_after.h): eeprom  a word write's cycle
//                                     (reads of the part's data out while selected after it)
// The model registers itself (sim/hw/device_models.h); the library's kernel driver stand-in
// attaches the machine's models before the first mapping in a process.
//
// Registers modelled (offsets of bar0):
//   0x0000 CTRL     bit 3 link reset: clears itself, retrains the link (the lanes align when the
//                   fibre has a partner); bit 26 (part of the global reset value 0x07F40000): all
//                   registers back to their reset values; bit 5 loopback, bit 18 LED (0 on)
//   0x0010 STATUS   read-only: bit 1 link up (partner present and lanes aligned), bit 11 66 MHz,
//                   bit 12 64-bit bus, bit 13 PCI-X mode, bits 14-15 PCI-X speed (1: 133 MHz)
//   0x0018 EECD     lines to the EEPROM: bit 0 clock, bit 1 chip select (active high), bit 2
//                   data in; bit 3 reads the part's data out; bits 4-5 flash write disable/enable
//   0x0080 ICR      read-to-clear; bit 2 set at every change of the link
//   0x0090 IMS / 0x0098 IMC   interrupt mask set and clear; the mask reads at IMS
//   0x0100 RCTL     bit 1 receive enable; 0x0118/0x011C/0x0120/0x0128/0x0130 receive ring base
//                   low/high, length, head, tail
//   0x0600 TCTL     bit 1 transmit enable; 0x0608/0x060C/0x0610/0x0618/0x0620 transmit ring; a
//                   tail write (or enabling the transmitter) sends the descriptors from the head
//   0x0720 XPCSS    read-only: bit 12 lanes aligned
//   0x0758 MDIO     command: bits 0-15 register, 16-20 device, 21-25 port, 26-27 operation (0
//                   address, 1 write, 2 read), bit 30 start, clear again after kMdioPolls reads;
//                   0x0760 data: write data bits 0-15, read data bits 16-31
//   0x2000-0x21D8   statistics: read-to-clear counters (good packets transmitted at 0x2100 /
//                   0x2104 low and high, received at 0x2000 / 0x2004, octets at 0x2108 / 0x2008)
//   0x4050          bit 10 MAC loopback: with CTRL bit 5 as well, transmitted frames come back
//                   into the receive ring (when the receiver is enabled) instead of the wire
//   0x4058 / 0x4060 receive / transmit FIFO page selects; 0x5000-0x5FFF / 0x6000-0x6FFF read the
//                   selected 4K page of the receive (256K) / transmit (32K) FIFO
// Other offsets of the register set are plain storage.
//
// Descriptors (16 bytes): transmit {buffer address, length bits 0-19 with bit 20 data and bit 24
// end of packet, status bit 0 done}; receive {buffer address, length bits 0-15, status bit 0 done
// and bit 1 end of packet}; receive buffers hold kPcixReceiveBufferBytes.
//
// EEPROM (sim/hw/blocks/serial_eeprom.h in Microwire mode, 6 address bits): the card's image in the
// machine's state folder; words 0-2 the station address, 10 the signature 0x4000, 13 the device
// id, 15 the flash limit code 0x0400 (256K), 63 the checksum (sum of all words 0xBABA).
// Flash (sim/hw/blocks/parallel_flash.h): a 512K part of JEDEC id 0xBFD7 behind bar1.
// Optics (port 0): device 1 registers 0x803A-0x803E hold the vendor letters.
// I/O BAR: dword 0 takes a register offset, dword 4 reads and writes that register.
// Configuration dword 0x39 (byte 0xE4): plain, bits 16-23 0x07 after power-on.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/hw/blocks/clause45_phy.h"
#include "sim/hw/blocks/nvm_image.h"
#include "sim/hw/complete_after.h"
#include "sim/hw/blocks/parallel_flash.h"
#include "sim/hw/blocks/serial_eeprom.h"
#include "sim/hw/device_models.h"
#include "sim/hw/ioports.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/physmem.h"
#include "sim/hw/regfile.h"
#include "sim/machine/machine.h"

namespace sim {

inline constexpr char kPcixTengeModel[] = "pcix-tenge";
inline constexpr uint32_t kPcixReceiveBufferBytes = 0x4000;

// True for the device ids the model serves.
bool PcixTengeServes(uint16_t device_id);

namespace pxreg {
constexpr uint32_t kCtrl = 0x0000, kStatus = 0x0010, kEecd = 0x0018, kIcr = 0x0080;
constexpr uint32_t kIms = 0x0090, kImc = 0x0098, kRctl = 0x0100;
constexpr uint32_t kRdbal = 0x0118, kRdbah = 0x011C, kRdlen = 0x0120, kRdh = 0x0128, kRdt = 0x0130;
constexpr uint32_t kTctl = 0x0600, kTdbal = 0x0608, kTdbah = 0x060C, kTdlen = 0x0610, kTdh = 0x0618,
                   kTdt = 0x0620;
constexpr uint32_t kXpcss = 0x0720, kMdioCommand = 0x0758, kMdioData = 0x0760;
constexpr uint32_t kStatsFirst = 0x2000, kStatsLast = 0x21D8;
constexpr uint32_t kGoodReceivedLow = 0x2000, kGoodReceivedHigh = 0x2004, kOctetsReceived = 0x2008;
constexpr uint32_t kGoodSentLow = 0x2100, kGoodSentHigh = 0x2104, kOctetsSent = 0x2108;
constexpr uint32_t kLoopbackControl = 0x4050, kRxFifoSelect = 0x4058, kTxFifoSelect = 0x4060;
constexpr uint32_t kRxFifoWindow = 0x5000, kTxFifoWindow = 0x6000, kFifoPage = 0x1000;
constexpr uint32_t kRegisterSetBytes = 0x20000;

constexpr uint32_t kCtrlLinkReset = 1u << 3, kCtrlLoopback = 1u << 5, kCtrlGlobalReset = 1u << 26;
constexpr uint32_t kStatusLinkUp = 1u << 1, kStatus66MHz = 1u << 11, kStatusWide = 1u << 12,
                   kStatusPciX = 1u << 13, kStatusPciXSpeedShift = 14;
constexpr uint32_t kEecdClock = 1u << 0, kEecdChipSelect = 1u << 1, kEecdDataIn = 1u << 2,
                   kEecdDataOut = 1u << 3;
constexpr uint32_t kIcrLinkChange = 1u << 2;
constexpr uint32_t kRctlEnable = 1u << 1, kTctlEnable = 1u << 1;
constexpr uint32_t kXpcssAligned = 1u << 12;
constexpr uint32_t kMdioStart = 1u << 30, kMdioOpShift = 26, kMdioPortShift = 21,
                   kMdioDeviceShift = 16;
constexpr uint32_t kMdioOpAddress = 0, kMdioOpWrite = 1, kMdioOpRead = 2;
constexpr uint32_t kMdioPolls = 2;
constexpr uint32_t kMacLoopback = 1u << 10;
constexpr uint32_t kRxFifoBytes = 0x40000, kTxFifoBytes = 0x8000;
constexpr uint16_t kConfigBusMode = 0xE4;  // dword 0x39
constexpr uint32_t kConfigBusModeReset = 0x00070000;
constexpr uint16_t kIoAddress = 0, kIoData = 4;
}  // namespace pxreg

// EEPROM words of the image the model builds.
namespace pxnvm {
constexpr uint32_t kWords = 64;
constexpr uint16_t kSignatureWord = 10, kDeviceIdWord = 13, kFlashLimitWord = 15,
                   kChecksumWord = 63;
constexpr uint16_t kSignature = 0x4000, kFlashLimit256K = 0x0400, kChecksumTotal = 0xBABA;
constexpr uint16_t kFlashId = 0xBFD7;
constexpr uint32_t kFlashBytes = 0x80000;
}  // namespace pxnvm

// The dword that the FIFO windows show at a dword index of the receive or transmit FIFO.
inline uint32_t PcixFifoDword(bool transmit, uint32_t index) {
  return (transmit ? 0x54000000u : 0x52000000u) | (index & 0xFFFFFF);
}

// The EEPROM image of a card: station address, signature, device id, flash limit, checksum.
std::vector<uint16_t> BuildPcixEepromImage(const uint8_t mac[6], uint16_t device_id);

// One card (one PCI function).
class PcixTengeFunction : public PciConfigHandler, public IoPortHandler {
 public:
  PcixTengeFunction(std::unique_ptr<NvmImageFile> nvm, RegisterFile::Clock now_us = {});
  PcixTengeFunction(const PcixTengeFunction&) = delete;
  PcixTengeFunction& operator=(const PcixTengeFunction&) = delete;

  RegisterFile& Registers() { return registers_; }
  NvmImageFile& Nvm() { return *nvm_; }
  SerialEeprom& Eeprom() { return eeprom_; }
  ParallelFlashPart& Flash() { return flash_; }
  Clause45Phy& Optics() { return optics_; }

  // Model side.
  void SetLinkPartner(bool present);  // the fibre's far end; a change sets ICR bit 2
  void SetPciX(bool on);
  // Lanes that stay unaligned until the next link reset (a link up without alignment).
  void MisalignLanes();
  void SetXpakVendor(const std::string& letters);
  void AttachMemory(PhysicalMemory* memory);
  unsigned GlobalResets();
  unsigned LinkResets();
  uint32_t BusModeDword();
  unsigned BusModeWrites();
  std::vector<std::vector<uint8_t>> WirePackets();
  unsigned MissedPackets();  // looped back while the receiver was off or the ring full

  // Configuration dword 0x39 (PciConfigHandler) and the I/O window (IoPortHandler).
  uint32_t ConfigRead(uint16_t offset) override;
  void ConfigWrite(uint16_t offset, uint32_t value) override;
  uint32_t Read(uint16_t offset, unsigned size) override;
  void Write(uint16_t offset, unsigned size, uint32_t value) override;

 private:
  void DeclareRegisters();
  void DeclareDmaRegisters(std::vector<RegisterDef>& table);
  void GlobalReset();
  void MdioCycle(uint64_t command);
  uint64_t LiveStatus(uint64_t stored);
  void Transmit();
  void Deliver(std::vector<uint8_t>&& packet);
  void Receive(const std::vector<uint8_t>& packet);

  std::unique_ptr<NvmImageFile> nvm_;
  SerialEeprom eeprom_;
  ParallelFlashPart flash_;
  Clause45Phy optics_;
  RegisterFile registers_;
  std::mutex mutex_;  // the fields below; never held while calling into the register file
  bool partner_ = true;
  bool aligned_ = true;
  bool pcix_ = true;
  unsigned global_resets_ = 0, link_resets_ = 0;
  uint32_t bus_mode_ = pxreg::kConfigBusModeReset;
  unsigned bus_mode_writes_ = 0;
  uint32_t io_address_ = 0;
  PhysicalMemory* memory_ = nullptr;
  std::vector<std::vector<uint8_t>> wire_;
  unsigned missed_ = 0;
};

// The models of a machine's functions that name "pcix-tenge", in this process.
class PcixTengeModels : public ModelDevices {
 public:
  PcixTengeModels(Machine& machine, const std::vector<pci::FunctionDescription>& functions);
  ~PcixTengeModels() override;

  // Registers every register set at its bar0, the flash at bar1, the configuration dword and the
  // I/O window (once; later calls only report).
  bool Attach() override;
  PcixTengeFunction* Find(const PciLocation& at);

 private:
  Machine& machine_;
  std::map<PciLocation, std::unique_ptr<PcixTengeFunction>> functions_;
  std::mutex mutex_;
  bool attached_ = false;
};

// The EEPROM image file of the card at `at` in the machine's state folder.
std::string PcixEepromPath(Machine& machine, const PciLocation& at);

// The machine's PCI-X 10 GbE models in this process, or null when the description names none.
PcixTengeModels* FindPcixTengeModels(Machine& machine);

}  // namespace sim
