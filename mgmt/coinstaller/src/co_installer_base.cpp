// Event dispatch and the text log of the generic co-installer.
#include "co_installer_base.h"
#include "wide_literal.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Turns one installer event into one call of a virtual operation, and one log call into one entry
// of the setup text log. Dispatch picks the operation from the event and the PostProcessing flag;
// the defaults below do nothing, so a derived class overrides just the events it needs. LogText
// and LogError share a path: the first log call loads the library and fills the routine pointers,
// then each call formats into a local buffer and hands it on if its routine was found.
constexpr size_t kMessageCharacters = 512;

}  // namespace

CoInstallerBase::~CoInstallerBase() {
  if (setup_api_ != nullptr) FreeLibrary(setup_api_);
}

DWORD CoInstallerBase::Dispatch(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data,
                                PCOINSTALLER_CONTEXT_DATA context) {
  // Without a context there is no PostProcessing flag to read, so the event counts as
  // pre-processing.
  const bool post = context != nullptr && context->PostProcessing;
  switch (function) {
    case DIF_INSTALLDEVICE:
      return post ? InstallDevicePost(set, data, context) : InstallDevicePre(set, data, context);
    case DIF_REMOVE:
      return post ? RemovePost(set, data, context) : RemovePre(set, data, context);
    // This event has one operation for both passes, as has DIF_FINISHINSTALL_ACTION below:
    // PostProcessing does not change the choice.
    case DIF_DESTROYPRIVATEDATA:
      return DestroyPrivateData(set, data, context);
    case DIF_PROPERTYCHANGE:
      return post ? PropertyChangePost(set, data, context) : PropertyChangePre(set, data, context);
    case DIF_UNREMOVE:
      return post ? UnremovePost(set, data, context) : UnremovePre(set, data, context);
    case DIF_NEWDEVICEWIZARD_FINISHINSTALL:
      return post ? FinishInstallPost(set, data, context) : FinishInstallPre(set, data, context);
    case DIF_ADDPROPERTYPAGE_ADVANCED:
      return post ? AddPropertyPageAdvancedPost(set, data, context)
                  : AddPropertyPageAdvancedPre(set, data, context);
    case DIF_FINISHINSTALL_ACTION:
      return FinishInstallAction(set, data, context);
    default:
      return NO_ERROR;
  }
}

DWORD CoInstallerBase::InstallDevicePre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::InstallDevicePost(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::RemovePre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::RemovePost(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::UnremovePre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::UnremovePost(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::AddPropertyPageAdvancedPre(HDEVINFO, PSP_DEVINFO_DATA,
                                                  PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::AddPropertyPageAdvancedPost(HDEVINFO, PSP_DEVINFO_DATA,
                                                   PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::PropertyChangePre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::PropertyChangePost(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::FinishInstallPre(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::FinishInstallPost(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::FinishInstallAction(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}
DWORD CoInstallerBase::DestroyPrivateData(HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
  return NO_ERROR;
}

void CoInstallerBase::LoadSetupRoutines() {
  if (routines_loaded_) return;
  // Set before the load, so a library that fails to load is not tried again by each log call; the
  // pointers then stay null and logging stays off.
  routines_loaded_ = true;
  setup_api_ = LoadLibraryW(WSTR("SetupAPI.dll"));
  if (setup_api_ == nullptr) return;
  get_thread_log_token_ = reinterpret_cast<GetThreadLogTokenRoutine>(
      GetProcAddress(setup_api_, "SetupGetThreadLogToken"));
  set_thread_log_token_ = reinterpret_cast<SetThreadLogTokenRoutine>(
      GetProcAddress(setup_api_, "SetupSetThreadLogToken"));
  write_text_log_ =
      reinterpret_cast<WriteTextLogRoutine>(GetProcAddress(setup_api_, "SetupWriteTextLog"));
  write_text_log_error_ = reinterpret_cast<WriteTextLogErrorRoutine>(
      GetProcAddress(setup_api_, "SetupWriteTextLogError"));
  write_text_log_inf_line_ = reinterpret_cast<WriteTextLogInfLineRoutine>(
      GetProcAddress(setup_api_, "SetupWriteTextLogInfLine"));
  get_inf_published_name_ = reinterpret_cast<GetInfPublishedNameRoutine>(
      GetProcAddress(setup_api_, "SetupGetInfPublishedNameW"));
}

SP_LOG_TOKEN CoInstallerBase::ThreadLogToken() {
  return get_thread_log_token_ != nullptr ? get_thread_log_token_() : 0;
}

void CoInstallerBase::LogText(DWORD flags, const char* format, ...) {
  LoadSetupRoutines();
  if (write_text_log_ == nullptr) return;
  char message[kMessageCharacters];
  va_list args;
  va_start(args, format);
  // The last place is held back for the zero: _vsnprintf writes none once the text fills its
  // count, so a text of 600 characters is cut to its first 511 and ended at index 511.
  _vsnprintf(message, kMessageCharacters - 1, format, args);
  va_end(args);
  message[kMessageCharacters - 1] = 0;
  // The finished text goes in as an argument, not as the format; a percent sign in it, such as one
  // from a path, would otherwise be read as a conversion.
  write_text_log_(ThreadLogToken(), TXTLOG_VENDOR, flags, "%hs", message);
}

// The caller takes the error code beforehand and passes it by value, since the library load in
// here may change the thread's last error.
void CoInstallerBase::LogError(DWORD flags, DWORD error, const char* format, ...) {
  LoadSetupRoutines();
  if (write_text_log_error_ == nullptr) return;
  char message[kMessageCharacters];
  va_list args;
  va_start(args, format);
  _vsnprintf(message, kMessageCharacters - 1, format, args);
  va_end(args);
  message[kMessageCharacters - 1] = 0;
  write_text_log_error_(ThreadLogToken(), TXTLOG_VENDOR, flags, error, "%hs", message);
}
