/*
 * Makes named calls fail on purpose, for faults set by FailCall or listed in SIM_FAULTS. The table
 * loads the variable once, on first use, and CheckArmedFault looks up each call in it.
 */
#include "sim/machine/faults.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "sim/machine/ini.h"

namespace sim {

// Starts true because the environment has not been looked at yet; Update clears it once that is
// done and no fault is left.
std::atomic<bool> g_faults_armed{true};

namespace {

struct Fault {
  uint32_t error;
  int nth;  // 0: always
  int calls = 0;
};

struct FaultTable {
  std::mutex mutex;
  std::map<std::string, Fault, std::less<>> faults;  // found by the caller's name, uncopied
  bool loaded_env = false;
  void Update() { g_faults_armed.store(!loaded_env || !faults.empty(), std::memory_order_release); }
};

FaultTable& Faults() {
  static FaultTable table;
  return table;
}

// An item X=5@3 makes the third call of X fail with 5; X=5 makes each call fail. Needs the table's
// mutex.
void LoadEnvLocked(FaultTable& t) {
  if (t.loaded_env) return;
  t.loaded_env = true;
  const char* env = std::getenv("SIM_FAULTS");
  if (!env) return;
  std::stringstream ss(env);
  std::string item;
  while (std::getline(ss, item, ',')) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string rest = item.substr(eq + 1);
    int nth = 0;
    size_t at = rest.find('@');
    if (at != std::string::npos) {
      nth = static_cast<int>(ParseNumber(rest.substr(at + 1)).value_or(0));
      rest = rest.substr(0, at);
    }
    if (auto error = ParseNumber(rest))
      t.faults[item.substr(0, eq)] = Fault{static_cast<uint32_t>(*error), nth};
  }
}

}  // namespace

void FailCall(const std::string& api, uint32_t error, int nth) {
  auto& t = Faults();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Loaded first, so that this fault replaces one from the environment.
  LoadEnvLocked(t);
  t.faults[api] = Fault{error, nth};
  t.Update();
}

void ClearFaults() {
  auto& t = Faults();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Counts as loaded, or the next check would bring the environment's faults back.
  t.loaded_env = true;
  t.faults.clear();
  t.Update();
}

std::optional<uint32_t> CheckArmedFault(const char* api) {
  auto& t = Faults();
  std::lock_guard<std::mutex> lock(t.mutex);
  LoadEnvLocked(t);
  t.Update();
  if (t.faults.empty()) return std::nullopt;
  auto it = t.faults.find(api);
  if (it == t.faults.end()) return std::nullopt;
  Fault& f = it->second;
  if (f.nth == 0) return f.error;
  if (++f.calls == f.nth) {
    uint32_t error = f.error;
    t.faults.erase(it);
    t.Update();
    return error;
  }
  return std::nullopt;
}

}  // namespace sim
