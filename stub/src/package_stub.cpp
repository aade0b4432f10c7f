/*
 * Runs the stub from start-up to exit code. Run finds its own program path, parses the options,
 * opens its own program file as the archive and loads the package description, then extracts,
 * installs or shows the main dialog. Each step fills the shared stub_ context that later steps
 * read, so their order matters. Help, an unreadable archive and plain extraction return early with
 * their own codes, while the other ends pass through FinalExitCode.
 */
#include "package_stub.h"
#include "wide_literal.h"

#include "install_flow.h"
#include "stub_dialogs.h"
#include "stub_strings.h"

// Leaves stub_.options unset: ParseCommandLine resets the whole record, so it has to run before an
// option is read.
CPackageStub::CPackageStub(HINSTANCE instance, const WCHAR* arguments) {
  stub_.instance = instance;
  stub_.arguments = arguments;
  stub_.program_path[0] = stub_.program_name[0] = WSTR('\0');
  stub_.small_icon = stub_.large_icon = nullptr;
  stub_.main_window = nullptr;
  stub_.result = 1;
}

CPackageStub::~CPackageStub() {}

int CPackageStub::ShowMainDialog() {
  return ::ShowMainDialog(stub_);
}

void CPackageStub::ShowUsage() {
  ShowUsageDialog(stub_);
}

int CPackageStub::InstallNow(bool silent) {
  CInstallFlow flow(stub_);
  int result = flow.ProcessPackage(nullptr, nullptr, true, silent);
  // A restart needs both a result that calls for one and the user's reboot option.
  if (result == COMPLETION_REBOOT && stub_.options.reboot) flow.RebootSystem(silent);
  return result;
}

int CPackageStub::Run() {
  // 1. Start-up.
  int result = 1;
  const WCHAR* language = GetUiLanguage();
  // Windows shuts down processes with higher levels first and the default is 0x280, so level 0x100
  // keeps the stub alive until ordinary programs have ended.
  SetProcessShutdownParameters(0x100, 0);
  // Loading the library registers the rich edit window class, so it comes before the dialogs; each
  // return below has to release it.
  HMODULE rich_edit = LoadLibraryW(WSTR("riched32.dll"));
  GetModuleFileNameW(nullptr, stub_.program_path, MAX_PATH);
  const WCHAR* name = stub_.program_path;
  // Keeps the text after the last separator: "C:\a\b.exe" gives "b.exe", and a path without
  // separators is kept whole.
  for (const WCHAR* p = stub_.program_path; *p; ++p)
    if (*p == WSTR('\\') || *p == WSTR('/')) name = p + 1;
  lstrcpynW(stub_.program_name, name, MAX_PATH);

  // 2, 3. Options; the usage.
  ParseCommandLine(stub_.arguments, &stub_.options);
  if (stub_.options.help) {
    ShowUsage();
    if (rich_edit) FreeLibrary(rich_edit);
    return 1;
  }
  // An option value too long to take is a failed run: the usage says why unless the run is
  // one without dialogs.
  if (stub_.options.usage_error) {
    if (!stub_.options.silent && !stub_.options.no_prompt) ShowUsage();
    if (rich_edit) FreeLibrary(rich_edit);
    return FinalExitCode(COMPLETION_FAILED, stub_.options);
  }

  // 4. The archive.
  if (stub_.archive.Open(stub_.program_path, true) != zpkzip::ZIP_OK) {
    MessageBoxW(nullptr, StubString(IDS_NOT_A_PACKAGE, 0), StubString(IDS_CAPTION, 1),
                MB_OK | MB_ICONERROR);
    if (rich_edit) FreeLibrary(rich_edit);
    return 0;
  }

  // 6. The package description (5 needs it too).
  bool loaded = stub_.package.LoadByProgramName(stub_.program_path, language);
  if (!loaded) {
    WCHAR member[MAX_PATH];
    if (LocateComponentXml(stub_.archive, member, MAX_PATH))
      loaded = stub_.package.Load(stub_.program_path, member, language);
  }

  // 5. Extraction alone: its own result, never inverted.
  if (stub_.options.extract) {
    DWORD size = 0;
    int extracted = 3;
    // The null buffer only asks whether there is a licence. Nobody can accept one here, so a
    // package that has one is not extracted and the answer stays 3.
    if (!stub_.package.GetLicenseText(nullptr, &size)) {
      CInstallFlow flow(stub_);
      extracted = flow.ProcessPackage(nullptr, stub_.options.extract_folder, false, true);
    }
    if (rich_edit) FreeLibrary(rich_edit);
    return extracted;
  }

  // 7, 8.
  if (loaded) {
    stub_.small_icon = static_cast<HICON>(LoadImageW(stub_.instance, MAKEINTRESOURCEW(IDI_PROGRAM),
                                                     IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                     GetSystemMetrics(SM_CYSMICON), 0));
    stub_.large_icon = static_cast<HICON>(LoadImageW(stub_.instance, MAKEINTRESOURCEW(IDI_PROGRAM),
                                                     IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    if (stub_.options.silent)
      result = InstallNow(true);
    else if (stub_.options.no_prompt)
      result = InstallNow(false);
    else
      result = ShowMainDialog();
  } else {
    if (!stub_.options.silent)
      MessageBoxW(nullptr, StubString(IDS_NOT_A_PACKAGE, 0), StubString(IDS_CAPTION, 1),
                  MB_OK | MB_ICONERROR);
    result = 0;
  }

  // 9, 10.
  if (rich_edit) FreeLibrary(rich_edit);
  // These icons were loaded without LR_SHARED, so they are freed here, once the dialog that shows
  // them has closed. They are still null if loading was skipped.
  if (stub_.small_icon) DestroyIcon(stub_.small_icon);
  if (stub_.large_icon) DestroyIcon(stub_.large_icon);
  return FinalExitCode(result, stub_.options);
}
