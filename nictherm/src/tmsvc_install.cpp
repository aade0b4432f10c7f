// Registering the program as the service "nictherm" and removing it again.
#include <cstring>
#include <iterator>
#include "wide_literal.h"

#include "tmsvc.h"

namespace nictherm {

// Registers the service with the service control manager and removes it again. Install loads the
// display name and description from the module's resources, quotes the program path and creates an
// auto-start service in its own process. A service that already exists keeps its configuration and
// raises no report. Uninstall asks the service to stop before deleting it.
void TMSvc::Install(const WCHAR* program_path) {
  HMODULE program = GetModuleHandleW(nullptr);
  LoadStringW(program, kDisplayNameResource, display_name_,
              static_cast<int>(std::size(display_name_)));
  LoadStringW(program, kDescriptionResource, description_,
              static_cast<int>(std::size(description_)));
  SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return;

  // The image path in double quotes, so that a path with spaces names the program.
  WCHAR image[MAX_PATH + 3];
  // The path is cut at MAX_PATH characters. With the full 260, the closing quote lands at index
  // 261 and the zero at 262, the last element of image.
  size_t length = program_path != nullptr ? wcsnlen(program_path, MAX_PATH) : 0;
  image[0] = WSTR('"');
  std::memcpy(image + 1, program_path, length * sizeof(WCHAR));
  image[length + 1] = WSTR('"');
  image[length + 2] = 0;

  SC_HANDLE service = CreateServiceW(
      manager, service_name_, display_name_, SERVICE_CHANGE_CONFIG, SERVICE_WIN32_OWN_PROCESS,
      SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, image, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (service == nullptr) {
    DWORD error = GetLastError();
    if (error != ERROR_SERVICE_EXISTS && error != ERROR_DUPLICATE_SERVICE_NAME) ReportError(error);
  } else {
    SERVICE_DESCRIPTIONW text{description_};
    // This call needs SERVICE_CHANGE_CONFIG, the one access right requested when the service was
    // created.
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &text))
      ReportError(GetLastError());
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

void TMSvc::Uninstall() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return;
  SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_ALL_ACCESS);
  if (service != nullptr) {
    SERVICE_STATUS status;
    // The result is ignored, so a service that is not running is still deleted.
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    // This marks the service for deletion; the entry goes once the service has stopped and its
    // open handles are closed.
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

}  // namespace nictherm
