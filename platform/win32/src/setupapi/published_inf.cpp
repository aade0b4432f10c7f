// Published names of the INFs in the driver store: a package's INF in
// "DriverStore\FileRepository\<package>\" is published in the Windows\INF folder as a copy named
// "oem<n>.inf"; the copy with the same contents is its published name.
#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/platform_internal.h"
#include "files/paths.h"
#include "setupapi.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "winplat/strings.h"

namespace {

// Reads in binary mode, because a published copy is recognized by having exactly the same bytes.
bool ReadHostFile(const std::string& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *contents = text.str();
  return true;
}

// The size test ensures that the piece cut from the text is as long as the prefix.
bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix) {
  return text.size() >= prefix.size() &&
         winplat::ToUpper(text.substr(0, prefix.size())) == winplat::ToUpper(prefix);
}

// Besides choosing the candidates, this guarantees that one or more digits stand between "oem" and
// ".inf", which the number conversion in SetupGetInfPublishedNameW relies on.
bool IsOemInfName(const std::string& name) {
  if (name.size() < 8) return false;
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower.compare(0, 3, "oem") != 0 || lower.compare(lower.size() - 4, 4, ".inf") != 0)
    return false;
  for (size_t i = 3; i < lower.size() - 4; ++i)
    if (lower[i] < '0' || lower[i] > '9') return false;
  return true;
}

}  // namespace

// Reads the store INF, searches the INF folder for a copy with equal contents and returns that
// copy's full path, not just its name.
BOOL SetupGetInfPublishedNameW(PCWSTR DriverStoreInfFileName, PWSTR ReturnBuffer,
                               DWORD ReturnBufferSize, PDWORD RequiredSize) {
  WINPLAT_FAULT_POINT("SetupGetInfPublishedNameW", FALSE);
  if (DriverStoreInfFileName == nullptr || (ReturnBuffer == nullptr && ReturnBufferSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string windows = winplat::ToUtf16(sim::WindowsDirectory(sim::Machine::Current()));
  const std::u16string store = windows + u"\\System32\\DriverStore\\FileRepository\\";
  // The path is made full before the prefix test, so that a relative name is judged by where it
  // leads. The store prefix ends in a separator, so a sibling folder such as FileRepository2 does
  // not match.
  const std::u16string full = winplat::FullPathName(DriverStoreInfFileName);
  winplat::ResolvedPath inf;
  std::string contents;
  if (!StartsWithNoCase(full, store) || winplat::ResolvePath(full, &inf) != 0 ||
      !ReadHostFile(inf.host, &contents)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  winplat::ResolvedPath folder;
  if (winplat::ResolvePath(windows + u"\\INF", &folder) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::string published;
  if (DIR* dir = ::opendir(folder.host.c_str())) {
    // The lowest number wins when two copies are alike.
    unsigned long best = 0;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      std::string other;
      // The name is tested first, so files that cannot be published copies are not read.
      if (!IsOemInfName(name) || !ReadHostFile(folder.host + "/" + name, &other) ||
          other != contents)
        continue;
      // For oem12.inf the size is 9, so 2 characters from position 3 give 12. Numbers are compared
      // because readdir promises no order and, as text, oem10 would come before oem9.
      unsigned long number = std::stoul(name.substr(3, name.size() - 7));
      // An empty published name marks that there is no match yet, so the starting 0 in best is not
      // taken for a real number.
      if (published.empty() || number < best) {
        best = number;
        published = name;
      }
    }
    ::closedir(dir);
  }
  if (published.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const std::u16string result = windows + u"\\INF\\" + winplat::ToUtf16(published);
  // Counted in characters with the terminator: C:\Windows\INF\oem3.inf has 23, so 24 are needed.
  const DWORD needed = static_cast<DWORD>(result.size() + 1);
  if (RequiredSize != nullptr) *RequiredSize = needed;
  // A null buffer of size 0 is a size query, which stores the count and still fails with this
  // error.
  if (ReturnBuffer == nullptr || ReturnBufferSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  result.copy(ReturnBuffer, result.size());
  // The copy above adds no terminator, so it is written here in the slot that needed reserved.
  ReturnBuffer[result.size()] = 0;
  return TRUE;
}
