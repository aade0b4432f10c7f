// Vital product data of a network card: the resource-format image in the card's EEPROM
// (identifier string 0x82, read-only area 0x90, writable area 0x91, end 0x78), its loader, the
// parser that splits it into fields, and the copy of product name and serial number into the
// identity record.
#pragma once
#include <cstdint>

#include "hwq.h"
#include "optioncard_layout.h"

namespace nictherm {

// Result codes of the loader and the parser.
inline constexpr int kVpdSuccess = 0;
inline constexpr int kVpdPointerUnreadable = 1;
inline constexpr int kVpdNoPointer = 3;
inline constexpr int kVpdNoObject = 4;
inline constexpr int kVpdMalformed = 6;
inline constexpr int kVpdNoSuchField = 7;
inline constexpr int kVpdNoOwnData = 8;
inline constexpr int kVpdBlank = 13;

// Field types.
inline constexpr uint32_t kVpdIdentifierString = 1;
inline constexpr uint32_t kVpdReadOnlyArea = 2;
inline constexpr uint32_t kVpdWritableArea = 3;
inline constexpr uint32_t kVpdReadOnlyKeyword = 4;
inline constexpr uint32_t kVpdWritableKeyword = 5;
inline constexpr uint32_t kVpdChecksumKeyword = 6;
inline constexpr uint32_t kVpdEndTag = 7;

inline constexpr uint32_t kVpdImageBytes = 1024;
inline constexpr uint32_t kVpdImageWords = kVpdImageBytes / 2;
inline constexpr uint16_t kVpdPointerWord = 0x2F;
inline constexpr uint32_t kVpdMaxFields = 512;
inline constexpr uint32_t kVpdMaxFieldData = 1024;

struct VpdFieldEntry {
  uint32_t Type;
  char Keyword[2];
  uint16_t Length;
  uint16_t Offset;   // bytes into the image
  uint8_t Checksum;  // the checksum keyword's value
};

// Progress and error lines of the loader and the parser.
typedef void (*VpdTraceHook)(const char* Format, ...);

struct VPD {
  uint32_t ImageSize;
  uint16_t PointerWordAddress;
  uint16_t WordAddress;
  HWQ_ADAPTER_HANDLE Handle;
  uint16_t Image[kVpdImageWords];
  bool Swapped;  // the two bytes of every word are swapped
  VpdFieldEntry Fields[kVpdMaxFields];
  uint16_t FieldCount;
  uint32_t EndOffset;
  uint8_t ChecksumByte;
  VpdTraceHook Trace;  // none in this program: the load clears it with the rest of the record
};

struct VpdFieldRecord {
  uint32_t Type;
  char Keyword[2];
  uint16_t Length;
  uint8_t Data[kVpdMaxFieldData];  // the data bytes, then a zero byte
};

// Reads one EEPROM word; false when it cannot be read (the status goes to Status).
typedef bool (*VpdWordReader)(void* Context, uint32_t Word, uint16_t* Value, uint32_t* Status);

// Loads the image through the hardware-access library (HwqReadEeprom16) and parses it.
int LoadVPD(HWQ_ADAPTER_HANDLE Handle, VPD* Vpd);
// The same over any word source.
int LoadVPDFrom(VpdWordReader Read, void* Context, HWQ_ADAPTER_HANDLE Handle, VPD* Vpd);

// Parses the image into the field table.
int DissectField(VPD* Vpd);
int GetVpdField(const VPD* Vpd, uint32_t Index, VpdFieldRecord* Record);
// Product name and serial number into the identity record; messages on standard output.
bool FillOcbVpdData(optioncard::BtcdRecord* Identity, const VPD* Vpd);

// Byte n of the image in the image's byte order.
uint8_t VpdByte(const VPD* Vpd, uint32_t Offset);

}  // namespace nictherm
