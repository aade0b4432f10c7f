// Tagged pool: every allocation is recorded with its tag, type and the module that asked for it,
// so that a driver's unload can report what it left, and a block freed twice, freed with another
// tag or paged pool used above APC_LEVEL stops the system as the verifier would.
#include <cstdlib>
#include <cstring>

#include "kernel_internal.h"
#include "winplat/kernel_sim.h"

namespace winkernel {

namespace {

struct PoolBlock {
  size_t bytes;
  ULONG tag;
  POOL_TYPE type;
  std::string module;
};

struct PoolTable {
  std::mutex mutex;
  std::map<void*, PoolBlock> blocks;
};

PoolTable& Pool() {
  static PoolTable* table = new PoolTable;
  return *table;
}

bool IsPaged(POOL_TYPE type) { return (static_cast<int>(type) & 1) != 0; }

PVOID Allocate(POOL_TYPE type, SIZE_T bytes, ULONG tag, const void* caller, const char* call) {
  if (IsPaged(type) && CurrentIrql() > APC_LEVEL)
    VerifierStop(BAD_POOL_CALLER, std::string(call) + ": paged pool allocated at IRQL " +
                                      std::to_string(CurrentIrql()) + " (above APC_LEVEL)");
  if (Injected(call, nullptr) || Injected("ExAllocatePoolWithTag", nullptr)) return nullptr;
  if (!IsPaged(type)) EnsureRomGates();  // non-paged pool is where drivers copy ROM services
  void* p = std::calloc(1, bytes ? bytes : 1);
  if (!p) return nullptr;
  std::lock_guard<std::mutex> lock(Pool().mutex);
  Pool().blocks[p] = {bytes, tag, type, ModuleOf(caller)};
  return p;
}

void Free(PVOID p, const ULONG* tag, const char* call) {
  if (!p) VerifierStop(BAD_POOL_CALLER, std::string(call) + ": null pointer freed");
  PoolBlock block;
  {
    std::lock_guard<std::mutex> lock(Pool().mutex);
    auto it = Pool().blocks.find(p);
    if (it == Pool().blocks.end())
      VerifierStop(BAD_POOL_CALLER,
                   std::string(call) + ": pool freed twice, or a block that was never allocated");
    block = it->second;
    if (tag && *tag != block.tag)
      VerifierStop(BAD_POOL_CALLER, std::string(call) + ": pool allocated with tag '" +
                                        TagText(block.tag) + "' freed with tag '" + TagText(*tag) +
                                        "'");
    if (IsPaged(block.type) && CurrentIrql() > APC_LEVEL)
      VerifierStop(BAD_POOL_CALLER, std::string(call) + ": paged pool freed above APC_LEVEL");
    Pool().blocks.erase(it);
  }
  std::free(p);
}

}  // namespace

std::vector<PoolAllocation> OutstandingPool(const std::string& module) {
  std::vector<PoolAllocation> out;
  std::lock_guard<std::mutex> lock(Pool().mutex);
  for (const auto& [p, b] : Pool().blocks)
    if (module.empty() || b.module == module) out.push_back({b.module, b.tag, b.type, b.bytes});
  return out;
}

size_t PoolCountForTag(ULONG tag, const std::string& module) {
  size_t n = 0;
  for (const auto& a : OutstandingPool(module))
    if (a.tag == tag) ++n;
  return n;
}

bool InNonPagedPool(const void* p, size_t bytes) {
  std::lock_guard<std::mutex> lock(Pool().mutex);
  auto it = Pool().blocks.upper_bound(const_cast<void*>(p));
  if (it == Pool().blocks.begin()) return false;
  --it;
  auto start = reinterpret_cast<uintptr_t>(it->first), at = reinterpret_cast<uintptr_t>(p);
  return !IsPaged(it->second.type) && at >= start && at - start + bytes <= it->second.bytes;
}

// Whether `p` is a live pool block (for the loader's and framework's own checks).
bool IsPoolBlock(const void* p) {
  std::lock_guard<std::mutex> lock(Pool().mutex);
  return Pool().blocks.count(const_cast<void*>(p)) != 0;
}

}  // namespace winkernel

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
  return winkernel::Allocate(PoolType, NumberOfBytes, Tag, __builtin_return_address(0),
                             "ExAllocatePoolWithTag");
}

PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes) {
  return winkernel::Allocate(PoolType, NumberOfBytes, 0x656E6F4E /* "None" */,
                             __builtin_return_address(0), "ExAllocatePool");
}

void ExFreePoolWithTag(PVOID P, ULONG Tag) { winkernel::Free(P, &Tag, "ExFreePoolWithTag"); }

void ExFreePool(PVOID P) { winkernel::Free(P, nullptr, "ExFreePool"); }
