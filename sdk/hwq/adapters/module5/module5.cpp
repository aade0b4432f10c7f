// Module slot 5: the 40 GbE family. The entry operations are the library's generic ones over
// this description: the family's device test and MAC type (dumra_i.cpp), the open of a physical
// function, and the family's product names. A virtual function opens through its physical
// function's private operations (dumra_vf.cpp), so the module's virtual-function entries stay
// empty.
#include "dumra_module.h"
#include "hwq_module.h"

namespace {

constexpr const char* kQ102Name = "Orvik Ethernet Controller X40 for 40GbE";
constexpr const char* kQ104Name = "Orvik Ethernet Connection X40 for 40GbE";

// The family's product rows come before the fallback row.
const HWQ_BRANDING_ROW kBranding[] = {
    {0x8086, 0x1572, 0xFFFF, 0xFFFF, 0xFF, 0, kQ102Name, "Q102"},
    {0x8086, 0x1583, 0xFFFF, 0xFFFF, 0xFF, 0, kQ102Name, "Q102"},
    {0x8086, 0x1584, 0xFFFF, 0xFFFF, 0xFF, 0, kQ102Name, "Q102"},
    {0x8086, 0x1585, 0xFFFF, 0xFFFF, 0xFF, 0, kQ102Name, "Q102"},
    {0x8086, 0x1586, 0xFFFF, 0xFFFF, 0xFF, 0, kQ102Name, "Q102"},
    {0x8086, 0x1589, 0xFFFF, 0xFFFF, 0xFF, 0, kQ102Name, "Q102"},
    {0x8086, 0x37D0, 0xFFFF, 0xFFFF, 0xFF, 0, kQ104Name, "Q104"},
    {0x8086, 0x37D1, 0xFFFF, 0xFFFF, 0xFF, 0, kQ104Name, "Q104"},
    {0x8086, 0x37D2, 0xFFFF, 0xFFFF, 0xFF, 0, kQ104Name, "Q104"},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0, "Unknown Device", ""},
};

constexpr HWQ_MODULE_FAMILY kFamily = {
    /*Slot=*/5,
    /*IsDeviceSupported=*/_HwqDumraIsDeviceSupportedByHeader,
    /*GetMacTypeFromPci=*/_HwqDumraGetMacTypeFromHeader,
    /*ConstantMacType=*/0,
    /*InitializeAdapter=*/_HwqDumraInitializeAdapter,
    /*IsVirtualDevice=*/nullptr,
    /*VirtInitializeAdapter=*/nullptr,
    /*GetVirtualDeviceInformation=*/nullptr,
    /*MatchVirtualFunctionsByOwningSlot=*/false,
    kBranding,
    sizeof(kBranding) / sizeof(kBranding[0]),
};

}  // namespace

extern "C" const ModuleEntryPoints Module5EntryPoints = HwqMakeModuleEntryPoints<kFamily>();
