// Module slot 4: the queue-pair 10 GbE family. The entry operations are the library's generic ones
// over this description: the family's device test (krosk_i.cpp), the MAC type 0x40001 for every
// device of the slot, the open, and the family's product names.
#include "hwq_module.h"
#include "krosk_module.h"

namespace {

// This slot's table ends with one of its product rows, which serves as its fallback.
const HWQ_BRANDING_ROW kBranding[] = {
    {0x1678, 0x0110, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik 10 Gigabit Queue-Pair Server Adapter", ""},
    {0x1678, 0x0100, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik 10 Gigabit Queue-Pair Adapter", ""},
};

constexpr HWQ_MODULE_FAMILY kFamily = {
    /*Slot=*/4,
    /*IsDeviceSupported=*/_HwqKroskIsDeviceSupported,
    /*GetMacTypeFromPci=*/nullptr,
    /*ConstantMacType=*/0x40001,
    /*InitializeAdapter=*/_HwqKroskInitializeAdapter,
    /*IsVirtualDevice=*/nullptr,
    /*VirtInitializeAdapter=*/nullptr,
    /*GetVirtualDeviceInformation=*/nullptr,
    /*MatchVirtualFunctionsByOwningSlot=*/false,
    kBranding,
    sizeof(kBranding) / sizeof(kBranding[0]),
};

}  // namespace

extern "C" const ModuleEntryPoints Module4EntryPoints = HwqMakeModuleEntryPoints<kFamily>();
