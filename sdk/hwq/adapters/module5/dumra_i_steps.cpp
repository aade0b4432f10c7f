// The life-cycle steps that other parts of the module carry out, as the slot fill registered
// them. Every open fills the slots, so several threads may register at once: the steps are
// atomic.
#include <atomic>

#include "dumra_module.h"

namespace {

std::atomic<DUMRA_RING_SETUP> g_dumra_ring_setup{nullptr};
std::atomic<DUMRA_LINK_DEFAULTS> g_dumra_link_defaults{nullptr};

}  // namespace

extern "C" {

void _HwqDumraSetRingSetup(DUMRA_RING_SETUP Setup) {
  g_dumra_ring_setup.store(Setup, std::memory_order_release);
}

void _HwqDumraSetLinkDefaultsStep(DUMRA_LINK_DEFAULTS Step) {
  g_dumra_link_defaults.store(Step, std::memory_order_release);
}

DUMRA_RING_SETUP _HwqDumraRingSetup(void) {
  return g_dumra_ring_setup.load(std::memory_order_acquire);
}

DUMRA_LINK_DEFAULTS _HwqDumraLinkDefaultsStep(void) {
  return g_dumra_link_defaults.load(std::memory_order_acquire);
}

}  // extern "C"
