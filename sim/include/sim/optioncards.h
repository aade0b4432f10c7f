// The option-card areas of the server firmware and the firmware's side of them.
//
// The sensor area lists the network cards whose thermal sensors the OS-side service reports; the
// data area lists the cards for which it publishes identity, port and function records. Both are
// announced by "$OCS" and "$OCB" in the SMBIOS table (sim/firmware.h). The firmware fills the
// headers and card identities; the service writes sensor blocks and data records; the firmware
// reads them back. Fields that only the firmware uses are marked "firmware".
//
// Ready-word protocol of a data card: the firmware clears the word (0) when it is ready to take
// new records; the service writes the card's records only while it reads 0 and sets it to
// 0xFFFFFFFF when done. A card the firmware keeps busy holds a non-zero word.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/firmware.h"
#include "sim/physmem.h"

namespace sim {

// ---- Sensor area ------------------------------------------------------------------------------

struct OcsdHeader {
  char signature[4];          // 0x00 firmware: "OCSD"
  Le16 version;               // 0x04 firmware: 1
  Le16 header_size;           // 0x06 firmware: 64
  Le32 area_size;             // 0x08 firmware: header and cards
  Le32 card_size;             // 0x0C firmware: 160
  Le64 cards_address;         // 0x10 card array (the service uses the low 32 bits)
  uint8_t reserved18[8];
  Le32 interval_seconds;      // 0x20 sensor update interval
  uint8_t reserved24[20];
  Le32 card_count;            // 0x38
  uint8_t reserved3c[4];
};
static_assert(sizeof(OcsdHeader) == 64);
static_assert(offsetof(OcsdHeader, cards_address) == 0x10);
static_assert(offsetof(OcsdHeader, interval_seconds) == 0x20);
static_assert(offsetof(OcsdHeader, card_count) == 0x38);

struct OcsdSensorEntry {
  Le32 valid;                 // 0x00 1 once the service has written the entry
  Le32 location;              // 0x04 sensor location code, 0 = no sensor
  Le32 caution;               // 0x08 degrees Celsius
  Le32 maximum;               // 0x0C maximum operating threshold
  Le32 status;                // 0x10 0x000B0002 answering, 0x00080002 lost
  Le32 temperature;           // 0x14
  Le32 counter;               // 0x18 incremented on every write
  Le32 check;                 // 0x1C the eight words plus (device << 16 | bus) sum to 0
};
static_assert(sizeof(OcsdSensorEntry) == 32);
static_assert(offsetof(OcsdSensorEntry, status) == 0x10);
static_assert(offsetof(OcsdSensorEntry, check) == 0x1C);

struct OcsdCard {
  uint8_t slot;               // 0x00 firmware: slot number
  uint8_t reserved01[3];
  Le16 bus;                   // 0x04
  Le16 device;                // 0x06
  char label[32];             // 0x08 firmware: what the card is, space-padded
  uint8_t reserved28[24];
  OcsdSensorEntry sensors[3]; // 0x40 sensor block
};
static_assert(sizeof(OcsdCard) == 160);
static_assert(offsetof(OcsdCard, bus) == 0x04);
static_assert(offsetof(OcsdCard, device) == 0x06);
static_assert(offsetof(OcsdCard, sensors) == 0x40);

// ---- Data area --------------------------------------------------------------------------------

struct OcbbHeader {
  char signature[4];          // 0x00 firmware: "OCBB"
  Le16 version;               // 0x04 firmware: 1
  Le16 header_size;           // 0x06 firmware: 64
  Le32 area_size;             // 0x08 firmware: header and entries
  Le32 entry_stride;          // 0x0C size of one card entry
  Le64 entries_address;       // 0x10 entry array
  uint8_t reserved18[32];
  Le32 entry_count;           // 0x38
  uint8_t reserved3c[4];
};
static_assert(sizeof(OcbbHeader) == 64);
static_assert(offsetof(OcbbHeader, entry_stride) == 0x0C);
static_assert(offsetof(OcbbHeader, entries_address) == 0x10);
static_assert(offsetof(OcbbHeader, entry_count) == 0x38);

// Card descriptor (48 bytes at entry offset 0x40); the offsets it stores count from its start.
struct OcbbDescriptor {
  Le32 identity_template_offset;  // 0x00 0x30
  Le32 reserved04;
  Le32 reserved08;
  Le32 lopd_templates_offset;     // 0x0C 0x1A8
  Le32 identity_record_offset;    // 0x10 0x108
  Le32 reserved14;
  Le32 reserved18;
  Le32 data_records_offset;       // 0x1C 0x4A0
  uint8_t value20;                // 0xFF
  Le16 reserved21;
  uint8_t interval_seconds;       // 0x23 data update interval
  uint8_t value24;                // 5
  uint8_t value25;                // 5
  Le16 reserved26;
  uint8_t value28;                // 5
  uint8_t value29;                // 5
  Le16 reserved2a;
  uint8_t status;                 // 0x2C card status
  uint8_t reserved2d[3];
};
static_assert(sizeof(OcbbDescriptor) == 48);
static_assert(offsetof(OcbbDescriptor, data_records_offset) == 0x1C);
static_assert(offsetof(OcbbDescriptor, interval_seconds) == 0x23);
static_assert(offsetof(OcbbDescriptor, status) == 0x2C);

// Card status byte values.
enum : uint8_t {
  kOcbbStatusIdentityTemplateFailed = 0,
  kOcbbStatusIdentityRecordFailed = 1,
  kOcbbStatusLopdTemplateFailed = 2,
  kOcbbStatusIdentityWritten = 4,
  kOcbbStatusRecordsWritten = 6,
};

constexpr size_t kIdentityTemplateSize = 210;
constexpr size_t kIdentityRecordSize = 159;
constexpr size_t kPowerTemplateSize = 56;
constexpr size_t kPortTemplateSize = 308;
constexpr size_t kFunctionTemplateSize = 392;
constexpr size_t kPowerRecordSize = 11;
constexpr size_t kPortRecordSize = 114;
constexpr size_t kFunctionRecordSize = 129;

// The fixed part of a data card entry (the entry stride reserves room for the records after it).
struct OcbbEntry {
  uint8_t slot;                                    // 0x00 firmware: slot number
  uint8_t reserved01[4];
  uint8_t bus;                                     // 0x05
  uint8_t device;                                  // 0x06
  uint8_t reserved07[9];
  Le32 ready;                                      // 0x10 ready word
  uint8_t reserved14[12];
  char label[32];                                  // 0x20 firmware: what the card is
  OcbbDescriptor descriptor;                       // 0x40
  uint8_t identity_template[kIdentityTemplateSize];  // 0x70
  uint8_t reserved142[6];
  uint8_t identity_record[kIdentityRecordSize];    // 0x148
  uint8_t reserved1e7[1];
  uint8_t power_template[kPowerTemplateSize];      // 0x1E8
  uint8_t port_template[kPortTemplateSize];        // 0x220
  uint8_t function_template[kFunctionTemplateSize];  // 0x354
  uint8_t reserved4dc[4];
  // 0x4E0: port-power record, port records, function records, no gaps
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
constexpr size_t kOcbbDataRecordsOffset = 0x4E0;
// The room that a card with four ports of one function each needs.
constexpr size_t kOcbbEntryMinimumStride =
    kOcbbDataRecordsOffset + kPowerRecordSize + 4 * kPortRecordSize + 4 * kFunctionRecordSize;

// ---- Records and templates --------------------------------------------------------------------

struct RecordTemplateHeader {
  char tag[4];               // "BTCD" or "LOPD"
  uint8_t type;
  uint8_t record_count;
  Le16 key_count;
};
static_assert(sizeof(RecordTemplateHeader) == 8);

struct RecordTemplateKey {
  uint8_t kind;              // 0x83 static value, 0x84 counter
  char key_class;            // one letter
  Be16 index;
  uint8_t value_type;        // 0x10 text, 0x20 number, 0x40 byte string
  uint8_t length;
  char name[8];              // space-padded
};
static_assert(sizeof(RecordTemplateKey) == 14);

struct RecordHeader {
  char tag[4];
  uint8_t type;
  uint8_t instance;
  uint8_t reserved[2];
};
static_assert(sizeof(RecordHeader) == 8);

enum : uint8_t { kKeyStatic = 0x83, kKeyCounter = 0x84 };
enum : uint8_t { kValueText = 0x10, kValueNumber = 0x20, kValueBytes = 0x40 };

// One key of the firmware's dictionary of a record type, at its place in the record.
struct DictionaryKey {
  const char* name;          // 8 characters
  uint8_t kind;
  uint16_t index;
  uint8_t value_type;
  uint8_t length;
  uint16_t offset;           // in the record, header included
};

struct RecordDictionary {
  const char* tag;
  uint8_t type;
  char key_class;
  uint16_t record_size;
  std::vector<DictionaryKey> keys;
};

// The four record types the firmware understands: BTCD type 1 (identity), LOPD type 3 (port
// power), 4 (port) and 5 (function).
const RecordDictionary& IdentityDictionary();
const RecordDictionary& PowerDictionary();
const RecordDictionary& PortDictionary();
const RecordDictionary& FunctionDictionary();

// A template's bytes as the firmware expects them (header, keys, six zero bytes).
std::vector<uint8_t> EncodeTemplate(const RecordDictionary& dictionary, uint8_t record_count);

// ---- Decoded view (plain structs for tests, text for firmview) ---------------------------------

struct DecodedKey {
  uint8_t kind = 0;
  char key_class = 0;
  uint16_t index = 0;
  uint8_t value_type = 0;
  uint8_t length = 0;
  std::string name;          // trailing spaces kept, as stored
};

struct DecodedTemplate {
  bool present = false;      // false while the area holds zeros (nothing written)
  std::string tag;
  uint8_t type = 0;
  uint8_t record_count = 0;
  uint16_t key_count = 0;
  std::vector<DecodedKey> keys;
  size_t record_size = 0;    // 8 + the key lengths
  std::vector<std::string> problems;  // differences from the firmware's dictionary
};

struct DecodedField {
  std::string name;
  uint8_t kind = 0;
  uint8_t value_type = 0;
  uint64_t number = 0;       // numbers (little-endian, up to 8 bytes)
  std::string text;          // text: as stored, trailing spaces and NULs removed
  std::vector<uint8_t> bytes;  // the raw value
};

struct DecodedRecord {
  bool present = false;
  uint64_t address = 0;
  std::string tag;
  uint8_t type = 0;
  uint8_t instance = 0;
  std::vector<DecodedField> fields;
  std::vector<std::string> problems;

  const DecodedField* Find(const std::string& name) const;  // name with or without padding
  uint64_t Number(const std::string& name) const;           // 0 when absent
  std::string Text(const std::string& name) const;
};

struct DecodedSensorEntry {
  uint32_t valid = 0, location = 0, caution = 0, maximum = 0, status = 0, temperature = 0, counter = 0,
           check = 0;
  bool untouched = false;    // all eight words zero, as the firmware provides it
  bool check_ok = false;
  bool answering() const { return (status >> 16) == 0x000B; }
  bool lost() const { return (status >> 16) == 0x0008; }
};

struct DecodedSensorCard {
  uint32_t index = 0;
  uint16_t key = 0;          // index | 0x1000, as the service names the card
  uint64_t address = 0;
  uint8_t slot = 0;
  uint16_t bus = 0, device = 0;
  std::string label;
  DecodedSensorEntry sensors[3];
};

struct DecodedDataCard {
  uint32_t index = 0;
  uint16_t key = 0;          // index | 0x100
  uint64_t address = 0;
  uint8_t slot = 0;
  uint8_t bus = 0, device = 0;
  std::string label;
  uint32_t ready = 0;
  OcbbDescriptor descriptor{};
  bool descriptor_written = false;
  std::vector<std::string> descriptor_problems;  // differences from the values the format fixes
  DecodedTemplate identity_template, power_template, port_template, function_template;
  DecodedRecord identity, power;
  std::vector<DecodedRecord> ports, functions;
};

struct OptionCardView {
  bool sensor_area = false;
  uint64_t sensor_area_address = 0;
  uint32_t sensor_interval = 0;
  std::vector<DecodedSensorCard> sensor_cards;
  bool data_area = false;
  uint64_t data_area_address = 0;
  uint32_t data_stride = 0;
  std::vector<DecodedDataCard> data_cards;
  std::vector<std::string> problems;  // unreadable parts of the areas
};

// Decoders of single pieces, for tests that write by hand.
DecodedSensorEntry DecodeSensorEntry(const OcsdSensorEntry& entry, uint16_t bus, uint16_t device);
uint32_t SensorCheckWord(const OcsdSensorEntry& entry, uint16_t bus, uint16_t device);
DecodedTemplate DecodeTemplate(const uint8_t* bytes, size_t size, const RecordDictionary* expected);
DecodedRecord DecodeRecord(const uint8_t* bytes, size_t size, const DecodedTemplate& format);

// ---- The firmware agent ------------------------------------------------------------------------

// The firmware's side of the areas, for tests and tools: runs the ready-word protocol and reads
// what the service wrote.
class OptionCardAgent {
 public:
  // The areas the machine's firmware built (state/firmware.ini). Throws std::runtime_error when
  // the machine has no firmware record.
  explicit OptionCardAgent(Machine& machine);
  // Areas at given header addresses (0 for an absent area).
  OptionCardAgent(PhysicalMemory& memory, uint64_t sensor_area, uint64_t data_area);

  // Start of a firmware cycle: clears the ready word of every data card not held busy.
  void StartCycle();
  // Keeps a data card (by index in the area) busy: its ready word reads 0xFFFFFFFF and StartCycle
  // leaves it so, until released. False for an index the area does not have.
  bool HoldBusy(size_t card_index, bool hold = true);
  bool ReadyWord(size_t card_index, uint32_t* value);

  OptionCardView Read();

 private:
  bool EntryAddress(size_t card_index, uint64_t* address);

  PhysicalMemory& memory_;
  uint64_t sensor_area_;
  uint64_t data_area_;
  std::set<size_t> held_;
};

constexpr uint32_t kReadyWordBusy = 0xFFFFFFFF;

// The view as text for people (firmview).
std::string FormatOptionCards(const OptionCardView& view);

}  // namespace sim
