// The colour-register and lookup-table requests, served by the DAC of the adapter's hardware
// layer.
#include "crtc.h"
#include "miniport.h"

VP_STATUS ColorRegistersRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                PVIDEO_REQUEST_PACKET packet) {
  packet->StatusBlock->Information = 0;
  if (extension == nullptr || extension->Hal == nullptr) return ERROR_INVALID_PARAMETER;
  extension->Hal->Status = 0;
  return SetColorRegisters(extension->Hal, packet->IoControlCode, packet->InputBuffer,
                           packet->InputBufferLength);
}
