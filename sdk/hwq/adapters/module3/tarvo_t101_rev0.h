// The T101 at PCI revision 0 holds the descriptors that software and MAC exchange in complemented
// form: software posts every dword inverted, and a descriptor read back whose buffer-address word
// has 0xFF in its top byte is inverted before it is decoded (physical addresses stay below 2^56,
// so a true-form address word has a top byte of 0). These are the engine's operations that differ
// on that silicon; everything else is the engine unchanged.
#pragma once
#include <cstdint>

#include "tarvo_diag.h"

inline bool TarvoT101Rev0(const HWQ_ADAPTER_STRUCTURE* adapter) {
  return adapter->MacType == HWQ_TARVO_T101 && adapter->RevisionId == 0;
}
// The address word (D0-D1) has 0xFF in its top byte.
inline bool TarvoIsComplemented(const HWQ_DESCRIPTOR& d) {
  return (d.LowPart.HighDword >> 24) == 0xFF;
}
// The top byte of D1 is 0.
inline bool TarvoIsTrueForm(const HWQ_DESCRIPTOR& d) {
  return (d.LowPart.HighDword >> 24) == 0;
}
inline void TarvoComplement(HWQ_DESCRIPTOR* d) {
  d->LowPart.LowDword = ~d->LowPart.LowDword;
  d->LowPart.HighDword = ~d->LowPart.HighDword;
  d->HighPart.LowDword = ~d->HighPart.LowDword;
  d->HighPart.HighDword = ~d->HighPart.HighDword;
}

extern "C" {

// Puts the revision-0 variants into the slots (after the engine's own).
void _HwqTarvoInstallT101Rev0Operations(AdapterOperationTable& t);

HWQ_STATUS _HwqTarvoT101Rev0ReceiveDataAndDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                     void* Buffer, uint32_t* Length,
                                                     uint32_t* Flags, HWQ_DESCRIPTOR* Descriptor);
void _HwqTarvoT101Rev0ReturnRxDescriptor(HWQ_ADAPTER_HANDLE Handle, HWQ_RECEIVE_QUEUE* Queue,
                                         uint32_t Index);
HWQ_STATUS _HwqTarvoT101Rev0GetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle,
                                                           uint32_t Queue, uint32_t* Count);
HWQ_STATUS _HwqTarvoT101Rev0TransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle,
                                                             uint32_t Queue, const void* Data,
                                                             uint32_t Length, uint32_t* Flags,
                                                             HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqTarvoT101Rev0WaitForTransmitDone(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                uint32_t Polls);
HWQ_STATUS _HwqTarvoT101Rev0TransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                          const void* Data, uint32_t Length,
                                                          uint32_t Polls, uint32_t* Flags);
HWQ_STATUS _HwqTarvoT101Rev0TransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE Handle,
                                                           uint32_t Queue, uint32_t* Count);
HWQ_STATUS _HwqTarvoT101Rev0LoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                        uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count);
HWQ_STATUS _HwqTarvoT101Rev0TransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            uint8_t* Data, uint32_t TotalSize, uint32_t PacketSize,
                                            uint32_t* Count);
HWQ_STATUS _HwqTarvoT101Rev0SetupVirtualization(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);

}  // extern "C"
