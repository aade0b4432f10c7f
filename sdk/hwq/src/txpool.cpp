// The adapter's transmit buffer pool: DMA buffers handed to transmit queues with use counts.
// Take, reference and release run under the pool's spin lock, so the engines of several queues
// may share one pool; allocation, free and reset take no lock.
#include "txpool.h"

#include <cstring>

#include "hwq_internal.h"

namespace {

// Hands out DMA buffers by index from an array kept in the adapter structure. Allocation must come
// first; a queue then takes a buffer, may add references, and releases it once per use until the
// count is back at 0 and the buffer is free again. The owner field ties a buffer to the queue that
// took it, so another queue's reference or release is refused. Freeing and resetting ignore use
// counts, so the queues must be idle by then.
constexpr uint32_t kKeptAfterPartialFailure = 8;

// Gives back every buffer of the pool; the entry array stays.
void FreeBuffers(HWQ_ADAPTER_STRUCTURE* adapter) {
  HWQ_TX_BUFFER_POOL& pool = adapter->TransmitBufferPool;
  if (pool.Entries == nullptr) return;
  for (uint32_t i = 0; i < pool.Count; ++i) {
    if (pool.Entries[i].VirtualAddress != nullptr) {
      HwqFreeDeviceDma(adapter, pool.Entries[i].VirtualAddress, __FILE__, __LINE__);
    }
    // Clearing the entry drops the freed address, so a second pass over the same array frees
    // nothing twice. The pool's count stays, because allocation still compares against it.
    pool.Entries[i] = {};
  }
}

void FreeEntries(HWQ_ADAPTER_STRUCTURE* adapter) {
  HWQ_TX_BUFFER_POOL& pool = adapter->TransmitBufferPool;
  // The buffers go first, since their addresses are read from the entry array that is freed next.
  FreeBuffers(adapter);
  HwqFreeMemory(pool.Entries, __FILE__, __LINE__);
  pool.Entries = nullptr;
  pool.Count = 0;
  pool.NextIndex = 0;
}

bool Owns(const HWQ_TX_BUFFER& buffer, uint32_t queue) {
  // Owners are stored as queue + 1, which keeps 0 for "no owner": queue 0 is stored as 1 and does
  // not match a free buffer.
  return buffer.Owner == queue + 1;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqGenericGetTransmitResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                      uint32_t* Count) {
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t descriptors = 0;
  HWQ_STATUS status = HwqGetTransmitDescriptorCountOnQueue(Handle, Queue, &descriptors);
  if (status != HWQ_SUCCESS) return status;
  // With 100 free descriptors and 40 free buffers the answer is 40. The number is a snapshot and
  // reserves nothing.
  const uint32_t buffers = _HwqGetFreeTransmitBufferCount(Handle);
  *Count = descriptors < buffers ? descriptors : buffers;
  return HWQ_SUCCESS;
}

// An entry array that already exists holds at least the pool's count of entries: it serves a
// request of that many buffers or fewer, and a larger request gets a new array. The buffers it
// still holds are given back first, so a second allocation neither overruns nor leaks.
HWQ_STATUS _HwqAllocateTransmitBuffers(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Count,
                                       uint32_t BufferSize, uint32_t Alignment) {
  if (Adapter == nullptr || Count == 0) return HWQ_INVALID_PARAMETER;
  // The byte size is computed in 32 bits; a larger count would wrap and give an array shorter than
  // the loop below fills. The test comes before the old pool is touched, so a refused request
  // leaves it intact.
  if (Count > UINT32_MAX / sizeof(HWQ_TX_BUFFER)) return HWQ_RESOURCE_ALLOCATION_FAILED;
  HWQ_TX_BUFFER_POOL& pool = Adapter->TransmitBufferPool;
  uint32_t entries = Count;
  if (pool.Entries != nullptr) {
    FreeBuffers(Adapter);
    if (Count <= pool.Count) {
      // The whole old array gets cleared, not just the part in use: with 64 entries present and 16
      // requested, 64 are zeroed and 16 filled.
      entries = pool.Count;
    } else {
      // The buffers are already gone and their entries cleared, so this releases just the array
      // and sets the pointer to null, which makes the next step allocate a new one.
      FreeEntries(Adapter);
    }
  }
  if (pool.Entries == nullptr) {
    pool.Entries = static_cast<HWQ_TX_BUFFER*>(HwqAllocateMemory(
        Count * static_cast<uint32_t>(sizeof(HWQ_TX_BUFFER)), __FILE__, __LINE__));
    if (pool.Entries == nullptr) {
      pool.Count = 0;
      pool.NextIndex = 0;
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
  }
  memset(pool.Entries, 0, entries * sizeof(HWQ_TX_BUFFER));

  uint32_t made = 0;
  for (; made < Count; ++made) {
    uint64_t physical = 0;
    void* address =
        HwqAllocateDeviceDma(Adapter, BufferSize, Alignment, &physical, __FILE__, __LINE__);
    // Stopping at the first failure keeps the filled entries contiguous from 0, so the number made
    // can serve as the pool's count.
    if (address == nullptr) break;
    pool.Entries[made].PhysicalAddress = physical;
    pool.Entries[made].VirtualAddress = address;
    HwqSetDmaMemory(address, 0, BufferSize);
  }
  // The count must be set before the failure path below, because freeing walks exactly this many
  // entries.
  pool.Count = made;
  pool.NextIndex = 0;
  pool.BufferSize = BufferSize;
  if (made == Count) return HWQ_SUCCESS;

  HwqDebugPrint(0x200000, "_HwqAllocateTransmitBuffers: Buffer allocation Failed\n");
  // Of 64 requested buffers, 20 made are kept and reported as partial, while 5 made are all given
  // back. A small request that is fully met, say 4 of 4, has already returned success above.
  if (made >= kKeptAfterPartialFailure) {
    HwqDebugPrint(0x200000,
                  "_HwqAllocateTransmitBuffers: Buffer allocation partially failed. Only allocated "
                  "%d buffers\n",
                  made);
    return HWQ_RESOURCE_ALLOCATION_PARTIAL;
  }
  FreeEntries(Adapter);
  return HWQ_RESOURCE_ALLOCATION_FAILED;
}

HWQ_STATUS _HwqFreeTransmitBuffers(HWQ_ADAPTER_STRUCTURE* Adapter) {
  // Without an adapter there is nothing to free, so this counts as success, unlike in the other
  // calls that return a status.
  if (Adapter == nullptr) return HWQ_SUCCESS;
  HwqDebugPrint(0x200000, "_HwqFreeTransmitBuffers Freeing TX buffers.\n");
  HWQ_TX_BUFFER_POOL& pool = Adapter->TransmitBufferPool;
  FreeEntries(Adapter);
  HwqFreeMemory(pool.BlastRecord, __FILE__, __LINE__);
  pool.BlastRecord = nullptr;
  return HWQ_SUCCESS;
}

uint32_t _HwqGetFreeTransmitBuffer(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Queue) {
  if (Adapter == nullptr) return HWQ_NO_TX_BUFFER;
  HWQ_TX_BUFFER_POOL& pool = Adapter->TransmitBufferPool;
  HwqAcquireSpinLock(&pool.Lock);
  uint32_t found = HWQ_NO_TX_BUFFER;
  if (pool.Entries != nullptr && pool.Count > 0) {
    // The search starts at the stored position and wraps: with 4 buffers and start 3 it tries 3,
    // 0, 1, 2. A position outside the pool falls back to 0.
    const uint32_t start = pool.NextIndex < pool.Count ? pool.NextIndex : 0;
    for (uint32_t step = 0; step < pool.Count; ++step) {
      const uint32_t index = (start + step) % pool.Count;
      if (pool.Entries[index].UseCount == 0) {
        // Count and owner are set under the lock that covered the search, so two queues cannot
        // take the same buffer.
        pool.Entries[index].UseCount = 1;
        pool.Entries[index].Owner = Queue + 1;
        found = index;
        break;
      }
    }
    // The search start moves on by one whichever buffer was found.
    if (found != HWQ_NO_TX_BUFFER) pool.NextIndex = (start + 1) % pool.Count;
  }
  HwqReleaseSpinLock(&pool.Lock);
  return found;
}

HWQ_STATUS _HwqReferenceTransmitBuffer(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Index,
                                       uint32_t Queue) {
  if (Adapter == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_TX_BUFFER_POOL& pool = Adapter->TransmitBufferPool;
  HwqAcquireSpinLock(&pool.Lock);
  HWQ_STATUS status = HWQ_INVALID_PARAMETER;
  // A free buffer has owner 0 and fails the owner test, so a reference can extend a use but not
  // begin one.
  if (pool.Entries != nullptr && Index < pool.Count && Owns(pool.Entries[Index], Queue)) {
    ++pool.Entries[Index].UseCount;
    status = HWQ_SUCCESS;
  }
  HwqReleaseSpinLock(&pool.Lock);
  return status;
}

// Each holder needs its own copy of the index, since a successful release overwrites the variable.
// Releasing again through that variable fails the range test; a failed release leaves it
// unchanged.
HWQ_STATUS _HwqReleaseTransmitBuffer(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t* Index,
                                     uint32_t Queue) {
  if (Adapter == nullptr || Index == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_TX_BUFFER_POOL& pool = Adapter->TransmitBufferPool;
  HwqAcquireSpinLock(&pool.Lock);
  HWQ_STATUS status = HWQ_INVALID_PARAMETER;
  const uint32_t index = *Index;
  if (pool.Entries != nullptr && pool.Count > 0 && index < pool.Count &&
      Owns(pool.Entries[index], Queue) && pool.Entries[index].UseCount > 0) {
    HWQ_TX_BUFFER& buffer = pool.Entries[index];
    // The owner stays while uses remain: going from 2 to 1 keeps it, going from 1 to 0 clears it
    // and frees the buffer.
    if (--buffer.UseCount == 0) buffer.Owner = 0;
    *Index = HWQ_NO_TX_BUFFER;
    status = HWQ_SUCCESS;
  }
  HwqReleaseSpinLock(&pool.Lock);
  return status;
}

// Makes all buffers free but keeps their memory. Indexes handed out earlier are void afterwards:
// releasing one fails the owner test, unless the same queue has since taken that buffer again.
HWQ_STATUS _HwqResetTransmitBuffers(HWQ_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_TX_BUFFER_POOL& pool = Adapter->TransmitBufferPool;
  if (pool.Entries == nullptr || pool.Count == 0) return HWQ_ADAPTER_START_REQUIRED;
  for (uint32_t i = 0; i < pool.Count; ++i) {
    pool.Entries[i].UseCount = 0;
    pool.Entries[i].Owner = 0;
  }
  pool.NextIndex = 0;
  return HWQ_SUCCESS;
}

// Counts without the lock, so the result can be outdated at once; a later take may still find no
// buffer.
uint32_t _HwqGetFreeTransmitBufferCount(HWQ_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) return 0;
  const HWQ_TX_BUFFER_POOL& pool = Adapter->TransmitBufferPool;
  uint32_t free = 0;
  if (pool.Entries != nullptr) {
    for (uint32_t i = 0; i < pool.Count; ++i) {
      if (pool.Entries[i].UseCount == 0) ++free;
    }
  }
  return free;
}

}  // extern "C"
