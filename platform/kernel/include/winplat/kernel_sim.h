// What the simulated machine and the tests ask of the kernel beyond a driver's calls: verifier
// stops, pool bookkeeping, the events that hardware and firmware raise (NMIs, bug checks), and
// Plug and Play requests that the system would send. Drivers never include this header.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ntddk.h"

namespace winkernel {

// Called with the stop code and its text before the system stops; a test's handler may throw to
// end the test case instead (the default writes the text to standard error and aborts).
using VerifierHandler = std::function<void(ULONG code, const std::string& text)>;
void SetVerifierHandler(VerifierHandler handler);

// Pool still allocated, by the module that allocated it (an image path, as the loader names
// drivers; empty: every module).
struct PoolAllocation {
  std::string module;
  ULONG tag = 0;
  POOL_TYPE type = NonPagedPool;
  size_t bytes = 0;
};
std::vector<PoolAllocation> OutstandingPool(const std::string& module = "");
// Allocations per tag of a module: "CORE" -> count.
size_t PoolCountForTag(ULONG tag, const std::string& module = "");

}  // namespace winkernel
