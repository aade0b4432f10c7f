// What the machine's description says about the operating system, processors and memory.
#pragma once
#include <cstdint>
#include <string>

#include "windows.h"

namespace winplat {

struct OsProfile {
  // [os]: Windows Server 2012 R2 on x86-64 unless described otherwise.
  DWORD major = 6;
  DWORD minor = 3;
  DWORD build = 9600;
  DWORD platform = VER_PLATFORM_WIN32_NT;
  std::string csd;  // service pack text
  WORD sp_major = 0;
  WORD sp_minor = 0;
  WORD suite = 0;
  BYTE product_type = VER_NT_SERVER;
  WORD architecture = PROCESSOR_ARCHITECTURE_AMD64;
  bool wow64 = false;  // this process is a 32-bit program on 64-bit Windows
  // [processor]
  DWORD processors = 4;
  WORD level = 6;
  WORD revision = 0;
  // [memory]: sizes in bytes ("16G", "512M", "0x40000000" and plain byte counts are accepted).
  uint64_t memory_total = 16ull << 30;
  uint64_t memory_available = 12ull << 30;
};

// From the current machine's description; values that do not parse keep the default, with a
// warning on standard error.
OsProfile ReadOsProfile();

DWORD_PTR ActiveProcessorMask(DWORD processors);

}  // namespace winplat
