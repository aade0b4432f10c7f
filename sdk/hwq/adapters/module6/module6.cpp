// Module slot 6: the switch host-interface family. The entry operations are the library's generic
// ones over this description; the family's device test, MAC type and open are its own.
#include "pelst_module.h"

namespace {

// The family's product rows come before the fallback row.
const HWQ_BRANDING_ROW kBranding[] = {
    {0x8086, 0x15A4, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik Ethernet Switch Host Interface", "PELST PF"},
    {0x8086, 0x15A5, 0xFFFF, 0xFFFF, 0xFF, 0,
     "Orvik Ethernet Switch Host Interface Virtual Function", "PELST VF"},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0, "Unknown Device", ""},
};

constexpr HWQ_MODULE_FAMILY kFamily = {
    /*Slot=*/6,
    /*IsDeviceSupported=*/_HwqPelstIsDeviceSupported,
    /*GetMacTypeFromPci=*/_HwqPelstGetMacTypeFromPci,
    /*ConstantMacType=*/0,
    /*InitializeAdapter=*/_HwqPelstInitializeAdapter,
    /*IsVirtualDevice=*/nullptr,
    /*VirtInitializeAdapter=*/nullptr,
    /*GetVirtualDeviceInformation=*/nullptr,
    /*MatchVirtualFunctionsByOwningSlot=*/false,
    kBranding,
    sizeof(kBranding) / sizeof(kBranding[0]),
};

}  // namespace

extern "C" const ModuleEntryPoints Module6EntryPoints = HwqMakeModuleEntryPoints<kFamily>();
