// The key dictionaries of the data records in the option-card data area: for each record type
// (identity BTCD type 1; LOPD port power 3, port 4, function 5) its keys in record order, with
// kind, index, value type and length. Each value follows the one before it in the record, from
// the end of the record header (offset 8), so a key's place follows from the order. The service
// writes the dictionaries as the templates ahead of its records and the firmware reads the
// records by them; both include this header beside the area layout (optioncard_layout.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "optioncard_layout.h"

namespace optioncard {

struct DictionaryKey {
  char name[9];  // 8 characters, space-padded
  uint8_t kind;  // kKeyStatic or kKeyCounter
  uint16_t index;
  uint8_t value_type;  // kValueText, kValueNumber or kValueBytes
  uint8_t length;      // value bytes in the record
};

struct KeyDictionary {
  const char* tag;  // 4 characters
  uint8_t type;
  char key_class;
  const DictionaryKey* keys;
  uint16_t key_count;
  size_t record_size;    // header and values
  size_t template_size;  // header, keys and the six zero bytes
};

inline constexpr DictionaryKey kIdentityKeys[] = {
    {"PRODNAME", kKeyStatic, 0, kValueText, 40},   {"SERLNUM ", kKeyStatic, 1, kValueText, 10},
    {"PCIID   ", kKeyStatic, 2, kValueNumber, 2},  {"PCIDID  ", kKeyStatic, 3, kValueNumber, 2},
    {"PCISSVID", kKeyStatic, 4, kValueNumber, 2},  {"PCISSDID", kKeyStatic, 5, kValueNumber, 2},
    {"FWBANNER", kKeyStatic, 6, kValueText, 80},   {"NUMEPORT", kKeyStatic, 7, kValueNumber, 2},
    {"NUMFUNC ", kKeyStatic, 8, kValueNumber, 2},  {"SRIOVCAP", kKeyStatic, 9, kValueNumber, 1},
    {"NUMMXVF ", kKeyStatic, 10, kValueNumber, 2}, {"VMQPPORT", kKeyStatic, 11, kValueNumber, 2},
    {"VMQPPF  ", kKeyStatic, 12, kValueNumber, 2}, {"PCIEBNBR", kKeyStatic, 19, kValueNumber, 2},
};

inline constexpr DictionaryKey kPowerKeys[] = {
    {"PWRSTATE", kKeyStatic, 0, kValueNumber, 1},
    {"BUSRXUT ", kKeyCounter, 7, kValueNumber, 1},
    {"BUSTXUT ", kKeyCounter, 8, kValueNumber, 1},
};

inline constexpr DictionaryKey kPortKeys[] = {
    {"PORTTYPE", kKeyStatic, 0, kValueNumber, 1},   {"PORTID  ", kKeyStatic, 1, kValueNumber, 1},
    {"PORTSPED", kKeyStatic, 2, kValueNumber, 4},   {"WQLFLAG ", kKeyStatic, 3, kValueNumber, 1},
    {"XFLOWCTL", kKeyStatic, 4, kValueNumber, 1},   {"PARTNSEN", kKeyStatic, 5, kValueNumber, 1},
    {"RXDROPS ", kKeyStatic, 6, kValueNumber, 4},   {"RXERRORS", kKeyStatic, 7, kValueNumber, 4},
    {"RXUPACKS", kKeyCounter, 8, kValueNumber, 8},  {"RXMPACKS", kKeyCounter, 9, kValueNumber, 8},
    {"RXBPACKS", kKeyCounter, 10, kValueNumber, 8}, {"TXUPACKS", kKeyCounter, 11, kValueNumber, 8},
    {"TXMPACKS", kKeyCounter, 12, kValueNumber, 8}, {"TXBPACKS", kKeyCounter, 13, kValueNumber, 8},
    {"TXERRORS", kKeyStatic, 14, kValueNumber, 4},  {"TXDROPS ", kKeyCounter, 15, kValueNumber, 4},
    {"RXFRAMES", kKeyCounter, 16, kValueNumber, 8}, {"RXBYTES ", kKeyCounter, 17, kValueNumber, 8},
    {"TXFRAMES", kKeyCounter, 18, kValueNumber, 8}, {"TXBYTES ", kKeyCounter, 19, kValueNumber, 8},
    {"LINKSTAT", kKeyStatic, 22, kValueNumber, 1},
};

inline constexpr DictionaryKey kFunctionKeys[] = {
    {"FUNCTYPE", kKeyStatic, 0, kValueNumber, 1},   {"FUNCID  ", kKeyStatic, 1, kValueNumber, 1},
    {"FUNCVERS", kKeyStatic, 2, kValueText, 12},    {"MACBURN ", kKeyStatic, 3, kValueBytes, 8},
    {"MACADMN ", kKeyStatic, 4, kValueBytes, 8},    {"MACLLA1 ", kKeyStatic, 5, kValueBytes, 8},
    {"MACLLA2 ", kKeyStatic, 6, kValueBytes, 8},    {"MTU SIZE", kKeyStatic, 7, kValueNumber, 2},
    {"FEATFLAG", kKeyStatic, 8, kValueNumber, 2},   {"LSOMAXOL", kKeyStatic, 9, kValueNumber, 4},
    {"LSOMINCT", kKeyStatic, 10, kValueNumber, 2},  {"PROMMODE", kKeyStatic, 13, kValueNumber, 1},
    {"TXDSCQSZ", kKeyStatic, 14, kValueNumber, 2},  {"RXDSCQSZ", kKeyStatic, 15, kValueNumber, 2},
    {"RXFFRAM ", kKeyCounter, 18, kValueNumber, 8}, {"RXFBYTE ", kKeyCounter, 19, kValueNumber, 8},
    {"TXFFRAM ", kKeyCounter, 20, kValueNumber, 8}, {"TXFBYTE ", kKeyCounter, 21, kValueNumber, 8},
    {"IOVOTYPE", kKeyStatic, 22, kValueNumber, 1},  {"NBRNQVMQ", kKeyStatic, 23, kValueNumber, 2},
    {"FUNCNBR ", kKeyStatic, 28, kValueNumber, 1},  {"PERRCAP ", kKeyStatic, 29, kValueNumber, 4},
    {"PERRUNCE", kKeyStatic, 30, kValueNumber, 4},  {"PCORUMAK", kKeyStatic, 31, kValueNumber, 4},
    {"PERRCERR", kKeyStatic, 32, kValueNumber, 4},  {"PCORMASK", kKeyStatic, 33, kValueNumber, 4},
    {"PERRARCR", kKeyStatic, 34, kValueNumber, 4},
};

// A template's bytes: its header, one record per key and the zero trailer.
constexpr size_t DictionaryTemplateSize(size_t keys) {
  return sizeof(RecordTemplateHeader) + keys * sizeof(RecordTemplateKey) + kTemplateTrailerSize;
}

template <size_t K>
constexpr KeyDictionary MakeKeyDictionary(const char* tag, uint8_t type, char key_class,
                                          const DictionaryKey (&keys)[K], size_t record_size) {
  return KeyDictionary{
      tag, type, key_class, keys, static_cast<uint16_t>(K), record_size, DictionaryTemplateSize(K)};
}

inline constexpr KeyDictionary kIdentityDictionary =
    MakeKeyDictionary("BTCD", kIdentityType, 'b', kIdentityKeys, kIdentityRecordSize);
inline constexpr KeyDictionary kPowerDictionary =
    MakeKeyDictionary("LOPD", kPowerType, 'f', kPowerKeys, kPowerRecordSize);
inline constexpr KeyDictionary kPortDictionary =
    MakeKeyDictionary("LOPD", kPortType, 'h', kPortKeys, kPortRecordSize);
inline constexpr KeyDictionary kFunctionDictionary =
    MakeKeyDictionary("LOPD", kFunctionType, 'j', kFunctionKeys, kFunctionRecordSize);

// Writes the dictionary's template with the given record count: the template header, one key
// record per key, and the six zero bytes. False, with nothing written, when `size` is not the
// template's size.
inline bool EncodeTemplate(const KeyDictionary& dictionary, uint8_t record_count, uint8_t* out,
                           size_t size) {
  if (out == nullptr || size != dictionary.template_size) return false;
  std::memset(out, 0, size);
  RecordTemplateHeader header{};
  std::memcpy(header.tag, dictionary.tag, sizeof(header.tag));
  header.type = dictionary.type;
  header.record_count = record_count;
  header.key_count.Set(dictionary.key_count);
  std::memcpy(out, &header, sizeof(header));
  uint8_t* at = out + sizeof(header);
  for (uint16_t i = 0; i < dictionary.key_count; ++i) {
    const DictionaryKey& k = dictionary.keys[i];
    RecordTemplateKey key{};
    key.kind = k.kind;
    key.key_class = dictionary.key_class;
    key.index.Set(k.index);
    key.value_type = k.value_type;
    key.length = k.length;
    std::memcpy(key.name, k.name, sizeof(key.name));
    std::memcpy(at, &key, sizeof(key));
    at += sizeof(key);
  }
  return true;
}

// ---- The dictionaries against the record layouts ---------------------------------------------
// Every key's value starts where the record layout puts it, the last one ends the record, and
// the template fills the room the card entry keeps for it.
namespace dictionary_check {

template <size_t K, size_t O>
constexpr bool KeysMatchLayout(const DictionaryKey (&keys)[K], const size_t (&offsets)[O]) {
  static_assert(O == K + 1);
  size_t at = sizeof(RecordHeader);
  for (size_t i = 0; i < K; ++i) {
    if (offsets[i] != at) return false;
    at += keys[i].length;
  }
  return at == offsets[K];
}

inline constexpr size_t kIdentityOffsets[] = {
    offsetof(BtcdRecord, prodname), offsetof(BtcdRecord, serlnum),  offsetof(BtcdRecord, pciid),
    offsetof(BtcdRecord, pcidid),   offsetof(BtcdRecord, pcissvid), offsetof(BtcdRecord, pcissdid),
    offsetof(BtcdRecord, fwbanner), offsetof(BtcdRecord, numeport), offsetof(BtcdRecord, numfunc),
    offsetof(BtcdRecord, sriovcap), offsetof(BtcdRecord, nummxvf),  offsetof(BtcdRecord, vmqpport),
    offsetof(BtcdRecord, vmqppf),   offsetof(BtcdRecord, pciebnbr), sizeof(BtcdRecord),
};

inline constexpr size_t kPowerOffsets[] = {
    offsetof(LopdPowerRecord, pwrstate),
    offsetof(LopdPowerRecord, busrxut),
    offsetof(LopdPowerRecord, bustxut),
    sizeof(LopdPowerRecord),
};

inline constexpr size_t kPortOffsets[] = {
    offsetof(LopdPortRecord, porttype), offsetof(LopdPortRecord, portid),
    offsetof(LopdPortRecord, portsped), offsetof(LopdPortRecord, wqlflag),
    offsetof(LopdPortRecord, xflowctl), offsetof(LopdPortRecord, partnsen),
    offsetof(LopdPortRecord, rxdrops),  offsetof(LopdPortRecord, rxerrors),
    offsetof(LopdPortRecord, rxupacks), offsetof(LopdPortRecord, rxmpacks),
    offsetof(LopdPortRecord, rxbpacks), offsetof(LopdPortRecord, txupacks),
    offsetof(LopdPortRecord, txmpacks), offsetof(LopdPortRecord, txbpacks),
    offsetof(LopdPortRecord, txerrors), offsetof(LopdPortRecord, txdrops),
    offsetof(LopdPortRecord, rxframes), offsetof(LopdPortRecord, rxbytes),
    offsetof(LopdPortRecord, txframes), offsetof(LopdPortRecord, txbytes),
    offsetof(LopdPortRecord, linkstat), sizeof(LopdPortRecord),
};

inline constexpr size_t kFunctionOffsets[] = {
    offsetof(LopdFunctionRecord, functype),  offsetof(LopdFunctionRecord, funcid),
    offsetof(LopdFunctionRecord, funcvers),  offsetof(LopdFunctionRecord, macburn),
    offsetof(LopdFunctionRecord, macadmn),   offsetof(LopdFunctionRecord, maclla1),
    offsetof(LopdFunctionRecord, maclla2),   offsetof(LopdFunctionRecord, mtusize),
    offsetof(LopdFunctionRecord, featflag),  offsetof(LopdFunctionRecord, lsomaxol),
    offsetof(LopdFunctionRecord, lsominct),  offsetof(LopdFunctionRecord, prommode),
    offsetof(LopdFunctionRecord, txdscqsz),  offsetof(LopdFunctionRecord, rxdscqsz),
    offsetof(LopdFunctionRecord, rxffram),   offsetof(LopdFunctionRecord, rxfbyte),
    offsetof(LopdFunctionRecord, txffram),   offsetof(LopdFunctionRecord, txfbyte),
    offsetof(LopdFunctionRecord, iovotype),  offsetof(LopdFunctionRecord, nbrnqvmq),
    offsetof(LopdFunctionRecord, funcnbr),   offsetof(LopdFunctionRecord, perr) + 0,
    offsetof(LopdFunctionRecord, perr) + 4,  offsetof(LopdFunctionRecord, perr) + 8,
    offsetof(LopdFunctionRecord, perr) + 12, offsetof(LopdFunctionRecord, perr) + 16,
    offsetof(LopdFunctionRecord, perr) + 20, sizeof(LopdFunctionRecord),
};

static_assert(KeysMatchLayout(kIdentityKeys, kIdentityOffsets));
static_assert(KeysMatchLayout(kPowerKeys, kPowerOffsets));
static_assert(KeysMatchLayout(kPortKeys, kPortOffsets));
static_assert(KeysMatchLayout(kFunctionKeys, kFunctionOffsets));

static_assert(kIdentityDictionary.template_size == kIdentityTemplateSize);
static_assert(kPowerDictionary.template_size == kPowerTemplateSize);
static_assert(kPortDictionary.template_size == kPortTemplateSize);
static_assert(kFunctionDictionary.template_size == kFunctionTemplateSize);

}  // namespace dictionary_check

}  // namespace optioncard
