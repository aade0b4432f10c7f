#include "sim/machine/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>

#include "sim/machine/machine.h"

namespace sim {

namespace {

constexpr size_t kHostNameBytes = 255;     // the host file system's limit per name
constexpr size_t kWindowsNameUnits = 255;  // Windows' limit per name, in UTF-16 units
constexpr size_t kKeptStartBytes = 200;    // of the name's own text in its host name
constexpr size_t kHashDigits = 16;

size_t Utf16Units(const std::string& utf8) {
  size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units;
}

// FNV-1a over the name with ASCII letters folded, as the file system matches names.
std::string HashText(const std::string& name) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    hash = (hash ^ c) * 0x100000001B3ull;
  }
  char text[kHashDigits + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string StorePath(Machine& machine) {
  return machine.StatePath("long-names");
}

// The hash digits of a shortened host name, or empty.
std::string HashOf(const std::string& host_name) {
  if (host_name.size() <= kHashDigits + 1) return {};
  size_t at = host_name.size() - kHashDigits;
  if (host_name[at - 1] != '~') return {};
  for (size_t i = at; i < host_name.size(); ++i) {
    char c = host_name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  }
  return host_name.substr(at);
}

}  // namespace

std::string LongNameHostName(Machine& machine, const std::string& name, bool record) {
  if (name.size() <= kHostNameBytes || Utf16Units(name) > kWindowsNameUnits) return name;
  size_t keep = kKeptStartBytes;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  std::string hash = HashText(name);
  if (record) {
    // One line per write, appended: processes of the machine record at once without a lock.
    std::string line = hash + "\t" + name + "\n";
    int fd = ::open(StorePath(machine).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ssize_t written = ::write(fd, line.data(), line.size());
      (void)written;  // without the record the entry lists under its host name
      ::close(fd);
    }
  }
  return name.substr(0, keep) + "~" + hash;
}

std::string LongNameWindowsName(Machine& machine, const std::string& host_name) {
  std::string hash = HashOf(host_name);
  if (hash.empty()) return host_name;
  std::ifstream store(StorePath(machine));
  std::string line, found = host_name;
  while (std::getline(store, line)) {
    // The last spelling recorded is the one the entry was made with.
    if (line.size() > kHashDigits + 1 && line.compare(0, kHashDigits, hash) == 0 &&
        line[kHashDigits] == '\t' && !store.eof())
      found = line.substr(kHashDigits + 1);
  }
  return found;
}

}  // namespace sim
