// The monitor information file named by "User.VxaInfoFileName": the port driver hands its
// contents to the profile matcher.
#include "edid.h"
#include "settings.h"

namespace {

struct IfMatch {
  PVIDEO_PRIV_DEVICE_EXTENSION Extension;
  ULONG Head;
  UCHAR* Profile;
  ULONG ProfileBytes;
};

}  // namespace

// The top two bits of the matcher's status decide the result: 0 and 1 count as success, 2 and 3
// are turned into an error, which makes the registry call in InfoFileRead fail.
VP_STATUS RegMatchInfoFile(PVOID, PVOID context, PWSTR, PVOID data, ULONG length) {
  IfMatch* m = static_cast<IfMatch*>(context);
  if (data == nullptr || length == 0) return ERROR_INVALID_PARAMETER;
  const ULONG status = ProfileMatch(m->Extension, static_cast<const UCHAR*>(data), length,
                                    m->Head, m->Profile, m->ProfileBytes);
  return (status >> 30) <= 1 ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

ULONG InfoFileRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, UCHAR* profile, ULONG profile_bytes,
                   ULONG head) {
  IfMatch match = {extension, head, profile, profile_bytes};
  // TRUE makes the port driver treat the value as a file name and pass the file's contents to the
  // callback. The match can live on the stack because the callback runs before this call returns.
  if (VideoPortGetRegistryParameters(extension, const_cast<PWSTR>(WSTR("User.VxaInfoFileName")),
                                     TRUE, RegMatchInfoFile, &match) != NO_ERROR)
    ChipRaise(extension->Hal, 0x90023304u);
  return extension->Hal->Status;
}
