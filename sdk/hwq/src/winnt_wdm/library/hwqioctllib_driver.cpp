// Clients of the driver's interrupt operations (IOCTL_HWQ_INTERRUPT_REQUEST) and of its
// bookkeeping (IOCTL_HWQ_DRIVER_REQUEST): adapter device contexts, in-use marks, open count.
#include "hwqioctllib_send.h"

namespace {

// Its eight bytes also serve as the answer: create sends them zeroed and reads the new context
// from them, while free sends the context back.
typedef struct {
  uint64_t Context;
} ContextPayload;  // operations 3 (context out) and 4
static_assert(sizeof(ContextPayload) == 8);

typedef struct {
  uint32_t Count;
} CountPayload;  // operation 6
// The size is fixed here because the sender passes literal byte counts to the driver, so a changed
// struct must fail the build rather than shift the answer.
static_assert(sizeof(CountPayload) == 4);

// Status is preset to 1 before sending, so a closed connection reports a failure instead of the
// zero that the cleared record would give.
HWQ_STATUS InterruptStatus(uint64_t operation, uint64_t context) {
  auto request = _HwqNewRequest<HWQ_INTERRUPT_PAYLOAD>();
  request.Payload.Status = 1;
  request.Payload.Context = context;
  _HwqSendRequest(IOCTL_HWQ_INTERRUPT_REQUEST, operation, 16, 16, &request);
  return request.Payload.Status;
}

// Shared by setting and querying the mark. The answer byte starts at 0, so with the connection
// closed an adapter is neither marked nor reported as in use.
uint8_t InUse(uint64_t operation, const HWQ_DEVICE_LOCATION& location, uint8_t mark) {
  auto request = _HwqNewRequest<HWQ_DRIVER_IN_USE_PAYLOAD>();
  request.Payload.Location = location;
  request.Payload.InUse = mark;
  // The input length is the payload size alone.
  _HwqSendRequest(IOCTL_HWQ_DRIVER_REQUEST, operation, 272, 272, &request);
  return request.Payload.Answer;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqIoctlInitializeInterrupts(uint64_t Context) {
  return InterruptStatus(HWQ_INTERRUPT_INITIALIZE, Context);
}

HWQ_STATUS _HwqIoctlUninitializeInterrupts(uint64_t Context) {
  return InterruptStatus(HWQ_INTERRUPT_RELEASE, Context);
}

// The answer starts at 0, so a closed connection reads as no interrupt.
bool _HwqIoctlHasInterruptOccurred(uint64_t Context) {
  auto request = _HwqNewRequest<HWQ_INTERRUPT_PAYLOAD>();
  request.Payload.Context = Context;
  _HwqSendRequest(IOCTL_HWQ_INTERRUPT_REQUEST, HWQ_INTERRUPT_OCCURRED, 16, 16, &request);
  return request.Payload.Answer != 0;
}

uint64_t _HwqIoctlCreateDeviceContext(void) {
  auto request = _HwqNewRequest<ContextPayload>();
  // 24 is the 16-byte header plus the 8-byte payload. The context stays 0 when nothing was sent.
  _HwqSendRequest(IOCTL_HWQ_DRIVER_REQUEST, HWQ_DRIVER_CREATE_CONTEXT, 8, 24, &request);
  return request.Payload.Context;
}

void _HwqIoctlBindDeviceContext(uint64_t Context, uint32_t PciAddress) {
  auto request = _HwqNewRequest<HWQ_DRIVER_CONTEXT_PAYLOAD>();
  request.Payload.Context = Context;
  request.Payload.PciAddress = PciAddress;
  _HwqSendRequest(IOCTL_HWQ_DRIVER_REQUEST, HWQ_DRIVER_BIND_CONTEXT, 272, 288, &request);
}

void _HwqIoctlGetDeviceContextName(uint64_t Context, char* Name, uint32_t Size) {
  // A zero Size must leave here, because Size - 1 below would wrap to 0xFFFFFFFF and remove the
  // limit.
  if (Name == nullptr || Size == 0) return;
  auto request = _HwqNewRequest<HWQ_DRIVER_CONTEXT_PAYLOAD>();
  request.Payload.Context = Context;
  _HwqSendRequest(IOCTL_HWQ_DRIVER_REQUEST, HWQ_DRIVER_CONTEXT_NAME, 272, 288, &request);
  // The driver's text need not be terminated: it is cut to the payload and to the caller's
  // buffer.
  size_t length = strnlen(request.Payload.DeviceName, sizeof(request.Payload.DeviceName));
  // One byte is kept for the terminator: with Size 8 and a 20-character name, seven characters are
  // copied and Name[7] becomes 0.
  if (length > Size - 1) length = Size - 1;
  memcpy(Name, request.Payload.DeviceName, length);
  Name[length] = '\0';
}

void _HwqIoctlFreeDeviceContext(uint64_t Context) {
  auto request = _HwqNewRequest<ContextPayload>();
  request.Payload.Context = Context;
  _HwqSendRequest(IOCTL_HWQ_DRIVER_REQUEST, HWQ_DRIVER_FREE_CONTEXT, 8, 24, &request);
}

// Gives 0 while the connection is closed. _HwqCloseDriver asks for this before it closes the
// handle, since the answer comes through it.
uint32_t _HwqGetDriverOpenCount(void) {
  auto request = _HwqNewRequest<CountPayload>();
  _HwqSendRequest(IOCTL_HWQ_DRIVER_REQUEST, HWQ_DRIVER_OPEN_COUNT, 4, 4, &request);
  return request.Payload.Count;
}

bool _HwqIoctlSetAdapterInUse(HWQ_DEVICE_LOCATION Location, uint8_t Mark) {
  return InUse(HWQ_DRIVER_MARK_IN_USE, Location, Mark) != 0;
}

// Sends mark 0 and accepts just the answer 1, whereas setting a mark takes a nonzero answer as
// success.
bool _HwqIsAdapterInUse(HWQ_DEVICE_LOCATION Location) {
  return InUse(HWQ_DRIVER_IS_IN_USE, Location, 0) == 1;
}

}  // extern "C"
