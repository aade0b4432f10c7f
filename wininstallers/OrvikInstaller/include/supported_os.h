// One supported operating system of a package definition, and the edition names.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#define SUPPORTED_OS_PLATFORM_CHARS 64

struct SupportedOsRecord {
  WCHAR platform[SUPPORTED_OS_PLATFORM_CHARS];  // "nt", "nt64", "nt_x86-64", ...; may be empty
  int32_t major;                                // -1: any
  int32_t minor;                                // -1: any
  int32_t service_release;                      // -1: any, else the lowest service pack
  int32_t edition_mask;                         // -1: any; else the low 16 bits count
};
static_assert(offsetof(SupportedOsRecord, major) == 128);
static_assert(sizeof(SupportedOsRecord) == 144);

// The mask of an "edition" attribute's text (compared lower-cased): 0xFFFF for the empty text,
// 0x0000 for a name it does not know.
int32_t EditionMaskFromName(const WCHAR* edition);
