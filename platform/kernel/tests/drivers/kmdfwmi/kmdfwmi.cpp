// A framework driver with WMI data blocks on its one device, described by the MOF resource
// "MOFRESOURCE" of its image (kmdfwmi.rc, kmdfwmi.mof): a version block of 1560 bytes (four u32
// numbers, then three strings whose length fields read 512, each followed by 512 bytes of text and
// zeros) registered with that minimum buffer, and a journal block of 6016 bytes registered with a
// minimum of 8 bytes, whose query answers STATUS_BUFFER_TOO_SMALL and the size it needs for a
// smaller buffer. A third block is registered without a class in the MOF, a fourth answers 4
// bytes where its class declares 8. The version instance holds a block of pool (tag "KWmi") that
// its clean-up callback frees.
#include <ntddk.h>
#include <wdf.h>

namespace {

// {6217AB43-9B82-4174-8F56-B49002FD796B}
constexpr GUID kVersionBlock = {
    0x6217AB43, 0x9B82, 0x4174, {0x8F, 0x56, 0xB4, 0x90, 0x02, 0xFD, 0x79, 0x6B}};
// {0C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5}
constexpr GUID kJournalBlock = {
    0x0C1D2E3F, 0x4A5B, 0x4C6D, {0x8E, 0x9F, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}};
// {11111111-2222-3333-4444-555555555555}
constexpr GUID kUndescribedBlock = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// {22222222-3333-4444-5555-666666666666}
constexpr GUID kShortBlock = {
    0x22222222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66}};

constexpr ULONG kVersionSize = 1560;
constexpr ULONG kJournalText = 3000;  // characters
constexpr ULONG kJournalSize = 6016;  // u16, string (2 + 6000), pad 2, i32, u64

void Put16(UCHAR* at, USHORT v) {
  at[0] = static_cast<UCHAR>(v);
  at[1] = static_cast<UCHAR>(v >> 8);
}
void Put32(UCHAR* at, ULONG v) {
  Put16(at, static_cast<USHORT>(v));
  Put16(at + 2, static_cast<USHORT>(v >> 16));
}

// A string of the version block: a length field of 512, then the text and zeros.
void PutText(UCHAR* at, const char* text) {
  Put16(at, 512);
  RtlZeroMemory(at + 2, 512);
  for (ULONG i = 0; text[i] != 0 && i < 256; ++i)
    Put16(at + 2 + 2 * i, static_cast<UCHAR>(text[i]));
}

NTSTATUS QueryVersion(WDFWMIINSTANCE, ULONG size, PVOID buffer, PULONG used) {
  *used = kVersionSize;
  if (size < kVersionSize) return STATUS_INSUFFICIENT_RESOURCES;
  auto* b = static_cast<UCHAR*>(buffer);
  Put32(b, 3);
  Put32(b + 4, 9);
  Put32(b + 8, 0);
  Put32(b + 12, 0);
  PutText(b + 16, "3.9.0.0");
  PutText(b + 530, "kmdfwmi.sys");
  PutText(b + 1044, "Framework test driver with WMI blocks");
  return STATUS_SUCCESS;
}

NTSTATUS QueryJournal(WDFWMIINSTANCE, ULONG size, PVOID buffer, PULONG used) {
  *used = kJournalSize;
  if (size < kJournalSize) return STATUS_BUFFER_TOO_SMALL;
  auto* b = static_cast<UCHAR*>(buffer);
  RtlZeroMemory(b, kJournalSize);
  Put16(b, 7);
  Put16(b + 2, static_cast<USHORT>(kJournalText * 2));
  for (ULONG i = 0; i < kJournalText; ++i) Put16(b + 4 + 2 * i, static_cast<USHORT>('a' + i % 26));
  Put32(b + 6008 - 4, static_cast<ULONG>(-5));
  Put32(b + 6008, 0x89ABCDEF);
  Put32(b + 6012, 0x01234567);
  return STATUS_SUCCESS;
}

NTSTATUS QueryUndescribed(WDFWMIINSTANCE, ULONG size, PVOID buffer, PULONG used) {
  *used = 4;
  if (size < 4) return STATUS_BUFFER_TOO_SMALL;
  Put32(static_cast<UCHAR*>(buffer), 1);
  return STATUS_SUCCESS;
}

NTSTATUS QueryShort(WDFWMIINSTANCE, ULONG size, PVOID buffer, PULONG used) {
  *used = 4;
  if (size < 4) return STATUS_BUFFER_TOO_SMALL;
  Put32(static_cast<UCHAR*>(buffer), 2);
  return STATUS_SUCCESS;
}

constexpr ULONG kTag = 0x696D574B;  // "KWmi" in memory
PVOID g_instance_pool = nullptr;

void VersionCleanup(WDFOBJECT) {
  if (g_instance_pool) ExFreePoolWithTag(g_instance_pool, kTag);
  g_instance_pool = nullptr;
}

NTSTATUS AddBlock(WDFDEVICE device, const GUID& guid, ULONG minimum,
                  PFN_WDF_WMI_INSTANCE_QUERY_INSTANCE query,
                  PFN_WDF_OBJECT_CONTEXT_CLEANUP cleanup = nullptr) {
  WDF_WMI_PROVIDER_CONFIG provider;
  WDF_WMI_PROVIDER_CONFIG_INIT(&provider, &guid);
  provider.MinInstanceBufferSize = minimum;
  WDF_WMI_INSTANCE_CONFIG instance;
  WDF_WMI_INSTANCE_CONFIG_INIT_PROVIDER_CONFIG(&instance, &provider);
  instance.Register = TRUE;
  instance.EvtWmiInstanceQueryInstance = query;
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  attributes.EvtCleanupCallback = cleanup;
  return WdfWmiInstanceCreate(device, &instance, &attributes, WDF_NO_HANDLE);
}

NTSTATUS DeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
  WDFDEVICE device = nullptr;
  NTSTATUS status = WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &device);
  if (!NT_SUCCESS(status)) return status;
  DECLARE_CONST_UNICODE_STRING(mof, u"MOFRESOURCE");
  status = WdfDeviceAssignMofResourceName(device, &mof);
  g_instance_pool = ExAllocatePoolWithTag(NonPagedPool, 16, kTag);
  if (!g_instance_pool) return STATUS_INSUFFICIENT_RESOURCES;
  if (NT_SUCCESS(status))
    status = AddBlock(device, kVersionBlock, kVersionSize, QueryVersion, VersionCleanup);
  if (NT_SUCCESS(status)) status = AddBlock(device, kJournalBlock, 8, QueryJournal);
  if (NT_SUCCESS(status)) status = AddBlock(device, kUndescribedBlock, 4, QueryUndescribed);
  if (NT_SUCCESS(status)) status = AddBlock(device, kShortBlock, 4, QueryShort);
  return status;
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  WDF_DRIVER_CONFIG config;
  WDF_DRIVER_CONFIG_INIT(&config, DeviceAdd);
  return WdfDriverCreate(driver, registry_path, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}
