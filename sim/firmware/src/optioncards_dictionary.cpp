// The firmware's dictionaries of the record types it reads from the data area: which keys each
// record has, their kind, index, value type, length and place in the record.
#include <cstring>

#include "sim/firmware/optioncards.h"

namespace sim {

namespace {

constexpr uint8_t S = kKeyStatic, C = kKeyCounter;
constexpr uint8_t T = kValueText, N = kValueNumber, B = kValueBytes;

// Offsets follow from the key order: each value directly after the one before, from offset 8.
RecordDictionary Make(const char* tag, uint8_t type, char key_class, std::vector<DictionaryKey> keys) {
  uint16_t offset = sizeof(RecordHeader);
  for (auto& k : keys) {
    k.offset = offset;
    offset = static_cast<uint16_t>(offset + k.length);
  }
  return RecordDictionary{tag, type, key_class, offset, std::move(keys)};
}

}  // namespace

const RecordDictionary& IdentityDictionary() {
  static const RecordDictionary d = Make("BTCD", 1, 'b', {
      {"PRODNAME", S, 0, T, 40}, {"SERLNUM ", S, 1, T, 10}, {"PCIID   ", S, 2, N, 2},
      {"PCIDID  ", S, 3, N, 2},  {"PCISSVID", S, 4, N, 2},  {"PCISSDID", S, 5, N, 2},
      {"FWBANNER", S, 6, T, 80}, {"NUMEPORT", S, 7, N, 2},  {"NUMFUNC ", S, 8, N, 2},
      {"SRIOVCAP", S, 9, N, 1},  {"NUMMXVF ", S, 10, N, 2}, {"VMQPPORT", S, 11, N, 2},
      {"VMQPPF  ", S, 12, N, 2}, {"PCIEBNBR", S, 19, N, 2},
  });
  return d;
}

const RecordDictionary& PowerDictionary() {
  static const RecordDictionary d = Make("LOPD", 3, 'f', {
      {"PWRSTATE", S, 0, N, 1}, {"BUSRXUT ", C, 7, N, 1}, {"BUSTXUT ", C, 8, N, 1},
  });
  return d;
}

const RecordDictionary& PortDictionary() {
  static const RecordDictionary d = Make("LOPD", 4, 'h', {
      {"PORTTYPE", S, 0, N, 1},  {"PORTID  ", S, 1, N, 1},  {"PORTSPED", S, 2, N, 4},
      {"WQLFLAG ", S, 3, N, 1},  {"XFLOWCTL", S, 4, N, 1},  {"PARTNSEN", S, 5, N, 1},
      {"RXDROPS ", S, 6, N, 4},  {"RXERRORS", S, 7, N, 4},  {"RXUPACKS", C, 8, N, 8},
      {"RXMPACKS", C, 9, N, 8},  {"RXBPACKS", C, 10, N, 8}, {"TXUPACKS", C, 11, N, 8},
      {"TXMPACKS", C, 12, N, 8}, {"TXBPACKS", C, 13, N, 8}, {"TXERRORS", S, 14, N, 4},
      {"TXDROPS ", C, 15, N, 4}, {"RXFRAMES", C, 16, N, 8}, {"RXBYTES ", C, 17, N, 8},
      {"TXFRAMES", C, 18, N, 8}, {"TXBYTES ", C, 19, N, 8}, {"LINKSTAT", S, 22, N, 1},
  });
  return d;
}

const RecordDictionary& FunctionDictionary() {
  static const RecordDictionary d = Make("LOPD", 5, 'j', {
      {"FUNCTYPE", S, 0, N, 1},  {"FUNCID  ", S, 1, N, 1},  {"FUNCVERS", S, 2, T, 12},
      {"MACBURN ", S, 3, B, 8},  {"MACADMN ", S, 4, B, 8},  {"MACLLA1 ", S, 5, B, 8},
      {"MACLLA2 ", S, 6, B, 8},  {"MTU SIZE", S, 7, N, 2},  {"FEATFLAG", S, 8, N, 2},
      {"LSOMAXOL", S, 9, N, 4},  {"LSOMINCT", S, 10, N, 2}, {"PROMMODE", S, 13, N, 1},
      {"TXDSCQSZ", S, 14, N, 2}, {"RXDSCQSZ", S, 15, N, 2}, {"RXFFRAM ", C, 18, N, 8},
      {"RXFBYTE ", C, 19, N, 8}, {"TXFFRAM ", C, 20, N, 8}, {"TXFBYTE ", C, 21, N, 8},
      {"IOVOTYPE", S, 22, N, 1}, {"NBRNQVMQ", S, 23, N, 2}, {"FUNCNBR ", S, 28, N, 1},
      {"PERRCAP ", S, 29, N, 4}, {"PERRUNCE", S, 30, N, 4}, {"PCORUMAK", S, 31, N, 4},
      {"PERRCERR", S, 32, N, 4}, {"PCORMASK", S, 33, N, 4}, {"PERRARCR", S, 34, N, 4},
  });
  return d;
}

std::vector<uint8_t> EncodeTemplate(const RecordDictionary& d, uint8_t record_count) {
  std::vector<uint8_t> out;
  RecordTemplateHeader h{};
  std::memcpy(h.tag, d.tag, 4);
  h.type = d.type;
  h.record_count = record_count;
  h.key_count.Set(static_cast<uint16_t>(d.keys.size()));
  const auto* hb = reinterpret_cast<const uint8_t*>(&h);
  out.insert(out.end(), hb, hb + sizeof(h));
  for (const auto& k : d.keys) {
    RecordTemplateKey key{};
    key.kind = k.kind;
    key.key_class = d.key_class;
    key.index.Set(k.index);
    key.value_type = k.value_type;
    key.length = k.length;
    std::memcpy(key.name, k.name, 8);
    const auto* kb = reinterpret_cast<const uint8_t*>(&key);
    out.insert(out.end(), kb, kb + sizeof(key));
  }
  out.insert(out.end(), 6, 0);
  return out;
}

}  // namespace sim
