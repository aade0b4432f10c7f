// Fault injection: a test makes a named platform call fail with a chosen error.
// Child processes inherit faults through SIM_FAULTS ("Api=error[@nth][,...]").
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// Makes `api` fail with `error`: on every call when nth is 0, else only on the nth call from now
// (1 = the next call).
void FailCall(const std::string& api, uint32_t error, int nth = 0);
void ClearFaults();
// Called by the platform at the start of each call that can be made to fail.
std::optional<uint32_t> CheckFault(const char* api);

}  // namespace sim
