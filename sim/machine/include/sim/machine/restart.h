// A restart of the simulated machine and the file operations that wait for it.
//
// MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT does not move or delete at once: the operation is
// kept, in order, in state/pending-file-renames.txt ("from|to" a line, Windows paths; an empty
// "to" deletes "from"; a "to" that begins with "!" may replace an existing file), as the session
// manager keeps its list. RestartMachine ends every running service (own-process services' programs
// are killed, kernel drivers get their stop routine), forgets every service handle (no process
// survives a restart), carries the kept operations out in order, then removes the services that
// were marked for deletion.
//
// While a service runs, its image file is in use: it can be renamed, but not replaced, written or
// deleted (IsImageOfRunningService; the platform's file calls answer ERROR_SHARING_VIOLATION or
// ERROR_ACCESS_DENIED as Windows does).
#pragma once
#include <string>
#include <vector>

#include "sim/machine/machine.h"

namespace sim {

struct PendingFileOperation {
  std::string from;  // Windows path (UTF-8)
  std::string to;    // empty: delete `from`
  bool replace = false;
};

void AddPendingFileOperation(Machine& machine, const PendingFileOperation& operation);
std::vector<PendingFileOperation> PendingFileOperations(Machine& machine);

struct RestartResult {
  std::vector<PendingFileOperation> applied;
  std::vector<PendingFileOperation> failed;  // source missing, or target present without replace
};
RestartResult RestartMachine(Machine& machine);

// Whether the host file is the image of a service of the machine that is not stopped (compared
// by file identity, so the image stays in use after a rename).
bool IsImageOfRunningService(Machine& machine, const std::string& host_path);

}  // namespace sim
