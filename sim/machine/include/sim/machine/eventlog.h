// The machine's event logs, kept in its state folder (state/eventlog/<log>.evt) and shared by all
// its processes. Entries are appended under an exclusive lock and numbered in order per log.
//
// A source writes to the log under whose key HKLM\System\CurrentControlSet\Services\EventLog\<log>
// it is registered (a subkey named like the source), and to "Application" when it is registered
// nowhere.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine/machine.h"

namespace sim {

struct EventRecord {
  uint32_t record_number = 0;   // 1, 2, ... per log
  uint32_t time_generated = 0;  // seconds since 1970
  uint32_t time_written = 0;
  uint32_t event_id = 0;
  uint16_t type =
      0;  // EVENTLOG_ERROR_TYPE 1, WARNING 2, INFORMATION 4, AUDIT_SUCCESS 8, AUDIT_FAILURE 16
  uint16_t category = 0;
  std::string source;
  std::string computer;
  std::vector<std::string> strings;  // UTF-8
  std::vector<uint8_t> data;
};

class EventLog : public MachineComponent {
 public:
  explicit EventLog(Machine& machine);

  std::string LogForSource(const std::string& source);
  // Appends the record to its source's log, filling in its number and times. Answers a Win32 error.
  uint32_t Append(EventRecord& record);
  // The entries of a log in order. A damaged file yields the entries before the damage and an error
  // text.
  std::vector<EventRecord> Read(const std::string& log = "Application",
                                std::string* error = nullptr);
  // Every log that has a file, in name order.
  std::vector<std::string> Logs();
  void Clear(const std::string& log);
  std::string LogFile(const std::string& log) const;

 private:
  Machine& machine_;
  std::string dir_;
};

const char* EventTypeName(uint16_t type);

}  // namespace sim
