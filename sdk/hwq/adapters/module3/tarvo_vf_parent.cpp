// The physical function's side of its virtual functions: enabling and disabling them (SR-IOV
// capability, pools, one station address each), listing their locations, the mailbox towards
// them, and the description of a virtual function built from its parent.
#include <cstring>

#include "shared/tarvo_mbx.h"
#include "tarvo_diag.h"
#include "tarvo_vf.h"

namespace {

// Switches a physical function's virtual functions on and off, lists them, exchanges mailbox
// messages with them and describes one as a device. Enabling writes the SR-IOV capability in
// configuration space and then the adapter registers that give each VF its pool and address. The
// listing reads the capability back and computes a location per VF, with the parent's address
// stored inside. That stored address is what the device description, and later the opening of a
// VF, use to find the parent again.
constexpr uint32_t kTgVfMax = 64;
// Offsets within a SR-IOV capability that starts at 0x160: control at +0x08, NumVFs at +0x10, and
// first VF offset with VF stride at +0x14.
constexpr uint32_t kTgSriovControl = 0x168, kTgSriovNumVfs = 0x170, kTgSriovOffsetStride = 0x174;
constexpr HWQ_DEBUG_MASK kTgVfTrace = 0x400000;

uint32_t TarvoConfigDword(const uint8_t* space, uint32_t offset) {
  uint32_t value = 0;
  memcpy(&value, space + offset, 4);
  return value;
}

// Takes a byte offset, whereas the library call counts in 32-bit registers, so 0x168 is passed on
// as 0x5A.
void TarvoWriteConfig(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t value) {
  (void)HwqWritePciConfig32(handle->Location, offset / 4, value);
}

void TarvoOrRegister(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t bits) {
  TarvoDiagWrite(handle, reg, TarvoDiagRead(handle, reg) | bits);
}
// The mask names the bits to keep, so callers pass the complement of what they want cleared.
void TarvoAndRegister(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t mask) {
  TarvoDiagWrite(handle, reg, TarvoDiagRead(handle, reg) & mask);
}

// Pools, station addresses and mailbox enables for `count` virtual functions.
void TarvoProgramVfRegisters(HWQ_ADAPTER_HANDLE handle, uint32_t count) {
  // _HwqTarvoEnableVirtualDevices tests these two bits to decide whether this programming is still
  // needed.
  TarvoOrRegister(handle, 0x5818, 0xA);
  uint8_t station[6] = {};
  (void)HwqReadAdapterMacAddress(handle, station);
  TarvoOrRegister(handle, 0xA600, 0x1);
  // VF i gets an address made from the PF's own station address with i + 1, stored in receive
  // address entry i + 1. Entry 0 is not touched, and the VF side reads its address back with the
  // same + 1.
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t address[6] = {};
    (void)HwqMakeMacAddress(station, i + 1, address);
    (void)HwqSetReceiveAddress(handle, address, i + 1);
    TarvoDiagWrite(handle, 0xA608 + 8 * i, 1u << (i % 32));
    // The VF number goes in from bit 16, so VF 2 writes 0x80020004. The update of 0x1108C belongs
    // to this selection and has to follow in the same pass.
    TarvoDiagWrite(handle, 0x11088, 0x80000004 | i << 16);
    TarvoOrRegister(handle, 0x1108C, 0x4);
  }
  TarvoOrRegister(handle, 0x11000, 0x3);
  TarvoOrRegister(handle, 0x11050, 0x04C4B402);
  // Replaces the two-bit field in bits 14 and 15 with binary 10. An OR alone would leave bit 14
  // set if it was set before.
  TarvoDiagWrite(handle, 0x898, (TarvoDiagRead(handle, 0x898) & ~0xC000u) | 0x8000);
  TarvoOrRegister(handle, 0x51B0, 0x1);
  // Register 0x8120 is changed while bit 6 of 0x4900 is set, and 0x4900 then gets its earlier
  // value back. The change keeps the low four bits and adds 0xA, so 0x35 becomes 0xF.
  const uint32_t saved = TarvoDiagRead(handle, 0x4900);
  TarvoDiagWrite(handle, 0x4900, saved | 0x40);
  TarvoDiagWrite(handle, 0x8120, (TarvoDiagRead(handle, 0x8120) & 0xF) | 0xA);
  TarvoDiagWrite(handle, 0x4900, saved);
}

}  // namespace

extern "C" {

// Count is used when enabling and is cut to 64; disabling ignores it.
HWQ_STATUS _HwqTarvoEnableVirtualDevices(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                         uint8_t Enable) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count > kTgVfMax) Count = kTgVfMax;
  // The SR-IOV registers lie beyond the first 256 bytes, so the whole 4096-byte extended space is
  // read. The two values are copied out and the buffer is freed at once, which leaves no cleanup
  // for the paths below.
  auto* space = static_cast<uint8_t*>(HwqAllocateMemory(4096, __FILE__, __LINE__));
  if (space == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  (void)HwqReadPciConfigBytes(Handle->Location, 0, 4096, space);
  const uint32_t control = TarvoConfigDword(space, kTgSriovControl);
  const uint32_t num_vfs = TarvoConfigDword(space, kTgSriovNumVfs);
  HwqFreeMemory(space, __FILE__, __LINE__);
  if (Enable) {
    if ((num_vfs & 0xF) == 0) {
      // NumVFs is written first because SR-IOV allows it to change only while VF Enable is clear.
      // Memory space for the VFs (bit 3) comes next, and VF Enable (bit 0) last, with a pause
      // between the steps.
      TarvoWriteConfig(Handle, kTgSriovNumVfs, num_vfs | Count);
      HwqDelayMilliseconds(5);
      TarvoWriteConfig(Handle, kTgSriovControl, control | 0x8);
      HwqDelayMilliseconds(5);
      TarvoWriteConfig(Handle, kTgSriovControl, control | 0x9);
    }
    if ((TarvoDiagRead(Handle, 0x5818) & 0xA) != 0xA) TarvoProgramVfRegisters(Handle, Count);
    return HWQ_SUCCESS;
  }
  // This mask is the complement of 0x04C4B403: the bits that enabling sets in this register, and
  // bit 0 as well.
  TarvoAndRegister(Handle, 0x11050, 0xFB3B4BFC);
  TarvoAndRegister(Handle, 0x898, ~0xC000u);
  TarvoAndRegister(Handle, 0x51B0, ~0x1u);
  TarvoAndRegister(Handle, 0x8120, ~0x2u);
  // VF Enable and VF memory space go off before NumVFs is changed, the reverse of the order used
  // for enabling.
  TarvoWriteConfig(Handle, kTgSriovControl, control & ~0x9u);
  TarvoWriteConfig(Handle, kTgSriovNumVfs, num_vfs & ~0xFu);
  TarvoAndRegister(Handle, 0x11000, ~0x3u);
  return HWQ_SUCCESS;
}

// The count of enabled virtual functions is the function's own NumVFs while VF Enable is set, so
// each physical function answers for itself. The listing fills up to the caller's capacity.
HWQ_STATUS _HwqTarvoGetVirtualDeviceLocations(HWQ_ADAPTER_HANDLE Handle,
                                              HWQ_DEVICE_LOCATION* Locations, uint32_t* Count) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t control = 0, num_vfs = 0;
  (void)HwqReadPciConfig32(Handle->Location, kTgSriovControl / 4, &control);
  (void)HwqReadPciConfig32(Handle->Location, kTgSriovNumVfs / 4, &num_vfs);
  const uint32_t enabled = (control & 1) ? (num_vfs & 0xFFFF) : 0;
  // Saved before the total overwrites it: Count brings in the room in Locations and takes out the
  // number of enabled VFs, even if fewer are listed.
  const uint32_t capacity = *Count;
  *Count = enabled;
  // A caller can pass no array to learn the count. The status is then HWQ_NOT_ENOUGH_SPACE even if
  // no VF is enabled.
  if (Locations == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  uint32_t offset_stride = 0;
  (void)HwqReadPciConfig32(Handle->Location, kTgSriovOffsetStride / 4, &offset_stride);
  const uint32_t offset = offset_stride & 0xFFFF, stride = offset_stride >> 16;
  const uint32_t parent = Handle->Location.PciAddress;
  const uint32_t listed = enabled < capacity ? enabled : capacity;
  for (uint32_t i = 0; i < listed; ++i) {
    HWQ_DEVICE_LOCATION& vf = Locations[i];
    memset(&vf, 0, sizeof vf);
    // With an offset of 128 and a stride of 2 the values are 16, 18, 20 and so on, which
    // TarvoVfNumberOf turns back into 0, 1, 2.
    const uint32_t routing = (offset / 8 + i * stride) & 0x7F;
    // Bits 8 to 15 of the parent's address are replaced. Bit 15 repeats the parent's bit 13, which
    // keeps apart the VFs of two parents that differ in that bit: parent 0x2000 with routing 16
    // gives 0x9000.
    vf.PciAddress = (parent & ~0xFF00u) | routing << 8 | ((parent >> 13) & 1) << 15;
    vf.Vf.ParentPciAddress = parent;
    vf.Vf.OwningModule = 3;
    vf.Vf.IsVirtualFunction = 1;
    vf.Marker = HWQ_DEVICE_MARKER;
  }
  // With 8 enabled and room for 4, four locations are filled, Count says 8 and the caller is told
  // to come back with more space.
  return listed < enabled ? HWQ_NOT_ENOUGH_SPACE : HWQ_SUCCESS;
}

// MailboxNumber picks the VF. Unlike the VF's own send, there is no poll for an acknowledgement
// here.
HWQ_STATUS _HwqTarvoSendMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message) {
  if (!_HwqTarvoIsValid(Handle) || Message == nullptr) return HWQ_INVALID_PARAMETER;
  return tarvo_write_mbx(TarvoHw(Handle), Message->Payload, Message->PayloadWords,
                         Message->MailboxNumber) == TARVO_SUCCESS
             ? HWQ_SUCCESS
             : HWQ_TIMEOUT_ERROR;
}

// Tests and clears the VF's message bit where the mailbox keeps it (0x710 + 4 x (v / 16), bit
// v mod 16), so that one message is not read twice.
HWQ_STATUS _HwqTarvoReceiveMailboxMessage(HWQ_ADAPTER_HANDLE Handle,
                                          HWQ_MAILBOX_MESSAGE* Message) {
  if (!_HwqTarvoIsValid(Handle) || Message == nullptr) return HWQ_INVALID_PARAMETER;
  tarvo_hw* hw = TarvoHw(Handle);
  const uint16_t vf = Message->MailboxNumber;
  // Gives the VF about 5 seconds, 1000 polls 5 ms apart, before reporting a timeout.
  for (uint32_t poll = 0; poll < 1000; ++poll) {
    if (tarvo_check_for_msg_pf(hw, vf) == TARVO_SUCCESS) {
      // A request for more words than the mailbox holds is cut to its size. PayloadWords itself is
      // not updated, so the caller does not see the cut.
      const uint16_t words = Message->PayloadWords < TARVO_VFMAILBOX_SIZE ? Message->PayloadWords
                                                                          : TARVO_VFMAILBOX_SIZE;
      return tarvo_read_mbx(hw, Message->Payload, words, vf) == TARVO_SUCCESS ? HWQ_SUCCESS
                                                                              : HWQ_TIMEOUT_ERROR;
    }
    HwqDelayMilliseconds(5);
  }
  return HWQ_TIMEOUT_ERROR;
}

// The completeness check comes before the flag is looked at, so a partly filled location is not
// taken for a VF. A null pointer gives false.
bool _HwqTarvoIsVirtualDevice(const HWQ_DEVICE_LOCATION* Location) {
  return Location != nullptr && HwqIsDeviceLocationComplete(Location) &&
         Location->Vf.IsVirtualFunction == 1;
}

// Builds the description from the parent, because under SR-IOV a virtual function's own
// configuration space reads 0xFFFF for vendor and device ID. Where must not point into Device,
// which is cleared before the parent's address is read from it.
HWQ_STATUS _HwqTarvoGetVirtualDeviceInformation(const HWQ_DEVICE_LOCATION* Where,
                                                HWQ_DEVICE* Device) {
  if (Device == nullptr || Where == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_DEVICE_LOCATION& Location = *Where;
  auto* parent =
      static_cast<HWQ_DEVICE*>(HwqAllocateMemory(sizeof(HWQ_DEVICE), __FILE__, __LINE__));
  auto* header = static_cast<uint8_t*>(HwqAllocateMemory(256, __FILE__, __LINE__));
  HWQ_STATUS status = HWQ_SUCCESS;
  HWQ_DEVICE_LOCATION parent_location = {};
  uint16_t vf_device = 0;
  // Both allocations are tested together, and there is one exit, so the two buffers are given back
  // on every path.
  if (parent == nullptr || header == nullptr) {
    status = HWQ_RESOURCE_ALLOCATION_FAILED;
  } else if (Location.Vf.IsVirtualFunction != 1) {
    status = HWQ_INVALID_PCI_SLOT;
  } else {
    memset(Device, 0, sizeof *Device);
    status = HwqGetDeviceLocationFromPciExpressSlot(Location.Vf.ParentPciAddress, &parent_location);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kTgVfTrace, "HwqGetDeviceLocationFromPciExpressSlot failed 0x%08x\n", status);
    } else if ((status = HwqGetDeviceInformation(parent_location, parent)) != HWQ_SUCCESS) {
      HwqDebugPrint(kTgVfTrace, "HwqGetDeviceInformation for parent device failed 0x%08x\n",
                    status);
    } else {
      // Lays out the parent's IDs as in a PCI configuration header, which is the form the MAC type
      // lookup takes. The index counts 16-bit words: word 22 is byte 0x2C, the subsystem vendor
      // ID.
      auto put16 = [header](uint32_t word, uint16_t value) {
        memcpy(header + 2 * word, &value, 2);
      };
      put16(0, parent->VendorId);
      put16(1, parent->DeviceId);
      put16(22, parent->SubsystemVendorId);
      put16(23, parent->SubsystemId);
      header[8] = parent->RevisionId;
      const HWQ_MAC_TYPE type = _HwqTarvoGetMacTypeFromPci(header);
      // The parent's MAC type decides which VF device ID is reported; a parent of another type has
      // no match and the call fails.
      if (type == HWQ_TARVO_T102) {
        vf_device = 0x10ED;
      } else if (type == HWQ_TARVO_T104) {
        vf_device = 0x1515;
      } else {
        HwqDebugPrint(kTgVfTrace,
                      "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                      parent->DeviceId);
        status = HWQ_INVALID_PCI_SLOT;
      }
    }
  }
  if (status == HWQ_SUCCESS) {
    Device->Marker = HWQ_DEVICE_MARKER;
    Device->Class = 2;
    Device->ResourceCount = 2;
    // Location and DeviceId are the VF's own. The resources, revision, interrupt line and the
    // other IDs are the parent's, which fits register access that goes through the parent.
    Device->Location = Location;
    memcpy(Device->Resources, parent->Resources, sizeof Device->Resources);
    Device->RevisionId = parent->RevisionId;
    Device->InterruptLine = parent->InterruptLine;
    Device->SubsystemVendorId = parent->SubsystemVendorId;
    Device->SubsystemId = parent->SubsystemId;
    Device->VendorId = parent->VendorId;
    Device->DeviceId = vf_device;
  }
  HwqFreeMemory(parent, __FILE__, __LINE__);
  HwqFreeMemory(header, __FILE__, __LINE__);
  return status;
}

}  // extern "C"
