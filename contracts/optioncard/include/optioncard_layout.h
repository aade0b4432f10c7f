// Wire contract of the server firmware's option-card areas, as the thermal service reads and
// writes them: the SMBIOS anchors, the sensor area (OCSD) with its cards and sensor blocks, the
// data area (OCBB) with its card entries, card descriptor, record templates and records.
//
// The areas belong to the firmware; every offset here is fixed by it. Both the service and the
// firmware's side (the simulated server's agent) include this header, so the static_asserts keep
// both honest. Fields that only the firmware fills or reads are marked "firmware".
//
// All numbers are little-endian; the fields are the shared byte-array field types (le_fields.h),
// so the structs have no padding, byte alignment, and can be copied to and from memory as they lie.
#pragma once
#include <cstddef>
#include <cstdint>

#include "le_fields.h"

namespace optioncard {

// ---- Field types (le_fields.h); key indexes of the record templates are stored big-endian.
using lefields::Be16;
using lefields::Le16;
using lefields::Le32;
using lefields::Le64;

// ---- SMBIOS anchors ---------------------------------------------------------------------------
// Anywhere in the raw SMBIOS table: the four characters, directly followed by the 8-byte physical
// address of the area's header.
inline constexpr char kSensorAnchor[4] = {'$', 'O', 'C', 'S'};
inline constexpr char kDataAnchor[4] = {'$', 'O', 'C', 'B'};
inline constexpr size_t kAnchorSize = 4 + 8;

// Only the first cards of an area are examined: a card's index is the low byte of its key.
inline constexpr uint32_t kMaxCardsExamined = 256;

// ---- Sensor area (OCSD) -------------------------------------------------------------------------
struct OcsdHeader {
  char signature[4];   // 0x00 firmware: "OCSD"
  Le16 version;        // 0x04 firmware
  Le16 header_size;    // 0x06 firmware: 64
  Le32 area_size;      // 0x08 firmware: header and cards
  Le32 card_size;      // 0x0C firmware: 160
  Le64 cards_address;  // 0x10 card array; the service uses the low 32 bits
  uint8_t reserved18[8];
  Le32 interval_seconds;  // 0x20 sensor update interval
  uint8_t reserved24[20];
  Le32 card_count;  // 0x38
  uint8_t reserved3c[4];
};
static_assert(sizeof(OcsdHeader) == 64);
static_assert(offsetof(OcsdHeader, cards_address) == 0x10);
static_assert(offsetof(OcsdHeader, interval_seconds) == 0x20);
static_assert(offsetof(OcsdHeader, card_count) == 0x38);

// One sensor entry: eight 32-bit words.
struct OcsdSensorEntry {
  Le32 valid;        // 0x00 1 once the service has written the entry
  Le32 location;     // 0x04 sensor location code as the miniport reports it, 0 = none
  Le32 caution;      // 0x08 caution threshold, degrees Celsius
  Le32 maximum;      // 0x0C maximum operating threshold, degrees Celsius
  Le32 status;       // 0x10 low half 2; high half 0x000B answering, 0x0008 lost
  Le32 temperature;  // 0x14 degrees Celsius
  Le32 counter;      // 0x18 incremented on every write of the entry
  Le32 check;        // 0x1C the eight words plus (device << 16 | bus) sum to 0
};
static_assert(sizeof(OcsdSensorEntry) == 32);
static_assert(offsetof(OcsdSensorEntry, location) == 0x04);
static_assert(offsetof(OcsdSensorEntry, caution) == 0x08);
static_assert(offsetof(OcsdSensorEntry, maximum) == 0x0C);
static_assert(offsetof(OcsdSensorEntry, status) == 0x10);
static_assert(offsetof(OcsdSensorEntry, temperature) == 0x14);
static_assert(offsetof(OcsdSensorEntry, counter) == 0x18);
static_assert(offsetof(OcsdSensorEntry, check) == 0x1C);

inline constexpr uint32_t kSensorStatusLow = 0x0002;
inline constexpr uint32_t kSensorStatusAnswering = 0x000B0002;
inline constexpr uint32_t kSensorHighAnswering = 0x000B;
inline constexpr uint32_t kSensorHighLost = 0x0008;
inline constexpr uint32_t kSensorAnsweredBit = 0x00010000;  // set while the high half is 0x000B

inline constexpr size_t kSensorsPerCard = 3;
inline constexpr size_t kSensorBlockSize = kSensorsPerCard * sizeof(OcsdSensorEntry);
static_assert(kSensorBlockSize == 96);

struct OcsdCard {
  uint8_t slot;  // 0x00 firmware: slot number
  uint8_t reserved01[3];
  Le16 bus;        // 0x04 PCI bus number
  Le16 device;     // 0x06 PCI device number
  char label[32];  // 0x08 firmware: what the card is, space-padded
  uint8_t reserved28[24];
  OcsdSensorEntry sensors[kSensorsPerCard];  // 0x40 sensor block
};
static_assert(sizeof(OcsdCard) == 160);
static_assert(offsetof(OcsdCard, bus) == 0x04);
static_assert(offsetof(OcsdCard, device) == 0x06);
static_assert(offsetof(OcsdCard, sensors) == 0x40);
inline constexpr size_t kSensorBlockOffset = offsetof(OcsdCard, sensors);

// ---- Data area (OCBB)
// -----------------------------------------------------------------------------
struct OcbbHeader {
  char signature[4];     // 0x00 firmware: "OCBB"
  Le16 version;          // 0x04 firmware
  Le16 header_size;      // 0x06 firmware: 64
  Le32 area_size;        // 0x08 firmware: header and entries
  Le32 entry_stride;     // 0x0C size of one card entry in bytes
  Le64 entries_address;  // 0x10 entry array
  uint8_t reserved18[32];
  Le32 entry_count;  // 0x38
  uint8_t reserved3c[4];
};
static_assert(sizeof(OcbbHeader) == 64);
static_assert(offsetof(OcbbHeader, entry_stride) == 0x0C);
static_assert(offsetof(OcbbHeader, entries_address) == 0x10);
static_assert(offsetof(OcbbHeader, entry_count) == 0x38);

// Card descriptor (48 bytes at entry offset 0x40); the offsets it stores count from its start.
struct OcbbDescriptor {
  Le32 identity_template_offset;  // 0x00 0x30
  Le32 reserved04;                // 0x04 0
  Le32 reserved08;                // 0x08 0
  Le32 lopd_templates_offset;     // 0x0C 0x1A8
  Le32 identity_record_offset;    // 0x10 0x108
  Le32 reserved14;                // 0x14 0
  Le32 reserved18;                // 0x18 0
  Le32 data_records_offset;       // 0x1C 0x4A0
  uint8_t value20;                // 0x20 0xFF
  Le16 reserved21;                // 0x21 0
  uint8_t interval_seconds;       // 0x23 data update interval, 60
  uint8_t value24;                // 0x24 5
  uint8_t value25;                // 0x25 5
  Le16 reserved26;                // 0x26 0
  uint8_t value28;                // 0x28 5
  uint8_t value29;                // 0x29 5
  Le16 reserved2a;                // 0x2A 0
  uint8_t status;                 // 0x2C card status
  uint8_t reserved2d[3];          // 0x2D 0
};
static_assert(sizeof(OcbbDescriptor) == 48);
static_assert(offsetof(OcbbDescriptor, lopd_templates_offset) == 0x0C);
static_assert(offsetof(OcbbDescriptor, identity_record_offset) == 0x10);
static_assert(offsetof(OcbbDescriptor, data_records_offset) == 0x1C);
static_assert(offsetof(OcbbDescriptor, value20) == 0x20);
static_assert(offsetof(OcbbDescriptor, reserved21) == 0x21);
static_assert(offsetof(OcbbDescriptor, interval_seconds) == 0x23);
static_assert(offsetof(OcbbDescriptor, value24) == 0x24);
static_assert(offsetof(OcbbDescriptor, reserved26) == 0x26);
static_assert(offsetof(OcbbDescriptor, value28) == 0x28);
static_assert(offsetof(OcbbDescriptor, reserved2a) == 0x2A);
static_assert(offsetof(OcbbDescriptor, status) == 0x2C);

// The values the service writes into the descriptor.
inline constexpr uint32_t kDescriptorIdentityTemplateOffset = 0x30;
inline constexpr uint32_t kDescriptorLopdTemplatesOffset = 0x1A8;
inline constexpr uint32_t kDescriptorIdentityRecordOffset = 0x108;
inline constexpr uint32_t kDescriptorDataRecordsOffset = 0x4A0;
inline constexpr uint8_t kDescriptorValue20 = 0xFF;
inline constexpr uint8_t kDescriptorIntervalSeconds = 60;
inline constexpr uint8_t kDescriptorValue5 = 5;

// Card status byte values.
inline constexpr uint8_t kOcbbStatusIdentityTemplateFailed = 0;
inline constexpr uint8_t kOcbbStatusIdentityRecordFailed = 1;
inline constexpr uint8_t kOcbbStatusLopdTemplateFailed = 2;
inline constexpr uint8_t kOcbbStatusIdentityWritten = 4;
inline constexpr uint8_t kOcbbStatusRecordsWritten = 6;

// Sizes of the templates and records.
inline constexpr size_t kIdentityTemplateSize = 210;
inline constexpr size_t kIdentityRecordSize = 159;
inline constexpr size_t kPowerTemplateSize = 56;
inline constexpr size_t kPortTemplateSize = 308;
inline constexpr size_t kFunctionTemplateSize = 392;
inline constexpr size_t kPowerRecordSize = 11;
inline constexpr size_t kPortRecordSize = 114;
inline constexpr size_t kFunctionRecordSize = 129;

// The fixed part of a data card entry (the entry stride reserves room for the records after it).
struct OcbbEntry {
  uint8_t slot;  // 0x00 firmware: slot number
  uint8_t reserved01[4];
  uint8_t bus;     // 0x05 PCI bus number
  uint8_t device;  // 0x06 PCI device number
  uint8_t reserved07[9];
  Le32 ready;  // 0x10 ready word
  uint8_t reserved14[12];
  char label[32];                                    // 0x20 firmware: what the card is
  OcbbDescriptor descriptor;                         // 0x40
  uint8_t identity_template[kIdentityTemplateSize];  // 0x70
  uint8_t reserved142[6];
  uint8_t identity_record[kIdentityRecordSize];  // 0x148
  uint8_t reserved1e7[1];
  uint8_t power_template[kPowerTemplateSize];        // 0x1E8
  uint8_t port_template[kPortTemplateSize];          // 0x220
  uint8_t function_template[kFunctionTemplateSize];  // 0x354
  uint8_t reserved4dc[4];
  // 0x4E0: one port-power record, the port records, the function records, with no gaps
};
static_assert(sizeof(OcbbEntry) == 0x4E0);
static_assert(offsetof(OcbbEntry, bus) == 0x05);
static_assert(offsetof(OcbbEntry, device) == 0x06);
static_assert(offsetof(OcbbEntry, ready) == 0x10);
static_assert(offsetof(OcbbEntry, descriptor) == 0x40);
static_assert(offsetof(OcbbEntry, descriptor) + offsetof(OcbbDescriptor, status) == 0x6C);
static_assert(offsetof(OcbbEntry, identity_template) == 0x70);
static_assert(offsetof(OcbbEntry, identity_record) == 0x148);
static_assert(offsetof(OcbbEntry, power_template) == 0x1E8);
static_assert(offsetof(OcbbEntry, port_template) == 0x220);
static_assert(offsetof(OcbbEntry, function_template) == 0x354);
inline constexpr size_t kOcbbDataRecordsOffset = 0x4E0;
inline constexpr size_t kOcbbStatusOffset =
    offsetof(OcbbEntry, descriptor) + offsetof(OcbbDescriptor, status);
inline constexpr size_t kOcbbReadyOffset = offsetof(OcbbEntry, ready);
// The descriptor's stored offsets count from the descriptor; they land on the entry's parts.
static_assert(offsetof(OcbbEntry, descriptor) + kDescriptorIdentityTemplateOffset ==
              offsetof(OcbbEntry, identity_template));
static_assert(offsetof(OcbbEntry, descriptor) + kDescriptorLopdTemplatesOffset ==
              offsetof(OcbbEntry, power_template));
static_assert(offsetof(OcbbEntry, descriptor) + kDescriptorIdentityRecordOffset ==
              offsetof(OcbbEntry, identity_record));
static_assert(offsetof(OcbbEntry, descriptor) + kDescriptorDataRecordsOffset ==
              kOcbbDataRecordsOffset);
// The room a card with four ports of one function each needs.
inline constexpr size_t kOcbbEntryMinimumStride =
    kOcbbDataRecordsOffset + kPowerRecordSize + 4 * kPortRecordSize + 4 * kFunctionRecordSize;

// Ready word: 0 while the service may write the card's records; the service sets it busy after.
inline constexpr uint32_t kReadyWordFree = 0;
inline constexpr uint32_t kReadyWordBusy = 0xFFFFFFFF;

// ---- Record templates and records ------------------------------------------------------------
struct RecordTemplateHeader {
  char tag[4];  // "BTCD" or "LOPD"
  uint8_t type;
  uint8_t record_count;  // offset 5
  Le16 key_count;
};
static_assert(sizeof(RecordTemplateHeader) == 8);
static_assert(offsetof(RecordTemplateHeader, record_count) == 5);

struct RecordTemplateKey {
  uint8_t kind;    // kKeyStatic or kKeyCounter
  char key_class;  // one letter
  Be16 index;
  uint8_t value_type;  // kValueText, kValueNumber or kValueBytes
  uint8_t length;
  char name[8];  // space-padded
};
static_assert(sizeof(RecordTemplateKey) == 14);
static_assert(offsetof(RecordTemplateKey, index) == 2);
static_assert(offsetof(RecordTemplateKey, name) == 6);
inline constexpr size_t kTemplateTrailerSize = 6;  // zero bytes after the keys

struct RecordHeader {
  char tag[4];
  uint8_t type;
  uint8_t instance;
  uint8_t reserved[2];
};
static_assert(sizeof(RecordHeader) == 8);
static_assert(offsetof(RecordHeader, instance) == 5);

enum : uint8_t { kKeyStatic = 0x83, kKeyCounter = 0x84 };
enum : uint8_t { kValueText = 0x10, kValueNumber = 0x20, kValueBytes = 0x40 };

inline constexpr char kIdentityTag[4] = {'B', 'T', 'C', 'D'};
inline constexpr char kLopdTag[4] = {'L', 'O', 'P', 'D'};
enum : uint8_t { kIdentityType = 1, kPowerType = 3, kPortType = 4, kFunctionType = 5 };

// Identity record (BTCD type 1).
struct BtcdRecord {
  RecordHeader header;
  char prodname[40];  // 8   PRODNAME product name, space-padded
  char serlnum[10];   // 48  SERLNUM  serial number, space-padded
  Le16 pciid;         // 58  PCIID    vendor ID
  Le16 pcidid;        // 60  PCIDID   device ID
  Le16 pcissvid;      // 62  PCISSVID subsystem vendor ID
  Le16 pcissdid;      // 64  PCISSDID subsystem ID
  char fwbanner[80];  // 66  FWBANNER firmware version, NUL-terminated, rest zero
  Le16 numeport;      // 146 NUMEPORT
  Le16 numfunc;       // 148 NUMFUNC
  uint8_t sriovcap;   // 150 SRIOVCAP
  Le16 nummxvf;       // 151 NUMMXVF
  Le16 vmqpport;      // 153 VMQPPORT
  Le16 vmqppf;        // 155 VMQPPF
  Le16 pciebnbr;      // 157 PCIEBNBR
};
static_assert(sizeof(BtcdRecord) == kIdentityRecordSize);
static_assert(offsetof(BtcdRecord, prodname) == 8);
static_assert(offsetof(BtcdRecord, serlnum) == 48);
static_assert(offsetof(BtcdRecord, pciid) == 58);
static_assert(offsetof(BtcdRecord, pcidid) == 60);
static_assert(offsetof(BtcdRecord, pcissvid) == 62);
static_assert(offsetof(BtcdRecord, pcissdid) == 64);
static_assert(offsetof(BtcdRecord, fwbanner) == 66);
static_assert(offsetof(BtcdRecord, numeport) == 146);
static_assert(offsetof(BtcdRecord, numfunc) == 148);
static_assert(offsetof(BtcdRecord, sriovcap) == 150);
static_assert(offsetof(BtcdRecord, nummxvf) == 151);
static_assert(offsetof(BtcdRecord, vmqpport) == 153);
static_assert(offsetof(BtcdRecord, vmqppf) == 155);
static_assert(offsetof(BtcdRecord, pciebnbr) == 157);

// Port-power record (LOPD type 3).
struct LopdPowerRecord {
  RecordHeader header;
  uint8_t pwrstate;  // 8  PWRSTATE
  uint8_t busrxut;   // 9  BUSRXUT  percent
  uint8_t bustxut;   // 10 BUSTXUT  percent
};
static_assert(sizeof(LopdPowerRecord) == kPowerRecordSize);
static_assert(offsetof(LopdPowerRecord, busrxut) == 9);
static_assert(offsetof(LopdPowerRecord, bustxut) == 10);

// Port record (LOPD type 4).
struct LopdPortRecord {
  RecordHeader header;
  uint8_t porttype;  // 8   PORTTYPE
  uint8_t portid;    // 9   PORTID
  Le32 portsped;     // 10  PORTSPED 100 Mb/s units
  uint8_t wqlflag;   // 14  WQLFLAG
  uint8_t xflowctl;  // 15  XFLOWCTL
  uint8_t partnsen;  // 16  PARTNSEN
  Le32 rxdrops;      // 17  RXDROPS
  Le32 rxerrors;     // 21  RXERRORS
  Le64 rxupacks;     // 25  RXUPACKS
  Le64 rxmpacks;     // 33  RXMPACKS
  Le64 rxbpacks;     // 41  RXBPACKS
  Le64 txupacks;     // 49  TXUPACKS
  Le64 txmpacks;     // 57  TXMPACKS
  Le64 txbpacks;     // 65  TXBPACKS
  Le32 txerrors;     // 73  TXERRORS
  Le32 txdrops;      // 77  TXDROPS
  Le64 rxframes;     // 81  RXFRAMES
  Le64 rxbytes;      // 89  RXBYTES
  Le64 txframes;     // 97  TXFRAMES
  Le64 txbytes;      // 105 TXBYTES
  uint8_t linkstat;  // 113 LINKSTAT
};
static_assert(sizeof(LopdPortRecord) == kPortRecordSize);
static_assert(offsetof(LopdPortRecord, portsped) == 10);
static_assert(offsetof(LopdPortRecord, wqlflag) == 14);
static_assert(offsetof(LopdPortRecord, xflowctl) == 15);
static_assert(offsetof(LopdPortRecord, partnsen) == 16);
static_assert(offsetof(LopdPortRecord, rxdrops) == 17);
static_assert(offsetof(LopdPortRecord, rxerrors) == 21);
static_assert(offsetof(LopdPortRecord, rxupacks) == 25);
static_assert(offsetof(LopdPortRecord, rxmpacks) == 33);
static_assert(offsetof(LopdPortRecord, rxbpacks) == 41);
static_assert(offsetof(LopdPortRecord, txupacks) == 49);
static_assert(offsetof(LopdPortRecord, txmpacks) == 57);
static_assert(offsetof(LopdPortRecord, txbpacks) == 65);
static_assert(offsetof(LopdPortRecord, txerrors) == 73);
static_assert(offsetof(LopdPortRecord, txdrops) == 77);
static_assert(offsetof(LopdPortRecord, rxframes) == 81);
static_assert(offsetof(LopdPortRecord, rxbytes) == 89);
static_assert(offsetof(LopdPortRecord, txframes) == 97);
static_assert(offsetof(LopdPortRecord, txbytes) == 105);
static_assert(offsetof(LopdPortRecord, linkstat) == 113);

// Function record (LOPD type 5). MAC addresses: two zero bytes, then the six address bytes in
// transmission order.
struct LopdFunctionRecord {
  RecordHeader header;
  uint8_t functype;    // 8   FUNCTYPE
  uint8_t funcid;      // 9   FUNCID
  char funcvers[12];   // 10  FUNCVERS driver version, space-padded
  uint8_t macburn[8];  // 22  MACBURN
  uint8_t macadmn[8];  // 30  MACADMN
  uint8_t maclla1[8];  // 38  MACLLA1
  uint8_t maclla2[8];  // 46  MACLLA2
  Le16 mtusize;        // 54  MTU SIZE
  Le16 featflag;       // 56  FEATFLAG
  Le32 lsomaxol;       // 58  LSOMAXOL
  Le16 lsominct;       // 62  LSOMINCT
  uint8_t prommode;    // 64  PROMMODE
  Le16 txdscqsz;       // 65  TXDSCQSZ
  Le16 rxdscqsz;       // 67  RXDSCQSZ
  Le64 rxffram;        // 69  RXFFRAM
  Le64 rxfbyte;        // 77  RXFBYTE
  Le64 txffram;        // 85  TXFFRAM
  Le64 txfbyte;        // 93  TXFBYTE
  uint8_t iovotype;    // 101 IOVOTYPE
  Le16 nbrnqvmq;       // 102 NBRNQVMQ
  uint8_t funcnbr;     // 104 FUNCNBR
  Le32 perr[6];        // 105 PERRCAP, PERRUNCE, PCORUMAK, PERRCERR, PCORMASK, PERRARCR
};
static_assert(sizeof(LopdFunctionRecord) == kFunctionRecordSize);
static_assert(offsetof(LopdFunctionRecord, funcvers) == 10);
static_assert(offsetof(LopdFunctionRecord, macburn) == 22);
static_assert(offsetof(LopdFunctionRecord, macadmn) == 30);
static_assert(offsetof(LopdFunctionRecord, maclla1) == 38);
static_assert(offsetof(LopdFunctionRecord, maclla2) == 46);
static_assert(offsetof(LopdFunctionRecord, mtusize) == 54);
static_assert(offsetof(LopdFunctionRecord, featflag) == 56);
static_assert(offsetof(LopdFunctionRecord, lsomaxol) == 58);
static_assert(offsetof(LopdFunctionRecord, lsominct) == 62);
static_assert(offsetof(LopdFunctionRecord, prommode) == 64);
static_assert(offsetof(LopdFunctionRecord, txdscqsz) == 65);
static_assert(offsetof(LopdFunctionRecord, rxdscqsz) == 67);
static_assert(offsetof(LopdFunctionRecord, rxffram) == 69);
static_assert(offsetof(LopdFunctionRecord, rxfbyte) == 77);
static_assert(offsetof(LopdFunctionRecord, txffram) == 85);
static_assert(offsetof(LopdFunctionRecord, txfbyte) == 93);
static_assert(offsetof(LopdFunctionRecord, iovotype) == 101);
static_assert(offsetof(LopdFunctionRecord, nbrnqvmq) == 102);
static_assert(offsetof(LopdFunctionRecord, funcnbr) == 104);
static_assert(offsetof(LopdFunctionRecord, perr) == 105);

}  // namespace optioncard
