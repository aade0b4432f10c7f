// A process's side of the kernel's controls (kernel_controls.h): each control is one request on
// its own connection to the machine's kernel host.
#include "sim/machine/kernel_controls.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "sim/machine/clock.h"
#include "sim/machine/kernel_host.h"

namespace sim {

namespace kernel_control {

namespace {

constexpr uint32_t kNoSuchDevice = 0xC000000E;

// Ends each word with a newline, the last one included: {"nmi", "4"} becomes "nmi\n4\n".
std::string JoinControlWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + "\n";
  return text;
}

// Shared path of the device controls. Whatever data the host sends back is dropped; callers get
// the status alone.
uint32_t ServiceRequest(Machine& machine, const char* verb, const std::string& service,
                        const std::string& flag = {}) {
  // A newline inside the name would split it into two words on the wire, so such a name is refused
  // before connecting.
  if (service.empty() || service.find('\n') != std::string::npos) return kNoSuchDevice;
  std::vector<std::string> words{verb, service};
  // An empty flag adds no word at all, rather than a blank third line.
  if (!flag.empty()) words.push_back(flag);
  std::string data;
  return Request(machine, words, &data);
}

}  // namespace

// Returns the host's own code, or kKernelHostUnreachable when connecting, sending or receiving
// fails or the reply is not an answer. data must not be null; it may also carry content beside a
// nonzero code, which QueryWmiBlock relies on.
uint32_t Request(Machine& machine, const std::vector<std::string>& words, std::string* data) {
  data->clear();
  int fd = ConnectKernelHost(machine);
  if (fd < 0) return kKernelHostUnreachable;
  std::string text = JoinControlWords(words);
  // The id stays 0 because the connection carries a single request, leaving no answers to tell
  // apart.
  kernel_wire::Message m{kernel_wire::kMagic,
                         kernel_wire::kControl,
                         0,
                         0,
                         0,
                         0,
                         static_cast<uint32_t>(text.size()),
                         0};
  kernel_wire::Message answer{};
  bool answered;
  {
    Clock::BlockedScope blocked;  // the host's work may wait on the machine clock
    answered = kernel_wire::SendMessage(fd, m, text.data()) &&
               kernel_wire::ReceiveMessage(fd, &answer, data) &&
               answer.kind == kernel_wire::kAnswer;
  }
  ::close(fd);
  if (!answered) {
    // A receive that broke off midway may have resized or partly filled the buffer, so it is
    // emptied again.
    data->clear();
    return kKernelHostUnreachable;
  }
  return answer.code;
}

// The answer has one character per element, so "101" becomes true, false, true. A failed request
// gives an empty vector.
std::vector<bool> RaiseNmi(Machine& machine, int processors) {
  std::string data;
  if (Request(machine, {"nmi", std::to_string(processors)}, &data) != 0) return {};
  std::vector<bool> claimed;
  for (char c : data) claimed.push_back(c == '1');
  return claimed;
}

// Numbers travel as decimal text, so code 0x1E is sent as "30".
uint32_t SimulateCrashDump(Machine& machine, uint32_t code, const uint64_t (&parameters)[4],
                           int data_writes) {
  std::string data;
  return Request(machine,
                 {"crash-dump", std::to_string(code), std::to_string(parameters[0]),
                  std::to_string(parameters[1]), std::to_string(parameters[2]),
                  std::to_string(parameters[3]), std::to_string(data_writes)},
                 &data);
}

uint32_t QueryStopDevice(Machine& machine, const std::string& service) {
  return ServiceRequest(machine, "query-stop", service);
}

uint32_t QueryRemoveDevice(Machine& machine, const std::string& service, bool cancel_afterwards) {
  return ServiceRequest(machine, "query-remove", service, cancel_afterwards ? "cancel" : "");
}

uint32_t RemoveDevice(Machine& machine, const std::string& service, bool surprise) {
  return ServiceRequest(machine, "remove", service, surprise ? "surprise" : "");
}

uint32_t ArriveDevice(Machine& machine, const std::string& service) {
  return ServiceRequest(machine, "arrive", service);
}

// The state takes the flag's place, and since its text is never empty, state 0 is still sent, as
// "0".
uint32_t SetDevicePower(Machine& machine, const std::string& service, int device_power_state) {
  return ServiceRequest(machine, "power", service, std::to_string(device_power_state));
}

// A failed request, such as one with no host to reach, also reads as false.
bool PshedPluginRegistered(Machine& machine) {
  std::string data;
  return Request(machine, {"pshed-registered"}, &data) == 0 && data == "1";
}

// The answer holds fixed-size records back to back: 1944 bytes make two descriptors, and a shorter
// tail is left out. On failure the list is empty.
uint32_t PshedGetAllErrorSources(Machine& machine, uint32_t existing,
                                 std::vector<std::string>* descriptors) {
  constexpr size_t kDescriptorBytes = 972;
  std::string data;
  descriptors->clear();
  uint32_t status = Request(machine, {"pshed-sources", std::to_string(existing)}, &data);
  if (status != 0) return status;
  for (size_t at = 0; at + kDescriptorBytes <= data.size(); at += kDescriptorBytes)
    descriptors->push_back(data.substr(at, kDescriptorBytes));
  return status;
}

uint32_t PshedRetrieveNmiErrorInfo(Machine& machine) {
  std::string data;
  return Request(machine, {"pshed-nmi"}, &data);
}

uint32_t PshedGetInjectionCapabilities(Machine& machine, uint32_t* capabilities) {
  std::string data;
  uint32_t status = Request(machine, {"pshed-capabilities"}, &data);
  *capabilities = 0;
  // The bytes are copied only when exactly four arrived; otherwise the result stays 0, whatever
  // the status says.
  if (data.size() == sizeof(uint32_t)) std::memcpy(capabilities, data.data(), sizeof(uint32_t));
  return status;
}

uint32_t PshedInjectError(Machine& machine, uint64_t type) {
  std::string data;
  return Request(machine, {"pshed-inject", std::to_string(type)}, &data);
}

uint32_t SetKernelDebugger(Machine& machine, bool present) {
  std::string data;
  return Request(machine, {"debugger", present ? "1" : "0"}, &data);
}

// -1 means the request failed, which keeps it apart from a count of 0.
int BreakpointCount(Machine& machine) {
  std::string data;
  if (Request(machine, {"breakpoints"}, &data) != 0) return -1;
  return std::atoi(data.c_str());
}

int64_t PoolCountForTag(Machine& machine, uint32_t tag, const std::string& image) {
  std::string data;
  if (Request(machine, {"pool", std::to_string(tag), image}, &data) != 0) return -1;
  return std::atoll(data.c_str());
}

// The answer is text with one block per line and five tab-separated fields: a decimal id, then
// four strings.
uint32_t ListWmiBlocks(Machine& machine, std::vector<WmiBlockInfo>* blocks) {
  std::string data;
  blocks->clear();
  uint32_t status = Request(machine, {"wmi-blocks"}, &data);
  if (status != 0) return status;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find('\n', at);
    // The last line may come without its newline.
    if (end == std::string::npos) end = data.size();
    std::vector<std::string> fields;
    size_t from = at;
    // A tab belonging to a later line lies past end, and a search that finds none returns npos, so
    // both stop the loop. The text after the last tab is added below.
    for (size_t tab; (tab = data.find('\t', from)) < end; from = tab + 1)
      fields.push_back(data.substr(from, tab - from));
    fields.push_back(data.substr(from, end - from));
    // Moves on before the field check, so that skipping a line cannot repeat it forever.
    at = end + 1;
    if (fields.size() != 5) continue;
    blocks->push_back({static_cast<uint32_t>(std::strtoul(fields[0].c_str(), nullptr, 10)),
                       fields[1], fields[2], fields[3], fields[4]});
  }
  return status;
}

// On success data holds the block's content. When capacity is too small, data comes back empty and
// *needed holds the size to retry with.
uint32_t QueryWmiBlock(Machine& machine, uint32_t id, uint32_t capacity, std::string* data,
                       uint32_t* needed) {
  *needed = 0;
  uint32_t status =
      Request(machine, {"wmi-query", std::to_string(id), std::to_string(capacity)}, data);
  if (status == 0xC0000023) {  // STATUS_BUFFER_TOO_SMALL: the data is the size needed
    *needed = static_cast<uint32_t>(std::strtoul(data->c_str(), nullptr, 10));
    data->clear();
  }
  return status;
}

}  // namespace kernel_control

namespace {

struct KernelNmiLine {
  std::mutex mutex;
  KernelNmiHandler handler;
};

// Allocated once and never freed, so the mutex and handler remain usable while other static
// objects are destroyed at exit.
KernelNmiLine& NmiLine() {
  static auto* line = new KernelNmiLine;
  return *line;
}

}  // namespace

// Replaces any earlier handler; an empty one makes RaiseKernelNmi return -1 again.
void SetKernelNmiHandler(KernelNmiHandler handler) {
  std::lock_guard<std::mutex> lock(NmiLine().mutex);
  NmiLine().handler = std::move(handler);
}

int RaiseKernelNmi(int processors) {
  KernelNmiHandler handler;
  {
    std::lock_guard<std::mutex> lock(NmiLine().mutex);
    // The handler is copied so that it runs without the lock and may itself call
    // SetKernelNmiHandler without deadlock. One that is replaced meanwhile can therefore still
    // run.
    handler = NmiLine().handler;
  }
  return handler ? handler(processors) : -1;
}

}  // namespace sim
