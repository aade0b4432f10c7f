// Pieces of the service control manager shared by its source files.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine/services.h"

namespace sim::services {

// A process, told apart from a later one with the same pid by its start time.
struct ProcessId {
  pid_t pid = 0;
  uint64_t start_time = 0;
};
ProcessId SelfProcess();
uint64_t ProcessStartTime(pid_t pid);  // 0 when there is no such process
// True while the process runs (a zombie has ended).
bool ProcessAlive(const ProcessId& process);

// The run-time record of one service, kept in state/services/<name>.status.
struct Record {
  ServiceStatus status;
  ProcessId process;    // the service's program while it runs
  std::string channel;  // its control channel
  // The identity of the image file while the service runs (0 when unknown): the file stays in
  // use under any name.
  uint64_t image_dev = 0;
  uint64_t image_ino = 0;
  struct Holder {
    ProcessId process;
    uint32_t count = 0;
  };
  std::vector<Holder> handles;  // service handles per process

  uint32_t OpenHandles() const;
  // Drops the holders that have ended; true when one was dropped.
  bool PruneHandles();
};

// Notes the identity of a service's image file (host path) in its record.
void RememberImage(const std::string& host_path, Record* record);

std::string RecordFile(const std::string& machine_dir, const std::string& name);
// A missing or unreadable record is a stopped service without handles.
Record ReadRecord(const std::string& machine_dir, const std::string& name);
bool WriteRecord(const std::string& machine_dir, const std::string& name, const Record& record);
void RemoveRecord(const std::string& machine_dir, const std::string& name);
// The lock that orders every change of service state on the machine.
std::string LockFile(const std::string& machine_dir);

enum class ChannelResult { kAnswered, kNoService, kTimeout };
ChannelResult SendRequest(const std::string& channel, const service_channel::Request& request,
                          int timeout_ms, uint32_t* result);

// The kernel driver registered for an image file name, if any.
bool FindKernelDriver(const std::string& image_file_name, KernelDriverHooks* hooks);

}  // namespace sim::services
