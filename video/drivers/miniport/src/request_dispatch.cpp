// Every request reaches the miniport here: the serving adapter is chosen, the code's handler
// runs, and its Win32 result goes into the request's status block.
#include "miniport.h"
#include "private_requests.h"

BOOLEAN HwStartIO(PVOID hw_extension, PVIDEO_REQUEST_PACKET packet) {
  PVIDEO_PRIV_DEVICE_EXTENSION receiver = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  VideoPortInterlockedIncrement(&g_V310.Busy);
  g_V310.CurrentAdapterNumber = receiver->AdapterNumber;
  if (!receiver->Found || !receiver->Initialised) {
    packet->StatusBlock->Status = ERROR_INVALID_FUNCTION;
    packet->StatusBlock->Information = 0;
    VideoPortInterlockedDecrement(&g_V310.Busy);
    return TRUE;
  }
  PVIDEO_PRIV_DEVICE_EXTENSION target = receiver;
  if ((g_V310.MultiDesktop != 0 || g_V310.RouteFlag != 0) && g_V310.CurrentExtension != nullptr)
    target = g_V310.CurrentExtension;
  else
    g_V310.CurrentExtension = receiver;
  BOOLEAN handled = FALSE;
  VP_STATUS status = DispatchPrivateRequest(target, packet, &handled);
  if (!handled) status = DispatchStandardRequest(target, packet, &handled);
  if (!handled) {
    status = DispatchRegisteredRequest(&receiver->Requests, receiver, packet) != 0 ? 1 : 0;
  }
  packet->StatusBlock->Status = status;
  VideoPortInterlockedDecrement(&g_V310.Busy);
  return TRUE;
}
