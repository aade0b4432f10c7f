// Module slot 1: the 10/100 family. The entry operations are the library's generic ones over
// this description; until the family module is built its device test is absent and the slot
// supports no device.
//
// The family plugs in here: device test _HwqPindroIsDeviceSupported, MAC type from
// _HwqPindroLookupDeviceId (0x10011, or 0x10000 + revision), opening HwqPindroInitializeAdapter.
#include "hwq_module.h"

namespace {

// The family's product rows come before the fallback row.
const HWQ_BRANDING_ROW kBranding[] = {
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0, "Unknown Device", ""},
};

constexpr HWQ_MODULE_FAMILY kFamily = {
    /*Slot=*/1,
    /*IsDeviceSupported=*/nullptr,
    /*GetMacTypeFromPci=*/nullptr,
    /*ConstantMacType=*/0,
    /*InitializeAdapter=*/nullptr,
    /*IsVirtualDevice=*/nullptr,
    /*VirtInitializeAdapter=*/nullptr,
    /*GetVirtualDeviceInformation=*/nullptr,
    /*MatchVirtualFunctionsByOwningSlot=*/false,
    kBranding,
    sizeof(kBranding) / sizeof(kBranding[0]),
};

}  // namespace

extern "C" const ModuleEntryPoints Module1EntryPoints = HwqMakeModuleEntryPoints<kFamily>();
