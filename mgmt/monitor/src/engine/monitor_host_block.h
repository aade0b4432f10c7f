// The monitor service's host block: what the engine's platform services use to reach the
// controller and the core driver. The service's init clears it and fills it; its stop fills it
// with 0xFF bytes.
#pragma once
#include <windows.h>

struct ChannelObject;
struct DeviceRecord;
struct ServiceContext;

inline constexpr DWORD kHostPacketSize = 4096;

struct MonitorHostBlock {
  ServiceContext* context;
  BYTE state;  // 1 initialising, 2 running, 3 stopping
  DWORD ipmiAvailable;
  ChannelObject* ipmiChannel;
  CRITICAL_SECTION ipmiLock;
  DeviceRecord* coreDevice;
  CRITICAL_SECTION coreDeviceLock;
  BYTE ipmiRequest[kHostPacketSize];
  BYTE ipmiReply[kHostPacketSize];
  WORD ipmiSequence;  // next request's, 1 to 64
  DWORD ipmiFailures;
  ChannelObject* memoryDataChannel;
  WORD memoryDataSequence;
  CRITICAL_SECTION memoryDataLock;
};

// Host flags shared between the service and the worker threads (plain words: one writer each).
struct MonitorHostFlags {
  volatile LONG memoryDataRequest;  // set by StartMemoryData, cleared by the memory-data thread
  volatile LONG shutdownPending;    // set by RequestShutdown, cleared by CancelShutdown
};

extern MonitorHostBlock g_MonitorHost;
extern MonitorHostFlags g_MonitorHostFlags;
