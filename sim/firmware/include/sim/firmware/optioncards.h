// The option-card areas of the server firmware and the firmware's side of them.
//
// The sensor area lists the network cards whose thermal sensors the OS-side service reports; the
// data area lists the cards for which it publishes identity, port and function records. Both are
// announced by "$OCS" and "$OCB" in the SMBIOS table (sim/firmware/tables.h). The firmware fills
// the headers and card identities; the service writes sensor blocks and data records; the firmware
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

#include "optioncard_layout.h"
#include "sim/firmware/tables.h"
#include "sim/hw/physmem.h"

namespace sim {

// ---- Layouts ------------------------------------------------------------------------------------
// The areas' layouts are the thermal service's contract header; the firmware side uses them as is.

using optioncard::kFunctionRecordSize;
using optioncard::kFunctionTemplateSize;
using optioncard::kIdentityRecordSize;
using optioncard::kIdentityTemplateSize;
using optioncard::kKeyCounter;
using optioncard::kKeyStatic;
using optioncard::kOcbbDataRecordsOffset;
using optioncard::kOcbbEntryMinimumStride;
using optioncard::kOcbbStatusIdentityRecordFailed;
using optioncard::kOcbbStatusIdentityTemplateFailed;
using optioncard::kOcbbStatusIdentityWritten;
using optioncard::kOcbbStatusLopdTemplateFailed;
using optioncard::kOcbbStatusRecordsWritten;
using optioncard::kPortRecordSize;
using optioncard::kPortTemplateSize;
using optioncard::kPowerRecordSize;
using optioncard::kPowerTemplateSize;
using optioncard::kReadyWordBusy;
using optioncard::kValueBytes;
using optioncard::kValueNumber;
using optioncard::kValueText;
using optioncard::OcbbDescriptor;
using optioncard::OcbbEntry;
using optioncard::OcbbHeader;
using optioncard::OcsdCard;
using optioncard::OcsdHeader;
using optioncard::OcsdSensorEntry;
using optioncard::RecordHeader;
using optioncard::RecordTemplateHeader;
using optioncard::RecordTemplateKey;

// One key of the firmware's dictionary of a record type, at its place in the record.
struct DictionaryKey {
  const char* name;  // 8 characters
  uint8_t kind;
  uint16_t index;
  uint8_t value_type;
  uint8_t length;
  uint16_t offset;  // in the record, header included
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
  std::string name;  // trailing spaces kept, as stored
};

struct DecodedTemplate {
  bool present = false;  // false while the area holds zeros (nothing written)
  std::string tag;
  uint8_t type = 0;
  uint8_t record_count = 0;
  uint16_t key_count = 0;
  std::vector<DecodedKey> keys;
  size_t record_size = 0;             // 8 + the key lengths
  std::vector<std::string> problems;  // differences from the firmware's dictionary
};

struct DecodedField {
  std::string name;
  uint8_t kind = 0;
  uint8_t value_type = 0;
  uint64_t number = 0;         // numbers (little-endian, up to 8 bytes)
  std::string text;            // text: as stored, trailing spaces and NULs removed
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
  uint32_t valid = 0, location = 0, caution = 0, maximum = 0, status = 0, temperature = 0,
           counter = 0, check = 0;
  bool untouched = false;  // all eight words zero, as the firmware provides it
  bool check_ok = false;
  bool answering() const { return (status >> 16) == 0x000B; }
  bool lost() const { return (status >> 16) == 0x0008; }
};

struct DecodedSensorCard {
  uint32_t index = 0;
  uint16_t key = 0;  // index | 0x1000, as the service names the card
  uint64_t address = 0;
  uint8_t slot = 0;
  uint16_t bus = 0, device = 0;
  std::string label;
  DecodedSensorEntry sensors[3];
};

struct DecodedDataCard {
  uint32_t index = 0;
  uint16_t key = 0;  // index | 0x100
  uint64_t address = 0;
  uint8_t slot = 0;
  uint8_t bus = 0, device = 0;
  std::string label;
  uint32_t ready = 0;
  OcbbDescriptor descriptor{};
  bool descriptor_written = false;
  std::vector<std::string> descriptor_problems;  // differences from the values the format fixes
  // The service set the card's status byte alone: it never wrote the descriptor, the identity or
  // the templates, which it does once it has opened the card through its family's module. Its
  // data records, if any, follow without them.
  bool status_only = false;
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

// The firmware's side of the areas: runs the ready-word protocol and reads what the service wrote.
// The machine host runs one for a machine whose firmware has its own agent (see
// MachineRunsOptionCardAgent below); tests on other machines, and the viewers, make their own.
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

// Whether the machine's firmware runs its option-card agent by itself (in the machine host):
// [option_cards] agent_cycle gives its cycle in machine seconds, and the clock is not virtual.
bool MachineRunsOptionCardAgent(Machine& machine);

// The view as text for people (firmview).
std::string FormatOptionCards(const OptionCardView& view);

}  // namespace sim
