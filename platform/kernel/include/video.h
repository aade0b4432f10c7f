// The video port driver's interface to a video miniport: the records the miniport fills or reads
// (initialisation data, configuration information, access ranges, request packets), its callback
// types and the VideoPort* services. A miniport includes this header (with <ntddk.h> for the
// kernel routines it may use in place of missing port services).
#pragma once
#include <cstddef>

#include "ntddk.h"

// Connects a video miniport to the port driver that hosts it. The miniport passes its callback
// table to VideoPortInitialize; the port driver then calls HwFindAdapter to locate the hardware
// and fill the configuration, HwInitialize to prepare it, and HwStartIO for each request. The
// device extension, sized by the miniport, is the state that these callbacks share and that most
// services take as their first argument. The layouts are fixed for 64-bit pointers by assertions,
// since the miniport and port driver are built apart and agree on nothing but the bytes.
typedef LONG VP_STATUS, *PVP_STATUS;

// Win32 codes that video port services and miniport callbacks answer.
#include "winerror.h"
#ifndef ERROR_DEV_NOT_EXIST
#define ERROR_DEV_NOT_EXIST 55
#endif
#ifndef ERROR_CONTINUE
// Defined just when winerror.h lacks it, so that the enumeration answers below can be built on it.
#define ERROR_CONTINUE 1246
#endif
#ifndef ERROR_NO_MORE_DEVICES
#define ERROR_NO_MORE_DEVICES 1248
#endif

// ---- Access ranges and emulator ports -------------------------------------------------------
typedef struct _VIDEO_ACCESS_RANGE {
  PHYSICAL_ADDRESS RangeStart;  // 0
  // In bytes from RangeStart: a start of 0x3C0 with length 0x20 covers 0x3C0 to 0x3DF.
  ULONG RangeLength;            // 8
  // Nonzero for ports, 0 for memory; it decides whether RangeStart is a port number or a physical
  // address, and so which access routines suit the mapped range.
  UCHAR RangeInIoSpace;         // 12
  UCHAR RangeVisible;           // 13
  // Tells whether other drivers may claim the range too; an exclusive claim on the legacy VGA
  // ranges can conflict with another display driver.
  UCHAR RangeShareable;         // 14
  UCHAR RangePassive;           // 15
} VIDEO_ACCESS_RANGE, *PVIDEO_ACCESS_RANGE;
static_assert(sizeof(VIDEO_ACCESS_RANGE) == 16);

// Selects the width of the trapped access and with it the signature that Routine must have.
typedef enum _EMULATOR_PORT_ACCESS_TYPE {
  Uchar = 0,
  Ushort = 1,
  Ulong = 2
} EMULATOR_PORT_ACCESS_TYPE;
#define EMULATOR_READ_ACCESS 0x01
#define EMULATOR_WRITE_ACCESS 0x02
typedef struct _EMULATOR_ACCESS_ENTRY {
  ULONG BasePort;
  // Counts ports, not the last port number: base 0x3C0 with 0x10 ports ends at 0x3CF.
  ULONG NumConsecutivePorts;
  EMULATOR_PORT_ACCESS_TYPE AccessType;
  // A mask of EMULATOR_READ_ACCESS and EMULATOR_WRITE_ACCESS; 3 traps both directions.
  UCHAR AccessMode;
  UCHAR StringSupport;
  // Untyped, so the compiler does not check it: it must be one of the PDRIVER_IO_PORT_* types,
  // matching AccessType.
  PVOID Routine;
} EMULATOR_ACCESS_ENTRY, *PEMULATOR_ACCESS_ENTRY;
// 4 + 4 + 4 + 1 + 1 is 14; 2 bytes of padding align the pointer at 16.
static_assert(sizeof(EMULATOR_ACCESS_ENTRY) == 24);

// ---- Requests -------------------------------------------------------------------------------
typedef struct _STATUS_BLOCK {
  union {
    // Shares its bytes with Pointer; writing the status leaves the upper half of the 8-byte union
    // unchanged.
    VP_STATUS Status;
    PVOID Pointer;
  };
  // The number of bytes returned in the output buffer. A handler that leaves it stale makes the
  // caller see the wrong amount of data.
  ULONG_PTR Information;
} STATUS_BLOCK, *PSTATUS_BLOCK;
static_assert(sizeof(STATUS_BLOCK) == 16);

// One request on its way to HwStartIO. The handler switches on IoControlCode, checks the buffer
// lengths against the record it expects, and reports through StatusBlock.
typedef struct _VIDEO_REQUEST_PACKET {
  ULONG IoControlCode;          // 0
  PSTATUS_BLOCK StatusBlock;    // 8
  // For buffered requests this can be the same memory as OutputBuffer, so read all needed input
  // before writing any output.
  PVOID InputBuffer;            // 16
  ULONG InputBufferLength;      // 24
  PVOID OutputBuffer;           // 32
  ULONG OutputBufferLength;     // 40
} VIDEO_REQUEST_PACKET, *PVIDEO_REQUEST_PACKET;
static_assert(sizeof(VIDEO_REQUEST_PACKET) == 48);
static_assert(offsetof(VIDEO_REQUEST_PACKET, OutputBufferLength) == 40);

// ---- Power, children, interfaces --------------------------------------------------------------
typedef enum _VIDEO_POWER_STATE {
  VideoPowerUnspecified = 0,
  // The unnumbered states count up from here: standby is 2, suspend 3, off 4, hibernate 5 and
  // shutdown 6, which makes VideoPowerMaximum 7 a bound and not a state.
  VideoPowerOn = 1,
  VideoPowerStandBy,
  VideoPowerSuspend,
  VideoPowerOff,
  VideoPowerHibernate,
  VideoPowerShutdown,
  VideoPowerMaximum
} VIDEO_POWER_STATE;

typedef struct _VIDEO_POWER_MANAGEMENT {
  ULONG Length;
  ULONG DPMSVersion;
  // Holds a VIDEO_POWER_STATE value, kept as a ULONG so that the record has a fixed size.
  ULONG PowerState;
} VIDEO_POWER_MANAGEMENT, *PVIDEO_POWER_MANAGEMENT;
static_assert(sizeof(VIDEO_POWER_MANAGEMENT) == 12);

typedef enum _VIDEO_CHILD_TYPE {
  Monitor = 1,
  NonPrimaryChip,
  VideoChip,
  Other
} VIDEO_CHILD_TYPE,
    *PVIDEO_CHILD_TYPE;
// Given as HwId in the power callbacks, it means the adapter itself instead of one of its
// children.
#define DISPLAY_ADAPTER_HW_ID 0xFFFFFFFF
// The child enumeration answers are ordinary Win32 codes under other names, so a callback that
// returns 0 for success is not saying that more devices follow.
#define VIDEO_ENUM_MORE_DEVICES ERROR_CONTINUE
#define VIDEO_ENUM_NO_MORE_DEVICES ERROR_NO_MORE_DEVICES
#define VIDEO_ENUM_INVALID_DEVICE ERROR_INVALID_NAME

typedef struct _VIDEO_CHILD_ENUM_INFO {
  ULONG Size;
  // The capacity of the buffer passed as pChildDescriptor; a descriptor must be cut to it.
  ULONG ChildDescriptorSize;
  ULONG ChildIndex;
  ULONG ACPIHwId;
  // Private storage for this child, of the size asked for in HwChildDeviceExtensionSize.
  PVOID ChildHwDeviceExtension;
} VIDEO_CHILD_ENUM_INFO, *PVIDEO_CHILD_ENUM_INFO;
static_assert(sizeof(VIDEO_CHILD_ENUM_INFO) == 24);

typedef INTERFACE* PQUERY_INTERFACE_INTERFACE;
typedef struct _QUERY_INTERFACE {
  const GUID* InterfaceType;
  // The size of the caller's buffer behind Interface. Check it and Version before filling, because
  // a later version can need more bytes than the caller has.
  USHORT Size;
  USHORT Version;
  PINTERFACE Interface;
  PVOID InterfaceSpecificData;
} QUERY_INTERFACE, *PQUERY_INTERFACE;

// ---- Miniport callbacks --------------------------------------------------------------------
struct _VIDEO_PORT_CONFIG_INFO;
// Looks for one adapter and fills ConfigInfo. Setting *Again nonzero asks to be called once more
// for a further adapter, so it must be cleared when there is none, or the search goes on.
typedef VP_STATUS (*PVIDEO_HW_FIND_ADAPTER)(PVOID HwDeviceExtension, PVOID HwContext,
                                            PWSTR ArgumentString,
                                            struct _VIDEO_PORT_CONFIG_INFO* ConfigInfo,
                                            PUCHAR Again);
typedef BOOLEAN (*PVIDEO_HW_INITIALIZE)(PVOID HwDeviceExtension);
// Returns TRUE when its device raised the interrupt. On a shared line a wrong TRUE hides the
// interrupt from the other devices, and a wrong FALSE leaves its own unclaimed.
typedef BOOLEAN (*PVIDEO_HW_INTERRUPT)(PVOID HwDeviceExtension);
typedef BOOLEAN (*PVIDEO_HW_START_IO)(PVOID HwDeviceExtension, PVIDEO_REQUEST_PACKET RequestPacket);
// FALSE tells the system to reset the display itself, for instance through the BIOS; TRUE claims
// that the screen is already in a text mode of the given size.
typedef BOOLEAN (*PVIDEO_HW_RESET_HW)(PVOID HwDeviceExtension, ULONG Columns, ULONG Rows);
typedef void (*PVIDEO_HW_TIMER)(PVOID HwDeviceExtension);
typedef BOOLEAN (*PVIDEO_HW_START_DMA)(PVOID HwDeviceExtension, PVOID Context);
// HwId chooses the child or, with DISPLAY_ADAPTER_HW_ID, the adapter; the wanted state is in
// PowerState. The get callback below has the same signature, so swapping the two in the table
// would compile.
typedef VP_STATUS (*PVIDEO_HW_POWER_SET)(PVOID HwDeviceExtension, ULONG HwId,
                                         PVIDEO_POWER_MANAGEMENT VideoPowerControl);
typedef VP_STATUS (*PVIDEO_HW_POWER_GET)(PVOID HwDeviceExtension, ULONG HwId,
                                         PVIDEO_POWER_MANAGEMENT VideoPowerControl);
// Describes the child selected by ChildEnumInfo: its type, an identifier in UId and, for a
// monitor, typically its EDID in pChildDescriptor. The return value says whether enumeration
// continues.
typedef VP_STATUS (*PVIDEO_HW_GET_CHILD_DESCRIPTOR)(PVOID HwDeviceExtension,
                                                    PVIDEO_CHILD_ENUM_INFO ChildEnumInfo,
                                                    PVIDEO_CHILD_TYPE VideoChildType,
                                                    PUCHAR pChildDescriptor, PULONG UId,
                                                    PULONG pUnused);
typedef VP_STATUS (*PVIDEO_HW_QUERY_INTERFACE)(PVOID HwDeviceExtension,
                                               PQUERY_INTERFACE QueryInterface);
typedef void (*PVIDEO_HW_LEGACYRESOURCES)(ULONG VendorId, ULONG DeviceId,
                                          PVIDEO_ACCESS_RANGE* LegacyResourceList,
                                          PULONG LegacyResourceCount);
// Finds a port service by name at run time, so that a miniport can load on a port driver that
// lacks it. A null answer means it is missing, and the result must be cast to the exact signature
// before the call.
typedef PVOID (*PVIDEO_PORT_GET_PROC_ADDRESS)(PVOID HwDeviceExtension, PUCHAR FunctionName);

// ---- Initialisation data and configuration information --------------------------------------
// The full record is 144 bytes; an older port driver knows only its first 80 (up to and including
// HwSetPowerState) and refuses a larger HwInitDataSize.
typedef struct _VIDEO_HW_INITIALIZATION_DATA {
  // States how much of this record the miniport filled in; the port driver relies on it to know
  // which of the later callbacks exist. Zero the record first so that unset callbacks are null.
  ULONG HwInitDataSize;                                       // 0
  INTERFACE_TYPE AdapterInterfaceType;                        // 4
  PVIDEO_HW_FIND_ADAPTER HwFindAdapter;                       // 8
  PVIDEO_HW_INITIALIZE HwInitialize;                          // 16
  PVIDEO_HW_INTERRUPT HwInterrupt;                            // 24
  PVIDEO_HW_START_IO HwStartIO;                               // 32
  // The port driver allocates this many bytes per device and passes them to the callbacks as
  // HwDeviceExtension.
  ULONG HwDeviceExtensionSize;                                // 40
  ULONG StartingDeviceNumber;                                 // 44
  PVIDEO_HW_RESET_HW HwResetHw;                               // 48
  PVIDEO_HW_TIMER HwTimer;                                    // 56
  PVIDEO_HW_START_DMA HwStartDma;                             // 64
  PVIDEO_HW_POWER_SET HwSetPowerState;                        // 72
  PVIDEO_HW_POWER_GET HwGetPowerState;                        // 80
  PVIDEO_HW_GET_CHILD_DESCRIPTOR HwGetVideoChildDescriptor;   // 88
  PVIDEO_HW_QUERY_INTERFACE HwQueryInterface;                 // 96
  // Followed by 4 bytes of padding, because the next pointer must start at a multiple of 8.
  ULONG HwChildDeviceExtensionSize;                           // 104
  PVIDEO_ACCESS_RANGE HwLegacyResourceList;                   // 112
  ULONG HwLegacyResourceCount;                                // 120
  PVIDEO_HW_LEGACYRESOURCES HwGetLegacyResources;             // 128
  BOOLEAN AllowEarlyEnumeration;                              // 136
  ULONG Reserved;                                             // 140
} VIDEO_HW_INITIALIZATION_DATA, *PVIDEO_HW_INITIALIZATION_DATA;
static_assert(sizeof(VIDEO_HW_INITIALIZATION_DATA) == 144);
static_assert(offsetof(VIDEO_HW_INITIALIZATION_DATA, HwGetPowerState) == 80);
// Equal to the offset of HwGetPowerState, the first field that the short record leaves out, as the
// assertion above confirms.
#define SIZE_OF_OLDER_VIDEO_HW_INITIALIZATION_DATA 80

typedef enum _DMA_WIDTH { Width8Bits, Width16Bits, Width32Bits, MaximumDmaWidth } DMA_WIDTH;
typedef enum _DMA_SPEED { Compatible, TypeA, TypeB, TypeC, TypeF, MaximumDmaSpeed } DMA_SPEED;

typedef struct _VIDEO_PORT_CONFIG_INFO {
  // Lets the miniport compare the record's size with the one it was built for before it touches
  // any field.
  ULONG Length;                                          // 0
  ULONG SystemIoBusNumber;                               // 4
  INTERFACE_TYPE AdapterInterfaceType;                   // 8
  ULONG BusInterruptLevel;                               // 12
  ULONG BusInterruptVector;                              // 16
  KINTERRUPT_MODE InterruptMode;                         // 20
  // The number of elements in the array that EmulatorAccessEntries points to; keep the two in
  // step, since the array has no end marker.
  ULONG NumEmulatorAccessEntries;                        // 24
  PEMULATOR_ACCESS_ENTRY EmulatorAccessEntries;          // 32
  // Passed to the emulator routines as their Context, usually to give them the device extension.
  ULONG_PTR EmulatorAccessEntriesContext;                // 40
  // Together with the length below, the physical window that a virtual DOS machine sees as video
  // memory: 0xA0000 with length 0x20000 reaches 0xBFFFF.
  PHYSICAL_ADDRESS VdmPhysicalVideoMemoryAddress;        // 48
  ULONG VdmPhysicalVideoMemoryLength;                    // 56
  // The buffer size that a save of the hardware state needs, so it must cover the state header and
  // all the parts that its offsets locate.
  ULONG HardwareStateSize;                               // 60
  ULONG DmaChannel;                                      // 64
  ULONG DmaPort;                                         // 68
  UCHAR DmaShareable;                                    // 72
  UCHAR InterruptShareable;                              // 73
  BOOLEAN Master;                                        // 74
  // Starts at 76, because the three flag bytes end at 75 and an enum needs a multiple of 4.
  DMA_WIDTH DmaWidth;                                    // 76
  DMA_SPEED DmaSpeed;                                    // 80
  BOOLEAN bMapBuffers;                                   // 84
  BOOLEAN NeedPhysicalAddresses;                         // 85
  BOOLEAN DemandMode;                                    // 86
  ULONG MaximumTransferLength;                           // 88
  ULONG NumberOfPhysicalBreaks;                          // 92
  BOOLEAN ScatterGather;                                 // 96
  ULONG MaximumScatterGatherChunkSize;                   // 100
  // The lookup to use for optional services. It is handed over here, so a miniport that needs it
  // later must keep a copy.
  PVIDEO_PORT_GET_PROC_ADDRESS VideoPortGetProcAddress;  // 104
  PVOID DriverRegistryPath;                              // 112
  ULONGLONG SystemMemorySize;                            // 120
} VIDEO_PORT_CONFIG_INFO, *PVIDEO_PORT_CONFIG_INFO;
// The last field starts at 120 and takes 8 bytes, so the record ends without tail padding.
static_assert(sizeof(VIDEO_PORT_CONFIG_INFO) == 128);
static_assert(offsetof(VIDEO_PORT_CONFIG_INFO, VideoPortGetProcAddress) == 104);


// ---- Synchronisation, DPCs, pool ---------------------------------------------------------------
typedef enum _VIDEO_SYNCHRONIZE_PRIORITY {
  // The higher the priority, the more the synchronised routine shuts out; VpHighPriority also
  // keeps out the interrupt routine, which data shared with HwInterrupt requires.
  VpLowPriority,
  VpMediumPriority,
  VpHighPriority
} VIDEO_SYNCHRONIZE_PRIORITY;
// Runs while other code is held off, so it must be short and must not wait or touch paged memory.
typedef BOOLEAN (*PMINIPORT_SYNCHRONIZE_ROUTINE)(PVOID Context);
typedef void (*PMINIPORT_DPC_ROUTINE)(PVOID HwDeviceExtension, PVOID Context);
// Receives one registry value. ValueLength is in bytes, so a 32-bit setting should be accepted
// only if the length is 4.
typedef VP_STATUS (*PMINIPORT_GET_REGISTRY_ROUTINE)(PVOID HwDeviceExtension, PVOID Context,
                                                    PWSTR ValueName, PVOID ValueData,
                                                    ULONG ValueLength);
typedef enum _VP_POOL_TYPE {
  VpNonPagedPool,
  VpPagedPool,
  // The jump to 4 makes each aligned type equal its plain type plus 4: non-paged is 0 and 4, paged
  // 1 and 5.
  VpNonPagedPoolCacheAligned = 4,
  VpPagedPoolCacheAligned
} VP_POOL_TYPE;
typedef struct _VIDEO_PORT_EVENT* PEVENT;
// Called while the system is going down, so it must not wait or allocate; it writes at most
// BufferSize bytes into Buffer.
typedef void (*PVIDEO_BUGCHECK_CALLBACK)(PVOID HwDeviceExtension, ULONG BugcheckCode, PUCHAR Buffer,
                                         ULONG BufferSize);

// ---- DMA adapter ------------------------------------------------------------------------------
typedef struct _VP_DEVICE_DESCRIPTION {
  BOOLEAN ScatterGather;
  BOOLEAN Dma32BitAddresses;
  BOOLEAN Dma64BitAddresses;
  // The longest transfer in bytes that the device performs at once, placed at offset 4 after the
  // three flags.
  ULONG MaximumLength;
} VP_DEVICE_DESCRIPTION, *PVP_DEVICE_DESCRIPTION;
// The structure is left undefined on purpose: a miniport can hold the pointer and pass it back,
// but not look inside.
typedef struct _VP_DMA_ADAPTER* PVP_DMA_ADAPTER;


// ---- BIOS calls and emulated ports --------------------------------------------------------------
typedef struct _VIDEO_X86_BIOS_ARGUMENTS {
  // Registers as the BIOS call receives them and, afterwards, as it left them. Eax 0x0013,
  // function 0 with mode 0x13, sets the 320 x 200 mode; refill the record before a second call.
  ULONG Eax;
  ULONG Ebx;
  ULONG Ecx;
  ULONG Edx;
  ULONG Esi;
  ULONG Edi;
  ULONG Ebp;
} VIDEO_X86_BIOS_ARGUMENTS, *PVIDEO_X86_BIOS_ARGUMENTS;
static_assert(sizeof(VIDEO_X86_BIOS_ARGUMENTS) == 28);

// The routines of emulator access entries: a trapped port access of a virtual DOS machine.
typedef VP_STATUS (*PDRIVER_IO_PORT_UCHAR)(ULONG_PTR Context, ULONG Port, UCHAR AccessMode,
                                           PUCHAR Data);
// Data goes both ways: the routine stores the value there for a read and takes it from there for a
// write, as AccessMode tells.
typedef VP_STATUS (*PDRIVER_IO_PORT_USHORT)(ULONG_PTR Context, ULONG Port, UCHAR AccessMode,
                                            PUSHORT Data);
typedef VP_STATUS (*PDRIVER_IO_PORT_ULONG)(ULONG_PTR Context, ULONG Port, UCHAR AccessMode,
                                           PULONG Data);

// ---- Services by interface (VideoPortQueryServices) and AGP ------------------------------------
typedef enum _VIDEO_PORT_SERVICES {
  VideoPortServicesAGP = 1,
  VideoPortServicesI2C,
  VideoPortServicesHeadless,
  VideoPortServicesInt10
} VIDEO_PORT_SERVICES;

typedef enum _VIDEO_PORT_CACHE_TYPE {
  VpNonCached = 0,
  VpWriteCombined,
  VpCached
} VIDEO_PORT_CACHE_TYPE;

// The AGP calls build on each other: reserve physical pages, commit them, reserve a virtual range
// with the resulting context, then commit that. Tear down in the opposite order, or a mapping
// could outlive the pages behind it. Pages is a count, so 1 MB of 4 KB pages is 256.
typedef PHYSICAL_ADDRESS (*PAGP_RESERVE_PHYSICAL)(PVOID HwDeviceExtension, ULONG Pages,
                                                  VIDEO_PORT_CACHE_TYPE Caching,
                                                  PVOID* PhysicalReserveContext);
typedef void (*PAGP_RELEASE_PHYSICAL)(PVOID HwDeviceExtension, PVOID PhysicalReserveContext);
// Offset counts pages from the start of the reservation: with Offset 16 and Pages 4 it commits
// pages 16 to 19. FALSE means that nothing can be mapped there yet.
typedef BOOLEAN (*PAGP_COMMIT_PHYSICAL)(PVOID HwDeviceExtension, PVOID PhysicalReserveContext,
                                        ULONG Pages, ULONG Offset);
typedef void (*PAGP_FREE_PHYSICAL)(PVOID HwDeviceExtension, PVOID PhysicalReserveContext,
                                   ULONG Pages, ULONG Offset);
// ProcessHandle names the process whose address space gets the range. The context returned through
// the last argument is what the later virtual calls take, not the address.
typedef PVOID (*PAGP_RESERVE_VIRTUAL)(PVOID HwDeviceExtension, HANDLE ProcessHandle,
                                      PVOID PhysicalReserveContext, PVOID* VirtualReserveContext);
typedef void (*PAGP_RELEASE_VIRTUAL)(PVOID HwDeviceExtension, PVOID VirtualReserveContext);
typedef PVOID (*PAGP_COMMIT_VIRTUAL)(PVOID HwDeviceExtension, PVOID VirtualReserveContext,
                                     ULONG Pages, ULONG Offset);
typedef void (*PAGP_FREE_VIRTUAL)(PVOID HwDeviceExtension, PVOID VirtualReserveContext, ULONG Pages,
                                  ULONG Offset);
typedef BOOLEAN (*PAGP_SET_RATE)(PVOID HwDeviceExtension, ULONG AgpRate);

// The AGP services: 72 bytes by VideoPortGetAgpServices; as an interface of version 1 (104 bytes)
// or 2 (112, with AgpSetRate) by VideoPortQueryServices.
typedef struct _VIDEO_PORT_AGP_SERVICES {
  PAGP_RESERVE_PHYSICAL AgpReservePhysical;
  PAGP_RELEASE_PHYSICAL AgpReleasePhysical;
  PAGP_COMMIT_PHYSICAL AgpCommitPhysical;
  PAGP_FREE_PHYSICAL AgpFreePhysical;
  PAGP_RESERVE_VIRTUAL AgpReserveVirtual;
  PAGP_RELEASE_VIRTUAL AgpReleaseVirtual;
  PAGP_COMMIT_VIRTUAL AgpCommitVirtual;
  PAGP_FREE_VIRTUAL AgpFreeVirtual;
  // The upper bound in bytes for what the miniport may reserve, whereas the calls themselves count
  // pages.
  ULONGLONG AllocationLimit;
} VIDEO_PORT_AGP_SERVICES, *PVIDEO_PORT_AGP_SERVICES;
// Eight function pointers and one 8-byte limit: 8 * 8 + 8.
static_assert(sizeof(VIDEO_PORT_AGP_SERVICES) == 72);

typedef struct _VIDEO_PORT_AGP_INTERFACE_2 {
  USHORT Size;
  USHORT Version;
  PVOID Context;
  // An interface obtained by query is reference-counted: each reference taken must be matched by
  // one InterfaceDereference, called with Context.
  PINTERFACE_REFERENCE InterfaceReference;
  PINTERFACE_DEREFERENCE InterfaceDereference;
  PAGP_RESERVE_PHYSICAL AgpReservePhysical;
  PAGP_RELEASE_PHYSICAL AgpReleasePhysical;
  PAGP_COMMIT_PHYSICAL AgpCommitPhysical;
  PAGP_FREE_PHYSICAL AgpFreePhysical;
  PAGP_RESERVE_VIRTUAL AgpReserveVirtual;
  PAGP_RELEASE_VIRTUAL AgpReleaseVirtual;
  PAGP_COMMIT_VIRTUAL AgpCommitVirtual;
  PAGP_FREE_VIRTUAL AgpFreeVirtual;
  ULONGLONG AgpAllocationLimit;
  // Exists just when version 2 was asked for and granted; a version 1 caller's buffer ends right
  // before it.
  PAGP_SET_RATE AgpSetRate;  // version 2
} VIDEO_PORT_AGP_INTERFACE_2, *PVIDEO_PORT_AGP_INTERFACE_2;
static_assert(sizeof(VIDEO_PORT_AGP_INTERFACE_2) == 112);
// The first 104 bytes are the version 1 interface, so one declaration serves both: set Size to 104
// with version 1 or to 112 with version 2.
static_assert(offsetof(VIDEO_PORT_AGP_INTERFACE_2, AgpSetRate) == 104);
#define VIDEO_PORT_AGP_INTERFACE_VERSION_1 1
#define VIDEO_PORT_AGP_INTERFACE_VERSION_2 2

// Flags of VideoPortCheckForDeviceExistence.
#define CDE_USE_SUBSYSTEM_IDS 0x00000001
// The flags can be combined; a criterion whose flag is clear is ignored, and its argument then has
// no effect on the search.
#define CDE_USE_REVISION 0x00000002

// ---- Port services ----------------------------------------------------------------------------
extern "C" {
// Called from the driver's entry point with that routine's own two arguments, and its result is
// returned from there. The C linkage keeps the exported names unmangled, as
// VideoPortGetProcAddress lookups by name need.
ULONG VideoPortInitialize(PVOID Argument1, PVOID Argument2,
                          PVIDEO_HW_INITIALIZATION_DATA HwInitializationData, PVOID HwContext);
// Fills AccessRanges with what the bus assigned to the device. NumAccessRanges is the capacity of
// that array, so make it large enough for the memory and port ranges together.
VP_STATUS VideoPortGetAccessRanges(PVOID HwDeviceExtension, ULONG NumRequestedResources,
                                   PVOID RequestedResources, ULONG NumAccessRanges,
                                   PVIDEO_ACCESS_RANGE AccessRanges, PVOID VendorId, PVOID DeviceId,
                                   PULONG Slot);
// Claims the ranges for this driver. Do it before touching the hardware, because an error means
// that another driver owns part of them.
VP_STATUS VideoPortVerifyAccessRanges(PVOID HwDeviceExtension, ULONG NumAccessRanges,
                                      PVIDEO_ACCESS_RANGE AccessRanges);
// Returns the number of bytes read, so compare it with Length; a short answer leaves part of
// Buffer unset.
ULONG VideoPortGetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber,
                          PVOID Buffer, ULONG Offset, ULONG Length);
ULONG VideoPortSetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber,
                          PVOID Buffer, ULONG Offset, ULONG Length);
// Turns a bus address into one the access routines accept, or null on failure. Release it with
// VideoPortFreeDeviceBase, using the returned address and not IoAddress.
PVOID VideoPortGetDeviceBase(PVOID HwDeviceExtension, PHYSICAL_ADDRESS IoAddress,
                             ULONG NumberOfUchars, UCHAR InIoSpace);
void VideoPortFreeDeviceBase(PVOID HwDeviceExtension, PVOID MappedAddress);
// Length, InIoSpace and VirtualAddress are read and written: a process handle placed in
// *VirtualAddress maps into that process, null into the system. Initialise it, since a leftover
// value would be taken for a handle.
VP_STATUS VideoPortMapMemory(PVOID HwDeviceExtension, PHYSICAL_ADDRESS PhysicalAddress,
                             PULONG Length, PULONG InIoSpace, PVOID* VirtualAddress);
// ProcessHandle must name the same address space as the mapping did.
VP_STATUS VideoPortUnmapMemory(PVOID HwDeviceExtension, PVOID VirtualAddress, HANDLE ProcessHandle);

// The Register routines are for mapped memory and the Port routines for port space; use the family
// that fits the range's RangeInIoSpace. They also keep device accesses in order, which plain
// pointer reads and writes do not promise.
UCHAR VideoPortReadRegisterUchar(PUCHAR Register);
USHORT VideoPortReadRegisterUshort(PUSHORT Register);
ULONG VideoPortReadRegisterUlong(PULONG Register);
void VideoPortWriteRegisterUchar(PUCHAR Register, UCHAR Value);
void VideoPortWriteRegisterUshort(PUSHORT Register, USHORT Value);
void VideoPortWriteRegisterUlong(PULONG Register, ULONG Value);
UCHAR VideoPortReadPortUchar(PUCHAR Port);
USHORT VideoPortReadPortUshort(PUSHORT Port);
ULONG VideoPortReadPortUlong(PULONG Port);
void VideoPortWritePortUchar(PUCHAR Port, UCHAR Value);
void VideoPortWritePortUshort(PUSHORT Port, USHORT Value);
void VideoPortWritePortUlong(PULONG Port, ULONG Value);

// Runs the routine before returning and passes on its BOOLEAN result, so FALSE can come from the
// routine itself.
BOOLEAN VideoPortSynchronizeExecution(PVOID HwDeviceExtension, VIDEO_SYNCHRONIZE_PRIORITY Priority,
                                      PMINIPORT_SYNCHRONIZE_ROUTINE SynchronizeRoutine,
                                      PVOID Context);
// Lets an interrupt routine put off longer work to a lower priority. FALSE means the call was
// already queued, so work must be recorded in the extension and not counted by calls.
BOOLEAN VideoPortQueueDpc(PVOID HwDeviceExtension, PMINIPORT_DPC_ROUTINE CallbackRoutine,
                          PVOID Context);
// Spins without giving up the processor, so keep the delay to a few microseconds.
void VideoPortStallExecution(ULONG Microseconds);
// Returns the previous value, whereas the increment and decrement routines below return the new
// one.
LONG VideoPortInterlockedExchange(LONG volatile* Target, LONG Value);
LONG VideoPortInterlockedIncrement(LONG volatile* Addend);
LONG VideoPortInterlockedDecrement(LONG volatile* Addend);

// Delivers the value through the callback before returning, so Context may point to a local
// variable.
VP_STATUS VideoPortGetRegistryParameters(PVOID HwDeviceExtension, PWSTR ParameterName,
                                         UCHAR IsParameterFileName,
                                         PMINIPORT_GET_REGISTRY_ROUTINE GetRegistryRoutine,
                                         PVOID Context);
VP_STATUS VideoPortSetRegistryParameters(PVOID HwDeviceExtension, PWSTR ValueName, PVOID ValueData,
                                         ULONG ValueLength);

// Returns null when memory runs out. Paged types must not be touched from the interrupt routine or
// at raised priority.
PVOID VideoPortAllocatePool(PVOID HwDeviceExtension, VP_POOL_TYPE PoolType, SIZE_T NumberOfBytes,
                            ULONG Tag);
void VideoPortFreePool(PVOID HwDeviceExtension, PVOID Ptr);
LONG VideoPortSetEvent(PVOID HwDeviceExtension, PEVENT pEvent);
// Divide a difference of two counts by *PerformanceFrequency for seconds: 30000 counts at 10000000
// per second are 3 ms.
LONGLONG VideoPortQueryPerformanceCounter(PVOID HwDeviceExtension, PLONGLONG PerformanceFrequency);
// A successful return says that the call was made; the BIOS's own verdict is in the returned
// registers, for VESA functions 0x004F in the low half of Eax.
VP_STATUS VideoPortInt10(PVOID HwDeviceExtension, PVIDEO_X86_BIOS_ARGUMENTS BiosArguments);
VP_STATUS VideoPortSetTrappedEmulatorPorts(PVOID HwDeviceExtension, ULONG NumAccessRanges,
                                           PVIDEO_ACCESS_RANGE AccessRange);
VP_STATUS VideoPortEnumerateChildren(PVOID HwDeviceExtension, PVOID Reserved);
VP_STATUS VideoPortRegisterBugcheckCallback(PVOID HwDeviceExtension, ULONG BugcheckCode,
                                            PVIDEO_BUGCHECK_CALLBACK Callback,
                                            ULONG BugcheckDataSize);
// Its result is needed for the common-buffer calls below, so put the adapter back after the last
// buffer is released.
PVP_DMA_ADAPTER VideoPortGetDmaAdapter(PVOID HwDeviceExtension,
                                       PVP_DEVICE_DESCRIPTION VpDeviceDescription);
void VideoPortPutDmaAdapter(PVOID HwDeviceExtension, PVP_DMA_ADAPTER VpDmaAdapter);
// Returns the processor's address and stores the device's in *LogicalAddress; program the hardware
// with the latter. Keep both, as the release call needs them along with the same length and cache
// setting.
PVOID VideoPortAllocateCommonBuffer(PVOID HwDeviceExtension, PVP_DMA_ADAPTER VpDmaAdapter,
                                    ULONG DesiredLength, PPHYSICAL_ADDRESS LogicalAddress,
                                    BOOLEAN CacheEnabled, PVOID Reserved);
void VideoPortReleaseCommonBuffer(PVOID HwDeviceExtension, PVP_DMA_ADAPTER VpDmaAdapter,
                                  ULONG Length, PHYSICAL_ADDRESS LogicalAddress,
                                  PVOID VirtualAddress, BOOLEAN CacheEnabled);
PVOID VideoPortGetCommonBuffer(PVOID HwDeviceExtension, ULONG DesiredLength, ULONG Alignment,
                               PPHYSICAL_ADDRESS LogicalAddress, PULONG pActualLength,
                               BOOLEAN CacheEnabled);
void VideoPortFreeCommonBuffer(PVOID HwDeviceExtension, ULONG Length, PVOID VirtualAddress,
                               PHYSICAL_ADDRESS LogicalAddress, BOOLEAN CacheEnabled);
// Fill in Size and Version of the interface before the call, since they tell the port driver which
// layout the buffer can hold.
VP_STATUS VideoPortQueryServices(PVOID HwDeviceExtension, VIDEO_PORT_SERVICES ServicesType,
                                 PINTERFACE Interface);
BOOLEAN VideoPortGetAgpServices(PVOID HwDeviceExtension, PVIDEO_PORT_AGP_SERVICES AgpServices);
// Pair each acquire with a release on every path, error returns included, or the next request for
// the lock waits for ever.
void VideoPortAcquireDeviceLock(PVOID HwDeviceExtension);
void VideoPortReleaseDeviceLock(PVOID HwDeviceExtension);
// SubVendorId and SubSystemId matter with CDE_USE_SUBSYSTEM_IDS, and RevisionId with
// CDE_USE_REVISION; with Flags 0 the vendor and device numbers decide alone.
BOOLEAN VideoPortCheckForDeviceExistence(PVOID HwDeviceExtension, USHORT VendorId, USHORT DeviceId,
                                         UCHAR RevisionId, USHORT SubVendorId, USHORT SubSystemId,
                                         ULONG Flags);
// The second display gets an extension of its own, returned through SecondaryDeviceExtension, so
// state shared by both heads needs a place that each can reach.
VP_STATUS VideoPortCreateSecondaryDisplay(PVOID HwDeviceExtension, PVOID* SecondaryDeviceExtension,
                                          ULONG ulFlag);
void VideoPortFlushRegistry(PVOID HwDeviceExtension);
}  // extern "C"
