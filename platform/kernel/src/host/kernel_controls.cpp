// The kernel host's side of the kernel's controls (sim/machine/kernel_controls.h): a control's
// words arrive from another process of the machine and run against this kernel, as the machine's
// hardware or the system would raise them.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "io_internal.h"
#include "wdf_internal.h"
#include "sim/machine/kernel_controls.h"
#include "winplat/kernel_sim.h"

namespace winkernel {

namespace {

// Runs one textual control: the text is cut into words, the first word picks a handler from a
// fixed table, and that handler runs on the calling thread. Its status and the bytes it leaves in
// the data string go straight back to the caller. Word 0 is the control's name, so arguments start
// at 1. A missing word reads as empty text and as the number 0, which means a handler has to check
// the word count itself where absence matters.
struct ControlWords {
  std::vector<std::string> words;
  const std::string& operator[](size_t i) const {
    // Static because the operator returns a reference, which a local string would leave dangling.
    static const std::string empty;
    return i < words.size() ? words[i] : empty;
  }
  // Base 0 follows C prefixes: "0x10" is 16, "010" is 8 and "10" is 10. Text that is no number
  // gives 0.
  uint64_t Number(size_t i) const { return std::strtoull((*this)[i].c_str(), nullptr, 0); }
};

using ControlHandler = NTSTATUS (*)(const ControlWords& w, std::string* data);

NTSTATUS ControlNmi(const ControlWords& w, std::string* data) {
  // Base 10 here, so "0x4" stops at the x, reads as 0 and is refused.
  long processors = std::strtol(w[1].c_str(), nullptr, 10);
  if (processors < 1 || processors > 64) return STATUS_INVALID_PARAMETER;
  // One character per element returned, in order: claims of false, true, false give "010".
  for (bool claimed : RaiseNmi(static_cast<int>(processors))) data->push_back(claimed ? '1' : '0');
  return STATUS_SUCCESS;
}

NTSTATUS ControlCrashDump(const ControlWords& w, std::string*) {
  long writes = std::strtol(w[6].c_str(), nullptr, 10);
  // Seven words are the name, five numbers and the write count. The count is parsed before this
  // check, which works because a missing word reads as empty.
  if (w.words.size() != 7 || writes < 0 || writes > 4096) return STATUS_INVALID_PARAMETER;
  SimulateCrashDump(static_cast<ULONG>(w.Number(1)), w.Number(2), w.Number(3), w.Number(4),
                    w.Number(5), static_cast<int>(writes));
  return STATUS_SUCCESS;
}

NTSTATUS ControlQueryStop(const ControlWords& w, std::string*) { return QueryStopDevice(w[1]); }
NTSTATUS ControlQueryRemove(const ControlWords& w, std::string*) {
  // Only the exact word "cancel" passes true; a different or missing word passes false.
  return QueryRemoveDevice(w[1], w[2] == "cancel");
}
NTSTATUS ControlRemove(const ControlWords& w, std::string*) {
  return RemoveDevice(w[1], w[2] == "surprise");
}
NTSTATUS ControlArrive(const ControlWords& w, std::string*) { return ArriveDevice(w[1]); }

NTSTATUS ControlPower(const ControlWords& w, std::string*) {
  uint64_t state = w.Number(2);
  // A missing state reads as 0, which lies below PowerDeviceD0 (1), and "-1" wraps to a huge
  // unsigned value above PowerDeviceD3 (4), so both are refused before the cast.
  if (state < PowerDeviceD0 || state > PowerDeviceD3) return STATUS_INVALID_PARAMETER;
  return SetDevicePower(w[1], static_cast<DEVICE_POWER_STATE>(state));
}

NTSTATUS ControlPshedRegistered(const ControlWords&, std::string* data) {
  *data = PshedPluginRegistered() ? "1" : "0";
  return STATUS_SUCCESS;
}

NTSTATUS ControlPshedSources(const ControlWords& w, std::string* data) {
  uint64_t existing = w.Number(1);
  // Bounded before the cast to ULONG, which could otherwise cut a large count down to a small one.
  if (existing > 1024) return STATUS_INVALID_PARAMETER;
  std::vector<WHEA_ERROR_SOURCE_DESCRIPTOR> sources;
  NTSTATUS status = PshedGetAllErrorSources(static_cast<ULONG>(existing), &sources);
  // The descriptors travel as raw structures, so the receiver must share their layout. They are
  // copied whatever the status is.
  data->assign(reinterpret_cast<const char*>(sources.data()),
               sources.size() * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR));
  return status;
}

NTSTATUS ControlPshedNmi(const ControlWords&, std::string*) { return PshedRetrieveNmiErrorInfo(); }

NTSTATUS ControlPshedCapabilities(const ControlWords&, std::string* data) {
  ULONG capabilities = 0;
  NTSTATUS status = PshedGetInjectionCapabilities(&capabilities);
  data->assign(reinterpret_cast<const char*>(&capabilities), sizeof capabilities);
  return status;
}

NTSTATUS ControlPshedInject(const ControlWords& w, std::string*) {
  return PshedInjectError(w.Number(1));
}

NTSTATUS ControlDebugger(const ControlWords& w, std::string*) {
  // Any word but "1", or none, passes false.
  SetKernelDebugger(w[1] == "1");
  return STATUS_SUCCESS;
}

NTSTATUS ControlBreakpoints(const ControlWords&, std::string* data) {
  *data = std::to_string(BreakpointCount());
  return STATUS_SUCCESS;
}

NTSTATUS ControlPool(const ControlWords& w, std::string* data) {
  // The loader names a driver's blocks by its image's host path: match the file name.
  const std::string& image = w[2];
  size_t count = 0;
  for (const PoolAllocation& a : OutstandingPool()) {
    // The tag arrives as a number, not as its characters, and is compared in ULONG width.
    if (a.tag != static_cast<ULONG>(w.Number(1))) continue;
    if (!image.empty()) {
      // Either kind of slash ends the directory part: "/drivers/foo.sys" gives "foo.sys", and a
      // name without a slash is used whole. With no image word, blocks of every module count.
      size_t slash = a.module.find_last_of("\\/");
      std::string file = slash == std::string::npos ? a.module : a.module.substr(slash + 1);
      if (strcasecmp(file.c_str(), image.c_str()) != 0) continue;
    }
    ++count;
  }
  *data = std::to_string(count);
  return STATUS_SUCCESS;
}

// The framework drivers' WMI blocks, one line each: id, GUID, instance name, MOF resource name and
// the image's host path, separated by tabs.
NTSTATUS ControlWmiBlocks(const ControlWords&, std::string* data) {
  for (const FxWmiBlock& b : FxWmiBlocks()) {
    const GUID& g = b.guid;
    char guid[40];
    // Thirty-six characters and the terminator fit the buffer; there are no braces.
    std::snprintf(guid, sizeof guid, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    std::string line = std::to_string(b.id) + "\t" + guid + "\t" + b.instance_name + "\t" +
                       b.mof_resource + "\t" + b.image;
    // Five fields need exactly four tabs. A tab inside a name would make five and shift the
    // columns for the reader, so the whole block is left out. The test runs before the line's own
    // newline is added.
    if (line.find('\n') != std::string::npos || std::count(line.begin(), line.end(), '\t') != 4)
      continue;  // a name this listing cannot carry
    *data += line + "\n";
  }
  return STATUS_SUCCESS;
}

// One block for a caller's buffer of the given size: its bytes, or the size it needs (decimal)
// with STATUS_BUFFER_TOO_SMALL.
NTSTATUS ControlWmiQuery(const ControlWords& w, std::string* data) {
  uint64_t capacity = w.Number(2);
  // The word count is checked because a missing capacity would pass for 0. The upper bound keeps
  // the cast to ULONG from turning 0x100000000 into 0.
  if (w.words.size() != 3 || capacity > 0xFFFFFFFFu) return STATUS_INVALID_PARAMETER;
  std::vector<uint8_t> block;
  ULONG needed = 0;
  NTSTATUS status = FxQueryWmiBlock(static_cast<uint32_t>(w.Number(1)),
                                    static_cast<ULONG>(capacity), &block, &needed);
  // The status tells the caller how to read the data: decimal text for this one, the block's bytes
  // otherwise.
  if (status == STATUS_BUFFER_TOO_SMALL)
    *data = std::to_string(needed);
  else
    data->assign(block.begin(), block.end());
  return status;
}

const std::map<std::string, ControlHandler>& ControlTable() {
  // Built on first use and never freed, so it stays valid while static objects are destroyed at
  // exit.
  static const auto* table = new std::map<std::string, ControlHandler>{
      {"nmi", ControlNmi},
      {"crash-dump", ControlCrashDump},
      {"query-stop", ControlQueryStop},
      {"query-remove", ControlQueryRemove},
      {"remove", ControlRemove},
      {"arrive", ControlArrive},
      {"power", ControlPower},
      {"pshed-registered", ControlPshedRegistered},
      {"pshed-sources", ControlPshedSources},
      {"pshed-nmi", ControlPshedNmi},
      {"pshed-capabilities", ControlPshedCapabilities},
      {"pshed-inject", ControlPshedInject},
      {"debugger", ControlDebugger},
      {"breakpoints", ControlBreakpoints},
      {"pool", ControlPool},
      {"wmi-blocks", ControlWmiBlocks},
      {"wmi-query", ControlWmiQuery},
  };
  return *table;
}

// The machine's NMI line in this process reaches this kernel (a model raising it runs here).
const bool g_nmi_line_installed = [] {
  sim::SetKernelNmiHandler([](int processors) {
    int claimed = 0;
    // The handler reports how many claimed the NMI: true, false, true gives 2.
    for (bool c : RaiseNmi(processors)) claimed += c ? 1 : 0;
    return claimed;
  });
  return true;
}();

}  // namespace

NTSTATUS RunKernelControl(const std::string& text, std::string* data) {
  ControlWords w;
  size_t at = 0;
  // "power\nfoo\n4\n" gives "power", "foo" and "4". Two newlines in a row give an empty word, so
  // later arguments keep their positions. Empty text gives no words, and the lookup below then
  // finds no handler.
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      return STATUS_INVALID_PARAMETER;  // every word ends with a newline
    w.words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  auto it = ControlTable().find(w[0]);
  if (it == ControlTable().end()) return STATUS_INVALID_DEVICE_REQUEST;
  (void)g_nmi_line_installed;
  return it->second(w, data);
}

}  // namespace winkernel
