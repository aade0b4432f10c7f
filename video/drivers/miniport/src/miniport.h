// The miniport's per-adapter device extension, its driver-wide records and the entry points the
// source files share.
#pragma once
#include "hal.h"
#include "miniport_os.h"
#include "miniport_runtime.h"
#include "mode_set_state.h"
#include "vga.h"
#include "video_private_hal.h"

#define V310_MAX_ADAPTERS 16
// Each adapter keeps its history ring, its start-up resolution and mode tables, its table of
// modes and its heads' profiles for its life.
#define V310_HELD_BLOCKS (6 * V310_MAX_ADAPTERS)
#define V310_ACCESS_RANGES 8
#define V310_REQUEST_TABLE_SLOTS 32
#define V310_HISTORY_ENTRIES 64

struct _VIDEO_PRIV_DEVICE_EXTENSION;
typedef VP_STATUS (*V310_REQUEST_HANDLER)(struct _VIDEO_PRIV_DEVICE_EXTENSION* extension,
                                          PVIDEO_REQUEST_PACKET packet);

typedef struct _V310_REQUEST_ENTRY {
  ULONG Code;
  V310_REQUEST_HANDLER Handler;
} V310_REQUEST_ENTRY;

typedef struct _V310_REQUEST_TABLE {
  ULONG Count;
  V310_REQUEST_ENTRY Entries[V310_REQUEST_TABLE_SLOTS];
} V310_REQUEST_TABLE;

// The port driver's optional services, found by name, and the routines chosen from them.
typedef PVOID (*V310_ALLOCATE_POOL)(PVOID extension, VP_POOL_TYPE type, SIZE_T bytes, ULONG tag);
typedef void (*V310_FREE_POOL)(PVOID extension, PVOID memory);
typedef LONG (*V310_SET_EVENT)(PVOID extension, PEVENT event);
typedef LONGLONG (*V310_QUERY_COUNTER)(PVOID extension, PLONGLONG frequency);
typedef BOOLEAN (*V310_DEVICE_EXISTS)(PVOID extension, USHORT vendor, USHORT device, UCHAR revision,
                                      USHORT subsystem_vendor, USHORT subsystem, ULONG flags);
typedef struct _V310_OPTIONAL_SERVICES {
  PVOID CreateSecondaryDisplay;
  PVOID RegisterBugcheckCallback;
  V310_ALLOCATE_POOL AllocatePool;
  V310_FREE_POOL FreePool;
  V310_SET_EVENT SetEvent;
  V310_QUERY_COUNTER QueryPerformanceCounter;
  V310_DEVICE_EXISTS DeviceExists;
  PVOID GetDmaAdapter;
  PVOID AllocateCommonBuffer, ReleaseCommonBuffer;  // both, with a DMA adapter
  PVOID GetCommonBuffer, FreeCommonBuffer;          // the older pair
  PVOID DmaAdapter;
  VIDEO_PORT_AGP_SERVICES Agp;
  BOOLEAN AgpPresent;
} V310_OPTIONAL_SERVICES;

// The entry history: an event id per entry point and main request, newest last.
typedef struct _V310_HISTORY {
  ULONG Next;
  ULONG Events[V310_HISTORY_ENTRIES];
} V310_HISTORY;

typedef struct _VIDEO_PRIV_DEVICE_EXTENSION {
  VIDEO_PRIV_HAL_STATE* Hal;
  PVOID SharedBlock;
  struct {
    ULONG Size;
    PVOID Virtual;
    PHYSICAL_ADDRESS Physical;
  } SharedAllocation;
  ULONG InitialisationOrder;
  ULONG AdapterNumber;
  BOOLEAN Unsupported, ModeSetSinceReset, SkipMonitorRefresh, TvOnly, Found, Initialised,
      StartFailed, Prepared;
  PVOID CallerFrameBuffer;
  ULONG CallerFrameBufferRefs;
  PVOID CallerRegisters;
  ULONG CallerRegisterRefs;
  ULONG RangeCount;
  VIDEO_ACCESS_RANGE Ranges[V310_ACCESS_RANGES];
  VIDEO_PRIV_SETTINGS Settings;
  ULONG CurrentHead;
  PVOID MappedRange[V310_ACCESS_RANGES];
  PUCHAR RegisterBase;     // the register window every register access goes through
  PUCHAR FrameBufferBase;  // the driver's frame-buffer window
  PUCHAR ByteAccessBase;   // set while the register window is mapped
  ULONG BusNumber;
  ULONG SlotNumber;
  USHORT VendorId, DeviceId;
  V310_OPTIONAL_SERVICES Services;
  V310_HISTORY* History;
  V310_REQUEST_TABLE Requests;
  BOOLEAN UsesInterrupt;
  ULONG InterruptLevel, InterruptVector;
  ULONG LastPowerState;
  BOOLEAN VgaRangesClaimed, VgaSaveAreaMapped;
  PVOID VgaMemory;
  PVOID VgaPorts;
  BOOLEAN BiosDataValid;
  BOOLEAN MonitorPowerQueried;
  BOOLEAN PanShifted;
  BOOLEAN OutputEnable[2];
  ULONG OutputSelector;
  ULONG BoardConfiguration;  // 32 once the board is identified
  ULONG OffscreenWord;
  PVOID ResolutionTable;
  PVOID ModeTable;
  PVOID CommandPageMap;
  BOOLEAN RegisterAccessFailed;
  WCHAR ChipText[24];
  ULONG VideoMemoryBytes;
  ULONG InterfaceLevel;             // the driver's interface level when the adapter was found
  V310_MODE_STATE ModeState;        // what the last mode set left
  VIDEO_PRIV_HAL_STATE HalStorage;  // the adapter's hardware layer
  V310_RUNTIME Runtime;             // interrupts, buffers and notification
  V310_VGA_STATE Vga;               // text state and trapped-port queue
} VIDEO_PRIV_DEVICE_EXTENSION, *PVIDEO_PRIV_DEVICE_EXTENSION;

// A configuration-space accessor for one device.
enum V310PciKind { kPciByLocation = 1, kPciAdapterSlot = 2, kPciAdapterRaw = 3, kPciNone = 5 };
typedef struct _V310_PCI_ACCESSOR {
  ULONG Kind;
  ULONG Location;  // kind 1: bus << 8 | function << 5 | device
  VIDEO_PRIV_HAL_STATE* State;  // kinds 2 and 3
  ULONG Id;  // vendor in bits 15-0, device in 31-16; 0xFFFFFFFF when unknown
  ULONG AgpCapability;
} V310_PCI_ACCESSOR;

// ---- Driver-wide state -----------------------------------------------------------------------
typedef struct _V310_ADAPTER_NODE {
  PVIDEO_PRIV_DEVICE_EXTENSION Extension;
  struct _V310_ADAPTER_NODE *Next, *Previous;
} V310_ADAPTER_NODE;

typedef struct _V310_DRIVER {
  V310_ADAPTER_NODE Nodes[V310_MAX_ADAPTERS];
  V310_ADAPTER_NODE* First;
  ULONG AdapterCount;
  ULONG PublishedAdapters;
  PVIDEO_PRIV_DEVICE_EXTENSION FirstExtension;
  PVIDEO_PRIV_DEVICE_EXTENSION CurrentExtension;
  ULONG CurrentDevice;
  ULONG CurrentAdapterNumber;
  ULONG InitialiseCounter;
  BOOLEAN FirstTime;
  ULONG MultiDesktop;
  UCHAR MultiDesktopEnable[V310_MAX_ADAPTERS];
  ULONG InterfaceLevel;  // 0x501 or 0x500
  LONG Busy;
  ULONG RouteFlag;
  VIDEO_PRIV_SETTINGS Settings;  // the driver-wide block
  BOOLEAN Has84C4, Has1531, Has122D;
  ULONG TuningWords[8];  // the priority thresholds every adapter's hardware layer gets
  V310_PCI_ACCESSOR HostBridge, AgpBridge, Adapter;
  BOOLEAN QuirksApplied;  // the host chipsets' register tweaks run once per driver load
  // The port driver deletes an adapter's extension before the driver unloads: the blocks an
  // adapter keeps for its life are listed here as well, with the routine that frees them.
  V310_FREE_POOL PoolFree;
  PVOID HeldBlocks[V310_HELD_BLOCKS];
} V310_DRIVER;

extern V310_DRIVER g_V310;

// ---- Entry points (miniport_entry.cpp, miniport_start.cpp, request_dispatch.cpp) -------------
extern "C" V310_ENTRY_RESULT DriverEntry(V310_ENTRY_ARGUMENTS);
VP_STATUS HwFindAdapter(PVOID extension, PVOID context, PWSTR arguments,
                        PVIDEO_PORT_CONFIG_INFO config, PUCHAR again);
BOOLEAN HwInitialize(PVOID extension);
BOOLEAN HwResetHw(PVOID extension, ULONG columns, ULONG rows);
BOOLEAN HwStartIO(PVOID extension, PVIDEO_REQUEST_PACKET packet);

// ---- Adapter list and chip classes (adapter_list.cpp, chip_class.cpp) ------------------------
void LinkAdapterList(void);
V310_ADAPTER_NODE* ClaimAdapterNode(PVIDEO_PRIV_DEVICE_EXTENSION extension);
PVIDEO_PRIV_DEVICE_EXTENSION FindAdapterByNumber(ULONG number);
BOOLEAN IsChipInClass(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG mask);
BOOLEAN IsDeviceInClass(USHORT device, ULONG mask);
BOOLEAN IsLateChipRevision(PVIDEO_PRIV_DEVICE_EXTENSION extension);
BOOLEAN HasOutput(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG kind);

// ---- Port services and history (optional_services.cpp) ---------------------------------------
void ResolveOptionalPortFunctions(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                  PVIDEO_PORT_CONFIG_INFO config);
PVOID AllocatePool(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN paged, SIZE_T bytes);
void FreePool(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVOID memory);
void RecordEvent(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG event);

// ---- Pool kept until the driver unloads (driver_pool.cpp) ------------------------------------
// A block the adapter keeps for its life; the unload frees it when the adapter did not.
PVOID AllocateAdapterBlock(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN paged, SIZE_T bytes);
void FreeAdapterBlock(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVOID block);
// Frees a driver-wide block with the port driver's routine, needing no adapter.
void FreeDriverPool(PVOID block);
// The driver's unload: the driver-wide lists and every block an adapter still held.
void ReleaseDriverPool(void);

// ---- Requests (request_table.cpp, request_dispatch.cpp) --------------------------------------
void ResetRequestTable(V310_REQUEST_TABLE* table);
ULONG RegisterRequestHandler(V310_REQUEST_TABLE* table, PVIDEO_PRIV_DEVICE_EXTENSION extension,
                             ULONG code, V310_REQUEST_HANDLER handler);
VP_STATUS DispatchRegisteredRequest(V310_REQUEST_TABLE* table,
                                    PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                    PVIDEO_REQUEST_PACKET packet);

// ---- Start-up (miniport_start.cpp, miniport_prepare.cpp) -------------------------------------
BOOLEAN LoadDriverSettings(PVIDEO_PRIV_DEVICE_EXTENSION extension);
BOOLEAN ShareBiosDataFromSibling(PVIDEO_PRIV_DEVICE_EXTENSION extension);
BOOLEAN StartAdapterOnce(PVIDEO_PRIV_DEVICE_EXTENSION extension);
BOOLEAN PrepareAdapter(PVIDEO_PRIV_DEVICE_EXTENSION extension);
ULONG StartChip(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void NormaliseOutputSettings(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_SETTINGS* block);
// After a settings reload: falls back to a single output where no adapter can drive the second
// one, and normalises the adapter that is to drive the outputs.
void ChooseOutputAdapter(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void ReleaseAdapterAllocations(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void ReleaseRangeMappings(PVIDEO_PRIV_DEVICE_EXTENSION extension);

// ---- Board, ranges, host bridges (board_identify.cpp, access_ranges.cpp, host_bridges.cpp) ----
typedef struct _V310_NAME_RECORD {
  const WCHAR* Name;
  ULONG NameBytes;
  const WCHAR* Second;
  ULONG SecondBytes;
} V310_NAME_RECORD;
ULONG IdentifyBoard(PVIDEO_PRIV_DEVICE_EXTENSION extension, V310_NAME_RECORD* board,
                    V310_NAME_RECORD* chip);
ULONG BuildAccessRanges(PVIDEO_PRIV_DEVICE_EXTENSION extension);
ULONG AddMainAccessRanges(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_ACCESS_RANGE* ranges);
ULONG AddVgaAccessRanges(VIDEO_ACCESS_RANGE* ranges, ULONG count);
ULONG VerifyUsedAccessRanges(PVIDEO_PRIV_DEVICE_EXTENSION extension);
ULONG FindAccessRange(VIDEO_PRIV_HAL_STATE* state, ULONG bus_address);
PVOID MapAccessRange(VIDEO_PRIV_HAL_STATE* state, ULONG bus_address, ULONG length);
ULONG UnmapAccessRange(VIDEO_PRIV_HAL_STATE* state, ULONG bus_address);
void DetectChipsets(PVIDEO_PRIV_DEVICE_EXTENSION extension);
ULONG KnownHostBridgeCount(void);
ULONG KnownHostBridge(ULONG index);  // vendor in bits 15-0, device in 31-16
void ApplyHostBridgeFixup(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void FindHostBridge(PVIDEO_PRIV_DEVICE_EXTENSION extension);
ULONG SetUpHostBridge(PVIDEO_PRIV_DEVICE_EXTENSION extension);
BOOLEAN TestBusMasterDma(PVIDEO_PRIV_DEVICE_EXTENSION extension);

// ---- PCI configuration of other devices (pci_accessor.cpp) ------------------------------------
void PciSetLocation(V310_PCI_ACCESSOR* a, ULONG bus, ULONG device, ULONG function);
BOOLEAN PciRead(V310_PCI_ACCESSOR* a, ULONG offset, void* buffer, ULONG length);
BOOLEAN PciWrite(V310_PCI_ACCESSOR* a, ULONG offset, const void* buffer, ULONG length);
BOOLEAN PciRead8(V310_PCI_ACCESSOR* a, ULONG offset, UCHAR* value);
BOOLEAN PciRead32(V310_PCI_ACCESSOR* a, ULONG offset, ULONG* value);
BOOLEAN PciWrite32(V310_PCI_ACCESSOR* a, ULONG offset, ULONG value);
BOOLEAN PciReadId(V310_PCI_ACCESSOR* a);
BOOLEAN PciIsBridge(V310_PCI_ACCESSOR* a);
BOOLEAN PciIsMultiFunction(V310_PCI_ACCESSOR* a);
ULONG PciFindCapability(V310_PCI_ACCESSOR* a, UCHAR id);
ULONG PciSecondaryBus(V310_PCI_ACCESSOR* a);
BOOLEAN PciIsAgpDeviceOfClass(V310_PCI_ACCESSOR* a, UCHAR class_code);
BOOLEAN PciFindDeviceByClass(V310_PCI_ACCESSOR* found, UCHAR class_code);
BOOLEAN PciIsBusMaster(V310_PCI_ACCESSOR* a);

// ---- Settings and published values (settings_scope.cpp, hardware_information.cpp) ------------
BOOLEAN EstablishConfigurationId(PVIDEO_PRIV_DEVICE_EXTENSION extension);
ULONG PublishHardwareInformation(PVIDEO_PRIV_DEVICE_EXTENSION extension);
BOOLEAN RegistryReadValue(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name, PVOID out,
                          ULONG length, ULONG* read);
BOOLEAN RegistryWriteValue(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name,
                           const void* data, ULONG length);

// ---- What the second half of the miniport replaces (later_parts.cpp) -------------------------
BOOLEAN HwInterrupt(PVOID extension);
VP_STATUS HwSetPowerState(PVOID extension, ULONG hw_id, PVIDEO_POWER_MANAGEMENT power);
VP_STATUS HwGetPowerState(PVOID extension, ULONG hw_id, PVIDEO_POWER_MANAGEMENT power);
VP_STATUS HwGetVideoChildDescriptor(PVOID extension, PVIDEO_CHILD_ENUM_INFO info,
                                    PVIDEO_CHILD_TYPE type, PUCHAR descriptor, PULONG uid,
                                    PULONG unused);
VP_STATUS HwQueryInterface(PVOID extension, PQUERY_INTERFACE query);
VP_STATUS DispatchStandardRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                  PVIDEO_REQUEST_PACKET packet, BOOLEAN* handled);
VP_STATUS EventObjectRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_REQUEST_PACKET packet);
VP_STATUS HotPlugRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_REQUEST_PACKET packet);
void PrepareHotPlugRecords(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void ClearPendingInterrupts(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void ResetInterruptSources(PVIDEO_PRIV_DEVICE_EXTENSION extension);
BOOLEAN AllocateSharedBlock(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void FreeSharedBlock(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void RegisterBugcheckDump(PVIDEO_PRIV_DEVICE_EXTENSION extension);
BOOLEAN QueryMonitorPowerCapability(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void DetectMonitors(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void RefreshMonitorAndModes(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void BuildDefaultModeLists(void);
void FreeDriverModeLists(void);
ULONG ProgramDefaultMode(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void RestoreVgaTextMode(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void BlankDisplay(PVIDEO_PRIV_DEVICE_EXTENSION extension);
