// Module slot 0: the gigabit family. The entry operations are the library's generic ones over
// this description: the device test, the library MAC id, the opening of a physical function, and
// the names of the family's devices, and the virtual functions' locations, records and opening.
#include "belmu_i.h"
#include "belmu_vf.h"
#include "hwq_module.h"

namespace {

// The family's product rows come before the fallback row.
const HWQ_BRANDING_ROW kBranding[] = {
    // Cards by their subsystem ids first: a generic row of the same device would name them too.
    {0x8086, 0x1521, 0x8086, 0x00A1, 0xFF, 0, "Orvik Ethernet 1G 4P Server Adapter", "G129"},
    // G126
    {0x8086, 0x10A7, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G126 Gigabit Network Connection", "G126"},
    {0x8086, 0x10A9, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G126 Gigabit Network Connection", "G126"},
    {0x8086, 0x10AA, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G126 Gigabit Network Connection", "G126"},
    {0x8086, 0x10AC, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G126 Gigabit Network Connection", "G126"},
    {0x8086, 0x10D6, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G126 Gigabit Network Connection", "G126"},
    {0x8086, 0x10E2, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G126 Gigabit Network Connection", "G126"},
    {0x8086, 0xF0E0, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G126 Gigabit Network Connection", "G126"},
    {0x8086, 0xFF20, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G126 Gigabit Network Connection", "G126"},
    // G127
    {0x8086, 0x10C9, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G127 Gigabit Network Connection", "G127"},
    {0x8086, 0x10E6, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G127 Gigabit Network Connection", "G127"},
    {0x8086, 0x10E7, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G127 Gigabit Network Connection", "G127"},
    {0x8086, 0x10E8, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G127 Gigabit Network Connection", "G127"},
    {0x8086, 0x150A, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G127 Gigabit Network Connection", "G127"},
    {0x8086, 0x150D, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G127 Gigabit Network Connection", "G127"},
    {0x8086, 0x1518, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G127 Gigabit Network Connection", "G127"},
    {0x8086, 0x1526, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G127 Gigabit Network Connection", "G127"},
    {0x8086, 0xF0E1, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G127 Gigabit Network Connection", "G127"},
    // G128
    {0x8086, 0x0436, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0x0438, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0x043A, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0x043C, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0x0440, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0x1509, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0x150E, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0x150F, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0x1510, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0x1511, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0x1516, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0x1527, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    {0x8086, 0xF0E2, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G128 Gigabit Network Connection", "G128"},
    // G129
    {0x8086, 0x151F, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G129 Gigabit Network Connection", "G129"},
    {0x8086, 0x1521, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G129 Gigabit Network Connection", "G129"},
    {0x8086, 0x1522, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G129 Gigabit Network Connection", "G129"},
    {0x8086, 0x1523, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G129 Gigabit Network Connection", "G129"},
    {0x8086, 0x1524, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G129 Gigabit Network Connection", "G129"},
    {0x8086, 0x1546, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G129 Gigabit Network Connection", "G129"},
    {0x8086, 0xF0F8, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G129 Gigabit Network Connection", "G129"},
    {0x8086, 0xF0F9, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G129 Gigabit Network Connection", "G129"},
    // G130
    {0x8086, 0x1F40, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G130 Gigabit Network Connection", "G130"},
    {0x8086, 0x1F41, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G130 Gigabit Network Connection", "G130"},
    {0x8086, 0x1F43, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G130 Gigabit Network Connection", "G130"},
    {0x8086, 0x1F45, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G130 Gigabit Network Connection", "G130"},
    // G131
    {0x8086, 0x1531, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G131 Gigabit Network Connection", "G131"},
    {0x8086, 0x1533, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G131 Gigabit Network Connection", "G131"},
    {0x8086, 0x1534, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G131 Gigabit Network Connection", "G131"},
    {0x8086, 0x1535, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G131 Gigabit Network Connection", "G131"},
    {0x8086, 0x1536, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G131 Gigabit Network Connection", "G131"},
    {0x8086, 0x1537, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G131 Gigabit Network Connection", "G131"},
    {0x8086, 0x1538, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G131 Gigabit Network Connection", "G131"},
    {0x8086, 0x157B, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G131 Gigabit Network Connection", "G131"},
    {0x8086, 0x157C, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G131 Gigabit Network Connection", "G131"},
    {0x8086, 0xF0F0, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G131 Gigabit Network Connection", "G131"},
    // G132
    {0x8086, 0x1532, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G132 Gigabit Network Connection", "G132"},
    {0x8086, 0x1539, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G132 Gigabit Network Connection", "G132"},
    {0x8086, 0xF0F1, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik G132 Gigabit Network Connection", "G132"},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0, "Unknown Device", ""},
};

// Slot 0 is also the OwningModule value that _HwqBelmuGetVirtualDeviceLocations puts into each
// location; since virtual functions are matched by owning slot here, the two must stay equal. The
// row count is computed from the array, so an added row is included by itself, as is the fallback
// row, which has to stay last. The initializers are positional, and the comments naming them don't
// enforce the order, so a new entry must follow the order of the structure's fields.
constexpr HWQ_MODULE_FAMILY kFamily = {
    /*Slot=*/0,
    /*IsDeviceSupported=*/_HwqBelmuIsDeviceSupported,
    /*GetMacTypeFromPci=*/_HwqBelmuGetMacTypeFromHeader,
    /*ConstantMacType=*/0,
    /*InitializeAdapter=*/HwqBelmuInitializeAdapter,
    /*IsVirtualDevice=*/_HwqBelmuIsVirtualDevice,
    /*VirtInitializeAdapter=*/_HwqBelmuVirtInitializeAdapter,
    /*GetVirtualDeviceInformation=*/_HwqBelmuGetVirtualDeviceInformation,
    /*MatchVirtualFunctionsByOwningSlot=*/true,
    kBranding,
    sizeof(kBranding) / sizeof(kBranding[0]),
};

}  // namespace

// The description is a template argument, so the entry points are generated for this family at
// compile time and kFamily must remain a constant expression. A namespace-scope const would
// normally be local to its file; the extern "C" declaration gives this object external linkage and
// a plain name by which other code can refer to it.
extern "C" const ModuleEntryPoints Module0EntryPoints = HwqMakeModuleEntryPoints<kFamily>();
