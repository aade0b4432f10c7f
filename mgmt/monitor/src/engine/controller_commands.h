// The management controller's command set as the engine uses it: standard IPMI commands under
// their NetFn, and the controller's own commands (NetFn 0x36).
#pragma once
#include <windows.h>

namespace ipmi {

inline constexpr BYTE kNetFnSensor = 0x04, kNetFnApp = 0x06, kNetFnStorage = 0x0A,
                      kNetFnTransport = 0x0C, kNetFnOem = 0x36;

// NetFn 0x06.
inline constexpr BYTE kGetDeviceId = 0x01, kSetGlobalEnables = 0x2E, kGetGlobalEnables = 0x2F,
                      kClearMessageFlags = 0x30, kGetMessageFlags = 0x31,
                      kEnableMessageChannelReceive = 0x32, kGetMessage = 0x33, kSendMessage = 0x34,
                      kGetChannelInfo = 0x42, kMasterWriteRead = 0x52;
// NetFn 0x04, 0x0A, 0x0C.
inline constexpr BYTE kGetSensorReading = 0x2D;
inline constexpr BYTE kGetSdrRepositoryInfo = 0x20, kGetSdr = 0x23;
inline constexpr BYTE kGetLanParameters = 0x02;
// NetFn 0x36.
inline constexpr BYTE kOemUid = 0x01, kOemRom = 0x02, kOemLoadNotification = 0x03,
                      kOemSdrExtension = 0x05, kOemSpdRead = 0x07;

inline constexpr BYTE kControllerAddress = 0x20;
inline constexpr BYTE kCompletionOk = 0x00, kCompletionNoData = 0x80,
                      kCompletionReservationLost = 0xCA, kCompletionTooLong = 0xC6;

}  // namespace ipmi

// Engine events raised through the host's event slot.
inline constexpr DWORD kEventInitComplete = 8;
// ROM variable and log commands: the status preset before a command.
inline constexpr BYTE kRomStatusFailed = 0x88;
