// The one-time setup step during Windows setup: the "wnxoobe.NTamd64" section of the companion
// package in the driver store, installed once per system, then the package leaves the store.
#include "chif_co_installer.h"
#include "registry_key.h"
#include "wide_text.h"
#include "wide_literal.h"

namespace {

// Serves as the run-once record: CheckOobe refuses when this key opens and creates it otherwise.
const WCHAR kOobeMarker[] = WSTR("HKCR:CLSID\\{4368B3FE-3A29-45A6-B28B-4DDC47BECC48}");
const WCHAR kOobeSection[] = WSTR("wnxoobe.NTamd64");
const WCHAR kOobeInf[] = WSTR("wnxoobe.inf");

// Appends `tail` to `text` (MAX_PATH characters); false when it does not fit.
bool Append(WCHAR* text, const WCHAR* tail) {
  // `text` must already be terminated, so callers start a new buffer with a zero first character.
  // A refused tail leaves the text as it was.
  size_t used = WideTextLength(text);
  size_t more = WideTextLength(tail);
  // The lengths leave out the terminator: a sum of 259 fills the 260 characters with it, and 260
  // is refused.
  if (used + more >= MAX_PATH) return false;
  for (size_t i = 0; i <= more; ++i) text[used + i] = tail[i];
  return true;
}

}  // namespace

DWORD ChifCoInstaller::FinishInstallPre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return RunOobeStep();
}

// Answers NO_ERROR whether the step ran, was refused or failed, so failures show only in the log.
// Removal comes last because the install reads its INF and files from the package folder.
DWORD ChifCoInstaller::RunOobeStep() {
  LogText(kLogDetailsDeeper, "{Begin OOBE check}");
  BOOL run = CheckOobe();
  LogText(kLogDetailsShallower, "{End OOBE check}");
  if (run) {
    LogText(kLogDetailsDeeper, "{Begin OOBE file copy}");
    InstallOobeSection();
    LogText(kLogDetailsShallower, "{End OOBE file copy}");
    LogText(kLogDetailsDeeper, "{Begin driver store cleanup}");
    RemoveOobePackage();
    LogText(kLogDetailsShallower, "{End driver store cleanup}");
  }
  return NO_ERROR;
}

// The refusals before the marker leave no trace, so a later call can still run the step.
BOOL ChifCoInstaller::CheckOobe() {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  GetVersionExW(&version);
  // Only 6.0 and 6.1 pass; 6.2 and 10.0, for example, are refused.
  if (version.dwMajorVersion != 6 || (version.dwMinorVersion != 0 && version.dwMinorVersion != 1)) {
    LogText(kLogDetails, "OOBE is not supported on Windows version %d.%d",
            static_cast<int>(version.dwMajorVersion), static_cast<int>(version.dwMinorVersion));
    return FALSE;
  }

  RegistryKey control(WSTR("CCS:Control"));
  if (control.Open()) {
    // Opened relative to `control`, which must stay open meanwhile. If Control itself can't be
    // opened, this test is passed over, not failed.
    RegistryKey mini_nt(WSTR("MiniNT"), control.Handle());
    if (mini_nt.Open()) {
      LogText(kLogDetails, "OOBE is not supported on Windows PE");
      return FALSE;
    }
  }

  if (GetSystemMetrics(SM_CLEANBOOT) != 0) {
    LogText(kLogDetails, "OOBE is not supported in Safe Mode");
    return FALSE;
  }

  RegistryKey setup(WSTR("HKLM:SYSTEM\\Setup"));
  DWORD in_progress = 0;
  DWORD type = 0;
  DWORD size = sizeof(in_progress);
  // A missing key, a failed read or a value that isn't a whole DWORD counts the same as zero:
  // setup is not in progress.
  if (!setup.Open() ||
      RegQueryValueExW(setup.Handle(), WSTR("SystemSetupInProgress"), nullptr, &type,
                       reinterpret_cast<BYTE*>(&in_progress), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(DWORD) || in_progress == 0) {
    LogText(kLogDetails, "OOBE only runs during System Setup");
    return FALSE;
  }

  RegistryKey marker(kOobeMarker);
  if (marker.Open()) {
    LogText(kLogDetails, "OOBE has already been run");
    return FALSE;
  }
  // Created before the package is looked for, so while the key exists later calls refuse, even if
  // the search below or the install fails.
  if (!marker.Create()) {
    LogText(kLogError, "Can't create OOBE key");
    return FALSE;
  }

  WCHAR folder[MAX_PATH];
  if (!FindOobePackage(folder)) {
    LogText(kLogWarning, "OOBE INF is not in the driver store");
    return FALSE;
  }
  LogText(kLogDetails, "OOBE is enabled");
  return TRUE;
}

// Takes the first match; on failure `folder` is an empty string.
BOOL ChifCoInstaller::FindOobePackage(WCHAR* folder) {
  folder[0] = 0;
  WCHAR store[MAX_PATH];
  DWORD length = ExpandEnvironmentStringsW(WSTR("%SystemRoot%\\System32\\DriverStore\\FileRepository\\"),
                                           store, MAX_PATH);
  // The returned length counts the terminator, so exactly MAX_PATH still fits; a larger value is
  // the size that would have been needed.
  if (length == 0 || length > MAX_PATH) return FALSE;
  WCHAR pattern[MAX_PATH];
  pattern[0] = 0;
  if (!Append(pattern, store) || !Append(pattern, kOobeInf) || !Append(pattern, WSTR("_*")))
    return FALSE;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(search);
  // The search yields a bare name, so the store path goes in front again. It ends in a backslash,
  // but the resulting folder doesn't, hence the separator callers add.
  if (!Append(folder, store) || !Append(folder, found.cFileName)) {
    folder[0] = 0;
    return FALSE;
  }
  return TRUE;
}

void ChifCoInstaller::InstallOobeSection() {
  WCHAR folder[MAX_PATH];
  if (!FindOobePackage(folder)) {
    LogText(kLogError, "OOBE INF is no longer in the driver store");
    return;
  }
  WCHAR inf_path[MAX_PATH];
  inf_path[0] = 0;
  if (!Append(inf_path, folder) || !Append(inf_path, WSTR("\\")) || !Append(inf_path, kOobeInf)) return;
  HINF inf = SetupOpenInfFileW(inf_path, nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE) {
    LogError(kLogError, GetLastError(), "SetupOpenInfFile failed");
    return;
  }
  LogText(kLogDetails, "Installing section [%ws]", kOobeSection);
  // The package folder is the source root, and only the section's file and registry entries are
  // processed.
  if (!SetupInstallFromInfSectionW(nullptr, inf, kOobeSection, SPINST_FILES | SPINST_REGISTRY,
                                   HKEY_LOCAL_MACHINE, folder, SP_COPY_NOSKIP, OobeFileCallback,
                                   nullptr, nullptr, nullptr))
    LogError(kLogError, GetLastError(), "SetupInstallFromInfSection failed");
  SetupCloseInfFile(inf);
}

UINT ChifCoInstaller::OobeFileCallback(PVOID, UINT notification, UINT_PTR param1, UINT_PTR) {
  // These are bit flags that can arrive combined, so they are tested by mask before the switch; 1
  // lets the copy replace the target.
  if (notification &
      (SPFILENOTIFY_LANGMISMATCH | SPFILENOTIFY_TARGETEXISTS | SPFILENOTIFY_TARGETNEWER))
    return 1;
  switch (notification) {
    case SPFILENOTIFY_STARTQUEUE:
    case SPFILENOTIFY_STARTSUBQUEUE:
    case SPFILENOTIFY_STARTDELETE:
    case SPFILENOTIFY_STARTRENAME:
    case SPFILENOTIFY_STARTCOPY:
    case SPFILENOTIFY_STARTREGISTRATION:
      return 1;
    // Nobody is prompted for a disk: 1 continues if the file is already at the source path, 0
    // aborts.
    case SPFILENOTIFY_NEEDMEDIA: {
      const SOURCE_MEDIA_W* media = reinterpret_cast<const SOURCE_MEDIA_W*>(param1);
      if (media == nullptr || media->SourcePath == nullptr || media->SourceFile == nullptr)
        return 0;
      WCHAR file[MAX_PATH];
      file[0] = 0;
      if (!Append(file, media->SourcePath) || !Append(file, WSTR("\\")) ||
          !Append(file, media->SourceFile))
        return 0;
      return GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
    }
    default:  // the ends of queues and operations, errors (abort) and the rest
      return 0;
  }
}

void ChifCoInstaller::RemoveOobePackage() {
  WCHAR folder[MAX_PATH];
  if (!FindOobePackage(folder)) return;
  LoadSetupRoutines();
  // Without this routine the published name can't be learned, and the package stays in the store.
  if (get_inf_published_name_ == nullptr) return;
  WCHAR inf_path[MAX_PATH];
  inf_path[0] = 0;
  if (!Append(inf_path, folder) || !Append(inf_path, WSTR("\\")) || !Append(inf_path, kOobeInf)) return;
  WCHAR published[MAX_PATH];
  if (!get_inf_published_name_(inf_path, published, MAX_PATH, nullptr)) return;
  // The uninstall call takes a bare file name: "C:\Windows\INF\oem12.inf" becomes "oem12.inf".
  const WCHAR* name = published;
  for (const WCHAR* p = published; *p != 0; ++p)
    if (*p == WSTR('\\')) name = p + 1;
  // With no force flag, Windows refuses to remove an INF that a device still uses.
  SetupUninstallOEMInfW(name, 0, nullptr);
}
