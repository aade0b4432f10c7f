// Version resources as the install plug-in reads them from package and system files: the
// resource records found in a file's bytes, and the file version the plug-in takes from the
// version block (its fixed part and its texts) through GetFileVersionInfo and VerQueryValue.
// The input is the file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_version.h"
#include "fuzz_support.h"
#include "sim/machine/paths.h"
#include "winplat/resource_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directories(
      *sim::MapWindowsPath(fuzzsupport::PlainMachine(), "C:\\fuzz"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<winplat::ResourceRecord> records;
  winplat::ParseResourceRecords(data, size, &records);
  for (const winplat::ResourceRecord& record : records) {
    std::vector<std::pair<uint32_t, std::u16string>> strings;
    (void)winplat::ParseStringTable(record.payload, &strings);
  }

  static const std::string file =
      *sim::MapWindowsPath(fuzzsupport::PlainMachine(), "C:\\fuzz\\driver.sys");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CFileVersion version(u"C:\\fuzz\\driver.sys");
  (void)version.IsValid();
  (void)version.GetFileVersionText();
  CFileVersion older(0x00010000, 0, 0x00010000, 0, 0, 0, u"Orvik", 0, 1);
  (void)version.IsNewerThan(older);
  (void)version.IsEqual(older);

  DWORD handle = 0;
  const DWORD block_size = GetFileVersionInfoSizeW(u"C:\\fuzz\\driver.sys", &handle);
  if (block_size != 0 && block_size <= (1u << 20)) {
    std::vector<BYTE> block(block_size);
    if (GetFileVersionInfoW(u"C:\\fuzz\\driver.sys", handle, block_size, block.data())) {
      for (const char16_t* path :
           {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\FileVersion",
            u"\\StringFileInfo\\040904B0\\CompanyName", u"\\StringFileInfo\\040904b0\\ProductName",
            u"\\Nothing"}) {
        LPVOID value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), path, &value, &length) && value != nullptr) {
          const BYTE* at = static_cast<const BYTE*>(value);
          if (at < block.data() || at > block.data() + block.size()) __builtin_trap();
        }
      }
    }
  }
  return 0;
}
