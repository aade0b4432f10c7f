// The display driver's offscreen heap against a plain best-fit allocator in the same run: the same
// seeded sequence of mixed bitmap sizes (16 x 16 to 256 x 256 at 4 bytes per pixel) allocated and
// freed in a shuffled order over 8 MB of video memory, as the graphics engine creates and deletes
// device bitmaps (goal: no slower than the plain allocator).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "v310rkd.h"

namespace {

constexpr ULONG kMemory = 8u << 20;
constexpr int kLive = 64;  // bitmaps alive at once

struct Request {
  ULONG width, height;
  int frees;  // which live bitmap makes room before the next allocation
};

std::vector<Request> Requests() {
  std::mt19937 random(2026);
  std::uniform_int_distribution<ULONG> side(16, 256);
  std::uniform_int_distribution<int> slot(0, kLive - 1);
  std::vector<Request> requests(4096);
  for (Request& r : requests) r = {side(random), side(random), slot(random)};
  return requests;
}

// A device whose heap covers 8 MB beyond a 1024 x 768 x 32 desktop (no hardware behind it).
struct BenchDevice {
  std::unique_ptr<DvPdev> pdev = std::make_unique<DvPdev>();
  std::unique_ptr<VIDEO_PRIV_SHARED_BLOCK> shared = std::make_unique<VIDEO_PRIV_SHARED_BLOCK>();
  std::vector<UCHAR> memory = std::vector<UCHAR>(kMemory);
  BenchDevice() {
    std::memset(pdev.get(), 0, sizeof(DvPdev));
    std::memset(shared.get(), 0, sizeof(VIDEO_PRIV_SHARED_BLOCK));
    DvPdev* p = pdev.get();
    p->shared = shared.get();
    p->bytes_pp = 4;
    p->bitmap_pitch = 1024;
    p->bitmap_height = kMemory / 4096;
    p->pitch = 4096;
    p->desktop_width = 1024;
    p->desktop_height = 768;
    p->bitmap_format = BMF_32BPP;
    p->frame_buffer = p->heap_start = memory.data();
    p->hw.video_memory = kMemory;
    p->hw.largest_width = 1024;
    if (!InitSurfaceHeap(p)) std::abort();
  }
  ~BenchDevice() { ReleaseSurfaceHeap(pdev.get()); }
};

void BM_DisplayHeapMixedBitmaps(benchmark::State& state) {
  BenchDevice device;
  DvSurfaceHeap* heap = &device.pdev->heap.heap;
  const std::vector<Request> requests = Requests();
  std::vector<DvOffscreenBitmap*> live(kLive, nullptr);
  int64_t refused = 0;
  for (auto _ : state) {
    for (const Request& r : requests) {
      DvOffscreenBitmap*& slot = live[static_cast<size_t>(r.frees)];
      FreeOffscreenBitmap(slot);
      slot = HeapAllocateBitmap(heap, r.width, r.height, 0, kHeapNeverEvict);
      refused += slot == nullptr;
      benchmark::DoNotOptimize(slot);
    }
  }
  for (DvOffscreenBitmap*& b : live) FreeOffscreenBitmap(b);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(requests.size()));
  state.counters["refused"] = benchmark::Counter(static_cast<double>(refused),
                                                 benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DisplayHeapMixedBitmaps);

// The reference: best fit over a size-ordered map of free blocks, merged by address on free.
class BestFit {
 public:
  explicit BestFit(ULONG size) { Insert(0, size); }
  // The block's start, or ~0 when nothing fits.
  ULONG Allocate(ULONG size) {
    auto it = by_size_.lower_bound(size);
    if (it == by_size_.end()) return ~0u;
    const ULONG start = it->second, have = it->first;
    by_size_.erase(it);
    by_start_.erase(start);
    if (have - size > 63)
      Insert(start + size, have - size);
    else
      size = have;
    used_[start] = size;
    return start;
  }
  void Free(ULONG start) {
    auto u = used_.find(start);
    if (u == used_.end()) return;
    ULONG size = u->second;
    used_.erase(u);
    auto next = by_start_.find(start + size);
    if (next != by_start_.end()) {
      size += next->second;
      Erase(next->first, next->second);
    }
    auto previous = by_start_.lower_bound(start);
    if (previous != by_start_.begin()) {
      --previous;
      if (previous->first + previous->second == start) {
        start = previous->first;
        size += previous->second;
        Erase(previous->first, previous->second);
      }
    }
    Insert(start, size);
  }

 private:
  void Insert(ULONG start, ULONG size) {
    by_size_.emplace(size, start);
    by_start_[start] = size;
  }
  void Erase(ULONG start, ULONG size) {
    auto range = by_size_.equal_range(size);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == start) {
        by_size_.erase(it);
        break;
      }
    by_start_.erase(start);
  }
  std::multimap<ULONG, ULONG> by_size_;
  std::map<ULONG, ULONG> by_start_;
  std::map<ULONG, ULONG> used_;
};

void BM_ReferenceBestFit(benchmark::State& state) {
  const std::vector<Request> requests = Requests();
  BestFit heap(kMemory - 1024 * 768 * 4);
  std::vector<ULONG> live(kLive, ~0u);
  int64_t refused = 0;
  for (auto _ : state) {
    for (const Request& r : requests) {
      ULONG& slot = live[static_cast<size_t>(r.frees)];
      if (slot != ~0u) heap.Free(slot);
      // The same bytes the heap takes: pitch raised to 32 pixels, room for a 256-byte alignment.
      slot = heap.Allocate(4 * ((r.width + 31) & ~31u) * r.height + 255);
      refused += slot == ~0u;
      benchmark::DoNotOptimize(slot);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(requests.size()));
  state.counters["refused"] = benchmark::Counter(static_cast<double>(refused),
                                                 benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReferenceBestFit);

}  // namespace

BENCHMARK_MAIN();
