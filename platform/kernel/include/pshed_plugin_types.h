// Platform error handling (WHEA): the error source descriptors, the generic error status block,
// and the plug-in interface of the platform-specific hardware error driver (PSHED). Kept apart
// from <ntddk.h> so that a Windows build whose kernel headers lack them can take them alone.
#pragma once
#include <stddef.h>
#include <wdm.h>

// Describes hardware error sources and the errors they report, and lets a plug-in take over parts
// of that handling. A plug-in fills the registration packet with its callbacks, a context and a
// mask of the areas it serves; its callbacks then get that context as their first argument
// together with source descriptors or error records. The descriptors and status blocks are
// byte-packed because their layout is shared with firmware tables, and the assertions hold the
// offsets in place. The registration packet and callback table come after the packing ends and use
// natural alignment.
typedef enum _WHEA_ERROR_SOURCE_TYPE {
  WheaErrSrcTypeMCE = 0,
  WheaErrSrcTypeCMC = 1,
  WheaErrSrcTypeCPE = 2,
  WheaErrSrcTypeNMI = 3,
  WheaErrSrcTypePCIe = 4,
  WheaErrSrcTypeGeneric = 5,
  WheaErrSrcTypeINIT = 6,
  WheaErrSrcTypeBOOT = 7,
  WheaErrSrcTypeSCIGeneric = 8,
} WHEA_ERROR_SOURCE_TYPE;
typedef enum _WHEA_ERROR_SOURCE_STATE {
  WheaErrSrcStateStopped = 1,
  WheaErrSrcStateStarted = 2,
} WHEA_ERROR_SOURCE_STATE;
#define WHEA_ERROR_SOURCE_DESCRIPTOR_VERSION_10 10
// A value for the Type inside the generic descriptor; it differs from the enumerator
// WheaErrSrcTypeGeneric, 5, which belongs in the outer Type.
#define WHEA_ERROR_SOURCE_DESCRIPTOR_TYPE_GENERIC 9
#define WHEA_NOTIFICATION_TYPE_POLLED 0
// Goes into Notify.Type, and says that the source signals by NMI instead of being polled every
// PollInterval.
#define WHEA_NOTIFICATION_TYPE_NMI 4
#define WHEA_MAX_MC_BANKS 32

#pragma pack(push, 1)
typedef struct _WHEA_GENERIC_ADDRESS {
  UCHAR AddressSpaceID;
  UCHAR BitWidth;
  UCHAR BitOffset;
  UCHAR AccessSize;
  // Starts at offset 4; without the packing it would move to 8 and the record would grow from 12
  // to 16 bytes.
  ULONG64 Address;
} WHEA_GENERIC_ADDRESS;
typedef struct _WHEA_NOTIFICATION_DESCRIPTOR {
  UCHAR Type;
  UCHAR Length;
  USHORT Flags;
  ULONG PollInterval;
  ULONG Vector;
  ULONG SwitchToPollingThreshold;
  ULONG SwitchToPollingWindow;
  ULONG ErrorThreshold;
  ULONG ErrorThresholdWindow;
} WHEA_NOTIFICATION_DESCRIPTOR;
typedef struct _WHEA_GENERIC_ERROR_DESCRIPTOR {
  USHORT Type;
  UCHAR Reserved;
  UCHAR Enabled;
  // The size of the buffer behind ErrStatusAddress, which bounds the lengths found in a status
  // block read from there.
  ULONG ErrStatusBlockLength;
  ULONG RelatedErrorSourceId;
  // Locates the status block, not the descriptor: the physical memory or register it names must be
  // read to find an error.
  WHEA_GENERIC_ADDRESS ErrStatusAddress;
  WHEA_NOTIFICATION_DESCRIPTOR Notify;
} WHEA_GENERIC_ERROR_DESCRIPTOR;
typedef struct _WHEA_ERROR_SOURCE_DESCRIPTOR {
  // The size of the whole descriptor, 972 for this layout.
  ULONG Length;
  ULONG Version;
  WHEA_ERROR_SOURCE_TYPE Type;
  WHEA_ERROR_SOURCE_STATE State;
  ULONG MaxRawDataLength;
  ULONG NumRecordsToPreallocate;
  ULONG MaxSectionsPerRecord;
  ULONG ErrorSourceId;
  ULONG PlatformErrorSourceId;
  ULONG Flags;
  // Bytes fixes the size of the union at 932 whichever member is used; the generic descriptor
  // fills just the first 52, and 40 + 932 = 972.
  union {
    WHEA_GENERIC_ERROR_DESCRIPTOR GenericErrorDescriptor;
    UCHAR Bytes[932];  // the largest descriptor kind of this version
  } Info;
} WHEA_ERROR_SOURCE_DESCRIPTOR, *PWHEA_ERROR_SOURCE_DESCRIPTOR;

// The generic error status block and its data entries.
typedef struct _WHEA_GENERIC_ERROR {
  // Zero means that no error is reported, so test it before reading the rest.
  ULONG BlockStatus;
  ULONG RawDataOffset;
  ULONG RawDataLength;
  // The total of the data entries from Data on, headers included; the raw data is counted
  // separately and found through RawDataOffset.
  ULONG DataLength;
  ULONG ErrorSeverity;
  // Entries start here, at offset 20. With the packing sizeof is 21, so it must not be used as the
  // header length.
  UCHAR Data[1];
} WHEA_GENERIC_ERROR, *PWHEA_GENERIC_ERROR;
typedef struct _WHEA_GENERIC_ERROR_DATA_ENTRY {
  GUID SectionType;
  ULONG ErrorSeverity;
  USHORT Revision;
  // Tells which of the optional fields, such as FRUId and FRUText, hold meaningful data.
  UCHAR ValidBits;
  UCHAR Flags;
  // Counts the bytes from Data on, without the 64-byte header. An entry with 80 bytes of data
  // ends, and the next begins, 64 + 80 = 144 bytes after its start; check that against DataLength
  // while walking.
  ULONG ErrorDataLength;
  GUID FRUId;
  CHAR FRUText[20];
  UCHAR Data[1];
} WHEA_GENERIC_ERROR_DATA_ENTRY, *PWHEA_GENERIC_ERROR_DATA_ENTRY;
#pragma pack(pop)
static_assert(sizeof(WHEA_GENERIC_ADDRESS) == 12);
static_assert(sizeof(WHEA_NOTIFICATION_DESCRIPTOR) == 28);
static_assert(sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR) == 972);
static_assert(offsetof(WHEA_ERROR_SOURCE_DESCRIPTOR, Info) == 40);
static_assert(offsetof(WHEA_ERROR_SOURCE_DESCRIPTOR,
                       Info.GenericErrorDescriptor.ErrStatusBlockLength) == 44);
// Info starts at 40, the address structure 12 bytes into it and Address 4 bytes further: 40 + 12 +
// 4 = 56.
static_assert(offsetof(WHEA_ERROR_SOURCE_DESCRIPTOR,
                       Info.GenericErrorDescriptor.ErrStatusAddress.Address) == 56);
static_assert(offsetof(WHEA_ERROR_SOURCE_DESCRIPTOR, Info.GenericErrorDescriptor.Notify) == 64);
static_assert(offsetof(WHEA_ERROR_SOURCE_DESCRIPTOR,
                       Info.GenericErrorDescriptor.Notify.PollInterval) == 68);
static_assert(offsetof(WHEA_GENERIC_ERROR, Data) == 20);
// 16 + 4 + 2 + 1 + 1 + 4 = 28; the 16-byte GUID and the 20-byte text then put Data at 64.
static_assert(offsetof(WHEA_GENERIC_ERROR_DATA_ENTRY, FRUId) == 28);
static_assert(offsetof(WHEA_GENERIC_ERROR_DATA_ENTRY, Data) == 64);

typedef struct _WHEA_ERROR_RECORD WHEA_ERROR_RECORD, *PWHEA_ERROR_RECORD;
typedef struct _WHEA_ERROR_PACKET WHEA_ERROR_PACKET, *PWHEA_ERROR_PACKET;
typedef union _WHEA_ERROR_INJECTION_CAPABILITIES {
  ULONG AsULONG;
} WHEA_ERROR_INJECTION_CAPABILITIES, *PWHEA_ERROR_INJECTION_CAPABILITIES;

// These typedefs name function types, not pointers, so a plug-in can declare its routine with one
// and the table below adds the star. This one hands back an array through ErrorSrcs, with its
// number of entries in Count and its size in Length.
typedef NTSTATUS PSHED_PI_GET_ALL_ERROR_SOURCES(PVOID PluginContext, PULONG Count,
                                                PWHEA_ERROR_SOURCE_DESCRIPTOR* ErrorSrcs,
                                                PULONG Length);
// One signature serves four callbacks of the table: get, set, enable and disable. The compiler
// therefore cannot catch two of them swapped.
typedef NTSTATUS PSHED_PI_ERROR_SOURCE_CALL(PVOID PluginContext,
                                            PWHEA_ERROR_SOURCE_DESCRIPTOR ErrorSource);
typedef NTSTATUS PSHED_PI_WRITE_ERROR_RECORD(PVOID PluginContext, ULONG Flags, ULONG RecordLength,
                                             PWHEA_ERROR_RECORD ErrorRecord);
// NextErrorRecordId lets the caller walk the stored records without knowing their identifiers
// beforehand.
typedef NTSTATUS PSHED_PI_READ_ERROR_RECORD(PVOID PluginContext, ULONG Flags,
                                            ULONGLONG ErrorRecordId, PULONGLONG NextErrorRecordId,
                                            PULONG RecordLength, PWHEA_ERROR_RECORD ErrorRecord);
typedef NTSTATUS PSHED_PI_CLEAR_ERROR_RECORD(PVOID PluginContext, ULONG Flags,
                                             ULONGLONG ErrorRecordId);
// BufferLength is 64 bits wide here but a ULONG in the callbacks that follow, so the routines are
// not interchangeable.
typedef NTSTATUS PSHED_PI_RETRIEVE_ERROR_INFO(PVOID PluginContext,
                                              PWHEA_ERROR_SOURCE_DESCRIPTOR ErrorSource,
                                              ULONGLONG BufferLength, PWHEA_ERROR_PACKET Packet);
typedef NTSTATUS PSHED_PI_FINALIZE_ERROR_RECORD(PVOID PluginContext, ULONG BufferLength,
                                                PWHEA_ERROR_RECORD ErrorRecord);
typedef NTSTATUS PSHED_PI_CLEAR_ERROR_STATUS(PVOID PluginContext,
                                             PWHEA_ERROR_SOURCE_DESCRIPTOR ErrorSource,
                                             ULONG BufferLength, PWHEA_ERROR_RECORD ErrorRecord);
typedef NTSTATUS PSHED_PI_ATTEMPT_ERROR_RECOVERY(PVOID PluginContext, ULONG BufferLength,
                                                 PWHEA_ERROR_RECORD ErrorRecord);
typedef NTSTATUS PSHED_PI_GET_INJECTION_CAPABILITIES(
    PVOID PluginContext, PWHEA_ERROR_INJECTION_CAPABILITIES Capabilities);
typedef NTSTATUS PSHED_PI_INJECT_ERROR(PVOID PluginContext, ULONGLONG ErrorType,
                                       ULONGLONG Parameter1, ULONGLONG Parameter2,
                                       ULONGLONG Parameter3, ULONGLONG Parameter4);

typedef struct _WHEA_PSHED_PLUGIN_CALLBACKS {
  PSHED_PI_GET_ALL_ERROR_SOURCES* GetAllErrorSources;
  PSHED_PI_ERROR_SOURCE_CALL* GetErrorSourceInfo;
  PSHED_PI_ERROR_SOURCE_CALL* SetErrorSourceInfo;
  PSHED_PI_ERROR_SOURCE_CALL* EnableErrorSource;
  PSHED_PI_ERROR_SOURCE_CALL* DisableErrorSource;
  PSHED_PI_WRITE_ERROR_RECORD* WriteErrorRecord;
  PSHED_PI_READ_ERROR_RECORD* ReadErrorRecord;
  PSHED_PI_CLEAR_ERROR_RECORD* ClearErrorRecord;
  PSHED_PI_RETRIEVE_ERROR_INFO* RetrieveErrorInfo;
  PSHED_PI_FINALIZE_ERROR_RECORD* FinalizeErrorRecord;
  PSHED_PI_CLEAR_ERROR_STATUS* ClearErrorStatus;
  PSHED_PI_ATTEMPT_ERROR_RECOVERY* AttemptRecovery;
  PSHED_PI_GET_INJECTION_CAPABILITIES* GetInjectionCapabilities;
  PSHED_PI_INJECT_ERROR* InjectError;
} WHEA_PSHED_PLUGIN_CALLBACKS;

#define WHEA_PLUGIN_REGISTRATION_PACKET_VERSION 0x00010000
// The areas are bits to be ORed together: discovery, source control and information retrieval make
// 1 | 2 | 8 = 0xB. Set just the bits whose callbacks are filled in.
#define PshedFADiscovery 0x00000001
#define PshedFAErrorSourceControl 0x00000002
#define PshedFAErrorRecordPersistence 0x00000004
#define PshedFAErrorInfoRetrieval 0x00000008
#define PshedFAErrorRecovery 0x00000010
#define PshedFAErrorInjection 0x00000020
typedef struct _WHEA_PSHED_PLUGIN_REGISTRATION_PACKET {
  ULONG Length;
  ULONG Version;
  // Handed back as PluginContext, so it must stay valid as long as the callbacks can run.
  PVOID Context;
  ULONG64 FunctionalAreaMask;
  ULONG64 Reserved;
  WHEA_PSHED_PLUGIN_CALLBACKS Callbacks;
} WHEA_PSHED_PLUGIN_REGISTRATION_PACKET, *PWHEA_PSHED_PLUGIN_REGISTRATION_PACKET;
// The fields before the table take 4 + 4 + 8 + 8 + 8 = 32 bytes and its 14 pointers 112.
static_assert(sizeof(WHEA_PSHED_PLUGIN_REGISTRATION_PACKET) == 144);
