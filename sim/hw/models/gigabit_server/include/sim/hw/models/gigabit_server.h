// Device model of the gigabit server NIC (device ids 0x1521, 0x1523): the MAC registers behind a
// function's register BAR (bar0), its internal PHY behind the MDI control register, and the card's
// NVM, one image per card shared by its functions and by every process of the machine.
//
// A function gets the model when its [pci ...] section says so (bar0: a memory BAR of 64K or more;
// PCI functions 0 to 3, one LAN port each):
//   model = gigabit-server
//   mac_address = 02-00-4F-B4-00-00   the port's station address (LAN block of its function number)
//   link = yes                        whether the port has link (default yes)
//   vpd_product = ..., vpd_serial = ...   the card's vital product data (read from function 0)
// The model registers itself (sim/hw/device_models.h); the library's kernel driver stand-in
// attaches the machine's models (AttachDeviceModels) before the first mapping in a process; tests
// may attach them themselves.
//
// Registers modelled (offsets of bar0):
//   0x0000 CTRL       plain; bit 26 MAC reset and bit 29 device reset clear themselves at once and
//                     return the registers to their reset values (RAL0/RAH0 reloaded from the NVM)
//   0x0008 STATUS     read-only: bit 0 full duplex, 1 link up, 2-3 function, 6-7 speed 1000;
//                     bit 20 (device reset done) write-1-to-clear
//   0x0010 EECD       SK/CS/DI plain, REQ (bit 6) with GNT (bit 7) granted while the firmware does
//                     not hold the EEPROM interface; read-only present (0x100), auto-read done
//                     (0x200), 16-bit addressing (0x400), size field bits 11-14; access error bits
//                     15-17 that writing bit 18 clears
//   0x0014 EERD       write start (bit 0) | word << 2; DONE (bit 1) and the word in bits 31-16
//                     after kEerdPolls reads
//   0x0018 CTRL_EXT   plain; bit 13 reloads the station address from the NVM and clears itself
//   0x0020 MDIC       read (bit 27) or write (bit 26) of PHY register bits 16-20 at address bits
//                     21-25; ready (bit 28) after kMdicPolls reads; other addresses read 0xFFFF
//   0x00C0 ICR        read-to-clear; bit 2 set on every link change
//   0x1010 EEMNGCTL   read-only: configuration done of functions 0 to 3
//   0x5400/0x5404     RAL0/RAH0: the station address (address valid bit 31)
//   0x5B50 SWSM       SMBI (bit 0) read-to-own, SWESMBI (bit 1) write-to-own; the firmware can
//                     hold either
//   0x5B54 FWSM       read-only 0
//   0x5B5C SW_FW_SYNC one word for the whole card: software bits 0-15, firmware bits 16-31
//   0x8100 thermal sensor temperature (low byte), 0x8104/0x8108/0x810C thresholds (low byte, enable
//                     bit 24), 0x8110 thermal status: bits 0-1 events, 29/21/13 set while the
//                     temperature has reached an enabled threshold of 0x8104/0x8108/0x810C
// Other offsets of the BAR are plain storage.
//
// PHY (sim/hw/blocks/mii_phy.h, address 1): registers 0 control (bit 15 reset and bit 9
// autonegotiation restart clear themselves), 1 status (link bit 2, autonegotiation complete bit 5),
// 2/3 identifier 0x015403A0, 4 advertisement, 5 partner ability, 9/10 1000BASE-T control and
// status, 15 extended status; the other registers are plain.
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
#include "sim/hw/device_models.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/regfile.h"
#include "sim/machine/machine.h"

namespace sim {

// The model's name in a description ("model = gigabit-server").
inline constexpr char kGigabitServerModel[] = "gigabit-server";

namespace gbreg {
constexpr uint32_t kCtrl = 0x0000, kStatus = 0x0008, kEecd = 0x0010, kEerd = 0x0014,
                   kCtrlExt = 0x0018;
constexpr uint32_t kMdic = 0x0020, kIcr = 0x00C0, kEemngctl = 0x1010, kRal0 = 0x5400,
                   kRah0 = 0x5404;
constexpr uint32_t kSwsm = 0x5B50, kFwsm = 0x5B54, kSwFwSync = 0x5B5C;
constexpr uint32_t kThermalTemperature = 0x8100, kThermalMaximum = 0x8104, kThermalMiddle = 0x8108;
constexpr uint32_t kThermalCaution = 0x810C, kThermalStatus = 0x8110;

constexpr uint32_t kCtrlMacReset = 1u << 26, kCtrlDeviceReset = 1u << 29;
constexpr uint32_t kStatusFullDuplex = 1u << 0, kStatusLinkUp = 1u << 1, kStatusSpeed1000 = 2u << 6;
constexpr uint32_t kStatusDeviceResetDone = 1u << 20;
constexpr uint32_t kEecdSk = 1u << 0, kEecdCs = 1u << 1, kEecdDi = 1u << 2, kEecdRequest = 1u << 6;
constexpr uint32_t kEecdGrant = 1u << 7, kEecdPresent = 1u << 8, kEecdAutoReadDone = 1u << 9;
constexpr uint32_t kEecdAddress16 = 1u << 10, kEecdErrors = 0x38000, kEecdErrorClear = 1u << 18;
constexpr uint32_t kEerdStart = 1u << 0, kEerdDone = 1u << 1;
constexpr uint32_t kCtrlExtEepromReset = 1u << 13;
constexpr uint32_t kMdicRead = 1u << 27, kMdicWrite = 1u << 26, kMdicReady = 1u << 28,
                   kMdicError = 1u << 30;
constexpr uint32_t kIcrLinkChange = 1u << 2;
constexpr uint32_t kSwsmSmbi = 1u << 0, kSwsmSwesmbi = 1u << 1;
constexpr uint32_t kRahAddressValid = 1u << 31;
constexpr uint32_t kThresholdEnable = 1u << 24;

// Reads of EERD and MDIC after the write that started an access until it reads done.
constexpr uint32_t kEerdPolls = 2, kMdicPolls = 2;
}  // namespace gbreg

// NVM words of the image the model builds (16-bit words).
namespace gbnvm {
constexpr uint32_t kWords = 4096;  // EECD size field 6: 1 << (6 + 6) words
constexpr uint16_t kChecksumTotal = 0xBABA;
constexpr uint16_t kLanBlocks[4] = {0x000, 0x080, 0x0C0, 0x100};
constexpr uint16_t kBlockWords = 0x40;
constexpr uint16_t kLedWord = 0x04, kImageVersion = 0x05, kPbaFlag = 0x08, kPbaPointer = 0x09;
constexpr uint16_t kVpdPointer = 0x2F, kAltMacPointer = 0x37, kOptionRomPointer = 0x3D;
constexpr uint16_t kThermalPointer = 0x3E, kChecksum = 0x3F, kEtrackLow = 0x42, kEtrackHigh = 0x43;
constexpr uint16_t kFirmwareDatePointer = 0x51;
// Where the pointers of the built image lead.
constexpr uint16_t kPbaBlock = 0x150, kFirmwareDateBlock = 0x160, kVpdArea = 0x200, kVpdWords = 512;
constexpr uint16_t kOptionRom = 0x400;
}  // namespace gbnvm

// What a card's NVM image says about it.
struct GigabitCardIdentity {
  std::array<std::array<uint8_t, 6>, 4> mac{};  // station address of each LAN port
  std::string product = "Gigabit Server Adapter";
  std::string serial;  // empty: from the first port's address
  std::string part_number = "G61347-001";
};

// The image: LAN blocks with station addresses, each summing to 0xBABA; image version 1.63,
// eTrack id 0x80000A4D, option-ROM version 1.5.1, a PBA string block, vital product data
// (identifier string, read-only area with PN, EC, SN and RV, end tag) and erased words elsewhere.
std::vector<uint16_t> BuildGigabitNvmImage(const GigabitCardIdentity& identity);

class GigabitFunction;

// What a card's functions share in one process: the NVM and the software/firmware semaphore word
// SW_FW_SYNC, and whether the firmware holds the EEPROM interface.
class GigabitCard {
 public:
  GigabitCard(std::unique_ptr<NvmImageFile> nvm) : nvm_(std::move(nvm)) {}

  NvmImageFile& Nvm() { return *nvm_; }

  uint32_t SwFwSync();
  // Software side: the new low 16 bits; the firmware's bits stay.
  void SetSoftwareResources(uint16_t bits);
  // Firmware side: takes resources (bits n + 16 for resource mask bit n); false, taking nothing,
  // when software owns any of them.
  bool FirmwareTakeResources(uint16_t mask);
  void FirmwareReleaseResources(uint16_t mask);
  // While the firmware holds the EEPROM interface, no function's request is granted.
  void SetFirmwareHoldsEeprom(bool holds);
  bool FirmwareHoldsEeprom();

 private:
  std::unique_ptr<NvmImageFile> nvm_;
  std::mutex mutex_;
  uint32_t sw_fw_sync_ = 0;
  bool firmware_holds_eeprom_ = false;
};

// One PCI function: its register file (the handler of its bar0) and its PHY.
class GigabitFunction {
 public:
  GigabitFunction(GigabitCard& card, unsigned function, bool link, uint64_t bar_size,
                  RegisterFile::Clock now_us = {});
  GigabitFunction(const GigabitFunction&) = delete;
  GigabitFunction& operator=(const GigabitFunction&) = delete;

  RegisterFile& Registers() { return registers_; }
  GigabitCard& Card() { return card_; }
  unsigned Function() const { return function_; }

  // Model side.
  void SetLink(bool up);
  bool Link();
  void SetTemperature(uint8_t celsius);
  void SetThermalEvents(uint32_t bits);    // status bits 0-1
  void SetNvmAccessErrors(uint32_t bits);  // EECD bits 15-17
  // The firmware holds SWSM bits (kSwsmSmbi, kSwsmSwesmbi) until released; a reset keeps them.
  void FirmwareHoldSemaphore(uint32_t bits);
  void FirmwareReleaseSemaphore(uint32_t bits);
  uint16_t PhyRegister(unsigned reg);
  // Counts of the resets this function went through.
  unsigned MacResets();
  unsigned DeviceResets();

 private:
  static MiiPhyConfig PhyConfig();
  void DeclareRegisters();
  void Reset(bool device);
  void LoadStationAddress();
  void PublishLink();  // STATUS bits from the PHY's link
  void MdicComplete(uint64_t command);
  uint64_t ThermalStatus(uint64_t stored);

  GigabitCard& card_;
  unsigned function_;
  RegisterFile registers_;
  MiiPhy phy_;
  std::mutex mutex_;  // the fields below; never held while calling into the register file
  uint8_t temperature_ = 46;
  uint32_t thermal_events_ = 0;
  uint32_t firmware_semaphores_ = 0;
  unsigned mac_resets_ = 0, device_resets_ = 0;
};

// The models of a machine's described functions in this process, built from the [pci ...]
// sections that carry "model = gigabit-server" (a card is the functions of one bus and device).
// The machine's DeviceModels hold them: DeviceModels::Find<GigabitNicModels>(kGigabitServerModel).
class GigabitNicModels : public ModelDevices {
 public:
  // Throws std::runtime_error when an image cannot be opened.
  GigabitNicModels(Machine& machine, const std::vector<pci::FunctionDescription>& functions);
  ~GigabitNicModels() override;

  // Registers every model's register file at its bar0 in the machine's physical memory (once;
  // later calls only report). False when a region could not be added.
  bool Attach() override;
  GigabitFunction* Find(const PciLocation& at);
  std::vector<PciLocation> Functions() const;

 private:
  Machine& machine_;
  std::map<PciLocation, std::unique_ptr<GigabitCard>> cards_;  // by function 0's location
  std::map<PciLocation, std::unique_ptr<GigabitFunction>> functions_;
  std::mutex mutex_;
  bool attached_ = false;
};

// The image file of the card at `function_zero` in the machine's state folder.
std::string GigabitNvmPath(Machine& machine, const PciLocation& function_zero);

// The machine's gigabit NIC models in this process (built on first use), or null when the
// description names none. Throws as DeviceModels does.
GigabitNicModels* FindGigabitNicModels(Machine& machine);

}  // namespace sim
