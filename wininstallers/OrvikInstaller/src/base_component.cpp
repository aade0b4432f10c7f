// The component framework: construction and clean-up, start-up, the property interface, the
// adoption of the setup engine's log and the install status.
#include "base_component.h"
#include "wide_literal.h"

#include <new>

#include "install_messages.h"
#include "plugin_log.h"
#include "support.h"

namespace {

// Copies a message into the status record: whole when shorter than the record's field, else cut.
void CopyMessage(WCHAR* out, const WCHAR* text) {
  // A null text leaves the record's field as it is, so a message copied earlier stays in place.
  if (text == nullptr) return;
  wcsncpy_s(out, COMPONENT_STATUS_MESSAGE_CHARS, text, _TRUNCATE);
}

}  // namespace

// The log is made here so that start-up can write before the setup engine hands over its own.
// log_owned_ records whether this object must delete it; it is 0 when the allocation failed and
// again after AdoptEngineLog has taken the engine's log.
CBaseComponent::CBaseComponent()
    : no_overwrite_(0),
      inf_type_(INF_TYPE_NONE),
      silent_(1),
      reboot_required_(0),
      required_disk_kib_(0),
      package_reader_(nullptr),
      log_owned_(0),
      log_(nullptr) {
  component_name_[0] = 0;
  shell_execute_file_[0] = 0;
  shell_execute_dir_[0] = 0;
  // A failed allocation gives null instead of an exception, so log_ may be null;
  // InitFromCommandLine, AdoptEngineLog and GetInstallStatus test for that.
  log_ = new (std::nothrow) CCmpLog(nullptr, nullptr);
  log_owned_ = log_ != nullptr;
}

CBaseComponent::~CBaseComponent() {
  Cleanup();
}

void CBaseComponent::Cleanup() {
  // An adopted log belongs to the setup engine and must not be deleted here. The pointers are
  // cleared after deletion because the destructor runs Cleanup again when it was already called
  // directly.
  if (log_owned_ && log_ != nullptr) {
    delete log_;
    log_ = nullptr;
    log_owned_ = 0;
  }
  delete package_reader_;
  package_reader_ = nullptr;
}

int CBaseComponent::Init() {
  return InitFromCommandLine(GetCommandLineW());
}

// Answers 0 when a definition file was found but could not be read; a file that is absent is just
// logged and leaves the result at 1. The switches are matched without regard to case anywhere in
// the text, so they may stand in any order.
int CBaseComponent::InitFromCommandLine(const WCHAR* command_line) {
  int result = 1;
  if (command_line == nullptr) command_line = WSTR("");
  if (FindStringNoCase(command_line, WSTR("/verbose_log")) >= 0 && log_ != nullptr) log_->SetVerbose(1);
  if (FindStringNoCase(command_line, WSTR("/consoleout")) >= 0) AttachConsoleOutput();
  if (FindStringNoCase(command_line, WSTR("/no_overwrite")) >= 0) no_overwrite_ = 1;
  if (log_ == nullptr) return result;
  log_->Open();
  log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kBaseComponentSource, __LINE__,
              no_overwrite_ ? WSTR("\r\n/no_overwrite DETECTED\r\n") : WSTR("\r\n/no_overwrite ABSENT\r\n"));
  log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kBaseComponentSource, __LINE__,
              WSTR("Detecting if 64-bit operating system... \r\n"));
  Is64BitOs();

  log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kBaseComponentSource, __LINE__,
              WSTR("Locating package definition file %s... "), WSTR(""));
  WCHAR name[MAX_PATH] = {0};
  if (FindPackageXml(name, MAX_PATH)) {
    log_->Write(LOG_VERBOSE, LOG_INFORMATION, kBaseComponentSource, __LINE__, WSTR("Done.\r\n"));
    log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kBaseComponentSource, __LINE__,
                WSTR("    - Reading package definition file %s... "), name);
    // The two XML readers answer 0 for success, the reverse of FindPackageXml and
    // BuildPresentDeviceList, which answer non-zero.
    if (ReadPackageXml(name) != 0) {
      log_->Write(LOG_VERBOSE, LOG_INFORMATION, kBaseComponentSource, __LINE__, WSTR("Failed!\r\n"));
      // A failed read does not end start-up: install.xml is still tried, and the 0 is kept until
      // the return.
      result = 0;
    } else {
      log_->Write(LOG_VERBOSE, LOG_INFORMATION, kBaseComponentSource, __LINE__, WSTR("Done.\r\n"));
    }
  } else {
    log_->Write(LOG_VERBOSE, LOG_INFORMATION, kBaseComponentSource, __LINE__, WSTR("Failed!\r\n"));
  }

  log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kBaseComponentSource, __LINE__,
              WSTR("Checking for install.xml... "));
  WIN32_FIND_DATAW found;
  // With a plain name the search looks in the current folder, so it serves as an existence test
  // there.
  HANDLE find = FindFirstFileW(WSTR("install.xml"), &found);
  if (find == INVALID_HANDLE_VALUE) {
    log_->Write(LOG_VERBOSE, LOG_INFORMATION, kBaseComponentSource, __LINE__, WSTR("Not found.\r\n"));
  } else {
    // The search handle can go before the file is read, because the name used below was copied
    // into `found`.
    FindClose(find);
    log_->Write(LOG_VERBOSE, LOG_INFORMATION, kBaseComponentSource, __LINE__, WSTR("Found.\r\n"));
    log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kBaseComponentSource, __LINE__,
                WSTR("    - Reading installer XML %s... "), found.cFileName);
    if (ReadInstallXml(found.cFileName) != 0) {
      log_->Write(LOG_VERBOSE, LOG_INFORMATION, kBaseComponentSource, __LINE__, WSTR("Failed!\r\n"));
      result = 0;
    } else {
      log_->Write(LOG_VERBOSE, LOG_INFORMATION, kBaseComponentSource, __LINE__, WSTR("Done.\r\n"));
    }
  }

  // This follows both reads, so that devices registered by then count. A list that cannot be built
  // is logged but does not change the result.
  if (!supported_devices_.empty()) {
    log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, kBaseComponentSource, __LINE__,
                WSTR("Building PnP device list... "));
    log_->Write(LOG_VERBOSE, LOG_INFORMATION, kBaseComponentSource, __LINE__,
                BuildPresentDeviceList(0) ? WSTR("Done.\r\n") : WSTR("Failed!\r\n"));
  }
  return result;
}

// The id decides what `buffer` points to: a text buffer, a status record, a 32-bit integer or a
// log object. `extra` is read as the language name. An unknown id gives 0.
int CBaseComponent::GetProperty(int id, void* buffer, int size, void* extra) {
  const WCHAR* language = static_cast<const WCHAR*>(extra);
  switch (id) {
    case COMPONENT_PROPERTY_NAME:
      return GetName(static_cast<WCHAR*>(buffer), size, language);
    case COMPONENT_PROPERTY_DESCRIPTION:
      return GetDescription(static_cast<WCHAR*>(buffer), size, language);
    case COMPONENT_PROPERTY_CURRENT_VERSION:
      return GetCurrentVersion(static_cast<WCHAR*>(buffer), size);
    case COMPONENT_PROPERTY_PACKAGE_VERSION:
      return GetPackageVersion(static_cast<WCHAR*>(buffer), size);
    case COMPONENT_PROPERTY_STATUS:
      return GetInstallStatus(static_cast<ComponentStatusRecord*>(buffer), size, language);
    case COMPONENT_PROPERTY_SILENT:
      if (buffer == nullptr) return 0;
      *static_cast<int32_t*>(buffer) = GetSilent();
      return 1;
    case COMPONENT_PROPERTY_SILENT_7:
      if (buffer == nullptr) return 0;
      *static_cast<int32_t*>(buffer) = GetSilentAlt();
      return 1;
    case COMPONENT_PROPERTY_FLAG_8:
      if (buffer == nullptr) return 0;
      *static_cast<int32_t*>(buffer) = GetFlag8();
      return 1;
    case COMPONENT_PROPERTY_ENGINE_LOG:
      // Here `buffer` carries input instead of receiving the answer. The property reports 1 even
      // when AdoptEngineLog declines the log.
      AdoptEngineLog(static_cast<CCmpLog*>(buffer));
      return 1;
    default:
      return 0;
  }
}

// Swaps the plug-in's log for the engine's, which happens just for a verbose log. Afterwards log_
// points to an object this class does not own, so the engine's log must outlive its use here.
void CBaseComponent::AdoptEngineLog(CCmpLog* engine_log) {
  // Without the test against log_, handing over the same log twice would close the log that is
  // still in use.
  if (engine_log == nullptr || engine_log == log_ || log_ == nullptr) return;
  if (!log_->IsVerbose()) return;
  // The old log needs the engine log's name and folder while it still exists, so this comes before
  // Close and delete.
  log_->MoveVerboseLog(engine_log->GetVerboseLogName(), engine_log->GetVerboseLogDirectory());
  log_->Close();
  if (log_owned_) delete log_;
  log_ = engine_log;
  log_owned_ = 0;
  WCHAR name[256];
  // For a component_name_ of "abc" the log is named "abc.exe.log". The limit of 255 leaves room
  // for the terminator; a longer result is cut.
  _snwprintf_s(name, 256, 255, WSTR("%s.exe.log"), component_name_);
  log_->MoveVerboseLog(name, log_->GetVerboseLogDirectory());
}

// The answer tells whether the record was filled, not whether installation is possible: an
// unsupported system still gives 1. It is 0 for a null or too small record, or when the text
// buffers cannot be allocated. An unsupported system or lack of disk space ends the checks early;
// the later findings are gathered first and weighed together at the end.
int CBaseComponent::GetInstallStatus(ComponentStatusRecord* record, int size,
                                     const WCHAR* language) {
  if (record == nullptr || size < static_cast<int>(sizeof(ComponentStatusRecord))) return 0;
  record->message[0] = 0;
  CCmpLog* log = log_;
  // The text goes through "%s", so a percent sign in it is not taken as a format. Both helpers do
  // nothing without a log.
  auto both_tagged = [&](const WCHAR* text) {
    if (log != nullptr)
      log->Write(LOG_BOTH_TAGGED, LOG_INFORMATION, kBaseComponentSource, __LINE__, WSTR("%s"), text);
  };
  auto both = [&](const WCHAR* text) {
    if (log != nullptr)
      log->Write(LOG_BOTH, LOG_INFORMATION, kBaseComponentSource, __LINE__, WSTR("%s"), text);
  };

  both_tagged(WSTR("    - Is operating system supported...\r\n "));
  if (!IsOSSupported()) {
    both(WSTR("Operating System NOT Supported...\r\n\r\n"));
    record->status = COMPONENT_STATUS_CANNOT_INSTALL;
    CopyMessage(record->message, GetLocalizedMessage(INSTALL_MSG_OS_NOT_SUPPORTED, language));
    return 1;
  }
  both(WSTR("Operating System IS Supported\r\n"));

  both_tagged(WSTR("    - Is necessary disk space available... \r\n"));
  if (!HasDiskSpace(nullptr)) {
    both(WSTR("Necessary disk space available - No\r\n\r\n"));
    record->status = COMPONENT_STATUS_CANNOT_INSTALL;
    CopyMessage(record->message, GetLocalizedMessage(INSTALL_MSG_DISK_SPACE, language));
    return 1;
  }
  both(WSTR("Necessary disk space IS available\r\n"));

  both_tagged(WSTR("    - Is hardware present... \r\n"));
  int hardware = IsHardwarePresent();
  both(hardware ? WSTR("Hardware IS present\r\n") : WSTR("Hardware NOT present\r\n"));

  both_tagged(WSTR("    - Is component already installed... "));
  int installed = IsInstalled();
  both(installed ? WSTR("Component IS already installed\r\n") : WSTR("Component NOT already installed\r\n"));

  both_tagged(WSTR("    - Is component marked for removal... "));
  int marked = IsMarkedForRemoval();
  both(marked ? WSTR("Component IS marked for removal\r\n") : WSTR("Component NOT marked for removal\r\n"));

  both_tagged(WSTR("    - Installed component version status... "));
  // 0 is older, 1 same and 2 newer. Another value logs nothing and leaves an installed component
  // at COMPONENT_STATUS_UNKNOWN.
  int version = GetVersionStatus();
  if (version == 0) both(WSTR("Component version is Older\r\n"));
  if (version == 1) both(WSTR("Component version is Same\r\n"));
  if (version == 2) both(WSTR("Component version is Newer\r\n"));

  WCHAR* prerequisite_text = new (std::nothrow) WCHAR[4096];
  WCHAR* dependency_text = new (std::nothrow) WCHAR[4096];
  // One of the two may have succeeded; delete[] accepts null, so both are released without a test.
  if (prerequisite_text == nullptr || dependency_text == nullptr) {
    delete[] prerequisite_text;
    delete[] dependency_text;
    return 0;
  }
  // Emptied first because a check may write no text, as the base CheckPrerequisites does; an empty
  // buffer below means no message.
  prerequisite_text[0] = 0;
  dependency_text[0] = 0;
  int prerequisites = CheckPrerequisites(prerequisite_text, 4096, language);

  both_tagged(WSTR("    - Checking dependency list... "));
  int dependencies = CheckDependencies(dependency_text, 4096, language);
  both(dependencies ? WSTR("Done.\r\n\r\n") : WSTR("Failed!\r\n\r\n"));

  record->status = COMPONENT_STATUS_UNKNOWN;
  if (hardware) {
    if (prerequisites == 0 && prerequisite_text[0] != 0)
      CopyMessage(record->message, prerequisite_text);
    // A pending removal outranks the installed version, and its message replaces a prerequisite
    // text copied just above.
    if (prerequisites == 0 || marked) {
      record->status = COMPONENT_STATUS_CANNOT_INSTALL;
      if (marked)
        CopyMessage(record->message, GetLocalizedMessage(INSTALL_MSG_MARKED_FOR_REMOVAL, language));
    } else if (installed) {
      if (version == 0) record->status = COMPONENT_STATUS_INSTALLED_OLDER;
      if (version == 1) record->status = COMPONENT_STATUS_INSTALLED_SAME;
      if (version == 2) record->status = COMPONENT_STATUS_INSTALLED_NEWER;
    } else {
      record->status = COMPONENT_STATUS_NOT_INSTALLED;
    }
  } else {
    // Without hardware, failed prerequisites and a pending removal are logged at most and do not
    // affect the status.
    record->status =
        installed ? COMPONENT_STATUS_NO_HARDWARE_INSTALLED : COMPONENT_STATUS_NOT_APPLICABLE;
  }
  // Tested last so that it overrides the rest: hardware present, installed and version 0 would
  // give COMPONENT_STATUS_INSTALLED_OLDER, but with dependencies 0 it becomes
  // COMPONENT_STATUS_NOT_APPLICABLE. An earlier message stays when the check gave no text.
  if (dependencies == 0) {
    record->status = COMPONENT_STATUS_NOT_APPLICABLE;
    if (dependency_text[0] != 0) CopyMessage(record->message, dependency_text);
  }
  delete[] prerequisite_text;
  delete[] dependency_text;
  return 1;
}

int CBaseComponent::GetSilent() {
  return silent_;
}
int CBaseComponent::GetSilentAlt() {
  return silent_;
}
int CBaseComponent::GetFlag8() {
  return 1;
}

// This version sets no conditions and leaves the text buffer untouched, so the caller must empty
// it beforehand.
int CBaseComponent::CheckPrerequisites(WCHAR*, int, const WCHAR*) {
  return 1;
}

void CBaseComponent::SetSilent(int silent) {
  silent_ = silent;
}
void CBaseComponent::SetRequiredDiskSpace(DWORD kib) {
  required_disk_kib_ = kib;
}
// A non-zero value turns the answer of a successful installation from 1 into 2.
void CBaseComponent::SetRebootRequired(int reboot_required) {
  reboot_required_ = reboot_required;
}
void CBaseComponent::SetSwKeyPath(const WCHAR* path) {
  sw_key_path_ = path;
}
// The type selects the branch Install takes; the path is then read by that branch.
void CBaseComponent::SetInfFile(const WCHAR* path, int type) {
  inf_path_ = path;
  inf_type_ = type;
}
// Equal IDs are not filtered here; CWin2000PnPDriver::AddHardwareId drops the repeats.
void CBaseComponent::AddSupportedDevice(const WCHAR* hardware_id) {
  supported_devices_.push_back(CStr(hardware_id));
}
void CBaseComponent::AddSupportedOs(const SupportedOsRecord& record) {
  supported_os_.push_back(record);
}
const WCHAR* CBaseComponent::GetInfPath() {
  return inf_path_.c_str();
}
