// Loading the vital product data image from a card's EEPROM: the pointer word, then 512 words
// from the address it holds.
#include <cstring>

#include "hwq.h"
#include "vpd.h"

namespace nictherm {

namespace {

// Reads a card's image word by word into a cleared VPD record and passes it to DissectField, whose
// result becomes the result of the load. The words come through a callback: LoadVPD supplies this
// adapter over the hardware library, with the handle as its context, and LoadVPDFrom accepts any
// other source.
bool ReadThroughLibrary(void* context, uint32_t word, uint16_t* value, uint32_t* status) {
  HWQ_STATUS s = HwqReadEeprom16(static_cast<HWQ_ADAPTER_HANDLE>(context), word, value);
  *status = s;
  return s == HWQ_SUCCESS;
}

}  // namespace

int LoadVPDFrom(VpdWordReader read, void* context, HWQ_ADAPTER_HANDLE handle, VPD* vpd) {
  if (vpd == nullptr || read == nullptr) return kVpdNoObject;
  std::memset(vpd, 0, sizeof(*vpd));
  vpd->ImageSize = kVpdImageBytes;
  vpd->PointerWordAddress = kVpdPointerWord;
  vpd->Handle = handle;

  if (vpd->Trace) vpd->Trace("Loading VPD from pointer at offset %04X\n", vpd->PointerWordAddress);
  uint16_t pointer = 0;
  uint32_t status = 0;
  if (!read(context, vpd->PointerWordAddress, &pointer, &status)) {
    if (vpd->Trace) {
      vpd->Trace("LoadVPD: Could not read EEPROM at %04X\n", vpd->PointerWordAddress);
      vpd->Trace("HwqReadEeprom16 returned %08X\n", status);
    }
    return kVpdPointerUnreadable;
  }
  // Zero and all ones are what an unset pointer word reads as, so no image is looked for.
  if (pointer == 0 || pointer == 0xFFFF) return kVpdNoPointer;
  vpd->WordAddress = pointer;
  if (vpd->Trace) vpd->Trace("VPD offset is at %04X\n", pointer);

  for (uint32_t i = 0; i < kVpdImageWords; ++i) {
    // The sum is 32 bits wide, so a high pointer does not wrap: 0xFF00 + 0x1FF gives 0x100FF.
    uint32_t address = pointer + i;
    uint16_t value = 0;
    if (!read(context, address, &value, &status)) {
      if (vpd->Trace) vpd->Trace("Could not read EEPROM at %04X, code %08X\n", address, status);
      // An unreadable word becomes zero and the load goes on; the parser then decides whether the
      // image still makes sense.
      value = 0;
    }
    vpd->Image[i] = value;
  }
  return DissectField(vpd);
}

int LoadVPD(HWQ_ADAPTER_HANDLE handle, VPD* vpd) {
  return LoadVPDFrom(ReadThroughLibrary, handle, handle, vpd);
}

}  // namespace nictherm
