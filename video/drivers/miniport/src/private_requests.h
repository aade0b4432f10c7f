// The private requests of the display driver: a table of codes with their lengths and handlers
// (private_requests*.cpp).
#pragma once
#include "shared_block.h"

// How a row's lengths are checked before its handler runs.
enum V310LengthRule : ULONG {
  kAtLeast = 0,   // shorter answers 122
  kExact = 1,     // another length answers 122
  kUnchecked = 2  // the handler checks
};

struct V310_PRIVATE_CALL {
  PVIDEO_PRIV_DEVICE_EXTENSION Target;
  PVIDEO_REQUEST_PACKET Packet;
  PUCHAR In;
  ULONG InLength;
  PUCHAR Out;
  ULONG OutLength;
  ULONG Returned;  // bytes reported on success
};
typedef VP_STATUS (*V310_PRIVATE_HANDLER)(V310_PRIVATE_CALL* call);

struct V310_PRIVATE_ROW {
  ULONG Code;
  ULONG In;
  V310LengthRule InRule;
  ULONG Out;
  V310LengthRule OutRule;
  V310_PRIVATE_HANDLER Handler;
};

// The rows of each group of requests.
extern const V310_PRIVATE_ROW kDevicePrivateRows[];
extern const ULONG kDevicePrivateRowCount;
extern const V310_PRIVATE_ROW kMemoryPrivateRows[];
extern const ULONG kMemoryPrivateRowCount;
extern const V310_PRIVATE_ROW kModePrivateRows[];
extern const ULONG kModePrivateRowCount;
extern const V310_PRIVATE_ROW kModeListPrivateRows[];
extern const ULONG kModeListPrivateRowCount;
extern const V310_PRIVATE_ROW kModeFindPrivateRows[];
extern const ULONG kModeFindPrivateRowCount;
extern const V310_PRIVATE_ROW kModeTablePrivateRows[];
extern const ULONG kModeTablePrivateRowCount;
extern const V310_PRIVATE_ROW kStoredPrivateRows[];
extern const ULONG kStoredPrivateRowCount;
extern const V310_PRIVATE_ROW kSettingsPrivateRows[];
extern const ULONG kSettingsPrivateRowCount;
extern const V310_PRIVATE_ROW kMonitorPrivateRows[];
extern const ULONG kMonitorPrivateRowCount;
extern const V310_PRIVATE_ROW kRoutingPrivateRows[];
extern const ULONG kRoutingPrivateRowCount;
extern const V310_PRIVATE_ROW kPowerPrivateRows[];
extern const ULONG kPowerPrivateRowCount;
extern const V310_PRIVATE_ROW kCapturePrivateRows[];
extern const ULONG kCapturePrivateRowCount;
extern const V310_PRIVATE_ROW kTvPrivateRows[];
extern const ULONG kTvPrivateRowCount;
extern const V310_PRIVATE_ROW kZoomPrivateRows[];
extern const ULONG kZoomPrivateRowCount;

// A user timing for the current mode: the horizontal and vertical values are the record's
// front porch, sync and back porch; the flags stand for record flag bits 1, 0, 2 and 3.
typedef struct _VIDEO_PRIV_MODE_TIMING {
  ULONG PixelClock;  // kHz
  USHORT HorizontalActive;
  USHORT Horizontal[3];
  USHORT VerticalActive;
  USHORT Vertical[3];
  USHORT Flags[4];
  UCHAR Reserved[4];
} VIDEO_PRIV_MODE_TIMING;
static_assert(sizeof(VIDEO_PRIV_MODE_TIMING) == 32);
// The record's timing flag bit each of the four flags stands for.
extern const ULONG kModeTimingFlagBits[4];
// 0 when a total is 0.
ULONG ModeTimingRefresh(const VIDEO_PRIV_MODE_TIMING* timing);

// The current head's mode record, or null while that head shows no mode.
const VIDEO_PRIV_MODE_RECORD* CurrentHeadRecord(PVIDEO_PRIV_DEVICE_EXTENSION extension);

ULONG CallIn32(const V310_PRIVATE_CALL* call, ULONG at);
ULONGLONG CallIn64(const V310_PRIVATE_CALL* call, ULONG at);
void CallOut32(V310_PRIVATE_CALL* call, ULONG at, ULONG value);
void CallOut64(V310_PRIVATE_CALL* call, ULONG at, ULONGLONG value);

// Answers whether the code is a private request this table serves.
VP_STATUS DispatchPrivateRequest(PVIDEO_PRIV_DEVICE_EXTENSION target, PVIDEO_REQUEST_PACKET packet,
                                 BOOLEAN* handled);
