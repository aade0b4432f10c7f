// The four key dictionaries (identity BTCD type 1; LOPD port power 3, port 4, function 5) and their
// encoding as templates. Each value follows the one before it in the record, from offset 8; the
// static_asserts tie that order to the record layouts of the contract header.
#include <cstring>
#include <iterator>

#include "records.h"

namespace nictherm {

namespace {

using namespace optioncard;

// Describes four record layouts twice, once as key lists with value lengths and once as offsets
// taken from the structs, and has the compiler compare the two. The encoded template carries
// lengths but no offsets, so the order of a key list is part of the format. The accessors hand out
// constant descriptions, which EncodeTemplate turns into bytes: a header, one entry per key, then
// a zero trailer. A new key therefore touches the key list, the offset list, the record struct and
// the template size constant together.
constexpr uint8_t S = kKeyStatic, C = kKeyCounter;
constexpr uint8_t T = kValueText, N = kValueNumber, B = kValueBytes;

// A row holds name, kind, index, value type and length in bytes. The index goes into the template
// as written and is not the array position: here it jumps from 12 to 19. Names are padded with
// spaces because exactly eight characters are copied.
constexpr TemplateKey kIdentityKeys[] = {
    {"PRODNAME", S, 0, T, 40}, {"SERLNUM ", S, 1, T, 10}, {"PCIID   ", S, 2, N, 2},
    {"PCIDID  ", S, 3, N, 2},  {"PCISSVID", S, 4, N, 2},  {"PCISSDID", S, 5, N, 2},
    {"FWBANNER", S, 6, T, 80}, {"NUMEPORT", S, 7, N, 2},  {"NUMFUNC ", S, 8, N, 2},
    {"SRIOVCAP", S, 9, N, 1},  {"NUMMXVF ", S, 10, N, 2}, {"VMQPPORT", S, 11, N, 2},
    {"VMQPPF  ", S, 12, N, 2}, {"PCIEBNBR", S, 19, N, 2},
};
// The closing sizeof entry marks where the last value must end. PRODNAME starts at 8 and takes 40
// bytes, so SERLNUM must be at 48 and, 10 bytes on, PCIID at 58. The one-byte SRIOVCAP at 150 puts
// NUMMXVF at the odd offset 151, so the struct can have no alignment padding.
constexpr size_t kIdentityOffsets[] = {
    offsetof(BtcdRecord, prodname), offsetof(BtcdRecord, serlnum),  offsetof(BtcdRecord, pciid),
    offsetof(BtcdRecord, pcidid),   offsetof(BtcdRecord, pcissvid), offsetof(BtcdRecord, pcissdid),
    offsetof(BtcdRecord, fwbanner), offsetof(BtcdRecord, numeport), offsetof(BtcdRecord, numfunc),
    offsetof(BtcdRecord, sriovcap), offsetof(BtcdRecord, nummxvf),  offsetof(BtcdRecord, vmqpport),
    offsetof(BtcdRecord, vmqppf),   offsetof(BtcdRecord, pciebnbr), sizeof(BtcdRecord),
};

constexpr TemplateKey kPowerKeys[] = {
    {"PWRSTATE", S, 0, N, 1}, {"BUSRXUT ", C, 7, N, 1}, {"BUSTXUT ", C, 8, N, 1},
};
constexpr size_t kPowerOffsets[] = {
    offsetof(LopdPowerRecord, pwrstate), offsetof(LopdPowerRecord, busrxut),
    offsetof(LopdPowerRecord, bustxut), sizeof(LopdPowerRecord),
};

constexpr TemplateKey kPortKeys[] = {
    {"PORTTYPE", S, 0, N, 1},  {"PORTID  ", S, 1, N, 1},  {"PORTSPED", S, 2, N, 4},
    {"WQLFLAG ", S, 3, N, 1},  {"XFLOWCTL", S, 4, N, 1},  {"PARTNSEN", S, 5, N, 1},
    {"RXDROPS ", S, 6, N, 4},  {"RXERRORS", S, 7, N, 4},  {"RXUPACKS", C, 8, N, 8},
    {"RXMPACKS", C, 9, N, 8},  {"RXBPACKS", C, 10, N, 8}, {"TXUPACKS", C, 11, N, 8},
    {"TXMPACKS", C, 12, N, 8}, {"TXBPACKS", C, 13, N, 8}, {"TXERRORS", S, 14, N, 4},
    {"TXDROPS ", C, 15, N, 4}, {"RXFRAMES", C, 16, N, 8}, {"RXBYTES ", C, 17, N, 8},
    {"TXFRAMES", C, 18, N, 8}, {"TXBYTES ", C, 19, N, 8}, {"LINKSTAT", S, 22, N, 1},
};
constexpr size_t kPortOffsets[] = {
    offsetof(LopdPortRecord, porttype), offsetof(LopdPortRecord, portid),   offsetof(LopdPortRecord, portsped),
    offsetof(LopdPortRecord, wqlflag),  offsetof(LopdPortRecord, xflowctl), offsetof(LopdPortRecord, partnsen),
    offsetof(LopdPortRecord, rxdrops),  offsetof(LopdPortRecord, rxerrors), offsetof(LopdPortRecord, rxupacks),
    offsetof(LopdPortRecord, rxmpacks), offsetof(LopdPortRecord, rxbpacks), offsetof(LopdPortRecord, txupacks),
    offsetof(LopdPortRecord, txmpacks), offsetof(LopdPortRecord, txbpacks), offsetof(LopdPortRecord, txerrors),
    offsetof(LopdPortRecord, txdrops),  offsetof(LopdPortRecord, rxframes), offsetof(LopdPortRecord, rxbytes),
    offsetof(LopdPortRecord, txframes), offsetof(LopdPortRecord, txbytes),  offsetof(LopdPortRecord, linkstat),
    sizeof(LopdPortRecord),
};

constexpr TemplateKey kFunctionKeys[] = {
    {"FUNCTYPE", S, 0, N, 1},  {"FUNCID  ", S, 1, N, 1},  {"FUNCVERS", S, 2, T, 12},
    {"MACBURN ", S, 3, B, 8},  {"MACADMN ", S, 4, B, 8},  {"MACLLA1 ", S, 5, B, 8},
    {"MACLLA2 ", S, 6, B, 8},  {"MTU SIZE", S, 7, N, 2},  {"FEATFLAG", S, 8, N, 2},
    {"LSOMAXOL", S, 9, N, 4},  {"LSOMINCT", S, 10, N, 2}, {"PROMMODE", S, 13, N, 1},
    {"TXDSCQSZ", S, 14, N, 2}, {"RXDSCQSZ", S, 15, N, 2}, {"RXFFRAM ", C, 18, N, 8},
    {"RXFBYTE ", C, 19, N, 8}, {"TXFFRAM ", C, 20, N, 8}, {"TXFBYTE ", C, 21, N, 8},
    {"IOVOTYPE", S, 22, N, 1}, {"NBRNQVMQ", S, 23, N, 2}, {"FUNCNBR ", S, 28, N, 1},
    {"PERRCAP ", S, 29, N, 4}, {"PERRUNCE", S, 30, N, 4}, {"PCORUMAK", S, 31, N, 4},
    {"PERRCERR", S, 32, N, 4}, {"PCORMASK", S, 33, N, 4}, {"PERRARCR", S, 34, N, 4},
};
// The six PERR and PCOR keys at the end share the one field perr, so their offsets step through it
// by 4 bytes: 105, 109 and on to 125, with the record ending at 129.
constexpr size_t kFunctionOffsets[] = {
    offsetof(LopdFunctionRecord, functype), offsetof(LopdFunctionRecord, funcid),
    offsetof(LopdFunctionRecord, funcvers), offsetof(LopdFunctionRecord, macburn),
    offsetof(LopdFunctionRecord, macadmn),  offsetof(LopdFunctionRecord, maclla1),
    offsetof(LopdFunctionRecord, maclla2),  offsetof(LopdFunctionRecord, mtusize),
    offsetof(LopdFunctionRecord, featflag), offsetof(LopdFunctionRecord, lsomaxol),
    offsetof(LopdFunctionRecord, lsominct), offsetof(LopdFunctionRecord, prommode),
    offsetof(LopdFunctionRecord, txdscqsz), offsetof(LopdFunctionRecord, rxdscqsz),
    offsetof(LopdFunctionRecord, rxffram),  offsetof(LopdFunctionRecord, rxfbyte),
    offsetof(LopdFunctionRecord, txffram),  offsetof(LopdFunctionRecord, txfbyte),
    offsetof(LopdFunctionRecord, iovotype), offsetof(LopdFunctionRecord, nbrnqvmq),
    offsetof(LopdFunctionRecord, funcnbr),  offsetof(LopdFunctionRecord, perr) + 0,
    offsetof(LopdFunctionRecord, perr) + 4, offsetof(LopdFunctionRecord, perr) + 8,
    offsetof(LopdFunctionRecord, perr) + 12, offsetof(LopdFunctionRecord, perr) + 16,
    offsetof(LopdFunctionRecord, perr) + 20, sizeof(LopdFunctionRecord),
};

// Every key's value starts where the record layout puts it, and the last one ends the record.
template <size_t K, size_t O>
constexpr bool KeysMatchLayout(const TemplateKey (&keys)[K], const size_t (&offsets)[O]) {
  // One offset more than keys: the extra one is the record's end, which the last line reads as
  // offsets[K].
  static_assert(O == K + 1);
  size_t at = sizeof(RecordHeader);
  // For the power record the running offset goes 8, 9, 10 and ends at 11. Only positions and
  // lengths are compared, not names: BUSRXUT and BUSTXUT are both one byte long, so swapping their
  // rows would still pass, and the order of equally long keys has to be kept by hand.
  for (size_t i = 0; i < K; ++i) {
    if (offsets[i] != at) return false;
    at += keys[i].length;
  }
  // Padding after the last field, or a struct field without a key at the end, makes this false and
  // stops the build.
  return at == offsets[K];
}
static_assert(KeysMatchLayout(kIdentityKeys, kIdentityOffsets));
static_assert(KeysMatchLayout(kPowerKeys, kPowerOffsets));
static_assert(KeysMatchLayout(kPortKeys, kPortOffsets));
static_assert(KeysMatchLayout(kFunctionKeys, kFunctionOffsets));

constexpr size_t TemplateSize(size_t keys) {
  return sizeof(RecordTemplateHeader) + keys * sizeof(RecordTemplateKey) + kTemplateTrailerSize;
}
// Ties the list lengths to the size constants that callers can use for their buffers; adding a key
// without raising its constant fails here.
static_assert(TemplateSize(std::size(kIdentityKeys)) == kIdentityTemplateSize);
static_assert(TemplateSize(std::size(kPowerKeys)) == kPowerTemplateSize);
static_assert(TemplateSize(std::size(kPortKeys)) == kPortTemplateSize);
static_assert(TemplateSize(std::size(kFunctionKeys)) == kFunctionTemplateSize);

// K is deduced from the list, so the key count and the template size cannot drift apart: the three
// power keys give a count of 3 and TemplateSize(3).
template <size_t K>
constexpr RecordTemplate Make(const char* tag, uint8_t type, char key_class, const TemplateKey (&keys)[K],
                              size_t record_size) {
  return RecordTemplate{tag, type, key_class, keys, static_cast<uint16_t>(K), record_size, TemplateSize(K)};
}

}  // namespace

const RecordTemplate& IdentityTemplate() {
  // Built at compile time with static storage, so the returned reference stays valid for the life
  // of the program and does not depend on initialization order.
  static constexpr RecordTemplate t = Make("BTCD", kIdentityType, 'b', kIdentityKeys, kIdentityRecordSize);
  return t;
}
const RecordTemplate& PowerTemplate() {
  static constexpr RecordTemplate t = Make("LOPD", kPowerType, 'f', kPowerKeys, kPowerRecordSize);
  return t;
}
const RecordTemplate& PortTemplate() {
  static constexpr RecordTemplate t = Make("LOPD", kPortType, 'h', kPortKeys, kPortRecordSize);
  return t;
}
const RecordTemplate& FunctionTemplate() {
  static constexpr RecordTemplate t = Make("LOPD", kFunctionType, 'j', kFunctionKeys, kFunctionRecordSize);
  return t;
}

// The buffer must be exactly template_size bytes; a larger one is refused as well as a smaller
// one, and on false nothing has been written. The record count is stored as given, without a check
// against the records that follow.
bool EncodeTemplate(const RecordTemplate& t, uint8_t record_count, uint8_t* out, size_t size) {
  if (out == nullptr || size != t.template_size) return false;
  // Clearing the whole buffer first is what gives the trailer its zeros, since the loop stops
  // after the last key.
  std::memset(out, 0, size);
  RecordTemplateHeader header{};
  std::memcpy(header.tag, t.tag, 4);
  header.type = t.type;
  header.record_count = record_count;
  header.key_count.Set(t.key_count);
  std::memcpy(out, &header, sizeof(header));
  uint8_t* at = out + sizeof(header);
  for (uint16_t i = 0; i < t.key_count; ++i) {
    const TemplateKey& k = t.keys[i];
    RecordTemplateKey key{};
    key.kind = k.kind;
    // The class letter belongs to the template, not the key: all three power keys get 'f'.
    key.key_class = t.key_class;
    key.index.Set(k.index);
    key.value_type = k.value_type;
    key.length = k.length;
    std::memcpy(key.name, k.name, 8);
    // Entries are built in a local and copied as bytes, so `out` needs no particular alignment.
    std::memcpy(at, &key, sizeof(key));
    at += sizeof(key);
  }
  return true;  // the six bytes after the keys stay zero
}

void StampRecord(RecordHeader* header, const char (&tag)[4], uint8_t type, uint8_t instance) {
  std::memcpy(header->tag, tag, 4);
  header->type = type;
  header->instance = instance;
  header->reserved[0] = 0;
  header->reserved[1] = 0;
}

}  // namespace nictherm
