// Module slot 3: the 10 GbE family. The entry operations are the library's generic ones over
// this description: the device test and MAC type of the family (tarvo_i.cpp), the open of a
// physical function and of a virtual function (tarvo_vf_open.cpp), the description of a virtual
// function built from its parent (tarvo_vf_parent.cpp), and the family's product names.
#include "hwq_module.h"
#include "tarvo_module.h"
#include "tarvo_vf.h"

namespace {

constexpr const char* kT102Name = "Orvik 10 Gigabit Network Connection";
constexpr const char* kT104Name = "Orvik 10GBASE-T Network Connection";
constexpr const char* kVfName = "Orvik 10 Gigabit Virtual Function";
constexpr const char* kT106Name = "Orvik 10G Network Connection";
constexpr const char* kT106emName = "Orvik 10G Embedded Network Connection";

// The family's product rows come before the fallback row: the cards the server carries by their
// subsystem, then every T102-class, T104-class, T106-class and T106EM-class controller by its device id.
const HWQ_BRANDING_ROW kBranding[] = {
    {0x8086, 0x10FB, 0x8086, 0x00F8, 0xFF, 0, "Orvik Ethernet 10G 2P Server Adapter", "T102"},
    {0x8086, 0x10D8, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x10F7, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x10F8, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x10F9, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x10FA, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x10FB, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x10FC, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x1507, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x1514, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x1517, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x151C, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x1529, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x152A, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x154A, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x154D, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x154F, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x1557, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x1558, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x155D, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0xF0C4, 0xFFFF, 0xFFFF, 0xFF, 0, kT102Name, "T102"},
    {0x8086, 0x1512, 0xFFFF, 0xFFFF, 0xFF, 0, kT104Name, "T104"},
    {0x8086, 0x1528, 0xFFFF, 0xFFFF, 0xFF, 0, kT104Name, "T104"},
    {0x8086, 0x155C, 0xFFFF, 0xFFFF, 0xFF, 0, kT104Name, "T104"},
    {0x8086, 0x1560, 0xFFFF, 0xFFFF, 0xFF, 0, kT104Name, "T104"},
    {0x8086, 0xF0C2, 0xFFFF, 0xFFFF, 0xFF, 0, kT104Name, "T104"},
    {0x8086, 0x10ED, 0xFFFF, 0xFFFF, 0xFF, 0, kVfName, "T102 VF"},
    {0x8086, 0x1515, 0xFFFF, 0xFFFF, 0xFF, 0, kVfName, "T104 VF"},
    {0x8086, 0x1562, 0xFFFF, 0xFFFF, 0xFF, 0, kT106Name, "T106"},
    {0x8086, 0x1563, 0xFFFF, 0xFFFF, 0xFF, 0, kT106Name, "T106"},
    {0x8086, 0x15D1, 0xFFFF, 0xFFFF, 0xFF, 0, kT106Name, "T106"},
    {0x8086, 0xF0C6, 0xFFFF, 0xFFFF, 0xFF, 0, kT106Name, "T106"},
    {0x8086, 0x15A7, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15AA, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15AB, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15AC, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15AD, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15AE, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0xF0C7, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15B2, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15B3, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15C2, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15C3, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15C4, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15C6, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15C7, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15C8, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15CA, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15CC, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0x15CE, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0x8086, 0xF0C9, 0xFFFF, 0xFFFF, 0xFF, 0, kT106emName, "T106EM"},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0, "Unknown Device", ""},
};

constexpr HWQ_MODULE_FAMILY kFamily = {
    /*Slot=*/3,
    /*IsDeviceSupported=*/_HwqTarvoIsDeviceSupported,
    /*GetMacTypeFromPci=*/_HwqTarvoGetMacTypeFromPci,
    /*ConstantMacType=*/0,
    /*InitializeAdapter=*/_HwqTarvoInitializeAdapter,
    /*IsVirtualDevice=*/_HwqTarvoIsVirtualDevice,
    /*VirtInitializeAdapter=*/_HwqTarvoVirtInitializeAdapter,
    /*GetVirtualDeviceInformation=*/_HwqTarvoGetVirtualDeviceInformation,
    /*MatchVirtualFunctionsByOwningSlot=*/true,
    kBranding,
    sizeof(kBranding) / sizeof(kBranding[0]),
};

}  // namespace

extern "C" const ModuleEntryPoints Module3EntryPoints = HwqMakeModuleEntryPoints<kFamily>();
