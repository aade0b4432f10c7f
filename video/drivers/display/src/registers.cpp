// Register access to the chip and the one bounded wait every engine wait goes through.
#include <atomic>
#include <cstring>

#include "v310rkd.h"

namespace {
// Polls before an engine wait gives up: far beyond any engine operation, so a wait that ends on
// it means the engine is stuck (the caller fails its operation instead of hanging). After the
// quick polls the wait lets other threads run between polls: the miniport's interrupt handler
// may be what it waits for.
constexpr ULONG kDvQuickPolls = 1000000;
constexpr ULONG kDvYieldingPolls = 4000000;
}  // namespace

// A locked OR to a stack word: a full barrier that orders the register stores around it.
void DvBarrier() {
  std::atomic<int32_t> word{0};
  word.fetch_or(0, std::memory_order_seq_cst);
}

ULONG DvRead32(const DvPdev* pdev, ULONG offset) {
  return *reinterpret_cast<const volatile ULONG*>(pdev->registers + offset);
}

void DvWrite32(DvPdev* pdev, ULONG offset, ULONG value) {
  *reinterpret_cast<volatile ULONG*>(pdev->registers + offset) = value;
  DvBarrier();
}

void DvWrite8(DvPdev* pdev, ULONG offset, UCHAR value) {
  pdev->registers[offset] = value;
  DvBarrier();
}

BOOL DvWaitFor(BOOL (*ready)(void* context), void* context) {
  for (ULONG i = 0; i < kDvQuickPolls; ++i)
    if (ready(context)) return TRUE;
  for (ULONG i = 0; i < kDvYieldingPolls; ++i) {
    DvYield();
    if (ready(context)) return TRUE;
  }
  return FALSE;
}

namespace {
struct FifoWait {
  DvPdev* pdev;
  ULONG entries;
};
}  // namespace

BOOL DvWaitFifo(DvPdev* pdev, ULONG entries) {
  FifoWait w{pdev, entries};
  return DvWaitFor(
      [](void* c) -> BOOL {
        auto* f = static_cast<FifoWait*>(c);
        return (DvRead32(f->pdev, 0x1E10) & 0xFF) >= f->entries;
      },
      &w);
}

BOOL DvWaitEngineIdle(DvPdev* pdev) {
  return DvWaitFor(
      [](void* c) -> BOOL {
        return (DvRead32(static_cast<DvPdev*>(c), 0x1E14) & (1u << 16)) == 0;
      },
      pdev);
}
