/*
 * Turns the machine description's [os], [processor] and [memory] text into an OsProfile.
 * ReadOsProfile starts from the struct's defaults and overwrites fields through ReadNumber for
 * bounded integers and ReadSize for byte counts; a value that does not parse goes to WarnOnce. The
 * set of messages already printed is the only state kept between calls, since the profile itself
 * is built afresh each time.
 */
#include "system/os_profile.h"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>

#include "sim/hw/physmem.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"

namespace winplat {

namespace {

// The whole message is the key, so a bad value is reported once per process however often the
// profile is read, while a different bad value still gets its own line.
void WarnOnce(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  std::lock_guard<std::mutex> lock(mutex);
  if (warned.insert(text).second) std::fprintf(stderr, "machine description: %s\n", text.c_str());
}

// The maximum has to fit T, because the last step casts without a further check. An empty or
// missing key leaves the output untouched and prints nothing.
template <class T>
void ReadNumber(const sim::Ini& d, const char* section, const char* key, uint64_t maximum, T* out) {
  std::string text = d.Get(section, key);
  if (text.empty()) return;
  auto n = sim::ParseNumber(text);
  if (!n || *n > maximum) {
    WarnOnce("[" + std::string(section) + "] " + key + " = \"" + text +
             "\" is not a number up to " + std::to_string(maximum) + "; using " +
             std::to_string(static_cast<uint64_t>(*out)));
    return;
  }
  *out = static_cast<T>(*n);
}

// A size in bytes with an optional binary unit: K, M, G or T, optionally followed by "B" or "iB".
std::optional<uint64_t> ParseSize(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  int shift = 0;
  // "iB" is tried before "B": dropping only the "B" of "16GiB" would leave "16Gi", which ends in
  // no known unit. Here it becomes "16G", then 16 shifted left by 30.
  for (const char* suffix : {"iB", "B"}) {
    std::string s = suffix;
    if (text.size() > s.size() && sim::EqualsNoCase(text.substr(text.size() - s.size()), s) &&
        std::isalpha(static_cast<unsigned char>(text[text.size() - s.size() - 1]))) {
      text.resize(text.size() - s.size());
      break;
    }
  }
  if (!text.empty()) {
    switch (std::toupper(static_cast<unsigned char>(text.back()))) {
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      case 'T':
        shift = 40;
        break;
      default:
        break;
    }
    if (shift) text.pop_back();
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  auto n = sim::ParseNumber(text);
  // The limit is checked before shifting, so no bits are lost: with T (shift 40) the largest count
  // accepted is 16777215. Zero is refused as well.
  if (!n || *n == 0 || *n > (UINT64_MAX >> shift)) return std::nullopt;
  return *n << shift;
}

void ReadSize(const sim::Ini& d, const char* key, uint64_t* out) {
  std::string text = d.Get("memory", key);
  if (text.empty()) return;
  if (auto size = ParseSize(text)) {
    *out = *size;
  } else {
    WarnOnce("[memory] " + std::string(key) + " = \"" + text + "\" is not a size; using " +
             std::to_string(*out));
  }
}

}  // namespace

OsProfile ReadOsProfile() {
  OsProfile p;
  const sim::Ini& d = sim::Machine::Current().Description();
  ReadNumber(d, "os", "major", 0xFFFFFFFF, &p.major);
  ReadNumber(d, "os", "minor", 0xFFFFFFFF, &p.minor);
  ReadNumber(d, "os", "build", 0xFFFFFFFF, &p.build);
  ReadNumber(d, "os", "platform", 0xFFFFFFFF, &p.platform);
  p.csd = d.Get("os", "csd");
  // Leaves room for the terminating zero in the 128-character szCSDVersion field.
  if (p.csd.size() > 127) p.csd.resize(127);
  ReadNumber(d, "os", "sp_major", 0xFFFF, &p.sp_major);
  ReadNumber(d, "os", "sp_minor", 0xFFFF, &p.sp_minor);
  ReadNumber(d, "os", "suite", 0xFFFF, &p.suite);
  ReadNumber(d, "os", "product_type", 0xFF, &p.product_type);
  ReadNumber(d, "os", "architecture", 0xFFFF, &p.architecture);
  uint64_t wow64 = 0;
  ReadNumber(d, "os", "wow64", 1, &wow64);
  p.wow64 = wow64 != 0;
  ReadNumber(d, "processor", "count", 64, &p.processors);
  // Zero passes ReadNumber's upper limit, and ActiveProcessorMask would turn it into an empty
  // mask.
  if (p.processors == 0) p.processors = 1;
  ReadNumber(d, "processor", "level", 0xFFFF, &p.level);
  ReadNumber(d, "processor", "revision", 0xFFFF, &p.revision);
  bool available_given = !d.Get("memory", "available").empty();
  // Windows reports the simulated RAM unless the description says otherwise ("reported_size"), so a
  // small machine can still claim the memory of a real server.
  p.memory_total = sim::Machine::Current().Get<sim::PhysicalMemory>().RamSize();
  ReadSize(d, "reported_size", &p.memory_total);
  // Three quarters of the final total, so 16 GiB gives 12 GiB; this has to follow the reading of
  // "reported_size".
  p.memory_available = p.memory_total - p.memory_total / 4;
  if (available_given) ReadSize(d, "available", &p.memory_available);
  // Keeps total minus available from wrapping below zero in GlobalMemoryStatusEx.
  if (p.memory_available > p.memory_total) p.memory_available = p.memory_total;
  return p;
}

// A 64-bit shift by 64 is undefined, hence the separate case; 4 processors give 0xF.
DWORD_PTR ActiveProcessorMask(DWORD processors) {
  return processors >= 64 ? ~static_cast<DWORD_PTR>(0)
                          : (static_cast<DWORD_PTR>(1) << processors) - 1;
}

}  // namespace winplat
