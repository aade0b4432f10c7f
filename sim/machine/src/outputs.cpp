#include "sim/machine/outputs.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "sim/machine/ini.h"
#include "sim/machine/machine.h"

namespace sim {

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Records are lines of tab-separated fields; tabs, line breaks and backslashes in a field are
// written as \t, \n, \r and \\.
std::string Escape(const std::string& field) {
  std::string out;
  for (char c : field) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> SplitRecord(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

void AppendRecord(const std::string& file, const std::vector<std::string>& fields) {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath(file + ".lock"), true);
  std::ofstream out(machine.StatePath(file), std::ios::app | std::ios::binary);
  for (size_t i = 0; i < fields.size(); ++i) out << (i ? "\t" : "") << Escape(fields[i]);
  out << "\n";
}

std::vector<std::vector<std::string>> ReadRecords(const std::string& file) {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath(file + ".lock"), false);
  std::vector<std::vector<std::string>> records;
  std::istringstream in(ReadAll(machine.StatePath(file)));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) records.push_back(SplitRecord(line));
  return records;
}

uint32_t Number(const std::vector<std::string>& fields, size_t i) {
  return i < fields.size() ? static_cast<uint32_t>(ParseNumber(fields[i]).value_or(0)) : 0;
}

std::string Field(const std::vector<std::string>& fields, size_t i) {
  return i < fields.size() ? fields[i] : "";
}

}  // namespace

void AppendDebugOutput(const std::string& text) {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath("debug-output.lock"), true);
  std::ofstream(machine.StatePath("debug-output.log"), std::ios::app | std::ios::binary) << text;
}

std::string ReadDebugOutput() {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath("debug-output.lock"), false);
  return ReadAll(machine.StatePath("debug-output.log"));
}

void ClearDebugOutput() {
  Machine& machine = Machine::Current();
  FileLock lock(machine.StatePath("debug-output.lock"), true);
  std::ofstream(machine.StatePath("debug-output.log"), std::ios::trunc);
}

void RecordShutdown(const ShutdownRequest& request) {
  AppendRecord("shutdown-requests.log",
               {request.kind, std::to_string(request.flags), std::to_string(request.reason),
                request.program, request.message, std::to_string(request.timeout)});
}

std::vector<ShutdownRequest> ReadShutdownRequests() {
  std::vector<ShutdownRequest> out;
  for (const auto& f : ReadRecords("shutdown-requests.log"))
    out.push_back(ShutdownRequest{Number(f, 1), Number(f, 2), Field(f, 3), Field(f, 0),
                                  Field(f, 4), Number(f, 5)});
  return out;
}

void RecordMessageBox(const MessageBoxRecord& record) {
  AppendRecord("message-boxes.log", {record.caption, record.text, std::to_string(record.type),
                                     std::to_string(record.answer), record.program});
}

std::vector<MessageBoxRecord> ReadMessageBoxes() {
  std::vector<MessageBoxRecord> out;
  for (const auto& f : ReadRecords("message-boxes.log"))
    out.push_back(MessageBoxRecord{Field(f, 0), Field(f, 1), Number(f, 2),
                                   static_cast<int>(Number(f, 3)), Field(f, 4)});
  return out;
}

}  // namespace sim
