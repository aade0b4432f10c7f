// The package stub's archive reader: the input is the package file (a stub with an archive
// appended, or an archive alone), opened from the machine's disk. The central directory and the
// local headers are read, every member is read into memory, and the whole archive is extracted
// into a folder. Nothing may appear outside that folder, anywhere on the drive, whatever the
// members' names say. Then, as the stub does, the package description and its configuration file
// (decrypted when the package data asks) are read from the same file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "package.h"
#include "sim/machine/paths.h"
#include "zip_file.h"

namespace {

constexpr DWORD kLargestMember = 1 << 20;  // members read into memory up to this size
constexpr uint64_t kLargestExtraction = 4 << 20;

std::string Host(const char* windows_path) {
  return *sim::MapWindowsPath(fuzzsupport::PlainMachine(), windows_path);
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.insert(entry.path().filename().string());
  return names;
}

// Every path on the drive, at any depth, except the harness's own work folder: a member that
// escaped into any folder shows here.
std::set<std::string> DriveListing(const std::string& root, const std::string& work) {
  std::set<std::string> paths;
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(root, error), end;
  for (; !error && it != end; it.increment(error)) {
    const std::string path = it->path().string();
    if (path == work) {
      it.disable_recursion_pending();
      continue;
    }
    paths.insert(path);
  }
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::PlainMachine();
  std::filesystem::create_directories(Host("C:\\fuzz"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = Host("C:\\");
  static const std::string work = Host("C:\\fuzz");
  static const std::string out = Host("C:\\fuzz\\out");
  {
    std::ofstream file(work + "/package.exe", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static const std::set<std::string> drive_before = DriveListing(root, work);

  zpkzip::ZIP_File archive;
  if (archive.Open(u"C:\\fuzz\\package.exe", true) == 0) {
    (void)archive.GetComment();
    (void)archive.FindEntry(u"cp001.xml");
    uint64_t total = 0;
    std::vector<uint8_t> buffer;
    archive.Rewind();
    for (zpkzip::ZIP_FileEntry* entry = archive.Next(); entry != nullptr; entry = archive.Next()) {
      (void)entry->GetName();
      (void)entry->IsFolder();
      total += entry->GetUncompressedSize();
      if (entry->GetUncompressedSize() <= kLargestMember) {
        buffer.assign(entry->GetUncompressedSize() + 1, 0);
        (void)entry->ExtractToMemory(buffer.data(), entry->GetUncompressedSize());
      }
    }
    if (total <= kLargestExtraction) (void)archive.ExtractAll(u"C:\\fuzz\\out", nullptr, nullptr);
    archive.Close();
  }

  // As the stub goes on after extracting: the package description from the same file, and the
  // configuration file it names, loaded and decrypted when the package data says so.
  CPPkg package;
  if (package.Load(u"C:\\fuzz\\package.exe", u"cp001.xml", u"en")) {
    DWORD length = 0;
    const BYTE* configuration = package.GetConfigurationData(&length);
    volatile BYTE last = 0;  // every byte of what it answers is readable
    for (DWORD i = 0; configuration != nullptr && i < length; ++i) last = configuration[i];
    (void)last;
  }

  // Everything the extraction made lies in its folder.
  std::set<std::string> work_after = Listing(work);
  work_after.erase("package.exe");
  work_after.erase("out");
  if (!work_after.empty() || DriveListing(root, work) != drive_before) std::abort();
  std::error_code error;
  std::filesystem::remove_all(out, error);
  return 0;
}
