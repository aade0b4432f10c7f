// The 40 GbE shared code's operating-system layer: every register access, delay, allocation and
// trace goes through the library core with the record's adapter handle.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dumra_api.h"
#include "hwq_adapter_services.h"

extern "C" {

uint32_t dumra_rd32(dumra_hw* hw, uint32_t reg) {
  return HwqReadMacRegister(hw->back, reg);
}

// The write's result is dropped, so shared code cannot learn from this call that a register write
// failed.
void dumra_wr32(dumra_hw* hw, uint32_t reg, uint32_t value) {
  (void)HwqWriteMacRegister32(hw->back, reg, value);
}

void dumra_usec_delay(uint32_t microseconds) {
  HwqDelayMicroseconds(microseconds);
}

void dumra_msec_delay(uint32_t milliseconds) {
  HwqDelayMilliseconds(milliseconds);
}

// The unnamed argument is ignored. `mem` is filled only on success, so after an error it still
// holds what the caller put there.
int32_t dumra_alloc_dma_memory(dumra_hw* hw, dumra_dma_mem* mem, uint32_t, uint32_t size,
                               uint32_t alignment) {
  if (size == 0 || hw == nullptr || hw->back == nullptr || mem == nullptr) return DUMRA_ERR_PARAM;
  uint64_t physical = 0;
  void* va = HwqAllocateDeviceDma(hw->back, size, alignment, &physical, __FILE__, __LINE__);
  if (va == nullptr) return DUMRA_ERR_NO_MEMORY;
  mem->va = va;
  mem->pa = physical;
  mem->size = size;
  return 0;
}

// Clearing the record makes a second free harmless: va is then null, nothing is released and the
// call still returns 0.
int32_t dumra_free_dma_memory(dumra_hw* hw, dumra_dma_mem* mem) {
  if (mem == nullptr || hw == nullptr || hw->back == nullptr) return DUMRA_ERR_PARAM;
  if (mem->va != nullptr) HwqFreeDeviceDma(hw->back, mem->va, __FILE__, __LINE__);
  std::memset(mem, 0, sizeof(*mem));
  return 0;
}

int32_t dumra_alloc_memory(dumra_hw* hw, dumra_virt_mem* mem, uint32_t size) {
  if (size == 0 || hw == nullptr || hw->back == nullptr || mem == nullptr) return DUMRA_ERR_PARAM;
  void* va = HwqAllocateMemory(size, __FILE__, __LINE__);
  if (va == nullptr) return DUMRA_ERR_NO_MEMORY;
  mem->va = va;
  mem->size = size;
  return 0;
}

int32_t dumra_free_memory(dumra_hw* hw, dumra_virt_mem* mem) {
  if (mem == nullptr || hw == nullptr || hw->back == nullptr) return DUMRA_ERR_PARAM;
  if (mem->va != nullptr) HwqFreeMemory(mem->va, __FILE__, __LINE__);
  std::memset(mem, 0, sizeof(*mem));
  return 0;
}

// Direction 0 is ordinary memory and may overlap; 1 copies to DMA memory, 2 within it and 3 from
// it. Another direction, or a null pointer, silently copies nothing.
void dumra_copy_memory(void* destination, const void* source, uint32_t size, uint32_t direction) {
  if (destination == nullptr || source == nullptr) return;
  switch (direction) {
    case 0:
      std::memmove(destination, source, size);
      break;
    case 1:
      HwqCopyToDmaMemory(destination, source, size);
      break;
    case 2:
      HwqCopyBetweenDmaMemory(destination, source, size);
      break;
    case 3:
      HwqCopyFromDmaMemory(destination, source, size);
      break;
    default:
      break;
  }
}

// Kind 0 is ordinary memory and 1 is DMA memory; another kind leaves the memory unchanged.
void dumra_set_memory(void* pointer, uint8_t value, uint32_t size, uint32_t kind) {
  if (pointer == nullptr) return;
  if (kind == 0) {
    std::memset(pointer, value, size);
  } else if (kind == 1) {
    HwqSetDmaMemory(pointer, value, size);
  }
}

// These four do nothing, so code between acquire and release gets no mutual exclusion from them.
void dumra_lock_init(dumra_spinlock*) {}
void dumra_lock_acquire(dumra_spinlock*) {}
void dumra_lock_release(dumra_spinlock*) {}
void dumra_lock_destroy(dumra_spinlock*) {}

// The record and the mask are ignored, so no message is filtered here. Text beyond 511 characters
// is cut off.
void dumra_debug_print(dumra_hw*, uint32_t, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not taken for a format
  // again.
  HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s", text);
}

}  // extern "C"
