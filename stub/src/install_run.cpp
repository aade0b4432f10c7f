// The install flow, step by step.
#include "install_flow.h"
#include "stub_strings.h"
#include "support.h"
#include "wide_literal.h"

namespace {
// The %systemdrive% variable is handed to the log class as it stands; nothing in this file expands
// it.
const WCHAR kLogFolder[] = WSTR("%systemdrive%\\ruvizavuv\\log\\");
const WCHAR kStubVersion[] = WSTR("3.4.0.0");
}  // namespace

// Runs the steps strictly in order, so each check that can refuse the package (WMI, virtual
// machine, TPM) comes before the first folder is created. A stop on the way passes 0 to End,
// whether there was nothing to install or a step failed; only the log tells the two apart. Once
// files may have been written, a stop must also restore the current directory and call
// RemoveExtraction before End.
int CInstallFlow::Install(HWND owner, bool silent) {
  // 1. The log.
  WCHAR verbose_name[MAX_PATH + 8];
  wsprintfW(verbose_name, WSTR("%s.log"), stub_.program_name);
  log_ = new CCmpLog(verbose_name, kLogFolder);
  log_->SetStubVersion(kStubVersion);
  log_->SetVerbose(stub_.options.verbose_log);
  // log_ stays set even when Open fails, so log_open_ and not the pointer says whether there is a
  // log.
  log_open_ = log_->Open() == CMPLOG_SUCCESS;
  // Under Windows PE a missing log is accepted without a word. Elsewhere a silent run gives up,
  // since it could report nothing, while an interactive run warns and carries on without the log.
  if (!log_open_ && !IsWinPE()) {
    if (silent) return 0;
    Message(owner, IDS_LOG_NOT_OPENED, MB_OK | MB_ICONWARNING);
  }
  if (log_open_) log_->WriteSessionStart();
  Log(LOG_INFORMATION, WSTR("Successfully created [%s] log file...\r\n\n"), verbose_name);

  // 2. Nothing to install.
  if (stub_.package.IsSettingOn(WSTR("DISABLE_INSTALL_BUTTON")) ||
      stub_.package.GetInstallCommand() == nullptr)
    return End(0);

  // 3. WMI.
  Log(LOG_INFORMATION, WSTR("Validating WMI service is available...\r\n\n"));
  if (!IsWmiServiceRunning(nullptr)) {
    Log(LOG_ERROR, WSTR("\r\n%s\r\n"), StubString(IDS_NO_WMI));
    if (!silent) Message(owner, IDS_NO_WMI, MB_OK | MB_ICONERROR);
    Log(LOG_ERROR, WSTR("\r\n%s\r\n"), StubString(IDS_NO_WMI));
    Log(LOG_ERROR,
        WSTR("No WMI Service Available...Installation Software requires WMI Service ")
        WSTR("Availability...FAILURE CODE (0) ...\r\n\n"));
    return End(0);
  }
  Log(LOG_INFORMATION, WSTR("WMI Service Available...Success.\r\n\n"));

  // 4. Virtual machine.
  Log(LOG_INFORMATION, WSTR("Checking for virtualized environment...\r\n\n"));
  // The query is made only for packages that do not allow virtual machines. A package without a
  // data document has the flag at 0 and is therefore checked.
  if (!stub_.package.IsVirtualizationAllowed()) {
    CWmiQuery query;
    int kind = -1;
    if (IsVirtualMachine(query, &kind)) {
      Log(LOG_ERROR,
          WSTR("Execution currently not supported in Server Virtualized Guest operating ")
          WSTR("systems."));
      if (!silent) Message(owner, IDS_VIRTUAL_MACHINE, MB_OK | MB_ICONERROR);
      Log(LOG_ERROR,
          WSTR("Virtualized Environment Issue...Not a supported feature...Installation ")
          WSTR("Halted...FAILURE CODE (0)...\r\n\n"));
      return End(0);
    }
  }
  Log(LOG_INFORMATION, WSTR("Virtualized Environment not detected...Success...\r\n\n"));

  // 5. TPM.
  Log(LOG_INFORMATION, WSTR("Checking TPM (Trusted Platform Module) State...\r\n\n"));
  if (!CheckTpm(silent)) return End(0);

  // 6. The extraction folder.
  WCHAR previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  Log(LOG_INFORMATION, WSTR("Creating extraction directory for Kitpak [%s]...\r\n\n"),
      stub_.program_name);
  // The two branches differ in ownership. A folder named by the user may already hold files, so
  // folder_is_own_ is false and KeepAsideUserFiles moves aside what extraction would replace. A
  // temporary folder belongs to this run, and nothing in it needs keeping.
  if (stub_.options.install_folder) {
    BOOL existed = FALSE;
    // A path that does not fit is refused: cut, it would name another folder.
    if (lstrlenW(stub_.options.install_path) >= MAX_PATH ||
        !CreateFolderPath(stub_.options.install_path, &existed)) {
      Log(LOG_ERROR, WSTR("Unable to create extraction directory for Kitpak [%s]...\r\n\n"),
          stub_.program_name);
      Log(LOG_INFORMATION, WSTR("Installation Halted...FAILURE CODE (0)...\r\n\n"));
      return End(0);
    }
    lstrcpynW(folder_, stub_.options.install_path, MAX_PATH);
    // Set only when CreateFolderPath made the folder, so a folder that was there before the run is
    // not taken for one of its own.
    folder_created_ = !existed;
    folder_is_own_ = false;
  } else {
    if (!CreateTempExtractionFolder(folder_, MAX_PATH)) {
      Log(LOG_ERROR, WSTR("Unable to create extraction directory [%s].\r\n\n"), folder_);
      Log(LOG_INFORMATION, WSTR("Installation Halted...FAILURE CODE (0)...\r\n\n"));
      // Emptied after the log line has used it, so that End does not see the name of a folder that
      // was not created.
      folder_[0] = WSTR('\0');
      return End(0);
    }
    folder_created_ = folder_is_own_ = true;
  }
  Log(LOG_INFORMATION, WSTR("Extraction Directory Creation...Success...\r\n\n"));

  // 7. Into it.
  Log(LOG_INFORMATION, WSTR("Changing current directory to extraction directory [%s]...\r\n\n"),
      folder_);
  if (!SetCurrentDirectoryW(folder_)) {
    Log(LOG_ERROR, WSTR("Unable to set current directory to %s.\r\n\n"), folder_);
    Log(LOG_INFORMATION, WSTR("Installation Halted...ERROR CODE (0)\r\n\n"));
    return End(0);
  }
  Log(LOG_INFORMATION,
      WSTR("Setting of Current Directory to Extraction Directory [%s]...Success...\r\n\n"), folder_);

  // 8. Space.
  if (!EnoughSpace(owner, silent, true)) return End(0);

  // 9. The progress dialog.
  ShowProgress(owner, silent);

  // 10. The component definition.
  Log(LOG_INFORMATION, WSTR("Locating component definition XML file...\r\n\n"));
  // Looked up before extraction, so an archive without a definition stops before any member is
  // written. The name found is kept in component_xml_ for the inventory update in step 19.
  if (!LocateComponentXml(stub_.archive, component_xml_, MAX_PATH)) {
    Log(LOG_ERROR, WSTR("Unable to locate component definition XML file.\r\n\n"));
    Log(LOG_INFORMATION, WSTR("Installation Halted...ERROR CODE (0)...\r\n\n"));
    return End(0);
  }
  Log(LOG_INFORMATION,
      WSTR("Component Definition XML File located...Installation will ")
      WSTR("continue...Success\r\n\n"));

  // 11. Extraction.
  Log(LOG_INFORMATION, WSTR("Now extracting component contents...\r\n\n"));
  // The order of the two calls matters: the user's files must be out of the way before ExtractAll
  // can overwrite them. If keeping them aside fails, the || skips extraction altogether, and both
  // failures share the same undoing.
  if (!KeepAsideUserFiles() || stub_.archive.ExtractAll(folder_, OnProgress, this) != 0) {
    if (!silent) {
      Message(owner, IDS_EXTRACT_FAILED, MB_OK | MB_ICONERROR);
      CloseWindows(owner);
    }
    Log(LOG_ERROR, WSTR("%s"), StubString(IDS_EXTRACT_FAILED));
    Log(LOG_INFORMATION, WSTR("Installation Halted...ERROR CODE (0)...\r\n\n"));
    // Windows does not remove a folder that is a process's current directory, so the run leaves it
    // before RemoveExtraction. The same order is kept at the other exits below.
    SetCurrentDirectoryW(previous);
    RemoveExtraction();
    return End(0);
  }
  Log(LOG_INFORMATION, WSTR("Extracting components complete...Success...\r\n\n"));

  // 12. The configuration file.
  if (!PlaceConfigurationFile(owner, silent, true)) {
    if (!silent) CloseWindows(owner);
    SetCurrentDirectoryW(previous);
    RemoveExtraction();
    return End(0);
  }

  // 13. The notification-area icon.
  AddTrayIcon(owner);

  // 14. The progress is done; the main window steps aside while the engine runs.
  if (!silent) {
    FinishProgress();
    if (owner != nullptr) {
      ShowWindow(owner, SW_MINIMIZE);
      ShowWindow(owner, SW_HIDE);
    }
  }

  // 15 to 17. The setup engine.
  DWORD code = 0;
  // A false result means there is no engine code to translate, so code is not read. The icon added
  // in step 13 has to go here too, because this exit skips the RemoveTrayIcon call further down.
  if (!RunSetupEngine(owner, silent, &code)) {
    RemoveTrayIcon();
    SetCurrentDirectoryW(previous);
    RemoveExtraction();
    return End(0);
  }

  // 18. The package's map. An engine that ended with a failure status (0x80000000 and above:
  // a crash, an exception) failed, unless the package maps that code itself; its code would
  // otherwise come out as a negative result that no caller reads as a failure.
  Log(LOG_INFORMATION, WSTR("Translating return code... "));
  DWORD mapped = stub_.package.MapReturnCode(code);
  // For example, an engine that ends with 0xC0000005 and has no map entry comes back unchanged and
  // becomes COMPLETION_FAILED. If the package maps that code to 5, mapped differs from code and 5
  // is kept.
  if (mapped >= 0x80000000u && mapped == code) mapped = COMPLETION_FAILED;
  int result = static_cast<int>(mapped);
  Log(LOG_INFORMATION, WSTR("Translating Return Code...Done.\r\n"));
  RemoveTrayIcon();
  // EndDialog only records the result and marks the dialog for closing; it does not leave this
  // function, so the inventory and the clean-up still run.
  if (!silent && owner != nullptr) EndDialog(owner, result);

  // 19. The inventory.
  Log(LOG_INFORMATION, WSTR("Updating component data...\r\n"));
  UpdateComponentRegistry(component_xml_, result);

  // 20. Clean-up.
  Log(LOG_INFORMATION, WSTR("Restoring current directory %s... "), previous);
  SetCurrentDirectoryW(previous);
  Log(LOG_INFORMATION, WSTR("Done.\r\n"));
  Sleep(2000);
  RemoveExtraction();
  return End(result);
}
