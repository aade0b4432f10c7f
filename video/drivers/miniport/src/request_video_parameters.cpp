// IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS: the TV output's capabilities, answered in place. Without a
// TV output the flags say that nothing is offered.
#include <cstddef>
#include <cstring>

#include "miniport.h"

namespace {

// The request's 356-byte layout (the port interface's video parameters).
#pragma pack(push, 1)
struct VpParameters {
  // The fields must stay packed and in this order: 16 bytes of GUID and seven words put
  // FlickerFilter at 44, and 14 more words and the 256-byte array end at 356. The assertions below
  // guard this.
  uint8_t Guid[16];
  uint32_t Offset, Command, Flags, Mode, TvStandard, AvailableModes, AvailableTvStandards;
  uint32_t FlickerFilter, OverScanX, OverScanY, MaxUnscaledX, MaxUnscaledY, PositionX, PositionY;
  uint32_t Brightness, Contrast, CpType, CpCommand, CpStandard, CpKey, CpTriggerBits;
  uint8_t OemCopyProtection[256];
};
#pragma pack(pop)
static_assert(sizeof(VpParameters) == 356);
static_assert(offsetof(VpParameters, Command) == 20);
static_assert(offsetof(VpParameters, FlickerFilter) == 44);
static_assert(offsetof(VpParameters, Contrast) == 76);

// {02C62061-1097-11D1-920F-00A024DF156E} as stored.
const uint8_t kVideoParametersGuid[16] = {0x61, 0x20, 0xC6, 0x02, 0x97, 0x10, 0xD1, 0x11,
                                          0x92, 0x0F, 0x00, 0xA0, 0x24, 0xDF, 0x15, 0x6E};
#define VP_GET 1u

}  // namespace

// The reply overwrites the request in the input buffer, so that buffer has to hold the full
// record.
VP_STATUS VideoParametersRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                 PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VpParameters)) return ERROR_INSUFFICIENT_BUFFER;
  VpParameters* p = static_cast<VpParameters*>(packet->InputBuffer);
  // The size is set before the GUID and command are checked: a request with another GUID or
  // command succeeds and comes back unchanged at full length.
  packet->StatusBlock->Information = sizeof *p;
  if (std::memcmp(p->Guid, kVideoParametersGuid, sizeof p->Guid) != 0 || p->Command != VP_GET)
    return NO_ERROR;
  const BOOLEAN tv = extension != nullptr && extension->Hal != nullptr &&
                     (extension->Hal->Features & 0x8) != 0;
  // Only the flags are cleared here; the remaining fields still hold what the caller sent.
  if (!tv) {
    p->Flags = 0;
    return NO_ERROR;
  }
  // The copy-protection fields and Offset are not written and keep the caller's values.
  p->Flags = 0, p->Mode = 0, p->TvStandard = 0xFFFFF, p->AvailableModes = 0;
  p->AvailableTvStandards = 0, p->FlickerFilter = 1000, p->OverScanX = p->OverScanY = 1000;
  p->MaxUnscaledX = 1024, p->MaxUnscaledY = 768, p->PositionX = p->PositionY = 1;
  p->Brightness = 100, p->Contrast = 100;
  return NO_ERROR;
}
