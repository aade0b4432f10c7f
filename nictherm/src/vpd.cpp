// The parser of the vital product data image: resource tags, the two keyword areas and their
// keywords, the field table, and the lookup of single fields.
#include <cstdio>
#include <cstring>

#include "vpd.h"

#include <windows.h>

namespace nictherm {

namespace {

// Splits a vital product data image into a table of fields and copies the product name and serial
// number out of it. DissectField walks the resource tags from offset 0; the string and area
// handlers check their lengths against ImageSize, add an entry and, on success, move the caller's
// offset past what they used. Bytes are fetched through VpdByte, which hides the byte order, so
// Swapped has to be settled before the walk starts. GetVpdField later reads data back from the
// image by the offsets in the table. VPD_TRACE expects a variable named vpd in scope.
#define VPD_TRACE(...)                       \
  do {                                       \
    if (vpd->Trace) vpd->Trace(__VA_ARGS__); \
  } while (0)

constexpr uint8_t kTagEnd = 0x78;
constexpr uint8_t kTagString = 0x82;
constexpr uint8_t kTagReadOnly = 0x90;
constexpr uint8_t kTagWritable = 0x91;

bool IsFirstTag(uint8_t byte) {
  return byte == kTagEnd || byte == kTagString || byte == kTagReadOnly || byte == kTagWritable;
}

// A word whose four nibbles are equal: erased or never programmed.
bool IsBlankWord(uint16_t word) {
  // Multiplying the lowest nibble by 0x1111 repeats it four times: 0xFFFF gives 0xFFFF and is
  // blank, 0x1211 gives 0x1111 and is not.
  return word == static_cast<uint16_t>((word & 0xF) * 0x1111);
}

// A full table counts as a malformed image. Callers check length and offset against the image, at
// most 1024 bytes, before coming here, so the narrowing to 16 bits loses nothing.
int AddField(VPD* vpd, uint32_t type, char k0, char k1, uint32_t length, uint32_t offset) {
  if (vpd->FieldCount >= kVpdMaxFields) return kVpdMalformed;
  VpdFieldEntry& f = vpd->Fields[vpd->FieldCount++];
  f.Type = type;
  f.Keyword[0] = k0;
  f.Keyword[1] = k1;
  f.Length = static_cast<uint16_t>(length);
  f.Offset = static_cast<uint16_t>(offset);
  f.Checksum = 0;
  return kVpdSuccess;
}

// The length follows the tag byte, low byte first: 82 10 00 gives 16. Callers check that these
// three bytes lie in the image, because VpdByte would answer zero beyond it.
uint32_t LargeLength(const VPD* vpd, uint32_t offset) {
  return VpdByte(vpd, offset + 1) | static_cast<uint32_t>(VpdByte(vpd, offset + 2)) << 8;
}

int DissectString(VPD* vpd, uint32_t* offset) {
  uint32_t o = *offset;
  if (o + 3 > vpd->ImageSize) {
    VPD_TRACE("Error: DissectString: SIZE\n");
    return kVpdMalformed;
  }
  uint32_t length = LargeLength(vpd, o);
  // The length is at most 65535, so this 32-bit sum cannot wrap around.
  if (o + 3 + length > vpd->ImageSize) {
    VPD_TRACE("Error: DissectString: SIZE (1)\n");
    return kVpdMalformed;
  }
  int result = AddField(vpd, kVpdIdentifierString, 0, 0, length, o + 3);
  if (result != kVpdSuccess) return result;
  VPD_TRACE("Dissected String at offset %d\n", static_cast<int>(o));
  *offset = o + 3 + length;
  return kVpdSuccess;
}

bool IsKnownKeyword(char k0, char k1) {
  // These three letters open whole families of keywords, so the second character is not checked.
  if (k0 == 'V' || k0 == 'Y' || k0 == 'Z') return true;
  static const char* const kKeywords[] = {"PN", "EC", "SN", "MN", "RW", "CP", "FG", "LC", "PG"};
  for (const char* k : kKeywords)
    if (k[0] == k0 && k[1] == k1) return true;
  return false;
}

// Parses one keyword: two characters, a one-byte length, then the data. The length is checked
// against the image alone; DissectHive notices when a keyword runs past its area.
int DissectVPDKey(VPD* vpd, uint32_t* offset, bool writable) {
  uint32_t k = *offset;
  if (k + 3 > vpd->ImageSize) {
    VPD_TRACE("Error: DissectKey:SIZE\n");
    return kVpdMalformed;
  }
  char k0 = static_cast<char>(VpdByte(vpd, k));
  char k1 = static_cast<char>(VpdByte(vpd, k + 1));
  uint32_t length = VpdByte(vpd, k + 2);
  if (k + 3 + length > vpd->ImageSize) {
    VPD_TRACE("Error: DissectKey:SIZE\n");
    return kVpdMalformed;
  }
  const char* area = writable ? "VPDW" : "VPDR";
  if (IsKnownKeyword(k0, k1)) {
    int result =
        AddField(vpd, writable ? kVpdWritableKeyword : kVpdReadOnlyKeyword, k0, k1, length, k + 3);
    if (result != kVpdSuccess) return result;
    *offset = k + 3 + length;
  } else if (k0 == 'R' && k1 == 'V') {
    if (writable) {
      VPD_TRACE("Checksum encountered in VPDW!\n");
      return kVpdMalformed;
    }
    int result = AddField(vpd, kVpdChecksumKeyword, k0, k1, length, k + 3);
    if (result != kVpdSuccess) return result;
    // Kept, not verified. A zero-length checksum still occupies its one byte.
    vpd->ChecksumByte = VpdByte(vpd, k + 3);
    // AddField has just appended this entry with a zero checksum, so it is the last one and gets
    // its value here.
    vpd->Fields[vpd->FieldCount - 1].Checksum = vpd->ChecksumByte;
    *offset = length == 0 ? k + 4 : k + 3 + length;
  } else {
    VPD_TRACE("Error: DissectVPDKey: Unknown '%c%c' at offset %d\n", k0, k1, static_cast<int>(k));
    return kVpdMalformed;
  }
  VPD_TRACE("Dissected %s Key at offset %d: %c%c Len=%d\n", area, static_cast<int>(k), k0, k1,
            static_cast<int>(length));
  return kVpdSuccess;
}

int DissectHive(VPD* vpd, uint32_t* offset, bool writable) {
  uint32_t o = *offset;
  if (o + 3 > vpd->ImageSize) {
    VPD_TRACE("Error: SIZE\n");
    return kVpdMalformed;
  }
  uint32_t length = LargeLength(vpd, o);
  uint32_t end = o + 3 + length;
  if (end > vpd->ImageSize) {
    VPD_TRACE("Error: SIZE\n");
    return kVpdMalformed;
  }
  int result = AddField(vpd, writable ? kVpdWritableArea : kVpdReadOnlyArea, 0, 0, length, o + 3);
  if (result != kVpdSuccess) return result;
  VPD_TRACE("Found %s Hive at offset %d\n", writable ? "VPDW" : "VPDR", static_cast<int>(o));
  uint32_t cursor = o + 3;
  // Each successful keyword moves the cursor by at least three bytes, so the loop ends.
  while (cursor < end) {
    result = DissectVPDKey(vpd, &cursor, writable);
    if (result != kVpdSuccess) return result;
  }
  // The last keyword must end exactly where the area does. An area at offset 20 with length 10
  // ends at 33; a first keyword with 9 data bytes takes the cursor from 23 to 35, and the image is
  // refused.
  if (cursor != end) {
    VPD_TRACE("byteoffset does not match hive_end (%d %d)\n", static_cast<int>(cursor),
              static_cast<int>(end));
    return kVpdMalformed;
  }
  *offset = cursor;
  return kVpdSuccess;
}

void RawDump(const VPD* vpd) {
  VPD_TRACE("   Raw VPD view\n");
  VPD_TRACE("   ------------\n");
  for (uint32_t row = 0; row < vpd->ImageSize; row += 16) {
    VPD_TRACE("   %02X: ", row);
    for (uint32_t i = row; i < row + 16 && i < vpd->ImageSize; i += 2)
      VPD_TRACE("%04X ", static_cast<unsigned>(VpdByte(vpd, i) << 8 | VpdByte(vpd, i + 1)));
    VPD_TRACE("\n");
  }
}

// Copies at most `width` bytes of the field's data, padding with spaces.
void CopyPadded(char* target, size_t width, const VpdFieldRecord& field) {
  // The target gets no terminating zero: "AB" in a width of 4 becomes "AB" and two spaces, and
  // longer data is cut.
  size_t n = field.Length < width ? field.Length : width;
  std::memcpy(target, field.Data, n);
  std::memset(target + n, ' ', width - n);
}

// Finds the first entry of a type; a null keyword matches any. The result of GetVpdField is passed
// on, so a found entry can still answer kVpdNoOwnData.
int FirstField(const VPD* vpd, uint32_t type, const char* keyword, VpdFieldRecord* record) {
  for (uint32_t i = 0; i < vpd->FieldCount; ++i) {
    const VpdFieldEntry& f = vpd->Fields[i];
    if (f.Type != type) continue;
    if (keyword && (f.Keyword[0] != keyword[0] || f.Keyword[1] != keyword[1])) continue;
    return GetVpdField(vpd, i, record);
  }
  return kVpdNoSuchField;
}

}  // namespace

uint8_t VpdByte(const VPD* vpd, uint32_t offset) {
  if (offset >= vpd->ImageSize || offset >= kVpdImageBytes) return 0;
  uint16_t word = vpd->Image[offset / 2];
  // In normal order the even offset is the low byte: word 0x1082 holds 0x82, then 0x10. In a
  // swapped image the same bytes are stored as 0x8210, and the choice turns round.
  bool high = (offset & 1) != vpd->Swapped;
  return static_cast<uint8_t>(high ? word >> 8 : word & 0xFF);
}

int DissectField(VPD* vpd) {
  if (vpd == nullptr) return kVpdNoObject;
  if (vpd->ImageSize > kVpdImageBytes) vpd->ImageSize = kVpdImageBytes;
  // Tested before any tag is read, so an unprogrammed EEPROM is told apart from a damaged image.
  if (vpd->Image[0] == vpd->Image[1] && IsBlankWord(vpd->Image[0])) return kVpdBlank;

  uint8_t low = static_cast<uint8_t>(vpd->Image[0] & 0xFF);
  uint8_t high = static_cast<uint8_t>(vpd->Image[0] >> 8);
  // Normal order wins when the low byte is a known tag. For 0x8210 the low byte 0x10 is none and
  // the high byte 0x82 is, so the image counts as swapped.
  vpd->Swapped = !IsFirstTag(low) && IsFirstTag(high);

  vpd->FieldCount = 0;
  uint32_t offset = 0;
  int result = kVpdSuccess;
  bool end = false;
  while (offset < vpd->ImageSize && result == kVpdSuccess && !end) {
    uint8_t tag = VpdByte(vpd, offset);
    VPD_TRACE("In DissectField, byteoffset %d, tag is %d\n", static_cast<int>(offset), tag);
    switch (tag) {
      case kTagEnd:
        result = AddField(vpd, kVpdEndTag, 0, 0, 0, offset);
        if (result != kVpdSuccess) break;
        VPD_TRACE("Dissected END at offset %d\n", static_cast<int>(offset));
        ++offset;
        // The offset one past the end tag, not that of the tag itself.
        vpd->EndOffset = offset;
        end = true;
        break;
      case kTagString:
        result = DissectString(vpd, &offset);
        break;
      case kTagReadOnly:
        result = DissectHive(vpd, &offset, false);
        break;
      case kTagWritable:
        result = DissectHive(vpd, &offset, true);
        break;
      default:
        result = kVpdMalformed;
        break;
    }
  }
  // The end flag is set only after the end tag's entry was added. Running out of image without
  // that tag is malformed, even if each resource before it parsed.
  if (end) return kVpdSuccess;
  if (result == kVpdSuccess) {
    VPD_TRACE("Error: reached VPD end without seeing SMALL_RESOURCE_END\n");
    result = kVpdMalformed;
  }
  RawDump(vpd);
  return result;
}

int GetVpdField(const VPD* vpd, uint32_t index, VpdFieldRecord* record) {
  if (vpd == nullptr || record == nullptr) return kVpdNoObject;
  if (index >= vpd->FieldCount) return kVpdNoSuchField;
  const VpdFieldEntry& f = vpd->Fields[index];
  // One byte of Data is kept for the terminating zero, so 1023 data bytes is the most that fits.
  if (f.Length > kVpdMaxFieldData - 1) return kVpdNoObject;
  record->Type = f.Type;
  record->Keyword[0] = f.Keyword[0];
  record->Keyword[1] = f.Keyword[1];
  record->Length = f.Length;
  for (uint32_t i = 0; i < f.Length; ++i) record->Data[i] = VpdByte(vpd, f.Offset + i);
  record->Data[f.Length] = 0;
  // For these types the record is already filled when kVpdNoOwnData is returned; the code tells
  // the caller not to take it as an ordinary value.
  switch (f.Type) {
    case kVpdReadOnlyArea:
    case kVpdWritableArea:
    case kVpdChecksumKeyword:
    case kVpdEndTag:
      return kVpdNoOwnData;
    default:
      return kVpdSuccess;
  }
}

bool FillOcbVpdData(optioncard::BtcdRecord* identity, const VPD* vpd) {
  if (identity == nullptr || vpd == nullptr) return false;
  VpdFieldRecord field;
  int result = FirstField(vpd, kVpdIdentifierString, nullptr, &field);
  if (result != kVpdSuccess) {
    printf("%s: str failed with %d\n", "FillOcbVpdData", result);
    return false;
  }
  CopyPadded(identity->prodname, sizeof(identity->prodname), field);
  // The product name is already written at this point, so a missing serial number returns false
  // with the name filled in. A serial number in the writable area is not considered.
  result = FirstField(vpd, kVpdReadOnlyKeyword, "SN", &field);
  if (result != kVpdSuccess) {
    printf("%s: sn failed with %d\n", "FillOcbVpdData", result);
    return false;
  }
  CopyPadded(identity->serlnum, sizeof(identity->serlnum), field);
  return true;
}

}  // namespace nictherm
