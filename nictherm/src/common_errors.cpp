// The option-card library's error code and its texts.
#include "common.h"

namespace nictherm {

// Turns the code held in error_ into a fixed English text, for example the SMBIOS text after
// FindOptionCardAreas could not get the table. The texts are string literals, so the caller must
// not free them. A code without a case of its own yields "Unknown Error", so the result is never
// null.
const char* OptionCardLibrary::GetCommonErrorText() const {
  switch (error_) {
    case kCommonNoError:
      return "No Error";
    case kCommonNoPhysicalMemory:
      return "Cannot initialize physical memory access";
    case kCommonNoMemory:
      return "Cannot allocate memory";
    case kCommonNoAddress:
      return "Cannot retrieve OCSD/OCBB physical addresss";
    case kCommonNoSmbios:
      return "Cannot read SMBIOS table";
    case kCommonOcsdHeader:
      return "Cannot read OCSD Header";
    case kCommonOcsdCards:
      return "Cannot read OCSD Option Card structure";
    case kCommonOcsdAdd:
      return "Cannot add new OCSD Option Card";
    case kCommonOcbbHeader:
      return "Cannot read OCBB Header";
    case kCommonOcbbCards:
      return "Cannot read OCBB Option Card structure";
    case kCommonOcbbAdd:
      return "Cannot add new OCBB Option Card";
    default:
      return "Unknown Error";
  }
}

}  // namespace nictherm
