// Decoding what the service wrote into the option-card areas: sensor entries with their check
// words, templates (compared with the firmware's dictionaries) and the records they describe.
#include <cstdio>
#include <cstring>

#include "sim/firmware/optioncards.h"
#include "firmware_bytes.h"

namespace sim {

namespace {

// Turns the raw bytes of entries, templates and records into plain structs, and notes mismatches
// as text in their problems lists instead of failing. A template has to be decoded first: its
// keys, in order, tell DecodeRecord where each value stands and how long it is, and the lookups by
// name then work on the fields that gives. Templates and records that are too short or all zero
// come back without present being set. Headers and keys are copied out with memcpy, so the bytes
// need no alignment.
std::string Printable(const char* bytes, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Drops spaces and NULs at the end only. The explicit length 2 keeps the NUL in the search set,
// since a plain C string would end before it. Text made of padding alone becomes empty.
std::string Trimmed(const std::string& s) {
  size_t e = s.find_last_not_of(std::string(" \0", 2));
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

}  // namespace

// The check word is the negative of the sum modulo 2^32, so fields, place and check word together
// add up to 0. With fields adding up to 0x100 on bus 3, device 0, the sum is 0x103 and the check
// word 0xFFFFFEFD.
uint32_t SensorCheckWord(const OcsdSensorEntry& e, uint16_t bus, uint16_t device) {
  uint32_t sum = e.valid.Get() + e.location.Get() + e.caution.Get() + e.maximum.Get() +
                 e.status.Get() + e.temperature.Get() + e.counter.Get() +
                 (static_cast<uint32_t>(device) << 16 | bus);
  return 0u - sum;
}

DecodedSensorEntry DecodeSensorEntry(const OcsdSensorEntry& e, uint16_t bus, uint16_t device) {
  DecodedSensorEntry d;
  d.valid = e.valid.Get();
  d.location = e.location.Get();
  d.caution = e.caution.Get();
  d.maximum = e.maximum.Get();
  d.status = e.status.Get();
  d.temperature = e.temperature.Get();
  d.counter = e.counter.Get();
  d.check = e.check.Get();
  // Covers the whole entry, check word included. An all-zero entry on bus 3 also fails the check
  // below, so callers have to look at untouched before they trust check_ok.
  d.untouched = AllZero(reinterpret_cast<const uint8_t*>(&e), sizeof(e));
  d.check_ok = d.check == SensorCheckWord(e, bus, device);
  return d;
}

DecodedTemplate DecodeTemplate(const uint8_t* bytes, size_t size,
                               const RecordDictionary* expected) {
  DecodedTemplate t;
  if (size < sizeof(RecordTemplateHeader) || AllZero(bytes, size)) return t;
  t.present = true;
  RecordTemplateHeader h;
  std::memcpy(&h, bytes, sizeof(h));
  t.tag = Printable(h.tag, 4);
  t.type = h.type;
  t.record_count = h.record_count;
  t.key_count = h.key_count.Get();
  t.record_size = sizeof(RecordHeader);
  // The size test above guarantees at least a header, so this subtraction cannot wrap.
  size_t room = (size - sizeof(h)) / sizeof(RecordTemplateKey);
  if (t.key_count > room)
    t.problems.push_back("states " + std::to_string(t.key_count) + " keys; room for " +
                         std::to_string(room));
  // Bounded by the room as well as by the stated count, so an excessive key count is reported but
  // never read past the buffer.
  for (size_t i = 0; i < t.key_count && i < room; ++i) {
    RecordTemplateKey k;
    std::memcpy(&k, bytes + sizeof(h) + i * sizeof(k), sizeof(k));
    DecodedKey d;
    d.kind = k.kind;
    d.key_class = k.key_class;
    d.index = k.index.Get();
    d.value_type = k.value_type;
    d.length = k.length;
    d.name = Printable(k.name, 8);
    // The size starts at the record header and grows by each key's length: two keys of 2 and 4
    // bytes give the header plus 6.
    t.record_size += d.length;
    t.keys.push_back(d);
  }
  size_t end = sizeof(h) + t.keys.size() * sizeof(RecordTemplateKey);
  // Looked at only when six whole bytes follow the keys; a buffer that ends right behind them is
  // no problem.
  if (end + 6 <= size && !AllZero(bytes + end, 6))
    t.problems.push_back("the six bytes after the keys are not zero");
  if (!expected) return t;

  if (t.tag != expected->tag || t.type != expected->type) {
    char text[96];
    std::snprintf(text, sizeof(text), "is %s type %u; expected %s type %u", t.tag.c_str(), t.type,
                  expected->tag, expected->type);
    t.problems.push_back(text);
  }
  if (t.key_count != expected->keys.size())
    t.problems.push_back("has " + std::to_string(t.key_count) + " keys; expected " +
                         std::to_string(expected->keys.size()));
  // Only positions present on both sides are compared; a missing or extra key shows up in the
  // count message above. Names must match with their padding, as nothing is trimmed here.
  for (size_t i = 0; i < t.keys.size() && i < expected->keys.size(); ++i) {
    const auto& k = t.keys[i];
    const auto& e = expected->keys[i];
    if (k.name != e.name || k.kind != e.kind || k.key_class != expected->key_class ||
        k.index != e.index || k.value_type != e.value_type || k.length != e.length) {
      char text[160];
      std::snprintf(text, sizeof(text),
                    "key %zu is \"%s\" kind 0x%02X class '%c' index %u type 0x%02X length %u; "
                    "expected \"%s\" kind "
                    "0x%02X class '%c' index %u type 0x%02X length %u",
                    i, k.name.c_str(), k.kind, k.key_class >= 0x20 ? k.key_class : '?', k.index,
                    k.value_type, k.length, e.name, e.kind, expected->key_class, e.index,
                    e.value_type, e.length);
      t.problems.push_back(text);
    }
  }
  return t;
}

DecodedRecord DecodeRecord(const uint8_t* bytes, size_t size, const DecodedTemplate& format) {
  DecodedRecord r;
  // With a template the zero test stops at the record's own size, so bytes behind the record do
  // not make an empty one look written. A format with size 0 has the whole buffer tested.
  if (size < sizeof(RecordHeader) ||
      AllZero(bytes, std::min(size, format.record_size ? format.record_size : size)))
    return r;
  r.present = true;
  RecordHeader h;
  std::memcpy(&h, bytes, sizeof(h));
  r.tag = Printable(h.tag, 4);
  r.type = h.type;
  r.instance = h.instance;
  if (format.present && (r.tag != format.tag || r.type != format.type)) {
    char text[96];
    std::snprintf(text, sizeof(text), "record is %s type %u; its template is %s type %u",
                  r.tag.c_str(), r.type, format.tag.c_str(), format.type);
    r.problems.push_back(text);
  }
  if (h.reserved[0] || h.reserved[1])
    r.problems.push_back("record header bytes 6 and 7 are not zero");
  size_t at = sizeof(RecordHeader);
  for (const auto& k : format.keys) {
    // Values have no offsets of their own, so reading ends at the first one that does not fit.
    // Fields decoded before it stay in the record.
    if (at + k.length > size) {
      r.problems.push_back("record ends before key \"" + k.name + "\"");
      break;
    }
    DecodedField f;
    f.name = k.name;
    f.kind = k.kind;
    f.value_type = k.value_type;
    f.bytes.assign(bytes + at, bytes + at + k.length);
    // Builds the number with the lowest byte first: bytes 34 12 give 0x1234. Of longer values only
    // the first 8 bytes count, because a further shift would leave the 64 bits.
    for (size_t i = 0; i < k.length && i < 8; ++i)
      f.number |= static_cast<uint64_t>(f.bytes[i]) << (8 * i);
    if (k.value_type == kValueText) f.text = Trimmed(std::string(f.bytes.begin(), f.bytes.end()));
    r.fields.push_back(std::move(f));
    at += k.length;
  }
  return r;
}

// Both names are trimmed, so callers may leave out the padding. The first match wins, and the
// pointer leads into fields, so it lasts only while that vector is unchanged.
const DecodedField* DecodedRecord::Find(const std::string& name) const {
  std::string wanted = Trimmed(name);
  for (const auto& f : fields)
    if (Trimmed(f.name) == wanted) return &f;
  return nullptr;
}

// A missing field gives 0 just like a stored 0; use Find where the difference matters.
uint64_t DecodedRecord::Number(const std::string& name) const {
  const DecodedField* f = Find(name);
  return f ? f->number : 0;
}

// DecodeRecord fills text only for values of the text type, so a numeric field gives an empty
// string here, as a missing one does.
std::string DecodedRecord::Text(const std::string& name) const {
  const DecodedField* f = Find(name);
  return f ? f->text : std::string();
}

}  // namespace sim
