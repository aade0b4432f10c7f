// The machine's service control manager.
//
// Configuration lives in the machine's registry, as on Windows:
//   HKLM\System\CurrentControlSet\Services\<name>  Type, Start, ErrorControl, ImagePath,
//   DisplayName,
//                                                 ObjectName, Description, Group, DependOnService,
//                                                 DeleteFlag
// (a key there with a "Type" value is a service). Run-time status lives in the machine's state
// (state/services/<name>.status), so every process of the machine sees the same status, the process
// of a running service, and how many service handles each process holds.
//
// Own-process services run their program (ImagePath) as a real process of the machine. Controls
// reach the program's handler over a local channel (an abstract Unix socket named per start); the
// handler's result comes back to the sender. A service process that dies without reporting
// "stopped" is seen as stopped (exit code ERROR_PROCESS_ABORTED) by the next query.
//
// Kernel-driver services start a simulated driver registered by its image file name.
//
// Waiting for a service program to reach its dispatcher, or for a handler to answer, is bounded by
// "[services] start timeout" of the machine description (machine milliseconds, 30000 by default),
// turned into real time by "[clock] speed".
//
// Every call answers a Win32 error code, 0 on success.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine/machine.h"

namespace sim {

// The service types (bits), states and controls, with the numbers the Win32 service API gives
// them: the store keeps what its callers pass.
enum : uint32_t {
  kServiceKernelDriver = 0x01,
  kServiceFileSystemDriver = 0x02,
  kServiceOwnProcess = 0x10,
  kServiceShareProcess = 0x20,
  kServiceInteractive = 0x100
};
enum : uint32_t {
  kServiceStopped = 1,
  kServiceStartPending,
  kServiceStopPending,
  kServiceRunning,
  kServiceContinuePending,
  kServicePausePending,
  kServicePaused
};
enum : uint32_t {
  kControlStop = 1,
  kControlPause,
  kControlContinue,
  kControlInterrogate,
  kControlShutdown,
  kControlParamChange,
  kControlPowerEvent = 13
};

struct ServiceConfig {
  std::string name;  // as spelled when created
  uint32_t type = kServiceOwnProcess;
  uint32_t start = 3;  // demand start
  uint32_t error_control = 1;
  std::string image_path;
  std::string display_name;
  std::string object_name;
  std::string description;
  std::string group;
  std::vector<std::string> dependencies;
  bool delete_flag = false;
};

// What QueryServiceStatusEx reports.
struct ServiceStatus {
  uint32_t type = 0;
  uint32_t state = kServiceStopped;
  uint32_t controls_accepted = 0;
  uint32_t win32_exit_code = 0;
  uint32_t service_exit_code = 0;
  uint32_t check_point = 0;
  uint32_t wait_hint = 0;
  uint32_t process_id = 0;
  uint32_t flags = 0;
};

// A simulated kernel driver, found by the file name of a kernel service's image ("zrtw64e.sys").
// start runs in the process that starts the service, with the host path of the image file, and
// answers a Win32 error code; stop (optional: without it the driver cannot be stopped) runs in the
// process that stops it. A kernel service whose image is a driver module that no registered
// driver claims loads into the machine's kernel host (kernel_host.h).
struct KernelDriverHooks {
  std::function<uint32_t(const std::string& image_host_path)> start;
  std::function<void()> stop;
  // The process that holds the driver once started (0 or unset: none of its own); the service
  // counts as stopped once that process has ended.
  std::function<int()> process;
};
void RegisterKernelDriver(const std::string& image_file_name, KernelDriverHooks hooks);
void UnregisterKernelDriver(const std::string& image_file_name);

class ServiceManager : public MachineComponent {
 public:
  explicit ServiceManager(Machine& machine);
  ~ServiceManager() override;

  static std::string KeyPath(
      const std::string& name);  // HKLM\System\CurrentControlSet\Services\<name>
  const std::string& MachineDir() const;

  // --- Configuration ------------------------------------------------------------------------
  // ERROR_SERVICE_EXISTS, ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_DUPLICATE_SERVICE_NAME (the name
  // or display name is another service's name or display name), ERROR_INVALID_NAME.
  uint32_t Create(const ServiceConfig& config);
  // The service's name as spelled in the database; ERROR_SERVICE_DOES_NOT_EXIST.
  uint32_t Find(const std::string& name, std::string* spelled = nullptr);
  uint32_t GetConfig(const std::string& name, ServiceConfig* config);
  // Writes every field of the configuration but the name and the delete flag.
  uint32_t SetConfig(const ServiceConfig& config);
  std::vector<std::string> ServiceNames();
  // Marks the service for deletion (ERROR_SERVICE_MARKED_FOR_DELETE when it already is); it goes
  // once it is stopped and no process holds a handle to it.
  uint32_t MarkForDelete(const std::string& name);

  // --- Run time -----------------------------------------------------------------------------
  uint32_t QueryStatus(const std::string& name, ServiceStatus* status);
  // Starts the service: ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED,
  // ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND for a missing
  // image, ERROR_SERVICE_REQUEST_TIMEOUT when the program does not reach its dispatcher. Returns
  // once the program's dispatcher has started the service's main routine (the service may still
  // report start-pending), or once a kernel driver's start routine has answered. A service
  // program keeps none of the caller's standard handles: its standard input and output are
  // /dev/null and its standard error goes to the machine's state/services.log.
  uint32_t Start(const std::string& name, const std::vector<std::string>& args = {});
  // Sends a control and answers the handler's result. ERROR_SERVICE_NOT_ACTIVE when stopped,
  // ERROR_SERVICE_CANNOT_ACCEPT_CTRL in a pending state, ERROR_INVALID_SERVICE_CONTROL when the
  // service does not accept it. With from_client, controls that only the system sends (shutdown,
  // power and device events, 11-127) answer ERROR_INVALID_PARAMETER. `status` gets the status after
  // the control (also when the control fails after reaching the service).
  uint32_t Control(const std::string& name, uint32_t control, uint32_t event_type,
                   ServiceStatus* status, bool from_client);

  // Handle bookkeeping of this process (the platform's service handles).
  void AddHandle(const std::string& name);
  void ReleaseHandle(const std::string& name);

  // --- Service process side -----------------------------------------------------------------
  // What the service's own process reports with SetServiceStatus.
  uint32_t ReportStatus(const std::string& name, const ServiceStatus& status);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Sends any control with an event type to a running service of the current machine, including those
// that clients cannot send through ControlService: shutdown (5) and power events (13, with event
// types such as 4 suspend or 18 resume automatic). Answers as ServiceManager::Control.
uint32_t SendServiceControl(const std::string& name, uint32_t control, uint32_t event_type = 0,
                            ServiceStatus* status = nullptr);

// Releases a service handle of a machine that may no longer be this process's machine.
void ReleaseServiceHandle(const std::string& machine_dir, const std::string& name);

// The control channel between the control manager and a service program.
namespace service_channel {

struct Request {
  enum Kind : uint32_t { kStart = 1, kControl = 2 } kind = kControl;
  uint32_t control = 0;
  uint32_t event_type = 0;
  std::vector<std::string> args;  // start arguments (UTF-8)
};

// What a program learns from the control manager when it starts it as a service.
struct Launch {
  std::string service_name;
  std::string channel;
};
// Takes the launch description from the environment (and removes it, so that the program's own
// child processes are not mistaken for services). nullopt when the control manager did not start
// this process.
std::optional<Launch> TakeLaunch();

// The service program's end: receives requests one at a time and answers each.
class Server {
 public:
  Server() = default;
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool Listen(const std::string& channel);
  // Waits for the next request; false when Wake was called (or the channel failed) first.
  bool Next(Request* request);
  void Answer(uint32_t result);
  // Makes a waiting Next return false (from any thread).
  void Wake();

 private:
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  int client_fd_ = -1;
};

}  // namespace service_channel

}  // namespace sim
