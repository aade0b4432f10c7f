// Device model of the gigabit server NICs (the G129 class, device ids 0x1521 and 0x1523, and the
// G131 and G132 parts with their shadow RAM and integrated NVM): the MAC registers behind a
// function's register BAR (bar0), its PHYs, its I2C buses with what hangs on them, and the card's
// NVM, one image per card shared by its functions and by every process of the machine.
//
// A function gets the model when its [pci ...] section says so (bar0: a memory BAR of 128K or
// more; PCI functions 0 to 3, one LAN port each):
//   model = gigabit-server
//   mac_address = 02-00-4F-B4-00-00   the port's station address (LAN block of its function number)
//   link = yes                        whether the port has link (default yes)
//   media = copper                    copper (internal PHY), serdes (1000BASE-KX), sgmii-i2c (an
//                                     SFP module with a 1000BASE-T PHY behind I2C), sgmii-mdio (a
//                                     PHY on the MDIO bus at address 2), sfp (an optical module)
//   flow_control = symmetric          what the link partner advertises: symmetric, asymmetric,
//                                     none
//   i2c_sensors = 0                   external sensors on the I2C thermal chip (0-2, function 0)
//   flash = yes                       the card's NVM lives in flash (shadow RAM); no: the words
//                                     come from the integrated NVM (G131/G132 without flash)
//   pba_form = text                   text (a PBA block behind word 9) or numeric (words 8, 9)
//   vpd_product = ..., vpd_serial = ..., part_number = ...   the card's product data (function 0)
//   phy_id = 0x015403A0               the internal PHY's identifier (registers 2 and 3), for
//                                     ports built with another PHY model
// The model registers itself (sim/hw/device_models.h); the library's kernel driver stand-in
// attaches the machine's models (AttachDeviceModels) before the first mapping in a process; tests
// may attach them themselves.
//
// Registers modelled (offsets of bar0); the others are plain storage:
//   0x0000 CTRL       bit 26 MAC reset and bit 29 device reset clear themselves at once and
//                     return the registers to their reset values (RAL0/RAH0 reloaded from the NVM);
//                     bit 31 PHY reset clears itself
//   0x0008 STATUS     read-only: bit 0 full duplex, 1 link up, 2-3 function, 6-7 speed 1000,
//                     19 master enable; bit 20 (device reset done) write-1-to-clear
//   0x0010 EECD       sim/hw/blocks/nvm_access.h; size field 6 (4096 words), present, auto-read
//                     done, 16-bit addressing; flash present (0x80000) with a flash; a flash
//                     update copies nothing (the shadow RAM is the image) and is done at once
//   0x0014 EERD       the NVM's words (shadow RAM, or the integrated NVM's records), done after
//                     kEerdPolls reads
//   0x0018 CTRL_EXT   bits 22-23 link mode (by media), 13 reloads the station address
//   0x0020 MDIC       sim/hw/blocks/mdio_bus.h: the internal PHY at address 1 (copper media), a
//                     PHY at address 2 (sgmii-mdio), done after kMdicPolls reads
//   0x00C0 ICR        read-to-clear; bit 2 set on every link change
//   0x0E04 MDICNFG    bit 31 and address bits 21-25 of an SGMII PHY on MDIO (sgmii-mdio)
//   0x1010 EEMNGCTL   read-only: configuration done of functions 0 to 3
//   0x1028 I2CCMD     sim/hw/blocks/i2c_command_bus.h: the SFP module at address 0 (sgmii-i2c,
//                     sfp), the SGMII PHY at address 1 (sgmii-i2c); done within the write
//   0x102C I2CPARAMS  sim/hw/blocks/i2c_bus.h: the thermal chip at 0xF8 on the bit-banged lines
//   0x420C PCS_LSTAT  read-only: link ok 0x1, 1000 Mb/s 0x4, full duplex 0x8 while a SerDes or
//                     SGMII port has link
//   0x5400/0x5404     RAL0/RAH0: the station address (address valid bit 31)
//   0x5B50 SWSM       SMBI (bit 0) read-to-own, SWESMBI (bit 1) write-to-own; the firmware can
//                     hold either
//   0x5B54 FWSM       read-only 0; bit 15 (firmware valid) with a flash
//   0x5B5C SW_FW_SYNC one word for the whole card: software bits 0-15, firmware bits 16-31
//   0x8100 thermal sensor temperature (low byte), 0x8104/0x8108/0x810C thresholds (low byte, enable
//                     bit 24), 0x8110 thermal status: bits 0-1 events, 29/21/13 set while the
//                     temperature has reached an enabled threshold of 0x8104/0x8108/0x810C
//   0x12010           bit 6: a flash is fitted
//   0x12018 SRWR      sim/hw/blocks/nvm_access.h: a shadow-RAM word write, done after one read
//   0x12120-0x1221C   the 64 double words of the integrated NVM, which is one-time programmable
//                     (gigabit_server_otp.cpp): while OTP_CTRL holds kOtpUnlock a write sets the
//                     bits it carries (never clears one) unless the double word's lock bit is set;
//                     the card keeps what is programmed, and a function's registers show it as of
//                     the function's last reset and its own programming
//   0x12220-0x1229C   the OTP's 32 lock bits (bit 0), one per 8 bytes; a write of 1 while unlocked
//                     sets it for good
//   0x12114           OTP protection: bit 0 (read-only, 0 unless the model sets it)
//   0x12324 OTP_CTRL  programming unlock: holds what software writes; reads 1 (ready) or, for
//                     kOtpBusyReads reads after each programming, 4 (busy)
//   0xB400-0xB46C     IPsec security associations (gigabit_server_security.cpp): a write of
//                     0xB400 with bit 31 loads receive entry (bits 0-7) into 0xB404, 0xB40C and
//                     0xB410-0xB42C and sets 0xB408 bit 30 when the entry exists; a write of
//                     0xB408 with bit 30 adds (or replaces, by SPI and address) the entry staged
//                     in those registers, busy (bit 31) for kIpsecBusyReads reads, and a write
//                     with bit 30 clear removes the entry last loaded; bits 8-16 read the number
//                     of receive entries. 0xB450 bits 0-7 select the transmit slot whose SPI
//                     (0xB454) and address (0xB460-0xB46C) those registers show. In direct mode
//                     the model sees an add at the next driver request, so a second add before
//                     one replaces the first's staging, and a select followed by a read before
//                     one reads the previous slot: tests of tables of several associations use
//                     driver mode. The LinkSec registers (0xB000-0xB3FF) and 0xB430 are plain
//                     storage.
//   0x0024 MPHY_CTRL  the mPHY address (bits 0-15) of the data register; never busy
//   0x0100 RCTL       loopback bits 6-7: a MAC (0x40) or transceiver (0xC0) loopback shows the
//                     link up in STATUS
//   0x0E10 MPHY_DATA  the mPHY register that MPHY_CTRL addresses
//   0xB614/0xB620     TSYNCTXCTL/TSYNCRXCTL: bit 0 (a timestamp is latched) is read-only and
//                     clears when the high word 0xB61C/0xB628 is read; bit 4 enables latching
// The BAR of the MSI-X table (msix_table = barN ...) is plain storage. A function described with
// the SR-IOV capability gets virtual functions (gigabit_server_sriov.h).
//
// DMA engine (gigabit_server_dma.cpp, over sim/hw/blocks/dma_ring.h): eight transmit and eight
// receive queues; queue q's registers lie at 0x2800/0x3800 + 0x100 q for q below 4 and at
// 0xC000/0xE000 + 0x40 q above (base low 0x00, base high 0x04, length 0x08, split control 0x0C,
// head 0x10, tail 0x18, queue control 0x28, head write-back low 0x38 (bit 0 enables) and high
// 0x3C). While transmit control 0x400 has bit 1, a tail write hands the descriptors up to the tail
// to the engine: it gathers each packet from the machine's memory, writes the done bit (byte 12
// bit 0) into the descriptors that ask for status (command bit 0x08000000), moves the head and
// writes it to the write-back word. Descriptors: legacy (length bits 0-15 of dword 2, end of
// packet 0x01000000, VLAN insertion 0x40000000 with the tag in bits 16-31 of dword 3) or, with
// bit 0x20000000, advanced (kind bits 20-23: 0 and 2 context, 1 and 3 data). A packet goes back to
// receive queue 0 in MAC loopback (receive control bits 6-7 not 0, or PHY control bit 14);
// otherwise it leaves on the wire (WirePackets). Receive takes a packet while receive control
// 0x100 has bit 1 and the filter accepts it: broadcast with bit 15, multicast with bit 4, unicast
// with bit 3 or a valid receive address (0x5400 + 8 i, 0x5460 + 8 i from 16); with bit 18 a
// tagged packet needs its VLAN filter bit (0x5600 + 4 (vid / 32)); with device control bit 30
// the tag is stripped and reported. The buffer size comes from split control bits 0-6 (KB) or
// receive control bits 16-17 and 25; descriptor type from split control bits 25-27 (0 legacy,
// 1 advanced). A packet the ring has no room for is counted missed (0x4010) and dropped.
//   0x00D0/0x00D8     interrupt mask: a write to 0xD0 sets bits, to 0xD8 clears them; 0xD0 reads
//                     the mask
//   0x3100            packet buffer access: bits 0-17 line offset, 19-20 region, bit 30 loads the
//                     16-byte line into 0x3110-0x311C, bit 31 stores them (one memory per card);
//                     a load and a store between two driver requests are seen in direct mode as
//                     the last value written, so tests of this access use driver mode
//   0x4000-0x413C     statistics, read-to-clear (gigabit_server_stats.cpp)
//
// PHY (sim/hw/blocks/mii_phy.h, address 1, identifier 0x015403A0): registers 0 control (bit 15
// reset and bit 9 autonegotiation restart clear themselves), 1 status (link bit 2,
// autonegotiation complete bit 5), 2/3 identifier, 4 advertisement, 5 partner ability (pause
// bits by flow_control), 9/10 1000BASE-T control and status, 15 extended status; page register
// 22 and MMD registers through 13/14; the other registers are plain. With the loopback bit 14
// of the control register set the PHY reports its link up.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/hw/blocks/i2c_bus.h"
#include "sim/hw/blocks/i2c_command_bus.h"
#include "sim/hw/blocks/i2c_phy.h"
#include "sim/hw/blocks/i2c_thermal_sensor.h"
#include "sim/hw/blocks/mdio_bus.h"
#include "sim/hw/blocks/mii_phy.h"
#include "sim/hw/blocks/nvm_access.h"
#include "sim/hw/blocks/nvm_image.h"
#include "sim/hw/blocks/sfp_module.h"
#include "sim/hw/device_models.h"
#include "sim/hw/models/gigabit_server_flash.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/regfile.h"
#include "sim/machine/machine.h"

namespace sim {

// The model's name in a description ("model = gigabit-server").
inline constexpr char kGigabitServerModel[] = "gigabit-server";
// The internal PHY's identifier unless the description's phy_id says otherwise.
inline constexpr uint32_t kGigabitInternalPhyId = 0x015403A0;

namespace gbreg {
constexpr uint32_t kCtrl = 0x0000, kStatus = 0x0008, kEecd = 0x0010, kEerd = 0x0014,
                   kCtrlExt = 0x0018;
constexpr uint32_t kMdic = 0x0020, kIcr = 0x00C0, kMdicnfg = 0x0E04, kEemngctl = 0x1010;
constexpr uint32_t kI2ccmd = 0x1028, kI2cParams = 0x102C, kPcsLinkStatus = 0x420C;
constexpr uint32_t kRctl = 0x0100, kRal0 = 0x5400, kRah0 = 0x5404;
constexpr uint32_t kSwsm = 0x5B50, kFwsm = 0x5B54, kSwFwSync = 0x5B5C;
constexpr uint32_t kThermalTemperature = 0x8100, kThermalMaximum = 0x8104, kThermalMiddle = 0x8108;
constexpr uint32_t kThermalCaution = 0x810C, kThermalStatus = 0x8110;
constexpr uint32_t kFlashInfo = 0x12010, kShadowRamWrite = 0x12018, kInvm = 0x12120;
constexpr uint32_t kOtpLock = 0x12220, kOtpProtection = 0x12114, kOtpControl = 0x12324;
constexpr uint32_t kIpsecRxIndex = 0xB400, kIpsecRxSpi = 0xB404, kIpsecRxCommand = 0xB408,
                   kIpsecRxSalt = 0xB40C, kIpsecRxAddress = 0xB410, kIpsecRxKey = 0xB420;
constexpr uint32_t kIpsecTxIndex = 0xB450, kIpsecTxSpi = 0xB454, kIpsecTxAddress = 0xB460;

constexpr uint32_t kCtrlMacReset = 1u << 26, kCtrlDeviceReset = 1u << 29, kCtrlPhyReset = 1u << 31;
constexpr uint32_t kStatusFullDuplex = 1u << 0, kStatusLinkUp = 1u << 1, kStatusSpeed1000 = 2u << 6;
constexpr uint32_t kStatusMasterEnable = 1u << 19, kStatusDeviceResetDone = 1u << 20;
constexpr uint32_t kEerdStart = 1u << 0, kEerdDone = 1u << 1;
constexpr uint32_t kCtrlExtEepromReset = 1u << 13, kCtrlExtLinkModeShift = 22;
constexpr uint32_t kMdicRead = 1u << 27, kMdicWrite = 1u << 26, kMdicReady = 1u << 28,
                   kMdicError = 1u << 30;
constexpr uint32_t kMdicnfgDestination = 1u << 31, kMdicnfgAddressShift = 21;
constexpr uint32_t kIcrLinkChange = 1u << 2;
constexpr uint32_t kRctlLoopback = 0xC0;
constexpr uint32_t kPcsLinkOk = 0x1, kPcsSpeed1000 = 0x4, kPcsFullDuplex = 0x8;
constexpr uint32_t kSwsmSmbi = 1u << 0, kSwsmSwesmbi = 1u << 1;
constexpr uint32_t kFwsmFirmwareValid = 1u << 15;
constexpr uint32_t kRahAddressValid = 1u << 31;
constexpr uint32_t kThresholdEnable = 1u << 24;
constexpr uint32_t kFlashFitted = 1u << 6;

// Reads of EERD and MDIC after the write that started an access until it reads done.
constexpr uint32_t kEerdPolls = 2, kMdicPolls = 2;

// The OTP's programming unlock value, its size and how long a programming keeps it busy.
constexpr uint32_t kOtpUnlock = 0xC7A1F00E;
constexpr uint32_t kOtpDwords = 64, kOtpLockBits = 32, kOtpBusyReads = 2;
constexpr uint32_t kOtpReady = 0x1, kOtpBusy = 0x4;
// IPsec receive command bits, the receive table's room and how long an add stays busy.
constexpr uint32_t kIpsecRead = 1u << 31, kIpsecWrite = 1u << 30, kIpsecBusy = 1u << 31;
constexpr uint32_t kIpsecCountShift = 8, kIpsecCountMask = 0x1FFu << 8;
constexpr uint32_t kIpsecEntries = 256, kIpsecBusyReads = 2;
}  // namespace gbreg

// A port's medium, by its description's "media" key.
enum class GigabitMedia { kCopper, kSerdes, kSgmiiI2c, kSgmiiMdio, kSfp };

class GigabitFunction;
class DmaRing;
struct DmaTxPacket;

// What a card's functions share in one process: the NVM (or the integrated NVM), the
// software/firmware semaphore word SW_FW_SYNC, and whether the firmware holds the EEPROM
// interface.
class GigabitCard {
 public:
  GigabitCard(std::unique_ptr<NvmImageFile> nvm, std::vector<uint32_t> invm, bool flash)
      : nvm_(std::move(nvm)), invm_(std::move(invm)), flash_(flash) {}

  NvmImageFile& Nvm() { return *nvm_; }
  bool HasFlash() const { return flash_; }
  // The serial flash part behind the card's flash registers (gigabit_server_flash.h); null on a
  // card without flash.
  GigabitFlash* Flash() { return flash_part_.get(); }
  void AttachFlash(std::unique_ptr<GigabitFlash> flash) { flash_part_ = std::move(flash); }
  // The integrated NVM's 64 double words (all 0 on a card with flash, unless programmed).
  std::vector<uint32_t> Invm();
  // The integrated NVM as OTP: a double word, its programming (the bits set; nothing when its
  // lock bit is set; answers the double word after it), and the lock bits of 8 bytes each.
  uint32_t OtpWord(uint32_t index);
  uint32_t ProgramOtpWord(uint32_t index, uint32_t bits);
  bool OtpLocked(uint32_t lock);
  void LockOtp(uint32_t lock);
  // A word as the EEPROM read register gives it: the image's, or, without flash, the record
  // of the integrated NVM that holds it (all ones when none does).
  uint16_t ReadWord(uint32_t word);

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
  // The card's packet buffer memory of one region (0 to 3) of 256 KB, made on first use.
  std::vector<uint8_t>& PacketBuffer(unsigned region);

 private:
  std::unique_ptr<NvmImageFile> nvm_;
  std::vector<uint32_t> invm_;  // under mutex_: the OTP programs it
  bool flash_;
  std::unique_ptr<GigabitFlash> flash_part_;
  std::mutex mutex_;
  uint32_t otp_locks_ = 0;  // bit n: lock bit n
  uint32_t sw_fw_sync_ = 0;
  bool firmware_holds_eeprom_ = false;
  std::vector<uint8_t> packet_buffers_[4];
};

// One IPsec security association as the model keeps it: receive entries carry all fields,
// transmit slots the SPI and address.
struct GigabitIpsecSa {
  uint32_t spi = 0;
  std::array<uint32_t, 4> address{};
  std::array<uint32_t, 4> key{};
  uint32_t salt = 0;   // the 0xB40C value
  uint32_t flags = 0;  // receive command bits 2-4 of the add

  bool operator==(const GigabitIpsecSa&) const = default;
};

// How one function is built.
struct GigabitFunctionSetup {
  unsigned function = 0;
  bool link = true;
  uint64_t bar_size = 0x20000;
  // The BAR of the MSI-X table and its size (plain storage); size 0: no MSI-X.
  unsigned msix_bar = 0;
  uint64_t msix_bar_size = 0;
  GigabitMedia media = GigabitMedia::kCopper;
  uint16_t partner_pause = 0x0400;  // partner ability bits 10 (pause) and 11 (asymmetric)
  uint32_t phy_id = kGigabitInternalPhyId;
  // The rest of bar0 above 128K is the flash's memory window (gigabit_server_flash.h).
  bool flash_window = false;
};

// One PCI function: its register file (the handler of its bar0), its PHYs and buses.
class GigabitFunction {
 public:
  GigabitFunction(GigabitCard& card, const GigabitFunctionSetup& setup,
                  RegisterFile::Clock now_us = {});
  GigabitFunction(const GigabitFunction&) = delete;
  GigabitFunction& operator=(const GigabitFunction&) = delete;

  RegisterFile& Registers() { return registers_; }
  // The flash's memory window in the register BAR above 128K, or null (gigabit_server_flash.h).
  MmioHandler* FlashWindow() { return flash_window_.get(); }
  uint64_t FlashWindowSize() const { return flash_window_size_; }
  // The MSI-X table's BAR, or null without one.
  RegisterFile* MsixTable() { return msix_.get(); }
  unsigned MsixBar() const { return msix_bar_; }
  GigabitCard& Card() { return card_; }
  unsigned Function() const { return function_; }
  GigabitMedia Media() const { return media_; }

  // Model side.
  void SetLink(bool up);
  bool Link();
  void SetTemperature(uint8_t celsius);
  uint8_t Temperature();  // what the thermal sensor register holds now
  void SetThermalEvents(uint32_t bits);    // status bits 0-1
  void SetNvmAccessErrors(uint32_t bits);  // EECD bits 15-17
  // The firmware holds SWSM bits (kSwsmSmbi, kSwsmSwesmbi) until released; a reset keeps them.
  void FirmwareHoldSemaphore(uint32_t bits);
  void FirmwareReleaseSemaphore(uint32_t bits);
  uint16_t PhyRegister(unsigned reg);
  // The mPHY's registers by address (bits 0-15 of MPHY_CTRL).
  uint32_t MphyRegister(uint16_t address);
  void SetMphyRegister(uint16_t address, uint32_t value);
  // The time-sync unit latches a frame's timestamp (and a received frame's source id) while
  // latching is enabled (bit 4 of the control register) and none is latched; false otherwise.
  bool LatchTransmitTimestamp(uint64_t stamp);
  bool LatchReceiveTimestamp(uint64_t stamp, uint16_t source_id);
  // The PHY of the port's medium (the internal one, or the SGMII PHY), its MDIO bus, the I2C
  // command port and the bit-banged bus with its thermal chip, and the SFP module.
  MiiPhy& Phy();
  MdioBus& Mdio() { return mdio_; }
  I2cCommandBus& I2cCommands() { return i2c_commands_; }
  I2cBus& I2c() { return i2c_bus_; }
  I2cThermalSensor& ThermalChip() { return thermal_chip_; }
  SfpModule& Sfp() { return sfp_; }
  NvmAccess& NvmRegisters() { return nvm_access_; }
  // Counts of the resets this function went through.
  unsigned MacResets();
  unsigned DeviceResets();

  // DMA: the memory the engine reaches (set when the models attach); the packets that left on
  // the wire, oldest first (the last 256); packets the receive side dropped for want of a
  // descriptor or by its filter; walks stopped by a bad ring, descriptor or buffer.
  void AttachMemory(PhysicalMemory* memory);
  std::vector<std::vector<uint8_t>> WirePackets();
  void ClearWirePackets();
  unsigned MissedPackets();
  unsigned FilteredPackets();
  unsigned DmaFaults();
  // A packet arriving from the wire (the receive side's filter and queue 0).
  void ReceiveFromWire(const std::vector<uint8_t>& packet);

  // The OTP's programming control reads busy for as long as the model holds it.
  void HoldOtpBusy(bool hold);
  // IPsec: the receive table in order, and one transmit slot (0 to 255).
  std::vector<GigabitIpsecSa> IpsecReceiveTable();
  GigabitIpsecSa IpsecTransmitSlot(unsigned index);

 private:
  static MiiPhyConfig InternalPhyConfig(uint16_t partner_pause, uint32_t identifier);
  static MiiPhyConfig SgmiiPhyConfig(unsigned address, uint16_t partner_pause);
  void DeclareRegisters();
  void DeclareMediaRegisters(std::vector<RegisterDef>& table);
  void DeclareNvmRegisters(std::vector<RegisterDef>& table);
  void DeclareDiagnosticRegisters(std::vector<RegisterDef>& table);
  bool LoopbackShowsLink();  // RCTL loopback bits set
  void Reset(bool device);
  void LoadStationAddress();
  void PublishLink();  // STATUS and PCS bits from the PHY's link
  uint64_t ThermalStatus(uint64_t stored);
  uint32_t LinkModeBits() const;
  void DeclareDmaRegisters(std::vector<RegisterDef>& table);
  void DeclareStatisticsRegisters(std::vector<RegisterDef>& table);
  void TransmitQueue(unsigned queue);
  void TransmitAll();
  void Deliver(DmaTxPacket&& packet);
  void Receive(std::vector<uint8_t> packet);
  bool Accepts(const std::vector<uint8_t>& packet, uint32_t receive_control);
  void CountTransmit(const std::vector<uint8_t>& packet);
  void CountReceive(const std::vector<uint8_t>& packet);
  void AccessPacketBuffer(uint32_t control);
  void DeclareOtpRegisters(std::vector<RegisterDef>& table);
  uint64_t OtpControlStatus();
  void ProgramOtp(uint32_t index, uint32_t old_value, uint32_t bits);
  void ProgramOtpLock(uint32_t lock, uint32_t old_value, uint32_t value);
  void RestoreOtp();
  void DeclareSecurityRegisters(std::vector<RegisterDef>& table);
  void LoadIpsecReceiveEntry(uint32_t index);
  void AddIpsecReceiveEntry(uint32_t command);
  void RemoveSelectedIpsecEntry();
  void SelectIpsecTransmitSlot(uint32_t index);
  void StoreIpsecTransmitSlot();
  void ResetSecurity();

  GigabitCard& card_;
  unsigned function_;
  GigabitMedia media_;
  RegisterFile registers_;
  std::unique_ptr<SerialFlashWindow> flash_window_;
  uint64_t flash_window_size_ = 0;
  unsigned msix_bar_;
  std::unique_ptr<RegisterFile> msix_;
  MiiPhy internal_phy_;
  MiiPhy sgmii_phy_;
  MdioBus mdio_;
  I2cCommandBus i2c_commands_;
  I2cBus i2c_bus_;
  I2cThermalSensor thermal_chip_;
  SfpModule sfp_;
  I2cPhy sgmii_over_i2c_;
  NvmAccess nvm_access_;
  std::mutex mutex_;  // the fields below; never held while calling into the register file
  uint8_t temperature_ = 46;
  uint32_t thermal_events_ = 0;
  uint32_t firmware_semaphores_ = 0;
  unsigned mac_resets_ = 0, device_resets_ = 0;
  std::map<uint16_t, uint32_t> mphy_;  // under mutex_
  uint16_t mphy_address_ = 0;
  PhysicalMemory* memory_ = nullptr;
  std::vector<std::vector<uint8_t>> wire_;
  unsigned missed_ = 0, filtered_ = 0, dma_faults_ = 0;
  unsigned otp_busy_reads_ = 0;
  bool otp_held_busy_ = false;
  std::vector<GigabitIpsecSa> ipsec_rx_;
  std::array<GigabitIpsecSa, gbreg::kIpsecEntries> ipsec_tx_{};
  int ipsec_selected_ = -1;  // receive entry the last read command loaded; -1: none
};

// The models of a machine's described functions in this process, built from the [pci ...]
// sections that carry "model = gigabit-server" (a card is the functions of one bus and device).
// The machine's DeviceModels hold them: DeviceModels::Find<GigabitNicModels>(kGigabitServerModel).
class GigabitNicModels : public ModelDevices {
 public:
  // Throws std::runtime_error when an image cannot be opened.
  GigabitNicModels(Machine& machine, const std::vector<pci::FunctionDescription>& functions);
  ~GigabitNicModels() override;

  // Registers every model's register file at its bar0, and its MSI-X table at that BAR, in the
  // machine's physical memory (once; later calls only report). False when a region could not be
  // added.
  bool Attach() override;
  bool ReadTemperature(const PciLocation& function, uint8_t* celsius) override;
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
