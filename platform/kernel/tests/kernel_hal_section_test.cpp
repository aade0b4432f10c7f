// The HAL's bus services and the physical-memory section on a machine with a video chip at PCI
// 0:5.0: configuration space by bus and slot, bus-address translation, and views of RAM and of
// the chip's register aperture, whose plain accesses reach the chip.
#include <gtest/gtest.h>

#include <cstring>

#include "ntddk.h"
#include "sim/machine/faults.h"
#include "sim/testing/machine_folder.h"

namespace {

// Each test starts a machine with the video chip on bus 0 and calls the HAL and section routines
// as a driver would. Bus-data calls are judged by the byte count they return as well as by the
// buffer, since an empty slot and an absent bus differ in both. The section tests open physical
// memory by name through OpenSection, map a view at a physical address and then use ordinary
// pointers. RAM views are checked against a block allocated from the kernel, register views by
// what the chip reads back.
constexpr ULONG kChipSlot = 5;  // device 5, function 0

class HalSection : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    d.Pci("00:05.0").VideoChip("4M");
    folder_.Open("hal-section", d);
  }
  void TearDown() override { sim::ClearFaults(); }
  // The attributes decide whether the name's case matters. The name is a full path, so no root
  // directory is given, and on success the caller owns the handle and must close it.
  static NTSTATUS OpenSection(const char16_t* name, ULONG attributes, HANDLE* handle) {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, reinterpret_cast<PCWSTR>(name));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &text, attributes, nullptr, nullptr);
    return ZwOpenSection(handle, SECTION_ALL_ACCESS, &oa);
  }
  simtest::MachineFolder folder_;
};

TEST_F(HalSection, BusDataReadsAndWritesAFunctionsConfigurationSpace) {
  ULONG id = 0;
  // The return value is the number of bytes transferred. A slot number holds the device in its low
  // five bits and the function above them, so function 0 leaves just the device number.
  EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 0, kChipSlot, &id, 0, 4), 4u);
  EXPECT_EQ(id, 0x0533102Bu);  // vendor in bits 15-0, device in bits 31-16
  // The last bytes of the 256-byte space: the length is cut at its end.
  UCHAR tail[8] = {};
  // 256 - 252 leaves 4 bytes, so 4 of the 8 asked for are delivered.
  EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 0, kChipSlot, tail, 252, 8), 4u);

  // A writable register (interrupt line, 0x3C) keeps what is written.
  UCHAR line = 0x0B;
  EXPECT_EQ(HalSetBusDataByOffset(PCIConfiguration, 0, kChipSlot, &line, 0x3C, 1), 1u);
  UCHAR back = 0;
  EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 0, kChipSlot, &back, 0x3C, 1), 1u);
  EXPECT_EQ(back, 0x0B);

  struct Case {
    const char* name;
    BUS_DATA_TYPE type;
    ULONG bus, slot;
    ULONG expected;
    USHORT vendor;  // what the first two bytes read
  };
  const Case cases[] = {
      {"an empty slot answers the invalid vendor id", PCIConfiguration, 0, 17, 2, 0xFFFF},
      {"an absent bus answers nothing", PCIConfiguration, 200, kChipSlot, 0, 0x1234},
      {"another bus type answers nothing", Cmos, 0, kChipSlot, 0, 0x1234},
  };
  for (const auto& c : cases) {
    // Set beforehand to tell a call that writes nothing from one that answers: the empty slot
    // stores 0xFFFF and returns 2, while the other two rows return 0 and leave 0x1234.
    USHORT vendor = 0x1234;
    EXPECT_EQ(HalGetBusDataByOffset(c.type, c.bus, c.slot, &vendor, 0, 2), c.expected) << c.name;
    EXPECT_EQ(vendor, c.vendor) << c.name;
  }
  USHORT nothing = 0;
  // Unlike a read, a write to an empty slot reports 0 bytes.
  EXPECT_EQ(HalSetBusDataByOffset(PCIConfiguration, 0, 17, &nothing, 4, 2), 0u);
}

TEST_F(HalSection, BusAddressesTranslateToThemselves) {
  PHYSICAL_ADDRESS bus_address, translated{};
  bus_address.QuadPart = 0xE8004000;
  // In and out: 0 stands for memory space and 1 for I/O ports. It must come back unchanged, since
  // the translation keeps both the address and the space.
  ULONG space = 0;
  ASSERT_TRUE(HalTranslateBusAddress(PCIBus, 0, bus_address, &space, &translated));
  EXPECT_EQ(translated.QuadPart, bus_address.QuadPart);
  EXPECT_EQ(space, 0u);
  space = 1;
  bus_address.QuadPart = 0x3C0;
  ASSERT_TRUE(HalTranslateBusAddress(Isa, 0, bus_address, &space, &translated));
  EXPECT_EQ(translated.QuadPart, 0x3C0);
  EXPECT_EQ(space, 1u);
  space = 0;
  EXPECT_FALSE(HalTranslateBusAddress(PCIBus, 200, bus_address, &space, &translated));
  // Bus 0 translated before, so only the injected failure can turn this call down.
  sim::FailCall("HalTranslateBusAddress", 1);
  EXPECT_FALSE(HalTranslateBusAddress(PCIBus, 0, bus_address, &space, &translated));
}

TEST_F(HalSection, PhysicalMemoryOpensByNameOnly) {
  HANDLE section = nullptr;
  EXPECT_EQ(OpenSection(u"\\device\\physicalmemory", OBJ_CASE_INSENSITIVE, &section),
            STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(section), STATUS_SUCCESS);
  EXPECT_EQ(OpenSection(u"\\device\\physicalmemory", 0, &section), STATUS_OBJECT_NAME_NOT_FOUND)
      << "without OBJ_CASE_INSENSITIVE the case must match";
  EXPECT_EQ(OpenSection(u"\\Device\\PhysicalMemory", 0, &section), STATUS_SUCCESS);
  PVOID object = nullptr;
  EXPECT_EQ(
      ObReferenceObjectByHandle(section, SECTION_ALL_ACCESS, nullptr, KernelMode, &object, nullptr),
      STATUS_SUCCESS);
  ObDereferenceObject(object);
  EXPECT_EQ(ZwClose(section), STATUS_SUCCESS);
  // One letter short, to show that a mere beginning of the name does not match.
  EXPECT_EQ(OpenSection(u"\\Device\\PhysicalMemor", OBJ_CASE_INSENSITIVE, &section),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(HalSection, AViewOfRamIsTheMachinesMemoryFromTheRoundedOffset) {
  PHYSICAL_ADDRESS limit;
  limit.QuadPart = 0xFFFFFFFF;
  auto* block = static_cast<UCHAR*>(MmAllocateContiguousMemory(8192, limit));
  ASSERT_NE(block, nullptr);
  const PHYSICAL_ADDRESS physical = MmGetPhysicalAddress(block);
  block[0x123] = 0xA7;

  HANDLE section = nullptr;
  ASSERT_EQ(OpenSection(u"\\Device\\PhysicalMemory", OBJ_CASE_INSENSITIVE, &section),
            STATUS_SUCCESS);
  PVOID view = nullptr;
  LARGE_INTEGER offset;
  // Deliberately not on a page boundary, so the call has to round it. Offset and size are both in
  // and out.
  offset.QuadPart = physical.QuadPart + 0x123;
  SIZE_T size = 16;
  ASSERT_EQ(ZwMapViewOfSection(section, ZwCurrentProcess(), &view, 0, 16, &offset, &size, ViewUnmap,
                               0, PAGE_READWRITE | PAGE_NOCACHE),
            STATUS_SUCCESS);
  EXPECT_EQ(offset.QuadPart, physical.QuadPart) << "rounded down to the page";
  // Counted from the rounded offset the request ends at 0x123 + 16 = 0x133, which one page covers.
  EXPECT_EQ(size, 4096u);
  // The view begins at the rounded offset, not at the address asked for, so the difference of
  // 0x123 is added back to reach the byte. Using view directly would read the start of the page.
  auto* start = static_cast<UCHAR*>(view) + (physical.QuadPart + 0x123 - offset.QuadPart);
  EXPECT_EQ(*start, 0xA7);
  *start = 0x3C;
  EXPECT_EQ(block[0x123], 0x3C);
  EXPECT_EQ(ZwClose(section), STATUS_SUCCESS);  // the view outlives the handle
  EXPECT_EQ(ZwUnmapViewOfSection(ZwCurrentProcess(), view), STATUS_SUCCESS);
  // The first call already removed the view, so its address no longer names one.
  EXPECT_EQ(ZwUnmapViewOfSection(ZwCurrentProcess(), view), STATUS_NOT_MAPPED_VIEW);
  MmFreeContiguousMemory(block);
}

TEST_F(HalSection, AViewOfTheRegisterApertureReachesTheChipThroughPlainPointers) {
  ULONG bar1 = 0;
  ASSERT_EQ(HalGetBusDataByOffset(PCIConfiguration, 0, kChipSlot, &bar1, 0x14, 4), 4u);
  // The low bits of a base address register hold flags, not address. Clearing 14 bits gives a 16
  // KB boundary, matching the 0x4000 bytes mapped below.
  const ULONG registers = bar1 & ~0x3FFFu;  // the low 14 bits cleared
  ASSERT_NE(registers, 0u);
  HANDLE section = nullptr;
  ASSERT_EQ(OpenSection(u"\\Device\\PhysicalMemory", OBJ_CASE_INSENSITIVE, &section),
            STATUS_SUCCESS);
  PVOID view = nullptr;
  LARGE_INTEGER offset;
  offset.QuadPart = registers;
  SIZE_T size = 0x4000;
  ASSERT_EQ(ZwMapViewOfSection(section, ZwCurrentProcess(), &view, 0, 0, &offset, &size, ViewShare,
                               0, PAGE_READWRITE | PAGE_NOCACHE),
            STATUS_SUCCESS);
  ZwClose(section);
  // Volatile keeps every access and its order, without which the compiler could drop the repeated
  // writes to the index port.
  auto* r = static_cast<volatile UCHAR*>(view);
  // The CRTC's index and data at 0x1FD4/0x1FD5: the start-address low byte (index 0x0D) keeps a
  // value written through the data port.
  r[0x1FD4] = 0x0D;
  r[0x1FD5] = 0x5A;
  // Writing another register in between makes the check meaningful: plain memory would now read
  // 0x01 at 0x1FD5, while the chip returns 0x5A once index 0x0D is selected again.
  r[0x1FD4] = 0x0C;
  r[0x1FD5] = 0x01;
  r[0x1FD4] = 0x0D;
  EXPECT_EQ(r[0x1FD5], 0x5A);
  EXPECT_EQ(READ_REGISTER_UCHAR(const_cast<PUCHAR>(r) + 0x1FD5), 0x5A);
  EXPECT_EQ(ZwUnmapViewOfSection(ZwCurrentProcess(), view), STATUS_SUCCESS);

  // A range that is neither RAM nor one device's registers has no view.
  offset.QuadPart = 0xFFF00000000;
  // The earlier mapping call may have changed the size, so it is set again.
  size = 4096;
  ASSERT_EQ(OpenSection(u"\\Device\\PhysicalMemory", OBJ_CASE_INSENSITIVE, &section),
            STATUS_SUCCESS);
  EXPECT_NE(ZwMapViewOfSection(section, ZwCurrentProcess(), &view, 0, 0, &offset, &size, ViewShare,
                               0, PAGE_READWRITE),
            STATUS_SUCCESS);
  ZwClose(section);
}

}  // namespace
