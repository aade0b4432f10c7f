// Opening a 10/100 adapter: module context, MAC type, register window and I/O base, the slot
// fill, the EEPROM's size, the flash behind its memory BAR (or the expansion ROM BAR of mini-PCI
// boards), and the rings and dump area of a full open.
#include <cstring>

#include "pindro_module.h"

namespace {

constexpr uint32_t kOpenMemoryResource = 2;
// These index configuration space in 32-bit steps, not bytes: 12 is byte offset 0x30, the
// expansion ROM BAR, and 6 is byte offset 0x18, the third base address register.
constexpr uint32_t kOpenRomBarDword = 12, kOpenFlashBarDword = 6;
constexpr uint32_t kOpenIdentifyBytes = 0x5555;
// Caps only the lasting flash mapping, at 64 KB. The chip's real size is still kept in
// PhysicalSize.
constexpr uint32_t kOpenFlashWindowLimit = 0x10000;
constexpr uint16_t kOpenLomBit = 0x0800;

// Returns nothing, so the caller learns of a failed mapping from RegisterSetAddress still being
// null. The physical address is recorded even when no mapping is made. A non-null
// RegisterSetAddress is taken as an existing mapping and kept, so a caller that wants a new one
// has to clear the field first.
void PindroMapRegisterSet(HWQ_ADAPTER_HANDLE adapter, const HWQ_DEVICE* device) {
  const uint64_t physical = HwqGetDeviceResourceAddress(device, 0, kOpenMemoryResource);
  adapter->RegisterSetPhysicalAddress = physical;
  if (adapter->RegisterSetAddress != nullptr || physical == 0) return;
  uint32_t length = HWQ_PINDRO_WINDOW_BYTES;
  void* mapped = nullptr;
  if (HwqMmapAddress(&mapped, physical, &length) == HWQ_SUCCESS)
    adapter->RegisterSetAddress = mapped;
}

}  // namespace

// Stricter than HwqIsHandleValid: the module context must exist too. The link functions
// dereference the context straight after this test, so they need this check and not the plain one.
bool _HwqPindroIsValid(HWQ_ADAPTER_HANDLE Handle) {
  return HwqIsHandleValid(Handle, __FILE__, __LINE__) && Handle->ModuleContext != nullptr;
}

extern "C" {

// 15 is the sum of the four ability masks 1, 2, 4 and 8, so both speeds in both duplexes are
// advertised. 0xFFFF in ForcedSpeedDuplex means nothing is forced, and 0xFFFF in LoopbackMode
// sends HwqPindroResetLink straight to the ordinary link set-up.
void _HwqPindroSetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Handle, bool AutoNeg) {
  HWQ_LINK_SETTINGS& link = Handle->LinkSettings;
  link.Size = sizeof(HWQ_LINK_SETTINGS);
  link.AutoNegEnabled = AutoNeg ? 1 : 0;
  link.AutoNegAdvertisedSpeedDuplex = 15;
  link.AutoNegAdvertisedFlowControl = 0;
  link.ForcedSpeedDuplex = 0xFFFF;
  link.LoopbackMode = 0xFFFF;
  link.PhyOption = 0;
}

HWQ_STATUS HwqPindroInitializeAdapter(HWQ_DEVICE_LOCATION, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags) {
  constexpr HWQ_DEBUG_MASK trace = HWQ_PINDRO_TRACE;
  HwqDebugPrint(trace, "Entering HwqPindroInitializeAdapter\n");
  if (Handle == nullptr || DeviceInfo == nullptr) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(trace, "  DeviceInfo      = 0x%p\n", static_cast<void*>(DeviceInfo));
  HwqDebugPrint(trace, "  Handle          = 0x%p\n", static_cast<void*>(Handle));
  HwqDebugPrint(trace, "  InitFlags       = 0x%08X\n", InitFlags);
  HWQ_ADAPTER_STRUCTURE* adapter = HwqHandleToAdapter(*Handle);
  if (adapter == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;

  auto* context = static_cast<HWQ_PINDRO_CONTEXT*>(
      HwqAllocateMemory(sizeof(HWQ_PINDRO_CONTEXT), __FILE__, __LINE__));
  if (context == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  // Zeroing matters to later calls: AdapterStarted reads as false, so a link reset before any
  // start begins by starting the adapter, and LoopbackMode 0 counts as no loopback when the link
  // state is read.
  std::memset(context, 0, sizeof(*context));
  adapter->ModuleContext = context;
  // Whatever fails from here on, the release slot frees what the open took.
  adapter->Operations.ReleaseAdapter = _HwqPindroReleaseAdapter;

  if (!_HwqPindroSetMacType(adapter)) {
    HwqDebugPrint(trace, "Device not supported by Pindro interface\n");
    return HWQ_ADAPTER_INIT_FAILED;
  }
  // The PCI command register decides whether a device answers memory and I/O cycles, so it is
  // dealt with before anything touches the window.
  if (InitFlags & HWQ_PINDRO_INIT_ENABLE_DEVICE) {
    HwqDebugPrint(trace, "Setting up PCI command register\n");
    (void)HwqUpdatePciCommandRegister(&adapter->Location, 1);
  }
  // PindroMapRegisterSet keeps a non-null address, so the field is cleared to force a mapping for
  // this open.
  adapter->RegisterSetAddress = nullptr;
  PindroMapRegisterSet(adapter, DeviceInfo);
  (void)HwqGetPortIoResource(adapter, DeviceInfo, &adapter->IoPortBase);
  // Flash detection reads EEPROM word 3, so asking for flash also brings in the EEPROM step, which
  // runs first. The added bit lives only in this local copy; _HwqPindroDetectFlash looks at
  // Handle->InitFlags instead.
  uint32_t flags = InitFlags;
  if (flags & HWQ_PINDRO_INIT_FLASH) flags |= HWQ_PINDRO_INIT_EEPROM;
  // The memory window is required even when the flags choose the port accessors. A missing I/O
  // base does not stop the open; the port accessors report it when used.
  if (adapter->RegisterSetAddress == nullptr) {
    HwqDebugPrint(trace, "The adapter's memory window could not be mapped\n");
    return HWQ_ADAPTER_INIT_FAILED;
  }

  // Has to precede the EEPROM and flash steps, because register traffic goes through the library's
  // public functions and those need filled slots. The fill sets the release slot to the same
  // function as before.
  _HwqPindroInstallAdapterOperations(adapter, flags);
  std::memset(&context->Statistics, 0, sizeof(context->Statistics));
  _HwqPindroSetDefaultLinkSettings(adapter, false);

  if (flags & HWQ_PINDRO_INIT_EEPROM) {
    HwqDebugPrint(trace, "Getting EEPROM size (several EEPROM bit-clocks)\n");
    uint32_t words = 0;
    (void)_HwqPindroGetEepromSize(adapter, &words);
    context->EepromSize = static_cast<uint16_t>(words);
    HwqDebugPrint(trace, "Adapter has %d word EEPROM.\n", words);
  }
  // Detection records the physical address that the mapping step then uses, so the order is fixed.
  // Both results are dropped: a board without flash still opens.
  if (flags & HWQ_PINDRO_INIT_FLASH) {
    HwqDebugPrint(trace, "Detecting and mapping Flash ROM...\n");
    (void)_HwqPindroDetectFlash(adapter, DeviceInfo);
    (void)_HwqPindroMapAndIdFlash(adapter);
  }
  HwqDebugPrint(trace, "  Memory BAR = 0x%08X'%08X\n",
                static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress >> 32),
                static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress));
  HwqDebugPrint(trace, "  IO BAR     = 0x%04X\n", static_cast<uint32_t>(adapter->IoPortBase));
  HwqDebugPrint(trace, "  Flash BAR  = 0x%08X'%08X\n",
                static_cast<uint32_t>(adapter->FlashInfo.PhysicalAddress >> 32),
                static_cast<uint32_t>(adapter->FlashInfo.PhysicalAddress));

  // Each failed step returns at once and leaves earlier allocations in place for the release slot.
  // Autonegotiation becomes the default only on this path, once both rings exist.
  if (flags & HWQ_PINDRO_INIT_FULL) {
    HwqDebugPrint(trace, "Allocating receive resources\n");
    HWQ_STATUS status = _HwqPindroAllocateReceiveResources(adapter, 0, nullptr);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(trace, "HwqPindroInitializeAdapter failed to allocate RU resources\n");
      return status;
    }
    HwqDebugPrint(trace, "Allocating transmit resources\n");
    status = _HwqPindroAllocateTransmitResources(adapter, 0, nullptr);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(trace, "HwqPindroInitializeAdapter failed to allocate CU resources\n");
      return status;
    }
    _HwqPindroSetDefaultLinkSettings(adapter, true);
    status = _HwqPindroAllocateStatisticsMemory(adapter);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(trace, "HwqPindroInitializeAdapter failed to allocate stats memory\n");
      return status;
    }
  }
  // The smaller limit wins, so a frame of the maximum size never exceeds one DMA allocation.
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  adapter->MaximumFrameSize = largest < HWQ_PINDRO_MAX_FRAME ? largest : HWQ_PINDRO_MAX_FRAME;
  return HWQ_SUCCESS;
}

// Only the subsystem ID is compared, and the ranges are inclusive: 0x2012, 0x2013 and 0x2014
// match, while 0x2011 does not.
bool _HwqPindroIsMiniPciBoard(HWQ_ADAPTER_HANDLE Handle) {
  const uint16_t id = Handle->SubsystemId;
  return id == 0x2010 || (id >= 0x2012 && id <= 0x2014) || id == 0x2017 || id == 0x2019 ||
         (id >= 0x2200 && id <= 0x2202) || (id >= 0x2205 && id <= 0x2208) || id == 0x3013 ||
         id == 0x3014 || id == 0x3016;
}

HWQ_STATUS _HwqPindroDetectFlash(HWQ_ADAPTER_HANDLE Handle, const HWQ_DEVICE* Device) {
  constexpr HWQ_DEBUG_MASK trace = HWQ_PINDRO_TRACE;
  HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  flash.FamilyFlag = 0;
  if (_HwqPindroIsMiniPciBoard(Handle)) {
    HwqDebugPrint(trace, "_HwqPindroDetectFlash - Mini PCI Flash ROM detection\n");
    if (Handle->InitFlags & HWQ_PINDRO_INIT_ENABLE_DEVICE) {
      HwqDebugPrint(trace, "Reading PCI expansion BAR\n");
      uint32_t rom = 0;
      (void)HwqPortReadPciConfig32(Handle->Location, kOpenRomBarDword, &rom);
      flash.FamilyValue = rom;
      // Bit 0 is the ROM BAR's enable bit. When it is clear, the old value stays in FamilyValue,
      // FamilyFlag marks that the BAR was changed, and the flash BAR's address is written there
      // with the enable bit set: 0xFEB00000 goes in as 0xFEB00001.
      if ((rom & 1) == 0) {
        flash.FamilyFlag = 1;
        uint32_t bar = 0;
        (void)HwqPortReadPciConfig32(Handle->Location, kOpenFlashBarDword, &bar);
        HwqDebugPrint(trace, "Writing PCI expansion BAR\n");
        (void)HwqPortWritePciConfig32(Handle->Location, kOpenRomBarDword, bar | 1);
        HwqDelayMilliseconds(100);
      }
    }
  }
  uint64_t address = HwqGetDeviceResourceAddress(Device, 1, kOpenMemoryResource);
  HwqDebugPrint(trace, "Reading EEPROM for LOM mode\n");
  uint16_t word3 = 0;
  (void)HwqReadEeprom16(Handle, 3, &word3);
  if (word3 & kOpenLomBit) {
    HwqDebugPrint(trace, "_HwqPindroDetectFlash - Flash LOM detection\n");
    uint32_t rom = 0;
    (void)HwqPortReadPciConfig32(Handle->Location, kOpenRomBarDword, &rom);
    // The enable bit is masked off before the test, so a ROM BAR of 0 or 1 holds no address and
    // the flash counts as absent.
    if (address == 0 || (rom & ~1u) == 0) address = 0;
  }
  flash.PhysicalAddress = address;
  return address != 0 ? HWQ_SUCCESS : HWQ_FLASH_DOES_NOT_EXIST;
}

// Maps twice: a small window to identify the chip, then one fitted to its size. A 128 KB chip
// gives PhysicalSize 0x20000 but a window of 0x10000. A failed second mapping still returns
// success, so a caller must look at UsableSize or MappedWindow to know whether flash can be
// reached.
HWQ_STATUS _HwqPindroMapAndIdFlash(HWQ_ADAPTER_HANDLE Handle) {
  constexpr HWQ_DEBUG_MASK trace = HWQ_PINDRO_TRACE;
  HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  HwqDebugPrint(trace, "_HwqPindroMapAndIdFlash: FlashAddress = %x\n",
                static_cast<uint32_t>(flash.PhysicalAddress));
  if (flash.PhysicalAddress == 0) return HWQ_FLASH_DOES_NOT_EXIST;
  HwqDebugPrint(trace, "_HwqPindroMapAndIdFlash: Mapping Flash\n");
  // Identification writes byte 0x5555: the window reaches it.
  uint32_t length = kOpenIdentifyBytes + 1;
  void* window = nullptr;
  if (HwqMmapAddress(&window, flash.PhysicalAddress, &length) != HWQ_SUCCESS) {
    flash.FlashId = 0;
    flash.UsableSize = 0;
    flash.PhysicalSize = 0;
    return HWQ_MMAP_FAILED;
  }
  // Identification is handed only the handle, so the temporary window is published in FlashInfo
  // beforehand and withdrawn after the unmap, leaving no stale pointer.
  flash.MappedWindow = window;
  flash.UsableSize = length;
  HwqDebugPrint(trace, "_HwqPindroMapAndIdFlash: Get Flash ID & Size\n");
  uint32_t size = 0;
  uint16_t id = 0;
  (void)_HwqGetFlashIdAndSize(Handle, &size, &id);
  HwqDebugPrint(trace, "_HwqPindroMapAndIdFlash: UnMapping Flash\n");
  (void)HwqUnmapAddress(window, flash.PhysicalAddress, length);
  flash.MappedWindow = nullptr;
  flash.UsableSize = 0;
  flash.PhysicalSize = size;
  uint32_t remap = size < kOpenFlashWindowLimit ? size : kOpenFlashWindowLimit;
  HwqDebugPrint(trace, "_HwqPindroMapAndIdFlash: ReMapping Flash for size %d\n", remap);
  window = nullptr;
  // A size of 0 from identification skips the mapping. The call may also change the length, hence
  // the second test for 0.
  if (remap != 0 && HwqMmapAddress(&window, flash.PhysicalAddress, &remap) == HWQ_SUCCESS &&
      remap != 0) {
    flash.MappedWindow = window;
    flash.FlashId = id;
    flash.UsableSize = remap;
    flash.FamilyWord = 0;
  } else {
    flash.FlashId = 0;
    flash.UsableSize = 0;
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
