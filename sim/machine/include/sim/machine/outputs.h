// What programs of a machine leave for people and tests to read: the debugger output
// (OutputDebugString), shutdown requests (ExitWindowsEx) and message boxes. Kept in the machine's
// state folder (debug-output.log, shutdown-requests.log, message-boxes.log), appended under a
// lock by every process of the machine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Debugger output, as the texts were written (UTF-8), in order. A process's texts reach the file
// in batches, within milliseconds; reading or clearing the log, starting a program, leaving the
// machine and exiting (ExitProcess included) bring this process's texts in first.
void AppendDebugOutput(const std::string& text);
void AppendDebugOutput(const char* text, size_t length);
std::string ReadDebugOutput();
void ClearDebugOutput();
// Writes what this process still holds for the log now.
void FlushDebugOutput();

struct ShutdownRequest {
  uint32_t flags = 0;    // EWX_*
  uint32_t reason = 0;   // SHTDN_REASON_*
  std::string program;   // Windows path of the program that asked
  std::string kind;      // "ExitWindowsEx", or the name of another call that asked
  std::string message;   // the text shown to users (InitiateSystemShutdownEx)
  uint32_t timeout = 0;  // seconds before the shutdown (InitiateSystemShutdownEx)
};
void RecordShutdown(const ShutdownRequest& request);
std::vector<ShutdownRequest> ReadShutdownRequests();

struct MessageBoxRecord {
  std::string caption;
  std::string text;
  uint32_t type = 0;
  int answer = 0;
  std::string program;
};
void RecordMessageBox(const MessageBoxRecord& record);
std::vector<MessageBoxRecord> ReadMessageBoxes();

}  // namespace sim
