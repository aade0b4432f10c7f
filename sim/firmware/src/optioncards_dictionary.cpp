// The firmware's dictionaries of the record types it reads from the data area: the key
// dictionaries of the area's contract (optioncard_dictionaries.h) with each key's place in the
// record, and their encoding as templates.
#include <cstring>

#include "optioncard_dictionaries.h"
#include "sim/firmware/optioncards.h"

namespace sim {

namespace {

// Offsets follow from the key order: each value directly after the one before, from offset 8.
RecordDictionary Make(const optioncard::KeyDictionary& shared) {
  RecordDictionary d{shared.tag, shared.type, shared.key_class, 0, {}};
  uint16_t offset = sizeof(RecordHeader);
  for (uint16_t i = 0; i < shared.key_count; ++i) {
    const optioncard::DictionaryKey& k = shared.keys[i];
    d.keys.push_back({k.name, k.kind, k.index, k.value_type, k.length, offset});
    offset = static_cast<uint16_t>(offset + k.length);
  }
  d.record_size = offset;
  return d;
}

}  // namespace

const RecordDictionary& IdentityDictionary() {
  static const RecordDictionary d = Make(optioncard::kIdentityDictionary);
  return d;
}

const RecordDictionary& PowerDictionary() {
  static const RecordDictionary d = Make(optioncard::kPowerDictionary);
  return d;
}

const RecordDictionary& PortDictionary() {
  static const RecordDictionary d = Make(optioncard::kPortDictionary);
  return d;
}

const RecordDictionary& FunctionDictionary() {
  static const RecordDictionary d = Make(optioncard::kFunctionDictionary);
  return d;
}

std::vector<uint8_t> EncodeTemplate(const RecordDictionary& d, uint8_t record_count) {
  std::vector<optioncard::DictionaryKey> keys;
  for (const auto& k : d.keys) {
    optioncard::DictionaryKey key{};
    std::memcpy(key.name, k.name, 8);
    key.kind = k.kind;
    key.index = k.index;
    key.value_type = k.value_type;
    key.length = k.length;
    keys.push_back(key);
  }
  const optioncard::KeyDictionary shared{d.tag,
                                         d.type,
                                         d.key_class,
                                         keys.data(),
                                         static_cast<uint16_t>(keys.size()),
                                         d.record_size,
                                         optioncard::DictionaryTemplateSize(keys.size())};
  std::vector<uint8_t> out(shared.template_size);
  optioncard::EncodeTemplate(shared, record_count, out.data(), out.size());
  return out;
}

}  // namespace sim
