// T101 revision 0, transmit: descriptors posted complemented, done bits tested after inversion,
// the bulk preload built from inverted templates and its release, which brings each descriptor
// into complemented form before it clears the done bit; and the virtualization switch of a MAC
// without receive-address pools.
#include <cstring>

#include "tarvo_t101_rev0.h"

namespace {

// Sends frames through rings whose descriptors are posted inverted. A single send has the shared
// preparation check the request, then inverts the descriptor, writes it to the next slot and moves
// the tail; the confirming variant uses the engine's send and then polls. Bulk sending has two
// steps: the preload inverts the descriptors the engine wrote, and the release walks on from the
// tail register, clears their done bits and moves the tail past them. Completion is judged on
// true-form copies, and the release takes its position from the tail register, not from
// NextAvailableDescriptor.
constexpr HWQ_DEBUG_MASK kRev0Tx = TARVO_DIAG_TRACE_TXRX;

// The count, preload and release calls test this before they touch the ring or take an index
// modulo DescriptorCount.
bool Rev0HasRing(const HWQ_TRANSMIT_QUEUE* tq) {
  return tq != nullptr && tq->DescriptorRingPhysical != 0 && tq->DescriptorCount != 0;
}

void Rev0TraceTx(uint32_t queue, const HWQ_DESCRIPTOR& d) {
  HwqDebugPrint(kRev0Tx, "Transmit Descriptor (Queue = %X):\n", queue);
  HwqDebugPrint(kRev0Tx, "  Lower: %08X'%08X\n", d.LowPart.HighDword, d.LowPart.LowDword);
  HwqDebugPrint(kRev0Tx, "  Upper: %08X'%08X\n", d.HighPart.HighDword, d.HighPart.LowDword);
}

// Stores value bit for bit, so the caller must have complemented it already. The tail is not
// moved, which lets the release write many slots before the MAC is told.
void Rev0WriteTx(HWQ_TRANSMIT_QUEUE* tq, uint32_t index, const HWQ_DESCRIPTOR& value) {
  HWQ_DESCRIPTOR local = {};
  HWQ_DESCRIPTOR* slot = _HwqReadDescriptor(TarvoRingSlot(tq->DescriptorRing, index), &local, 0, 1);
  memcpy(slot, &value, HWQ_SHORT_DESCRIPTOR_BYTES);
  _HwqWriteDescriptor(TarvoRingSlot(tq->DescriptorRing, index), &local, 0, 1);
}

// Passed as a callback to the engine's wait and count loops, so these stay shared and just the
// fetching of a descriptor differs.
HWQ_DESCRIPTOR Rev0TxCopy(HWQ_TRANSMIT_QUEUE* tq, uint32_t index) {
  HWQ_DESCRIPTOR local = {};
  HWQ_DESCRIPTOR d = *_HwqReadDescriptor(TarvoRingSlot(tq->DescriptorRing, index), &local, 0, 1);
  if (TarvoIsComplemented(d)) TarvoComplement(&d);
  return d;
}

}  // namespace

extern "C" {

// Slots not named here keep what the table already held. The transmit wait and the
// receive-descriptor return are not installed; the confirm and receive functions call them
// directly.
void _HwqTarvoInstallT101Rev0Operations(AdapterOperationTable& t) {
  t.TransmitDataOnQueueAndConfirm = _HwqTarvoT101Rev0TransmitDataOnQueueAndConfirm;
  t.ReceiveDataAndDescriptorOnQueue = _HwqTarvoT101Rev0ReceiveDataAndDescriptor;
  t.GetTransmitResourceCountOnQueue = _HwqGenericGetTransmitResourceCountOnQueue;
  t.GetReceiveResourceCountOnQueue = _HwqTarvoT101Rev0GetReceiveResourceCountOnQueue;
  t.TransmitDataAndDescriptorOnQueue = _HwqTarvoT101Rev0TransmitDataAndDescriptorOnQueue;
  t.LoadPackets = _HwqTarvoT101Rev0LoadPackets;
  t.TransmitPackets = _HwqTarvoT101Rev0TransmitPackets;
  t.SetupVirtualization = _HwqTarvoT101Rev0SetupVirtualization;
  t.GetTransmitDescriptorCountOnQueue = _HwqTarvoT101Rev0TransmitDescriptorCountOnQueue;
}

HWQ_STATUS _HwqTarvoT101Rev0TransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle,
                                                             uint32_t Queue, const void* Data,
                                                             uint32_t Length, uint32_t* Flags,
                                                             HWQ_DESCRIPTOR* Descriptor) {
  (void)Flags;
  HWQ_TRANSMIT_QUEUE* tq = nullptr;
  bool filled = false;
  // The preparation is given this revision's count function, so that written-back descriptors are
  // judged in true form. It hands back the queue in tq and, in filled, whether length and status
  // still have to be set below.
  const HWQ_STATUS prepared =
      _HwqTarvoPrepareTxDescriptor(Handle, Queue, Data, Length, Descriptor,
                                   _HwqTarvoT101Rev0TransmitDescriptorCountOnQueue, &tq, &filled);
  if (prepared != HWQ_SUCCESS) return prepared;
  if (filled) {
    // The low bits of D3 include the done bit and are cleared so that the new descriptor cannot
    // look finished: four bits for the advanced kind, eight for the other. The length then goes
    // into the low half of D2.
    if ((Descriptor->HighPart.LowDword & TARVO_TX_KIND_MASK) == TARVO_TX_ADVANCED_KIND) {
      Descriptor->HighPart.LowDword &= 0xFFFF0000;
      Descriptor->HighPart.HighDword &= ~0xFu;
    } else {
      Descriptor->HighPart.HighDword &= ~0xFFu;
    }
    Descriptor->HighPart.LowDword |= Length & 0xFFFF;
    Rev0TraceTx(Queue, *Descriptor);
  }
  // Inverts the caller's structure itself, so on return Descriptor holds the posted, complemented
  // form. The traces before and after show both forms.
  TarvoComplement(Descriptor);
  Rev0TraceTx(Queue, *Descriptor);
  Rev0WriteTx(tq, tq->NextAvailableDescriptor, *Descriptor);
  // The tail must name the slot after the last one posted, so the index moves first: with 8
  // descriptors, posting slot 7 writes 0 to the tail.
  tq->NextAvailableDescriptor = (tq->NextAvailableDescriptor + 1) % tq->DescriptorCount;
  TarvoDiagWrite(Handle, tq->TailRegister, tq->NextAvailableDescriptor);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoT101Rev0WaitForTransmitDone(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                uint32_t Polls) {
  // Inverted on a copy: inverted in the ring, the next poll would find the address word still
  // complemented and invert the status back.
  return _HwqTarvoWaitForTransmitDoneWith(Handle, Queue, Polls, Rev0TxCopy);
}

HWQ_STATUS _HwqTarvoT101Rev0TransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                          const void* Data, uint32_t Length,
                                                          uint32_t Polls, uint32_t* Flags) {
  const HWQ_STATUS status = _HwqTarvoTransmitDataOnQueue(Handle, Queue, Data, Length, Flags);
  // A failed send returns its own status without polling, as there is no new descriptor to wait
  // for.
  if (status != HWQ_SUCCESS) return status;
  return _HwqTarvoT101Rev0WaitForTransmitDone(Handle, Queue, Polls);
}

HWQ_STATUS _HwqTarvoT101Rev0TransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE Handle,
                                                           uint32_t Queue, uint32_t* Count) {
  HwqDebugPrint(kRev0Tx, "In _HwqTarvoT101Rev0TransmitDescriptorCountOnQueue function\n");
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  // The head and tail methods read no descriptor: the engine's count serves.
  if (Handle->TransmitCountMethod == 2 || Handle->TransmitCountMethod == 4)
    return _HwqTarvoGetTransmitDescriptorCountOnQueue(Handle, Queue, Count);
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  *Count = 0;
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  if (!Rev0HasRing(tq)) return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t result = _HwqTarvoCountWrittenBackTx(
      Handle, tq, Queue, Rev0TxCopy,
      "Desc index %d not clean,\n TX resources available: %d, 0x%08x'0x%08x 0x%08x'0x%08x\n");
  HwqDebugPrint(kRev0Tx, "%d TX resources available\n", result);
  *Count = result;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoT101Rev0LoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                        uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  if (tq == nullptr || Count == nullptr) return HWQ_INVALID_PARAMETER;
  if (!Rev0HasRing(tq)) return HWQ_RESOURCE_NOT_AVAILABLE;
  // The engine's preload with its checks, then every descriptor it wrote complemented: the
  // template words and the address word inverted.
  const uint32_t first = TarvoDiagRead(Handle, tq->TailRegister);
  const HWQ_STATUS loaded = _HwqTarvoLoadPacketsTraced(
      Handle, Queue, Data, TotalSize, PacketSize, Count,
      "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have assigned buffer "
      "will be transmitted\n");
  // A failed preload leaves before the inversion pass.
  if (loaded != HWQ_SUCCESS) return loaded;
  const uint32_t n = tq->DescriptorCount;
  // Starts at the tail read before the preload and wraps: with n = 8, first = 6 and *Count = 3 it
  // inverts slots 6, 7 and 0. The k < n bound matters because a second inversion of the same slot
  // would put it back in true form.
  for (uint32_t k = 0, t = first; k < *Count && k < n; ++k, t = (t + 1) % n) {
    HWQ_DESCRIPTOR local = {};
    HWQ_DESCRIPTOR* d = _HwqReadDescriptor(TarvoRingSlot(tq->DescriptorRing, t), &local, 0, 1);
    TarvoComplement(d);
    _HwqWriteDescriptor(TarvoRingSlot(tq->DescriptorRing, t), &local, 0, 1);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoT101Rev0TransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            uint8_t* Data, uint32_t TotalSize, uint32_t PacketSize,
                                            uint32_t* Count) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  if (tq == nullptr || Count == nullptr) return HWQ_INVALID_PARAMETER;
  if (!Rev0HasRing(tq)) return HWQ_RESOURCE_NOT_AVAILABLE;
  // With Data the packets are loaded first; a null Data releases descriptors that were loaded
  // earlier, and *Count then says how many are wanted.
  if (Data != nullptr) {
    const HWQ_STATUS loaded = HwqLoadPackets(Handle, Queue, Data, TotalSize, PacketSize, Count);
    HwqDebugPrint(kRev0Tx, "Packet Count from HwqLoadPackets = %d\n", *Count);
    if (loaded != HWQ_SUCCESS) return loaded;
  } else {
    // Starts at 0 because the status of the count call is ignored: if the call leaves the variable
    // alone, *Count drops to 0 and nothing is released.
    uint32_t free = 0;
    (void)HwqGetTransmitResourceCountOnQueue(Handle, Queue, &free);
    if (*Count > free) *Count = free;
    HwqDebugPrint(kRev0Tx, "Packet Count = %d\n", *Count);
  }
  const uint32_t n = tq->DescriptorCount;
  // A full lap would bring the tail back to its starting value, which looks the same as nothing
  // posted. One slot is held back: 512 of 512 becomes 511.
  if (*Count == n) *Count = n - 1;
  uint32_t t = TarvoDiagRead(Handle, tq->TailRegister);
  // A tail outside the ring: nothing is released.
  if (t >= n) return HWQ_HARDWARE_FAILURE;
  const uint32_t posted = *Count < n ? *Count : n;
  for (uint32_t k = 0; k < posted; ++k) {
    HWQ_DESCRIPTOR local = {};
    HWQ_DESCRIPTOR d = *_HwqReadDescriptor(TarvoRingSlot(tq->DescriptorRing, t), &local, 0, 1);
    // Descriptors from the preload are already complemented and stay as they are; one in true form
    // is inverted now. D1 = 0x00000001 becomes 0xFFFFFFFE, while 0xFFFFFFFE is left alone.
    if (TarvoIsTrueForm(d)) TarvoComplement(&d);
    // Complemented, a set bit 0 is a clear done bit.
    d.HighPart.HighDword |= TARVO_DESCRIPTOR_DONE;
    Rev0WriteTx(tq, t, d);
    t = (t + 1) % n;
  }
  // One write after the loop releases the whole batch, so the MAC is not pointed at a slot whose
  // done bit is still to be cleared. The software index then follows the register.
  TarvoDiagWrite(Handle, tq->TailRegister, t);
  tq->NextAvailableDescriptor = t;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoT101Rev0SetupVirtualization(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  constexpr uint32_t kVtControl = 0x581C, kDmaControl = 0x2F00;
  if (Enable != 0) {
    // Each step is a read-modify-write that keeps the other bits. For 0x581C, a value of 0x6
    // becomes 0x5: bit 0 set, bit 1 cleared.
    TarvoDiagWrite(Handle, TARVO_DIAG_FCTRL, TarvoDiagRead(Handle, TARVO_DIAG_FCTRL) & ~0x300u);
    TarvoDiagWrite(Handle, kVtControl, (TarvoDiagRead(Handle, kVtControl) | 0x1u) & ~0x2u);
    TarvoDiagWrite(Handle, kDmaControl, TarvoDiagRead(Handle, kDmaControl) | 0x20u);
  } else {
    // Undoes bit 0 of 0x581C and bit 5 of 0x2F00; the bits that enabling cleared in
    // TARVO_DIAG_FCTRL and bit 1 of 0x581C are not set again.
    TarvoDiagWrite(Handle, kVtControl, TarvoDiagRead(Handle, kVtControl) & ~0x1u);
    TarvoDiagWrite(Handle, kDmaControl, TarvoDiagRead(Handle, kDmaControl) & ~0x20u);
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
