// Module slot 3: the 10 GbE family. The entry operations are the library's generic ones over
// this description; until the family module is built its device test is absent and the slot
// supports no device.
//
// The family plugs in here: device test _HwqTarvoIsDeviceSupported, MAC type
// _HwqTarvoGetMacTypeFromPci, opening _HwqTarvoInitializeAdapter or, for a virtual function,
// _HwqTarvoVirtInitializeAdapter
// (_HwqTarvoIsVirtualDevice), device record _HwqTarvoGetVirtualDeviceInformation.
#include "hwq_module.h"

namespace {

// The family's product rows come before the fallback row.
const HWQ_BRANDING_ROW kBranding[] = {
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0, "Unknown Device", ""},
};

constexpr HWQ_MODULE_FAMILY kFamily = {
    /*Slot=*/3,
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

extern "C" const ModuleEntryPoints Module3EntryPoints = HwqMakeModuleEntryPoints<kFamily>();
