// How many diagnostic transmit and receive queues an adapter gets, by library MAC id.
#include "belmu_i.h"

namespace {

// Chipset parts that run a single queue each way.
bool IsSingleQueueDevice(uint16_t device) {
  return device == 0x10DF || device == 0x10EB || device == 0x10EA || device == 0x1525;
}

// H119 and H120 run two queues only with a PHY whose page 0x308 register 0x13 shows the
// two-queue strapping.
uint32_t H119QueueCount(HWQ_ADAPTER_HANDLE adapter, uint32_t flags) {
  if ((flags & BELMU_INIT_FULL) == 0) return 1;
  if (BelmuHw(adapter)->phy.type == sorvel_phy_p104) return 1;
  uint16_t value = 0;
  if (HwqReadPhyRegister16Ex(adapter, 0x308, 0x13, &value) != HWQ_SUCCESS) return 1;
  return value == 0x3C7 || value == 0x1FF ? 2 : 1;
}

}  // namespace

extern "C" {

void _HwqBelmuSetQueueCounts(HWQ_ADAPTER_HANDLE Adapter, uint32_t InitFlags) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Adapter);
  const uint32_t id = BelmuId(Adapter);
  const uint16_t device = context->Hw.device_id;
  uint32_t tx = 1, rx = 1;
  if (id == BELMU_ID_H119 || id == BELMU_ID_H120) {
    tx = rx = H119QueueCount(Adapter, InitFlags);
  } else if (id >= 20 && id <= 59) {
    const bool single = IsSingleQueueDevice(device);
    tx = single ? 1 : 2;
    const bool two_rx = id == BELMU_ID_G116 || id == BELMU_ID_H121 || id == BELMU_ID_H122 ||
                        id == BELMU_ID_H123 || id == BELMU_ID_H124 || id == BELMU_ID_H125;
    rx = two_rx && !single ? 2 : 1;
  } else if (id == BELMU_ID_G126 || id == BELMU_ID_G131) {
    tx = rx = 4;
  } else if (id == BELMU_ID_G127) {
    tx = rx = 16;
  } else if (id == BELMU_ID_G128 || id == BELMU_ID_G129 || id == BELMU_ID_G130) {
    tx = rx = 8;
  } else if (id == BELMU_ID_G132) {
    tx = rx = 2;
  }
  context->TransmitQueueCount = tx;
  context->ReceiveQueueCount = rx;
}

}  // extern "C"
