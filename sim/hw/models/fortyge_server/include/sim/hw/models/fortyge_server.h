// Device model of the 40 GbE server NIC (Q102 class: device ids 0x1572, 0x1574, 0x157F-0x1589;
// Q104 class: 0x37D0-0x37D2): the MAC registers behind a function's register BAR (bar0), the
// card's serial flash with the shadow RAM in its valid 64K bank, and a stand-in of the card's
// firmware serving the physical function's and the tools register bank's admin queues from
// descriptors and buffers in the machine's DMA memory.
//
// A function gets the model when its [pci ...] section says so (bar0: a memory BAR of 8M, the
// 4M register set and the flash window behind it; bar3, when present: the 32K MSI-X table as
// plain storage; PCI functions 0 to 3, one port each):
//   model = fortyge-server
//   mac_address = 02-00-4F-B4-00-00   the port's station address
//   vpd_product = ..., vpd_serial = ...   the card's vital product data (read from function 0)
//   sr_words = 32768                  the shadow RAM in 16-bit words: 512 x 2^n, n from 0 to 6
//   blank_nvm = yes                   the card's NVM is blank (programmed bit clear, no firmware)
//   flash_kb = 512                    the flash part's size: 512, 1024, 2048, 4096 or 8192 (from
//                                     4096 the flash carries every flash module; 8192 needs a
//                                     bar0 of 16M, the window then lies 8M behind its start)
//   map_version = 0x1010              the shadow RAM's NVM map version (0x2011 and up: MAC
//                                     sections, PF allocation, feature list; see the identity)
//   complete_after_polls = 1          the function's slow operations finish on the Nth poll: the
//                                     reset status after a trigger reads busy N - 1 times, an NVM
//                                     resource request is refused (busy) N - 1 times in a row, and
//                                     an NVM erase or update event shows on the Nth read of the
//                                     receive ring's head (SetCompleteAfterPolls changes it)
// The model registers itself (sim/hw/device_models.h); the library's kernel driver stand-in
// attaches the machine's models (AttachDeviceModels) before the first mapping in a process.
//
// Registers modelled (offsets of bar0; reset values; the register set is 4M, other offsets are
// plain storage):
//   0x1C0480 PFGEN_PORTNUM  read-only: bits 1:0 the function's port
//   0x09C000 PF_FUNC_RID    read-only: the PCI function number
//   0x1C0400 PFLAN_QALLOC   read-only: bit 31 valid, bits 26:16 last and 10:0 first queue (64 a PF)
//   0x1C0AB4                read-only: bits 4:0 the number of PFs
//   0x0B6008 GLNVM_ULD      read-only 0x18: core and global modules done
//   0x0B6100 GLNVM_GENS     read-only: bits 7:5 shadow RAM size exponent, bits 0 and 25 autoload
//   0x0B6104 GLNVM_FLASHID  read-only (Q102): the part id, first byte in bits 7:0
//   0x0B6108 GLNVM_FLA      bit 6 programmed (read-only; clear on a blank NVM); bits 0-3 the serial
//                           lines (clock, chip select, data out, data in) to the flash part while
//                           access is granted; bit 4 request, bit 5 grant; bit 30 busy; bit 31
//                           erases the whole flash, bit 29 the 4K sector of bits 28:18
//                           (programming allowed); both clear themselves
//   0x0B6120                firmware byte write: bits 23:0 address, bit 24 write, bit 26 start
//                           program the byte in 0x0B6124 (programming allowed: a blank NVM or
//                           0x078E8C bit 0); bit 31 ready
//   0x0B6110 GLNVM_SRCTL    bit 30 start: after 1 poll bit 31 (done) sets and 0x0B6114 bits 31:16
//                           hold the word at bits 28:14 (with bit 29, the word in 0x0B6114 bits
//                           15:0 is written first); reset value: done
//   0x0B7020 (Q104)         flash controller: a write with bit 31 runs the command in 0x0B70F4
//                           (0x11000 read dword, 0x21000 write dword, 0x41000 erase 4K) at the
//                           address in 0x0B70F8; 0x0B7024 status bit 31 failed; 0x0B7100 write
//                           data, 0x0B7300 read data
//   0x0BE484                flash window: bit 3 exposed, bits 8:6 size exponent (64K x 2^n)
//   0x0881BC                read-only: the machine's clock in microseconds (low 32 bits)
//   0x092400 PFGEN_CTRL     bit 0 PF reset clears itself after 1 poll
//   0x0B8188 GLGEN_RSTAT    read-only: bits 1:0 a device reset in progress (after a trigger, for
//                           the first complete_after_polls - 1 reads), else 0
//   0x0BE480                interrupt control: reset 0x2001 (bit 13 set)
//   0x0BE494                interrupt vectors: bits 12:2 the PF's (65), bits 23:13 its VFs' (32)
//   0x0B8190 GLGEN_RTRIG    bits 0-2 (core, global, EMP reset): both admin-queue banks of every
//                           function return to their reset values and the NVM resource is freed;
//                           the register keeps the last trigger
//   0x078E8C                bit 0 direct programming allowed (a switch)
//   admin-queue banks       PF 0x80000-0x80480, tools 0x80040-0x804C0 (base, length, head, tail of
//                           the send and receive rings); a write of a send tail runs the firmware
//   0xC0000-0xC20D0, 0xC6200-0xC6900  host memory cache: object limits and sizes, segment
//                           descriptors (taken when the access that wrote the command ends), the
//                           PF's object bases and counts (QueueContext resolves a queue's context)
//   0x100000/0x120000 + 4q  queue enables: bit 0 request, bit 2 status (seen on the second read
//                           after the write, or 50 us after it; SetQueuesStuck keeps it)
//   0x108000/0x128000 + 4q  transmit/receive tails: a transmit tail write walks the ring its
//   context
//                           names (16-byte descriptors; done kind 0xF; head write-back when the
//                           context asks); frames loop to the first enabled receive ring in MAC
//                           loopback (0x1E2000 bit 15 or 0x1E3050 bit 0), firmware loopback or
//                           after a VSI-loopback context descriptor, else go to the wire
//   0x1E2140                bits 31:16 the MAC's largest frame (9728)
//   0x8818C/0x8819C + 4p    MDIO command and data of port p (FortygePhyPort); 0x881C0 + 4p the
//                           firmware's PHY addresses (storage); 0x881E0 + 4p I2C command and data
//   0x1E2420                link status: bit 30 up, bits 29:27 speed code (FortygeLink)
//   0x300000 + 8 x port...  port statistics: octets and unicast/multicast/broadcast frames each way
//
// Firmware stand-in: a send-tail write makes the firmware take every descriptor from its head to
// the tail (32 bytes each at the ring's base), answer it in place (flags DD and CMP, ERR with a
// non-zero return value) and move the head. Commands: 0x0001 version, 0x0003 shutdown, 0x0004 PF
// context, 0x0008/0x0009 NVM resource (granted to one bank at a time: 3,000 ms for reading, 180,000
// for writing; busy answers 12 with the time left), 0x0701 NVM read, 0x0702 erase and 0x0703
// update (module 0 is the shadow RAM; others the module the pointer word names; read-only words
// answer 1; an event with the opcode follows each erase and update on the receive ring, naming the
// free provisioning area's pointer word for a module with one), 0x0720 end of update, 0xFF03
// register read, 0xFF04 register write, 0x0200 switch configuration, 0x0211/0x0212 VSI
// parameters, 0x0230/0x0243 VEB add and delete, 0x0252/0x0253 VLANs, 0x0254 promiscuous flags,
// 0x0600 PHY capabilities, 0x0601 link settings, 0x0607 link report (and link-status events),
// 0x0622 PHY hand-over, 0x0900-0x0903 alternate RAM, 0x0210 VF VSIs, 0x0250/0x0251 their
// MAC/VLAN filters, 0x0802 a VF's message (an 0x0801 event on the PF's ring, cookies kept), 0x0618
// firmware loopback, 0x0110 port start, 0x000A/0x000B capability lists (a short buffer answers 9
// with the length it needs), 0x0704/0x0705 NVM configuration (kept as written), 0x0B00/0x0B01 UDP
// tunnels (8 entries). Another opcode answers 10. Switches: the firmware silent, the tools bank
// held by another agent, the ownership refused, the shadow-RAM done bit stuck, the flash busy.
#pragma once
#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/hw/blocks/dma_ring.h"
#include "sim/hw/blocks/clause45_phy.h"
#include "sim/hw/blocks/serial_flash.h"
#include "sim/hw/blocks/sfp_module.h"
#include "sim/hw/device_models.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/physmem.h"
#include "sim/hw/regfile.h"
#include "sim/machine/machine.h"

namespace sim {

inline constexpr char kFortygeServerModel[] = "fortyge-server";

enum class FortygeGeneration { kQ102, kQ104 };
bool FortygeGenerationOf(uint16_t device_id, FortygeGeneration* generation);

namespace fgreg {
constexpr uint32_t kRegisterSetBytes = 0x400000, kFlashWindowOffset = 0x400000;
constexpr uint32_t kMsixBar = 3, kMsixBytes = 0x8000;
constexpr uint32_t kPortNum = 0x1C0480, kFuncRid = 0x9C000, kQueueAlloc = 0x1C0400;
constexpr uint32_t kPfCount = 0x1C0AB4, kNvmUld = 0xB6008, kNvmGens = 0xB6100;
constexpr uint32_t kFlashId = 0xB6104, kFla = 0xB6108, kSrctl = 0xB6110, kSrdata = 0xB6114;
constexpr uint32_t kByteWriteControl = 0xB6120, kByteWriteData = 0xB6124;
constexpr uint32_t kQevControl = 0xB7020, kQevStatus = 0xB7024, kQevCommand = 0xB70F4;
constexpr uint32_t kQevAddress = 0xB70F8, kQevSize = 0xB70FC, kQevWriteData = 0xB7100;
constexpr uint32_t kQevReadData = 0xB7300;
constexpr uint32_t kFlashControl = 0xBE484, kTimer = 0x881BC, kPfCtrl = 0x92400;
constexpr uint32_t kResetStatus = 0xB8188, kResetControl = 0xB8180, kTestControl = 0x78E8C;
constexpr uint32_t kResetTrigger = 0xB8190;

constexpr uint32_t kFlaClock = 1u << 0, kFlaChipSelect = 1u << 1, kFlaDataOut = 1u << 2;
constexpr uint32_t kFlaDataIn = 1u << 3, kFlaRequest = 1u << 4, kFlaGrant = 1u << 5;
constexpr uint32_t kFlaProgrammed = 1u << 6, kFlaBusy = 1u << 30, kFlaEraseStart = 1u << 31;
constexpr uint32_t kFlaSectorErase = 1u << 29, kFlaSectorMask = 0x7FFu << 18;
constexpr uint32_t kByteWriteReady = 1u << 31, kByteWriteCommand = 1u << 24;
constexpr uint32_t kByteWriteStart = 1u << 26;
constexpr uint32_t kSrctlDone = 1u << 31, kSrctlStart = 1u << 30, kSrctlWrite = 1u << 29;
constexpr uint32_t kQevBusy = 1u << 31, kQevFailed = 1u << 31;

// One admin-queue register bank.
struct Bank {
  uint32_t send_bal, send_bah, send_len, send_head, send_tail;
  uint32_t recv_bal, recv_bah, recv_len, recv_head, recv_tail;
};
constexpr Bank kPfBank = {0x80000, 0x80100, 0x80200, 0x80300, 0x80400,
                          0x80080, 0x80180, 0x80280, 0x80380, 0x80480};
constexpr Bank kToolsBank = {0x80040, 0x80140, 0x80240, 0x80340, 0x80440,
                             0x800C0, 0x801C0, 0x802C0, 0x803C0, 0x804C0};
constexpr uint32_t kLengthEnable = 1u << 31, kLengthMask = 0x3FF;
}  // namespace fgreg

// Admin-queue opcodes and return values of the firmware stand-in.
namespace fgaq {
constexpr uint16_t kGetVersion = 0x0001, kQueueShutdown = 0x0003, kSetPfContext = 0x0004;
constexpr uint16_t kRequestResource = 0x0008, kReleaseResource = 0x0009;
constexpr uint16_t kReadNvm = 0x0701, kEraseNvm = 0x0702, kUpdateNvm = 0x0703;
constexpr uint16_t kReadRegister = 0xFF03, kNvmPostUpdate = 0x0720;
constexpr uint16_t kDiscoverFunction = 0x000A, kDiscoverDevice = 0x000B;
constexpr uint16_t kReadNvmConfig = 0x0704, kWriteNvmConfig = 0x0705;
constexpr uint16_t kAddUdpTunnel = 0x0B00, kDelUdpTunnel = 0x0B01;
constexpr uint16_t kFlagDone = 0x0001, kFlagComplete = 0x0002, kFlagError = 0x0004;
constexpr uint16_t kFlagBuffer = 0x1000, kFlagRead = 0x0400;  // read: data to the device
constexpr uint16_t kOk = 0, kReadOnly = 1, kNoAccess = 2, kNoSpace = 9, kUnknown = 10;
constexpr uint16_t kBusy = 12, kInvalid = 14;
constexpr uint32_t kReadGrantMs = 3000, kWriteGrantMs = 180000;
}  // namespace fgaq

// Shadow RAM words of the image the model builds.
namespace fgnvm {
constexpr uint16_t kControl = 0x00, kPbaFlag = 0x15, kPbaPointer = 0x16, kOemPointer = 0x17;
constexpr uint16_t kNvmVersion = 0x18, kMapVersion = 0x29, kMapSecond = 0x2B;
constexpr uint16_t kEtrackLow = 0x2D, kEtrackHigh = 0x2E, kVpdPointer = 0x2F;
constexpr uint16_t kPcieAltPointer = 0x3E, kChecksum = 0x3F, kChecksumTotal = 0xBABA;
constexpr uint16_t kModule3Pointer = 0x09;
// Free provisioning areas: module 15 (small modules) and module 14 (image modules), pointer and
// size words (4K units).
constexpr uint16_t kFpaSmallPointer = 0x46, kFpaSmallSize = 0x47;
constexpr uint16_t kFpaImagePointer = 0x40, kFpaImageSize = 0x41;
constexpr uint32_t kFpaSmallFlash = 0x40000, kFpaImageFlash = 0x50000;
// Where the pointers lead.
constexpr uint16_t kPbaBlock = 0x0100, kOemBlock = 0x0120, kOemBlockWords = 0x90;
constexpr uint16_t kOemVersionA = 0x83, kOemVersionB = 0x84;
constexpr uint16_t kVpdArea = 0x0200, kVpdWords = 512, kPcieAltArea = 0x0400;
constexpr uint32_t kBankBytes = 0x10000, kModule3Flash = 0x30000;
}  // namespace fgnvm

struct FortygeCardIdentity {
  FortygeGeneration generation = FortygeGeneration::kQ102;
  uint32_t sr_words = 32768;
  uint32_t flash_bytes = 0x80000;
  std::array<std::array<uint8_t, 6>, 4> mac{};
  std::string product = "40 Gigabit Server Adapter";
  std::string serial;  // empty: from the first port's address
  std::string part_number = "H44127-002";
  uint16_t nvm_version = 0x6001;  // 6.01
  uint16_t map_version = 0x1010;  // MAP1.10
  uint32_t etrack = 0x80002B6C;
  std::array<uint16_t, 2> oem_version = {0x0100, 0x0203};  // "1.2.3"
  bool blank = false;
  // Map versions from 0x2011 (and 4,096 words or more) lay out the MAC address sections, the PF
  // allocation and the feature list; from 0x2048 also the 40Gb MAC fields; above 0x2023 the
  // adaptive-NVM words 0x49, 0x4D and 0x4E are set.
  std::array<uint16_t, 2> features = {0x0011, 0x0022};  // values of feature ids 1 and 2
  uint16_t oem_technology = 0x00A5;
  std::array<uint16_t, 4> pf_allocation = {0x0101, 0x0202, 0x0303, 0x0404};
  // The flash modules (a flash of 4M or more): every module of the generation at its pointer word,
  // the signed ones with their header.
  uint16_t device_id = 0;  // the signed modules' device id; 0: 0x1572 (Q102) or 0x37D0 (Q104)
  uint32_t security_revision = 5;
  uint16_t emp_major = 4, emp_minor = 0x16;  // the EMP image's firmware version
  uint8_t content = 0;                       // varies the modules' bytes between images
};

// The shadow RAM: control word (valid bank marker), PBA, the OEM block with the firmware version
// words, NVM and map versions, eTrack id, VPD (identifier, PN, EC, SN, RV) where the size leaves
// room, and the checksum word; erased words elsewhere.
std::vector<uint16_t> BuildFortygeShadowRam(const FortygeCardIdentity& identity);
// The card's flash: the shadow RAM in bank 0, bank 1 erased, module 3's 8K behind its pointer.
std::vector<uint8_t> BuildFortygeFlashImage(const FortygeCardIdentity& identity);
// The module layout of a flash of 4M or more, and the shadow RAM sections of newer map versions.
void PlaceFortygeModules(const FortygeCardIdentity& identity, std::vector<uint16_t>& shadow_ram,
                         std::vector<uint8_t>* flash);
void LayOutFortygeSections(const FortygeCardIdentity& identity, std::vector<uint16_t>& shadow_ram);
// The card's flash part for a flash size (flash_kb): its JEDEC manufacturer and device bytes.
struct FortygeFlashPart {
  uint32_t bytes;
  uint8_t manufacturer, device;
};
const FortygeFlashPart& FortygeFlashPartOf(uint32_t bytes);
// Where the flash window lies in bar0: 8M behind its start for a flash above 4M, else 4M.
uint32_t FortygeFlashWindowOffset(uint32_t flash_bytes);
// The checksum word that makes the image's words (but word 0x3F and the two 512-word areas the
// pointer words 0x2F and 0x3E name) sum to 0xBABA with it.
uint16_t FortygeShadowRamChecksum(const std::vector<uint16_t>& image);

// What a card's functions share: the flash (the shadow RAM is its valid bank), the NVM resource
// and the read-only words.
class FortygeCard {
 public:
  FortygeCard(const FortygeCardIdentity& identity, MicrosecondClock now_us);

  FortygeGeneration Generation() const { return identity_.generation; }
  const FortygeCardIdentity& Identity() const { return identity_; }
  SerialFlashPart& Flash() { return *flash_; }
  uint32_t ShadowRamWords() const { return identity_.sr_words; }

  // The valid bank's byte offset (0 or 0x10000; 0 when neither or both are marked).
  uint32_t ValidBank();
  uint16_t ReadShadowWord(uint32_t word);
  std::vector<uint16_t> ShadowRam();
  // Writes bytes of the valid bank (sector erase and reprogram); false outside the flash.
  bool WriteFlashBytes(uint32_t offset, const uint8_t* bytes, uint32_t count);

  // The NVM resource: one owner (a function's bank) at a time, until released or expired.
  // Answers the firmware return value and the time left of the grant (or of the holder's).
  uint16_t RequestNvm(uint32_t owner, uint16_t access, uint64_t now_ms, uint32_t* time_left);
  bool ReleaseNvm(uint32_t owner);
  bool OwnsNvm(uint32_t owner, bool write, uint64_t now_ms);
  void SetOwnershipRefused(bool refused, uint32_t time_left_ms = 100);
  // Counts every change of the flash, so that a window's copy knows when it is stale.
  void TouchFlash() { flash_generation_.fetch_add(1, std::memory_order_acq_rel); }
  uint64_t FlashGeneration() const { return flash_generation_.load(std::memory_order_acquire); }
  void SetReadOnlyWords(std::set<uint32_t> words);
  bool IsReadOnlyWord(uint32_t word);
  unsigned Updates();

 private:
  FortygeCardIdentity identity_;
  std::unique_ptr<SerialFlashPart> flash_;
  std::atomic<uint64_t> flash_generation_{1};
  std::mutex mutex_;
  uint32_t holder_ = 0;  // 0: free
  bool holder_writes_ = false;
  uint64_t holder_until_ms_ = 0;
  bool refused_ = false;
  uint32_t refused_time_left_ = 100;
  std::set<uint32_t> read_only_;
  unsigned updates_ = 0;
};

// One command the firmware stand-in answered.
struct FortygeCommand {
  bool tools_bank = false;
  uint16_t opcode = 0;
  uint16_t retval = 0;
  std::array<uint8_t, 16> params{};
  uint16_t datalen = 0;
  uint16_t flags = 0;                  // as sent
  std::array<uint8_t, 16> request{};  // the parameters as sent (params: as answered)
  std::vector<uint8_t> data;           // a buffer sent to the device (flag 0x0400)
};

// A scripted answer to an opcode, in place of what the firmware stand-in does with it: the return
// value, the reply parameters (none: the request's stay), bytes for the command's buffer, the data
// length written back (none: unchanged).
struct FortygeScriptedAnswer {
  uint16_t retval = 0;
  std::optional<std::array<uint8_t, 16>> reply;
  std::vector<uint8_t> data;
  std::optional<uint16_t> datalen;
};

// A queue context's fields the device uses, and its whole image.
struct FortygeQueueContext {
  uint64_t ring_base = 0;    // physical address
  uint32_t ring_length = 0;  // descriptors
  uint32_t buffer_size = 0;  // receive: data buffer bytes
  std::vector<uint8_t> image;
};

// The firmware's switch of one function as software left it.
struct FortygeVeb {
  uint16_t seid = 0, uplink = 0, downlink = 0;
  bool l2_filtering = false;
};
// A VSI a VF's queue got under a VEB, with its MAC/VLAN filters.
struct FortygeMacVlan {
  std::array<uint8_t, 6> mac{};
  uint16_t vlan = 0, queue = 0;
};
struct FortygeVfVsi {
  uint16_t seid = 0, uplink = 0;
  uint8_t vf = 0, connection_type = 0;
  std::vector<FortygeMacVlan> filters;
};
struct FortygeSwitch {
  std::array<uint8_t, 128> vsi_info{};  // the VSI's parameter block
  unsigned vsi_updates = 0;
  std::vector<FortygeVeb> vebs;
  uint16_t next_veb = 0;
  std::set<uint16_t> vlans;
  uint16_t promiscuous = 0;        // bit 0 unicast, 1 the second flag, 2 broadcast
  uint16_t firmware_loopback = 0;  // 0 none, 1 or 2
  bool refuse_veb = false;         // switches: the VEB command fails
  uint16_t refuse_promiscuous = 0;  // the promiscuous command with this valid mask fails
  std::vector<FortygeVfVsi> vf_vsis;
  uint16_t next_vf_vsi = 0;
};

// What a function's data path has done since it was made.
struct FortygeTraffic {
  uint64_t tx_frames = 0, tx_bytes = 0, rx_frames = 0, rx_bytes = 0;
  uint64_t missed = 0;      // frames no receive ring could take
  uint64_t dma_faults = 0;  // ring walks stopped by a bad descriptor, buffer or head word
};

// The port's link as the firmware manages it. The PHY capability record (0x0600) reports
// `phy_types`, `speeds` and `abilities`; a link-settings request (0x0601) becomes the current
// configuration and the link comes up on the highest PHY type and speed both sides have (down
// when none is common), with the pause bits of its ability byte. Link-status events (0x0607 on
// the receive ring of the bank that enabled them) follow every change of the link.
struct FortygeLink {
  uint32_t phy_types = 1u << 23 | 1u << 24;  // CR1 and CR4
  uint8_t speeds = 0x08 | 0x10;              // 10 and 40 Gb/s
  uint8_t abilities = 0x18;                  // auto-negotiation
  std::array<uint8_t, 16> config{};          // the last link-settings request (zero: none yet)
  uint8_t phy_type = 24, link_speed = 0x10;
  bool up = true;
  uint8_t pause = 0;         // bit 0x20 transmit, 0x40 receive pause (in the AN byte)
  uint8_t ext_info = 0;
  bool events = false;       // link-status events enabled
  bool events_tools = false;  // ... on the tools bank's receive ring
  unsigned events_posted = 0;
  uint8_t handover = 0;       // the last PHY hand-over parameter (0x0622): 0x10, 0x30 or 0
};

// The MDIO and I2C masters of one function (ports 0-3 a master each): clause-45 PHYs on a
// port's bus, a clause-22 register store per port, a pluggable module behind each port's I2C.
// A cycle completes within the write that starts it unless the port is stuck (busy stays set,
// the I2C done bit never sets). A port's firmware PHY-address word (0x881C0 + 4p) is storage.
struct FortygePhyPort {
  std::vector<std::unique_ptr<Clause45Phy>> phys;
  std::map<uint32_t, uint16_t> clause22;  // register -> value (whatever PHY address a cycle names)
  std::unique_ptr<SfpModule> module;
  bool stuck = false;
  std::vector<uint32_t> commands;  // MDIO command words as written
};

// One PCI function: its register file and the firmware stand-in's view of its two banks.
class FortygeFunction : public PciConfigHandler {
 public:
  FortygeFunction(FortygeCard& card, PhysicalMemory& memory, unsigned function, uint16_t device_id,
                  RegisterFile::Clock now_us);
  FortygeFunction(const FortygeFunction&) = delete;
  FortygeFunction& operator=(const FortygeFunction&) = delete;

  RegisterFile& Registers() { return registers_; }
  RegisterFile& MsixTable() { return msix_; }
  FortygeCard& Card() { return card_; }
  unsigned Function() const { return function_; }

  // Switches.
  void SetFirmwareSilent(bool silent);
  // Another agent's ring runs on the tools bank (its base registers hold `base`).
  void HoldToolsBank(uint64_t base);
  void SetSrctlStuck(bool stuck);
  void SetFlashBusy(bool busy);
  void SetDirectProgramming(bool allowed);
  void SetFirmwareVersion(uint16_t fw_major, uint16_t fw_minor, uint16_t api_major,
                          uint16_t api_minor);
  // The poll on which the slow operations finish (1: the first; see complete_after_polls).
  void SetCompleteAfterPolls(uint32_t polls);
  // The queue counts the function's capability list names (0x0042 transmit, 0x0041 receive; 64
  // each at first), from the next discovery.
  void SetQueueCapability(uint32_t tx, uint32_t rx);
  std::vector<FortygeCommand> Commands();
  void ClearCommands();
  void ScriptAnswer(uint16_t opcode, const FortygeScriptedAnswer& answer);

  // The host memory cache as the device resolves it: the physical address of object `index` of
  // type 1 (transmit context), 2 (receive context), 3 or 4 (FCoE), from the programmed object
  // bases and counts, segment descriptors and page pointers; none when nothing backs it.
  std::optional<uint64_t> HmcObjectAddress(unsigned type, uint32_t index);
  // A queue's context as the device reads it (none when it has no backed object).
  std::optional<FortygeQueueContext> QueueContext(bool transmit, uint32_t queue);
  // Whether queue `queue` (of this function) reports enabled; a stuck queue keeps its status
  // whatever software requests.
  bool QueueEnabled(bool transmit, uint32_t queue);
  void SetQueuesStuck(bool stuck);
  // The data path: a frame arriving for this function (false when no receive ring took it), the
  // frames sent out on the wire (the last 256), and the counts.
  bool ReceiveFrame(const std::vector<uint8_t>& frame, bool vlan_present = false,
                    uint16_t vlan = 0);
  std::vector<std::vector<uint8_t>> WireFrames();
  void ClearWireFrames();
  FortygeTraffic Traffic();

  // The firmware's switch (element ids: MAC 2 + function, PF 16 + function, VSI 512 + function,
  // VEBs from 288); `RefuseSwitchCommands` makes the VEB command, or the promiscuous command of
  // one valid mask, fail.
  FortygeSwitch Switch();
  void RefuseSwitchCommands(bool veb, uint16_t promiscuous_mask);

  // The link side (the firmware's link commands and the wire): the port as it stands, a change
  // of its state (an event follows when events are on), the speed-and-duplex lock capability.
  FortygeLink Link();
  void SetLink(const FortygeLink& link);
  void SetLinkUp(bool up);
  void SetSpeedLock(bool locked);
  // The MDIO/I2C side: the function's capability list names its MDIO port (the function's port
  // number, mode 0); SetMdioPort names another, in both lists, from the next discovery. PHYs join
  // a port's bus; each port has a plugged SFP module from the start.
  void SetMdioPort(uint32_t port, uint32_t mode);
  Clause45Phy& AddPhy(unsigned port, const Clause45PhyConfig& config);
  SfpModule& Module(unsigned port);
  void SetPhyPortStuck(unsigned port, bool stuck);
  std::vector<uint32_t> MdioCommands(unsigned port);
  uint16_t Clause22Register(unsigned port, unsigned reg);
  // The alternate RAM's written words (0x0900-0x0903).
  std::map<uint32_t, uint32_t> AltRam();
  uint16_t MacSeid() const;
  uint16_t PfSeid() const;
  uint16_t VsiSeid() const;

  // Configuration window (dwords 0x98 and 0x9C).
  uint32_t ConfigRead(uint16_t offset) override;
  void ConfigWrite(uint16_t offset, uint32_t value) override;

 private:
  void DeclareRegisters();
  void AppendHmcRegisters(std::vector<RegisterDef>& table);
  void AppendQueueRegisters(std::vector<RegisterDef>& table);
  bool AnswerSwitch(uint16_t opcode, uint8_t* params, uint64_t buffer, uint16_t datalen,
                    bool has_buffer, uint16_t* retval);
  void AppendTrafficRegisters(std::vector<RegisterDef>& table);
  void AppendTimeSyncRegisters(std::vector<RegisterDef>& table);
  void AppendPhyRegisters(std::vector<RegisterDef>& table);
  void MdioCycle(RegisterFile& file, unsigned port, uint64_t command);
  void I2cCycle(RegisterFile& file, unsigned port, uint64_t command);
  bool AnswerLink(bool tools, uint16_t opcode, uint8_t* params, uint64_t buffer, uint16_t datalen,
                  bool has_buffer, uint16_t* retval);
  void LinkChanged();
  bool AnswerVf(const uint8_t* desc, uint8_t* params, uint64_t buffer, uint16_t datalen,
                bool has_buffer, uint16_t* retval);
  void PostMessageEvent(uint32_t vf, uint32_t cookie_high, uint32_t cookie_low,
                        const std::vector<uint8_t>& message);
  bool AnswerAltRam(uint16_t opcode, uint8_t* params, uint64_t buffer, uint16_t datalen,
                    bool has_buffer, uint16_t* retval);
  uint64_t ClockNs();
  void SetClockNs(uint64_t ns);
  void StampFrame(bool transmit, const std::vector<uint8_t>& frame);
  void QueueSwitched(bool transmit, uint32_t queue, bool enabled);
  bool RingOf(bool transmit, uint32_t queue, DmaRingPosition* position,
              FortygeQueueContext* context);
  void SaveHead(bool transmit, uint32_t queue, uint32_t head);
  void TransmitQueue(uint32_t queue);
  void CountFrame(bool transmit, const std::vector<uint8_t>& frame, size_t extra);
  void AddCounter48(uint32_t low, uint64_t amount);
  void RunSendRing(bool tools);
  void Answer(bool tools, uint8_t* desc);
  void PostEvent(bool tools, uint16_t opcode, uint16_t retval, const uint8_t* params);
  void RunSrctl(uint64_t command);
  void PostOrHoldEvent(bool tools, uint16_t opcode, uint16_t retval, const uint8_t* params);
  uint64_t ReadReceiveHead(bool tools);
  bool RefuseOwnershipRequest();
  void RunQevCommand();
  bool ProgrammingAllowed();
  void ResetAdminQueues();
  std::vector<uint8_t> CapabilityList(bool device);
  uint32_t Owner(bool tools) const { return (function_ + 1) * 2 + (tools ? 1 : 0); }

  FortygeCard& card_;
  PhysicalMemory& memory_;
  unsigned function_;
  uint16_t device_id_;
  RegisterFile registers_;
  RegisterFile msix_;  // the MSI-X table and pending bits (bar3, when the function has it)
  std::mutex mutex_;  // the fields below
  bool silent_ = false;
  std::array<uint32_t, 2> firmware_head_{};  // per bank: the next descriptor the firmware takes
  uint16_t fw_major_ = 6, fw_minor_ = 1, api_major_ = 1, api_minor_ = 4;
  std::vector<FortygeCommand> commands_;
  std::vector<uint8_t> nvm_config_;
  uint16_t nvm_config_count_ = 0;
  std::array<uint16_t, 8> udp_tunnels_{};
  std::map<uint16_t, FortygeScriptedAnswer> scripted_;
  uint32_t config_address_ = 0;
  // The slow operations (complete_after_polls): polls the device reset still reads busy, requests
  // refused in a row, events held back and the head reads they still wait for.
  std::atomic<uint32_t> complete_after_polls_{1};
  std::atomic<uint32_t> reset_polls_left_{0};
  uint32_t ownership_refusals_ = 0;
  struct HeldEvent {
    bool tools;
    uint16_t opcode, retval;
    std::array<uint8_t, 8> params;
    uint32_t polls_left;
  };
  std::vector<HeldEvent> held_events_;
  uint32_t cap_tx_queues_ = 64, cap_rx_queues_ = 64;
  std::map<uint32_t, uint64_t> hmc_segments_;  // programmed segment descriptors (high:low)
  FortygeSwitch switch_;
  std::atomic<bool> queues_stuck_{false};
  std::mutex clock_mutex_;  // the 1588 clock: nanoseconds at a machine time
  uint64_t clock_base_ns_ = 0, clock_base_us_ = 0;
  std::mutex traffic_mutex_;  // the data path's fields below
  std::array<bool, 64> tx_started_{}, rx_started_{};
  std::array<uint32_t, 64> tx_head_{}, rx_head_{};
  std::vector<std::vector<uint8_t>> wire_;
  FortygeTraffic traffic_;
  uint64_t missed_frames_ = 0, dma_faults_ = 0;
  FortygeLink link_;  // under mutex_
  bool speed_lock_ = false;
  std::map<uint32_t, uint32_t> alt_ram_;  // under mutex_
  uint32_t mdio_port_ = function_ & 3, mdio_mode_ = 0;
  bool mdio_set_ = false;
  std::mutex phy_mutex_;  // the MDIO/I2C ports
  std::array<FortygePhyPort, 4> phy_ports_;
};

// The flash window behind the register set: reads come from a copy of the flash taken again only
// after the flash changed (software maps the whole 2M window and the driver stand-in reads all of
// it on every request in direct mode); byte writes program the part while `writes_enabled`.
class FortygeFlashWindow : public MmioHandler {
 public:
  FortygeFlashWindow(FortygeCard& card, std::function<bool()> writes_enabled);
  uint64_t Read(uint64_t offset, unsigned size) override;
  void Write(uint64_t offset, unsigned size, uint64_t value) override;
  std::optional<uint64_t> ContentVersion() override;

 private:
  void Refresh();

  FortygeCard& card_;
  std::function<bool()> writes_enabled_;
  std::mutex mutex_;  // the refresh
  std::atomic<uint64_t> seen_{0};
  std::vector<std::atomic<uint32_t>> dwords_;
};

class FortygeNicModels : public ModelDevices {
 public:
  FortygeNicModels(Machine& machine, const std::vector<pci::FunctionDescription>& functions);
  ~FortygeNicModels() override;

  bool Attach() override;
  FortygeFunction* Find(const PciLocation& at);
  std::vector<PciLocation> Functions() const;

 private:
  Machine& machine_;
  std::map<PciLocation, std::unique_ptr<FortygeCard>> cards_;
  std::map<PciLocation, std::unique_ptr<FortygeFunction>> functions_;
  std::map<PciLocation, std::unique_ptr<FortygeFlashWindow>> flash_windows_;
  std::mutex mutex_;
  bool attached_ = false;
};

// The machine's 40 GbE NIC models in this process (built on first use), or null.
FortygeNicModels* FindFortygeNicModels(Machine& machine);

}  // namespace sim
