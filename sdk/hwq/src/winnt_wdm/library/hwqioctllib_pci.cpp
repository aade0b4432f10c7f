// Clients of the driver's PCI configuration operations (IOCTL_HWQ_PCI_REQUEST). Every payload
// but operations 1 and 2 starts with a status (preset 0) and carries a whole device location.
#include "hwq_services.h"
#include "hwqioctllib_send.h"

extern "C" {

// The input is the 16-byte header plus the 2-byte value. A closed connection gives 0.
uint16_t _HwqIoctlPciQueryValue(void) {
  auto request = _HwqNewRequest<HWQ_PCI_QUERY_VALUE_PAYLOAD>();
  _HwqSendRequest(IOCTL_HWQ_PCI_REQUEST, HWQ_PCI_QUERY_VALUE, 2, 18, &request);
  return request.Payload.Value;
}

HWQ_STATUS _HwqIoctlGetPciLocations(HWQ_DEVICE_LOCATION* Locations, uint16_t Count) {
  if (Locations == nullptr) return HWQ_INVALID_PARAMETER;
  // The payload grows with Count, so this client sizes, fills and sends its record by hand instead
  // of using the fixed-size template.
  const uint32_t payloadSize = Count * static_cast<uint32_t>(sizeof(HWQ_DEVICE_LOCATION)) + 272;
  const uint32_t recordSize = Count * static_cast<uint32_t>(sizeof(HWQ_DEVICE_LOCATION)) + 536;
  auto* record = static_cast<uint8_t*>(HwqAllocateMemory(recordSize, __FILE__, __LINE__));
  // A failed allocation returns the same status as a null Locations, so the caller cannot tell the
  // two apart.
  if (record == nullptr) return HWQ_INVALID_PARAMETER;
  auto* header = reinterpret_cast<HWQ_DRIVER_REQUEST*>(record);
  header->Operation = HWQ_PCI_LIST_LOCATIONS;
  header->PayloadSize = payloadSize;
  HWQ_PCI_LIST_HEADER list = {};
  list.Count = Count;
  // The list header goes through a local copy in both directions. The locations follow directly
  // behind it in the record.
  memcpy(record + sizeof(HWQ_DRIVER_REQUEST), &list, sizeof(list));
  if (_HwqIsDriverConnectionOpen()) {
    DWORD returned = 0;
    (void)DeviceIoControl(g_HwqDriverHandle, IOCTL_HWQ_PCI_REQUEST, record, payloadSize + 16,
                          nullptr, 0, &returned, nullptr);
  }
  // Read again after the call because the driver answers in the same bytes that carried the
  // request.
  memcpy(&list, record + sizeof(HWQ_DRIVER_REQUEST), sizeof(list));
  // On another status the caller's array is left untouched. On success it must have room for Count
  // entries.
  if (list.Status == HWQ_SUCCESS) {
    const uint8_t* first = record + sizeof(HWQ_DRIVER_REQUEST) + sizeof(HWQ_PCI_LIST_HEADER);
    for (uint16_t i = 0; i < Count; ++i) {
      memcpy(&Locations[i], first + i * sizeof(HWQ_DEVICE_LOCATION), sizeof(HWQ_DEVICE_LOCATION));
    }
  }
  // The status was already copied into the local header, so the record can be freed before
  // returning it.
  HwqFreeMemory(record, __FILE__, __LINE__);
  return list.Status;
}

HWQ_STATUS _HwqIoctlReadPciBytes(HWQ_DEVICE_LOCATION Location, uint32_t Argument,
                                 uint8_t* Bytes256) {
  if (Bytes256 == nullptr) return HWQ_INVALID_PARAMETER;
  auto request = _HwqNewRequest<HWQ_PCI_READ_BYTES_PAYLOAD>();
  request.Payload.Location = Location;
  request.Payload.Argument = Argument;
  _HwqSendRequest(IOCTL_HWQ_PCI_REQUEST, HWQ_PCI_READ_BYTES, 536, 552, &request);
  // Bytes256 must hold the whole Bytes array, as no length is passed. A failed read leaves the
  // caller's buffer unchanged.
  if (request.Payload.Status == HWQ_SUCCESS) {
    memcpy(Bytes256, request.Payload.Bytes, sizeof(request.Payload.Bytes));
  }
  return request.Payload.Status;
}

// Value is written on failure too, so a caller that ignores the status sees all bits set, as a PCI
// read of an absent device gives. With the connection closed, both the status and the value are
// the preset 0.
HWQ_STATUS _HwqIoctlReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                    uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  auto request = _HwqNewRequest<HWQ_PCI_CONFIG32_PAYLOAD>();
  request.Payload.Location = Location;
  request.Payload.DwordIndex = DwordIndex;
  _HwqSendRequest(IOCTL_HWQ_PCI_REQUEST, HWQ_PCI_READ_CONFIG32, 280, 296, &request);
  *Value = request.Payload.Status == HWQ_SUCCESS ? request.Payload.Value : 0xFFFFFFFFu;
  return request.Payload.Status;
}

// Uses the same payload as the read, with Value going in instead of coming out. The input length
// 296 is the 280-byte payload plus the 16-byte header.
HWQ_STATUS _HwqIoctlWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                     uint32_t Value) {
  auto request = _HwqNewRequest<HWQ_PCI_CONFIG32_PAYLOAD>();
  request.Payload.Location = Location;
  request.Payload.DwordIndex = DwordIndex;
  request.Payload.Value = Value;
  _HwqSendRequest(IOCTL_HWQ_PCI_REQUEST, HWQ_PCI_WRITE_CONFIG32, 280, 296, &request);
  return request.Payload.Status;
}

// The three arguments go to the driver unchecked by this client, and the returned status is the
// driver's own answer.
HWQ_STATUS _HwqIoctlPciSetValue(HWQ_DEVICE_LOCATION Location, uint32_t First, uint8_t Second,
                                uint32_t Third) {
  auto request = _HwqNewRequest<HWQ_PCI_SET_VALUE_PAYLOAD>();
  request.Payload.Location = Location;
  request.Payload.First = First;
  request.Payload.Second = Second;
  request.Payload.Third = Third;
  _HwqSendRequest(IOCTL_HWQ_PCI_REQUEST, HWQ_PCI_SET_VALUE, 288, 304, &request);
  return request.Payload.Status;
}

}  // extern "C"
