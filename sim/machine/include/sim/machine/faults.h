// Fault injection: a test makes a named platform call fail with a chosen error.
// Child processes inherit faults through SIM_FAULTS ("Api=error[@nth][,...]").
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// Makes `api` fail with `error`: on every call when nth is 0, else only on the nth call from now
// (1 = the next call).
void FailCall(const std::string& api, uint32_t error, int nth = 0);
void ClearFaults();

// True while a fault may be armed: before SIM_FAULTS was read, or with faults in the table. Every
// call of the platform layer asks, so the answer is a flag the caller reads itself.
extern std::atomic<bool> g_faults_armed;
std::optional<uint32_t> CheckArmedFault(const char* api);

// Called by the platform at the start of each call that can be made to fail.
inline std::optional<uint32_t> CheckFault(const char* api) {
  if (!g_faults_armed.load(std::memory_order_acquire)) return std::nullopt;
  return CheckArmedFault(api);
}

}  // namespace sim
