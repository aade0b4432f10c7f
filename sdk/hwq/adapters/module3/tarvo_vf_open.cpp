// A 10 GbE virtual function opened as an adapter: its context, the parent it holds open, its
// register access through the parent (the VF register map with its own index), its life cycle,
// the reset handshake that gives it its station address, link, statistics and mailbox.
#include <cstring>
#include <initializer_list>

#include "shared/tarvo_common.h"
#include "shared/tarvo_mbx.h"
#include "tarvo_diag.h"
#include "tarvo_i_link.h"
#include "tarvo_vf.h"

namespace {

// Runs a virtual function as an adapter that owns no register mapping of its own. Opening
// allocates the context, opens the parent, borrows the parent's register address and fills the
// operation table; starting then resets the function, gets its station address over the mailbox
// and sets up the rings. Register access on the VF handle is translated to the parent's map, while
// PF registers are reached by passing ParentAdapter. AdapterStopped and HardwareInitialized steer
// the life cycle: the first lets a start proceed, the second lets it skip the reset. Release
// undoes the open in reverse and also copes with an open that failed half way.
constexpr HWQ_DEBUG_MASK kTgVfOpen = 0x200;
constexpr uint32_t kTgFull = HWQ_TARVO_INIT_FULL;

// The previous link state of each open VF adapter is kept in its context's statistics area
// slot that no counter uses (entry 199), so that adapters do not share it.
constexpr uint32_t kTgPreviousLinkEntry = 199;

// Takes bits 8 to 14 of the address and counts in steps of two from 16, so 16 gives VF 0, 18 gives
// VF 1 and 20 gives VF 2. Values below 16 give 0. This inverts the address formula in
// _HwqTarvoGetVirtualDeviceLocations for a VF offset of 128 and a stride of 2, so the two must
// change together.
uint32_t TarvoVfNumberOf(const HWQ_DEVICE_LOCATION& location) {
  const uint32_t routing = (location.PciAddress >> 8) & 0x7F;
  return routing >= 16 ? (routing - 16) >> 1 : 0;
}

// Link capabilities and media type belong to the physical port, so both questions go to the
// parent.
HWQ_STATUS TarvoVirtGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities) {
  return HwqGetLinkCapabilities(Handle->ParentAdapter, Capabilities);
}
uint32_t TarvoVirtGetMediaType(HWQ_ADAPTER_HANDLE Handle) {
  return HwqGetMediaType(Handle->ParentAdapter);
}

HWQ_STATUS TarvoVirtSetInterrupts(HWQ_ADAPTER_HANDLE, uint8_t) {
  return HWQ_SUCCESS;
}
HWQ_STATUS TarvoVirtInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle) {
  Handle->Capabilities = 0x2055;
  return HWQ_SUCCESS;
}
// The same number is stored as OwningModule in the locations that the parent lists for its virtual
// functions.
uintptr_t TarvoVirtGetModuleIndex(HWQ_ADAPTER_HANDLE) {
  return 3;
}

// Widens a 32-bit hardware counter to 64 bits. A value below the low half of the stored entry
// counts as one wrap: with 0xFFFFFFF0 stored and 0x10 read, wraps becomes 1 and the entry
// 0x100000010. Two wraps between calls look like one, so the counter has to be sampled more often
// than it wraps.
void TarvoVfExtend(uint64_t* entry, uint32_t value, uint32_t* wraps) {
  if (value < static_cast<uint32_t>(*entry)) ++*wraps;
  *entry = uint64_t{*wraps} << 32 | value;
}

// The VF's link from the PF's link register (VF-space 0x10).
void TarvoVirtLinkStatus(HWQ_ADAPTER_HANDLE handle, uint32_t* speed, uint8_t* up) {
  // Bit 30 is link up and bit 29 picks the speed code: 0x60000000 gives up with 0x80, 0x40000000
  // gives up with 0x20. Because the variable starts at zero, a read that leaves it untouched
  // reports link down.
  uint32_t links = 0;
  (void)HwqReadMacRegister32(handle, 0x10, &links);
  *up = (links >> 30) & 1;
  *speed = (links & (1u << 29)) ? 0x80 : 0x20;
}

// The result reads the opposite way from a usual status: HWQ_SUCCESS means that a reset indication
// was found, and HWQ_INVALID_ADAPTER_HANDLE means that there was none.
HWQ_STATUS TarvoVirtCheckForReset(HWQ_ADAPTER_HANDLE handle) {
  tarvo_hw* hw = TarvoHw(handle);
  uint32_t value = 0;
  (void)HwqReadMacRegister32(handle, TARVO_VFMAILBOX, &value);
  // Bits remembered from earlier reads count as well as the fresh ones. With 0x90 read and nothing
  // remembered, 0x90 is saved, 0x80 makes this a reset, and 0x10 stays in vf_bits afterwards.
  const uint32_t combined = value | hw->mbx.vf_bits;
  hw->mbx.vf_bits |= combined & 0xB0;
  const bool reset = (combined & 0xC0) != 0;
  if (reset) ++hw->mbx.rsts;
  // Consumes the reset bits so that the next call does not report the same reset again. Saved bits
  // 0x30 survive for the mailbox code that shares vf_bits.
  hw->mbx.vf_bits &= ~0xC0u;
  return reset ? HWQ_SUCCESS : HWQ_INVALID_ADAPTER_HANDLE;
}

// Resets the VF and asks the PF's driver for its station address.
HWQ_STATUS TarvoVirtResetHardware(HWQ_ADAPTER_HANDLE handle) {
  tarvo_hw* hw = TarvoHw(handle);
  if (hw->mac.ops.stop_adapter != nullptr) (void)hw->mac.ops.stop_adapter(hw);
  // Register 0 is read first so that its other bits survive when the reset bit, bit 26, is added.
  uint32_t ctrl = 0;
  (void)HwqReadMacRegister32(handle, 0, &ctrl);
  (void)HwqWriteMacRegister32(handle, 0, ctrl | 0x04000000);
  // The value is not used. Reading after the write pushes a posted write out to the device before
  // the delay begins.
  uint32_t status = 0;
  (void)HwqReadMacRegister32(handle, 0x8, &status);
  HwqDelayMicroseconds(1);
  uint32_t polls = 0;
  // Goes round while reset bits are still reported. The limit is 200 waits of 5 microseconds,
  // about one millisecond, after which the reset counts as failed.
  while (TarvoVirtCheckForReset(handle) == HWQ_SUCCESS) {
    if (++polls > 200) return HWQ_INVALID_MAC_REGISTER;
    HwqDelayMicroseconds(5);
  }
  // Set ahead of the posted write and read below, which share this mailbox state.
  hw->mbx.timeout = 2000;
  // One word is sent, but the buffer has room for the four-word reply: the message type, two words
  // with the address, and the multicast filter type.
  uint32_t message[4] = {TARVO_VF_RESET, 0, 0, 0};
  (void)tarvo_write_posted_mbx(hw, message, 1, 0);
  // Gives the PF's driver time to answer before the reply is read.
  HwqDelayMilliseconds(10);
  // The result of the write is dropped because a request that did not get through shows up here,
  // as a missing or wrong reply.
  if (tarvo_read_posted_mbx(hw, message, 4, 0) != TARVO_SUCCESS) return HWQ_INVALID_MAC_REGISTER;
  // Anything but the reset type with the ACK flag is refused, and the stored addresses then stay
  // as they were.
  if (message[0] != (TARVO_VF_RESET | TARVO_VT_MSGTYPE_ACK)) return HWQ_INVALID_MAC_REGISTER;
  // The address is bytes 4 to 9 of the reply, that is word 1 and the low half of word 2. On a
  // little-endian machine 0x33221100 followed by 0x5544 is 00:11:22:33:44:55.
  memcpy(hw->mac.permanent_addr, reinterpret_cast<uint8_t*>(message) + 4, 6);
  memcpy(hw->mac.addr, hw->mac.permanent_addr, 6);
  hw->mac.mc_filter_type = message[3];
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Offset is in the VF's own register space, such as 0x1028 for its first receive queue. It is
// mapped with the VF index to the parent's offset, and the parent does the access.
HWQ_STATUS _HwqTarvoVirtReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint32_t* Value) {
  if (Handle == nullptr || Handle->ParentAdapter == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return HwqReadMacRegister32(Handle->ParentAdapter,
                              tarvo_get_vf_register_offset(Offset, TarvoVfIndex(Handle)), Value);
}

// Uses the same mapping as the read, so passing a VF handle with a PF offset would reach a
// different register.
HWQ_STATUS _HwqTarvoVirtWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint32_t Value) {
  if (Handle == nullptr || Handle->ParentAdapter == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return HwqWriteMacRegister32(Handle->ParentAdapter,
                               tarvo_get_vf_register_offset(Offset, TarvoVfIndex(Handle)), Value);
}

// Serves both a normal close and an open that failed at some step, so the parent, the queue
// records or the context may be missing.
HWQ_STATUS _HwqTarvoVirtReleaseAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10400, "_HwqTarvoVirtReleaseAdapter: Begin ");
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  // Without a context there are no queues or rings to give back, but a parent may still be held
  // and has to be released.
  if (Handle == nullptr || context == nullptr) {
    if (Handle != nullptr && Handle->ParentAdapter != nullptr) {
      (void)HwqReleaseAdapter(Handle->ParentAdapter);
      Handle->ParentAdapter = nullptr;
    }
    return HWQ_SUCCESS;
  }
  // Stopping writes registers through the parent, so it is attempted only while the parent is
  // there, and only for a full open, which is the kind for which StartAdapter allocates rings.
  if ((Handle->InitFlags & kTgFull) != 0 && Handle->ParentAdapter != nullptr) {
    HwqDebugPrint(0x400, "Stopping the adapter\n");
    (void)HwqStopAdapter(Handle);
    HwqDelayMilliseconds(10);
    Handle->HardwareInitialized = 0;
  }
  HwqDebugPrint(0x400, "Freeing tx/rx resources\n");
  (void)_HwqTarvoFreeTransmitResources(Handle);
  (void)_HwqTarvoFreeReceiveResources(Handle);
  // The queue records go after the transmit and receive resources, because those are described by
  // the records.
  HwqFreeMemory(context->TxQueues, __FILE__, __LINE__);
  HwqFreeMemory(context->RxQueues, __FILE__, __LINE__);
  // The parent goes last: the steps above reach the VF's registers through it.
  if (Handle->ParentAdapter != nullptr) (void)HwqReleaseAdapter(Handle->ParentAdapter);
  Handle->ParentAdapter = nullptr;
  HwqDebugPrint(0x400, "Unmapping registerset and flash\n");
  // The address came from the parent's mapping, so the pointer is dropped here and nothing is
  // unmapped.
  Handle->RegisterSetAddress = nullptr;
  HwqFreeMemory(context, __FILE__, __LINE__);
  // Cleared so that the handle keeps no pointer to the freed context.
  Handle->ModuleContext = nullptr;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoVirtStopAdapter(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HwqDebugPrint(0x10000, "_HwqTarvoVirtStopAdapter: Begin ");
  HwqDebugPrint(0x10000, "Stopping the transmit unit, receive unit, and masking off interrupts\n");
  (void)HwqSetTransmitUnit(Handle, 0);
  (void)HwqSetReceiveUnit(Handle, 0);
  (void)HwqSetInterrupts(Handle, 0);
  // StartAdapter returns at once unless this flag is set, so a restart depends on it.
  Handle->AdapterStopped = 1;
  // The transmit and receive switches clear the queue enable bits without polling for the result,
  // so this wait is what gives the queues time to go quiet before a caller frees their rings.
  HwqDelayMilliseconds(500);
  return HWQ_SUCCESS;
}

// Brings up a stopped adapter: stop once more, reset and handshake if the hardware is not
// initialised yet, then rings for a full open. Calling it on a running adapter changes nothing and
// succeeds.
HWQ_STATUS _HwqTarvoVirtStartAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10000, "_HwqTarvoVirtStartAdapter: Begin ");
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!Handle->AdapterStopped) {
    HwqDebugPrint(0x10000, "Adapter is already started, exiting _HwqTarvoVirtStartAdapter\n");
    return HWQ_SUCCESS;
  }
  (void)HwqStopAdapter(Handle);
  bool initialised_here = false;
  // A top byte of 0x00 or 0x80 in the flags skips the reset and the mailbox handshake, so
  // 0x80000000 does not contact the PF's driver here. Other values run them once, until
  // HardwareInitialized is cleared again.
  const uint32_t top = Handle->InitFlags >> 24;
  if (top != 0x00 && top != 0x80 && !Handle->HardwareInitialized) {
    tarvo_hw* hw = TarvoHw(Handle);
    HwqDebugPrint(0x10800, "Reading MAC Address from shared code\n");
    const HWQ_STATUS reset = TarvoVirtResetHardware(Handle);
    if (reset != HWQ_SUCCESS) return reset;
    HwqDelayMilliseconds(5);
    _HwqResetTransmitBuffers(Handle);
    if (hw->mac.ops.init_hw != nullptr) (void)hw->mac.ops.init_hw(hw);
    Handle->HardwareInitialized = 1;
    initialised_here = true;
  }
  HWQ_ADAPTER_HANDLE parent = Handle->ParentAdapter;
  // These offsets are in the PF's register space, hence the parent handle. TarvoVirtSetReceiveUnit
  // writes the same four again when it enables reception.
  for (uint32_t reg : {0x51E0u, 0x51E4u, 0x8110u, 0x8114u})
    (void)HwqWriteMacRegister32(parent, reg, 0xFFFFFFFF);
  if (Handle->InitFlags & kTgFull) {
    if (HwqAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr) != HWQ_SUCCESS) {
      HwqDebugPrint(0x800, "_HwqTarvoVirtStartAdapter failed to allocate TX resources\n");
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    if (HwqAllocateReceiveResources(Handle, 0xFFFFFFFF, nullptr) != HWQ_SUCCESS) {
      HwqDebugPrint(0x800, "_HwqTarvoVirtStartAdapter failed to allocate RX resources\n");
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
    // Type 1 is the advanced descriptor, the one type a VF uses. It is set before the receive
    // buffers are configured, because that step copies the type into a queue register.
    for (uint32_t q = 0; q < context->TxQueueCount; ++q) context->TxQueues[q].DescriptorType = 1;
    for (uint32_t q = 0; q < context->RxQueueCount; ++q) context->RxQueues[q].DescriptorType = 1;
    (void)_HwqTarvoSetupTxRxRings(Handle);
    // Needed only when this call reset the hardware; a start that skipped the reset does not
    // rewrite these registers here.
    if (initialised_here) {
      HwqDebugPrint(0x800, "Setting up tx/rx defaults by writing to several tx and rx registers\n");
      _HwqTarvoVirtConfigureReceiveBuffers(Handle, 0);
    }
  }
  // Cleared last, so a start that failed above leaves the adapter marked as stopped and can be
  // tried again. HardwareInitialized may already be set by then, in which case the retry skips the
  // handshake.
  Handle->AdapterStopped = 0;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoVirtResetAdapter(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  (void)HwqStopAdapter(Handle);
  // Makes the start below repeat the reset and the mailbox handshake. The stop before it matters
  // too, since a start on a running adapter returns early.
  Handle->HardwareInitialized = 0;
  return HwqStartAdapter(Handle);
}

// Media presence simply follows the link bit, and the media type is a fixed code that is not read
// from the parent.
HWQ_STATUS _HwqTarvoVirtGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State) {
  if (!_HwqTarvoIsValid(Handle) || State == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t speed = 0;
  uint8_t up = 0;
  TarvoVirtLinkStatus(Handle, &speed, &up);
  State->LinkEstablished = up;
  State->LinkSpeedDuplex = speed;
  State->MediaPresent = up;
  State->MediaType = 5;
  return HWQ_SUCCESS;
}

bool _HwqTarvoVirtIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return false;
  uint32_t links = 0;
  (void)HwqReadMacRegister32(Handle, 0x42A4, &links);
  // The stored state is replaced on each valid call, so a change is reported once. The open sets
  // the entry to 1, which means that the first call reports a change if the link is down.
  uint64_t& previous = TarvoContext(Handle)->Statistics[kTgPreviousLinkEntry];
  const uint64_t now = (links >> 7) & 1;
  const bool changed = now != previous;
  previous = now;
  return changed;
}

// The physical link is the parent's, so the settings are ignored and nothing is renegotiated; the
// caller just gets the parent's current state.
HWQ_STATUS _HwqTarvoVirtResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS*,
                                  HWQ_LINK_STATE* State) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (State != nullptr) (void)HwqGetLinkState(Handle->ParentAdapter, State);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoVirtReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return HWQ_SUCCESS;
  uint64_t pool = 0;
  uint8_t valid = 0;
  // The parent stores the address of VF n in receive address entry n + 1, so VF 0 reads entry 1.
  // The pool and valid results are not passed on.
  return HwqGetReceiveAddress(Handle->ParentAdapter, TarvoVfIndex(Handle) + 1, Address, &pool,
                              &valid);
}

HWQ_STATUS _HwqTarvoVirtUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmitted,
                                                uint8_t Received) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  // Index 0 counts receive wraps and index 1 transmit wraps. They are kept on the handle, apart
  // from the 64-bit entries that they extend.
  uint32_t* wraps = Handle->VirtualFunctionInfo.CounterWrapCounts;
  uint32_t value = 0;
  if (Transmitted) {
    (void)HwqReadMacRegister32(Handle, 0x201C, &value);
    TarvoVfExtend(&context->Statistics[81], value, &wraps[1]);
  }
  if (Received) {
    (void)HwqReadMacRegister32(Handle, 0x101C, &value);
    TarvoVfExtend(&context->Statistics[80], value, &wraps[0]);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoVirtGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer,
                                             uint32_t Size) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr) return HWQ_INVALID_PARAMETER;
  // A short buffer is refused outright; there is no partial copy.
  if (Size < HWQ_TARVO_STATISTICS_COUNTERS * 8) return HWQ_NOT_ENOUGH_SPACE;
  uint64_t* e = TarvoContext(Handle)->Statistics;
  e[81] = e[61];
  e[80] = e[58];
  memcpy(Buffer, e, HWQ_TARVO_STATISTICS_COUNTERS * 8);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoVirtSendMailboxMessage(HWQ_ADAPTER_HANDLE Handle,
                                           HWQ_MAILBOX_MESSAGE* Message) {
  if (!_HwqTarvoIsValid(Handle) || Message == nullptr) return HWQ_INVALID_PARAMETER;
  tarvo_hw* hw = TarvoHw(Handle);
  HwqDebugPrint(0x100000, "VF Sending Msg: Size = %d\t Data = %8.8x\n", Message->PayloadWords,
                Message->Payload[0]);
  if (tarvo_write_mbx(hw, Message->Payload, Message->PayloadWords, 0) != TARVO_SUCCESS)
    return HWQ_TIMEOUT_ERROR;
  HwqDebugPrint(0x100000, "Waiting for ACK\n");
  // Waits for the acknowledgement for up to 1000 polls of 5 ms, about 5 seconds. A refused write
  // and a missing acknowledgement both come back as HWQ_TIMEOUT_ERROR.
  for (uint32_t poll = 0; poll < 1000; ++poll) {
    if (tarvo_check_for_ack(hw, 0) == TARVO_SUCCESS) {
      HwqDebugPrint(0x100000, "Status = %8.8x\n", 0);
      return HWQ_SUCCESS;
    }
    HwqDelayMilliseconds(5);
  }
  HwqDebugPrint(0x100000, "Status = %8.8x\n", HWQ_TIMEOUT_ERROR);
  return HWQ_TIMEOUT_ERROR;
}

HWQ_STATUS _HwqTarvoVirtReceiveMailboxMessage(HWQ_ADAPTER_HANDLE Handle,
                                              HWQ_MAILBOX_MESSAGE* Message) {
  if (!_HwqTarvoIsValid(Handle) || Message == nullptr) return HWQ_INVALID_PARAMETER;
  tarvo_hw* hw = TarvoHw(Handle);
  HwqDebugPrint(0x100000, "VF Receiving Message\n");
  bool found = false;
  // Polls about once per millisecond for roughly 5 seconds and leaves without a delay once a
  // message is seen. PayloadWords is set by the caller and says how many words to read.
  for (uint32_t poll = 0; poll < 5001 && !found; ++poll) {
    found = tarvo_check_for_msg(hw, 0) == TARVO_SUCCESS;
    if (!found) HwqDelayMilliseconds(1);
  }
  if (!found) return HWQ_TIMEOUT_ERROR;
  return tarvo_read_mbx(hw, Message->Payload, Message->PayloadWords, 0) == TARVO_SUCCESS
             ? HWQ_SUCCESS
             : HWQ_TIMEOUT_ERROR;
}

void _HwqTarvoVirtInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t) {
  AdapterOperationTable& t = Adapter->Operations;
  // Empties the table first, so an operation that is not assigned below or by the queue installer
  // stays null instead of keeping an earlier entry.
  t = AdapterOperationTable{};
  t.InitializeAdapter = _HwqTarvoVirtInitializeAdapter;
  t.ReleaseAdapter = _HwqTarvoVirtReleaseAdapter;
  t.StartAdapter = _HwqTarvoVirtStartAdapter;
  t.StopAdapter = _HwqTarvoVirtStopAdapter;
  t.ResetAdapter = _HwqTarvoVirtResetAdapter;
  t.ReadMacRegister32 = _HwqTarvoVirtReadMacRegister32;
  t.WriteMacRegister32 = _HwqTarvoVirtWriteMacRegister32;
  t.GetRegisterSetAddress = _HwqTarvoGetRegisterSetAddress;
  t.GetLinkSettings = _HwqTarvoGetLinkSettings;
  t.GetMaximumFrameSize = _HwqTarvoGetMaximumFrameSize;
  t.ResetLink = _HwqTarvoVirtResetLink;
  t.GetLinkState = _HwqTarvoVirtGetLinkState;
  t.IsLinkStatusChanged = _HwqTarvoVirtIsLinkStatusChanged;
  t.ReadAdapterMacAddress = _HwqTarvoVirtReadAdapterMacAddress;
  t.GetLinkCapabilities = TarvoVirtGetLinkCapabilities;
  t.GetMediaType = TarvoVirtGetMediaType;
  t.GetAdapterStatistics = _HwqTarvoVirtGetAdapterStatistics;
  t.UpdateAdapterStatistics = _HwqTarvoVirtUpdateAdapterStatistics;
  t.SetInterrupts = TarvoVirtSetInterrupts;
  t.InitializeCapabilities = TarvoVirtInitializeCapabilities;
  t.SendMailboxMessage = _HwqTarvoVirtSendMailboxMessage;
  t.ReceiveMailboxMessage = _HwqTarvoVirtReceiveMailboxMessage;
  t.GetModuleIndex = TarvoVirtGetModuleIndex;
  t.InstallAdapterOperations = _HwqTarvoVirtInstallAdapterOperations;
  // Has to follow the clearing above, which would wipe the queue operations.
  _HwqTarvoVirtInstallQueueOperations(t);
}

// Fills in a handle that the caller has already created. Once the context is attached, failures
// return without cleaning up, and the caller closes the handle through ReleaseAdapter.
HWQ_STATUS _HwqTarvoVirtInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* Device,
                                          HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags) {
  HwqDebugPrint(0x10200, "Entering _HwqTarvoInitializeAdapter\n");
  if (Device == nullptr || Handle == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_ADAPTER_HANDLE adapter = *Handle;
  if (!HwqIsHandleValid(adapter, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  auto* context = static_cast<HWQ_TARVO_CONTEXT*>(
      HwqAllocateMemory(sizeof(HWQ_TARVO_CONTEXT), __FILE__, __LINE__));
  if (context == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  // Zeroing leaves the queue pointers null, which is how release finds them if the open fails
  // before they are allocated.
  memset(context, 0, sizeof *context);
  adapter->ModuleContext = context;
  // A failed open is closed through this slot, which gives back the parent and the context.
  adapter->Operations.ReleaseAdapter = _HwqTarvoVirtReleaseAdapter;
  adapter->InitFlags = InitFlags;
  HWQ_VIRTUAL_FUNCTION_INFO& info = adapter->VirtualFunctionInfo;
  HWQ_STATUS status =
      HwqGetDeviceLocationFromPciExpressSlot(Location.Vf.ParentPciAddress, &info.ParentLocation);
  if (status == HWQ_SUCCESS)
    (void)HwqInitializeAdapter(info.ParentLocation, nullptr, &adapter->ParentAdapter, 0);
  info.VfNumber = TarvoVfNumberOf(Location);
  info.IsVirtualFunction = 1;
  if (!_HwqTarvoSetMacType(adapter)) return HWQ_ADAPTER_INIT_FAILED;
  // Also catches a parent that could not be found or opened: the result of that open is not kept,
  // but ParentAdapter is then null and so is the address.
  adapter->RegisterSetAddress =
      adapter->ParentAdapter != nullptr
          ? HwqGetRegisterSetAddress(adapter->ParentAdapter, &adapter->RegisterSetPhysicalAddress)
          : nullptr;
  if (adapter->RegisterSetAddress == nullptr) {
    HwqDebugPrint(kTgVfOpen, "Register set address for parent is NULL. Cannot continue init\n");
    return HWQ_ADAPTER_INIT_FAILED;
  }
  _HwqTarvoVirtInstallAdapterOperations(adapter, InitFlags);
  tarvo_hw* hw = &context->Hw;
  memset(hw, 0, sizeof *hw);
  hw->register_base = adapter->RegisterSetAddress;
  hw->adapter = adapter;
  hw->adapter_stopped = true;
  hw->device_id = adapter->DeviceId;
  hw->vendor_id = adapter->VendorId;
  hw->subsystem_device_id = adapter->SubsystemId;
  hw->subsystem_vendor_id = adapter->SubsystemVendorId;
  hw->revision_id = adapter->RevisionId;
  (void)tarvo_init_shared_code(hw);
  // The mailbox of the VF side is filled by its own parameter set-up.
  if (hw->mbx.ops.init_params != nullptr) hw->mbx.ops.init_params(hw);
  // Marks the adapter as stopped so that the first StartAdapter does not take it for a running
  // one.
  adapter->AdapterStopped = 1;
  memset(&adapter->FlashInfo, 0, sizeof(adapter->FlashInfo));
  // The counts are asked for after the shared code has been initialised, and they size both record
  // arrays below.
  context->TxQueueCount = tarvo_get_num_of_tx_queues(hw);
  context->RxQueueCount = tarvo_get_num_of_rx_queues(hw);
  HwqDebugPrint(kTgVfOpen, "Queue Counts: Tx = %d, Rx = %d\n", context->TxQueueCount,
                context->RxQueueCount);
  context->TxQueues = static_cast<HWQ_TRANSMIT_QUEUE*>(HwqAllocateMemory(
      context->TxQueueCount * HWQ_TARVO_QUEUE_RECORD_BYTES, __FILE__, __LINE__));
  context->RxQueues = static_cast<HWQ_RECEIVE_QUEUE*>(HwqAllocateMemory(
      context->RxQueueCount * HWQ_TARVO_QUEUE_RECORD_BYTES, __FILE__, __LINE__));
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  // The frame size is the largest DMA allocation, capped at 16384 bytes: 0x2000 stays 0x2000,
  // while 0x10000 becomes 0x4000.
  adapter->MaximumFrameSize = largest < 0x4000 ? largest : 0x4000;
  context->Statistics[kTgPreviousLinkEntry] = 1;
  return HWQ_SUCCESS;
}

}  // extern "C"
