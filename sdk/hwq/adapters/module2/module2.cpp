// Module slot 2: the PCI-X 10 GbE family. The entry operations are the library's generic ones over
// this description: the family's device test (vandu_i.cpp), its constant MAC type, its opening
// and its product names.
#include "hwq_module.h"
#include "vandu_module.h"

namespace {

constexpr const char* kVanduName = "Orvik 10 Gigabit PCI-X Server Adapter";

// The family's product rows come before the fallback row.
const HWQ_BRANDING_ROW kBranding[] = {
    {0x8086, 0x1048, 0xFFFF, 0xFFFF, 0xFF, 0, kVanduName, "Vandu"},
    {0x8086, 0x109E, 0xFFFF, 0xFFFF, 0xFF, 0, kVanduName, "Vandu"},
    {0x8086, 0x1A48, 0xFFFF, 0xFFFF, 0xFF, 0, kVanduName, "Vandu"},
    {0x8086, 0x1B48, 0xFFFF, 0xFFFF, 0xFF, 0, kVanduName, "Vandu"},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0, "Unknown Device", ""},
};

constexpr HWQ_MODULE_FAMILY kFamily = {
    /*Slot=*/2,
    /*IsDeviceSupported=*/_HwqVanduIsDeviceSupported,
    /*GetMacTypeFromPci=*/nullptr,
    /*ConstantMacType=*/HWQ_VANDU_MAC_TYPE,
    /*InitializeAdapter=*/_HwqVanduInitializeAdapter,
    /*IsVirtualDevice=*/nullptr,
    /*VirtInitializeAdapter=*/nullptr,
    /*GetVirtualDeviceInformation=*/nullptr,
    /*MatchVirtualFunctionsByOwningSlot=*/false,
    kBranding,
    sizeof(kBranding) / sizeof(kBranding[0]),
};

}  // namespace

extern "C" const ModuleEntryPoints Module2EntryPoints = HwqMakeModuleEntryPoints<kFamily>();
